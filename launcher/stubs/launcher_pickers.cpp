// Stand-in for launcher/launcher_pickers until it is built: the native open dialog only, its
// choice routed into the model by kind; without a dialog nothing opens.
#include "launcher/launcher_pickers.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_platform.h"

BuiltinPickerState g_rom_picker;

void request_file_picker(LauncherModel *m, int kind, const char *title, const char *const *patterns, int count,
                         const char *description, bool) {
  static char pick[512];
  if (!launcher_native_file_picker_available() ||
      launcher_try_pick_file(title, patterns, count, description, pick, sizeof pick) != 1 || !m)
    return;
  if (kind == kPickBios) launcher_model_request_bios_path(m, pick);
  else if (kind == kPickToolchainZip) std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", pick);
  else if (kind == kPickGameFile) launcher_model_set_rom(m, pick);
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &, bool close_popup) {
  if (!ImGui::Button(launcher_i18n_text("Cancel"))) return;
  g_rom_picker.open = false;
  if (close_popup) ImGui::CloseCurrentPopup();
}
