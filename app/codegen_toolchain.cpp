// The setup host's toolchain. A pack is a folder whose bin/ holds cmake, clang and ld.lld or lld
// (python/bin/python3 and corbel-toolchain.json optional); packs live in cache bases shared with
// other programs, the project links the one in use, and the system's own tools (the folder of cmake
// on PATH) stand in when there is no pack. Every tool runs from an argument vector with the
// activated values in its environment; probes and downloads go to a private temporary folder
// removed on every way out; only packs inside a cache base are ever removed or set aside.
#include "app/codegen_toolchain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/codegen_util.h"
#include "app/ferrule_codegen_host.h"
#include "cdrom/psx_sha256.h"
#include "core/env_switches.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace codegen_host {

// This note takes precedence: heal_broken_toolchain_pointers sets it unconditionally, while
// discard_unhealthy_active_toolchain writes its own only when no note is set yet.
const char *const kRepairNoteHealed =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest pack to "
    "continue.";
const char *const kRepairNoteDiscarded =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the latest pack.";

namespace {

using namespace util;

// Both limits count a terminating byte: paths of 1400 characters or more are refused, and
// environment values are shortened to 8191 characters by cut().
constexpr size_t kBaseCap = 1400, kEnvCap = 8192;
// All in milliseconds; 30 * 60000 is 1,800,000, so a download may take half an hour before
// run_tool reports -1.
constexpr int kVersionTimeoutMs = 60000, kCompileTimeoutMs = 120000, kDownloadTimeoutMs = 30 * 60000,
              kQueryTimeoutMs = 30000, kExtractTimeoutMs = 10 * 60000;
const char *const kCacheTail = "toolchains/cmake-clang-v1";
const std::string kCmake = std::string("cmake") + PLAT_EXE_SUFFIX;
const std::string kClang = std::string("clang") + PLAT_EXE_SUFFIX;
const std::string kLdLld = std::string("ld.lld") + PLAT_EXE_SUFFIX;
const std::string kLld = std::string("lld") + PLAT_EXE_SUFFIX;
// Tried in this order inside a pack's python folder; python_of returns the first that exists.
const char *const kPythonCandidates[] = {"bin/python3", "bin/python"};
const char *const kMinDefault = "1.0.14";
// Major and minor: 3.25 and 4.0 pass, 3.24 does not. Applies only to the system's cmake when there
// is no version file beside it.
const int kSystemCmakeMin[2] = {3, 25};

// ---- host state --------------------------------------------------------------------------------
std::string g_toolchain_bin, g_cli_toolchain_bin, g_cmake, g_repair_note;
// Written by resolve_toolchain_bin on every call and cleared by forget_active.
// active_toolchain_meets_min relies on it to accept tools that have no version file.
bool g_active_is_system = false;
// Bins judged unusable this round that lie outside every cache base: not touched, just not used.
std::vector<std::string> g_rejected;
// The activated values, given to every child; later entries of the same name replace earlier ones.
std::vector<std::pair<std::string, std::string>> g_activated;

// Replaces the value in place, so a name occurs at most once in g_activated. unset_activated
// depends on this when it stops after erasing one entry.
void set_activated(const std::string &name, const std::string &value) {
  for (auto &kv : g_activated)
    if (kv.first == name) {
      kv.second = value;
      return;
    }
  g_activated.emplace_back(name, value);
}

// The child gets the process's own value of name again.
void unset_activated(const std::string &name) {
  for (size_t i = 0; i < g_activated.size(); ++i)
    if (g_activated[i].first == name) {
      g_activated.erase(g_activated.begin() + static_cast<long>(i));
      return;
    }
}

// The result has at most cap - 1 characters, so a text of exactly cap characters already loses its
// last one.
std::string cut(const std::string &s, size_t cap) { return s.size() < cap ? s : s.substr(0, cap - 1); }

// The casts matter: tolower() is undefined for a negative char, which a byte above 127 can be.
bool ieq(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The link test covers a link whose target is gone: the stat fails for it, but it still occupies
// the name and has to be dealt with before a new link is made.
bool exists_or_link(const std::string &p) {
  plat_file_stat st;
  return !p.empty() && (plat_stat(p.c_str(), &st) == 0 || plat_is_symlink(p.c_str()));
}

// The absolute, lexically normal form of a path ("." and ".." folded, links kept).
std::string normal_abs(const std::string &p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) return p;
  // lexically_normal() keeps a trailing slash, so "/a/b/" and "/a/b" would compare as different
  // paths. The loop below strips it but leaves a lone "/" intact.
  std::string s = a.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Strict containment: a path is not inside itself. The character after the prefix has to be a
// slash, so "/cache/ab" does not count as inside "/cache/a"; the root is the exception, because
// its own slash is already part of the prefix.
bool path_inside(const std::string &child, const std::string &parent) {
  const std::string c = normal_abs(child), p = normal_abs(parent);
  return c.size() > p.size() && c.compare(0, p.size(), p) == 0 && (c[p.size()] == '/' || p == "/");
}

// Inside a cache base by its own path and by the path with links resolved.
bool inside_a_cache_base(const std::string &path) {
  // Decides whether discard_unhealthy_active_toolchain may remove or rename a pack. A link placed
  // in a cache base but leading elsewhere fails the second test, so its target is left alone.
  char real[4096];
  const bool have_real = plat_real_path(path.c_str(), real, sizeof real) != 0;
  for (const auto &base : collect_toolchain_cache_bases()) {
    char real_base[4096];
    const std::string rb = plat_real_path(base.c_str(), real_base, sizeof real_base) ? real_base : base;
    if (path_inside(path, base) && (!have_real || path_inside(real, rb))) return true;
  }
  return false;
}

bool rejected(const std::string &bin) {
  // g_rejected holds normalised paths, so the candidate is normalised too; otherwise a different
  // spelling of the same folder would be picked again.
  const std::string n = normal_abs(bin);
  for (const auto &r : g_rejected)
    if (r == n) return true;
  return false;
}

// The process environment's PATH (never the activated one: activation starts from it each time).
std::string process_path() { return env_text("PATH"); }

// The extra values go last, after the activated ones, so that a PATH given for one run overrides
// the activated PATH.
std::vector<std::string> child_env_with(const std::vector<std::pair<std::string, std::string>> &extra) {
  std::vector<std::string> out = toolchain_child_env();
  for (const auto &kv : extra) out.push_back(kv.first + "=" + kv.second);
  return out;
}

// Runs argv with the activated values (and extra ones) in its environment; the exit status, or -1
// when it could not start or ran past the timeout. Output goes to *out when given.
int run_tool(const std::vector<std::string> &args, int timeout_ms, std::string *out = nullptr,
             const std::vector<std::pair<std::string, std::string>> &extra = {}, bool merge_stderr = true) {
  // argv and envp hold pointers into args and env. Both have to stay alive and unchanged until
  // plat_run returns, which is why the environment is kept in a local vector.
  std::vector<const char *> argv;
  for (const auto &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::vector<std::string> env = child_env_with(extra);
  std::vector<const char *> envp;
  for (const auto &e : env) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  plat_process_opts opts{};
  opts.env = envp.data();
  opts.merge_stderr = merge_stderr ? 1 : 0;
  char *buf = nullptr;
  size_t len = 0;
  const int st = plat_run(argv.data(), &opts, timeout_ms, &buf, &len);
  // A null buffer becomes empty text. The buffer belongs to this function after the call and is
  // freed whether or not the caller wanted the output.
  if (out) out->assign(buf ? buf : "", buf ? len : 0);
  std::free(buf);
  return st;
}

// `program --version`, each program asked once per readiness query or toolchain step (the
// answers are forgotten when one begins and after every install).
std::vector<std::pair<std::string, std::pair<int, std::string>>> g_version_answers;

int version_answer(const std::string &program, std::string *out) {
  for (const auto &a : g_version_answers)
    if (a.first == program) {
      if (out) *out = a.second.second;
      return a.second.first;
    }
  std::string text;
  // A failure or timeout is remembered as well, so a program that hangs costs one wait of up to a
  // minute per round. The key is the path alone, which is why the list must be cleared once an
  // install has replaced the file behind it.
  const int st = run_tool({program, "--version"}, kVersionTimeoutMs, &text);
  g_version_answers.push_back({program, {st, text}});
  if (out) *out = text;
  return st;
}

// The file test comes first, so a missing program is reported as not running without starting a
// process or storing an answer.
bool program_runs(const std::string &program) { return is_file(program) && version_answer(program, nullptr) == 0; }

// A private temporary folder, removed when this goes out of scope.
struct PrivateTemp {
  std::string path;
  explicit PrivateTemp(const char *prefix) {
    char buf[4096];
    // On failure path stays empty, and that is the only sign of it: users of this type have to
    // test path before writing anything.
    if (plat_make_temp_dir(prefix, buf, sizeof buf)) path = buf;
  }
  ~PrivateTemp() {
    if (!path.empty()) plat_remove_tree(path.c_str());
  }
  // A copy would remove the same folder a second time, and possibly while the other object still
  // uses it.
  PrivateTemp(const PrivateTemp &) = delete;
  PrivateTemp &operator=(const PrivateTemp &) = delete;
};

// The subfolders of dir whose names do not begin with ".", sorted (the listing order is the
// system's; sorting makes it the same on every run).
std::vector<std::string> visible_subfolders(const std::string &dir) {
  std::vector<std::string> names;
  // The callback has to be a plain function pointer, so the lambda captures nothing and receives
  // the vector through ctx.
  plat_list_dir(
      dir.c_str(), [](const char *name, void *ctx) { static_cast<std::vector<std::string> *>(ctx)->push_back(name); },
      &names);
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto &n : names)
    if (n[0] != '.' && is_dir(join(dir, n))) out.push_back(n);
  return out;
}

std::string python_of(const std::string &pack_root) {
  const std::string py = join(pack_root, "python");
  if (!is_dir(py)) return "";
  for (const char *c : kPythonCandidates)
    if (is_file(join(py, c))) return join(py, c);
  return "";
}

// The cmake version of `cmake --version` output as {major, minor}; {0, 0} when unreadable.
std::pair<int, int> cmake_version_of(const std::string &cmake) {
  // For "cmake version 3.28.1" the search stops at "version ", eight characters are skipped and
  // sscanf reads 3 and 28. The {0, 0} returned on failure is below any real minimum, so unreadable
  // output counts as too old.
  std::string out;
  if (version_answer(cmake, &out) != 0) return {0, 0};
  const size_t at = out.find("version ");
  if (at == std::string::npos) return {0, 0};
  int major = 0, minor = 0;
  if (std::sscanf(out.c_str() + at + 8, "%d.%d", &major, &minor) != 2) return {0, 0};
  return {major, minor};
}

// Accepts 0, off or none, the words in any letter case. An unset variable is empty text and leaves
// the check on with the default minimum.
bool min_check_off() {
  const std::string v = env_text("CORBEL_TOOLCHAIN_MIN_VERSION");
  return v == "0" || ieq(v, "off") || ieq(v, "none");
}

// Normalised because resolve_toolchain_bin compares it with the normalised form of the chosen
// folder.
std::string cmake_on_path_folder() {
  const std::string cmake = find_on_path(kCmake.c_str(), process_path());
  if (cmake.empty()) return "";
  return normal_abs(dirname_of(cmake));
}

// Links are copied as links and existing files are overwritten, so a copy can be laid over an
// earlier one. False tells the caller that the tree may be incomplete.
bool copy_tree(const std::string &from, const std::string &to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing,
           ec);
  return !ec;
}

// Points link at target: a symbolic link, else a copy of target.
void link_or_copy(const std::string &link, const std::string &target) {
  // Whatever holds the name goes first, since a symbolic link cannot be created over an existing
  // entry. The copy is for systems or folders where links cannot be made, and it does not follow
  // later changes of target.
  plat_remove_tree(link.c_str());
  mkdir_p(dirname_of(link));
  if (plat_symlink_dir(link.c_str(), target.c_str()) != 0) copy_tree(target, link);
}

// Every link under root must name something inside root, judged from the link's text and, when
// it resolves, from what it resolves to; the first link leading outside goes to *bad.
bool tree_stays_inside(const std::string &root, std::string *bad) {
  char real_root[4096];
  if (!plat_real_path(root.c_str(), real_root, sizeof real_root)) return false;
  const std::string rr = real_root;
  // path_inside is strict, so the root itself is allowed separately; a link to the top of the pack
  // is legitimate.
  auto inside = [&](const std::string &p) { return p == rr || path_inside(p, rr); };
  std::error_code ec;
  // Without the follow option the iterator does not descend through links to folders, so each link
  // is judged as an entry and the walk stays within the tree.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    if (!it->is_symlink(ec)) continue;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) return false;
    // Relative targets are judged from the link's own folder, rebuilt under the resolved root. For
    // a link in bin/, "../lib/x" folds to lib/x under the root and passes, while "../../x" folds
    // to a place beside the root and fails.
    const fs::path from = fs::path(rr) / p.parent_path().lexically_relative(root);
    bool ok = inside(normal_abs((target.is_absolute() ? target : from / target).string()));
    char real[4096];
    // The second test catches a link that looks harmless as text but passes through another link.
    // A link that does not resolve is judged by its text alone.
    if (ok && plat_real_path(p.c_str(), real, sizeof real)) ok = inside(real);
    if (!ok) {
      if (bad) *bad = p.string();
      return false;
    }
  }
  // A walk cut short by an error counts as a failure, because the entries after it were not
  // examined.
  return !ec;
}

