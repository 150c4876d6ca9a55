// File choices of the launcher: the native open dialog first, the built-in browser as the
// fallback, and one routing of the chosen path into the model. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

enum BuiltinPickerKind { kPickGameFile = 0, kPickBios = 1, kPickToolchainZip = 2, kPickDiscSlot = 3, kPickModPackage = 4 };

struct BuiltinPickerState {
  bool open = false;
  bool hosted_in_wizard = false;
  bool focus_file_field = false;  // the file field takes the keyboard focus on the next frame
  int kind = kPickGameFile;
  char title[96] = "Select game file";
  char folder[1024] = {};
  char file[1024] = {};
  char error[256] = {};
  std::vector<std::string> patterns;  // empty: every file
  std::string description;
};
extern BuiltinPickerState g_rom_picker;

// The native dialog; the built-in browser only when the dialog could not be shown.
void request_file_picker(LauncherModel *model, int kind, const char *title, const char *const *patterns, int count,
                         const char *description, bool hosted_in_wizard);
// The BIOS image (.bin .rom).
void request_bios_picker(LauncherModel *model, const char *title, bool hosted_in_wizard);
void open_builtin_file_picker(LauncherModel *model, int kind, const char *title, const char *const *patterns,
                              int count, const char *description, bool hosted_in_wizard);
// The browser's body in the current window; with close_popup, Cancel and an accepted file also
// close the enclosing popup.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool close_popup);
// One listed entry of the browser's folder.
struct PickerEntry {
  std::filesystem::path path;
  bool is_directory;
  std::string key;  // the file name, ASCII letters folded
};
// The folder's folders and the files the patterns pass, in the browser's order (folders first,
// then by folded name); false when the folder cannot be opened. Links are listed as their
// targets; an entry whose target cannot be read is left out.
bool builtin_picker_list(const char *folder, std::vector<PickerEntry> &out);
// Whether the path's file name passes the open browser's patterns.
bool builtin_picker_matches(const std::string &path);
// A chosen path handed to the model by the picker's kind.
void route_picked_file(LauncherModel *model, int kind, const char *path);
