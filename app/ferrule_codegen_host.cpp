// The code-generation host of the setup program. Every child process is started from an argument
// vector (no shell), every path it writes goes through the platform's atomic writer, and the tool
// it runs from a project found by walking up folders is trusted only when nobody else may change it.
#include "app/ferrule_codegen_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/codegen_toolchain.h"
#include "app/codegen_util.h"
#include "core/psx_abi.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "launcher/launcher_ng_capi.h"
#include "config/config_internal.h"
#include "config/config_loader.h"
#include "launcher/launcher_model.h"
#include "platform/platform.h"

#ifndef FERRULE_PRODUCT_NAME
// Must expand to a string literal, since the configuration below takes it as a constant; a build
// may define its own.
#define FERRULE_PRODUCT_NAME "ferrule"
#endif
#ifndef FERRULE_DISPLAY_NAME
#define FERRULE_DISPLAY_NAME "ferrule"
#endif

// The initialiser is positional, so its order must follow the members of CodegenConfig. The extern
// is needed too: a const object at namespace scope would otherwise have internal linkage.
extern "C" const CodegenConfig kCodegenConfig = {
    FERRULE_DISPLAY_NAME,
    "ORRERY_PROJECT_ROOT",
    "ORRERY_BUILD_DIR",
    "ORRERY_FORCE_SETUP",
    "ferrule/ferrule_cli.py",
    "game.toml",
    "game.toml",
    nullptr,
    "build-release",
    FERRULE_PRODUCT_NAME,
    FERRULE_PRODUCT_NAME,
    "Uses your own disc with the " FERRULE_DISPLAY_NAME " SDK to generate the BIOS and game code locally, then builds the game.",
    "Uses your own disc with the " FERRULE_DISPLAY_NAME " SDK, then quits, rebuilds locally; relaunch it when the build is done.",
    "Uses your own disc to generate the code locally; rebuilding needs CMake and Ninja (or the supported portable toolchain).",
};