bool loopback_http(const std::string &url) {
  for (const char *pre : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                          "http://[::1]:", "http://[::1]/"})
    if (url.compare(0, std::strlen(pre), pre) == 0) return true;
  return false;
}

// curl's options that keep a fetch on https (http only to this machine, for tests).
bool transport_options(const std::string &url, std::vector<std::string> &args) {
  if (url.compare(0, 8, "https://") == 0) {
    // The "=" makes curl accept only the listed protocol, and --proto-redir applies this to
    // redirects too, so an https address that redirects to plain http makes the fetch fail.
    args.insert(args.end(), {"--proto", "=https", "--proto-redir", "=https"});
    return true;
  }
  if (loopback_http(url)) {
    args.insert(args.end(), {"--proto", "=http", "--proto-redir", "=http,https"});
    return true;
  }
  // Any other scheme is refused before curl starts, and args is left as it was.
  return false;
}

std::string switch_text(PsxEnvSwitch s) {
  const char *v = psx_env_text(s);
  return v ? v : "";
}

// Reads in 64 KB pieces, so the size of the file does not matter for memory. A file that cannot be
// opened gives empty text, which cannot equal the 64-digit value the download is compared with.
std::string sha256_file_hex(const std::string &path) {
  FILE *f = plat_fopen_regular(path.c_str());
  if (!f) return "";
  psx_sha256_ctx ctx;
  psx_sha256_init(&ctx);
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) psx_sha256_update(&ctx, buf, n);
  std::fclose(f);
  uint8_t d[32];
  psx_sha256_final(&ctx, d);
  static const char *const hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    // High half first: the byte 0xAF becomes "af". Digits are lower case, so the configured value
    // is lowered before the comparison.
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower((unsigned char)c));
  return s;
}

