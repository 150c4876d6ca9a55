// Stand-in for launcher/launcher_mod_pages (the Mods view's pages) until they are built: nothing.
#include "launcher/launcher_mod_pages.h"

void draw_mod_packages(LauncherModel *, const LauncherTheme &) {}
