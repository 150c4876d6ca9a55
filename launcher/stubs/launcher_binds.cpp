// Stand-in for launcher/launcher_binds (the binding stores) until it is built: nothing is kept.
#include "launcher/launcher_binds.h"

#include "launcher/launcher_ng_capi.h"

extern "C" {
// Answers the binding calls without storing anything: loading, setting and refreshing leave the
// model as it was, and the queries that return a number give 0. No call depends on an earlier one.
void launcher_binds_load(LauncherModel *, const char *, const char *) {}
void launcher_binds_set_button(LauncherModel *, int, int, int) {}
void launcher_binds_set_button_slot(LauncherModel *, int, int, int, int) {}
void launcher_binds_set_field(LauncherModel *, int, int, int, int, int) {}
void launcher_binds_set_pad_button(LauncherModel *, int, int, int, int, int) {}
int launcher_binds_wants_pad_capture(const LauncherModel *, int) { return 0; }
void launcher_binds_set_hotkey(LauncherModel *, int, int, int) {}
void launcher_binds_set_camera(LauncherModel *, int, int) {}
void launcher_binds_sync_psx_pad_sources(LauncherModel *, const LauncherGamepadInfo *, int) {}
void launcher_binds_prepare_psx_launch(LauncherModel *, const LauncherGamepadInfo *, int) {}
int launcher_binds_psx_known_count(void) { return 0; }
// Neither buffer is written, not even a terminator, so a caller must not read them after the 0.
// The count above is 0 too, so a loop bounded by it never gets here.
int launcher_binds_psx_known_at(int, char *, size_t, char *, size_t) { return 0; }
int launcher_binds_psx_name_is_custom(const char *) { return 0; }
void launcher_binds_apply_psx_pad_profile(LauncherModel *, int) {}
void launcher_binds_refresh(LauncherModel *) {}
void launcher_binds_set_zapper(int, int) {}
}
