// CPU traps and the dispatch-miss path: jump stubs, the sentinel, the fail-fast switch, the fatal
// reports in psx_crash.txt (death tests in a fresh copy of the binary), the bail ledger and the
// return-address tripwire.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cpu/psx_fiber.h"
#include "core/cpu/traps.h"
#include "debug/debug_server.h"
#include "debug/dispatch_trace.h"
#include "ramcode/dirty_ram.h"
#include "tests/core/dispatch/hand_bios.h"
#include "tests/support/test_support.h"
#include "tests/support/switches.h"

using namespace handbios;

namespace {

std::string crash_file() { return testsupport::read_text(PSX_CRASH_FILE); }

class Traps : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    std::remove(PSX_CRASH_FILE);
  }
};

class TrapReports : public Traps, public FreshProcessDeathTests {};

TEST(Dispatchable, ZeroAndTheSentinelAreNot) {
  EXPECT_EQ(psx_is_dispatchable(0), 0);
  EXPECT_EQ(psx_is_dispatchable(0x80000048u), 0);
  EXPECT_EQ(psx_is_dispatchable(0xBFC00000u), 1);
  EXPECT_EQ(psx_is_dispatchable(0x00000048u), 1);
}

TEST_F(Traps, JumpStubsAreFollowed) {
  struct Case {
    const char *what;
    uint32_t words[7];
    uint32_t expect_pc;
  } cases[] = {
      {"j", {0x08012345u}, 0x80048D14u},
      {"jr a0", {0x00800008u}, 0x80023456u},
      {"lui/ori/jr", {0x3C018001u, 0x34212000u, 0x00200008u}, 0x80012000u},
      {"lui/addiu/jr", {0x3C018001u, 0x24219000u, 0x00200008u}, 0x80009000u},
      {"addiu/jr", {0x24080400u, 0x01000008u, 0x24050009u}, 0x00000400u},
      // lui v1, 0x8002; addiu v1, v1, 0x100; sll v0, a1, 2; addu v1, v1, v0; lw v1, 0(v1); jr v1
      {"jump table", {0x3C038002u, 0x24630100u, 0x00051080u, 0x00621821u, 0x8C630000u, 0x00600008u},
       0x80031234u},
      // the same with a nop before the jr
      {"jump table, nop", {0x3C038002u, 0x24630100u, 0x00051080u, 0x00621821u, 0x8C630000u, 0, 0x00600008u},
       0x80031234u},
  };
  for (const Case &c : cases) {
    reset_cpu();
    cpu.gpr[4] = 0x80023456u;
    cpu.gpr[5] = 3; // the jump-table index
    for (int i = 0; i < 7; ++i)
      poke(0x80010000u + 4u * i, c.words[i]);
    poke(0x80020100u + 12, 0x80031234u); // table base + 4 * index
    psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000u);
    EXPECT_EQ(cpu.pc, c.expect_pc) << c.what;
    if (std::string(c.what) == "addiu/jr") {
      EXPECT_EQ(cpu.gpr[5], 9u) << "the delay slot's ADDIU";
    }
  }
}

TEST_F(Traps, NotAStubIsRecordedAndStopsWithFailFastOff) {
  const uint64_t seq = crash_trace_unknown_seq_get();
  poke(0x80010000u, 0xFC000000u); // no instruction: the interpreter cannot run it either
  poke(0x80010004u, 0x34212000u); // ori at, at, 0x2000
  poke(0x80010008u, 0x00400008u); // jr v0: another register
  cpu.pc = 0x1234;
  psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_pc0_reason, 4);
  EXPECT_GE(crash_trace_unknown_seq_get(), seq); // the run report's record (a stand-in may keep none)
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE)); // no report
}

