// The interpreter's instructions: results, exceptions, delay slots (and branches in them), the
// kernel-area load delay, unaligned word pairs and the timing it shares with translated code.
#include "tests/ramcode/ramcode_fixture.h"

#include "core/cpu/traps.h"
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
      {i_(0x32, a0, 0, 2), kData, 4, kData + 2}, // lwc2
      {i_(0x3A, a0, 0, 1), kData, 5, kData + 1}, // swc2
  };
  for (uint32_t bev : {0u, 1u << 22}) {
    for (const Case &c : cases) {
      cpu.gpr[a0] = c.base;
      cpu.gpr[t0] = 0x1234;
      cpu.cop0[PSX_COP0_SR] = bev | 0x40000005u; // with the GTE enabled
      cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u | (9u << 2);
      code(kCode, {c.word, addiu(t1, zero, 99)});
      cpu.gpr[t1] = 0;
      uint32_t next = 0;
      ASSERT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1) << std::hex << c.word;
      EXPECT_EQ(cpu.pc, bev ? 0xBFC00180u : 0x80000080u);
      EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], c.badv);
      EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
      EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000300u | (c.code << 2));
      EXPECT_EQ(cpu.cop0[PSX_COP0_SR], bev | 0x40000014u);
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

// A jump to a misaligned address runs its delay slot; the fetch there raises the address error,
// with EPC and BadVaddr the target. JALR has linked.
TEST_F(Interp, MisalignedJumpFaultsAtTheFetch) {
  for (const bool link : {false, true}) {
    cpu.gpr[a0] = kData + 2;
    cpu.gpr[v0] = 0;
    cpu.gpr[ra] = 0;
    cpu.cop0[PSX_COP0_SR] = 0;
    code(kCode, {link ? jalr(a0) : jr(a0), addiu(v0, zero, 5)});
    EXPECT_EQ(step(kCode, 1), kData + 2) << link;
    EXPECT_EQ(cpu.gpr[v0], 5u) << "the delay slot ran";
    EXPECT_EQ(cpu.gpr[ra], link ? kCode + 8 : 0u);
    uint32_t next = 0;
    ASSERT_EQ(exec_one_fetched(&cpu, kData + 2, 0, &next), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kData + 2);
    EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], kData + 2);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, PSX_EXC_ADEL);
  }
}

// Code run from where no memory answers an instruction fetch raises the bus error there; the
// expansion regions answer with all ones, a reserved instruction.
TEST_F(Interp, FetchesFromNoMemoryRaiseTheBusError) {
  for (const uint32_t pc : {0x1F800000u, 0x9F801070u, 0xBF801820u, 0xC0000000u, 0x1FC80000u}) {
    cpu.cop0[PSX_COP0_CAUSE] = 0;
    uint32_t next = 0;
    ASSERT_EQ(exec_one_fetched(&cpu, pc, mips_interp_fetch(pc), &next), 1) << std::hex << pc;
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], pc);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], PSX_EXC_IBE << 2) << std::hex << pc;
  }
  uint32_t next = 0;
  ASSERT_EQ(exec_one_fetched(&cpu, 0x1F000000u, mips_interp_fetch(0x1F000000u), &next), 1);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], PSX_EXC_RI << 2);
}

// A branch in a delay slot runs as the CPU runs it: when the first branch is taken, the second
// decides with the instruction at the first one's target as its delay slot; when not, the second
// runs at its own address with its own slot.
TEST_F(Interp, BranchInDelaySlotRunsAsTheCpuRunsIt) {
  // kCode: bne a0, zero, +4 (A); beq a1, zero, +8 (B, in A's slot); kCode+8: B's own slot;
  // A's target kCode+20: addiu v0, v0, 1 (TA); B's target kCode+40.
  const uint32_t kTa = kCode + 20, kTb = kCode + 4 + 4 + 32;
  const struct {
    uint32_t a0, a1;
    uint32_t pc, v0, v1; // after the first step
  } cases[] = {
      {1, 0, kTb, 1, 0},        // A taken, B taken: TA ran in B's slot, then B's target
      {1, 1, kTa + 4, 1, 0},    // A taken, B not: TA ran, then the word after it
      {0, 0, kCode + 4, 0, 0},  // A not taken: B is next, at its own address
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a0 << " " << c.a1);
    code(kCode, {bne(a0, zero, 4), beq(a1, zero, 8), addiu(v1, v1, 1)});
    code(kTa, {addiu(v0, v0, 1)});
    cpu.gpr[a0] = c.a0;
    cpu.gpr[a1] = c.a1;
    cpu.gpr[v0] = cpu.gpr[v1] = 0;
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(step(kCode, 1), c.pc);
    EXPECT_EQ(cpu.gpr[v0], c.v0);
    EXPECT_EQ(cpu.gpr[v1], c.v1);
    EXPECT_EQ(psx_get_cycle_count() - before, c.a0 ? 3u : 1u) << "one cycle for each instruction run";
  }
  // Not taken, B then runs as a branch with its own slot.
  EXPECT_EQ(step(kCode + 4, 1), kTb);
  EXPECT_EQ(cpu.gpr[v1], 1u);
  // A JAL in a taken branch's slot links past itself and runs the target's word as its slot.
  code(kCode, {beq(zero, zero, 4), jal(kCode + 0x100)});
  cpu.gpr[v0] = 0;
  g_precise_mode = 1;
  EXPECT_EQ(step(kCode, 1), kCode + 0x100);
  g_precise_mode = 0;
  EXPECT_EQ(cpu.gpr[ra], kCode + 12);
  EXPECT_EQ(cpu.gpr[v0], 1u);
}

