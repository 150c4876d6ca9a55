// Start-up: what main's phases carry to the machine's bring-up, the run preparation and the run,
// and those phases' functions, grouped by the file that holds them.
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/config_layers.h"
#include "core/psx_abi.h"
#include "frontend/psx_netplay.h"

// Owned by main for its whole run.
struct Startup {
  const char *argv0 = "";
  CommandLineRequest request;
  StartupConfig cfg;
  NetplayConfig net{};
  std::string bios_path;       // the image bring-up loaded
  std::string disc_path;       // the resolved disc, empty for none
  std::string effective_disc;  // what the drive mounts: the mod runtime's image, else disc_path
};

// ---- app/machine_bringup.cpp: machine bring-up and run preparation --------------------------
// Both return 0 to go on, else the status main returns.
int bring_up_machine(Startup &s);
int prepare_run(Startup &s, CPUState *cpu);
// The save-state slots' BIOS folder for the active image: "openbios" for an OpenBIOS image (the
// built-in one, a translation of the image whose CRC-32 is openbios_crc, or one named OpenBIOS),
// else "scph1001".
const char *bios_state_token(uint32_t openbios_crc);

// ---- app/presentation_setup.cpp: the window and its renderer, unless headless ----------------
// 0 to go on, else the status main returns. Tear-down: the renderers, then the texture, the SDL
// renderer and the window.
int presentation_set_up(Startup &s);
void presentation_tear_down();

// ---- app/main_runtime.cpp: the run and what follows it --------------------------------------
// Runs the guest; returns main's status once the run has returned.
int run_and_shut_down(CPUState *cpu);
// Writes the exit trace to path; false when the file cannot be created.
bool write_exit_trace(const char *path, const CPUState *cpu);
