// Stand-in for launcher/launcher_mod_pages (the Mods view's Features page) until it is built: nothing.
#include "launcher/launcher_mod_pages.h"

void draw_mod_features(LauncherModel *, const LauncherTheme &) {}
