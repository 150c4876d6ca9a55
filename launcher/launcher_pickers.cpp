// The launcher's file choices: the request that asks the native open dialog first, the built-in
// browser drawn with the launcher's own widgets when no dialog could be shown, and the one routing
// of a chosen path into the model by its kind.
#include "launcher/launcher_pickers.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_features.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_wizard.h"

namespace fs = std::filesystem;

// The browser's whole state, shared by the functions below. The patterns held here also decide
// what builtin_picker_list returns, so a listing depends on the last open as well as on its folder
// argument.
BuiltinPickerState g_rom_picker;

namespace {

// The native dialog's choice.
char g_pick_buf[512];

const char *tr(const char *s) { return launcher_i18n_text(s); }

// N comes from the array itself, so a longer source is cut to N - 1 characters and still
// terminated; a null source gives an empty string. Source and destination must not overlap.
template <size_t N> void copy_text(char (&dst)[N], const char *src) { std::snprintf(dst, N, "%s", src ? src : ""); }

// The wrapped form takes a format string, so the text goes through "%s" and a percent sign in a
// file name is drawn as it is.
void text_in(const LauncherTheme &t, int colour, const char *text, bool wrap = false) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  if (wrap)
    ImGui::TextWrapped("%s", text);
  else
    ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Bytes outside A to Z pass unchanged whatever the locale, so accented letters still compare by
// case.
std::string folded(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The final component in the platform's narrow text, ASCII letters folded.
std::string folded_name(const fs::path &p) { return folded(p.filename().string()); }

// The error_code overload turns a missing or unreadable path into false instead of an exception; a
// link to a regular file counts as a file.
bool is_file(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool is_dir(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

std::string cwd() {
  std::error_code ec;
  return fs::current_path(ec).string();
}

// An environment value, null when unset or empty.
const char *set_value(const char *v) { return v && v[0] ? v : nullptr; }

// Where the browser starts: the kind's current file, the disc hint, the folder of the AppImage,
// HOME, the working folder; the first match wins.
std::string start_candidate(const LauncherModel *m, int kind) {
  // A file may be returned here as well as a folder; open_builtin_file_picker splits it. Disc
  // slots and mod packages have no current file and go straight to the shared folders below.
  if (kind == kPickBios && m && is_file(m->settings.bios_path)) return m->settings.bios_path;
  if (kind == kPickToolchainZip && m && is_file(m->toolchain_zip_path)) return m->toolchain_zip_path;
  if (kind == kPickGameFile) {
    if (m && is_file(m->rom_path)) return m->rom_path;
    if (const char *hint = set_value(std::getenv("LATTICE_DISC_HINT")); hint && is_file(hint)) return hint;
  }
  if (const char *image = set_value(std::getenv("LATTICE_APPIMAGE_PATH"))) {
    const std::string parent = fs::path(image).parent_path().string();
    if (is_dir(parent)) return parent;
  }
  // HOME is returned without a check, because the caller falls back to the working folder when the
  // result is not a directory.
  if (const char *home = set_value(std::getenv("HOME"))) return home;
  return cwd();
}

// Folders first, then the folded names byte by byte (a prefix first).
bool entry_less(const PickerEntry &a, const PickerEntry &b) {
  if (a.is_directory != b.is_directory) return a.is_directory;
  return a.key < b.key;
}

}  // namespace

// The output is emptied first, so a failed open leaves no entries of an earlier folder behind.
bool builtin_picker_list(const char *folder, std::vector<PickerEntry> &out) {
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  // increment(ec) reports a read failure where ++ would throw. Such a failure ends the loop, and
  // the entries gathered so far are still sorted and returned with true.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry &e = *it;
    // A separate code for each entry keeps one unreadable target from ending the whole listing.
    std::error_code tec;
    // The entry's own type is asked first; only links and undetermined types need the second
    // query, which follows the link.
    fs::file_type type = e.symlink_status(tec).type();
    if (tec || type == fs::file_type::symlink || type == fs::file_type::unknown || type == fs::file_type::none) {
      tec.clear();
      type = e.status(tec).type();
      if (tec || type == fs::file_type::not_found || type == fs::file_type::none) continue;
    }
    const bool dir = type == fs::file_type::directory;
    // Folders skip the patterns, otherwise "*.bin" would hide the folders needed to navigate. The
    // folded key is stored once so that sorting need not rebuild it at each comparison.
    if (dir || builtin_picker_matches(e.path().string())) out.push_back({e.path(), dir, folded_name(e.path())});
  }
  std::sort(out.begin(), out.end(), entry_less);
  return true;
}

namespace {

// The chosen file and the note belong to the folder being left, so both are cleared with the move.
void set_folder(const std::string &folder) {
  copy_text(g_rom_picker.folder, folder.c_str());
  g_rom_picker.file[0] = 0;
  g_rom_picker.error[0] = 0;
}

// The parent of the folder, trailing separators aside; empty when there is none (at the root).
std::string parent_folder(const char *folder) {
  fs::path p(folder);
  // A trailing separator counts as an empty last component: "/games/discs/" first becomes
  // "/games/discs", and its parent is then "/games". For "/" nothing is stripped and the parent
  // equals the path, which gives the empty result.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  const fs::path parent = p.parent_path();
  return parent == p ? std::string() : parent.string();
}

// Only open changes in the state; kind and the paths stay readable afterwards. close_popup must be
// true only while drawing inside a popup.
void close_picker(bool close_popup) {
  g_rom_picker.open = false;
  if (close_popup) ImGui::CloseCurrentPopup();
}

const char *accept_error(int kind) {
  switch (kind) {
    case kPickBios: return "Select an existing BIOS image (.bin / .rom).";
    case kPickToolchainZip: return "Select an existing toolchain .zip archive.";
    case kPickModPackage: return "Select an existing mod package.";
    default: return "Select an existing file matching this game's file types.";
  }
}

// The folder is read again on each draw, so files that appear or vanish show up without a refresh.
void draw_entries() {
  std::vector<PickerEntry> entries;
  const bool opened = builtin_picker_list(g_rom_picker.folder, entries);
  constexpr const char *kUnopened = "Unable to open this folder.";
  // A note already present is kept, so the more specific message about a typed folder is not
  // replaced by this general one.
  if (!opened && !g_rom_picker.error[0]) copy_text(g_rom_picker.error, kUnopened);
  // A folder typed or chosen since opens: its listing takes the note's place.
  if (opened && std::strcmp(g_rom_picker.error, kUnopened) == 0) g_rom_picker.error[0] = 0;
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(-FLT_MIN, 300), ImGuiChildFlags_Borders);
  // A clicked folder is held until the child window is closed, so all rows of this frame are drawn
  // against the same folder and file.
  std::string picked_folder;
  for (const PickerEntry &e : entries) {
    const std::string full = e.path.string(), name = e.path.filename().string();
    // ImGui shows only the part before "##" but derives the widget's identity from the whole
    // label, so the full path keeps rows of the same name in different folders apart.
    const std::string label = (e.is_directory ? "[Folder] " + name : name) + "##" + full;
    const bool selected = !e.is_directory && full == g_rom_picker.file;
    if (!ImGui::Selectable(label.c_str(), selected)) continue;
    if (e.is_directory) {
      picked_folder = full;
    } else {
      copy_text(g_rom_picker.file, full.c_str());
      g_rom_picker.error[0] = 0;
    }
  }
  ImGui::EndChild();
  if (!picked_folder.empty()) set_folder(picked_folder);
}

}  // namespace

bool builtin_picker_matches(const std::string &path) {
  const std::vector<std::string> &patterns = g_rom_picker.patterns;
  if (patterns.empty()) return true;
  const std::string name = folded_name(fs::path(path));
  for (const std::string &raw : patterns) {
    const std::string pat = folded(raw);
    if (pat.empty() || pat == "*" || pat == "*.*") return true;
    // Only a leading star is a wildcard; the rest must be the end of the name. "*.BIN" folds to
    // the tail ".bin", which matches the last 4 of the 8 characters of "game.bin". The size test
    // comes first because the unsigned subtraction would wrap for a shorter name.
    if (pat[0] == '*') {
      const std::string tail = pat.substr(1);
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
    } else if (name == pat) {
      return true;
    }
  }
  return false;
}

void route_picked_file(LauncherModel *m, int kind, const char *path) {
  if (!m) return;
  switch (kind) {
    case kPickBios: launcher_model_request_bios_path(m, path); break;
    case kPickToolchainZip:
      copy_text(m->toolchain_zip_path, path);
      m->job_error[0] = 0;
      break;
    case kPickDiscSlot:
      // The slot target serves one choice: it is reset to -1 afterwards, and a path arriving with
      // no target set is dropped.
      if (g_disc_slot_target >= 0) launcher_model_set_disc_path(m, g_disc_slot_target, path);
      g_disc_slot_target = -1;
      break;
    case kPickModPackage: mod_install_package_file(m, path); break;
    default: launcher_model_set_rom(m, path); break;
  }
}

void request_file_picker(LauncherModel *m, int kind, const char *title, const char *const *patterns, int count,
                         const char *description, bool hosted_in_wizard) {
  if (launcher_native_file_picker_available()) {
    const int r = launcher_try_pick_file(title, patterns, count, description, g_pick_buf, sizeof g_pick_buf);
    if (r == 1) {
      route_picked_file(m, kind, g_pick_buf);
      return;
    }
    // A cancelled or refused choice ends the request; only -1 goes on to the built-in browser.
    if (r == 0) return;
  }
  open_builtin_file_picker(m, kind, title, patterns, count, description, hosted_in_wizard);
}

void request_bios_picker(LauncherModel *m, const char *title, bool hosted_in_wizard) {
  request_file_picker(m, kPickBios, title, kBiosPatterns, 2, "BIOS image (.bin .rom)", hosted_in_wizard);
}

void open_builtin_file_picker(LauncherModel *m, int kind, const char *title, const char *const *patterns, int count,
                              const char *description, bool hosted_in_wizard) {
  // A fresh state drops the previous file, note and patterns, which would otherwise be appended
  // to.
  g_rom_picker = BuiltinPickerState{};
  BuiltinPickerState &s = g_rom_picker;
  s.open = true;
  s.kind = kind;
  s.hosted_in_wizard = hosted_in_wizard;
  if (title && title[0])
    copy_text(s.title, title);
  else
    copy_text(s.title, kind == kPickBios           ? "Select BIOS file"
                       : kind == kPickToolchainZip ? "Select toolchain zip"
                       : kind == kPickModPackage   ? "Install Mod Package"
                                                   : "Select game file");
  // The patterns are copied because the browser is drawn on later frames, after the caller's array
  // may be gone. Null entries are skipped, and an empty list accepts every file.
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) s.patterns.emplace_back(patterns[i]);
  if (description) s.description = description;

