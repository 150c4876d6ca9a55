// The interpreter's instructions: results, exceptions, delay slots, the kernel-area load delay,
// unaligned word pairs, the unsupported reports and the timing it shares with translated code.
#include "tests/ramcode/ramcode_fixture.h"

#include "ramcode/interp_calls.h"

using namespace mips;

namespace {

using Interp = RamcodeTest;

TEST_F(Interp, DivideEdgeCases) {
  struct Case {
    uint32_t word, a, b, lo, hi;
  } cases[] = {
      {div(a0, a1), (uint32_t)-5, 0, 1u, (uint32_t)-5},                // by zero, negative dividend
      {div(a0, a1), 7, 0, 0xFFFFFFFFu, 7},                             // by zero, non-negative
      {divu(a0, a1), 0x90000000u, 0, 0xFFFFFFFFu, 0x90000000u},        // unsigned by zero
      {div(a0, a1), 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},         // the one overflow
      {div(a0, a1), (uint32_t)-7, 2, (uint32_t)-3, (uint32_t)-1},      // truncates toward zero
      {divu(a0, a1), 0xFFFFFFFFu, 16, 0x0FFFFFFFu, 15},
      {mult(a0, a1), (uint32_t)-3, 5, (uint32_t)-15, 0xFFFFFFFFu},
      {multu(a0, a1), 0xFFFFFFFFu, 2, 0xFFFFFFFEu, 1},
  };
  for (const Case &c : cases) {
    cpu.gpr[a0] = c.a;
    cpu.gpr[a1] = c.b;
    code(kCode, {c.word, mflo(v0), mfhi(v1)});
    step(kCode, 3);
    EXPECT_EQ(cpu.gpr[v0], c.lo) << std::hex << c.word << " " << c.a << " " << c.b;
    EXPECT_EQ(cpu.gpr[v1], c.hi) << std::hex << c.word << " " << c.a << " " << c.b;
  }
}

TEST_F(Interp, UnsignedArithmeticWraps) {
  cpu.gpr[a0] = 0x7FFFFFFFu;
  cpu.gpr[a1] = 1;
  code(kCode, {addu(v0, a0, a1), addiu(v1, a0, 1), subu(t0, zero, a1), sra(t1, v0, 31), srav(t2, v0, a1),
               addu(zero, a0, a1)});
  EXPECT_EQ(step(kCode, 6), kCode + 24);
  EXPECT_EQ(cpu.gpr[v0], 0x80000000u);
  EXPECT_EQ(cpu.gpr[v1], 0x80000000u);
  EXPECT_EQ(cpu.gpr[t0], 0xFFFFFFFFu);
  EXPECT_EQ(cpu.gpr[t1], 0xFFFFFFFFu);
  EXPECT_EQ(cpu.gpr[t2], 0xC0000000u);
  EXPECT_EQ(cpu.gpr[zero], 0u);
}

// A signed overflow of ADD, ADDI or SUB raises the overflow exception (code 12) to the guest's
// handler without writing the destination; in a delay slot it is taken at the branch
// with CAUSE.BD set. Results that do not overflow are written as usual.
TEST_F(Interp, SignedOverflowRaisesTheException) {
  struct Case {
    uint32_t word, a, b;
    bool traps;
  } cases[] = {
      {add(v0, a0, a1), 0x7FFFFFFFu, 1, true},
      {add(v0, a0, a1), 0x80000000u, 0xFFFFFFFFu, true},
      {add(v0, a0, a1), 0x7FFFFFFFu, 0xFFFFFFFFu, false},
      {addi(v0, a0, -1), 0x80000000u, 0, true},
      {addi(v0, a0, 1), 0x7FFFFFFEu, 0, false},
      {sub(v0, a0, a1), 0x80000000u, 1, true},
      {sub(v0, a0, a1), 0, 0x80000000u, true},
      {sub(v0, a0, a1), 0xFFFFFFFFu, 0x7FFFFFFFu, false},
  };
  poke(0x80000080u, 0x3C1A8000u); // a handler is installed at the RAM vector
  for (uint32_t bev : {0u}) {
    for (const bool in_slot : {false, true}) {
      for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << c.a << " " << c.b << " bev " << bev
                                        << " slot " << in_slot);
        cpu.gpr[a0] = c.a;
        cpu.gpr[a1] = c.b;
        cpu.gpr[v0] = 0x1234;
        cpu.cop0[PSX_COP0_SR] = bev | 0x5u;
        cpu.cop0[PSX_COP0_CAUSE] = 0x300u;
        cpu.cop0[PSX_COP0_EPC] = 0;
        if (in_slot)
          code(kCode, {beq(zero, zero, 0x40), c.word});
        else
          code(kCode, {c.word});
        uint32_t next = 0;
        const int32_t res = exec_one_fetched(&cpu, kCode, peek(kCode), &next);
        if (!c.traps) {
          EXPECT_EQ(cpu.gpr[v0], c.word >> 26 == 8 ? c.a + (uint32_t)(int32_t)(int16_t)c.word
                                 : (c.word & 63u) == 0x22u ? c.a - c.b : c.a + c.b);
          EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0u);
          continue;
        }
        ASSERT_EQ(res, 1);
        EXPECT_EQ(cpu.pc, bev ? 0xBFC00180u : 0x80000080u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], (in_slot ? 0x80000000u : 0u) | 0x300u | (12u << 2));
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], bev | 0x14u);
        EXPECT_EQ(cpu.gpr[v0], 0x1234u) << "the destination is not written";
      }
    }
  }
}

