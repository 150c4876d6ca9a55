// Stand-in for the settings view, the controller panel and the cartridge save row until they are
// built. The settings view draws the panels its profile composes in one column; the panels of this
// module draw nothing.
#include <imgui.h>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_tpak.h"
#include "launcher/launcher_views.h"

namespace {

void draw_composed(LauncherModel *m, const LauncherTheme &t, const char *const *list) {
  if (!list) return;
  for (const char *const *name = list; *name; ++name)
    if (const LauncherPanel *row = find_composed(list, *name, m)) row->draw(m, &t);
}

}  // namespace

void draw_settings(LauncherModel *m, const LauncherTheme &t) {
  if (m->profile) draw_composed(m, t, m->profile->settings_panels);
}

void draw_save_row(LauncherModel *, const LauncherTheme &) {}

void panel_controller_draw(LauncherModel *, const LauncherTheme *) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme *) {}
void panel_input_draw(LauncherModel *, const LauncherTheme *) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme *) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}
