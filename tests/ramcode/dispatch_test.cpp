// RAM-code dispatch: which addresses it takes, how blocks end, the sentinel, the exceptions of
// words that are no instructions, the instruction guard, the recursion guard and the statistics.
#include "tests/ramcode/ramcode_fixture.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/traps.h"
#include "tests/support/switches.h"

using namespace mips;

namespace {

// Cases read the dispatcher's effects from the fixture's cpu and from global counters. The
// counters may hold totals from earlier dispatches, so checks on them compare against a value
// saved just before the call.
class Dispatch : public RamcodeTest {
 protected:
  // Returns 1 when the address was taken, even if the run ended in an exception or at the
  // instruction guard, and 0 when it was declined. Blocks here that end in jr(zero) finish with pc
  // 0.
  int32_t dispatch(uint32_t pc, uint32_t stop = 0) { return dirty_ram_dispatch(&cpu, pc, stop); }
};

TEST_F(Dispatch, DecodabilityTestAcceptsTheListedEncodings) {
  // SPECIAL function codes. They are tried with rs = 5, rt = 4, rd = 4 and a zero shift amount, so
  // only the low six bits vary.
  const uint32_t special[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0D, 0x10, 0x11,
                              0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                              0x26, 0x27, 0x2A, 0x2B};
  // Primary opcodes. 0x11 and 0x13 (COP1 and COP3) are absent, while 0x10 and 0x12 (COP0 and COP2)
  // are present. Opcodes 0 and 1 are left to the two loops that vary their sub-fields.
  const uint32_t primary[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                              0x0E, 0x0F, 0x10, 0x12, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x28,
                              0x29, 0x2A, 0x2B, 0x2E, 0x30, 0x32, 0x38, 0x3A};
  for (uint32_t fn = 0; fn < 64; ++fn) {
    const bool listed = std::find(std::begin(special), std::end(special), fn) != std::end(special);
    EXPECT_EQ(dirty_ram_word_decodable(0x00A42000u | fn) != 0, listed) << "SPECIAL " << fn;
  }
  for (uint32_t rt = 0; rt < 32; ++rt)
    EXPECT_EQ(dirty_ram_word_decodable(i_(0x01, 4, rt, 1)) != 0, rt == 0 || rt == 1 || rt == 16 || rt == 17);
  for (uint32_t op = 2; op < 64; ++op) {
    const bool listed = std::find(std::begin(primary), std::end(primary), op) != std::end(primary);
    // The low bits 0x1234 leave rs at 0, so COP0 and COP2 are tried here only in their
    // move-from-coprocessor form.
    EXPECT_EQ(dirty_ram_word_decodable((op << 26) | 0x1234u) != 0, listed) << "op " << op;
  }
  EXPECT_FALSE(dirty_ram_word_decodable(0xFFFFFFFFu));
  EXPECT_FALSE(dirty_ram_word_decodable(0xFFFFFFFDu));
}

TEST_F(Dispatch, ReachingTheStopPcEndsTheBlock) {
  // by falling through
  code(kCode, {addiu(v0, zero, 1), addiu(v0, v0, 1), addiu(v0, v0, 1)});
  // The stop address is the third addiu, which must not run: v0 stays 2 instead of becoming 3.
  ASSERT_EQ(dispatch(kCode, kCode + 8), 1);
  EXPECT_EQ(cpu.pc, kCode + 8);
  EXPECT_EQ(cpu.gpr[v0], 2u);
  // by a taken branch
  code(kCode, {beq(zero, zero, 3), addiu(v0, zero, 7), addiu(v0, v0, 1)});
  // The branch target is kCode + 4 + 3 * 4 = kCode + 16, the stop address. The delay slot still
  // sets v0 to 7, and the skipped word at kCode + 8 would have made it 8.
  ASSERT_EQ(dispatch(kCode, kCode + 16), 1);
  EXPECT_EQ(cpu.pc, kCode + 16);
  EXPECT_EQ(cpu.gpr[v0], 7u);
}

TEST_F(Dispatch, FallingIntoACleanPageLeavesAtItsFirstInstruction) {
  // Game text between text_lo and the floor is trusted unless marked: mark one page only.
  constexpr uint32_t kPage = 0x80020000u;
  dirty_ram_mark_executable_range(kPage & 0x1FFFFFu, 4096);
  // Two words fit at 0xFF8 and 0xFFC; the third lands on the next, unmarked page. If it ran, v0
  // would be 99.
  code(kPage + 0xFF8, {addiu(v0, zero, 3), addiu(v1, zero, 4), addiu(v0, zero, 99)});
  ASSERT_EQ(dispatch(kPage + 0xFF8), 1);
  EXPECT_EQ(cpu.pc, kPage + 0x1000);
  EXPECT_EQ(cpu.gpr[v0], 3u);
  EXPECT_EQ(cpu.gpr[v1], 4u);
  // The address left behind is also published as the expected successor, which the entry
  // statistics use to tell chained entries from unchained ones.
  EXPECT_EQ(g_dirty_interp_chain_target, kPage + 0x1000);
}

TEST_F(Dispatch, TrustedTextIsNotTakenButLowRamBelowTheTextIs) {
  code(0x80030000u, {nop()});
  EXPECT_EQ(dispatch(0x80030000u), 0) << "game text between text_lo and the floor";
  // Moving the text start up to 0x40000 puts 0x30000 below the image, so the address declined just
  // above becomes eligible.
  g_text_image_lo = 0x40000u;
  code(0x80030000u, {addiu(v0, zero, 5), jr(zero), nop()});
  ASSERT_EQ(dispatch(0x80030000u), 1) << "below the text image: admitted when it decodes";
  EXPECT_EQ(cpu.gpr[v0], 5u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_TRUE(dirty_ram_is_dirty(0x30000u)) << "and marked as run-time code";
  code(0x80040000u, {0xFFFFFFFFu});
  EXPECT_EQ(dispatch(0x80040000u), 0) << "a word that does not decode is not taken for code";
}

// A word that is no instruction, first or after others, raises its exception there; the block
// ends at the vector and nothing is reported as unsupported.
TEST_F(Dispatch, AWordThatIsNoInstructionRaisesItsException) {
  const struct {
    std::vector<uint32_t> words;
    // `at` is the byte offset of the faulting word, and `cause` holds the expected CE and ExcCode
    // fields.
    uint32_t at, cause;
  } cases[] = {
      {{0x0000003Fu}, 0, PSX_EXC_RI << 2},
      {{addiu(v0, zero, 1), addiu(v0, v0, 1), 0x4C000000u /* COP3 */}, 8, (3u << 28) | (PSX_EXC_CPU << 2)},
  };
  for (const auto &c : cases) {
    cpu.gpr[v0] = 0;
    // Set again for each case because taking an exception changes SR. BEV selects the 0xBFC00180
    // vector, and with CU3 clear the COP3 word raises coprocessor unusable with CE = 3.
    cpu.cop0[PSX_COP0_SR] = 0x40400000u;
    for (size_t i = 0; i < c.words.size(); ++i)
      poke(kCode + 4u * (uint32_t)i, c.words[i]);
    const uint64_t mid = g_dirty_ram_unsupported_midblock;
    ASSERT_EQ(dispatch(kCode), 1);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + c.at);
    // The mask keeps BD, CE and ExcCode, so BD must be clear as well: neither word sits in a delay
    // slot.
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0xF000007Cu, c.cause);
    // Instructions ahead of the faulting word keep their results: the two addiu leave 2.
    EXPECT_EQ(cpu.gpr[v0], c.words.size() > 1 ? 2u : 0u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, mid);
  }
}

