// The compiler backend tier and the code provider table.
#include "ramcode/code_provider.h"

#include <cstring>

#include "core/env_switches.h"
#include "ramcode/autocompile.h"

namespace {

// One provider serves both tiers: the tier only changes the command start-up configures.
const CodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                            autocompile_poll_main};
// Never null, as both functions that assign it fall back to or store s_gcc.
const CodeProvider *s_active_provider = &s_gcc;
int s_active_backend;

// The match is exact and case-sensitive. Null, "auto" and unknown text all give the automatic
// code, so a caller that must tell them apart has to compare the text itself.
int classify(const char *text) {
  if (!text) return OVERLAY_BACKEND_AUTO;
  if (!std::strcmp(text, "gcc")) return OVERLAY_BACKEND_GCC;
  if (!std::strcmp(text, "tcc")) return OVERLAY_BACKEND_TCC;
  if (!std::strcmp(text, "auto-no-gcc")) return OVERLAY_BACKEND_AUTO_NO_GCC;
  return OVERLAY_BACKEND_AUTO;
}

}  // namespace

extern "C" {

int overlay_backend_resolve(const char *wanted, int gcc_available) {
  int code = classify(wanted);
  const char *env = psx_env_text(PSX_ENV_OVERLAY_BACKEND);
  // The environment wins only with a known name. "auto" is compared separately so that it can
  // override a configured "tcc", while an unknown word leaves the configured choice alone.
  if (env && *env && (classify(env) != OVERLAY_BACKEND_AUTO || !std::strcmp(env, "auto"))) code = classify(env);
  int effective;
  switch (code) {
    case OVERLAY_BACKEND_GCC: effective = OVERLAY_BACKEND_GCC; break;
    case OVERLAY_BACKEND_TCC:
    case OVERLAY_BACKEND_AUTO_NO_GCC: effective = OVERLAY_BACKEND_TCC; break;
    // Only the automatic choice looks at gcc_available; an explicit "gcc" is kept even when it is
    // 0.
    default: effective = gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC; break;
  }
  s_active_backend = effective;
  return effective;
}

const char *overlay_backend_name(int code) {
  switch (code) {
    case OVERLAY_BACKEND_GCC: return "gcc";
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
  }
}

int overlay_backend_active(void) { return s_active_backend; }

void code_provider_init(const char *wanted, int gcc_available) {
  overlay_backend_resolve(wanted, gcc_available);
  // Drops any provider chosen earlier through code_provider_select.
  s_active_provider = &s_gcc;
}

const CodeProvider *code_provider_active(void) { return s_active_provider; }

void code_provider_select(const CodeProvider *provider) { s_active_provider = provider ? provider : &s_gcc; }

}  // extern "C"
