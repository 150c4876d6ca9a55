// Start-up overlay configuration: the overlay worker's steps (capture store, history, shard
// loader, blocklist, compiler tier, compile command, code provider) and the capture path.
#ifndef FERRULE_RAMCODE_OVERLAY_STARTUP_H
#define FERRULE_RAMCODE_OVERLAY_STARTUP_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct OverlayStartupInputs {
  std::filesystem::path program_path;  // as started; its folder is the exe folder
  std::filesystem::path project_root;
  std::string game_id;
  bool capture_history = false;
  std::string capture_persist_dir;
  uint32_t codegen_hash = 0;
  std::vector<uint32_t> native_blocks;
  std::string backend;           // may be empty
  std::string game_config_path;  // the --game argument; empty when absent
  std::string autocompile_cmd;   // overlay_autocompile_cmd, a shell command
  std::string autocompile_cmd_tcc;
};

// The capture file: PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT from the environment, else
// from ".ferrule.env" / ".env" in the project root and the exe folder; its parent folder created.
std::string overlay_capture_path_resolve(const std::filesystem::path &project_root,
                                         const std::filesystem::path &exe_dir, const std::string &game_id);

// The built compile command (compiler "gcc" or "tcc") as an argument vector.
std::vector<std::string> overlay_compile_command(const std::filesystem::path &toolchain,
                                                 const std::string &captures, const std::string &game_config,
                                                 const std::string &cache_dir, const char *compiler);

// Runs every step in order; throws std::runtime_error when no capture path can be stored.
void overlay_startup_run(const OverlayStartupInputs &in);

#endif
