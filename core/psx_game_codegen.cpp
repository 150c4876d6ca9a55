// The game side's forwarders to the code-generation host.
#include "core/psx_game_codegen.h"

#include "core/services.h"

extern "C" {
void psx_game_codegen_setup_apply(LatticeLauncherCGameInfo *info) { psx_services.ferrule_codegen_host_apply(info, psx_services.kCodegenConfig); }

// The header declares this noreturn, so the service call must not come back; returning from here
// would be undefined behaviour.
void psx_game_codegen_relaunch_or_exit(const char *disc_path) { psx_services.ferrule_codegen_host_relaunch_or_exit(disc_path); }

void psx_game_codegen_forward_if_built(int argc, char **argv) {
  // The configuration goes first here, but last in psx_game_codegen_setup_apply.
  psx_services.ferrule_codegen_host_forward_if_built(psx_services.kCodegenConfig, argc, argv);
}
}