namespace codegen_host {
namespace {

using namespace util;

// ---- host state (capacities include the terminator) ----------------------------------------
constexpr size_t kRootCap = 1024, kPathCap = 1100, kPyCap = 512, kBinCap = 1400, kDiscCap = 1024;
// Bounds the wizard's disc list and the game.toml roster alike; further discs are dropped.
constexpr int kMaxDiscs = 8;

// Borrowed from the caller, not copied, so the configuration must outlive its use here. Root
// discovery and the path functions dereference it, so store_config has to come first.
const CodegenConfig *g_cfg = nullptr;
std::string g_display, g_cmake_target, g_exe_basename;
std::string g_project_root, g_cli_path, g_game_toml, g_build_dir, g_exe_path, g_helper_path;
std::string g_python;
std::string g_wizard_bios;
// Tells two empty values of g_wizard_bios apart: 1 means that OpenBIOS was chosen, 0 that nothing
// has been chosen yet and a search may still fill it in.
int g_wizard_bios_explicit = 0;
std::string g_wizard_discs[kMaxDiscs];
// The last filled slot plus one, not the number of filled slots; slots in between may be empty.
int g_wizard_disc_count = 0;
// Owns the text that g_disc_roster points to. Changing an element while the launcher holds the
// roster would leave it with a dangling pointer.
std::string g_disc_paths[kMaxDiscs];
LatticeLauncherCDiscEntry g_disc_roster[kMaxDiscs];
int g_num_discs = 0;
// Set once the project root, the generator and game.toml have been found; the generate and rebuild
// jobs refuse to run without it.
int g_ready = 0;
// Decides how relaunch treats the recorded path: as a shell script to run when 1, as a program to
// start when 0.
int g_relaunch_is_helper = 0;

const char *const kToolLabel = "ferrule generate";
const char *const kNoPython =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set CORBEL_PYTHON.";

// The format may use up to two %s and no other conversion, because both arguments are passed as C
// strings; unused ones are ignored.
void logf(const char *fmt, const std::string &a = {}, const std::string &b = {}) {
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
}

const char *or_default(const char *v, const char *d) { return v && *v ? v : d; }

// Strictly less, to leave room for the terminator: 1023 characters fit a capacity of 1024.
bool fits(const std::string &s, size_t cap) { return s.size() < cap; }

bool iequals(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

std::string current_dir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

std::string exe_dir() {
  char buf[4096];
  return plat_exe_path(buf, sizeof buf) ? dirname_of(buf) : "";
}

// Takes up to 1099 bytes of the first line and strips trailing blanks, but keeps leading ones. A
// blank line returns false with out emptied; an unreadable file leaves out alone.
bool read_line_file(const std::string &path, std::string &out) {
  FILE *f = plat_fopen_regular(path.c_str());
  if (!f) return false;
  char buf[1100];
  bool got = std::fgets(buf, sizeof buf, f) != nullptr;
  std::fclose(f);
  if (!got) return false;
  std::string s(buf);
  if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  while (!s.empty() && (s.back() == '\t' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  out = s;
  return !s.empty();
}

// Writes the text and a line feed atomically; an empty text removes the file.
void write_line_file(const std::string &path, const std::string &text) {
  if (path.empty()) return;
  if (text.empty()) {
    ::unlink(path.c_str());
    return;
  }
  const std::string data = text + "\n";
  // A failed write is logged and not reported to the caller, so recording a choice never stops a
  // job.
  if (int e = plat_write_file_atomic(path.c_str(), data.data(), data.size()))
    logf("ferrule-codegen: could not write %s: %s\n", path, std::strerror(e));
}

void write_sidecar_near_exe(const std::string &exe, const char *name, const std::string &text) {
  if (exe.empty()) return;
  write_line_file(join(dirname_of(exe), name), text);
}

// Also recognises a leading backslash and a drive letter, so "C:\game.cue" is not joined to the
// project root.
bool is_absolute(const std::string &p) {
  return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() >= 2 && std::isalpha((unsigned char)p[0]) && p[1] == ':'));
}

// A relative path is tried against the current folder, then the project root, then the built
// program's folder; the first existing file wins. On failure out keeps its value, which callers
// rely on.
bool absolutize_existing_file(std::string &out, const std::string &path) {
  if (path.empty()) return false;
  std::vector<std::string> tries{path};
  if (!is_absolute(path)) {
    if (!g_project_root.empty()) tries.push_back(join(g_project_root, path));
    if (!g_exe_path.empty()) tries.push_back(join(dirname_of(g_exe_path), path));
  }
  for (const auto &t : tries)
    if (is_file(t)) {
      std::error_code ec;
      auto abs = std::filesystem::absolute(t, ec);
      // Normalises the text alone: "/a/b/../c" becomes "/a/c" without symbolic links being
      // followed.
      out = ec ? t : abs.lexically_normal().string();
      return true;
    }
  return false;
}

// The configured location comes before the default one, and a path too long for its capacity is
// skipped. out changes only on success.
bool resolve_cli_path(const std::string &root, std::string &out) {
  for (const char *rel : {or_default(g_cfg ? g_cfg->cli_path : nullptr, "ferrule/ferrule_cli.py"), "ferrule/ferrule_cli.py"}) {
    const std::string p = join(root, rel);
    if (fits(p, kPathCap) && is_file(p)) {
      out = p;
      return true;
    }
  }
  return false;
}

// A root found by walking folders must be nobody else's to change: the folder, the tool's folder
// and the tool itself belong to this user (or root) and are not group- or other-writable.
bool trusted_root(const std::string &dir) {
  std::string cli;
  if (!resolve_cli_path(dir, cli)) return false;
  // Write access to a folder is enough to replace a file in it, so the tool's own permissions
  // would not settle the question.
  return plat_path_trusted(dir.c_str()) && plat_path_trusted(dirname_of(cli).c_str()) &&
         plat_path_trusted(cli.c_str());
}

// Both folder walks set the root here. A rejected folder does not end a walk; the search goes on
// with its parent.
bool accept_discovered(const std::string &dir) {
  if (!looks_like_project_root(dir)) return false;
  if (!trusted_root(dir)) {
    logf("ferrule-codegen: ignoring project %s: it or its generator may be changed by other users\n", dir);
    return false;
  }
  if (!fits(dir, kRootCap)) return false;
  g_project_root = dir;
  return true;
}

// The limit counts the starting folder: 10 tests it and up to nine parents. At the file system's
// root dirname_of returns its argument, which ends the loop.
bool walk_up(std::string dir, int limit) {
  for (int i = 0; i < limit && !dir.empty(); ++i) {
    if (accept_discovered(dir)) return true;
    std::string parent = dirname_of(dir);
    if (parent == dir) break;
    dir = parent;
  }
  return false;
}

// Finds the source tree beside an installed release. From "/p/releases/v1" the parent is named
// "releases", so "/p/src/current" is tested; starting in "/p/releases" itself leads to the same
// candidate.
bool walk_releases(std::string dir, int limit) {
  for (int i = 0; i < limit && !dir.empty(); ++i) {
    const std::string parent = dirname_of(dir);
    if (iequals(last_component(dir), "releases") && accept_discovered(join(parent, "src/current"))) return true;
    if (iequals(last_component(parent), "releases") && accept_discovered(join(dirname_of(parent), "src/current")))
      return true;
    if (parent == dir) break;
    dir = parent;
  }
  return false;
}

// The folder the game's translations go to: [recompiler] out_dir of the configuration, joined to
// its project root, "generated" when it names none.
std::string generated_dir() {
  const std::string toml = join(g_project_root, or_default(g_cfg->config_file, "game.toml"));
  std::filesystem::path base = FerruleV4::find_project_root(toml);
  std::string rel = "generated";
  try {
    const toml::value doc = FerruleV4::parse_toml_file(toml);
    if (doc.is_table() && doc.contains("recompiler")) {
      const toml::value &rec = doc.at("recompiler");
      if (rec.is_table() && rec.contains("out_dir") && rec.at("out_dir").is_string())
        rel = rec.at("out_dir").as_string();
    }
  } catch (const std::exception &) {
    // An empty result means that the configuration could not be read, and sources_missing_now then
    // reports the sources as missing.
    return "";
  }
  std::filesystem::path p(rel);
  return (p.is_absolute() ? p : base / p).lexically_normal().string();
}

// Needs both translations. A file "abc_dispatch.c" counts for the game when "abc_game.c" lies
// beside it, and for the BIOS when "abc_backend.c" does. An unreadable configuration or absent
// folder counts as missing.
bool sources_missing_now() {
  const std::string dir = generated_dir();
  if (dir.empty() || !fits(dir, kPathCap) || !is_dir(dir)) return true;
  bool game = false, bios = false;
  // The callback is a plain function pointer, so the lambda cannot capture; this struct carries
  // the folder and the two results instead.
  struct Ctx {
    const std::string *dir;
    bool *game, *bios;
  } ctx{&dir, &game, &bios};
  plat_list_dir(
      dir.c_str(),
      [](const char *name, void *p) {
        auto *c = static_cast<Ctx *>(p);
        const std::string n(name), tail = "_dispatch.c";
        // The "or equal" rejects a file named just "_dispatch.c", whose stem would be empty.
        if (n.size() <= tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0) return;
        const std::string stem = n.substr(0, n.size() - tail.size());
        if (is_file(join(*c->dir, stem + "_game.c"))) *c->game = true;
        if (is_file(join(*c->dir, stem + "_backend.c"))) *c->bios = true;
      },
      &ctx);
  return !(game && bios);
}

// ---- the generator's output -------------------------------------------------------------
// The value of "key":"..." on the line (a backslash makes the next character literal).
// memmem over a view: far quicker than a search by first character on lines full of quotes.
size_t find_in(std::string_view hay, std::string_view needle) {
  const void *p = memmem(hay.data(), hay.size(), needle.data(), needle.size());
  return p ? static_cast<size_t>(static_cast<const char *>(p) - hay.data()) : std::string_view::npos;
}

// Where the value of "key":"..." begins on the line, or npos.
size_t json_value_at(std::string_view line, std::string_view key) {
  // Holds a quote, the key and the three characters ":" with its quotes, so keys may have up to 36
  // characters. The match is exact: a space after the colon is not recognised, and the generator
  // has to write compact JSON.
  char pat[40];
  if (key.size() + 4 > sizeof pat) return std::string_view::npos;
  pat[0] = '"';
  std::memcpy(pat + 1, key.data(), key.size());
  std::memcpy(pat + 1 + key.size(), "\":\"", 3);
  const size_t at = find_in(line, std::string_view(pat, key.size() + 4));
  return at == std::string_view::npos ? at : at + key.size() + 4;
}

// The value of "key":"..." on the line into out (a backslash makes the next character literal).
void json_string(std::string_view line, std::string_view key, size_t limit, std::string &out) {
  out.clear();
  size_t i = json_value_at(line, key);
  if (i == std::string_view::npos) return;
  // Copies whole runs up to the next quote or backslash. From a\"b it takes a, then the escaped
  // quote, then b. Escapes are not interpreted, so \n yields the letter n.
  while (i < line.size() && out.size() < limit) {
    size_t j = i;
    while (j < line.size() && line[j] != '"' && line[j] != '\\') ++j;
    out.append(line.data() + i, std::min(j - i, limit - out.size()));
    if (j >= line.size() || line[j] == '"') return;
    // A backslash that ends the line has nothing to escape and stands for itself.
    if (out.size() < limit) out.push_back(j + 1 < line.size() ? line[j + 1] : '\\');  // the escaped character
    i = j + 2;
  }
}

std::string json_string(std::string_view line, std::string_view key, size_t limit) {
  std::string v;
  json_string(line, key, limit, v);
  return v;
}

// Returns -1 when the line has no readable number, the same value that log lines pass to the
// progress callback. Needs a std::string because strtod relies on the terminator to stop.
float json_pct(const std::string &line) {
  size_t at = find_in(line, "\"pct\":");
  if (at == std::string::npos) return -1.0f;
  const char *p = line.c_str() + at + 6;
  while (*p == ' ') ++p;
  char *end = nullptr;
  const double v = std::strtod(p, &end);
  return end == p ? -1.0f : static_cast<float>(v);
}

// One of "rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal" in s, found in one pass.
bool has_error_word(std::string_view s) {
  // The switch below has already matched the first character, so comparison starts at the second.
  // The length test comes first to keep s[i + 1] inside the text.
  auto at = [&](size_t i, std::string_view w) {
    if (s.size() - i < w.size() || s[i + 1] != w[1]) return false;
    for (size_t k = 2; k < w.size(); ++k)
      if (s[i + k] != w[k]) return false;
    return true;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
    // The missing first letter is deliberate in effect: "rror" matches both "Error" and "error",
    // as "ailed" does "Failed" and "failed".
    case 'r': if (at(i, "rror")) return true; break;
    case 'a': if (at(i, "ailed")) return true; break;
    case 'F': if (at(i, "FAILED") || at(i, "Fatal")) return true; break;
    case 'T': if (at(i, "Traceback")) return true; break;
    case 'f': if (at(i, "fatal")) return true; break;
    default: break;
    }
  }
  return false;
}

// ---- the retail BIOS search ----------------------------------------------------------------
bool accepted_retail_image(const std::string &path) {
  plat_file_stat st;
  // The cheap size test runs before the read, so the search below does not load and checksum files
  // of another size.
  if (plat_stat(path.c_str(), &st) != 0 || st.is_dir || st.size != 524288) return false;
  FILE *f = plat_fopen_regular(path.c_str());
  if (!f) return false;
  std::vector<unsigned char> data(524288);
  const size_t n = std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  return n == data.size() && crc32_of(data.data(), n) == 0x37157331u;
}

// Tries the project root and then the built program's folder, each with up to five parents. One
// level means 6 subfolders times 6 spellings, 36 lookups, so a full search makes at most 432. The
// spellings matter where file names are case-sensitive.
std::string search_retail_bios() {
  static const char *const kSub[] = {"bios", "", "system", "firmware", "ferrule/bios", "ferrule-v4/bios"};
  static const char *const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                                       "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};
  std::vector<std::string> starts;
  if (!g_project_root.empty()) starts.push_back(g_project_root);
  if (!g_exe_path.empty()) starts.push_back(dirname_of(g_exe_path));
  // Takes a copy on purpose, because the inner loop moves dir upwards.
  for (std::string dir : starts)
    for (int up = 0; up < 6; ++up) {
      for (const char *sub : kSub)
        for (const char *name : kNames) {
          const std::string p = join(*sub ? join(dir, sub) : dir, name);
          if (accepted_retail_image(p)) return p;
        }
      const std::string parent = dirname_of(dir);
      if (parent == dir) break;
      dir = parent;
    }
  return "";
}

// The BIOS the generate job translates: a full path, or empty for OpenBIOS.
bool choose_generate_bios(std::string &bios, char *msg, size_t msg_size) {
  bios.clear();
  if (!g_wizard_bios.empty()) {
    if (!absolutize_existing_file(bios, g_wizard_bios)) {
      set_msg(msg, msg_size, "Staged BIOS not found: " + g_wizard_bios);
      return false;
    }
    return true;
  }
  // OpenBIOS was chosen outright, so neither bios.cfg nor the search may replace it; bios stays
  // empty.
  if (g_wizard_bios_explicit) return true;
  std::vector<std::string> cfgs;
  if (!g_project_root.empty()) cfgs.push_back(join(g_project_root, "bios.cfg"));
  if (!g_exe_path.empty()) cfgs.push_back(join(dirname_of(g_exe_path), "bios.cfg"));
  cfgs.push_back("bios.cfg");
  bool any_cfg = false;
  for (const auto &c : cfgs) {
    if (!is_file(c)) continue;
    any_cfg = true;
    std::string line;
    // A bios.cfg whose path no longer exists does not end the loop; the next location still gets
    // its chance.
    if (read_line_file(c, line) && absolutize_existing_file(bios, line)) return true;
  }
  if (any_cfg) return true;  // a bios.cfg that names nothing usable: OpenBIOS
  const std::string hit = search_retail_bios();
  if (hit.empty()) return true;
  std::string full;
  if (!absolutize_existing_file(full, hit)) full = hit;
  // Keeping the hit here, and in the files below, makes later calls take the first branch instead
  // of searching again.
  g_wizard_bios = full;
  bios = full;
  if (!g_project_root.empty()) write_line_file(join(g_project_root, "bios.cfg"), full);
  write_line_file("bios.cfg", full);
  write_sidecar_near_exe(g_exe_path, "bios.cfg", full);
  logf("ferrule-codegen: setup adopted retail BIOS %s\n", full);
  return true;
}

// Searches the process's own PATH. find_python calls the util version directly because it needs
// the toolchain's PATH instead.
std::string find_on_path(const char *name) { return util::find_on_path(name, env_text("PATH")); }

// Matches on a lower-cased copy, so any letter case counts. find_python uses this to pass over
// such an interpreter when an environment variable names it.
bool store_python(const std::string &p) {
  std::string lower = p;
  for (char &c : lower) c = static_cast<char>(std::tolower((unsigned char)c));
  if (lower.find("windowsapps") != std::string::npos || lower.find("pythonsoftwarefoundation") != std::string::npos)
    return true;
  return false;
}

// Inside single quotes the shell expands nothing, so only the quote itself needs work: it's
// becomes 'it'\''s', which closes the string, adds an escaped quote and reopens it.
std::string shell_quote(const std::string &v) {
  std::string q = "'";
  for (char c : v) {
    if (c == '\'') q += "'\\''";
    else q.push_back(c);
  }
  return q + "'";
}

// The activated toolchain as a child's environment entries (NULL-terminated in ptrs).
struct ChildEnv {
  // Must be complete before ptrs is filled, since ptrs points into these strings. Changing entries
  // afterwards, or copying the struct, would leave pointers to the wrong storage.
  std::vector<std::string> entries = toolchain_child_env();
  std::vector<const char *> ptrs;
  ChildEnv() {
    for (const auto &e : entries) ptrs.push_back(e.c_str());
    ptrs.push_back(nullptr);
  }
};

// Runs argv with the parent's standard streams and waits; false when it could not start.
bool run_wait(const std::vector<std::string> &args, const std::string &cwd, int &status) {
  std::vector<const char *> argv;
  for (const auto &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  plat_process_opts opts{};
  opts.cwd = cwd.empty() ? nullptr : cwd.c_str();
  ChildEnv env;
  opts.env = env.ptrs.data();
  char err[256];
  plat_process *p = plat_process_start(argv.data(), &opts, err, sizeof err);
  // status is untouched here, so callers preset it to a failure value.
  if (!p) return false;
  plat_process_wait(p, -1, &status);
  plat_process_free(p);
  return true;
}

// Forgets what discovery found but keeps the wizard's BIOS and disc choices, which therefore
// survive another ferrule_codegen_host_apply. reset_state drops those as well, along with the
// configuration.
void clear_state() {
  g_project_root.clear();
  g_cli_path.clear();
  g_game_toml.clear();
  g_python.clear();
  g_build_dir.clear();
  g_exe_path.clear();
  g_helper_path.clear();
  toolchain_reset_state();
}

void load_game_toml_disc_roster() {
  // Emptied first, so each early return below leaves no roster instead of the previous one.
  g_num_discs = 0;
  for (auto &e : g_disc_roster) e = {};
  if (g_game_toml.empty()) return;
  std::vector<std::string> kept;
  try {
    const toml::value doc = FerruleV4::parse_toml_file(g_game_toml);
    if (!doc.is_table() || !doc.contains("game") || !doc.at("game").is_table()) return;
    const toml::value &game = doc.at("game");
    if (!game.contains("discs") || !game.at("discs").is_array()) return;
    for (const toml::value &v : game.at("discs").as_array()) {
      if (!v.is_string()) continue;
      const std::string s = v.as_string();
      if (s.size() < kDiscCap && kept.size() < kMaxDiscs) kept.push_back(s);
    }
  } catch (const std::exception &) {
    return;
  }
  int n = 0;
  for (auto &p : kept) {
    std::string path = is_absolute(p) ? p : join(g_project_root, p);
    // When the joined path is too long the entry stays as game.toml writes it; its length was
    // checked when it was collected.
    if (!fits(path, kDiscCap)) path = p;
    g_disc_paths[n++] = path;
  }
  // A single disc needs no chooser: g_num_discs stays 0 and the launcher is offered no roster.
  if (n <= 1) return;
  g_num_discs = n;
  // Disc numbers start at 1 while the array starts at 0. The path pointer borrows from
  // g_disc_paths.
  for (int i = 0; i < n; ++i) g_disc_roster[i] = {i + 1, nullptr, g_disc_paths[i].c_str()};
}

// The four places the wizard's choices are recorded.
std::vector<std::string> sidecar_places(const char *name) {
  std::vector<std::string> out;
  if (!g_project_root.empty()) out.push_back(join(g_project_root, name));
  // The bare name is the file in the current folder. When that folder is also one of the others,
  // the same file is simply written twice.
  out.push_back(name);
  if (!g_exe_path.empty()) out.push_back(join(dirname_of(g_exe_path), name));
  if (!g_build_dir.empty()) out.push_back(join(g_build_dir, name));
  return out;
}

int job_preamble(char *msg, size_t msg_size, CodegenProgressFn cb, void *ctx) {
  // The toolchain comes first because find_python searches its PATH, where the interpreter may
  // just have been installed.
  if (!host_ensure_toolchain_with_progress(1, nullptr, msg, msg_size, cb, ctx)) return 0;
  if (!find_python()) {
    set_msg(msg, msg_size, kNoPython);
    return 0;
  }
  return 1;
}

// The terminal the helper runs in under a display, else none (it then runs detached with a log).
std::string helper_terminal() {
  // Without a display the terminal program could not open a window, so it is not looked up. A
  // terminal missing from PATH also gives an empty result.
  if (env_text("DISPLAY").empty() && env_text("WAYLAND_DISPLAY").empty()) return "";
  return find_on_path("x-terminal-emulator");
}

}  // namespace

// ---- configuration and discovery -----------------------------------------------------------
int store_config(const CodegenConfig *cfg) {
  if (!cfg || !cfg->cmake_target || !cfg->exe_basename) return 0;
  g_cfg = cfg;
  g_display = or_default(cfg->display_name, "Game");
  // A long display name is shortened to 127 characters, while a target or program name that is too
  // long makes the function fail, since a shortened one would name something else.
  if (!fits(g_display, 128)) g_display.resize(127);
  g_cmake_target = cfg->cmake_target;
  g_exe_basename = cfg->exe_basename;
  return fits(g_cmake_target, 256) && fits(g_exe_basename, 256);
}

// Requires the marker file and the generator together, so a folder with just an unrelated
// game.toml is not taken.
int looks_like_project_root(const std::string &dir) {
  std::string cli;
  return is_file(join(dir, or_default(g_cfg->root_marker_file, "game.toml"))) && resolve_cli_path(dir, cli);
}

int discover_project_root() {
  if (!g_cfg) return 0;
  // A root from the environment comes before the walks. If it does not look like a project it is
  // ignored and the search continues.
  const std::string env = env_text(or_default(g_cfg->project_root_env, "FERRULE_PROJECT_ROOT"));
  if (!env.empty() && looks_like_project_root(env) && fits(env, kRootCap)) {
    g_project_root = env;
    return 1;
  }
  const std::string cwd = current_dir(), exe = exe_dir();
  // The current folder is searched before the program's own, and parents before release layouts,
  // so running inside a checkout selects that checkout.
  if (!cwd.empty() && (walk_up(cwd, 10) || walk_releases(cwd, 8))) return 1;
  if (!exe.empty() && (walk_up(exe, 10) || walk_releases(exe, 8))) return 1;
  return 0;
}

// Works out the build folder and the program in it. Both globals are set together at the end, so a
// path that does not fit leaves the earlier pair unchanged.
int resolve_build_paths() {
  std::string dir = env_text(or_default(g_cfg->build_dir_env, "FERRULE_BUILD_DIR"));
  if (dir.empty()) {
    // Takes the first of these that exists. A folder from the environment skips this loop and is
    // used whether or not it exists.
    for (const char *name : {or_default(g_cfg->default_build_dir, "build"), "build-release", "build", "build-ci"}) {
      const std::string p = join(g_project_root, name);
      if (is_dir(p)) {
        dir = p;
        break;
      }
    }
    // Need not exist yet: write_deferred_rebuild_helper creates it.
    if (dir.empty()) dir = join(g_project_root, or_default(g_cfg->default_build_dir, "build-release"));
  }
  if (!fits(dir, kPathCap)) return 0;
  std::string base = g_exe_basename, line;
  // The one-line file in the build folder names the program for this target and overrides the
  // configured base name.
  if (!g_cmake_target.empty() && read_line_file(join(dir, "ferrule_exe_name-" + g_cmake_target + ".txt"), line))
    base = line;
  const std::string exe = join(dir, base + PLAT_EXE_SUFFIX);
  if (!fits(exe, kPathCap)) return 0;
  g_build_dir = dir;
  g_exe_path = exe;
  return 1;
}

// Variables come before PATH, and the first usable hit wins. When nothing is found g_python keeps
// its earlier value, so callers must go by the result.
int find_python() {
  for (const char *var : {"CORBEL_PYTHON", "PYTHON"}) {
    const std::string p = toolchain_env(var);
    if (is_file(p) && !store_python(p) && fits(p, kPyCap)) {
      g_python = p;
      return 1;
    }
  }
  // On the activated PATH: the pack's own interpreter comes first there.
  for (const char *name : {"python3", "python"}) {
    const std::string p = util::find_on_path(name, toolchain_env("PATH"));
    if (!p.empty() && fits(p, kPyCap)) {
      g_python = p;
      return 1;
    }
  }
  return 0;
}

const std::string &project_root() { return g_project_root; }
const std::string &build_dir() { return g_build_dir; }
const std::string &exe_path() { return g_exe_path; }
const std::string &helper_path() { return g_helper_path; }
const std::string &python() { return g_python; }
const std::string &cli_toolchain_bin() { return toolchain_cli_bin(); }
const std::string &staged_bios() { return g_wizard_bios; }
void set_python(const std::string &path) { g_python = path; }
void reset_state() {
  clear_state();
  g_cfg = nullptr;
  g_wizard_bios.clear();
  g_wizard_bios_explicit = 0;
  for (auto &d : g_wizard_discs) d.clear();
  g_wizard_disc_count = 0;
  g_num_discs = 0;
  g_ready = 0;
  g_relaunch_is_helper = 0;
}

// CRC-32 in its reflected form, one bit at a time. 0u - (crc & 1u) is all ones for a low bit of 1
// and zero otherwise, so the polynomial is applied without a branch. No data gives 0; "123456789"
// gives 0xCBF43926.
uint32_t crc32_of(const unsigned char *data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Also returns 0 when dir is no folder, so 0 means that nothing was removed or that the removal
// failed.
int remove_tree(const std::string &dir) {
  if (!is_dir(dir)) return 0;
  return plat_remove_tree(dir.c_str()) == 0;
}

// ---- progress lines and the failure note ---------------------------------------------------
void handle_progress_line(const std::string &line, CodegenProgressFn cb, void *ctx) {
  // Plain output lines are not events; they still reach the failure note through cli_tail_note.
  if (line.empty() || line[0] != '{') return;
  const std::string event = json_string(line, "event", 63);
  // Handled before the callback test, so the toolchain folder is noted even when nobody follows
  // the progress.
  if (event == "result") {
    toolchain_note_cli_bin(json_string(line, "toolchain_bin", 1399));
  }
  if (!cb) return;
  if (event == "phase") {
    // Reused from line to line to spare allocations. The pointer given to the callback is valid
    // just for that call, as the next line overwrites the text.
    thread_local std::string text;
    json_string(line, "message", 239, text);
    // A phase without a message is shown by its phase name; if that is missing too, the callback
    // gets a null text and the percentage alone.
    if (text.empty()) json_string(line, "phase", 63, text);
    cb(ctx, json_pct(line), text.empty() ? nullptr : text.c_str());
  } else if (event == "log" || event == "error") {
    thread_local std::string text;
    json_string(line, "message", 239, text);
    if (!text.empty()) cb(ctx, -1.0f, text.c_str());
  }
}

// Keeps two candidates for the failure message: the latest text and the latest that looks like an
// error. An event counts as an error by its type or its wording, a plain line by its wording.
void cli_tail_note(TailNote &note, const std::string &line) {
  if (line.empty()) return;
  if (line[0] == '{') {
    thread_local std::string m;
    json_string(line, "message", 479, m);
    if (m.empty()) return;
    note.last = m;
    if (find_in(line, "\"event\":\"error\"") != std::string_view::npos || has_error_word(m)) note.last_error = m;
    return;
  }
  note.last.assign(line, 0, 479);
  if (has_error_word(line)) note.last_error = note.last;
}

// ---- the generate job -----------------------------------------------------------------------
int host_prepare_generate(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                          CodegenProgressFn cb, void *ctx) {
  if (!g_ready) {
    set_msg(msg, msg_size, "Local codegen tools are not available.");
    return 0;
  }
  if (!disc || !*disc) {
    set_msg(msg, msg_size, "No disc selected.");
    return 0;
  }
  // Comes before find_python, which reads the toolchain's variables.
  toolchain_reactivate();
  if (!find_python()) {
    if (g_project_root.empty()) {
      set_msg(msg, msg_size, "Project root is not available.");
      return 0;
    }
    // Tried only after the first lookup failed, so a machine with a working Python does not wait
    // for the installer here.
    if (!host_ensure_toolchain_with_progress(1, nullptr, msg, msg_size, cb, ctx)) return 0;
    if (!find_python()) {
      set_msg(msg, msg_size, kNoPython);
      return 0;
    }
  }
  progress(cb, ctx, 0.02f, "Starting ferrule generate\xE2\x80\xA6");

  if (g_wizard_disc_count > 1 && !g_cli_path.empty() && !g_game_toml.empty()) {
    const std::string script = join(dirname_of(g_cli_path), "tools/new_project_layout/update_disc_set.py");
    bool all = true;
    // One empty slot skips the whole step, because the script receives the discs by position and a
    // gap would shift the later ones.
    for (int i = 0; i < g_wizard_disc_count; ++i) all = all && !g_wizard_discs[i].empty();
    if (all && is_file(script)) {
      progress(cb, ctx, 0.03f, "Recording the disc set\xE2\x80\xA6");
      std::vector<std::string> args{g_python, script, "--game-toml", g_game_toml};
      for (int i = 0; i < g_wizard_disc_count; ++i) args.push_back(g_wizard_discs[i]);
      int status = 1;
      // Not fatal: generation needs just the boot disc, so a failure is shown and the job goes on.
      if (!run_wait(args, g_project_root, status) || status != 0)
        progress(cb, ctx, 0.03f, "Could not record every disc \xE2\x80\x94 continuing with the boot disc.");
    }
  }

  std::string bios;
  if (!choose_generate_bios(bios, msg, msg_size)) return 0;
  // Also stores the BIOS in g_wizard_bios and marks it explicit. An empty path therefore turns
  // "nothing chosen" into a choice of OpenBIOS and removes the bios.cfg files.
  host_persist_setup(nullptr, disc, bios.c_str());

  std::vector<std::string> args{g_python, g_cli_path, "generate", "--project-root", g_project_root,
                                "--config", g_game_toml, "--disc", disc};
  std::string staged;
  // Reads g_wizard_bios, which the call above has just brought into line with bios. If it names no
  // file, --bios is left out.
  if (absolutize_existing_file(staged, g_wizard_bios)) {
    logf("ferrule-codegen: generate disc=%s bios=%s\n", disc, staged);
    args.push_back("--bios");
    args.push_back(staged);
  } else {
    logf("ferrule-codegen: generate disc=%s bios=%s\n", disc, "(OpenBIOS)");
  }
  args.push_back("--json-progress");
  std::vector<const char *> argv;
  for (const auto &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  plat_process_opts opts{};
  opts.cwd = g_project_root.c_str();
  ChildEnv env;
  opts.env = env.ptrs.data();
  opts.capture_stdout = 1;
  // Error output joins the same stream so that a Python traceback reaches the failure note.
  opts.merge_stderr = 1;
  char err[256] = "";
  plat_process *p = plat_process_start(argv.data(), &opts, err, sizeof err);
  if (!p) {
    set_msg(msg, msg_size, std::string("Failed to spawn ") + kToolLabel + ".");
    return 0;
  }
  TailNote note;
  // Reads of 512 bytes can end in the middle of a line, so the reader puts lines together; finish
  // hands over a last line without a line feed.
  LineReader reader;
  auto on_line = [&](const std::string &line) {
    handle_progress_line(line, cb, ctx);
    cli_tail_note(note, line);
  };
  char buf[512];
  long n;
  while ((n = plat_process_read(p, buf, sizeof buf, -1)) > 0) reader.feed(buf, static_cast<size_t>(n), on_line);
  reader.finish(on_line);
  int status = 1;
  // An exit status that could not be collected counts as a failure.
  if (!plat_process_wait(p, -1, &status)) status = 1;
  plat_process_free(p);

  if (status == 0) {
    // The tool answering success without the sources in place is a failure too.
    if (sources_missing_now()) {
      set_msg(msg, msg_size,
              std::string(kToolLabel) + " reported success but the generated sources are missing in " +
                  generated_dir() + ".");
      return 0;
    }
    set_msg(out, out_size, disc);
    progress(cb, ctx, 1.0f, "Generate complete");
    return 1;
  }
  // Exit status 3 is reported as a wrong disc dump, without the generator's own text.
  if (status == 3) {
    set_msg(msg, msg_size, "Disc verification failed (wrong dump).");
    return 0;
  }
  // The latest error outranks the latest line: after "fatal: no space" and then "cleaning up", the
  // user sees the former.
  const std::string &why = note.last_error.empty() ? note.last : note.last_error;
  char text[1024];
  if (why.empty()) std::snprintf(text, sizeof text, "%s failed (exit %ld).", kToolLabel, (long)status);
  else std::snprintf(text, sizeof text, "%s failed (exit %ld): %s", kToolLabel, (long)status, why.c_str());
  set_msg(msg, msg_size, text);
  return 0;
}

// ---- recording the wizard's choices --------------------------------------------------------
int host_persist_setup(void *, const char *disc, const char *bios) {
  // A null bios leaves the record alone, an empty one selects OpenBIOS and removes the bios.cfg
  // files, and a path is stored in absolute form.
  if (bios) {
    std::string full;
    if (*bios && !absolutize_existing_file(full, bios)) {
      // A path that names no file is not the choice of OpenBIOS: the recorded BIOS stays.
      logf("ferrule-codegen: BIOS %s names no file; bios.cfg left as it was\n", bios);
    } else {
      g_wizard_bios_explicit = 1;
      g_wizard_bios = full;
      for (const auto &p : sidecar_places("bios.cfg")) write_line_file(p, g_wizard_bios);
    }
  }
  if (disc && *disc)
    for (const auto &p : sidecar_places("disc.cfg")) write_line_file(p, disc);
  return 0;
}

int host_persist_setup_discs(void *user, const char *const *discs, int count, const char *bios) {
  // Comes before the disc checks, so the BIOS is recorded even when the disc list is empty.
  host_persist_setup(user, nullptr, bios);
  if (!discs || count <= 0) return 0;
  const int n = count < kMaxDiscs ? count : kMaxDiscs;
  g_wizard_disc_count = 0;
  std::string joined;
  for (int i = 0; i < n; ++i) {
    g_wizard_discs[i] = discs[i] ? discs[i] : "";
    // Gaps count: "a", "" and "c" give 3, and disc.cfg then has an empty second line that keeps
    // the third disc in its place.
    if (!g_wizard_discs[i].empty()) g_wizard_disc_count = i + 1;
    if (i) joined += "\n";
    joined += g_wizard_discs[i];
  }
  // Skips the file but not the state: g_wizard_discs and the count already hold the new set for
  // the generate job.
  if (g_wizard_disc_count == 0 || joined.size() > 8237) return 0;
  for (const auto &p : sidecar_places("disc.cfg")) write_line_file(p, joined);
  return 0;
}

// ---- the deferred rebuild --------------------------------------------------------------------
int write_deferred_rebuild_helper(int pgo, const char *disc, char *msg, size_t msg_size) {
  const std::string helper = join(g_build_dir, "lattice_deferred_rebuild.sh");
  if (!fits(helper, kPathCap)) {
    set_msg(msg, msg_size, "Failed to form helper path.");
    return 0;
  }
  g_helper_path = helper;
  if (g_build_dir.empty() || !mkdir_p(g_build_dir)) {
    set_msg(msg, msg_size, "Failed to create build dir: " + g_build_dir);
    return 0;
  }
  // The process id alone could be reused after this program ends, so the helper also gets the
  // start time and waits for that exact process.
  const int pid = static_cast<int>(getpid());
  std::string s = "#!/bin/sh\n";
  s += "# " + std::string(pgo ? "PGO optimize" : "rebuilding") + " (written by the setup program)\n";
  // Each value is quoted once, in its assignment; the commands below use "$NAME", so paths with
  // spaces or quotes reach the tools unchanged.
  auto var = [&](const char *name, const std::string &value) { s += std::string(name) + "=" + shell_quote(value) + "\n"; };
  var("PARENT_PID", std::to_string(pid));
  var("PARENT_START", std::to_string(plat_process_start_time(pid)));
  var("PYTHON", g_python);
  var("CLI", g_cli_path);
  var("ROOT", g_project_root);
  var("CONFIG", g_game_toml);
  var("BUILD_DIR", g_build_dir);
  var("TARGET", g_cmake_target);
  var("EXE_BASE", g_exe_basename);
  var("EXE", g_exe_path);
  var("GAME_NAME", g_display);
  if (pgo && disc && *disc) var("DISC", disc);
  // The activated toolchain, for the tools the helper starts.
  for (const std::string &kv : toolchain_child_env()) {
    // Splits at the first '=', because a value may contain more: "FLAGS=-DA=1" exports FLAGS with
    // "-DA=1".
    const size_t eq = kv.find('=');
    s += kv.substr(0, eq) + "=" + shell_quote(kv.substr(eq + 1)) + "; export " + kv.substr(0, eq) + "\n";
  }
  s += "[ -t 1 ] && printf '\\033]0;%s - %s\\007' \"$GAME_NAME\" " + shell_quote(pgo ? "PGO optimize" : "rebuilding") +
       "\n";
  // Waits only when input is a terminal; a detached run has nobody to press Enter and would
  // otherwise hang or read nothing.
  s += "pause() { if [ -t 0 ]; then printf 'Press Enter to close.\\n'; read -r _; fi; }\n";
  s += "echo \"Waiting for $GAME_NAME to exit...\"\n";
  // Field 2 of /proc/PID/stat is the command name, which may contain spaces and brackets, so the
  // text up to the last ") " is cut. The state, field 3, becomes $1, and the start time, field 22,
  // becomes ${20}. The loop ends when the process is gone or its id belongs to another one.
  s += "while :; do\n"
       "  stat=$(cat \"/proc/$PARENT_PID/stat\" 2>/dev/null) || break\n"
       "  rest=${stat##*) }\n"
       "  set -- $rest\n"
       "  [ \"${20}\" = \"$PARENT_START\" ] || break\n"
       "  sleep 1\n"
       "done\n";
  s += "echo \"Ensuring toolchain...\"\n";
  s += "cd \"$ROOT\" || { pause; exit 1; }\n";
  // Runs again inside the helper, since the toolchain may have changed between scheduling and this
  // point.
  s += "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"; then\n"
       "  echo\n"
       "  echo \"Toolchain missing. Download cmake-clang-v1 or set\"\n"
       "  echo \"CORBEL_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\"\n"
       "  pause\n"
       "  exit 1\n"
       "fi\n";
  // The optimising build trains on the disc, so its command passes $DISC, which is defined above
  // for this case alone; the plain rebuild needs no disc.
  if (pgo) {
    s += "echo \"PGO optimize (instrument + train + rebuild)...\"\n";
    s += "if ! \"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
         "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"$DISC\" --force-pgo --pgo-video; then\n";
  } else {
    s += "echo \"Building...\"\n";
    s += "if ! \"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
         "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after build-intermediates; then\n";
  }
  s += "  echo\n"
       "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
       "  pause\n"
       "  exit 1\n"
       "fi\n";
  s += "echo \"Starting $GAME_NAME...\"\n";
  // nohup, the redirections and the ampersand let the game outlive the helper and its terminal
  // window.
  s += "nohup \"$EXE\" --launcher </dev/null >/dev/null 2>&1 &\n";
  if (int e = plat_write_file_atomic(helper.c_str(), s.data(), s.size())) {
    (void)e;
    set_msg(msg, msg_size, "Failed to write rebuild helper: " + helper);
    return 0;
  }
  // Readable and runnable by the owner alone. relaunch starts it through /bin/sh, so a failed
  // chmod does not prevent the rebuild.
  chmod(helper.c_str(), 0700);
  return 1;
}

// The two jobs' common end: the toolchain and Python made ready, then the helper written and
// chosen for the relaunch.
int schedule_helper(int pgo, const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                    CodegenProgressFn cb, void *ctx, const char *scheduling, const char *exiting) {
  // Must come before the helper is written, because the script records g_python and the
  // toolchain's environment as they are at that moment.
  if (!job_preamble(msg, msg_size, cb, ctx)) return 0;
  progress(cb, ctx, 0.40f, scheduling);
  if (!write_deferred_rebuild_helper(pgo, disc, msg, msg_size)) return 0;
  // Set after the script exists, so a failed write cannot make relaunch run a missing helper. The
  // launcher gets the script's path through out.
  g_relaunch_is_helper = 1;
  set_msg(out, out_size, g_helper_path);
  progress(cb, ctx, 1.0f, exiting);
  return 1;
}

bool build_environment_ready(char *msg, size_t msg_size) {
  if (g_ready && !g_build_dir.empty()) return true;
  set_msg(msg, msg_size, "CMake build environment is not available.");
  return false;
}

int host_rebuild_game(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                      CodegenProgressFn cb, void *ctx) {
  // Cleared before the checks, so a refused job does not leave an earlier job's helper mode in
  // force.
  g_relaunch_is_helper = 0;
  if (!build_environment_ready(msg, msg_size)) return 0;
  if (g_project_root.empty()) {
    set_msg(msg, msg_size, "Project root is not available.");
    return 0;
  }
  return schedule_helper(0, disc, out, out_size, msg, msg_size, cb, ctx,
                         "Scheduling Windows rebuild after exit\xE2\x80\xA6",
                         "Exiting so Windows can rebuild safely\xE2\x80\xA6");
}

int host_pgo_optimize(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                      CodegenProgressFn cb, void *ctx) {
  g_relaunch_is_helper = 0;
  if (!build_environment_ready(msg, msg_size)) return 0;
  // Optimising builds from the generated sources, so they must exist already; this job does not
  // create them.
  if ((!g_project_root.empty() || discover_project_root()) && sources_missing_now()) {
    set_msg(msg, msg_size, "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
    return 0;
  }
  if (!disc || !*disc || !is_file(disc)) {
    set_msg(msg, msg_size, "Select a playable disc image before optimizing FMV.");
    return 0;
  }
  if (g_project_root.empty()) {
    set_msg(msg, msg_size, "Project root is not available.");
    return 0;
  }
  return schedule_helper(1, disc, out, out_size, msg, msg_size, cb, ctx,
                         "Scheduling Windows PGO optimize after exit\xE2\x80\xA6",
                         "Exiting so Windows can run PGO train + rebuild\xE2\x80\xA6");
}

// Returns the exit status for the program: 0 once the child has started, 1 otherwise. The disc and
// BIOS records are written first, because the new process reads its choices from them.
int relaunch(const char *recorded, const char *disc_path) {
  if (!recorded || !*recorded) {
    std::fputs("ferrule-codegen: relaunch requested but no path\n", stderr);
    return 1;
  }
  // The records go beside the built program, not beside the helper script that recorded may name.
  const std::string sidecar_exe = g_exe_path.empty() ? recorded : g_exe_path;
  if (disc_path && *disc_path) {
    write_sidecar_near_exe(sidecar_exe, "disc.cfg", disc_path);
    write_line_file("disc.cfg", disc_path);
    if (!g_project_root.empty()) write_line_file(join(g_project_root, "disc.cfg"), disc_path);
  }
  std::string bios;
  // Three cases follow: a staged BIOS that exists is used, an explicit choice without a file means
  // OpenBIOS, and with no choice at all bios.cfg decides.
  if (absolutize_existing_file(bios, g_wizard_bios)) {
  } else if (g_wizard_bios_explicit) {
    bios.clear();
    // An empty text removes the file; a leftover bios.cfg would bring the old BIOS back at the
    // next start.
    write_sidecar_near_exe(sidecar_exe, "bios.cfg", "");
    write_line_file("bios.cfg", "");
    if (!g_project_root.empty()) write_line_file(join(g_project_root, "bios.cfg"), "");
    if (!g_build_dir.empty()) write_line_file(join(g_build_dir, "bios.cfg"), "");
  } else {
    std::string line;
    // The project's file is read only when the current folder has no usable line. A path that
    // names no file leaves bios empty, and the records stay as they are.
    if (!read_line_file("bios.cfg", line) && !g_project_root.empty())
      read_line_file(join(g_project_root, "bios.cfg"), line);
    if (!line.empty() && !absolutize_existing_file(bios, line)) bios.clear();
  }
  if (!bios.empty()) {
    g_wizard_bios = bios;
    write_sidecar_near_exe(sidecar_exe, "bios.cfg", bios);
    write_line_file("bios.cfg", bios);
    if (!g_project_root.empty()) write_line_file(join(g_project_root, "bios.cfg"), bios);
  }
  std::vector<std::string> args;
  std::string log;
  // The helper needs somewhere to show its output: a terminal when one is available, else a log
  // file beside the script. A normal relaunch needs neither.
  if (g_relaunch_is_helper) {
    std::fputs("ferrule-codegen: starting deferred rebuild helper\n", stderr);
    const std::string term = helper_terminal();
    if (!term.empty()) args = {term, "-e", "/bin/sh", recorded};
    else {
      args = {"/bin/sh", recorded};
      log = join(dirname_of(recorded), "lattice_deferred_rebuild.log");
    }
  } else {
    std::fprintf(stderr, "ferrule-codegen: relaunching %s\n", recorded);
    args = {recorded, "--launcher"};
  }
  std::vector<const char *> argv;
  for (const auto &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  char err[256] = "";
  const int pid = plat_process_spawn_detached(argv.data(), g_project_root.empty() ? nullptr : g_project_root.c_str(),
                                              log.empty() ? nullptr : log.c_str(), err, sizeof err);
  if (pid <= 0) {
    std::fprintf(stderr, "ferrule-codegen: could not start %s: %s\n", args[0].c_str(), err);
    return 1;
  }
  return 0;
}

}  // namespace codegen_host

using namespace codegen_host;

extern "C" {

// 0 also covers an unusable configuration or an undiscovered project, so it does not prove that
// the sources exist.
int ferrule_codegen_host_sources_missing(const CodegenConfig *cfg) {
  if (!store_config(cfg)) return 0;
  if (g_project_root.empty() && !discover_project_root()) return 0;
  return sources_missing_now() ? 1 : 0;
}

// Returning means that the setup program carries on. On success there is no return, because the
// built game replaces this process.
void ferrule_codegen_host_forward_if_built(const CodegenConfig *cfg, int argc, char **argv) {
  if (!cfg || !cfg->cmake_target || !cfg->exe_basename) return;
  if (env_on("FERRULE_NO_FORWARD")) return;
  if (!store_config(cfg)) return;
  if (env_on(or_default(cfg->force_setup_env, "FERRULE_FORCE_SETUP"))) return;
  // Missing sources keep the user in setup even when an older build exists.
  if ((!g_project_root.empty() || discover_project_root()) && sources_missing_now()) return;
  if (g_project_root.empty() && !discover_project_root()) return;
  if (!resolve_build_paths() || !is_file(g_exe_path)) return;
  char self[4096];
  // Without this test a program started from the build folder would replace itself with itself
  // endlessly.
  if (plat_exe_path(self, sizeof self) && plat_same_file(self, g_exe_path.c_str())) return;
  std::fprintf(stderr, "ferrule-codegen: setup host forwarding to product build:\n  %s\n", g_exe_path.c_str());
  std::vector<const char *> args{g_exe_path.c_str()};
  bool has_launcher = false;
  for (int i = 1; i < argc; ++i) {
    args.push_back(argv[i]);
    if (std::strcmp(argv[i], "--launcher") == 0) has_launcher = true;
  }
  // Added once at most: an argument already given by the user is passed on and not repeated.
  if (!has_launcher) args.push_back("--launcher");
  args.push_back(nullptr);
  // Replacing the process discards buffered output, so it is written out first.
  std::fflush(stdout);
  std::fflush(stderr);
  const int e = plat_process_exec(args.data(), g_project_root.empty() ? nullptr : g_project_root.c_str());
  std::fprintf(stderr, "ferrule-codegen: failed to start product exe (error %lu)\n", (unsigned long)e);
}

// Fills the launcher's record in stages: the basic flags, then generation once the tools are
// found, then rebuilding once the build paths resolve. Each early return leaves the later hooks
// unset, so the launcher is not offered a job that cannot run.
void ferrule_codegen_host_apply(LatticeLauncherCGameInfo *info, const CodegenConfig *cfg) {
  if (!info || !cfg || !cfg->cmake_target || !cfg->exe_basename) return;
  clear_state();
  g_ready = 0;
  g_relaunch_is_helper = 0;
  store_config(cfg);
  const bool forced = env_on(or_default(cfg->force_setup_env, "FERRULE_FORCE_SETUP"));
  info->setup_hooks_present = 1;
  info->bios_choice = 1;
  if (!discover_project_root()) {
    // Without a project nothing can be generated, so setup is demanded only when the environment
    // forces it.
    if (forced) info->setup_required = info->setup_forced = 1;
    return;
  }
  if (resolve_cli_path(g_project_root, g_cli_path)) {
    g_game_toml = join(g_project_root, or_default(cfg->config_file, "game.toml"));
    if (!fits(g_game_toml, kPathCap) || !is_file(g_game_toml)) {
      g_game_toml.clear();
      return;
    }
    g_ready = 1;
    // Precedes find_python so that the interpreter of an installed toolchain is seen. A missing
    // Python is no obstacle yet; the generate job looks again.
    toolchain_reactivate();
    find_python();
    info->persist_setup = host_persist_setup;
    info->setup_user_data = nullptr;
    load_game_toml_disc_roster();
    if (g_num_discs > 1) {
      info->disc_count = g_num_discs;
      // The launcher gets a pointer to this module's array, not a copy, so the roster must stay
      // unchanged while it is shown.
      info->discs = g_disc_roster;
      info->persist_discs = host_persist_setup_discs;
    }
    info->generate_offered = 1;
    info->generate = host_prepare_generate;
    info->generate_title = "Generate BIOS + game C & rebuild";
    info->generate_progress_text = "Generating BIOS + game sources\xE2\x80\xA6";
    // Decides between the full job and generation alone: without build paths there is no rebuild
    // hook, and the texts ask for a manual rebuild.
    if (resolve_build_paths()) {
      info->generate_done_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";
      info->prepare_action_label = "Generate & rebuild\xE2\x80\xA6";
      info->toolchain_managed = 1;
      info->prepare_action_description =
          cfg->desc_helper_rebuild ? cfg->desc_helper_rebuild
                                   : "Uses your disc with the local ferrule SDK to regenerate generated/, then quits and "
                                     "rebuilds in a helper once this program has ended.";
      info->rebuild = host_rebuild_game;
      info->rebuild_offered = 1;
      info->relaunch_after_rebuild = 1;
      info->rebuild_scheduling_text = "Scheduling rebuild\xE2\x80\xA6";
      info->rebuild_exiting_text = "Exiting for the rebuild \xE2\x80\x94 a helper finishes the build\xE2\x80\xA6";
      info->pgo_optimize = host_pgo_optimize;
      info->pgo_scheduling_text = "Scheduling FMV PGO optimize\xE2\x80\xA6";
      info->pgo_exiting_text = "Exiting for the PGO training run and rebuild\xE2\x80\xA6";
      info->toolchain_is_ready = host_toolchain_is_ready;
      info->ensure_toolchain = host_ensure_toolchain_with_progress;
      info->toolchain_update_available = host_toolchain_update_available;
      info->toolchain_repair_note = host_toolchain_repair_note;
    } else {
      info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
      info->prepare_action_label = "Generate sources\xE2\x80\xA6";
      info->prepare_action_description =
          cfg->desc_generate_only ? cfg->desc_generate_only
                                  : "Regenerates generated/ with the local ferrule SDK. Build dir could not be resolved "
                                    "\xE2\x80\x94 rebuild manually, then relaunch.";
    }
  }
  // Runs after the hooks are in place, so a wizard that is required here already has its generate
  // action.
  if (((!g_project_root.empty() || discover_project_root()) && sources_missing_now()) || forced)
    info->setup_required = info->setup_forced = 1;
}

void ferrule_codegen_host_relaunch_or_exit(const char *disc_path) {
  char recorded[512] = "";
  // An empty path makes relaunch report the problem and return 1, which becomes the exit status.
  if (!lattice_launcher_relaunch_exe(recorded, sizeof recorded)) recorded[0] = '\0';
  std::fflush(stdout);
  // Does not return to the launcher. The helper waits for this process to end, so the exit is what
  // lets the rebuild begin.
  std::exit(relaunch(recorded, disc_path));
}
}
