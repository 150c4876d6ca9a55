// Stand-in for the launcher's mod provider until it is built: there is no table, so the launcher's
// Mods view has nothing to show.
#include "mods/mod_runtime.h"

namespace FerruleV4 {
const LatticeLauncherCModProvider *mod_runtime_launcher_provider() { return nullptr; }
}  // namespace FerruleV4
