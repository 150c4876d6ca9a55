// The Netplay view, its host and room modals, the lobby connection and the guest's UDP port.
// Main thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

void draw_netplay(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_room_modal(LauncherModel *model, const LauncherTheme &theme);
void np_connect_and_list(LauncherModel *model);
void np_refresh_host_ip(LauncherModel *model);
// "0.0.0.0:<port>" of the first free guest port into out: 0, else -1.
extern "C" int launcher_udp_prepare_guest_bind(char *out, size_t size);