// Code with no translated function that the interpreter can run runs there, with fail-fast off
// (the default): the first run of each address is logged, recorded and appended to the seeds file
// of the image that holds it; later runs of it are not.
TEST_F(Traps, AMissTheInterpreterCanRunRunsThereOnceLoggedAndSeeded) {
  testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
  psx_traps_reset();
  testsupport::TempDir dir;
  const std::string seeds = dir.file("bios_seeds.txt");
  testsupport::write_text(seeds, "# the user's own seeds\n80000540 k_entry"); // no final newline
  psx_dispatch_miss_seeds("", seeds.c_str());
  const uint32_t fn = 0x80002000u; // in the kernel window, no key of the table
  poke(fn, 0x24020007u);           // addiu v0, zero, 7
  poke(fn + 4, 0x03E00008u);       // jr ra
  poke(fn + 8, 0x24030009u);       // addiu v1, zero, 9 (the delay slot)
  const uint64_t seq = crash_trace_unknown_seq_get();
  testing::internal::CaptureStderr();
  for (int run = 0; run < 3; ++run) {
    cpu.gpr[2] = cpu.gpr[3] = 0;
    cpu.gpr[31] = 0; // returns to nothing: the dispatch ends
    cpu.pc = 1;
    psx_unknown_dispatch(&cpu, fn, 0x2000u);
    EXPECT_EQ(cpu.gpr[2], 7u) << run;
    EXPECT_EQ(cpu.gpr[3], 9u) << run;
    EXPECT_EQ(cpu.pc, 0u) << run;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "ferrule runtime: no translated code at 0x80002000: it runs in the interpreter; added to " + seeds +
                     " for the next generate\n");
  EXPECT_EQ(testsupport::read_text(seeds),
            "# the user's own seeds\n80000540 k_entry\n80002000  # ran in the interpreter: no translated code\n");
  EXPECT_EQ(psx_dispatch_miss_count(), 1u);
  EXPECT_EQ(psx_dispatch_miss_get(0), fn);
  EXPECT_GE(crash_trace_unknown_seq_get(), seq); // the run report's record (a stand-in may keep none)
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE));

  // A seeds file that already names the address is left alone; code outside every translated
  // image (here RAM above the text) is only logged.
  psx_traps_reset();
  testsupport::write_text(seeds, "80002000\n");
  psx_unknown_dispatch(&cpu, fn, 0x2000u);
  EXPECT_EQ(testsupport::read_text(seeds), "80002000\n");
  poke(0x80120000u, 0x24020001u); // addiu v0, zero, 1
  poke(0x80120004u, 0x03E00008u); // jr ra
  poke(0x80120008u, 0);
  testing::internal::CaptureStderr();
  psx_unknown_dispatch(&cpu, 0x80120000u, 0x120000u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ferrule runtime: no translated code at 0x80120000: it runs in the interpreter\n");
  psx_dispatch_miss_seeds(nullptr, nullptr);
}

TEST_F(Traps, ZeroTheSilentKeyAndTheSentinel) {
  cpu.pc = 5;
  psx_unknown_dispatch(&cpu, 0, 0);
  EXPECT_EQ(cpu.pc, 0u);

  cpu.pc = 5;
  psx_unknown_dispatch(&cpu, 0x80000E10u, 0xE10u);
  EXPECT_EQ(cpu.pc, 0u);

  // The sentinel outside a handler: an armed resume pc continues there.
  g_async_rfe_resume_pc = 0x80010100u;
  const uint64_t fired = g_async_rfe_fire_count;
  psx_unknown_dispatch(&cpu, 0x80000048u, 0x48u);
  EXPECT_EQ(cpu.pc, 0x80010100u);
  EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
  EXPECT_EQ(g_sentinel_reach_async, 0x80010100u);
  g_async_rfe_resume_pc = 0;
  // Without one, the words there are followed like any stub (here: the no-op the delivery wrote
  // and nothing after it, so the guest stops).
  psx_unknown_dispatch(&cpu, 0x80000048u, 0x48u);
  EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(TrapReports, BreakReportsPcAndFiveDigitCode) {
  EXPECT_EXIT(psx_break(&cpu, 0x1C00u, 0x80012344u), testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_file(), "BREAK @ PC=0x80012344, code=0x01C00\n");
}

// With a handler installed at the vector the overflow is the guest's exception, by BEV.
TEST_F(Traps, OverflowRaisesTheExceptionToTheGuestsHandler) {
  poke(0x80000080u, 0x3C1A8000u); // lui k0, 0x8000: a handler
  cpu.pc = 0x80010020u;
  cpu.cop0[PSX_COP0_SR] = 0x00000405u;
  cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u | (9u << 2);
  psx_arith_overflow(&cpu);
  EXPECT_EQ(cpu.pc, 0x80000080u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010020u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000300u | (12u << 2));
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000414u);
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE));
}

// Without a handler at the vector (all ones or zero) the overflow ends the run with its report.
TEST_F(TrapReports, OverflowReportsTheCpuPc) {
  cpu.pc = 0x80010020u;
  EXPECT_EXIT(psx_arith_overflow(&cpu), testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_file(), "OVERFLOW @ PC=0x80010020\n");
}

TEST_F(TrapReports, UnalignedAccessListsRegistersAndTheCallbackTable) {
  cpu.gpr[31] = 0x80010008u;
  cpu.gpr[2] = 2;
  cpu.gpr[4] = 4;
  cpu.gpr[25] = 25;
  cpu.gpr[16] = 16;
  cpu.gpr[17] = 17;
  cpu.gpr[18] = 18;
  poke(0x800DFEE0u + 4 * 3, 0xCAFEF00Du);
  poke(0x800DFF0Cu, 0x5A5A5A5Au);
  EXPECT_EXIT(psx_unaligned_access(&cpu, 0x80100002u, 0x80010010u), testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_file(),
            "ADEL: addr=0x80100002 PC=0x80010010 ra=0x80010008 v0=0x00000002 a0=0x00000004 t9=0x00000019 (hit #1)\n"
            "  Callback table at 0x800DFEE0: [0]=0x00000000 [1]=0x00000000 [2]=0x00000000 [3]=0xCAFEF00D "
            "[4]=0x00000000 [5]=0x00000000 [6]=0x00000000 [7]=0x00000000 [8]=0x00000000 [9]=0x00000000 "
            "[10]=0x00000000\n  Mask=0x5A5A5A5A s0=0x00000010 s1=0x00000011 s2=0x00000012\n");
}