// A fragment for the "%s" in the failure texts of host_ensure_toolchain_with_progress; empty when
// the minimum is switched off, since it cannot be the cause then.
std::string min_note() { return min_check_off() ? "" : " (or is below CORBEL_TOOLCHAIN_MIN_VERSION)"; }

// Removing the stamp matters as much as clearing the variables: the stamp is a source of its own,
// and the next resolution would return to the same folder through it. The activated values stay
// until the next activation.
void forget_active() {
  clear_project_toolchain_stamp();
  g_toolchain_bin.clear();
  g_cli_toolchain_bin.clear();
  g_cmake.clear();
  g_active_is_system = false;
}

}  // namespace

// ---- location ------------------------------------------------------------------------------------
int version_cmp(const char *a, const char *b) {
  auto skip_v = [](const char *s) {
    if (!s) return "";
    // The prefix is dropped only when a digit follows, so "v1.0.14" compares as "1.0.14" while a
    // word starting with v has no components at all. Null counts as empty text.
    if ((s[0] == 'v' || s[0] == 'V') && std::isdigit((unsigned char)s[1])) return s + 1;
    return s;
  };
  const char *p = skip_v(a), *q = skip_v(b);
  // Reads the next component; false when the text has no more.
  auto next = [](const char *&s, unsigned long long &v) {
    if (!std::isdigit((unsigned char)*s)) return false;
    v = 0;
    while (std::isdigit((unsigned char)*s)) {
      v = v * 10 + static_cast<unsigned>(*s - '0');
      // Limits the value to 2^60. The next step then reaches at most ten times that plus 9, about
      // 1.15e19, which still fits in 64 bits, so an absurdly long number cannot wrap round to a
      // small one.
      if (v > (1ull << 60)) v = 1ull << 60;
      ++s;
    }
    if (*s == '.') ++s;
    return true;
  };
  for (;;) {
    unsigned long long x = 0, y = 0;
    const bool hx = next(p, x), hy = next(q, y);
    if (!hx && !hy) return 0;
    // Components are compared as numbers, so 1.0.9 is below 1.0.14. When one text runs out first
    // it is the smaller, so 1.0 is below 1.0.0. Reading stops at the first non-digit where a
    // component should begin, which makes 1.2-rc equal to 1.2.
    if (!hx) return -1;
    if (!hy) return 1;
    if (x != y) return x < y ? -1 : 1;
  }
}

// The order is the order of preference for the callers. Unset variables, overlong paths and
// repeats are left out, so XDG_DATA_HOME set to its usual place under HOME adds no second entry.
// The bases need not exist.
std::vector<std::string> collect_toolchain_cache_bases() {
  std::vector<std::string> out;
  auto add = [&](const char *var, const char *tail) {
    const std::string v = env_text(var);
    if (v.empty()) return;
    const std::string p = tail ? join(v, tail) : v;
    if (p.size() >= kBaseCap) return;
    for (const auto &o : out)
      if (o == p) return;
    out.push_back(p);
  };
  add("CORBEL_TOOLCHAIN_CACHE", nullptr);
  add("CORBEL_DATA_HOME", kCacheTail);
  add("LOCALAPPDATA", "corbel/toolchains/cmake-clang-v1");
  add("LOCALAPPDATA", "ferrule/toolchains/cmake-clang-v1");
  add("XDG_DATA_HOME", "corbel/toolchains/cmake-clang-v1");
  add("XDG_DATA_HOME", "ferrule/toolchains/cmake-clang-v1");
  add("HOME", ".local/share/corbel/toolchains/cmake-clang-v1");
  add("HOME", ".local/share/ferrule/toolchains/cmake-clang-v1");
  return out;
}

// New packs are installed into this base. The word may occur anywhere in the path; when no base
// contains it the first one is used, and empty text means that no location could be derived at
// all.
std::string shared_toolchain_cache() {
  const auto bases = collect_toolchain_cache_bases();
  for (const auto &b : bases)
    if (b.find("corbel") != std::string::npos) return b;
  return bases.empty() ? "" : bases[0];
}

int pack_root_has_cmake_direct(const std::string &dir) { return is_file(join(join(dir, "bin"), kCmake)) ? 1 : 0; }

// Looks in the folder itself, then exactly one level down, in sorted order. A pack nested deeper
// is not found, and of several packs the one with the lowest name is taken. Only the presence of
// cmake is tested, not whether it runs.
std::string resolve_toolchain_bin_under(const std::string &dir) {
  if (!is_dir(dir)) return "";
  if (pack_root_has_cmake_direct(dir)) return join(dir, "bin");
  // A pack set aside as broken is never picked up again.
  for (const auto &sub : visible_subfolders(dir))
    if (!(sub.size() > 7 && sub.compare(sub.size() - 7, 7, ".broken") == 0) && pack_root_has_cmake_direct(join(dir, sub)))
      return join(join(dir, sub), "bin");
  return "";
}

// Gives the pack's root where resolve_toolchain_bin_under gives its bin folder; empty means no
// pack there. Callers use it as the test for whether a link or folder leads to a usable layout.
std::string unwrap_toolchain_pack_root(const std::string &dir) {
  if (pack_root_has_cmake_direct(dir)) return dir;
  const std::string bin = resolve_toolchain_bin_under(dir);
  if (bin.empty()) return "";
  const std::string root = dirname_of(bin);
  return pack_root_has_cmake_direct(root) ? root : "";
}

