// Command-line parsing and the path joiner.
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/runtime_files.h"
#include "core/env_switches.h"
#include "frontend/host_settings.h"

namespace fs = std::filesystem;

namespace {

// A file-system status query that succeeds and does not report "not found".
bool names_something(const std::string &text) {
  std::error_code ec;
  const fs::file_status st = fs::status(text, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// The value of a path option whose first argument is argv[i]: the longest run of arguments joined
// by blanks that names something, else argv[i] alone. *last receives the last argument used.
std::string join_path(int argc, char **argv, int i, int *last) {
  // A miss does not end the search, because a path split at its blanks usually names nothing until
  // the last piece is joined. For "--disc My Games/x.cue --headless" the loop tries "My", then "My
  // Games/x.cue", and stops before "--headless".
  std::string candidate;
  std::string best;
  bool have_best = false;
  for (int k = i;; ++k) {
    candidate += argv[k];
    if (names_something(candidate)) {
      best = candidate;
      have_best = true;
      *last = k;
    }
    // The next argument is tested before it is joined, so argv[argc] is never read and a following
    // "--" option never becomes part of a path.
    if (k + 1 >= argc || std::strncmp(argv[k + 1], "--", 2) == 0) break;
    if (!candidate.empty()) candidate += ' ';
  }
  // Nothing matched, so just one argument is used; the ones after it go back to the parser and are
  // read in their own right.
  if (!have_best) {
    *last = i;
    return argv[i];
  }
  return best;
}

// Reached for options that parse_command_line did not take, so a match means the value was
// missing. The list has to stay in step with the has_value branches there, or a bare option is
// reported as unknown.
bool takes_value(const char *arg) {
  for (const char *o : {"--bios", "--game", "--disc", "--memcard-dir", "--renderer", "--window-title", "--debug-port",
                        "--net-slot", "--net-input-player", "--net-delay", "--net-session-id", "--net-bind",
                        "--net-peer"})
    if (std::strcmp(arg, o) == 0) return true;
  return false;
}

// At most 63 bytes of src are copied, which leaves room for the terminator in the 64-byte field; a
// longer address is cut.
void copy_address(char (&dst)[64], const char *src) {
  std::snprintf(dst, sizeof dst, "%.63s", src);
}

}  // namespace

CommandLineRequest parse_command_line(int argc, char **argv, NetplayConfig *net) {
  CommandLineRequest req;
  auto is = [](const char *arg, const char *option) { return std::strcmp(arg, option) == 0; };
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // A value option in last place fails this test, falls through its own branch and ends in the
    // one that reports it.
    const bool has_value = i + 1 < argc;
    if (has_value && (is(arg, "--bios") || is(arg, "--game") || is(arg, "--disc") || is(arg, "--memcard-dir"))) {
      int last = i + 1;
      std::string value = join_path(argc, argv, i + 1, &last);
      if (is(arg, "--bios")) {
        req.bios_path = std::move(value);
        req.bios_explicit = true;
      } else if (is(arg, "--game")) {
        req.game_path = std::move(value);
        req.game_given = true;
      } else if (is(arg, "--disc")) {
        req.disc_path = std::move(value);
        req.disc_given = true;
      } else {
        req.memcard_dir = std::move(value);
        req.memcard_dir_given = true;
      }
      // Skips all the arguments that join_path used; the loop's own ++i then moves to the first
      // one after them.
      i = last;
    } else if (has_value && is(arg, "--renderer")) {
      const char *name = argv[++i];
      // Another name matches none of these and leaves the override at -1, so the renderer of the
      // lower layers stands.
      if (is(name, "software")) req.renderer_override = 0;
      else if (is(name, "opengl")) req.renderer_override = 1;
      else if (is(name, "vulkan")) req.renderer_override = 2;
    } else if (has_value && is(arg, "--window-title")) {
      req.window_title = argv[++i];
      req.window_title_given = true;
    } else if (has_value && is(arg, "--debug-port")) {
      (void)std::atoi(argv[++i]);  // accepted; no debug server is started
    } else if (is(arg, "--launcher")) {
      req.launcher_forced = true;
    } else if (is(arg, "--no-launcher")) {
      req.launcher_suppressed = true;
    } else if (is(arg, "--headless")) {
      req.headless = true;
      req.launcher_suppressed = true;
    } else if (is(arg, "--netplay")) {
      if (net) net->enabled = 1;
    } else if (has_value && (is(arg, "--net-slot") || is(arg, "--net-input-player") || is(arg, "--net-delay") ||
                             is(arg, "--net-session-id") || is(arg, "--net-bind") || is(arg, "--net-peer"))) {
      const char *value = argv[++i];
      // The value has been consumed by now even when there is no net record; otherwise it would
      // come round again as a positional argument and be taken for the BIOS path.
      if (!net) continue;
      // Giving one of the --net- options is enough to switch netplay on, without --netplay.
      net->enabled = 1;
      if (is(arg, "--net-slot")) net->slot = std::atoi(value);
      else if (is(arg, "--net-input-player")) net->input_player = std::atoi(value);
      else if (is(arg, "--net-delay")) net->delay = std::atoi(value);
      else if (is(arg, "--net-session-id")) net->session_id = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
      else if (is(arg, "--net-bind")) copy_address(net->bind, value);
      else copy_address(net->peer, value);
    } else if (arg[0] == '-') {
      // Ignored, but said: a mistyped option would otherwise change nothing without a word.
      if (takes_value(arg))
        std::fprintf(stderr, "ferrule: ignoring %s: it needs a value after it\n", arg);
      else
        std::fprintf(stderr, "ferrule: ignoring unknown option %s (ferrule --help lists the options)\n", arg);
    } else if (!req.bios_explicit) {
      req.bios_path = arg;
      req.bios_explicit = true;
    } else {
      std::fprintf(stderr, "ferrule: ignoring unexpected positional argument after BIOS selection: %s\n", arg);
    }
  }

  const char *argv0 = argc > 0 ? argv[0] : nullptr;
  if (req.game_given) {
    // Only a relative path is looked up. When the lookup finds nothing, the text stays as typed,
    // so the later load error names what the user wrote.
    if (!fs::path(req.game_path).is_absolute()) {
      const fs::path found = resolve_existing_runtime_path(req.game_path, argv0);
      if (!found.empty()) req.game_path = found.string();
    }
  } else {
    const fs::path found = resolve_existing_runtime_path("game.toml", argv0);
    if (!found.empty()) {
      req.game_path = found.string();
      // A game.toml found by lookup counts as given from here on, so layer_game_config loads it
      // and treats a load failure as fatal, as with --game.
      req.game_given = true;
    }
  }

  // The environment can add headless mode but not take it away. It sets the same two flags as
  // --headless.
  if (psx_env_on(PSX_ENV_HEADLESS)) {
    req.headless = true;
    req.launcher_suppressed = true;
  }
  if (req.headless) g_headless = 1;
  return req;
}
