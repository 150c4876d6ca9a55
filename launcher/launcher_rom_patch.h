/* The ROM patch chosen in the Mods view and the MSU-1 patch offer of the game panel. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_ROM_PATCH_H
#define FERRULE_LAUNCHER_LAUNCHER_ROM_PATCH_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

void launcher_model_toggle_rom_patch(LauncherModel *m);
void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);
/* Makes the patched game file when patching is on: 1 ready (or nothing to patch), 0 failed. */
int launcher_model_prepare_rom_patch(LauncherModel *m);

#ifdef __cplusplus
}
#endif
#endif
