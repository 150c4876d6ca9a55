// The launcher's file pickers: the platform's native dialogs, the chosen path cut into the caller's
// buffer, and the extension check of open dialogs with a filter.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "launcher/launcher_platform.h"
#include "platform/platform.h"

namespace {

constexpr const char *kRefused =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

// The dialog's answer before it is cut to the caller's buffer.
constexpr size_t kAnswerSize = 4096;

// "*.ext" with an extension the native dialogs take (letters, digits, '_', '.', '-').
bool shown_extension(const char *pat) {
  // The tests run left to right, so an empty or one-character pattern stops before a later byte is
  // read, and "*." is refused because nothing follows the dot.
  if (pat[0] != '*' || pat[1] != '.' || !pat[2]) return false;
  // Keeping ';' out matters because ask() joins the patterns with it: "*.cue" passes,
  // "*.cue;*.bin" and "*.c?e" do not.
  for (const char *c = pat + 2; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '.' && *c != '-') return false;
  return true;
}

enum class Kind { Open, Save, Folder };

// 1 chosen, 0 cancelled, -1 no dialog could be shown; the path cut into buf.
int ask(Kind kind, const char *title, const char *const *patterns, int count, const char *description, char *buf,
        size_t size) {
  // The dialog's filter: the "*.ext" patterns it can show; none when one pattern takes any file.
  std::string joined;
  // A null pattern list skips the loop and leaves the dialog unfiltered.
  for (int i = 0; patterns && i < count; ++i) {
    const char *pat = patterns[i];
    if (!pat || !pat[0]) continue;
    if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) {
      // A catch-all drops what was gathered so far: {"*.cue", "*"} ends with an empty list and no
      // filter.
      joined.clear();
      break;
    }
    if (!shown_extension(pat)) continue;
    if (!joined.empty()) joined += ';';
    joined += pat;
  }
  // Both pointers may lead into joined, so joined must stay alive and unchanged until the dialog
  // returns. Without a description the pattern list itself is the label.
  const plat_file_filter filter = {description && description[0] ? description : joined.c_str(), joined.c_str()};
  const int filters = joined.empty() ? 0 : 1;
  char answer[kAnswerSize] = {0};
  int r = 0;
  switch (kind) {
  case Kind::Open: r = plat_open_file_dialog(title, &filter, filters, answer, sizeof answer); break;
  case Kind::Save: r = plat_save_file_dialog(title, &filter, filters, answer, sizeof answer); break;
  case Kind::Folder: r = plat_folder_dialog(title, answer, sizeof answer); break;
  }
  // An empty answer counts as cancelled even when the dialog reported success; buf is not touched
  // on either path.
  if (r != 1 || !answer[0]) return r < 0 ? -1 : 0;
  // Callers have already refused size 0, which would make size - 1 wrap to a huge value.
  const size_t n = std::min(std::strlen(answer), size - 1);
  std::memcpy(buf, answer, n);
  buf[n] = '\0';
  return 1;
}

}  // namespace

// Compares the last extension without regard to case; a null path or a null list matches nothing.
extern "C" bool launcher_path_matches_patterns(const char *path, const char *const *patterns, int count) {
  if (!path) return false;
  const char *name = path;
  // Cutting off the folders first keeps a dot in a folder name from counting: "games.v2/disc" has
  // no extension.
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char *ext = std::strrchr(name, '.');
  for (int i = 0; patterns && i < count; ++i) {
    const char *pat = patterns[i];
    if (!pat || !pat[0]) continue;
    if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return true;
    // pat + 1 keeps the dot, so ".CUE" is compared with ".cue" and matches.
    if (pat[0] == '*' && pat[1] == '.' && pat[2] && ext && strcasecmp(ext, pat + 1) == 0) return true;
  }
  return false;
}

extern "C" bool launcher_native_file_picker_available(void) { return true; }

// Returns 1, 0 or -1 as ask() does, and a usable buf holds an empty string unless the result is 1.
extern "C" int launcher_try_pick_file(const char *title, const char *const *patterns, int count,
                                      const char *description, char *buf, size_t size) {
  if (!buf || size == 0) return -1;
  buf[0] = '\0';
  if (count < 0) count = 0;
  const char *shown = title ? title : "Select file";
  const int r = ask(Kind::Open, shown, patterns, count, description, buf, size);
  if (r != 1) return r;
  // The full pattern list is tested here, including patterns the dialog could not show.
  if (count > 0 && patterns && !launcher_path_matches_patterns(buf, patterns, count)) {
    plat_message_box(PLAT_MSGBOX_WARNING, title && title[0] ? title : "Select file", kRefused);
    // A refused file looks like a cancelled dialog to the caller, with no path left behind.
    buf[0] = '\0';
    return 0;
  }
  return 1;
}

// Folds "cancelled" and "no dialog" into false; launcher_try_pick_file keeps them apart.
extern "C" bool launcher_pick_file(const char *title, const char *const *patterns, int count,
                                   const char *description, char *buf, size_t size) {
  return launcher_try_pick_file(title, patterns, count, description, buf, size) == 1;
}

// The patterns only feed the dialog's filter; the chosen name is returned without an extension
// check.
extern "C" bool launcher_pick_save_file(const char *title, const char *const *patterns, int count,
                                        const char *description, char *buf, size_t size) {
  if (!buf || size == 0) return false;
  buf[0] = '\0';
  return ask(Kind::Save, title ? title : "Save file", patterns, count < 0 ? 0 : count, description, buf, size) == 1;
}

extern "C" bool launcher_pick_folder(const char *title, char *buf, size_t size) {
  if (!buf || size == 0) return false;
  buf[0] = '\0';
  return ask(Kind::Folder, title ? title : "Select folder", nullptr, 0, nullptr, buf, size) == 1;
}

// No patterns are passed, so the dialog is unfiltered and the refusal message cannot appear.
extern "C" bool launcher_pick_rom(char *buf, size_t size) {
  if (!buf || size == 0) return false;
  buf[0] = '\0';
  return ask(Kind::Open, "Select game file", nullptr, 0, nullptr, buf, size) == 1;
}
