// The same guest program run translated and interpreted ends with identical registers, memory
// and cycle counts.
#include <gtest/gtest.h>

#include "Ramisa_funcs.h"
#include "Ramxjump2_funcs.h"
#include "Ramxjump4_funcs.h"
#include "Ramxjump6_funcs.h"
#include "tests/ramcode/guest_run.h"
#include "tests/ramcode/ramcode_fixture.h"
#include "tests/support/switches.h"

namespace {

class Differential : public RamcodeTest {
 protected:
  struct End {
    std::vector<uint8_t> ram;
    CPUState cpu;
    uint64_t cycles = 0;
  };

  void SetUp() override {
    RamcodeTest::SetUp();
    im = guestrun::load_image(RAMWORK_EXE, RAMWORK_SYM);
  }

  void fresh() {
    RamcodeTest::SetUp();
    if (icache_on) testsupport::set_switch("PSX_ICACHE", "1");
    if (load_delay_off) testsupport::set_switch("PSX_LOAD_DELAY", "0");
    psx_load_accel_reset_env();
    psx_icache_reset();
    cpu.cop0[PSX_COP0_SR] = 0x40400000u; // BEV, the GTE usable
    guestrun::place(im);
    // The game text is trusted until it is marked as run-time code.
    g_text_image_lo = im.t_addr & 0x1FFFFFu;
    g_overlay_region_floor = 0x180000u;
  }

  End finish() {
    End e;
    e.cycles = psx_get_cycle_count();
    e.cpu = cpu;
    e.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    return e;
  }

  End translated() {
    fresh();
    EXPECT_EQ(guestrun::run_translated(cpu, im.pc0, 100000000, tr), 0u) << "no translated code there";
    return finish();
  }

  End interpreted() {
    fresh();
    dirty_ram_mark_executable_range(im.t_addr & 0x1FFFFFu, im.t_size);
    const uint64_t insns = g_dirty_ram_insns_run;
    EXPECT_EQ(guestrun::run_interpreted(cpu, im.pc0), 0u) << "not runnable there";
    insns_run = g_dirty_ram_insns_run - insns;
    return finish();
  }

  uint64_t translated_without_cache() {
    icache_on = false;
    return translated().cycles;
  }

  static void expect_same(const End &a, const End &b) {
    for (int r = 0; r < 32; ++r) EXPECT_EQ(a.cpu.gpr[r], b.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(a.cpu.hi, b.cpu.hi);
    EXPECT_EQ(a.cpu.lo, b.cpu.lo);
    for (int r : {PSX_COP0_SR, PSX_COP0_CAUSE, PSX_COP0_EPC}) EXPECT_EQ(a.cpu.cop0[r], b.cpu.cop0[r]) << "cop0 " << r;
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < a.ram.size(); ++i)
      if (a.ram[i] != b.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
    EXPECT_EQ(a.cycles, b.cycles);
  }

  // Both runs in each mode (plain, instruction cache on, load delay model off): check sees the
  // translated end, then the two ends are compared.
  template <class Check>
  void each_mode(Check check) {
    struct Mode {
      const char *name;
      bool icache, load_delay_off;
    } modes[] = {{"plain", false, false}, {"instruction cache", true, false}, {"load delay off", false, true}};
    for (const Mode &m : modes) {
      SCOPED_TRACE(m.name);
      icache_on = m.icache;
      load_delay_off = m.load_delay_off;
      const End t = translated();
      const End i = interpreted();
      check(t);
      expect_same(t, i);
      testsupport::set_switch("PSX_ICACHE", nullptr);
      testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
    }
  }

  guestrun::Image im;
  guestrun::Translation tr = guestrun::kRamwork;
  uint64_t insns_run = 0;
  bool icache_on = false, load_delay_off = false;
};

TEST_F(Differential, WorkloadTranslatedAndInterpretedEndAlike) {
  const End t = translated();
  const End i = interpreted();
  EXPECT_EQ(t.cpu.gpr[mips::v0], 3u) << "every round sorted";
  const uint32_t results = im.sym.at("results");
  EXPECT_EQ(peek(results + 15 * 4), 0x600DF00Du);
  EXPECT_GT(insns_run, 100000u);
  expect_same(t, i);
}

TEST_F(Differential, AlikeWithTheInstructionCacheOn) {
  icache_on = true;
  const End t = translated();
  const End i = interpreted();
  expect_same(t, i);
  EXPECT_GT(t.cycles, translated_without_cache());
}

TEST_F(Differential, AlikeWithTheLoadDelayModelOff) {
  load_delay_off = true;
  const End t = translated();
  const End i = interpreted();
  expect_same(t, i);
  testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
}

// Hand-written code with every instruction class outside the traps.
class DifferentialIsa : public Differential {
 protected:
  void SetUp() override {
    Differential::SetUp();
    im = guestrun::load_image(RAMISA_EXE, RAMISA_SYM);
    tr = {Ramisa_dispatch_key, Ramisa_dispatch_find};
  }
};

TEST_F(DifferentialIsa, EveryInstructionClassTranslatedAndInterpretedEndAlike) {
  each_mode([&](const End &t) {
    EXPECT_EQ(t.cpu.gpr[mips::v0], 0x600Du) << "ran to the end";
    EXPECT_GT(insns_run, 300u);
    EXPECT_EQ(t.cpu.gpr[mips::v1], 1u + 1u + 1u + 1u + 16u) << "calls: two linking branches, jal, jalr, jalr s3";
    EXPECT_EQ(t.cpu.gpr[mips::t8], 16u * 3u + 7u + 4u * 5u) << "every delay slot ran once";
    EXPECT_EQ(t.cpu.gpr[mips::t9], 0x52D9u) << "the branches not taken";
    // lw 0x80FF7F01 then lwl of 0x12345678 at byte 1; lh 0xFFFE then lwr of it at byte 2
    const uint32_t merge = im.sym.at("isa_merge");
    EXPECT_EQ(peek(merge), 0x56787F01u);
    EXPECT_EQ(peek(merge + 4), 0xFFFF1234u);
  });
}

// Functions that jump and branch into each other's blocks, share return blocks and switch through
// tables into other functions (crossjumps.py): code several functions reach is translated once,
// and the run leaves one function for another's label where the other holds it.
class DifferentialCrossJumps : public Differential {};

TEST_F(DifferentialCrossJumps, SharedCodeTranslatedAndInterpretedEndAlike) {
  // seeds 4 and 6: a switch whose code another function keeps, and a return block one function
  // both falls into and branches to
  const struct {
    const char *exe, *sym;
    guestrun::Translation tr;
  } programs[] = {{RAMXJUMP2_EXE, RAMXJUMP2_SYM, {Ramxjump2_dispatch_key, Ramxjump2_dispatch_find}},
                  {RAMXJUMP4_EXE, RAMXJUMP4_SYM, {Ramxjump4_dispatch_key, Ramxjump4_dispatch_find}},
                  {RAMXJUMP6_EXE, RAMXJUMP6_SYM, {Ramxjump6_dispatch_key, Ramxjump6_dispatch_find}}};
  for (const auto &p : programs) {
    SCOPED_TRACE(p.exe);
    im = guestrun::load_image(p.exe, p.sym);
    tr = p.tr;
    each_mode([&](const End &) {
      EXPECT_GT(insns_run, 30000u) << "the budget ran out in many blocks of many functions";
    });
  }
}

}  // namespace
