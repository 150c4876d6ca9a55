// Stand-in for launcher/launcher_video_panel until it is built: nothing.
#include "launcher/launcher_video_panel.h"

void panel_video_draw(LauncherModel *, const LauncherTheme *) {}