// Address errors: BadVaddr, EPC, CAUSE code, the SR push and the vector, by BEV.
TEST_F(Interp, AddressErrors) {
  struct Case {
    uint32_t word;
    uint32_t base;
    uint32_t code;
    uint32_t badv;
  } cases[] = {
      {lw(t0, 2, a0), kData, 4, kData + 2},
      {lhu(t0, 1, a0), kData, 4, kData + 1},
      {sw(t0, 1, a0), kData, 5, kData + 1},
      {sh(t0, 3, a0), kData, 5, kData + 3},
      {jr(a0), kData + 1, 4, kData + 1},
  };
  for (uint32_t bev : {0u, 1u << 22}) {
    for (const Case &c : cases) {
      cpu.gpr[a0] = c.base;
      cpu.gpr[t0] = 0x1234;
      cpu.cop0[PSX_COP0_SR] = bev | 0x5u;
      cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u | (9u << 2);
      code(kCode, {c.word, addiu(t1, zero, 99)});
      cpu.gpr[t1] = 0;
      uint32_t next = 0;
      ASSERT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1) << std::hex << c.word;
      EXPECT_EQ(cpu.pc, bev ? 0xBFC00180u : 0x80000080u);
      EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.badv);
      EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
      EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000300u | (c.code << 2));
      EXPECT_EQ(cpu.cop0[PSX_COP0_SR], bev | 0x14u);
      EXPECT_EQ(cpu.gpr[t0], 0x1234u) << "no load";
      EXPECT_EQ(cpu.gpr[t1], 0u) << "no delay slot";
      EXPECT_EQ(peek(kData), 0u) << "no store";
    }
  }
}

TEST_F(Interp, JalrWithRdZeroLinksR31) {
  g_precise_mode = 1;  // calls are plain jumps while a slice runs
  cpu.gpr[t0] = kCode + 0x100;
  code(kCode, {jalr(t0, 0), addiu(v0, zero, 5)});
  uint32_t next = 0;
  ASSERT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1);
  EXPECT_EQ(cpu.pc, kCode + 0x100);
  EXPECT_EQ(cpu.gpr[ra], kCode + 8);
  EXPECT_EQ(cpu.gpr[v0], 5u) << "the delay slot ran";
  // JAL likewise.
  code(kCode, {jal(kCode + 0x200), nop()});
  ASSERT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1);
  EXPECT_EQ(cpu.pc, kCode + 0x200);
  EXPECT_EQ(cpu.gpr[ra], kCode + 8);
}