  // A starting file such as "/games/a.iso" fills the file field and leaves "/games" as the folder.
  std::string start = start_candidate(m, kind);
  if (is_file(start)) {
    copy_text(s.file, start.c_str());
    start = fs::path(start).parent_path().string();
  }
  copy_text(s.folder, is_dir(start) ? start.c_str() : cwd().c_str());
  s.focus_file_field = true;
}

void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherTheme &t, bool close_popup) {
  BuiltinPickerState &s = g_rom_picker;
  text_in(t, kColAccent, s.title);
  text_in(t, kColTextDim, "Built-in browser (no desktop file-picker service required)");
  if (!s.description.empty()) {
    const std::string showing = "Showing: " + s.description;
    text_in(t, kColTextDim, showing.c_str());
  }
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", s.folder, sizeof s.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (is_dir(s.folder))
      s.error[0] = 0;
    else
      copy_text(s.error, "That folder does not exist or cannot be opened.");
  }
  if (ImGui::Button("Up", ImVec2(82, 30))) {
    const std::string parent = parent_folder(s.folder);
    if (!parent.empty()) set_folder(parent);
  }
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) {
    if (const char *home = set_value(std::getenv("HOME"))) set_folder(home);
  }

  draw_entries();

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("File");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  // The focus call applies to the next widget, so it stands directly before the file field. The
  // flag is cleared at once, or the field would take the focus back on each frame.
  if (s.focus_file_field) {
    ImGui::SetKeyboardFocusHere();
    s.focus_file_field = false;
  }
  ImGui::InputText("##builtin_picker_selected", s.file, sizeof s.file);
  if (s.error[0]) text_in(t, kColWarn, s.error, true);

  ImGui::Dummy(ImVec2(0, 6));
  if (ImGui::Button("Use selected file", ImVec2(180, 34))) {
    // The field can also be typed into, so the path is checked here for existence and patterns,
    // not only when listed.
    if (is_file(s.file) && builtin_picker_matches(s.file)) {
      // The path is copied and the browser closed before routing, so a routing that opened the
      // browser again would neither overwrite the path nor be closed straight away.
      char chosen[sizeof s.file];
      copy_text(chosen, s.file);
      close_picker(close_popup);
      route_picked_file(m, s.kind, chosen);
    } else {
      copy_text(s.error, accept_error(s.kind));
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(110, 34))) close_picker(close_popup);
}
