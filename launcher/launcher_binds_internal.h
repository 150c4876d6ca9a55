// What the binding dispatch, the hotkeys and the pad sources share.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"

// The active profile's id ("" without a profile) and a comparison with it.
const char *binds_profile_id(const LauncherModel *m);
bool binds_profile_is(const LauncherModel *m, const char *id);
// The hotkey and gamepad-order file: the host's config path, else "config.ini".
const char *binds_hotkey_file(void);
// Copies text into a label of size bytes, cut to fit.
void binds_label(char *out, size_t size, const char *text);
// The hotkey labels from the hotkey file's [KeyMap], over their defaults.
void binds_load_hotkey_labels(LauncherModel *m);
// Rebuilds one player's labels (1-based) from the active store.
void reload_player_display(LauncherModel *m, int player);
