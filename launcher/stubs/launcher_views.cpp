// Stand-in for the controller view's panel until it is built: nothing.
#include "launcher/launcher_views.h"

void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}
