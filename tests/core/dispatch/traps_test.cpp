// The exceptions instructions raise, the dispatch-miss path (jump stubs, the sentinel, the fetches
// that fault, the fail-fast switch and its fatal report in psx_crash.txt, death tests in a fresh
// copy of the binary), the bail ledger and the return-address tripwire.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cpu/psx_fiber.h"
#include "core/cpu/traps.h"
#include "core/services.h"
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

// An address with no translated code and no stub that the interpreter cannot take (without it:
// the services' stand-in) is recorded and stops the dispatch, with no report.
TEST_F(Traps, NotAStubIsRecordedAndStopsWithFailFastOff) {
  const auto run = psx_services.dirty_ram_run_untranslated;
  psx_services.dirty_ram_run_untranslated = [](CPUState *, uint32_t, uint32_t) -> int32_t { return 0; };
  const uint64_t seq = crash_trace_unknown_seq_get();
  poke(0x80010000u, 0x3C010001u); // lui at, 1
  poke(0x80010004u, 0x34212000u); // ori at, at, 0x2000
  poke(0x80010008u, 0x00400008u); // jr v0: another register
  cpu.pc = 0x1234;
  psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000u);
  psx_services.dirty_ram_run_untranslated = run;
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_pc0_reason, 4);
  EXPECT_GE(crash_trace_unknown_seq_get(), seq); // the run report's record (a stand-in may keep none)
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE)); // no report
}

// A word that is no instruction is the guest's: it raises the reserved-instruction exception
// where it lies, and the guest goes on at the vector.
TEST_F(Traps, AMissOnAWordThatIsNoInstructionRaisesItsException) {
  poke(0x80010000u, 0xFC000000u); // primary opcode 0x3F
  cpu.cop0[PSX_COP0_SR] = 0x00000401u;
  cpu.gpr[31] = 0;
  psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000u); // the no-ops at the vector run on
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010000u);
  EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, PSX_EXC_RI);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000404u);
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE));
}

// Fetches that find no memory raise the instruction bus error at the target; a misaligned target
// raises the address error there (BadVaddr and EPC both the target). RAM, the ROM and the
// expansion regions are fetched from.
TEST_F(Traps, FetchesThatFaultRaiseTheirExceptionAtTheTarget) {
  const struct {
    uint32_t target;
    uint32_t code; // 0: fetched (the interpreter runs the word there)
  } cases[] = {
      {0x1F800000u, PSX_EXC_IBE}, {0x9F8003FCu, PSX_EXC_IBE}, // the scratchpad
      {0xBF801070u, PSX_EXC_IBE}, {0x1F801820u, PSX_EXC_IBE}, // interrupt and MDEC registers
      {0x1F802000u, PSX_EXC_IBE}, {0x00800000u, PSX_EXC_IBE}, // expansion 2's ports, past the RAM mirrors
      {0x1FC80000u, PSX_EXC_IBE}, {0xFFFE0130u, PSX_EXC_IBE}, // past the ROM, KSEG2
      {0x80010002u, PSX_EXC_ADEL}, {0xBFC00001u, PSX_EXC_ADEL},
      {0x1F000000u, 0}, {0x1FA00000u, 0}, {0x80600000u, 0}, {0xBFC7FFFCu, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.target);
    EXPECT_EQ(psx_fetch_bus_error(c.target), c.code == PSX_EXC_IBE ? 1 : 0);
    if (!c.code)
      continue;
    cpu.cop0[PSX_COP0_SR] = 0x00400001u;
    cpu.cop0[PSX_COP0_BADVADDR] = 0x5555u;
    cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u;
    psx_unknown_dispatch(&cpu, c.target, c.target & 0x1FFFFFFFu);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.target);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.code << 2);
    EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.code == PSX_EXC_ADEL ? c.target : 0x5555u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400004u);
  }
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE));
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

