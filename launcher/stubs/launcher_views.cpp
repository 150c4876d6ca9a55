// Stand-in for the dashboard, settings and controller panels of launcher/launcher_views until they
// are built. The two views draw the panels their profile composes in one column; the panels of
// this module draw nothing.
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

void draw_dashboard(LauncherModel *m, const LauncherTheme &t, int) {
  g_game_fill_h = false;
  if (m->profile) draw_composed(m, t, m->profile->dashboard_panels);
}

void draw_settings(LauncherModel *m, const LauncherTheme &t) {
  if (m->profile) draw_composed(m, t, m->profile->settings_panels);
}

void draw_verdict_block(LauncherModel *, const LauncherTheme &, float) {}
void draw_save_row(LauncherModel *, const LauncherTheme &) {}

int avail_identity(const LauncherModel *m) { return m->identity_offered; }
int avail_save(const LauncherModel *) { return 1; }
int avail_input(const LauncherModel *) { return 0; }
int avail_system(const LauncherModel *m) { return m->bios_select_offered; }
void panel_controller_draw(LauncherModel *, const LauncherTheme *) {}
void panel_identity_draw(LauncherModel *, const LauncherTheme *) {}
void panel_save_draw(LauncherModel *, const LauncherTheme *) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme *) {}
void panel_input_draw(LauncherModel *, const LauncherTheme *) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme *) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}
