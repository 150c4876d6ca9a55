/* The binding stores behind the launcher's captures and the pad matching: keys, mouse buttons,
 * gamepad inputs, hotkeys and camera keys by the active console profile. Launcher thread only. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_BINDS_H
#define FERRULE_LAUNCHER_LAUNCHER_BINDS_H

#include <stdint.h>

#include "launcher/launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

/* Players count from 1. */
void launcher_binds_set_button(LauncherModel *model, int player, int button, int code);
void launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int code);
void launcher_binds_set_field(LauncherModel *model, int player, int field, int slot, int kind, int code);
/* kind 1 button, 2 axis with the sign of its movement in direction. */
void launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int code, int direction);
int launcher_binds_wants_pad_capture(const LauncherModel *model, int player);
void launcher_binds_set_hotkey(LauncherModel *model, int index, int keycode, int modifiers);
void launcher_binds_set_camera(LauncherModel *model, int index, int code);
/* Per frame: the polled pads matched to the players' remembered devices. */
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
/* Before the game starts: every gamepad player's device profile is saved. */
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherGamepadInfo *pads, int count);

#ifdef __cplusplus
}
#endif
#endif
