/* The game side's entry points into the code-generation host of start-up: each hands its
 * arguments on together with the product's code-generation configuration. Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_GAME_CODEGEN_H
#define FERRULE_CORE_PSX_GAME_CODEGEN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LatticeLauncherCGameInfo LatticeLauncherCGameInfo;

/* Fills the setup part of the launcher's game information. */
void psx_game_codegen_setup_apply(LatticeLauncherCGameInfo *info);
/* Starts the rebuild helper or the new product; ends the process. */
void psx_game_codegen_relaunch_or_exit(const char *disc_path) __attribute__((noreturn));
/* Starts an already built product and ends this process; returns when there is none. */
void psx_game_codegen_forward_if_built(int argc, char **argv);

#ifdef __cplusplus
}
#endif
#endif