TEST_F(Interp, BranchInDelaySlotIsReportedAndNotRun) {
  code(kCode, {beq(zero, zero, 4), beq(zero, zero, 8)});
  g_unsupported_seen = 0;
  uint32_t next = 0;
  EXPECT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1);
  EXPECT_TRUE(g_unsupported_seen);
  EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
  EXPECT_EQ(g_unsupported_pc, kCode + 4);
  EXPECT_EQ(cpu.pc, kCode + 4 + 16) << "the outer branch still transfers";
}

TEST_F(Interp, UnsupportedInstructionsReportTheirReason) {
  struct Case {
    uint32_t word;
    const char *reason;
  } cases[] = {
      {0x0000003Fu, "SPECIAL funct"},  {i_(0x01, 0, 5, 0), "REGIMM rt"}, {0x42000001u, "COP0 op"},
      {0x48200000u, "COP2 op"},        {0x44000000u, "primary opcode"},   {0xFFFFFFFFu, "primary opcode"},
  };
  for (const Case &c : cases) {
    g_unsupported_seen = 0;
    const uint64_t aborts = g_dirty_ram_aborts;
    uint32_t next = 0;
    EXPECT_EQ(exec_one_fetched(&cpu, kCode, c.word, &next), 1);
    EXPECT_TRUE(g_unsupported_seen);
    EXPECT_STREQ(g_unsupported_reason, c.reason);
    EXPECT_EQ(g_unsupported_insn, c.word);
    EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
  }
}

// Code in the first 64 KiB of RAM sees the load delay slot; elsewhere the next instruction sees
// the loaded value.
TEST_F(Interp, KernelAreaLoadDelay) {
  constexpr uint32_t kKernel = 0x80002000u;
  poke(kData, 222);
  cpu.gpr[a0] = kData;
  struct Case {
    uint32_t at;
    uint32_t v1_after;
  } cases[] = {{kKernel, 111}, {kCode, 222}};
  for (const Case &c : cases) {
    cpu.gpr[t0] = 111;
    code(c.at, {lw(t0, 0, a0), addu(v1, t0, zero), addu(v0, t0, zero)});
    step(c.at, 3);
    EXPECT_EQ(cpu.gpr[v1], c.v1_after) << std::hex << c.at;
    EXPECT_EQ(cpu.gpr[v0], 222u);
    EXPECT_EQ(cpu.gpr[t0], 222u);
  }
  // A load followed by an unaligned load of the same register merges into the loaded value
  // (which is itself delayed by one instruction).
  poke(kData + 4, 0xAABBCCDDu);
  cpu.gpr[t0] = 0;
  code(kKernel, {lw(t0, 0, a0), lwl(t0, 5, a0), addu(v0, t0, zero), addu(v1, t0, zero)});
  step(kKernel, 4);
  EXPECT_EQ(cpu.gpr[v0], 222u);
  EXPECT_EQ(cpu.gpr[v1], 0xCCDD0000u | 222u);
  // An instruction in the delay slot that writes the load's register wins: the loaded value is
  // dropped (OpenBIOS's CD-ROM handler reads a register into a0 and sets a0 to 0x80 in the slot).
  // One that only reads it sees the old value, and one that writes another lets the load land.
  struct Slot {
    uint32_t word;
    uint32_t t0_after;
  } slots[] = {
      {addiu(t0, zero, -128), 0xFFFFFF80u},
      {addu(t0, t0, t0), 2 * 111u},
      {lui(t0, 0x1234), 0x12340000u},
      {mfhi(t0), 0x5A5A5A5Au},
      {lw(t0, 4, a0), 0xAABBCCDDu},
      {addiu(v0, t0, 1), 222u},
      {sll(zero, zero, 0), 222u},
  };
  for (const Slot &k : slots) {
    SCOPED_TRACE(testing::Message() << std::hex << k.word);
    cpu.gpr[t0] = 111;
    cpu.hi = 0x5A5A5A5Au;
    code(kKernel, {lw(t0, 0, a0), k.word, addu(v1, t0, zero), addu(v1, t0, zero)});
    step(kKernel, 4);
    EXPECT_EQ(cpu.gpr[t0], k.t0_after);
    EXPECT_EQ(cpu.gpr[v1], k.t0_after);
  }
  EXPECT_EQ(cpu.gpr[v0], 112u) << "the slot saw the register's old value";
  // The flush writes a waiting value now.
  cpu.gpr[t0] = 1;
  code(kKernel, {lw(t0, 0, a0)});
  step(kKernel, 1);
  EXPECT_EQ(cpu.gpr[t0], 1u);
  EXPECT_EQ(dirty_ram_ld_delay_flush(cpu.gpr), (uint32_t)t0);
  EXPECT_EQ(cpu.gpr[t0], 222u);
  EXPECT_EQ(dirty_ram_ld_delay_flush(cpu.gpr), 0u) << "nothing waiting";
}

