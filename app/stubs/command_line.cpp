// Stand-in for app/command_line (the command line) until it is built: the options, read plainly.
#include <cstdlib>
#include <cstring>

#include "app/startup.h"

void parse_command_line(int argc, char **argv, StartupValues &v, NetplayConfig &net) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    // Stepping i past the value keeps the loop from reading it as an option. With nothing left on
    // the line, out and i stay unchanged.
    auto take = [&](std::string &out) {
      if (next) {
        out = next;
        ++i;
        return true;
      }
      return false;
    };
    if (!std::strcmp(a, "--bios")) {
      // take stands first so that it runs even when the flag is already set: "--bios a --bios b"
      // ends with b. The other way round, the second value would be skipped.
      v.bios_explicit = take(v.bios_request) || v.bios_explicit;
    } else if (!std::strcmp(a, "--game")) {
      take(v.game_arg);
    } else if (!std::strcmp(a, "--disc")) {
      v.disc_arg_given = take(v.disc_arg) || v.disc_arg_given;
    } else if (!std::strcmp(a, "--memcard-dir")) {
      v.memcard_dir_given = take(v.memcard_dir_arg) || v.memcard_dir_given;
    } else if (!std::strcmp(a, "--renderer")) {
      std::string r;
      // An unknown name keeps the earlier choice, so "--renderer vulkan --renderer foo" stays 2.
      if (take(r))
        v.renderer_override = r == "software" ? 0 : r == "opengl" ? 1 : r == "vulkan" ? 2 : v.renderer_override;
    } else if (!std::strcmp(a, "--window-title")) {
      v.window_title_given = take(v.window_title) || v.window_title_given;
    } else if (!std::strcmp(a, "--debug-port")) {
      // The value is consumed and dropped, so it is not examined as an option.
      std::string ignored;
      take(ignored);
    } else if (!std::strcmp(a, "--launcher")) {
      v.launcher_forced = true;
    } else if (!std::strcmp(a, "--no-launcher")) {
      v.launcher_suppressed = true;
    } else if (!std::strcmp(a, "--headless")) {
      v.headless = true;
      v.launcher_suppressed = true;
    } else if (!std::strcmp(a, "--netplay")) {
      net.enabled = 1;
    }
  }
}
