// A guest program of ours on the whole machine (a zero BIOS image, the instruction cache off),
// run translated through its own dispatch table or interpreted: for the tests that check what a
// program leaves in RAM, VRAM or sound RAM on both sides.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace testsupport {

// Which way a program runs, as a test parameter.
struct GuestMode {
  const char *name;
  bool translated;
};
inline void PrintTo(const GuestMode &m, std::ostream *os) { *os << m.name; }
inline std::string guest_mode_name(const ::testing::TestParamInfo<GuestMode> &p) { return p.param.name; }

struct GuestMachine {
  std::unique_ptr<TempDir> dir;
  CPUState cpu{};
  guestrun::Image im;

  // Brings the machine up and runs the program to its end (a fatal failure otherwise).
  void run(const char *exe, const char *sym, bool translated, guestrun::Translation t) {
    dir = std::make_unique<TempDir>();
    write_file(dir->file("bios.rom"), std::vector<uint8_t>(524288, 0));
    set_switch("PSX_ICACHE", "0");
    bare_machine_up(dir->file("bios.rom").c_str(), &cpu);
    guestrun::reset_machine();
    cpu = guestrun::bus_cpu();
    im = guestrun::load_image(exe, sym);
    ASSERT_FALSE(im.body.empty());
    guestrun::place(im);
    ASSERT_EQ(guestrun::run_image(cpu, im, translated, t), 0u) << "the program did not run to its end";
  }
  ~GuestMachine() { set_switch("PSX_ICACHE", nullptr); }
};

} // namespace testsupport