// BREAK, overflow and the address errors of loads and stores are the guest's exceptions: EPC
// the instruction, the code, BadVaddr for an address error, the SR push, the vector by BEV; IP
// and the software-interrupt bits of CAUSE stay, BD and CE are cleared.
TEST_F(Traps, InstructionTrapsRaiseTheirExceptions) {
  poke(0x80010010u, 0x8C820002u); // lw v0, 2(a0)
  poke(0x80010014u, 0xA4820003u); // sh v0, 3(a0)
  poke(0x80010018u, 0xE8820002u); // swc2 2, 2(a0)
  struct Case {
    const char *what;
    void (*take)(CPUState *);
    uint32_t epc, code, badv;
  } cases[] = {
      {"break", [](CPUState *c) { psx_break(c, 0x1C00u, 0x80012344u); }, 0x80012344u, PSX_EXC_BP, 0x5555u},
      {"overflow", [](CPUState *c) { c->pc = 0x80010020u; psx_arith_overflow(c); }, 0x80010020u, PSX_EXC_OV, 0x5555u},
      {"lw", [](CPUState *c) { psx_unaligned_access(c, 0x80100002u, 0x80010010u); }, 0x80010010u, PSX_EXC_ADEL,
       0x80100002u},
      {"sh", [](CPUState *c) { psx_unaligned_access(c, 0x80100003u, 0x80010014u); }, 0x80010014u, PSX_EXC_ADES,
       0x80100003u},
      {"swc2", [](CPUState *c) { psx_unaligned_access(c, 0x80100002u, 0x80010018u); }, 0x80010018u, PSX_EXC_ADES,
       0x80100002u},
  };
  for (const Case &c : cases) {
    for (const uint32_t bev : {0u, 0x00400000u}) {
      SCOPED_TRACE(testing::Message() << c.what << " bev " << bev);
      cpu.cop0[PSX_COP0_SR] = bev | 0x00000405u;
      cpu.cop0[PSX_COP0_CAUSE] = 0xB0000700u | (9u << 2);
      cpu.cop0[PSX_COP0_BADVADDR] = 0x5555u;
      c.take(&cpu);
      EXPECT_EQ(cpu.pc, bev ? 0xBFC00180u : 0x80000080u);
      EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.epc);
      EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000700u | (c.code << 2));
      EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.badv);
      EXPECT_EQ(cpu.cop0[PSX_COP0_SR], bev | 0x00000414u);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE));
}

