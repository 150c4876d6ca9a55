// Stand-in for launcher/launcher_rom_patch until it is built: the patch path is kept and switched,
// nothing is patched (preparing fails while patching is on); the MSU-1 offer can be declined.
#include "launcher/launcher_rom_patch.h"

#include <cstdio>

#include "launcher/launcher_model.h"

extern "C" {

void launcher_model_toggle_rom_patch(LauncherModel *m) {
  if (m && m->rom_patch_offered && m->settings.rom_patch_path[0])
    m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
}

void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
  if (!m || !m->rom_patch_offered) return;
  std::snprintf(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, "%s", path ? path : "");
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0';
}

void launcher_model_clear_rom_patch(LauncherModel *m) {
  if (!m) return;
  m->settings.rom_patch_enabled = 0;
  m->settings.rom_patch_path[0] = '\0';
}

void launcher_model_apply_msu1_patch(LauncherModel *) {}

void launcher_model_skip_msu1_patch(LauncherModel *m) {
  if (m && m->msu1_patch_offer) {
    m->msu1_patch_offer = false;
    m->msu1_patch_dismissed = true;
  }
}

int launcher_model_prepare_rom_patch(LauncherModel *m) {
  return m && !(m->rom_patch_offered && m->settings.rom_patch_enabled) ? 1 : 0;
}
}
