// Stand-in for launcher/launcher_wizard (the first-run setup wizard) until it is built: nothing.
#include "launcher/launcher_wizard.h"

void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme &) {}
