// The command line: the options of the product, read once at start-up into a request that the
// later phases apply over game.toml, settings.toml and the launcher's choices. Paths with blanks
// may be given unquoted: a path option joins the following arguments while the joined text names
// something that exists.
#pragma once

#include <string>

#include "frontend/psx_netplay.h"

struct CommandLineRequest {
  std::string bios_path = "bios/SCPH1001.BIN";
  bool bios_explicit = false;  // --bios or the first positional argument
  bool game_given = false;     // a game.toml is in use: game_path names it
  std::string game_path;
  bool disc_given = false;
  std::string disc_path;
  bool memcard_dir_given = false;  // also the writable-state folder
  std::string memcard_dir;
  int renderer_override = -1;  // -1 none, 0 software, 1 OpenGL, 2 Vulkan
  bool window_title_given = false;
  std::string window_title;
  bool launcher_forced = false;
  bool launcher_suppressed = false;
  bool headless = false;
};

// Reads argv (netplay options into net, which already holds its defaults and environment values),
// then looks the game configuration up beside the executable, then applies PSX_HEADLESS. Headless
// mode also sets g_headless. Never fails; only a surplus positional argument is reported (stderr).
CommandLineRequest parse_command_line(int argc, char **argv, NetplayConfig *net);

