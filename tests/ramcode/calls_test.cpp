// Calls from interpreted code into translated code through the real dispatch routine: the callee
// runs natively and returns into the interpreter, which goes on after the call. The test backend
// serves the workload's translated functions wherever RAM is not marked as run-time code.
#include <gtest/gtest.h>

#include "core/cpu/traps.h"

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/psx_bios_backend.h"
#include "ramcode/interp_calls.h"
#include "tests/ramcode/guest_run.h"
#include "tests/ramcode/ramcode_fixture.h"
#include "tests/support/switches.h"

using namespace mips;

namespace {

void dispatch_mode(CPUState *cpu, uint32_t target) { psx_dispatch_impl(cpu, target, 0); }

const PsxBiosImage kImage{0, 0, 0, 0, 0, 0x80000, 0, 0, "", "RAMWORK", 0};

// The backend serves the translated functions of RAM that is not run-time code at activation.
std::vector<DispatchTableEntry> s_table;
PsxBiosBackend s_backend{&kImage, dispatch_mode, psx_dispatch_impl, nullptr, 0, Ramwork_dispatch_key,
                         nullptr, nullptr, 0};

void activate_clean_table() {
  s_table.clear();
  for (uint32_t i = 0; i < Ramwork_dispatch_table_count; ++i)
    if (!dirty_ram_is_dirty(Ramwork_dispatch_table[i].key)) s_table.push_back(Ramwork_dispatch_table[i]);
  s_backend.dispatch_table = s_table.data();
  s_backend.dispatch_count = (uint32_t)s_table.size();
  psx_bios_activate(&s_backend);
}

class Calls : public RamcodeTest {
 protected:
  void SetUp() override {
    RamcodeTest::SetUp();
    im = guestrun::load_image(RAMWORK_EXE, RAMWORK_SYM);
    fresh();
    activate_clean_table();
  }
  void TearDown() override {
    psx_bios_active = nullptr;
    RamcodeTest::TearDown();
  }
  void fresh() {
    RamcodeTest::SetUp();
    cpu.cop0[PSX_COP0_SR] = 0x40400000u; // BEV, the GTE usable
    guestrun::place(im);
    // The workload's text is trusted; everything from kCode up is run-time code.
    g_text_image_lo = im.t_addr & 0x1FFFFFu;
    g_overlay_region_floor = kCode & 0x1FFFFFu;
  }
  uint32_t sym(const char *name) const { return im.sym.at(name); }

  struct End {
    CPUState cpu;
    std::vector<uint8_t> ram;
    uint64_t cycles;
  };
  End run_whole(bool interpret_main) {
    fresh();
    if (interpret_main)  // main's pages become run-time code; the library pages stay translated
      dirty_ram_mark_executable_range(im.t_addr & 0x1FFFFFu, (sym("ramwork_crc32") - im.t_addr) & 0x1FFFFFu);
    activate_clean_table();
    psx_dispatch(&cpu, im.pc0);
    return End{cpu, std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE),
               psx_get_cycle_count()};
  }

  guestrun::Image im;
};

TEST_F(Calls, JalIntoTranslatedCodeReturnsIntoTheInterpreter) {
  for (uint32_t i = 0; i < 8; ++i) poke(kData + 4 * i, i);
  cpu.gpr[a0] = kData;
  cpu.gpr[a1] = 8;
  code(kCode, {jal(sym("ramwork_is_sorted")), nop(), addiu(v1, v0, 100), jr(zero), nop()});
  const uint64_t blocks = g_dirty_ram_blocks_run, hits = g_dispatch_static_hits;
  ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.gpr[v0], 1u) << "the translated callee ran";
  EXPECT_EQ(cpu.gpr[v1], 101u) << "the interpreter went on after the call";
  EXPECT_EQ(g_nl_exit_code, 13);
  EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1) << "one block: the call did not end it";
  EXPECT_GT(g_dispatch_static_hits, hits);
  EXPECT_EQ(g_exec_phase, 0);
}

TEST_F(Calls, WatchedJalrRecordsTheCall) {
  cpu.gpr[a0] = kData;
  cpu.gpr[a1] = 1;
  cpu.gpr[t9] = sym("ramwork_is_sorted");
  code(kCode, {jalr(t9), nop(), jr(zero), nop()});
  g_callret_lo = kCode;
  g_callret_hi = kCode + 4;
  const uint64_t seq = g_callret_seq;
  ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
  g_callret_lo = g_callret_hi = 0;
  ASSERT_EQ(g_callret_seq, seq + 1);
  const CallRetRecord &r = g_callret_ring[seq & (CALLRET_RING_SIZE - 1)];
  EXPECT_EQ(r.call_pc, kCode);
  EXPECT_EQ(r.target, sym("ramwork_is_sorted"));
  EXPECT_EQ(r.ra, kCode + 8);
  EXPECT_EQ(r.exit_code, 13u);
  EXPECT_EQ(r.exit_v0, 1u);
  EXPECT_GE(r.static_hits, 1u);
}

TEST_F(Calls, JalToDirtyRamThatDoesNotDecodeIsANestedCall) {
  poke(kCode + 0x100, 0xFFFFFFFFu);
  code(kCode, {jal(kCode + 0x100), nop(), jr(zero), nop()});
  // Nothing can run there: the nested dispatch ends in the unknown-dispatch report.
  testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1");
  psx_traps_reset();
  EXPECT_EXIT(dirty_ram_dispatch(&cpu, kCode, 0), ::testing::ExitedWithCode(1), "");
  testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
  psx_traps_reset();
}

// The whole workload through the dispatch routine: main interpreted with its calls into the
// translated library, against everything translated.
TEST_F(Calls, MixedRunMatchesTheTranslatedRun) {
  const End t = run_whole(false);
  g_nl_exit_code = 0;
  const End m = run_whole(true);
  EXPECT_EQ(g_nl_exit_code, 13) << "calls into the library returned into the interpreter";
  EXPECT_EQ(t.cpu.gpr[v0], 3u);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(t.cpu.gpr[r], m.cpu.gpr[r]) << "r" << r;
  EXPECT_TRUE(t.ram == m.ram);
  EXPECT_EQ(t.cycles, m.cycles);
}

}  // namespace
