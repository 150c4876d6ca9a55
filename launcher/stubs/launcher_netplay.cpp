// Stand-in for launcher/launcher_netplay until it is built: the view and its modals draw nothing,
// connecting does nothing, and the guest is given the first port of its range unchecked.
#include "launcher/launcher_netplay.h"

#include <cstdio>

void draw_netplay(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_host_modal(LauncherModel *, const LauncherTheme &) {}
void draw_netplay_room_modal(LauncherModel *, const LauncherTheme &) {}
void np_connect_and_list(LauncherModel *) {}
void np_refresh_host_ip(LauncherModel *) {}

extern "C" int launcher_udp_prepare_guest_bind(char *out, size_t size) {
  if (!out || size < 16) return -1;
  std::snprintf(out, size, "0.0.0.0:%d", 7778);
  return 0;
}
