// Stand-in for mods/mod_runtime_plugins (the plugin hooks and derived discs) until it is built: no
// plugin runs and no derived disc is built.
#include "mods/mod_runtime_internal.h"

extern "C" void psx_mod_function_entry(uint32_t *, uint32_t) {}
extern "C" void mod_runtime_on_vblank(void) {}
extern "C" void mod_runtime_activate_plugins(void) {}

namespace FerruleV4 {

bool materialize_derived_disc(RuntimeMods &, const ModResolution &plan, std::filesystem::path &out,
                              std::string *error) {
  out.clear();
  if (plan.derived_discs.empty()) return true;
  if (error) *error = plan.derived_discs.front().package + ": derived discs are not built yet";
  return false;
}

}  // namespace FerruleV4
