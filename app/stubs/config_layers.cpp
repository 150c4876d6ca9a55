// Stand-in for app/config_layers (configuration layering) until it is built: game.toml's run-time
// values bring-up reads, the --memcard-dir folder, and the command line's renderer.
#include <filesystem>
#include <system_error>

#include "app/startup.h"

namespace fs = std::filesystem;

// Without a game argument every value stays as it was and game_in_use is not set.
void layer_game_config(StartupValues &v) {
  if (v.game_arg.empty())
    return;
  v.game_path = v.game_arg;
  v.game = FerruleV4::load_game_config(v.game_path);
  v.game_in_use = true;
  const auto &rt = v.game.runtime;
  v.bios_hle = rt.bios_hle;
  v.bios_hle_keep_intro = rt.bios_hle_keep_intro;
  v.fast_boot = rt.fast_boot;
  // When the game names no folder, state_dir is left for layer_state_folder to fill.
  if (rt.has_memcard_dir)
    v.state_dir = rt.memcard_dir.string();
  if (!v.game.discs.empty())
    v.disc_path = v.game.discs.front().string();
}

void layer_user_settings(StartupValues &) {}

// The command line's folder wins over the game's, and the executable's folder is the last resort.
// Only the first is created and can fail.
bool layer_state_folder(StartupValues &v, std::string *error) {
  if (v.memcard_dir_given) {
    std::error_code ec;
    fs::create_directories(v.memcard_dir_arg, ec);
    // The return value of create_directories is no guide, since it is false for a folder that
    // already exists; the error code and the folder test decide.
    if (ec || !fs::is_directory(v.memcard_dir_arg)) {
      if (error)
        *error = ec ? ec.message() : "not a folder";
      return false;
    }
    v.state_dir = v.memcard_dir_arg;
  } else if (v.state_dir.empty()) {
    v.state_dir = exe_dir_from_argv(v.argv0);
  }
  return true;
}

void layer_game_options(StartupValues &) {}

// A negative override means none was given, so g_video_renderer keeps its value.
void layer_after_mod_plan(StartupValues &v) {
  if (v.renderer_override >= 0)
    g_video_renderer = v.renderer_override;
}
