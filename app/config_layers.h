// Configuration layering: built-in defaults, then game.toml, then settings.toml, then the reset of
// the features that mods own and the PSX_ environment overrides; the writable-state folder; the
// persistent game options; and, after the mod plan, the reset of the mod-owned values, plugin
// activation and the command line's renderer, window title and memory-card folder once more.
// Each later layer wins for what it sets. The layers fill records only: the host configuration
// (frontend/host_settings.h), the machine configuration (app/machine_config.h) and what start-up
// carries to its later phases (StartupConfig below); machine bring-up applies the first two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/machine_config.h"
#include "config/config_loader.h"
#include "frontend/host_settings.h"

// What the overlay worker prepares from, when game.toml switches the overlay cache on.
struct OverlayWorkerInputs {
  std::filesystem::path project_root;
  std::vector<uint32_t> native_blocks;
  uint32_t codegen_hash = 0;
  std::string backend;
  bool has_autocompile_cmd = false;
  std::string autocompile_cmd;
  bool has_autocompile_cmd_tcc = false;
  std::string autocompile_cmd_tcc;
  bool capture_history = false;
  std::string capture_persist_dir;
};

struct StartupConfig {
  // what bring-up applies to the host and to the machine
  HostConfig host;
  MachineConfig machine;

  // game.toml (default-constructed without one)
  bool game_in_use = false;
  std::string game_config_path;
  FerruleV4::GameConfig game;
  bool offer_vulkan = false;
  bool overlay_cache = false;
  OverlayWorkerInputs overlay;

  // settings.toml
  std::filesystem::path settings_path;  // in the executable's folder
  FerruleV4::UserSettings settings;
  bool skip_launcher = false;
  std::string player_name;
  std::string lobby_url;

  // BIOS and disc requests
  std::string bios_path = "bios/SCPH1001.BIN";
  bool bios_explicit = false;
  std::string disc_path;  // normalised for launch when it came from the settings or the roster
  std::string settings_disc_path;  // settings.toml's own disc, normalised, kept when --disc replaces it
  std::vector<std::filesystem::path> disc_roster;
  int selected_disc = 0;  // 1-based; 0 without a roster

  // BIOS boot flags
  bool fast_boot = false;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;

  // player 1 and the pads
  std::string p1_device = "keyboard";
  int p1_mode = 1;  // 1 analog, 2 digital
  int p1_deadzone = 3277;
  int controller_deadzone = -1;  // -1: not set
  int anti_deadzone = -1;        // -1: not set
  bool lock_mode = false;
  bool lock_device = false;
  bool multitap = true;
  bool multitap_analog = true;

  // memory cards and the writable-state folder
  std::string card_path[2];
  bool card_inserted[2] = {true, true};
  std::filesystem::path state_dir;

  // language and title
  std::string language = "en";
  std::vector<FerruleV4::RuntimeConfig::LanguageOption> languages;
  std::string window_title = "Ferrule";

  // netplay view of this game
  int netplay_local_viewport = 0;         // 1: vertical split
  int netplay_local_viewport_aspect = 0;  // 1 16:9, 2 21:9, 3 adaptive
};

// game.toml, when the command line names one: false after printing
// "ferrule: failed to load --game %s: %s" (start-up then ends with status 1).
bool layer_game_config(StartupConfig &cfg, const CommandLineRequest &req, const char *argv0);

// settings.toml beside the executable (a file with a syntax error is set aside with a warning),
// the game's digital pad lock, the mod-owned resets and the PSX_ environment overrides.
void layer_user_settings(StartupConfig &cfg, const CommandLineRequest &req, const char *argv0);
// The same with the settings file named (the executable's "settings.toml" above).
void layer_user_settings_from(StartupConfig &cfg, const CommandLineRequest &req,
                              const std::filesystem::path &settings_path);

// The writable-state folder: --memcard-dir (created), else the configured one, else the
// executable's folder. False after printing "ferrule: cannot create --memcard-dir %s: %s".
bool layer_state_folder(StartupConfig &cfg, const CommandLineRequest &req, const char *argv0);

// game_options.toml beside game.toml, armed for saving at exit (only with a game configuration).
void layer_game_options(StartupConfig &cfg);

// After the mod plan is committed: the mod-owned values reset, the plugins activated, a mod's
// load acceleration taken, the language handed to text translation, and the command line's
// renderer, window title and memory-card folder applied over the launcher's choices.
void layer_after_mod_plan(StartupConfig &cfg, const CommandLineRequest &req, bool netplay, const char *argv0);

// The records applied: every host setting takes its value; the machine's controller port, game
// runtime switches, VSync-query sites, overlay region and widescreen engine take what the
// machine record sets (the engine from cfg.game's [widescreen]).
void apply_startup_config(const StartupConfig &cfg);

// A gamepad hotkey code as stored: 0, 1..26, 100..111 and 1001 and above are kept, everything else
// becomes fallback.
int normalize_hotkey_code(int64_t code, int fallback);
