// The built-in plugins: disc read speed, load acceleration, PGXP precision and bezel artwork. Each
// reads its feature's options (or resource) when the plan activates and hands them to the host.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "frontend/host_mod_hooks.h"
#include "frontend/mod_plugins.h"
#include "gpu/gpu_primitives.h"
#include "mods/mod_plugin_interface.h"
#include "mods/mod_runtime.h"

namespace {

// Option texts: the switches, the numbers and the artwork path, each with its NUL; a longer
// value reads as absent.
constexpr uint32_t kSwitchBytes = 16, kNumberBytes = 32, kPathBytes = 1024;

// Exactly "true".
bool switch_on(const char *package, const char *feature, const char *option) {
  char v[kSwitchBytes];
  return psx_mod_option_value(package, feature, option, v, sizeof v) && std::strcmp(v, "true") == 0;
}

// A whole base-10 integer above zero (leading blanks and a sign allowed), else fallback. One
// above 4294967295 is handed on as 4294967295, which every host hook refuses with its own line.
uint32_t number(const char *package, const char *feature, const char *option, uint32_t fallback) {
  char v[kNumberBytes];
  if (!psx_mod_option_value(package, feature, option, v, sizeof v)) return fallback;
  char *end = nullptr;
  errno = 0;
  const long long n = std::strtoll(v, &end, 10);
  if (end == v || *end != 0 || n <= 0) return fallback;
  if (errno == ERANGE || n > 4294967295LL) return 4294967295u;
  return uint32_t(n);
}

constexpr char kCdPackage[] = "psx.enhancement.cd-speed", kCdFeature[] = "cd-speed";
constexpr char kLoadPackage[] = "psx.enhancement.fast-loading", kLoadFeature[] = "fast-loading";

void builtin_cd_speed_activate() {
  if (!switch_on(kCdPackage, kCdFeature, "instant"))
    psx_mod_set_disc_speed(number(kCdPackage, kCdFeature, "multiplier", 4), 0);
  else
    psx_mod_set_disc_speed(0, number(kCdPackage, kCdFeature, "instant_budget", 32));
}

void builtin_fast_loading_activate() {
  if (switch_on(kLoadPackage, kLoadFeature, "uncapped"))
    psx_mod_set_load_acceleration(0, 0);
  else
    psx_mod_set_load_acceleration(number(kLoadPackage, kLoadFeature, "multiplier", 4), 0);
}

void builtin_pgxp_activate() {
  gte_geometry_correction_set(1);
  gpu_texture_correction_set(1);
  pgxp_set_cpu_mode(switch_on("psx.enhancement.pgxp", "pgxp", "cpu_mode") ? 1 : 0);
}

void builtin_bezel_activate() {
  char path[kPathBytes];
  if (psx_mod_current_resource_path("artwork", path, sizeof path))
    psx_mod_set_bezel_artwork(path);
  else
    std::fputs("ferrule: bezel artwork enabled with no image selected\n", stdout);
}

}  // namespace

extern "C" {

__attribute__((constructor)) void psx_register_builtin_speed_plugins(void) {
  psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
  psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

__attribute__((constructor)) void psx_register_builtin_pgxp_plugin(void) {
  psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}

__attribute__((constructor)) void psx_register_builtin_bezel_plugin(void) {
  psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}

}  // extern "C"
