// Files beside the executable, sidecars, the picker and the notices.
#include "app/runtime_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "frontend/host_settings.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// The module-name buffer of the process image; a name that fills it counts as unknown.
constexpr size_t kExePathBuffer = 1040;

// A file-system error, such as a current folder that cannot be read, comes back as an empty path
// instead of an exception. Its parent_path is empty too, so exe_dir_from_argv moves on to its next
// source.
fs::path absolute_quiet(const fs::path &p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return ec ? fs::path() : abs;
}

// The stderr line is written and flushed before the box goes up, so the text is already out while
// the box waits for the user.
void notice(int kind, const std::string &title, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  if (!g_headless) plat_message_box(kind, title.c_str(), text.c_str());
}

}  // namespace

bool path_exists(const fs::path &path) {
  std::error_code ec;
  // status follows symbolic links, so a link whose target is gone counts as absent.
  const fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

fs::path exe_dir_from_argv(const char *argv0) {
  char buf[kExePathBuffer];
  const size_t n = plat_exe_path(buf, sizeof buf);
  // The longest name accepted is 1039 characters; 0 or 1040 falls through to the environment and
  // then argv0.
  if (n > 0 && n < kExePathBuffer) {
    fs::path dir = fs::path(buf).parent_path();
    if (!dir.empty()) return dir;
  }
  if (const char *appimage = std::getenv("APPIMAGE"); appimage && *appimage) {
    fs::path dir = absolute_quiet(appimage).parent_path();
    if (!dir.empty()) return dir;
  }
  // A bare command name such as "ferrule" is made absolute against the current folder, so this
  // source then yields the current folder; PATH is not searched.
  if (argv0 && *argv0) {
    fs::path dir = absolute_quiet(argv0).parent_path();
    if (!dir.empty()) return dir;
  }
  return ".";
}

fs::path find_upward(const fs::path &start, const fs::path &rel) {
  std::error_code ec;
  // The climb needs an absolute start: parent_path of a relative path runs out after its own
  // components and would never reach the root.
  fs::path dir = fs::absolute(start, ec);
  if (ec) dir = fs::current_path(ec);
  if (ec) return {};
  if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
  for (;;) {
    // With start /a/b and rel x/y.bin the tests are /a/b/x/y.bin, /a/x/y.bin and /x/y.bin; the
    // first hit returns its folder.
    if (path_exists(dir / rel)) return dir;
    const fs::path parent = dir.parent_path();
    // The root is its own parent, so without the second test the loop would never end there. The
    // root itself has been tested by then.
    if (parent.empty() || parent == dir) return {};
    dir = parent;
  }
}

fs::path resolve_existing_runtime_path(const std::string &text, const char *argv0) {
  if (text.empty()) return {};
  const fs::path p(text);
  if (path_exists(p)) return absolute_quiet(p);
  // Joining an absolute path to a folder gives that same path again, so the searches below could
  // only repeat the failed test.
  if (p.is_absolute()) return {};
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  if (path_exists(exe_dir / p)) return absolute_quiet(exe_dir / p);
  // The search starts at exe_dir, which has just failed, so in effect it begins one folder higher.
  const fs::path found = find_upward(exe_dir, p);
  if (!found.empty()) return absolute_quiet(found / p);
  return {};
}

fs::path sidecar_cfg_path(const char *argv0, const char *name) { return exe_dir_from_argv(argv0) / name; }

fs::path read_cached_path(const char *argv0, const char *name) { return read_path_line(sidecar_cfg_path(argv0, name)); }

fs::path read_path_line(const fs::path &file) {
  if (!plat_is_regular_file(file.c_str())) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string line;
  // getline drops the line feed only, and binary mode may keep a carriage return: a line saved as
  // "disc.cue\r\n" arrives as "disc.cue\r" and needs the loop below.
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return fs::path(line);
}

void write_cached_path(const char *argv0, const char *name, const fs::path &value) {
  const std::string file = sidecar_cfg_path(argv0, name).string(), text = value.string() + '\n';
  // Through a temporary file: a failed write leaves the old path in place.
  if (const int err = plat_write_file_atomic(file.c_str(), text.data(), text.size()))
    std::fprintf(stderr, "ferrule: cannot write %s: %s\n", file.c_str(), std::strerror(err));
}

bool pick_runtime_file(const std::string &title, const FileFilter &filter, fs::path &out, const char *hint) {
  if (g_headless) {
    std::fprintf(stderr,
                 "ferrule: headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   (or "
                 "set it in game.toml).\n",
                 title.c_str(), hint ? hint : "");
    std::fflush(stderr);
    return false;
  }
  std::vector<plat_file_filter> filters;
  // The entries point into the caller's strings. Binding by reference matters: copies made in the
  // loop would be gone before the dialog reads them.
  for (const auto &[name, pattern] : filter) filters.push_back({name.c_str(), pattern.c_str()});
  // The buffer serves twice: it holds the chosen path on success and the reason printed below when
  // the result is negative.
  std::string buf(4096, '\0');
  const int picked =
      plat_open_file_dialog(title.c_str(), filters.data(), static_cast<int>(filters.size()), buf.data(), buf.size());
  if (picked < 0) {
    std::fprintf(stderr,
                 "ferrule: no file dialog could be shown for '%s' (%s).\n  Supply it on the command line:  %s <path>   "
                 "(or set it in game.toml).\n",
                 title.c_str(), buf.c_str(), hint ? hint : "");
    std::fflush(stderr);
  }
  // Zero is a cancel and stays silent; a negative result has been reported above. In both cases
  // out has not been touched.
  if (picked <= 0) return false;
  // c_str() cuts the text at its first NUL; the whole string would put all 4096 characters into
  // the path.
  out = fs::path(buf.c_str());
  return true;
}

std::string trim_copy(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  // For "  ab " first is 2 and last is 3, so the length is 2. Once first is found, last cannot be
  // npos.
  return std::string(text.substr(first, last - first + 1));
}

std::string uppercase_ascii(std::string_view text) {
  std::string out(text);
  // The range test ignores the locale and leaves bytes above 127 alone, so UTF-8 sequences
  // survive.
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void launcher_warning(const std::string &title, const std::string &text) { notice(PLAT_MSGBOX_WARNING, title, text); }

void launcher_info(const std::string &title, const std::string &text) { notice(PLAT_MSGBOX_INFO, title, text); }
