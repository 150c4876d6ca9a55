// Stand-in for mods/mod_runtime (the mod runtime) until it is built: no plan to apply.
#include "mods/mod_runtime.h"

// The hooks return without touching their arguments, so the words, registers and sector buffer
// passed by pointer stay as the caller left them.
extern "C" void mod_runtime_on_dispatch(uint32_t) {}
extern "C" void psx_mod_function_entry(uint32_t *, uint32_t) {}
extern "C" void mod_runtime_on_vblank(void) {}
extern "C" void mod_runtime_activate_plugins(void) {}
extern "C" void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t *, int) {}
extern "C" void mod_runtime_on_savestate_loaded(void) {}

#include <string>


extern "C" void mod_runtime_enable_disc_patches(void) {}

namespace FerruleV4 {
// Success without reading an argument: a caller that tests the result goes on, and the error
// string is left unwritten.
bool mod_runtime_initialize(const std::string &, const std::string &, uint32_t, const std::string &, std::string *) {
  return true;
}
bool mod_runtime_commit(const std::string &, std::string *) { return true; }
bool mod_runtime_clear_for_netplay(std::string *) { return true; }
std::string mod_runtime_effective_disc_path() { return {}; }
}  // namespace FerruleV4
