// Boot-timing marks on stderr.
#include "launcher/launcher_boot_timing.h"

#include <cstdio>
#include <cstdlib>

#include "core/env_switches.h"
#include "platform/platform.h"

namespace {

// Set, not empty and not beginning with '0'.
bool switched_on(const char *v) { return v && v[0] && v[0] != '0'; }

// Once this is 0 or 1 the environment is not read again.
int s_enabled = -1;  // decided at the first mark
uint64_t s_first_ns, s_prev_ns;

}  // namespace

extern "C" void launcher_boot_timing_mark(const char *label) {
  if (s_enabled < 0) {
    const char *v = psx_env(PSX_ENV_LAUNCHER_BOOT_TIMING);
    // The second variable counts only when the first is unset or empty, so "0" in the first keeps
    // marks off whatever the second says.
    if (!v || !v[0])
      v = std::getenv("LNG_BOOT_TIMING");
    s_enabled = switched_on(v) ? 1 : 0;
  }
  if (!s_enabled)
    return;
  const uint64_t now = plat_time_ns();
  // Zero means no mark yet; the first mark therefore prints 0.0 ms twice.
  if (!s_first_ns)
    s_first_ns = s_prev_ns = now;
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (double)(now - s_prev_ns) / 1e6,
               (double)(now - s_first_ns) / 1e6, label && label[0] ? label : "?");
  std::fflush(stderr);
  s_prev_ns = now;
}
