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

/* Sets the line "key = value" (a null value is empty) in the named section of the INI file at
 * path, keeping every other line; a missing file or section is created. A file that cannot be
 * read is left alone; the file is replaced through a temporary file. */
void launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

/* Players count from 1. */
void launcher_binds_set_button(LauncherModel *model, int player, int button, int code);
void launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int code);
void launcher_binds_set_field(LauncherModel *model, int player, int field, int slot, int kind, int code);
/* kind 1 button, 2 axis with the sign of its movement in direction. */
void launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int code, int direction);
int launcher_binds_wants_pad_capture(const LauncherModel *model, int player);
/* The player's bindings in the active store back to their defaults (a PlayStation player with a
 * gamepad: that device's mapping). */
void launcher_binds_reset_player(LauncherModel *model, int player);
/* index 0..15; keycode an SDL keycode (0 unbinds), modifiers SDL's bits: written to [KeyMap]. */
void launcher_binds_set_hotkey(LauncherModel *model, int index, int keycode, int modifiers);
/* The NES light gun's two settings and its 12 camera keys. */
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel *model, int index, int code);
void launcher_binds_reset_camera(LauncherModel *model);
void launcher_binds_refresh_camera(LauncherModel *model);
/* The PlayStation gamepad file: input.ini in the folder of the bind file. */
const char *psx_input_ini_path(void);
/* Per frame: the polled pads matched to the players' remembered devices. */
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
/* The PlayStation pads the store knows: count, the GUID and stored name of one (0 when out of
 * range), whether that name was set by the user; the known profile of a player's pad applied. */
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char *guid, size_t guid_size, char *name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char *guid);
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int index);
/* Display names for gamepad players whose name is missing; the device profile operations
 * (players count from 1). */
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);
void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_save_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player);
/* Reloads the active profile's store into the model's labels. */
void launcher_binds_refresh(LauncherModel *model);
/* Before the game starts: every gamepad player's device profile is saved. */
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherGamepadInfo *pads, int count);

#ifdef __cplusplus
}
#endif
#endif
