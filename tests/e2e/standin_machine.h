// Boots one image of the stand-in BIOS through the machine core the way start-up brings the
// machine up, and runs it until the BIOS has closed its text ring and gone idle, or until a cycle
// budget runs out. The run is checked from the outside only: guest RAM, the core's counters and a
// hook at every VBlank.
#pragma once

#include "tests/support/test_support.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A translated image linked into the test: its name (the stem its backend is registered under),
// its ROM file and its symbol file ("ADDRESS NAME" lines).
struct Image {
  std::string name;
  std::string rom;
  std::string symbols;
};

struct RunOptions {
  bool kernel_hle = false;          // the kernel-call tier of the BIOS hooks
  bool boot_skip = false;           // boot skip (asked for as fast boot of a configured game)
  uint64_t budget_cycles = 0;       // the run ends when the counter passes it
  int vblanks_after_close = 2;      // VBlanks to run once the text ring is closed
  void (*at_first_vblank)() = nullptr;  // called inside the run loop at the first VBlank
  bool host_vblank = false;             // the host's VBlank callback, headless, as start-up registers it
  void (*at_vblank)(size_t n) = nullptr; // called inside the run loop at every VBlank, n from 1
  std::string disc;                     // the disc image to mount, none when empty
};

// What a run leaves behind.
struct RunFigures {
  std::string end;                        // "closed", "budget" or "returned"
  std::map<std::string, uint64_t> values; // counters, by name
  std::vector<uint64_t> handler_entries;  // the BIOS's VBlank handler entries at each VBlank
  std::vector<uint64_t> vblank_epcs;      // where the last (up to 16) VBlank interrupts struck
  std::string text;                       // the text ring

  uint64_t at(const std::string &key) const;
};

using testsupport::read_symbols;

// Runs the image once in this process. Call it at most once per process: the core's settings are
// read from the environment once and cached.
RunFigures run_image(const Image &image, const RunOptions &options);

// The figures as a file, for a parent process to read.
void write_figures(const RunFigures &figures, const std::string &path);
RunFigures read_figures(const std::string &path);

}  // namespace e2e