TEST_F(Dispatch, SentinelOutsideAnExceptionEndsWithNoSuccessor) {
  // Starts cleared, so the 1 checked below comes from this dispatch.
  g_pczero_latched = 0;
  const uint64_t dirty = g_sentinel_reach_dirty, traps = g_sentinel_reach_traps, zero_pc = g_pczero_count;
  cpu.gpr[ra] = 0x80045670u;
  // A nonzero start value shows that the dispatch itself writes pc 0.
  cpu.pc = 0x1234u;
  ASSERT_EQ(dispatch(0x80000048u), 1);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_sentinel_reach_dirty, dirty + 1);
  EXPECT_EQ(g_sentinel_reach_traps, traps + 1);
  EXPECT_EQ(g_pczero_count, zero_pc + 1);
  EXPECT_EQ(g_pczero_latched, 1);
  EXPECT_EQ(g_pczero_addr, 0x80000048u);
  EXPECT_EQ(g_pczero_ra, 0x80045670u);
  EXPECT_EQ(g_exec_phase, 0) << "restored";
  EXPECT_EQ(g_dirty_interp_active, 0);
}

TEST_F(Dispatch, InstructionGuardYieldsAfterAMillionInstructions) {
  // The branch at kCode + 4 goes to kCode + 8 - 8 = kCode, a loop with no exit of its own.
  code(kCode, {addiu(v0, v0, 1), beq(zero, zero, -2), nop()});
  const uint64_t yields = g_dirty_ram_guard_yields;
  const DirtyRamPcEntry *e0 = dirty_ram_pc_entry(kCode & 0x1FFFFFFFu);
  // The address may have no entry before its first dispatch; its count then starts at 0.
  const uint64_t insns0 = e0 ? e0->insns : 0;
  ASSERT_EQ(dispatch(kCode), 1);
  EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
  EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
  // 1,000,000 counted instructions: the addiu and the branch (its delay slot is not counted
  // in the dispatch's own count), so 500,000 turns, ending after a branch at the addiu.
  EXPECT_EQ(cpu.gpr[v0], 500000u);
  // pc is left on the next instruction to run, so the loop could be resumed from there.
  EXPECT_EQ(cpu.pc, kCode);
  EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kCode);
  const DirtyRamPcEntry *e = dirty_ram_pc_entry(kCode & 0x1FFFFFFFu);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->insns - insns0, 1000000u);
}

