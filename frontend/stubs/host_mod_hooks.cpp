// Stand-in for frontend/host_mod_hooks (the host hooks for mods) until it is built: nothing installed.
#include "frontend/host_mod_hooks.h"

extern "C" {
ModControllerPolicy g_mod_controller_policy = {nullptr, 1, 0};
ControllerButtonsFn g_mod_controller_buttons_callback;
}
