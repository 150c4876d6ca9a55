/* Neighbour services that dispatch, the run loop, the traps and the safe point call and whose
 * owners have not declared them yet; each line goes when its owner's header declares it.
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_STUBS_PENDING_DECLS_H
#define FERRULE_CORE_STUBS_PENDING_DECLS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* frontend/psx_rewind and frontend/psx_netplay_rb: polls at the safe point, and the rollback
 * recovery of a stopped guest (1 with *pc set when it recovers). */
void psx_rewind_poll(CPUState *cpu, uint32_t pc);
int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *pc);

/* app/ferrule_codegen_host: the code-generation host of start-up and its configuration record;
 * launcher: the game-information record it fills. */
typedef struct CodegenConfig CodegenConfig;
typedef struct LatticeLauncherCGameInfo LatticeLauncherCGameInfo;
extern const CodegenConfig kCodegenConfig;
void ferrule_codegen_host_apply(LatticeLauncherCGameInfo *info, const CodegenConfig *cfg);
void ferrule_codegen_host_relaunch_or_exit(const char *disc_path) __attribute__((noreturn));
void ferrule_codegen_host_forward_if_built(const CodegenConfig *cfg, int argc, char **argv);

#ifdef __cplusplus
}
#endif
#endif