namespace {
// The first of the five sources that names a usable bin folder.
std::string resolve_toolchain_bin_from_sources() {
  // Applied to every source, so a folder rejected earlier in the round is skipped wherever it
  // turns up and the search moves on to the next source. This is what lets repeated resolution
  // make progress.
  auto usable = [](const std::string &bin) {
    return !bin.empty() && bin.size() < kBaseCap && !rejected(bin) && is_file(join(bin, kCmake));
  };
  if (!g_cli_toolchain_bin.empty() && is_dir(g_cli_toolchain_bin) && usable(g_cli_toolchain_bin))
    return g_cli_toolchain_bin;
  // The user's explicit locations (the values activation gives the children are not read back).
  for (const char *var : {"CORBEL_TOOLCHAIN_DIR", "FERRULE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "WREN_TOOLCHAIN_DIR"}) {
    // A variable that is set but leads to no usable pack is passed over without an error, and the
    // next one is tried.
    const std::string v = env_text(var);
    if (v.empty()) continue;
    const std::string bin = resolve_toolchain_bin_under(v);
    if (usable(bin)) return bin;
  }
  const std::string &root = project_root();
  if (!root.empty()) {
    std::string line;
    FILE *f = plat_fopen_regular(join(root, "toolchain/.ferrule-bin").c_str());
    if (f) {
      char buf[kBaseCap];
      // Only the first line counts, up to 1399 characters, and line ends and trailing spaces are
      // stripped below. A stamp naming a folder that has gone is ignored, and the project's
      // toolchain folder is tried next.
      if (std::fgets(buf, sizeof buf, f)) line = buf;
      std::fclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (is_dir(line) && usable(line)) return line;
    const std::string bin = resolve_toolchain_bin_under(join(root, "toolchain"));
    if (usable(bin)) return bin;
  }
  // In each base the pointer "latest" comes first, then an unversioned pack, then any tagged pack
  // directly in the base.
  for (const auto &base : collect_toolchain_cache_bases())
    for (const std::string &dir : {join(base, "latest"), join(base, "offline"), base}) {
      const std::string bin = resolve_toolchain_bin_under(dir);
      if (usable(bin)) return bin;
    }
  // The system's own tools: the folder of cmake on PATH.
  const std::string sys = cmake_on_path_folder();
  return usable(sys) ? sys : "";
}
}  // namespace

// Also refreshes g_active_is_system, so the flag always belongs to the most recent resolution.
// With no result it is false.
std::string resolve_toolchain_bin() {
  const std::string bin = resolve_toolchain_bin_from_sources();
  // The folder of cmake on PATH counts as the system's tools whichever source named it.
  g_active_is_system = !bin.empty() && normal_abs(bin) == cmake_on_path_folder();
  return bin;
}

void activate_toolchain_path() {
  if (g_toolchain_bin.empty()) return;
  const std::string root = dirname_of(g_toolchain_bin);
  const std::string python = python_of(root);
  // Starts from the process's PATH and not from the activated one; otherwise each activation would
  // put another pack in front of the previous one.
  const std::string old = process_path();
  // The pack's python folder comes first, then its tools, then the old PATH, so a child finds the
  // pack's programs before the system's.
  std::string path = python.empty() ? g_toolchain_bin : dirname_of(python) + ":" + g_toolchain_bin;
  if (!old.empty()) path += ":" + old;
  set_activated("PATH", cut(path, kEnvCap));
  // Each activation starts from the process's values: nothing of an earlier pack stays.
  if (!python.empty()) set_activated("CORBEL_PYTHON", cut(python, kEnvCap));
  else unset_activated("CORBEL_PYTHON");
  if (root.empty()) return;
  set_activated("CORBEL_TOOLCHAIN_DIR", cut(root, kEnvCap));
  set_activated("ZLIB_ROOT", cut(root, kEnvCap));
  // The root is put in front unless the process's value already contains it; in that case the
  // activated entry is dropped and children get the process's value unchanged.
  const std::string prefix = env_text("CMAKE_PREFIX_PATH");
  if (prefix.empty()) set_activated("CMAKE_PREFIX_PATH", cut(root, kEnvCap));
  else if (prefix.find(root) == std::string::npos) set_activated("CMAKE_PREFIX_PATH", cut(root + ":" + prefix, kEnvCap));
  else unset_activated("CMAKE_PREFIX_PATH");
}

// On failure g_toolchain_bin is left empty and the values of an earlier activation remain. On
// success the variable is set before activation, which reads it.
int toolchain_resolve_and_activate() {
  g_toolchain_bin = resolve_toolchain_bin();
  if (g_toolchain_bin.empty()) return 0;
  activate_toolchain_path();
  return 1;
}

int toolchain_reactivate() {
  g_toolchain_bin.clear();
  return toolchain_resolve_and_activate();
}

// ---- health ----------------------------------------------------------------------------------------
int toolchain_bin_is_healthy(const std::string &bin) {
  // Gives 1 for healthy, 0 for broken and -1 when no verdict was possible because the temporary
  // folder or probe file could not be made. Callers delete packs only on 0, so a full disk does
  // not cost the user a working toolchain.
  const std::string cmake = join(bin, kCmake), clang = join(bin, kClang);
  // The cheap checks come first: compiling is tried only once cmake and clang both run and a
  // linker file is present.
  if (!program_runs(cmake)) return 0;
  if (!is_file(clang) || !(is_file(join(bin, kLdLld)) || is_file(join(bin, kLld)))) return 0;
  if (!program_runs(clang)) return 0;
  // The smoke test: compile and link a program with the pack first on PATH.
  PrivateTemp tmp("ferrule-tc-probe-");
  if (tmp.path.empty()) return -1;
  const std::string src = join(tmp.path, "probe.c"), exe = join(tmp.path, std::string("probe") + PLAT_EXE_SUFFIX);
  static const char kProbe[] = "int main(void){return 0;}\n";
  // sizeof counts the terminating zero, which does not belong in the source file.
  if (plat_write_file_new(src.c_str(), kProbe, sizeof kProbe - 1) != 0) return -1;
  const std::string old = process_path();
  // The PATH given here puts the tested folder first even when another pack is active, so the
  // linker that clang looks up comes from the pack under test. A timeout gives -1 and so counts as
  // broken.
  const int st = run_tool({clang, src, "-fuse-ld=lld", "-o", exe}, kCompileTimeoutMs, nullptr,
                          {{"PATH", old.empty() ? bin : bin + ":" + old}});
  return st == 0 && is_file(exe) ? 1 : 0;
}

std::string pack_version(const std::string &pack_root, size_t limit) {
  FILE *f = plat_fopen_regular(join(pack_root, "corbel-toolchain.json").c_str());
  if (!f) return "";
  // Reads at most limit bytes and then shrinks the text to what was read; a version key lying
  // beyond the limit is not found.
  std::string text(limit, '\0');
  text.resize(std::fread(text.data(), 1, limit, f));
  std::fclose(f);
  const size_t key = text.find("\"version\"");
  if (key == std::string::npos) return "";
  // The quoted key is 9 characters long, so the search for the value's opening quote begins right
  // behind it: {"version": "1.0.14"} gives 1.0.14. This is a plain text search, so the first such
  // key in the file wins.
  const size_t open = text.find('"', key + 9);
  if (open == std::string::npos) return "";
  const size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return "";
  // At most 63 characters, which with the terminator fits the 64-byte buffer in
  // host_toolchain_update_available.
  return text.substr(open + 1, std::min<size_t>(close - open - 1, 63));
}

int active_toolchain_meets_min() {
  // Resolves first when nothing is active, so the caller finds g_toolchain_bin filled in
  // afterwards whenever a toolchain exists, even if the check itself is switched off.
  if (g_toolchain_bin.empty()) toolchain_resolve_and_activate();
  if (min_check_off()) return 1;
  std::string min = env_text("CORBEL_TOOLCHAIN_MIN_VERSION");
  if (min.empty()) min = kMinDefault;
  if (g_toolchain_bin.empty()) return 0;
  const std::string root = dirname_of(g_toolchain_bin);
  const std::string v = pack_version(root);
  // Equal versions pass; only an older one fails.
  if (!v.empty()) return version_cmp(v.c_str(), min.c_str()) != -1;
  // The system's tools carry no version file: their cmake must be new enough.
  if (g_active_is_system) {
    const auto cv = cmake_version_of(join(g_toolchain_bin, kCmake));
    return cv.first > kSystemCmakeMin[0] || (cv.first == kSystemCmakeMin[0] && cv.second >= kSystemCmakeMin[1]);
  }
  // A pack without a version file that is not the system's toolchain counts as too old.
  return 0;
}

int find_cmake() {
  // The CMAKE variable wins over the active pack. The last choice stores the bare program name
  // instead of a path, and host_portable_cmake_ready recognises it by the missing slash.
  const std::string env = env_text("CMAKE");
  if (is_file(env)) g_cmake = env;
  else if (!g_toolchain_bin.empty() && is_file(join(g_toolchain_bin, kCmake))) g_cmake = join(g_toolchain_bin, kCmake);
  else if (!find_on_path(kCmake.c_str(), process_path()).empty()) g_cmake = kCmake;
  else return 0;
  return 1;
}

int host_portable_cmake_ready() {
  // A bare name found on PATH does not count as ready here; only a full path to a cmake that runs
  // does.
  if (!find_cmake() || g_cmake.find('/') == std::string::npos || !is_file(g_cmake) || !program_runs(g_cmake)) return 0;
  if (!active_toolchain_meets_min()) return 0;
  if (g_toolchain_bin.empty() && !toolchain_resolve_and_activate()) return 0;
  // Compared with 1 because -1, no verdict, would count as true when returned directly.
  return toolchain_bin_is_healthy(g_toolchain_bin) == 1;
}

int heal_broken_toolchain_pointers() {
  bool repaired = false;
  for (const auto &base : collect_toolchain_cache_bases()) {
    const std::string latest = join(base, "latest");
    if (!exists_or_link(latest)) continue;
    // An entry without a pack behind it, such as a dangling link, gives an empty root and is
    // treated as broken without running anything.
    const std::string root = unwrap_toolchain_pack_root(latest);
    const int health = root.empty() ? 0 : toolchain_bin_is_healthy(join(root, "bin"));
    if (health != 0) continue;  // healthy, or no verdict
    plat_remove_tree(latest.c_str());
    repaired = true;
  }
  if (!repaired) return 0;
  // The active toolchain may have been reached through the removed pointer, so it is forgotten and
  // the next resolution starts afresh.
  forget_active();
  g_repair_note = kRepairNoteHealed;
  return 1;
}

void discard_unhealthy_active_toolchain() {
  if (g_toolchain_bin.empty()) return;
  const int health = toolchain_bin_is_healthy(g_toolchain_bin);
  if (health == 1) return;
  const std::string bin = g_toolchain_bin, root = dirname_of(bin);
  // Both conditions are needed before anything on disk changes: a definite failure, and a location
  // inside a cache base.
  if (health == 0 && inside_a_cache_base(root)) {
    if (last_component(root) == "latest") {
      plat_remove_tree(root.c_str());
    } else if (is_dir(root)) {
      // Renamed instead of deleted, under the suffix that resolve_toolchain_bin_under skips. An
      // older folder of that name is removed first to make room, and if the rename fails the pack
      // is removed so that it cannot be chosen again.
      const std::string aside = root + ".broken";
      plat_remove_tree(aside.c_str());
      std::error_code ec;
      fs::rename(root, aside, ec);
      if (ec) plat_remove_tree(root.c_str());
    }
  }
  // Outside the cache bases (an explicit folder, the system's tools), or without a verdict: left
  // alone and not used again this round.
  g_rejected.push_back(normal_abs(bin));
  // Without a verdict the stamp and the command-line folder are kept; the pack is only passed over
  // until g_rejected is cleared at the start of the next round.
  if (health == -1) {
    g_toolchain_bin.clear();
    return;
  }
  forget_active();
  if (g_repair_note.empty()) g_repair_note = kRepairNoteDiscarded;
}

void write_project_toolchain_stamp(const std::string &bin) {
  const std::string &root = project_root();
  if (root.empty()) return;
  const std::string dir = join(root, "toolchain");
  if (!mkdir_p(dir)) return;
  // One line holding the bin folder, as resolve_toolchain_bin_from_sources reads it back. It is
  // written atomically so that a reader does not meet a half-written path.
  const std::string data = bin + "\n";
  plat_write_file_atomic(join(dir, ".ferrule-bin").c_str(), data.data(), data.size());
}

void clear_project_toolchain_stamp() {
  const std::string &root = project_root();
  // The result is ignored: a stamp that does not exist is already the wanted state.
  if (!root.empty()) ::unlink(join(root, "toolchain/.ferrule-bin").c_str());
}

std::string toolchain_install_tag(const std::string &version, bool has_version) {
  // Turns a version into one folder name below the cache. "1.0/14 b" becomes "1.0_14_b", so no
  // separator survives to point elsewhere, and the length is held to 79 characters. "latest" is
  // replaced below because the cache uses that name for its pointer.
  std::string tag = has_version ? version : "offline";
  for (char &c : tag)
    if (!std::isalnum((unsigned char)c) && c != '-' && c != '.' && c != '_') c = '_';
  if (tag.size() > 79) tag.resize(79);
  // "." and ".." (and any hidden name) would name the cache, its parent or a folder kept apart.
  if (tag.empty() || tag == "latest" || tag[0] == '.') tag = "offline";
  return tag;
}

// ---- installation --------------------------------------------------------------------------------
int activate_installed_pack_root(const std::string &dir) {
  const std::string root = unwrap_toolchain_pack_root(dir);
  if (root.empty()) return 0;
  // The command-line folder is the first source consulted, so setting it makes the resolution
  // below choose this pack over any other that is present.
  g_cli_toolchain_bin = join(root, "bin");
  set_activated("CORBEL_TOOLCHAIN_DIR", root);
  set_activated("FERRULE_TOOLCHAIN_DIR", root);
  if (!project_root().empty()) write_project_toolchain_stamp(g_cli_toolchain_bin);
  g_toolchain_bin.clear();
  toolchain_resolve_and_activate();
  if (!find_cmake() || !is_file(g_cmake) || !program_runs(g_cmake)) return 0;
  // Tests the pack just installed by its own path, not whatever the resolution settled on, so
  // success cannot come from another toolchain.
  return toolchain_bin_is_healthy(join(root, "bin")) == 1;
}

int junction_dir(const std::string &link, const std::string &target) {
  if (!is_dir(target)) return 0;
  if (exists_or_link(link)) {
    // A link that already leads to some pack is kept, even if it is not target. A caller that
    // wants it redirected has to remove it first, as host_install_toolchain_from_zip does.
    if (!unwrap_toolchain_pack_root(link).empty()) return 1;
    // Only a link is replaced: a real folder here is the user's and stays.
    if (!plat_is_symlink(link.c_str())) return 0;
    plat_remove_tree(link.c_str());
  }
  mkdir_p(dirname_of(link));
  // The folder test afterwards makes sure that the new link really resolves.
  return plat_symlink_dir(link.c_str(), target.c_str()) == 0 && is_dir(link);
}

// Lets a pack in an older ferrule base be found through the shared cache by pointing the shared
// "latest" at it. Nothing happens when the shared cache already has a pack there, so calling it
// again is harmless.
void migrate_legacy_ferrule_toolchain() {
  const std::string cache = shared_toolchain_cache();
  if (cache.empty()) return;
  const std::string target = join(cache, "latest");
  for (const auto &base : collect_toolchain_cache_bases()) {
    if (base.find("/ferrule/") == std::string::npos) continue;
    const std::string legacy = join(base, "latest");
    if (unwrap_toolchain_pack_root(legacy).empty()) continue;
    if (!unwrap_toolchain_pack_root(target).empty()) return;
    mkdir_p(dirname_of(target));
    // Only a link is cleared away here, one that leads to no pack; it would keep the new link from
    // being created.
    if (plat_is_symlink(target.c_str())) plat_remove_tree(target.c_str());
    if (plat_symlink_dir(target.c_str(), legacy.c_str()) != 0) copy_tree(legacy, target);
    return;
  }
}

int host_install_toolchain_from_zip(const char *zip, CodegenProgressFn cb, void *ctx, char *msg, size_t msg_size) {
  const std::string cache = shared_toolchain_cache();
  if (cache.empty()) {
    set_msg(msg, msg_size, "Cannot resolve shared toolchain directory.");
    return 0;
  }
  mkdir_p(cache);
  // Staging lies inside the cache so that the later move can be a plain rename on the same file
  // system. The leading dot hides it from visible_subfolders, so a half-extracted pack is not
  // mistaken for an installed one.
  const std::string staging = join(cache, ".staging-host");
  if (staging.size() >= kBaseCap) {
    set_msg(msg, msg_size, "Staging path too long.");
    return 0;
  }
  progress(cb, ctx, 0.45f, "Extracting portable cmake/clang\xE2\x80\xA6");
  const std::string zip_path = zip ? zip : "";
  if (!is_file(zip_path)) {
    set_msg(msg, msg_size, "Toolchain zip not found: " + zip_path);
    return 0;
  }
  if (!mkdir_p(dirname_of(staging))) {
    set_msg(msg, msg_size, "Bad extract destination.");
    return 0;
  }
  // Clears what an interrupted earlier run may have left; old files would otherwise mix with the
  // new pack.
  plat_remove_tree(staging.c_str());
  mkdir_p(staging);
  // bsdtar without -P refuses "..", absolute names and writes through links.
  const int st = run_tool({"bsdtar", "-xf", zip_path, "-C", staging}, kExtractTimeoutMs);
  if (st != 0) {
    plat_remove_tree(staging.c_str());
    char text[128];
    std::snprintf(text, sizeof text, "Failed to extract toolchain zip (tar exit %lu).",
                  static_cast<unsigned long>(st < 0 ? 1 : st));
    set_msg(msg, msg_size, text);
    return 0;
  }
  std::string bad;
  if (!tree_stays_inside(staging, &bad)) {
    plat_remove_tree(staging.c_str());
    set_msg(msg, msg_size, "Toolchain zip holds a link leading outside the pack: " + bad.substr(staging.size() + 1));
    return 0;
  }
  // The archive may hold the pack at its top or inside one enclosing folder; both layouts are
  // accepted.
  const std::string bin = resolve_toolchain_bin_under(staging);
  if (bin.empty()) {
    // Is there a cmake deeper down?
    bool deeper = false;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename() == kCmake && it->path().parent_path().filename() == "bin") deeper = true;
    plat_remove_tree(staging.c_str());
    set_msg(msg, msg_size, deeper ? "Extracted toolchain but cmake was not found." : "Toolchain zip missing bin/cmake.");
    return 0;
  }
  const std::string pack = dirname_of(bin);
  const std::string version = pack_version(pack, 2047);
  // Version 1.0.14 goes to a folder 1.0.14 in the cache, and a pack without a version goes to
  // "offline". Installing the same version again replaces the folder.
  const std::string install = join(cache, toolchain_install_tag(version, !version.empty()));
  if (install.size() >= kBaseCap) {
    plat_remove_tree(staging.c_str());
    set_msg(msg, msg_size, "Install path too long.");
    return 0;
  }
  progress(cb, ctx, 0.70f, "Installing into shared toolchain cache\xE2\x80\xA6");
  // The folder replaced below may have been asked for its version under the same paths, and the
  // old answers would be taken for the new programs.
  g_version_answers.clear();
  plat_remove_tree(install.c_str());
  mkdir_p(cache);
  std::error_code ec;
  fs::rename(pack, install, ec);
  // A rename can fail, for instance across file systems. The copy then stands in, and the source
  // is removed only if the copy succeeded.
  if (ec && copy_tree(pack, install)) plat_remove_tree(pack.c_str());
  // When the pack sat in an enclosing folder, that folder is still in staging after the move. When
  // the pack was staging itself, there is no wrapper to remove.
  if (normal_abs(pack) != normal_abs(staging)) plat_remove_tree(staging.c_str());
  if (unwrap_toolchain_pack_root(install).empty()) {
    set_msg(msg, msg_size, "Installed toolchain missing bin/cmake.");
    return 0;
  }
  const std::string latest = join(cache, "latest");
  link_or_copy(latest, install);
  progress(cb, ctx, 0.85f, "Activating toolchain\xE2\x80\xA6");
  if (!project_root().empty()) {
    // A project link to an older install is pointed at the new one (the older goes below).
    const std::string link = join(project_root(), "toolchain");
    // Removed first because junction_dir keeps a link that already leads to a pack. A real folder
    // is left alone by both steps, and the stamp written below names the new pack in that case.
    if (plat_is_symlink(link.c_str())) plat_remove_tree(link.c_str());
    junction_dir(link, install);
    write_project_toolchain_stamp(join(unwrap_toolchain_pack_root(install), "bin"));
  }
  // The second try goes through the "latest" pointer. If both fail the function returns before the
  // clean-up, so packs installed under other names remain available.
  if (!activate_installed_pack_root(install) && !activate_installed_pack_root(latest)) {
    set_msg(msg, msg_size,
            "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
    return 0;
  }
  progress(cb, ctx, 0.92f, "Removing older toolchain installs\xE2\x80\xA6");
  const std::string new_root = unwrap_toolchain_pack_root(install);
  if (path_inside(new_root, cache)) {
    for (const auto &name : visible_subfolders(cache)) {
      const std::string sub = join(cache, name);
      // Keeps the pointer, the new install and any folder that contains it or lies in it. Other
      // visible folders go, including packs set aside with the ".broken" suffix.
      if (ieq(name, "latest") || normal_abs(sub) == normal_abs(install) || normal_abs(sub) == normal_abs(new_root) ||
          path_inside(new_root, sub) || path_inside(sub, new_root))
        continue;
      plat_remove_tree(sub.c_str());
    }
  }
  return 1;
}

int host_download_and_install_toolchain(CodegenProgressFn cb, void *ctx, char *msg, size_t msg_size) {
  const std::string url = switch_text(PSX_ENV_TOOLCHAIN_ASSET_URL);
  // Lowered because sha256_file_hex writes lower-case digits; an upper-case setting would
  // otherwise not match.
  const std::string want = lower(switch_text(PSX_ENV_TOOLCHAIN_ASSET_SHA256));
  if (url.empty()) {
    set_msg(msg, msg_size, "No toolchain download address is configured (PSX_TOOLCHAIN_ASSET_URL).");
    return 0;
  }
  // Checked before anything is fetched: 64 hexadecimal digits are the 32 bytes of a SHA-256. A
  // missing or malformed value stops here instead of failing after a long download.
  if (want.size() != 64 || want.find_first_not_of("0123456789abcdef") != std::string::npos) {
    set_msg(msg, msg_size,
            "No SHA-256 of the toolchain download is configured (PSX_TOOLCHAIN_ASSET_SHA256): nothing is downloaded.");
    return 0;
  }
  // With -f curl turns an HTTP error into a failing exit status, so an error page is not saved as
  // if it were the pack; -L follows redirects, which transport_options restricts.
  std::vector<std::string> args{"curl", "-fsSL", "--retry", "3", "--retry-delay", "2"};
  if (!transport_options(url, args)) {
    set_msg(msg, msg_size, "The toolchain download address must use https (PSX_TOOLCHAIN_ASSET_URL): " + url);
    return 0;
  }
  PrivateTemp tmp("ferrule-tc-");
  if (tmp.path.empty()) {
    set_msg(msg, msg_size, "Could not create a temporary folder.");
    return 0;
  }
  const std::string zip = join(tmp.path, PLAT_TOOLCHAIN_ASSET);
  progress(cb, ctx, 0.10f, "Downloading portable cmake/clang\xE2\x80\xA6");
  args.insert(args.end(), {"-o", zip, url});
  const int st = run_tool(args, kDownloadTimeoutMs);
  if (st != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "Toolchain download failed (curl exit %lu). Check network / curl.",
                  static_cast<unsigned long>(st < 0 ? 1 : st));
    set_msg(msg, msg_size, text);
    return 0;
  }
  if (!is_file(zip)) return 0;
  // The digest is compared before the archive is opened, so a damaged or different file does not
  // reach bsdtar. The temporary folder lives until this function returns, which covers the install
  // that reads from it.
  if (sha256_file_hex(zip) != want) {
    set_msg(msg, msg_size,
            "The downloaded toolchain does not match the configured SHA-256 (PSX_TOOLCHAIN_ASSET_SHA256); it was not "
            "installed.");
    return 0;
  }
  return host_install_toolchain_from_zip(zip.c_str(), cb, ctx, msg, msg_size);
}

// Asks for release metadata first and, when that is not configured or fails, takes the tag from
// the address the release page redirects to. The buffer is emptied at the start, so every failure
// leaves empty text.
int host_remote_toolchain_version(char *buf, size_t size) {
  if (buf && size) buf[0] = '\0';
  PrivateTemp tmp("ferrule-tc-latest-");
  if (tmp.path.empty()) return 0;
  const std::string file = join(tmp.path, "latest.json");
  std::string text;
  const std::string meta = switch_text(PSX_ENV_TOOLCHAIN_RELEASE_METADATA_URL);
  const std::string media = switch_text(PSX_ENV_TOOLCHAIN_MEDIA_TYPE);
  std::vector<std::string> args{"curl", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-A", "ferrule-codegen"};
  bool got = false;
  // Both settings are needed, the address and the media type for the Accept header. If either is
  // missing, the release page is tried instead.
  if (meta.empty() || media.empty()) {
    std::fprintf(stderr, "ferrule-codegen: no release metadata query: %s is not configured\n",
                 meta.empty() ? "PSX_TOOLCHAIN_RELEASE_METADATA_URL" : "PSX_TOOLCHAIN_MEDIA_TYPE");
  } else if (transport_options(meta, args)) {
    args.insert(args.end(), {"-H", "Accept: " + media, "-o", file, meta});
    if (run_tool(args, kQueryTimeoutMs) == 0 && is_file(file)) {
      FILE *f = plat_fopen_regular(file.c_str());
      if (f) {
        text.resize(8191);
        // At most 8191 bytes are kept; a tag name further into the reply would not be found.
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        got = true;
      }
    }
  }
  if (!got) {
    const std::string page = switch_text(PSX_ENV_TOOLCHAIN_RELEASE_PAGE_URL);
    if (page.empty()) {
      std::fprintf(stderr, "ferrule-codegen: no release page query: PSX_TOOLCHAIN_RELEASE_PAGE_URL is not configured\n");
      return 0;
    }
    std::vector<std::string> page_args{"curl", "-fsSIL", "--connect-timeout", "5", "--max-time", "15",
                                       "-A", "ferrule-codegen"};
    if (!transport_options(page, page_args)) return 0;
    // The -I request asks for headers only. They are thrown away, and -w prints just the address
    // reached after the redirects.
    page_args.insert(page_args.end(), {"-o", "/dev/null", "-w", "%{url_effective}", page});
    // Standard error is kept apart here because the output is parsed: a message from curl mixed
    // into it would be searched for a tag.
    if (run_tool(page_args, kQueryTimeoutMs, &text, {}, false) != 0) return 0;
    if (text.size() > 8191) text.resize(8191);
  }
  std::string tag;
  if (size_t key = text.find("\"tag_name\""); key != std::string::npos) {
    // The quoted key is 10 characters long, so the search for the value starts behind it. An
    // unclosed value, as in a reply cut off at the limit, leaves the tag empty.
    const size_t open = text.find('"', key + 10);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close != std::string::npos) tag = text.substr(open + 1, close - open - 1);
  } else if (size_t at = text.find("/releases/tag/"); at != std::string::npos) {
    // The marker is 14 characters long. From an address ending in "/releases/tag/v1.0.14" this
    // leaves v1.0.14, whose leading v version_cmp skips; a query, fragment or line end closes the
    // tag.
    const size_t from = at + 14;
    const size_t end = text.find_first_of("\"\n\r #'?", from);
    tag = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  if (tag.empty()) return 0;
  set_msg(buf, size, tag);
  return 1;
}

void host_local_toolchain_version(char *buf, size_t size) {
  if (buf && size) buf[0] = '\0';
  // Forces a fresh resolution, so the query also changes which toolchain is active. The text stays
  // empty when there is none or when it has no version file.
  g_toolchain_bin.clear();
  if (!toolchain_resolve_and_activate()) return;
  set_msg(buf, size, pack_version(dirname_of(g_toolchain_bin)));
}

int host_toolchain_update_available(char *local, size_t local_size, char *remote, size_t remote_size) {
  if (local && local_size) local[0] = '\0';
  if (remote && remote_size) remote[0] = '\0';
  if (env_on("CORBEL_TOOLCHAIN_SKIP_UPDATE") || project_root().empty()) return 0;
  migrate_legacy_ferrule_toolchain();
  char l[64] = "", r[128] = "";
  host_local_toolchain_version(l, sizeof l);
  host_remote_toolchain_version(r, sizeof r);
  set_msg(local, local_size, l);
  set_msg(remote, remote_size, r);
  // An update is reported only when both versions are known and the local one is older; a failed
  // query or an unversioned pack gives 0.
  return *l && *r && version_cmp(l, r) == -1;
}

int host_toolchain_is_ready() {
  if (project_root().empty()) return 0;
  // A new round: the note, the rejected folders and the remembered version answers all describe
  // the previous one. They are cleared before healing, which may already run programs and set a
  // note.
  g_repair_note.clear();
  g_rejected.clear();
  g_version_answers.clear();
  migrate_legacy_ferrule_toolchain();
  heal_broken_toolchain_pointers();
  // Each pass tests one toolchain and, when it fails, discards it so that the next resolution
  // reaches another source. Three passes limit the time, since each can involve a compile and
  // link.
  for (int i = 0; i < 3; ++i) {
    g_toolchain_bin.clear();
    if (!toolchain_resolve_and_activate()) break;
    if (host_portable_cmake_ready()) return 1;
    discard_unhealthy_active_toolchain();
  }
  return 0;
}

// Mode 0 uses what is installed or a given zip and does not download; mode 1 adds the download
// when nothing works; any other mode installs again even if the present toolchain is ready. A
// given zip takes the place of the download in every mode.
int host_ensure_toolchain_with_progress(int mode, const char *zip, char *msg, size_t msg_size, CodegenProgressFn cb,
                                        void *ctx) {
  if (project_root().empty()) {
    set_msg(msg, msg_size, "Project root is not available.");
    return 0;
  }
  g_rejected.clear();
  g_version_answers.clear();
  migrate_legacy_ferrule_toolchain();
  g_toolchain_bin.clear();
  toolchain_resolve_and_activate();
  const bool have_zip = zip && *zip;
  // A finished install is not yet success: the toolchain is resolved again as a later start would
  // do it and has to pass the full readiness check. When the install itself failed, its own
  // message is kept.
  auto after_install = [&](int installed, const char *fmt) {
    if (!installed) return 0;
    g_toolchain_bin.clear();
    toolchain_resolve_and_activate();
    if (host_portable_cmake_ready()) return 1;
    char text[512];
    // Both texts get the same two arguments. The zip text has only one "%s", and printf ignores
    // surplus arguments.
    std::snprintf(text, sizeof text, fmt, min_note().c_str(), shared_toolchain_cache().c_str());
    set_msg(msg, msg_size, text);
    return 0;
  };
  auto repair = [&]() {
    heal_broken_toolchain_pointers();
    // Done even when nothing was healed, so that a stale stamp or command-line folder does not
    // steer the resolution below.
    forget_active();
    toolchain_resolve_and_activate();
  };
  const char *const kZipWillNotRun =
      "Toolchain zip installed but cmake will not run%s. Check that bin/cmake in the zip is executable, or set "
      "CORBEL_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.";
  const char *const kDownloadWillNotRun =
      "Downloaded toolchain is present but cmake will not run%s. Check %s/<tag>/bin/cmake --version, or set "
      "CORBEL_TOOLCHAIN_DIR.";
  if (mode == 0 || mode == 1) {
    // Tested before repair(), which would drop the stamp and the command-line choice of a
    // toolchain that works.
    if (host_portable_cmake_ready()) return 1;
    progress(cb, ctx, 0.03f, "Repairing broken toolchain cache if needed\xE2\x80\xA6");
    repair();
    if (host_portable_cmake_ready()) return 1;
    if (have_zip) {
      progress(cb, ctx, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
      return after_install(host_install_toolchain_from_zip(zip, cb, ctx, msg, msg_size), kZipWillNotRun);
    }
    if (mode == 0) {
      set_msg(msg, msg_size,
              "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
              "CORBEL_TOOLCHAIN_DIR.");
      return 0;
    }
    progress(cb, ctx, 0.05f, "Downloading latest portable cmake/clang\xE2\x80\xA6");
  } else {
    progress(cb, ctx, 0.03f, "Preparing toolchain update\xE2\x80\xA6");
    repair();
    if (have_zip) {
      progress(cb, ctx, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
      return after_install(host_install_toolchain_from_zip(zip, cb, ctx, msg, msg_size), kZipWillNotRun);
    }
    progress(cb, ctx, 0.05f, "Downloading toolchain update\xE2\x80\xA6");
  }
  return after_install(host_download_and_install_toolchain(cb, ctx, msg, msg_size), kDownloadWillNotRun);
}

// Null means that no repair took place. The pointer leads into g_repair_note, so it holds only
// until the note next changes.
const char *host_toolchain_repair_note() { return g_repair_note.empty() ? nullptr : g_repair_note.c_str(); }

// ---- host state ----------------------------------------------------------------------------------
const std::string &toolchain_bin() { return g_toolchain_bin; }
const std::string &toolchain_cli_bin() { return g_cli_toolchain_bin; }
const std::string &toolchain_cmake() { return g_cmake; }

void toolchain_note_cli_bin(const std::string &bin) {
  // An empty or missing folder is ignored and an earlier choice stays in force. Nothing is
  // activated here; the next resolution picks the folder up as its first source.
  if (bin.empty() || !is_dir(bin)) return;
  g_cli_toolchain_bin = bin;
  set_activated("FERRULE_TOOLCHAIN_DIR", dirname_of(bin));
}

// Gives the value a child would see: the activated one if there is one, else that of the process.
std::string toolchain_env(const char *name) {
  for (const auto &kv : g_activated)
    if (kv.first == name) return kv.second;
  return env_text(name);
}

// Holds only the activated names, one "NAME=value" each, and not the whole environment of the
// process.
std::vector<std::string> toolchain_child_env() {
  std::vector<std::string> out;
  for (const auto &kv : g_activated) out.push_back(kv.first + "=" + kv.second);
  return out;
}

// Clears memory only: the project's stamp and the packs on disk stay, so the next resolution can
// find the same toolchain again.
void toolchain_reset_state() {
  g_toolchain_bin.clear();
  g_cli_toolchain_bin.clear();
  g_cmake.clear();
  g_repair_note.clear();
  g_rejected.clear();
  g_activated.clear();
  g_version_answers.clear();
  g_active_is_system = false;
}

}  // namespace codegen_host
