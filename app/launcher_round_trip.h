// The launcher round trip: what start-up hands the launcher (the saved settings, the launcher's
// settings record, the game information with its roster and checks) and what it takes back on
// play (the effective settings, settings.toml, bios.cfg, disc.cfg and game.toml's multitap key).
// Each step is a function of the records, so that the tables can be checked without a window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/config_layers.h"
#include "launcher/launcher_model.h"

// The launcher may offer a BIOS choice: a selectable backend, or none registered at all.
bool launcher_bios_selection_offered();

// The saved settings before the launcher: the effective settings with their keys flagged, the
// BIOS path from the request, bios.cfg or a retail image found near the executable, the disc,
// cards, pads and language; the keys the round trip does not write kept from the earlier file.
FerruleV4::UserSettings launcher_saved_settings(const StartupConfig &cfg, const char *argv0);

// The launcher's settings record from the saved settings (zero-filled first).
void launcher_fill_settings_record(LatticeLauncherCSettings *rec, const FerruleV4::UserSettings &saved,
                                   const StartupConfig &cfg);

// The line under the title: the game's region, else its id's prefix decides; empty for none.
std::string launcher_subtitle(const FerruleV4::GameConfig &game);

// The disc path the launcher starts with: --disc in its launch form when that names a file, else
// start-up's disc path.
std::string launcher_initial_disc(const StartupConfig &cfg, const CommandLineRequest &req);

// The game information with what it points to, alive for the round trip.
struct LauncherGameRecords {
  LatticeLauncherCGameInfo info{};
  std::string title, subtitle;
  std::vector<std::string> language_names;
  std::vector<const char *> language_list;
  std::vector<std::string> disc_paths;
  std::vector<LatticeLauncherCDiscEntry> discs;
  bool bios_usable = false;
};

// The host state for the callbacks, then the game information: the host fill, the roster (more
// than one disc only), the raw-dump action when its script is near, the BIOS check (a failing
// record path is removed from rec), and setup_required. disc is cleared when it names no usable
// image. The setup hooks are not applied here.
std::unique_ptr<LauncherGameRecords> launcher_build_game_info(const StartupConfig &cfg, LatticeLauncherCSettings *rec,
                                                              std::string &disc, const char *argv0);

// Play: the launcher's choices into the saved settings and the effective settings, bios.cfg,
// disc.cfg, game.toml's multitap key, and settings.toml (cfg.settings_path). chosen is the
// launcher's output text (may be empty).
void launcher_apply_play(StartupConfig &cfg, FerruleV4::UserSettings &saved, const LatticeLauncherCSettings &rec,
                         const char *chosen, const char *argv0);

// Launcher vsync values (1 on, 2 off, 3 adaptive) against settings.toml's (1, 0, -1).
int launcher_vsync_from_settings(int vsync);
int settings_vsync_from_launcher(int vsync, int fallback);
