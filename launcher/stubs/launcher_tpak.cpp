// Stand-in for launcher/launcher_tpak (the Transfer Pak and solar sensor panels) until it is
// built: the availability tests by the model's offers, nothing drawn.
#include "launcher/launcher_tpak.h"

int avail_tpak(const LauncherModel *m) { return m->tpak_slots > 0; }
int avail_solar(const LauncherModel *m) { return m->solar_offered; }
void panel_tpak_draw(LauncherModel *, const LauncherTheme *) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme *) {}
void draw_tpak_modal(LauncherModel *, const LauncherTheme &) {}
