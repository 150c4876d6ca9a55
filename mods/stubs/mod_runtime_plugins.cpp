// Stand-in for mods/mod_runtime_plugins (the plugin hooks) until it is built: no plugin runs.
#include "mods/mod_runtime.h"

extern "C" void psx_mod_function_entry(uint32_t *, uint32_t) {}
extern "C" void mod_runtime_on_vblank(void) {}
extern "C" void mod_runtime_activate_plugins(void) {}