// Words the CPU does not execute raise the reserved-instruction or coprocessor-unusable exception
// at their address (CE names the coprocessor), by mode and enable bits; in a delay slot at the
// branch with BD set. Nothing is reported as unsupported.
TEST_F(Interp, ReservedWordsRaiseTheirException) {
  const struct {
    uint32_t word, sr, code, ce;
  } cases[] = {
      {0x0000003Fu, 0, PSX_EXC_RI, 0},          {0x0000000Fu, 0, PSX_EXC_RI, 0},
      {0x43E00000u, 0, PSX_EXC_RI, 0},          {0x42000001u, 0, PSX_EXC_RI, 0},
      {0x40020000u, 0, PSX_EXC_RI, 0},          {0x40426000u, 0, PSX_EXC_RI, 0},
      {0x42000010u, 2, PSX_EXC_CPU, 0},         {0x40026000u, 2, PSX_EXC_CPU, 0},
      {0x40826000u, 2, PSX_EXC_CPU, 0},         {0xC0820000u, 0, PSX_EXC_CPU, 0},
      {0x4A180001u, 0, PSX_EXC_CPU, 2},         {0x48020000u, 0, PSX_EXC_CPU, 2},
      {0xC8820000u, 0, PSX_EXC_CPU, 2},         {0x48200000u, 0x40000000u, PSX_EXC_RI, 0},
      {0x44000000u, 0, PSX_EXC_CPU, 1},         {0x4C000000u, 0, PSX_EXC_CPU, 3},
      {0x44000000u, 0x20000000u, PSX_EXC_RI, 0}, {0xFFFFFFFFu, 0, PSX_EXC_RI, 0},
      {0x7C000000u, 2, PSX_EXC_RI, 0},
  };
  for (const bool in_slot : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.word << " sr " << c.sr << " slot " << in_slot);
      g_unsupported_seen = 0;
      cpu.gpr[v0] = 0x1234u;
      cpu.cop0[PSX_COP0_SR] = c.sr | 0x404u;
      cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u;
      if (in_slot)
        code(kCode, {beq(zero, zero, 8), c.word});
      else
        code(kCode, {c.word});
      uint32_t next = 0;
      EXPECT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1);
      EXPECT_FALSE(g_unsupported_seen);
      EXPECT_EQ(cpu.pc, 0x80000080u);
      EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
      EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], (in_slot ? PSX_CAUSE_BD : 0u) | (c.ce << 28) | 0x300u | (c.code << 2));
      EXPECT_EQ(cpu.cop0[PSX_COP0_SR], (c.sr & ~0x3Fu) | 0x400u | ((c.sr & 0xFu) << 2) | 0x10u);
      EXPECT_EQ(cpu.gpr[v0], 0x1234u);
    }
  }
  // BREAK: code 9 at its address.
  code(kCode, {0x0001C00Du});
  uint32_t next = 0;
  cpu.cop0[PSX_COP0_SR] = 0;
  EXPECT_EQ(exec_one_fetched(&cpu, kCode, peek(kCode), &next), 1);
  EXPECT_EQ(cpu.pc, 0x80000080u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
  EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, PSX_EXC_BP);
}

// REGIMM decodes bit 0 of rt as BGEZ over BLTZ and links when rt is 0x10 or 0x11 in its upper four
// bits, whatever the others are.
TEST_F(Interp, RegimmRtValuesAllBranch) {
  const struct {
    uint32_t rt;
    bool ge, link;
  } cases[] = {{0x02, false, false}, {0x03, true, false}, {0x10, false, true}, {0x11, true, true},
               {0x12, false, false}, {0x1F, true, false}};
  for (const auto &c : cases) {
    for (const int32_t val : {-1, 1}) {
      cpu.gpr[a0] = (uint32_t)val;
      cpu.gpr[ra] = 0;
      code(kCode, {i_(0x01, a0, c.rt, 3), nop()});
      EXPECT_EQ(step(kCode, 1), (c.ge ? val >= 0 : val < 0) ? kCode + 16 : kCode + 8) << c.rt << " " << val;
      EXPECT_EQ(cpu.gpr[ra], c.link ? kCode + 8 : 0u) << c.rt;
    }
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
