// The Netplay view, its host and room modals, the lobby connection and the launch hand-off.
// Main thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_udp.h"

void draw_netplay(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_room_modal(LauncherModel *model, const LauncherTheme &theme);
void np_connect_and_list(LauncherModel *model);
void np_refresh_host_ip(LauncherModel *model);
// The host's pending error code as a message in np_status, then the code is forgotten.
void np_ingest_last_error(LauncherModel *model, const LatticeLauncherCNetplayCallbacks *table);
void np_join_selected(LauncherModel *model);
// Takes a pending launch: applies the lobby's mods and ends the launcher with Play.
void np_try_launch(LauncherModel *model);

// "saves/netplay/network settings" under the working folder: read by the view on its first frame,
// rewritten whole by its writers. The reader returns false when there is no file.
extern const char *const kNpNetworkSettingsPath;
bool np_read_network_settings(LauncherModel *model);
void write_network_settings(const LauncherModel *model);
