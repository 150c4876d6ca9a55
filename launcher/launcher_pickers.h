// File choices of the launcher: the native open dialog first, the built-in browser as the
// fallback, and one routing of the chosen path into the model. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

enum BuiltinPickerKind { kPickGameFile = 0, kPickBios = 1, kPickToolchainZip = 2, kPickDiscSlot = 3 };

struct BuiltinPickerState {
  bool open = false;
  bool hosted_in_wizard = false;
  bool focus_file_field = false;
  int kind = kPickGameFile;
  char title[96] = "Select game file";
  char folder[1024] = {};
  char file[1024] = {};
  char error[256] = {};
  std::vector<std::string> patterns;
  std::string description;
};
extern BuiltinPickerState g_rom_picker;

void request_file_picker(LauncherModel *model, int kind, const char *title, const char *const *patterns, int count,
                         const char *description, bool hosted_in_wizard);
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool close_popup);