TEST_F(Interp, UnalignedWordPairs) {
  poke(kData, 0x44332211u);
  poke(kData + 4, 0x88776655u);
  cpu.gpr[a0] = kData;
  for (uint32_t off = 0; off < 4; ++off) {
    cpu.gpr[t0] = 0xDEADBEEFu;
    code(kCode, {lwr(t0, (int32_t)off, a0), lwl(t0, (int32_t)off + 3, a0)});
    step(kCode, 2);
    uint32_t expect;
    std::memcpy(&expect, memory_get_ram_ptr() + ((kData + off) & PSX_RAM_MASK), 4);
    EXPECT_EQ(cpu.gpr[t0], expect) << off;
  }
  // The store pair writes an unaligned word and leaves the bytes around it.
  cpu.gpr[t1] = 0xA1B2C3D4u;
  code(kCode, {swr(t1, 1, a0), swl(t1, 4, a0)});
  step(kCode, 2);
  EXPECT_EQ(peek(kData), 0xB2C3D411u);
  EXPECT_EQ(peek(kData + 4), 0x887766A1u);
  // A lone LWL at offset 1 keeps the low half.
  cpu.gpr[t0] = 0x12345678u;
  code(kCode, {lwl(t0, 1, a0)});
  step(kCode, 1);
  EXPECT_EQ(cpu.gpr[t0], (peek(kData) << 16) | 0x5678u);
}

TEST_F(Interp, BranchAndLinkLinksWhetherOrNotTaken) {
  for (int32_t val : {-1, 1}) {
    cpu.gpr[a0] = (uint32_t)val;
    cpu.gpr[ra] = 0;
    code(kCode, {bgezal(a0, 3), nop()});
    uint32_t next = 0;
    ASSERT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1);
    EXPECT_EQ(cpu.gpr[ra], kCode + 8);
    EXPECT_EQ(cpu.pc, val >= 0 ? kCode + 16 : kCode + 8);
  }
}

TEST_F(Interp, Cop0MovesAndRfe) {
  cpu.gpr[t0] = 0xFFFFFFFFu;
  cpu.cop0[PSX_COP0_SR] = 0x3Cu;  // previous and old mode bits
  code(kCode, {mtc0(t0, PSX_COP0_CAUSE), mfc0(t1, PSX_COP0_CAUSE), rfe()});
  step(kCode, 3);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x300u) << "only the software-interrupt bits are writable";
  EXPECT_EQ(cpu.gpr[t1], 0x300u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x3Fu);
}

