// Our CD-ROM timing probe (guest/cd_timing.c) on the whole machine with a disc, translated and
// interpreted: the cycles a game waits for each answer against the console's published averages
// (measured on a PAL PSone), the status bytes, and the seeks against what a seek must do (take
// longer the further it goes, and spin the motor up first when it was off). Both runs see the
// same cycles.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CdTiming_funcs.h"
#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "disc_fixtures.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace {

// The probe's slots (guest/cd_timing.c).
enum {
  GETLOCL_FLAG, GETLOCL_CODE, NOP_FIRST, INIT_FIRST, GETID_SECOND, PAUSE_SINGLE, PAUSE_IDLE,
  PAUSE_DOUBLE, STOP_SINGLE, STOP_IDLE, NOP_STOPPED, STOP_DOUBLE, SEEK_NEAR, SEEK_MID, SEEK_FAR,
  SEEK_SPIN, SEEK_STAT, COUNT
};

struct Probe {
  std::vector<uint32_t> t, stat;
  uint32_t failed = ~0u;
};

Probe run_probe(bool translated) {
  Probe p;
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("bios.rom"), std::vector<uint8_t>(524288, 0));
  discfixtures::write_raw_bin(dir.file("disc.bin"), 1, 300);
  testsupport::set_switch("PSX_ICACHE", "0");
  CPUState cpu{};
  testsupport::bare_machine_up(dir.file("bios.rom").c_str(), &cpu);
  guestrun::reset_machine();
  cdrom_init(dir.file("disc.bin").c_str());
  EXPECT_EQ(cdrom_has_disc(), 1);
  cpu = guestrun::bus_cpu();
  const guestrun::Image im = guestrun::load_image(CD_TIMING_EXE, CD_TIMING_SYM);
  EXPECT_FALSE(im.body.empty());
  if (im.body.empty())
    return p;
  guestrun::place(im);
  const uint32_t stop = guestrun::run_image(cpu, im, translated, {CdTiming_dispatch_key, CdTiming_dispatch_find},
                                            4000000000ull);
  EXPECT_EQ(stop, 0u) << "the probe did not run to its end";
  p.failed = cpu.gpr[2];
  auto words = [&](const char *sym) {
    std::vector<uint32_t> v(COUNT);
    std::memcpy(v.data(), memory_get_ram_ptr() + (im.sym.at(sym) & PSX_RAM_MASK), COUNT * 4);
    return v;
  };
  p.t = words("t");
  p.stat = words("stat");
  cdrom_init("");
  testsupport::set_switch("PSX_ICACHE", nullptr);
  return p;
}

TEST(CdromTiming, AGameWaitsAsLongAsOnTheConsole) {
  const Probe tr = run_probe(true);
  const Probe in = run_probe(false);
  ASSERT_EQ(tr.failed, 0u) << "a wait timed out";
  EXPECT_EQ(tr.t, in.t) << "translated and interpreted see the same cycles";
  EXPECT_EQ(tr.stat, in.stat);
  const std::vector<uint32_t> &t = tr.t;

  // The console's averages (psx-spx "CDROM - Response Timings"). Tolerance: 1% or 400 cycles,
  // whichever is larger; the probe's own polling (a flag read, a counter read and the loop, under
  // 100 cycles a turn, plus reading the response and acknowledging) stays well inside it.
  struct Published {
    const char *what;
    int slot;
    uint32_t cycles;
  } published[] = {
      {"Nop, first response", NOP_FIRST, 0xC4E1},         // 4A73h..3115Bh
      {"Init, first response", INIT_FIRST, 0x13CCE},      // F820h..
      {"GetID, second response", GETID_SECOND, 0x4A00},   // 4922h..4C2Bh
      {"Pause, single speed", PAUSE_SINGLE, 0x21181C},    // 20EAEFh..216E3Ch
      {"Pause, when paused", PAUSE_IDLE, 0x1DF2},         // 1D25h..1F22h
      {"Pause, double speed", PAUSE_DOUBLE, 0x10BD93},    // 10477Ah..11B302h
      {"Stop, single speed", STOP_SINGLE, 0xD38ACA},      // C3BC41h..DA554Dh
      {"Stop, when stopped", STOP_IDLE, 0x1D7B},          // 1CE8h..1EEFh
      {"Nop, when stopped", NOP_STOPPED, 0x5CF4},         // 483Bh..93F2h
      {"Stop, double speed", STOP_DOUBLE, 0x18A6076},     // 184476Bh..192B306h
  };
  for (const Published &k : published) {
    const double tolerance = std::max(k.cycles / 100.0, 400.0);
    EXPECT_NEAR((double)t[k.slot], (double)k.cycles, tolerance) << k.what;
  }

  // GetlocL before any sector was read: INT5, "cannot respond yet".
  EXPECT_EQ(t[GETLOCL_FLAG], 5u);
  EXPECT_EQ(t[GETLOCL_CODE], 0x80u);
  EXPECT_EQ(tr.stat[GETLOCL_FLAG] & 1u, 1u) << "the error bit";
  EXPECT_EQ(tr.stat[NOP_FIRST], 0x02u) << "motor on";
  // A finished seek reads only the motor bit: neither seeking nor reading.
  EXPECT_EQ(tr.stat[SEEK_STAT], 0x02u);

  // Seeks: no published figures, but a longer way takes longer, and a motor that was off spins
  // up first (at least as long as its brake took: a spin-up is no quicker than a stop).
  EXPECT_LT(t[SEEK_NEAR], t[SEEK_MID]);
  EXPECT_LT(t[SEEK_MID], t[SEEK_FAR]);
  EXPECT_GE(t[SEEK_SPIN], t[SEEK_NEAR] + t[STOP_SINGLE] * 99 / 100);
  // Reading on to a sector 4 ahead takes those 4 sectors at single speed (75 a second).
  EXPECT_NEAR((double)t[SEEK_NEAR], 4 * 451584.0, 4 * 451584.0 / 100);
  // A far seek stays under a second.
  EXPECT_LT(t[SEEK_FAR], 33868800u);
}

} // namespace
