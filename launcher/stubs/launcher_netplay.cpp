// Stand-in for the lobby room until it is built: nothing drawn.
#include "launcher/launcher_netplay.h"

void draw_netplay_room_modal(LauncherModel *, const LauncherTheme &) {}
