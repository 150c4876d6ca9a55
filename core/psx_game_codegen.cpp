// The game side's forwarders to the code-generation host.
#include "core/psx_game_codegen.h"

#include "core/stubs/pending_decls.h"

extern "C" {
void psx_game_codegen_setup_apply(LatticeLauncherCGameInfo *info) { ferrule_codegen_host_apply(info, &kCodegenConfig); }

void psx_game_codegen_relaunch_or_exit(const char *disc_path) { ferrule_codegen_host_relaunch_or_exit(disc_path); }

void psx_game_codegen_forward_if_built(int argc, char **argv) {
  ferrule_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}
}
