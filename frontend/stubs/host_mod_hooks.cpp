// Stand-in for frontend/host_mod_hooks (the host's mod hooks) until it is built: no override.
#include "frontend/stubs/pending_decls.h"

extern "C" {
int32_t g_mod_controller_mode_override = -1;
int32_t g_mod_disc_speed_divisor = -1;
int32_t g_mod_disc_instant_rate = -1;
}
