// Start-up overlay configuration, run by the overlay worker while the launcher is shown.
#include "ramcode/overlay_startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/env_switches.h"
#include "ramcode/autocompile.h"
#include "ramcode/code_provider.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"

namespace fs = std::filesystem;

namespace {

// Sets up native overlay support at start-up: it settles where captures are stored, starts the
// shard loader, picks a compiler tier and prepares the command that turns captures into shards.
// The capture path comes from the environment, then from settings files, then from a fallback
// beside the program. The path finally accepted goes to both the compile command and the compile
// service, and so does one shard folder, so the two agree. The steps depend on their order, and
// automatic capture is switched on only once a compile command exists.
const char *kCapturesFile = "overlay_captures.json";

// Unset becomes an empty string, so callers treat unset and empty alike and no std::string is
// built from null.
std::string env_text(PsxEnvSwitch sw) {
  const char *v = psx_env(sw);
  return v ? v : "";
}

// Carriage return counts as blank, so files with CRLF line ends parse the same. Text made only of
// blanks gives an empty string.
std::string trim(const std::string &s) {
  const char *ws = " \t\r\n";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos)
    return "";
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// A settings file is read only when this user owns it and no one else can write its folder.
bool settings_file_trusted(const fs::path &file) {
  struct stat fst, dst;
  // stat follows symbolic links, so the type, owner and mode tested are those of the link's
  // target.
  if (stat(file.c_str(), &fst) != 0 || !S_ISREG(fst.st_mode) || fst.st_uid != geteuid())
    return false;
  // A bare file name has an empty parent, on which stat would fail, so the current folder is
  // tested instead.
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (stat(dir.c_str(), &dst) != 0)
    return false;
  // A 0644 file in a 0755 folder passes; a 0664 file fails on its group write bit.
  return (dst.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (fst.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Each value is kept with the folder its relative form starts from, because the two values may
// come from different files.
struct CaptureSettings {
  std::string captures, root;
  fs::path captures_base, root_base;
};

// Overwrites whatever an earlier line or file set, even with an empty value. The caller reads the
// project root before the exe folder, and ".ferrule.env" before ".env", so the last file that
// names a key decides it.
void read_settings_file(const fs::path &file, CaptureSettings &out) {
  if (!settings_file_trusted(file))
    return;
  std::ifstream in(file);
  if (!in)
    return;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#')
      continue;
    // Only the first '=' splits the line, so a value may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // Needs two characters so that a lone quote is not taken for a pair. One matching pair is
    // removed after trimming, so blanks inside the quotes survive.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    if (key == "PSX_OVERLAY_CAPTURES") {
      out.captures = value;
      out.captures_base = file.parent_path();
    } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
      out.root = value;
      out.root_base = file.parent_path();
    }
  }
}

fs::path joined(const fs::path &base, const std::string &value) {
  const fs::path v(value);
  return v.is_absolute() ? v : base / v;
}

void print(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

std::string overlay_capture_path_resolve(const fs::path &project_root, const fs::path &exe_dir,
                                         const std::string &game_id) {
  CaptureSettings s;
  s.captures = env_text(PSX_ENV_OVERLAY_CAPTURES);
  s.root = env_text(PSX_ENV_OVERLAY_CAPTURE_ROOT);
  s.captures_base = s.root_base = project_root;
  // One variable set in the environment is enough to skip the files for both settings.
  if (s.captures.empty() && s.root.empty())
    for (const fs::path &dir : {project_root, exe_dir})
      for (const char *name : {".ferrule.env", ".env"})
        read_settings_file(dir / name, s);

  const fs::path fallback = exe_dir / kCapturesFile;
  fs::path path = fallback;
  // A capture file named outright wins over a root. A root gets a folder per game: root /data with
  // game id G gives /data/G/overlay_captures.json.
  if (!s.captures.empty())
    path = joined(s.captures_base, s.captures);
  else if (!s.root.empty())
    path = joined(s.root_base, s.root) / game_id / kCapturesFile;

  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (!parent.empty())
    fs::create_directories(parent, ec);
  // An existing folder is no error. On failure the caller still gets a usable string, the fallback
  // beside the program, not an exception.
  if (ec) {
    std::fprintf(stderr, "ferrule: cannot create overlay capture store %s: %s\n", parent.c_str(),
                 ec.message().c_str());
    return fallback.string();
  }
  // Normalised as text only, without touching the disk: a/../b becomes b.
  return path.lexically_normal().string();
}

// Each element reaches the child as one argument, so paths with spaces need no quoting.
std::vector<std::string> overlay_compile_command(const fs::path &toolchain, const std::string &captures,
                                                 const std::string &game_config, const std::string &cache_dir,
                                                 const char *compiler) {
  std::vector<std::string> argv = {
      (toolchain / "python" / "python3").string(),
      (toolchain / "compile_overlays.py").string(),
      "--captures",
      captures,
      "--game-toml",
      game_config.empty() ? std::string("game.toml") : game_config,
      "--recompiler",
      (toolchain / "ferrule-game").string(),
      "--runtime-include",
      (toolchain / "include").string(),
      "--out-dir",
      cache_dir,
  };
  // Reads the global at the time of the call, so the mode must be settled before the command is
  // built.
  if (g_psx_cps_mode)
    argv.push_back("--cps");
  argv.push_back("--compiler");
  argv.push_back(compiler);
  if (!std::strcmp(compiler, "tcc")) {
    argv.push_back("--tcc");
    argv.push_back((toolchain / "tcc" / "tcc").string());
  }
  return argv;
}

void overlay_startup_run(const OverlayStartupInputs &in) {
  const fs::path exe_dir = in.program_path.has_parent_path() ? in.program_path.parent_path() : fs::path(".");
  const std::string cache_dir = (exe_dir / "cache").string();
  const fs::path toolchain = exe_dir / "overlay_toolchain";

  // 1-2: the capture store
  std::string captures = overlay_capture_path_resolve(in.project_root, exe_dir, in.game_id);
  // When the resolved path is refused, captures is replaced as well, because the later steps pass
  // this string to the compiler and the service.
  if (!overlay_capture_set_path(captures.c_str())) {
    captures = (exe_dir / kCapturesFile).string();
    if (!overlay_capture_set_path(captures.c_str()))
      throw std::runtime_error("overlay capture path exceeds runtime limit");
  }
  overlay_capture_set_enabled(1);
  std::printf("ferrule: additive overlay capture store = %s (+ .d history)\n", captures.c_str());

  // 3-4: durable history
  std::string persist;
  if (in.capture_history && !in.capture_persist_dir.empty()) {
    const fs::path dir = joined(in.project_root, in.capture_persist_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      std::fprintf(stderr, "ferrule: cannot create overlay capture history %s: %s\n", dir.c_str(),
                   ec.message().c_str());
    else
      persist = dir.string();
  }
  // If the folder could not be created, history stays enabled but gets a null folder.
  overlay_capture_configure_history(in.capture_history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(),
                                    in.game_id.c_str());

  // 5-6: the shard loader and its blocklist
  overlay_loader_init(cache_dir.c_str(), in.game_id.c_str(), in.codegen_hash);
  for (uint32_t a : in.native_blocks)
    overlay_loader_native_block_add(a);
  if (!in.native_blocks.empty())
    std::printf("ferrule: overlay native blocklist seeded with %zu entr%s\n", in.native_blocks.size(),
                in.native_blocks.size() == 1 ? "y" : "ies");

  // 7-9: the compiler tier
  overlay_autocapture_set_enabled(0);
  std::error_code ec;
  // With the error code overload, a failed lookup counts as an absent toolchain instead of
  // throwing.
  const bool toolchain_present = fs::exists(toolchain / "python" / "python3", ec);
  // gcc is probed only when a configured gcc command or the bundled toolchain could make use of
  // it.
  const int gcc_available =
      (!in.autocompile_cmd.empty() || toolchain_present) ? autocompile_toolchain_available() : 0;
  const char *wanted = in.backend.empty() ? nullptr : in.backend.c_str();
  const int tier = overlay_backend_resolve(wanted, gcc_available);

  // The child writes into the tier's own cache folder, where the loader looks for its shards.
  const char *tier_name = tier == OVERLAY_BACKEND_TCC ? "tcc" : "gcc";
  char tier_dir[1024];
  std::string shard_dir = cache_dir;
  // The two calls report success in opposite ways: nonzero from the first, 0 from the second. If
  // either fails, shards go to the cache root folder.
  if (overlay_cache_dir(tier_name, tier_dir, sizeof tier_dir) && overlay_cache_dir_create(tier_name) == 0)
    shard_dir = tier_dir;

  // 10-12: the compile command: a configured one runs through the shell, a built one does not
  std::string shell_cmd;
  // At most one of shell_cmd and argv is filled. Both empty means no compile service is
  // configured.
  std::vector<std::string> argv;
  if (tier == OVERLAY_BACKEND_TCC) {
    if (!in.autocompile_cmd_tcc.empty()) {
      shell_cmd = in.autocompile_cmd_tcc;
    } else if (toolchain_present) {
      argv = overlay_compile_command(toolchain, captures, in.game_config_path, shard_dir, "tcc");
      std::printf("ferrule: tcc tier using bundled toolchain (%s)\n", toolchain.c_str());
    } else {
      std::printf("ferrule: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                  toolchain.c_str());
    }
  } else {
    if (!in.autocompile_cmd.empty()) {
      shell_cmd = in.autocompile_cmd;
    } else if (toolchain_present) {
      argv = overlay_compile_command(toolchain, captures, in.game_config_path, shard_dir, "gcc");
      std::printf("ferrule: gcc tier using bundled toolchain (%s) with gcc from PATH\n", toolchain.c_str());
    }
  }
  const std::string env_cmd = env_text(PSX_ENV_OVERLAY_AUTOCOMPILE_CMD);
  // argv must be cleared here, since step 13 prefers it over the shell command.
  if (!env_cmd.empty()) {
    shell_cmd = env_cmd;
    argv.clear();
    print("ferrule: overlay autocompile command overridden by environment\n");
  }
  const std::string off = env_text(PSX_ENV_OVERLAY_AUTOCOMPILE_OFF);
  // Tested after the override, so it beats that too. Any text not starting with '0' disables: "1"
  // and "no" do, "0" does not.
  if (!off.empty() && off[0] != '0') {
    print("ferrule: overlay autocompile disabled by environment\n");
    shell_cmd.clear();
    argv.clear();
  }

  // 13: the service
  if (!shell_cmd.empty() || !argv.empty()) {
    std::string cwd = env_text(PSX_ENV_OVERLAY_AUTOCOMPILE_CWD);
    if (cwd.empty())
      cwd = in.project_root.string();
    autocompile_set_cache_paths(shard_dir.c_str(), captures.c_str());
    if (!argv.empty()) {
      // Holds pointers into argv's strings, closed by a null, so argv must stay unchanged while v
      // is in use.
      std::vector<const char *> v;
      for (auto &a : argv)
        v.push_back(a.c_str());
      v.push_back(nullptr);
      autocompile_configure_argv(v.data(), cwd.c_str());
    } else {
      autocompile_configure(shell_cmd.c_str(), cwd.c_str());
    }
    overlay_autocapture_set_enabled(1);
    std::printf("ferrule: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(tier),
                shard_dir.c_str(), captures.c_str());
  }
  std::fflush(stdout);

  // 14: the code provider
  code_provider_init(wanted, gcc_available);
}
