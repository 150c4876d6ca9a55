// Stand-in for the cartridge save row until it is built: nothing.
#include "launcher/launcher_views.h"

void draw_save_row(LauncherModel *, const LauncherTheme &) {}