TEST_F(Dispatch, StatisticsCountEntriesAndChains) {
  code(kCode + 0x40, {jr(zero), nop()});
  const DirtyRamPcEntry *before = dirty_ram_pc_entry((kCode + 0x40) & 0x1FFFFFFFu);
  const uint64_t d0 = before ? before->dispatches : 0, u0 = before ? before->unchained : 0;
  // Entered first as the successor the previous block left, then after a block that left none.
  g_dirty_interp_chain_target = kCode + 0x40;
  ASSERT_EQ(dispatch(kCode + 0x40), 1);
  ASSERT_EQ(dispatch(kCode + 0x40), 1);
  const DirtyRamPcEntry *e = dirty_ram_pc_entry((kCode + 0x40) & 0x1FFFFFFFu);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->dispatches - d0, 2u);
  EXPECT_EQ(e->unchained - u0, 1u);
  // The bitmap has one bit per word, 32 words to an element. Physical 0x10040, for example, is
  // element 0x200, bit 16.
  const uint32_t phys = (kCode + 0x40) & 0x1FFFFFu;
  EXPECT_TRUE(g_dirty_ram_dispatch_pc_bitmap[phys >> 7] & (1u << ((phys >> 2) & 31u)));
}

TEST_F(Dispatch, PhaseAndActivityArePublishedForTheDispatch) {
  EXPECT_EQ(psx_exec_phase(), 0);
  EXPECT_EQ(dirty_ram_interp_is_active(), 0);
  // A nonzero phase tells restoring the caller's value apart from simply clearing it.
  g_exec_phase = 3;
  code(kCode, {jr(zero), nop()});
  ASSERT_EQ(dispatch(kCode), 1);
  EXPECT_EQ(psx_exec_phase(), 3) << "the caller's phase comes back";
  g_exec_phase = 0;
}

TEST_F(Dispatch, RecursionLimitFromTheEnvironment) {
  struct Case {
    const char *value;
    // Unset gives 256, a value as small as 5 is raised to 32, and 1000 is used as given.
    int32_t limit;
  } cases[] = {{nullptr, 256}, {"5", 32}, {"1000", 1000}};
  code(kCode, {jr(zero), nop()});
  for (const Case &c : cases) {
    if (c.value)
      testsupport::set_switch("PSX_RECURSION_LIMIT", c.value);
    else
      testsupport::set_switch("PSX_RECURSION_LIMIT", nullptr);
    // The environment is reset after each switch change so that the next dispatch goes by the new
    // value.
    dirty_ram_reset_env();
    g_psx_dispatch_depth = c.limit;
    EXPECT_EQ(dispatch(kCode), 1) << "a depth equal to the limit runs";
    g_psx_dispatch_depth = c.limit + 1;
    // The death test runs the dispatch in a child process, so its exit with status 1 does not end
    // this one.
    EXPECT_EXIT(dispatch(kCode), ::testing::ExitedWithCode(1), "") << c.limit;
    g_psx_dispatch_depth = 0;
  }
  testsupport::set_switch("PSX_RECURSION_LIMIT", nullptr);
  dirty_ram_reset_env();
}

// Every 64th entry checks interrupts before its block; a pending interrupt that SR masks does not
// make an entry check at once. PSX_DIRTY_ENTRY_POLL=0 turns the poll off.
TEST_F(Dispatch, EntryPollEverySixtyFourthEntry) {
  code(kCode, {jr(zero), nop()});  // a block that makes no check of its own
  i_stat = 1;
  i_mask = 1;
  // IM bit 10 is set but IEc is clear, so the checks are counted while the pending interrupt
  // cannot be delivered.
  cpu.cop0[PSX_COP0_SR] = 0x400u;  // IEc clear
  for (const char *env : {"1", "0"}) {
    testsupport::set_switch("PSX_DIRTY_ENTRY_POLL", env);
    dirty_ram_reset_env();
    dirty_ram_irq_ambient_resync_after_restore();
    uint64_t before = 0, after = 0;
    psx_interrupt_check_path_diag(&before, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Any 128 consecutive entries contain exactly two 64th ones, so the expected 2 does not depend
    // on where the entry count stood.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(dispatch(kCode), 1);
    psx_interrupt_check_path_diag(&after, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(after - before, env[0] == '1' ? 2u : 0u) << env;
  }
  // These registers and the switch are put back so that the pending interrupt does not carry over
  // into later code.
  i_stat = 0;
  i_mask = 0;
  testsupport::set_switch("PSX_DIRTY_ENTRY_POLL", nullptr);
  dirty_ram_reset_env();
}

}  // namespace