// The exception of every class of word the CPU does not execute, by mode and enable bits.
TEST(InstructionFault, ReservedAndUnusableByModeAndEnableBits) {
  constexpr uint32_t kUser = 2u, kCu0 = 1u << 28, kCu1 = 1u << 29, kCu2 = 1u << 30, kCu3 = 1u << 31;
  constexpr uint32_t RI = PSX_EXC_RI, CPU = PSX_EXC_CPU;
  const struct {
    uint32_t word, sr, fault;
  } cases[] = {
      {0x43E00000u, 0, RI},               // a COP0 command other than RFE
      {0x42000001u, 0, RI},               // TLBR
      {0x42000010u, 0, 0},                // RFE
      {0x42000010u, kUser, CPU},          // RFE in user mode
      {0x42000010u, kUser | kCu0, 0},     // ... with COP0 enabled for it
      {0x40026000u, 0, 0},                // mfc0 v0, SR
      {0x40026000u, kUser, CPU},          // ... in user mode
      {0x40028000u, kUser, 0},            // mfc0 v0, $16: the unassigned registers read anywhere
      {0x40020000u, 0, RI},               // mfc0 v0, $0
      {0x40025000u, 0, RI},               // mfc0 v0, $10
      {0x40426000u, 0, RI},               // cfc0: no control registers
      {0x40826000u, 0, 0},                // mtc0 v0, SR
      {0x40826000u, kUser, CPU},          // ... in user mode
      {0x41000000u, 0, CPU},              // bc0f: in every mode
      {0xC0820000u, 0, CPU},              // lwc0
      {0xE0820000u, kCu0, CPU},           // swc0
      {0x4A180001u, 0, CPU | 2u << 8},    // RTPS without CU2
      {0x4A180001u, kCu2, 0},             // ... with it
      {0x48020000u, kUser | kCu2, 0},     // mfc2 in user mode: by CU2 alone
      {0xC8820000u, 0, CPU | 2u << 8},    // lwc2 without CU2
      {0xE8820000u, kCu2, 0},             // swc2 with it
      {0x49000000u, kCu2, RI},            // bc2f
      {0x44020000u, 0, CPU | 1u << 8},    // mfc1
      {0x44020000u, kCu1, RI},            // ... enabled, with no coprocessor 1
      {0x4C000000u, 0, CPU | 3u << 8},    // cop3
      {0xCC820000u, kCu3, RI},            // lwc3 enabled
      {0xE4820000u, 0, CPU | 1u << 8},    // swc1
      {0x00000001u, 0, RI},               // SPECIAL 0x01
      {0x0000000Fu, 0, RI},               // SYNC (not in MIPS I)
      {0x0000003Fu, kUser, RI},
      {0x00000000u, 0, 0},                // nop
      {0x0000000Du, kUser, 0},            // break runs (and raises its own exception)
      {0x04130000u, 0, 0},                // REGIMM rt 0x13: a BGEZAL
      {0x60000000u, 0, RI}, {0x9C000000u, 0, RI}, {0xB0000000u, 0, RI}, {0xFC000000u, 0, RI},
      {0x8C000000u, kUser, 0}, {0xB8000000u, 0, 0}, {0x3C010001u, 0, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(psx_instruction_fault(c.word, c.sr), c.fault) << std::hex << c.word << " sr " << c.sr;
}

// The exception is taken at the instruction, CE naming the coprocessor; a word that runs takes
// none.
TEST_F(Traps, InstructionExceptionTakesTheFaultOfTheWord) {
  cpu.cop0[PSX_COP0_SR] = 0x00000006u; // user mode, interrupts off, previous pair set
  cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u;
  cpu.pc = 0x1234u;
  EXPECT_EQ(psx_instruction_exception(&cpu, 0x00000000u, 0x80010000u), 0);
  EXPECT_EQ(cpu.pc, 0x1234u);
  EXPECT_EQ(psx_instruction_exception(&cpu, 0x4C000000u, 0x80010004u), 1);
  EXPECT_EQ(cpu.pc, 0x80000080u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010004u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], (3u << 28) | (PSX_EXC_CPU << 2));
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00000018u);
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
            "\xE2\x80\x94 the seeds file named by [recompiler] seeds in the BIOS profile \xE2\x80\x94 and regen; "
            "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n\n");
}

// With the BIOS's seeds file known, the hint names it: the place the generator reads seeds from.
TEST_F(TrapReports, FailFastHintNamesTheSeedsFile) {
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1);
  psx_traps_reset();
  psx_dispatch_miss_seeds("", "/games/bios/scph_seeds.txt");
  EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0xBFC7F000u, 0x1FC7F000u), testing::ExitedWithCode(1), "");
  EXPECT_NE(crash_file().find("seed it \xE2\x80\x94 /games/bios/scph_seeds.txt \xE2\x80\x94 and regen"),
            std::string::npos)
      << crash_file();
  psx_dispatch_miss_seeds("", "");
}

TEST_F(Traps, FailFastOffOnlyWithALeadingZero) {
  for (const char *value : {"0", "0x", "00"}) {
    testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", value);
    psx_traps_reset();
    cpu.pc = 1;
    cpu.cop0[PSX_COP0_EPC] = 0;
    psx_unknown_dispatch(&cpu, 0xBFC7F000u, 0x1FC7F000u);
    // the interpreter runs the ROM's no-ops there up to its end, where the fetch faults
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0xBFC80000u) << value;
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, PSX_EXC_IBE) << value;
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