// An exception in a delay slot takes the place of the branch, with EPC at the branch and BD set.
TEST_F(Interp, ExceptionInDelaySlotPointsAtTheBranch) {
  cpu.gpr[a0] = kData + 2;
  code(kCode, {beq(zero, zero, 8), lw(t0, 0, a0)});
  uint32_t next = 0;
  ASSERT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1);
  EXPECT_EQ(cpu.pc, 0x80000080u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 1u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], kData + 2);
}

// The interpreter charges what translated code charges: one cycle per instruction, loads with
// their latency and overlap, multiply waits.
TEST_F(Interp, TimingMatchesTheCycleModel) {
  poke(kData, 5);
  cpu.gpr[a0] = kData;
  struct Case {
    std::vector<uint32_t> words;
    uint64_t cycles;
  } cases[] = {
      {{addu(t0, t1, t2), addu(t0, t1, t2), addu(t0, t1, t2)}, 3},
      // lw 1 + 7; the next instruction puts it in flight; the following five overlap
      {{lw(t0, 0, a0), nop(), nop(), nop(), nop(), nop(), nop()}, 9},
      // naming the loaded register ends the overlap: the instructions after it pay again
      {{lw(t0, 0, a0), nop(), addu(t1, t0, zero), nop()}, 10},
      // mult of a small operand: mflo waits out its 7 cycles of latency (its own issue among them)
      {{mult(t1, t1), mflo(t2)}, 1 + 7},
      // seven independent instructions hide it
      {{mult(t1, t1), addu(t0, t1, t2), addu(t0, t1, t2), addu(t0, t1, t2), addu(t0, t1, t2), addu(t0, t1, t2),
        addu(t0, t1, t2), addu(t0, t1, t2), mflo(t2)},
       1 + 7 + 1},
  };
  for (const Case &c : cases) {
    std::memset(cpu.load_countdown, 0, sizeof cpu.load_countdown);
    cpu.interlock_reg = 0;
    cpu.pending_load_target = 32;
    cpu.gpr[t1] = 3;
    for (size_t i = 0; i < c.words.size(); ++i) poke(kCode + 4u * (uint32_t)i, c.words[i]);
    const uint64_t before = psx_get_cycle_count();
    step(kCode, (int)c.words.size());
    EXPECT_EQ(psx_get_cycle_count() - before, c.cycles) << std::hex << c.words[0];
  }
}

TEST_F(Interp, ExecutedWordsAreRecorded) {
  code(kCode + 0x2000, {nop(), nop()});
  const uint32_t phys = (kCode + 0x2004) & 0x1FFFFFu;
  g_dirty_ram_exec_pc_bitmap[phys >> 7] = 0;
  g_dirty_ram_exec_page_bitmap[phys >> 17] &= ~(1u << ((phys >> 12) & 31u));
  step(kCode + 0x2004, 1);
  EXPECT_TRUE(g_dirty_ram_exec_pc_bitmap[phys >> 7] & (1u << ((phys >> 2) & 31u)));
  EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[phys >> 17] & (1u << ((phys >> 12) & 31u)));
}

TEST_F(Interp, FetchOutsideMemoryIsBounded) {
  EXPECT_EQ(mips_interp_fetch(0x1F900000u), 0xFFFFFFFFu);  // between scratchpad and I/O
  EXPECT_EQ(mips_interp_fetch(0xFFFE0130u), 0xFFFFFFFFu);  // KSEG2
  EXPECT_EQ(mips_interp_fetch(0x0FFFFFFCu), 0xFFFFFFFFu);
  poke(0x1FFFFC, 0x12345678u);
  EXPECT_EQ(mips_interp_fetch(0x807FFFFCu), 0x12345678u) << "RAM mirror";
  std::memcpy(memory_get_scratchpad_ptr() + 0x3FC, "\x01\x02\x03\x04", 4);
  EXPECT_EQ(mips_interp_fetch(0x1F8003FCu), 0x04030201u);
}

}  // namespace
