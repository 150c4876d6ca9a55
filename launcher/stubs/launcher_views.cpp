// Stand-in for the controller view's panel and the cartridge save row until they are built: nothing.
#include "launcher/launcher_views.h"

void draw_save_row(LauncherModel *, const LauncherTheme &) {}

void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}
