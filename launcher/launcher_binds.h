/* The binding stores behind the launcher's captures and the pad matching: keys, mouse buttons,
 * gamepad inputs, hotkeys and camera keys by the active console profile. Launcher thread only. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_BINDS_H
#define FERRULE_LAUNCHER_LAUNCHER_BINDS_H

#include <stddef.h>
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
/* The PlayStation pads the store knows: count, the GUID and stored name of one (0 when out of
 * range), whether that name was set by the user; the known profile of a player's pad applied. */
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char *guid, size_t guid_size, char *name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char *guid);
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player);
/* The NES light gun's options, written to the bind file. */
void launcher_binds_set_zapper(int mouse, int crosshair);
/* Reloads the active profile's store into the model's labels. */
void launcher_binds_refresh(LauncherModel *model);
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherGamepadInfo *pads, int count);

#ifdef __cplusplus
}
#endif
#endif