TEST_F(TrapReports, MisalignedTargetReportsItsAlignedFormAndRamScan) {
  poke(0x80000400u, 0x80010002u); // the bad target stored in RAM
  cpu.gpr[31] = 0x80012000u;
  EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80010002u, 0x10002u), testing::ExitedWithCode(1),
              "DISPATCH FATAL: misaligned target 0x80010002");
  const std::string text = crash_file();
  EXPECT_EQ(text.rfind("DISPATCH FATAL: misaligned target 0x80010002\n  aligned form: 0x80010000\n"
                       "  physical:     0x00010002\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("  $ra:          0x80012000\n"), std::string::npos);
  EXPECT_NE(text.find("\n  dispatch_tail (last "), std::string::npos);
  EXPECT_NE(text.find("\n  RAM scan for 0x80010002:\n    RAM[0x80000400] = 0x80010002\n"), std::string::npos);
  EXPECT_NE(text.find("\n  RAM scan for 0x80010000:\n    (not found in 2MB PSX RAM)\n"), std::string::npos);
}

TEST_F(TrapReports, FailFastUnknownDispatchWhenSwitchedOn) {
  testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1");
  psx_traps_reset();
  cpu.gpr[31] = 0x80010008u;
  cpu.gpr[4] = 0xA0;
  cpu.gpr[5] = 0xA1;
  EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0xBFC7F000u, 0x1FC7F000u), testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_file(),
            "FAIL-FAST unknown dispatch: addr=0xBFC7F000 phys=0x1FC7F000 ra=0x80010008 a0=0x000000A0 a1=0x000000A1 "
            "\xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it "
            "\xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to "
            "survive-and-log instead)\n\n");
}

TEST_F(Traps, FailFastOffOnlyWithALeadingZero) {
  for (const char *value : {"0", "0x", "00"}) {
    testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", value);
    psx_traps_reset();
    cpu.pc = 1;
    psx_unknown_dispatch(&cpu, 0xBFC7F000u, 0x1FC7F000u);
    EXPECT_EQ(cpu.pc, 0u) << value;
  }
}

TEST_F(TrapReports, FailFastWithAnEmptyValue) {
  testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "");
  psx_traps_reset();
  EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0xBFC7F000u, 0x1FC7F000u), testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_file().rfind("FAIL-FAST unknown dispatch: addr=0xBFC7F000", 0), 0u);
}

TEST(BailLedger, CountsBySiteAndWildPcAndReportsTheTop) {
  psx_traps_reset();
  uint32_t ra = 1, wild = 1, sp = 1, gsp = 1, unique = 1;
  uint64_t count = 1;
  psx_bail_ledger_top(&ra, &wild, &sp, &gsp, &count, &unique);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(unique, 0u);
  EXPECT_EQ(ra, 0u);

  psx_bail_record(0x80010000u, 0x801FFF00u, 0x80020000u, 0x801FFEF0u);
  psx_bail_record(0x80011000u, 0x801FFF00u, 0x80021000u, 0x801FFEF0u);
  psx_bail_record(0x80011000u, 0x801FFF00u, 0x80021000u, 0x801FFEF0u);
  psx_bail_ledger_top(&ra, &wild, &sp, &gsp, &count, &unique);
  EXPECT_EQ(ra, 0x80011000u);
  EXPECT_EQ(wild, 0x80021000u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(unique, 2u);
  EXPECT_EQ(g_bail_first_wild_pc, 0x80020000u); // the first record is latched
  EXPECT_EQ(g_bail_first_site_ra, 0x80010000u);
  psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

  // Keys sharing one home slot take the following ones; past 16 the home entry counts them.
  psx_traps_reset();
  const uint32_t home_ra = 0; // home index = (wild * 0x9E37) & 0x3FF with site ra 0
  for (uint32_t i = 0; i < 20; ++i)
    psx_bail_record(home_ra, 0, 0x400u * i * 0x10000u, 0); // wild * 0x9E37 ≡ 0 (mod 1024)
  psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, &count, &unique);
  EXPECT_EQ(unique, 16u);
  EXPECT_EQ(count, 5u); // the home entry: its own record and the four that found no room
}

TEST(RaTripwire, LatchesOnceWhenRaBecomesOne) {
  psx_traps_reset();
  CPUState cpu{};
  cpu.gpr[31] = 1;
  cpu.gpr[29] = 0x801FFF00u;
  psx_ra_tripwire(&cpu, 1, 0x80010000u, 7); // ra was already 1: nothing
  EXPECT_EQ(g_ra_tw_latched, 0);
  psx_ra_tripwire(&cpu, 0x80012345u, 0x80010004u, 8);
  EXPECT_EQ(g_ra_tw_latched, 1);
  EXPECT_EQ(g_ra_tw_prev_ra, 0x80012345u);
  EXPECT_EQ(g_ra_tw_pc, 0x80010004u);
  EXPECT_EQ(g_ra_tw_site, 8u);
  EXPECT_EQ(g_ra_tw_sp, 0x801FFF00u);
  psx_ra_tripwire(&cpu, 0x80099999u, 0x80010008u, 9); // latched once
  EXPECT_EQ(g_ra_tw_pc, 0x80010004u);
}

} // namespace
