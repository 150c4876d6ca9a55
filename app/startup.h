// Start-up: the values main's phases hand each other, and the phases' functions, grouped by the
// file that holds them.
#pragma once

#include <cstdint>
#include <string>

#include "config/config_loader.h"
#include "core/psx_abi.h"
#include "frontend/psx_netplay.h"

// What the command line, the configuration layers and the launcher decided, owned by main for
// its whole run. Bring-up and run preparation read it.
struct StartupValues {
  const char *argv0 = "";
  // The command line.
  bool headless = false;
  bool launcher_forced = false;
  bool launcher_suppressed = false;
  std::string bios_request = "bios/SCPH1001.BIN";
  bool bios_explicit = false;
  std::string disc_arg;  // --disc
  bool disc_arg_given = false;
  std::string game_arg;  // --game
  std::string memcard_dir_arg;
  bool memcard_dir_given = false;
  int renderer_override = -1;  // -1 none, 0 software, 1 OpenGL, 2 Vulkan
  std::string window_title;
  bool window_title_given = false;

  // The game configuration, when one is in use.
  bool game_in_use = false;
  std::string game_path;
  FerruleV4::GameConfig game;

  // The layered settings bring-up reads.
  bool skip_launcher = false;
  std::string disc_path;  // chosen so far; replaced by disc resolution
  std::string bios_path;       // the image bring-up loaded
  std::string effective_disc;  // what the drive mounts: the mod runtime's image, else disc_path
  std::string state_dir;  // the writable-state (memory-card) folder
  std::string p1_device = "keyboard";
  int p1_mode = 1;  // 1 analog, 2 digital
  int p1_deadzone = -1;
  std::string card_path[2];
  bool card_inserted[2] = {true, true};
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool fast_boot = false;
  bool rewind_enabled = false;
  int rewind_depth = 50;
  int rewind_interval = 15;
};

// The video and audio settings after layering, shared with presentation and the host frontend.
extern "C" {
extern int g_video_renderer;  // 0 software, 1 OpenGL, 2 Vulkan
extern int g_video_scale;
extern int g_video_texfilter;
extern int g_video_aa;
extern int g_video_geometry_correction;
extern int g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int g_video_aspect_num;
extern int g_video_aspect_den;
extern int g_video_screen;  // 0 raw, 1 crt, 2 composite, 3 trinitron
extern int g_audio_spu_hq;
}

// ---- app/command_line.cpp: the command line ------------------------------------------------
void parse_command_line(int argc, char **argv, StartupValues &v, NetplayConfig &net);

// ---- app/config_layers.cpp: the configuration layers ----------------------------------------
// game.toml (throws std::runtime_error naming the file and key); settings.toml, the mod-owned
// features and the environment; the writable-state folder (false with *error on failure);
// game_options.toml; the layer after the mod plan.
void layer_game_config(StartupValues &v);
void layer_user_settings(StartupValues &v);
bool layer_state_folder(StartupValues &v, std::string *error);
void layer_game_options(StartupValues &v);
void layer_after_mod_plan(StartupValues &v);

// ---- app/runtime_files.cpp: files beside the executable and notices --------------------------
std::string exe_dir_from_argv(const char *argv0);
// stderr "%s: %s\n" (title, text), and a message box unless headless.
void launcher_warning(const char *title, const std::string &text);

// ---- app/bios_resolve.cpp: BIOS resolution ---------------------------------------------------
// The BIOS image to load with its backend active; empty when there is none.
std::string resolve_bios_for_runtime(const std::string &request, const char *argv0, bool is_explicit);
bool validate_bios_for_launch(const std::string &path);

// ---- app/disc_resolve.cpp: disc resolution ---------------------------------------------------
std::string resolve_disc_for_runtime(const std::string &disc_path, const std::string &disc_arg,
                                     const std::string &fallback_serial, const char *argv0);

// ---- app/machine_bringup.cpp: machine bring-up and run preparation --------------------------
// Both return 0 to go on, else the status main returns.
int bring_up_machine(StartupValues &v, const NetplayConfig &net);
int prepare_run(StartupValues &v, NetplayConfig &net, CPUState *cpu);

// ---- app/main_runtime.cpp: the run and what follows it --------------------------------------
// Runs the guest; returns main's status once the run has returned.
int run_and_shut_down(CPUState *cpu);
// Writes the exit trace to path; false when the file cannot be created.
bool write_exit_trace(const char *path, const CPUState *cpu);
