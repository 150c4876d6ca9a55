// Our timing probe (guest/timing_probe.c) on the whole machine, translated and interpreted:
// what each counter counts between two VBlanks, in each clock source and synchronisation mode,
// against the console's published video timing (psx-spx "GPU Timings", "Timers"). Both runs see
// the same counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TimingProbe_funcs.h"
#include "core/bus/memory.h"
#include "core/timers/video_clock.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace {

// The probe's slots (guest/timing_probe.c).
enum {
  SYSCLK, SYSCLK8, DOTS_320, HBLANKS, PAUSE_IN_HBL, RESET_AT_HBL, ONLY_IN_HBL, WAIT_FOR_VBL, PAUSE_IN_VBL,
  RESET_AT_VBL, ONLY_IN_VBL, STOPPED, PAL_SYSCLK, PAL_HBLANKS, INTERLACED, COUNT
};

struct Probe {
  std::vector<uint32_t> ticks, top;
};

// Runs a probe of ours on the whole machine (a zero BIOS image, the instruction cache off) and
// reads two of its arrays of n words.
template <size_t N>
std::vector<std::vector<uint32_t>> run_guest(const char *exe, const char *sym, guestrun::Translation t, bool translated,
                                             const char *const (&arrays)[N], size_t n) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("bios.rom"), std::vector<uint8_t>(524288, 0));
  testsupport::set_switch("PSX_ICACHE", "0");
  CPUState cpu{};
  testsupport::bare_machine_up(dir.file("bios.rom").c_str(), &cpu);
  guestrun::reset_machine();
  cpu = guestrun::bus_cpu();
  const guestrun::Image im = guestrun::load_image(exe, sym);
  EXPECT_FALSE(im.body.empty());
  std::vector<std::vector<uint32_t>> out;
  if (!im.body.empty()) {
    guestrun::place(im);
    EXPECT_EQ(guestrun::run_image(cpu, im, translated, t, 4000000000ull), 0u) << "the probe did not run to its end";
    for (const char *a : arrays) {
      std::vector<uint32_t> v(n);
      std::memcpy(v.data(), memory_get_ram_ptr() + (im.sym.at(a) & PSX_RAM_MASK), n * 4);
      out.push_back(v);
    }
  }
  testsupport::set_switch("PSX_ICACHE", nullptr);
  return out;
}

TEST(TimingProbe, CountsBetweenVBlanksFollowTheVideoClock) {
  const char *const arrays[] = {"ticks", "top"};
  const guestrun::Translation t{TimingProbe_dispatch_key, TimingProbe_dispatch_find};
  const auto tr = run_guest(TIMING_PROBE_EXE, TIMING_PROBE_SYM, t, true, arrays, COUNT);
  const auto in = run_guest(TIMING_PROBE_EXE, TIMING_PROBE_SYM, t, false, arrays, COUNT);
  ASSERT_EQ(tr.size(), 2u);
  EXPECT_EQ(tr, in) << "translated and interpreted count the same";
  const std::vector<uint32_t> &ticks = tr[0], &top = tr[1];

  // An NTSC console: 33,868,800 Hz over the published field rates (59.826 Hz NTSC, 50.219 Hz PAL
  // mode on the NTSC clock, 59.940 Hz interlaced), 263 lines (314 in PAL mode), 426 dots a line
  // at 320 pixels (3412.5 video cycles / 8, the fraction dropped). The display of the GPU's reset
  // (C00h - 200h = 2560 of 3412.5 video cycles, lines 10h to 100h) leaves 852.5 video cycles of a
  // line (537.7 CPU cycles) and 23 lines of a field to the blanks.
  // Tolerances: the probe sees a VBlank within one turn of its polling loop (under 50 cycles) at
  // each end, and the published rates have three decimals: 0.05% for cycle counts.
  struct Published {
    const char *what;
    int slot;
    double value, tolerance;
    bool use_top;
  } published[] = {
      {"system clock over a field", SYSCLK, 33868800 / 59.826, 33868800 / 59.826 * 0.0005, false},
      {"system clock / 8", SYSCLK8, 33868800 / 59.826 / 8, 33868800 / 59.826 / 8 * 0.0005, false},
      {"dot clock at 320 pixels", DOTS_320, 263 * 426, 263 * 426 * 0.0005, false},
      {"horizontal blanks", HBLANKS, 263, 1, false},
      {"paused in the horizontal blank", PAUSE_IN_HBL, 33868800 / 59.826 - 263 * 537.74, 300, false},
      {"reset at the horizontal blank: a line", RESET_AT_HBL, 33868800 / 59.826 / 263, 50, true},
      {"only in the horizontal blank", ONLY_IN_HBL, 537.74, 50, true},
      {"held until the vertical blank", WAIT_FOR_VBL, 0, 0, true},
      {"then free", WAIT_FOR_VBL, 33868800 / 59.826, 33868800 / 59.826 * 0.0005, false},
      {"blanks outside the vertical blank", PAUSE_IN_VBL, 240, 1, false},
      {"blanks since the vertical blank", RESET_AT_VBL, 263, 1, true},
      {"blanks in the vertical blank", ONLY_IN_VBL, 23, 1, true},
      {"counter 2 stopped", STOPPED, 0, 0, false},
      {"PAL mode: system clock", PAL_SYSCLK, 33868800 / 50.219, 33868800 / 50.219 * 0.0005, false},
      {"PAL mode: horizontal blanks", PAL_HBLANKS, 314, 1, false},
      {"interlaced: two fields", INTERLACED, 2 * 33868800 / 59.940, 2 * 33868800 / 59.940 * 0.0005, false},
  };
  for (const Published &k : published)
    EXPECT_NEAR((double)(k.use_top ? top[k.slot] : ticks[k.slot]), k.value, k.tolerance) << k.what;
  EXPECT_EQ(psx_video_console_pal(), 0);
}

// A read from the BIOS ROM, with the delay and COM_DELAY registers as the BIOS sets them: the
// console's 7.6, 12.9 and 24.9 cycles a byte, half-word and word (an 8-bit bus: 1, 2 and 4
// transfers). Tolerance 1 cycle: the console's figures include its measuring loop, ours are
// exact to a hundredth against the same loop reading the scratchpad.
TEST(TimingProbe, RomReadsTakeTheirBusCycles) {
  const char *const arrays[] = {"rom"};
  const guestrun::Translation t{TimingProbe_dispatch_key, TimingProbe_dispatch_find};
  const auto tr = run_guest(TIMING_PROBE_EXE, TIMING_PROBE_SYM, t, true, arrays, 3);
  const auto in = run_guest(TIMING_PROBE_EXE, TIMING_PROBE_SYM, t, false, arrays, 3);
  ASSERT_EQ(tr.size(), 1u);
  EXPECT_EQ(tr, in);
  const std::vector<uint32_t> &rom = tr[0]; // hundredths of a cycle
  EXPECT_NEAR(rom[0] / 100.0, 7.6, 1.0) << "byte";
  EXPECT_NEAR(rom[1] / 100.0, 12.9, 1.0) << "half-word";
  EXPECT_NEAR(rom[2] / 100.0, 24.9, 1.0) << "word";
}

} // namespace
