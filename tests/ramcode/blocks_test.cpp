// Pre-decoded blocks of the interpreter: code rewritten after it was decoded runs as rewritten,
// whichever way it was written, and every entry address keeps its own decoding.
#include "tests/ramcode/ramcode_fixture.h"

using namespace mips;

namespace {

class Blocks : public RamcodeTest {
 protected:
  int32_t dispatch(uint32_t pc, uint32_t stop = 0) { return dirty_ram_dispatch(&cpu, pc, stop); }
};

// lui/ori of a 32-bit constant into r.
void li(std::vector<uint32_t> &c, uint32_t r, uint32_t v) {
  c.push_back(lui(r, v >> 16));
  c.push_back(ori(r, r, v & 0xFFFFu));
}

TEST_F(Blocks, StoreIntoItsOwnBlockRunsTheNewInstruction) {
  // The store rewrites the instruction two words after it, in the same straight run; the run
  // then executes the new word (v0 = 0x55), not the one decoded at entry (v0 = 1).
  std::vector<uint32_t> c;
  li(c, t0, kCode);
  li(c, t1, addiu(v0, zero, 0x55));
  const uint32_t target = kCode + 4u * ((uint32_t)c.size() + 2u);
  c.push_back(sw(t1, (int32_t)(target - kCode), t0));
  c.push_back(nop());
  c.push_back(addiu(v0, zero, 1));  // at target
  c.push_back(addiu(v1, v0, 1));
  for (size_t i = 0; i < c.size(); ++i) poke(kCode + 4u * (uint32_t)i, c[i]);
  const uint32_t stop = kCode + 4u * (uint32_t)c.size();
  ASSERT_EQ(dispatch(kCode, stop), 1);
  EXPECT_EQ(cpu.pc, stop);
  EXPECT_EQ(peek(target), addiu(v0, zero, 0x55));
  EXPECT_EQ(cpu.gpr[v0], 0x55u);
  EXPECT_EQ(cpu.gpr[v1], 0x56u);
}

TEST_F(Blocks, CodeRewrittenBetweenRunsIsDecodedAgain) {
  // The same entry run twice; between the runs the host rewrites the body, the branch target
  // and the delay slot (as a loader or a snapshot would, past the bus).
  code(kCode, {addiu(v0, zero, 3), beq(zero, zero, 2), addiu(v1, zero, 4), nop(), nop()});
  ASSERT_EQ(dispatch(kCode, kCode + 16), 1);
  EXPECT_EQ(cpu.pc, kCode + 16);
  EXPECT_EQ(cpu.gpr[v0], 3u);
  EXPECT_EQ(cpu.gpr[v1], 4u);
  code(kCode, {addiu(v0, zero, 30), beq(zero, zero, 3), addiu(v1, zero, 40), nop(), nop()});
  ASSERT_EQ(dispatch(kCode, kCode + 20), 1);
  EXPECT_EQ(cpu.pc, kCode + 20) << "the new branch offset";
  EXPECT_EQ(cpu.gpr[v0], 30u);
  EXPECT_EQ(cpu.gpr[v1], 40u) << "the new delay slot";
  // A delay slot that became a branch runs as the CPU runs it: the word at the first branch's
  // target is its slot, then its own target (a nop before the stop).
  poke(kCode + 8, beq(zero, zero, 1));
  poke(kCode + 20, addiu(v1, zero, 7));
  cpu.gpr[v1] = 0;
  ASSERT_EQ(dispatch(kCode, kCode + 20), 1);
  EXPECT_EQ(cpu.pc, kCode + 20);
  EXPECT_EQ(cpu.gpr[v1], 7u);
}

TEST_F(Blocks, ManyEntriesEachKeepTheirOwnCode) {
  // More entries than any cache holds, run in two orders: each sets v0 to its own number.
  constexpr uint32_t kEntries = 20000;
  for (uint32_t k = 0; k < kEntries; ++k) code(kCode + 8 * k, {addiu(v0, zero, (int32_t)k), nop()});
  for (uint32_t pass = 0; pass < 2; ++pass) {
    for (uint32_t n = 0; n < kEntries; ++n) {
      const uint32_t k = pass ? (n * 7919u) % kEntries : n;
      const uint32_t pc = kCode + 8 * k;
      ASSERT_EQ(dispatch(pc, pc + 4), 1);
      ASSERT_EQ(cpu.gpr[v0], k) << "entry " << k << " pass " << pass;
    }
  }
}

TEST_F(Blocks, TheSameCodeThroughTwoSegmentsJumpsWithinEach) {
  // J keeps the upper bits of the delay slot's address: the same RAM word run from KSEG0 and
  // from KSEG1 jumps to two addresses.
  constexpr uint32_t kPhys = kCode & 0x1FFFFFFFu;
  code(kCode, {j(kCode + 0x100), addiu(v0, v0, 1)});
  cpu.gpr[v0] = 0;
  ASSERT_EQ(dispatch(0x80000000u | kPhys, 0x80000000u | (kPhys + 0x100)), 1);
  EXPECT_EQ(cpu.pc, 0x80000000u | (kPhys + 0x100));
  ASSERT_EQ(dispatch(0xA0000000u | kPhys, 0xA0000000u | (kPhys + 0x100)), 1);
  EXPECT_EQ(cpu.pc, 0xA0000000u | (kPhys + 0x100));
  EXPECT_EQ(cpu.gpr[v0], 2u);
}

TEST_F(Blocks, TheDelaySlotOfTheLastRamWordRunsFromTheMirror) {
  // A branch in the last word of RAM: its delay slot is the first word of the mirror after RAM,
  // which reads RAM word 0 and, being a mirror address, is not recorded as executed.
  constexpr uint32_t kLast = 0x801FFFFCu, kTarget = 0x801FFC00u;
  poke(0x80000000u, addiu(v0, v0, 5));
  poke(kLast, beq(zero, zero, -0x100));
  g_dirty_ram_exec_pc_bitmap[0] &= ~1u;
  cpu.gpr[v0] = 1;
  ASSERT_EQ(dispatch(kLast, kTarget), 1);
  EXPECT_EQ(cpu.pc, kTarget);
  EXPECT_EQ(cpu.gpr[v0], 6u);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0] & 1u, 0u) << "the mirror is not marked";
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x1FFFFCu >> 7] & (1u << 31), 0u) << "the branch is";
}

}  // namespace
