// GTE registers: the read and write forms of every register, the derived registers, the screen
// FIFO, canonicalisation of the backing words and the transfers on the typed record.
#include <cstring>
#include <random>

#include "tests/core/gte/gte_fixture.h"

namespace gtetest {
namespace {

using namespace Ferrule::GTE;

// Moves values into the registers with mtc2 and ctc2, then checks both what mfc2 and cfc2 return
// and the word left in cpu.gte_data or cpu.gte_ctrl. Later tests bypass the moves and plant raw
// words in cpu, to separate what a write normalises from what a read does. The last two unpack cpu
// into a GTEState and compare the two forms. The fixture's cpu is the shared state: the table
// tests of plain registers set it up again for each row, while the others build on what earlier
// steps left, so their statement order matters.
class GteRegisters : public GteTest {};

// One row of a table. The value in read is expected from the move and from the backing word alike,
// so the extension or masking has to happen when the word is stored.
struct Transfer {
  uint32_t index;
  uint32_t written;
  uint32_t read;
};

TEST_F(GteRegisters, DataRegistersReadBackInTheirCanonicalForm) {
  const Transfer cases[] = {
      {GTE_VXY0, 0xDEADBEEF, 0xDEADBEEF},
      {GTE_VZ0, 0x00008000, 0xFFFF8000},  // low half kept, sign-extended
      {GTE_VZ1, 0xFFFF7FFF, 0x00007FFF},
      {GTE_VZ2, 0x1234FFFF, 0xFFFFFFFF},
      {GTE_RGBC, 0x80FF0102, 0x80FF0102},
      {GTE_OTZ, 0x12345678, 0x00005678},
      {GTE_IR0, 0x00018000, 0xFFFF8000},  // sign-extended from 16 bits
      {GTE_IR1, 0x0000FFFF, 0xFFFFFFFF},
      {GTE_IR3, 0xFFFF7FFF, 0x00007FFF},
      {GTE_SXY1, 0x80007FFF, 0x80007FFF},
      {GTE_SZ0, 0xFFFFFFFF, 0x0000FFFF},
      {GTE_SZ3, 0x00018000, 0x00008000},
      {GTE_RGB1, 0x11223344, 0x11223344},
      {GTE_RES1, 0x12345678, 0x12345678},  // no function, but it keeps the word
      {GTE_MAC0, 0x80000000, 0x80000000},
      {GTE_MAC3, 0xFFFFFFFF, 0xFFFFFFFF},
      {GTE_LZCS, 0x00010000, 0x00010000},
  };
  for (const Transfer &t : cases) {
    // gtest has already run SetUp once before the body; running it again for each row keeps a row
    // from depending on what an earlier one wrote.
    SetUp();
    mtc2(t.index, t.written);
    EXPECT_EQ(mfc2(t.index), t.read) << "data register " << t.index;
    EXPECT_EQ(cpu.gte_data[t.index], t.read) << "backing word " << t.index;
  }
}

// Bit 31 of FLAG is worked out from the other bits, not taken from the value written: 0x80000FFF
// reads back 0, while 0x40000000 gains the bit and reads 0xC0000000. The two DQA rows differ only
// in the upper half and read the same, because only the low half counts.
TEST_F(GteRegisters, ControlRegistersReadBackInTheirCanonicalForm) {
  const Transfer cases[] = {
      {GTE_R11R12, 0x80017FFF, 0x80017FFF},
      {GTE_R33, 0x00008000, 0xFFFF8000},  // the ninth matrix elements read sign-extended
      {GTE_L33, 0xFFFF7FFF, 0x00007FFF},
      {GTE_LB3, 0x1234ABCD, 0xFFFFABCD},
      {GTE_TRX, 0x80000000, 0x80000000},
      {GTE_RFC, 0xFFFFFF00, 0xFFFFFF00},
      {GTE_OFY, 0x00A00000, 0x00A00000},
      {GTE_H, 0x00008000, 0xFFFF8000},  // sign-extended on read, though it divides unsigned
      {GTE_H, 0xFFFF7FFF, 0x00007FFF},
      {GTE_DQA, 0xFFFF8000, 0xFFFF8000},
      {GTE_DQA, 0x00018000, 0xFFFF8000},
      {GTE_DQB, 0x12345678, 0x12345678},
      {GTE_ZSF3, 0x00008000, 0xFFFF8000},
      {GTE_ZSF4, 0xFFFF7FFF, 0x00007FFF},
      {GTE_FLAG, 0xFFFFFFFF, 0xFFFFF000},  // bits 0..11 never stored; bit 31 follows the error bits
      {GTE_FLAG, 0x80000FFF, 0},
      {GTE_FLAG, 0x00781000, 0x00781000},  // bits 22..19 and 12 are no error bits
      {GTE_FLAG, 0x00002000, 0x80002000},
      {GTE_FLAG, 0x40000000, 0xC0000000},
  };
  for (const Transfer &t : cases) {
    SetUp();
    ctc2(t.index, t.written);
    EXPECT_EQ(cfc2(t.index), t.read) << "control register " << t.index;
    EXPECT_EQ(cpu.gte_ctrl[t.index], t.read) << "backing word " << t.index;
  }
}

TEST_F(GteRegisters, OutOfRangeIndicesReadZeroAndAreNotWritten) {
  mtc2(GTE_SXY0, 0x11112222);
  ctc2(GTE_TRX, 0x33334444);
  const CPUState before = cpu;
  // Masking the index to five bits would turn 40 into 8 and overwrite a real register, which the
  // comparison with the copy would show.
  mtc2(40, 0xFFFFFFFF);
  ctc2(40, 0xFFFFFFFF);
  EXPECT_EQ(std::memcmp(cpu.gte_data, before.gte_data, sizeof cpu.gte_data), 0);
  EXPECT_EQ(std::memcmp(cpu.gte_ctrl, before.gte_ctrl, sizeof cpu.gte_ctrl), 0);
  EXPECT_EQ(mfc2(40), 0u);
  EXPECT_EQ(cfc2(40), 0u);
  // A control index is taken whole, so this reads 0 although GTE_TRX holds 0x33334444.
  EXPECT_EQ(cfc2(0x100 + GTE_TRX), 0u);
  EXPECT_EQ(mfc2(0x100 + GTE_SXY0), 0x11112222u);  // only the low 8 bits of a data index count
}

TEST_F(GteRegisters, IrgbAndOrgbFollowIr1ToIr3) {
  // Each IR is divided by 0x80 and limited to 0..31, then packed in five bits, IR1 lowest. For
  // 0x7F, 0x80 and 0x100 the fields are 0, 1 and 2.
  struct Case {
    int16_t ir1, ir2, ir3;
    uint32_t packed;
  } cases[] = {
      {-1, 0, 0, 0},                      // a negative IR contributes 0
      {0x0F80, 0, 0, 0x1F},
      {0x1000, 0, 0, 0x1F},               // limited to 31
      {0x7F, 0x80, 0x100, 0 | 1 << 5 | 2 << 10},
      {0x0F80, 0x0F80, 0x0F80, 0x7FFF},
  };
  for (const Case &c : cases) {
    ir(c.ir1, c.ir2, c.ir3);
    EXPECT_EQ(mfc2(GTE_IRGB), c.packed) << c.ir1 << " " << c.ir2 << " " << c.ir3;
    EXPECT_EQ(mfc2(GTE_ORGB), c.packed);
    EXPECT_EQ(cpu.gte_data[GTE_IRGB], c.packed);
    EXPECT_EQ(cpu.gte_data[GTE_ORGB], c.packed);
  }
}

TEST_F(GteRegisters, IrgbWriteSetsIrAndBothColourWords) {
  // Each five-bit field comes back multiplied by 0x80: 31 becomes 0x0F80, which packs to 31 again.
  mtc2(GTE_IRGB, 0x7FFF);
  EXPECT_EQ(mfc2(GTE_IR1), 0x0F80u);
  EXPECT_EQ(mfc2(GTE_IR2), 0x0F80u);
  EXPECT_EQ(mfc2(GTE_IR3), 0x0F80u);
  EXPECT_EQ(mfc2(GTE_IRGB), 0x7FFFu);
  EXPECT_EQ(mfc2(GTE_ORGB), 0x7FFFu);

  // The low 15 bits are 0x0421, a 1 in each of the three fields, so each IR becomes 0x80.
  mtc2(GTE_IRGB, 0xFFFF8421);  // bits 15 and up are not colour
  EXPECT_EQ(mfc2(GTE_IR1), 1u << 7);
  EXPECT_EQ(mfc2(GTE_IR2), 1u << 7);
  EXPECT_EQ(mfc2(GTE_IR3), 1u << 7);
  EXPECT_EQ(cpu.gte_data[GTE_IRGB], 0x0421u);
  EXPECT_EQ(cpu.gte_data[GTE_ORGB], 0x0421u);
}

TEST_F(GteRegisters, WritesToDerivedRegistersChangeNothingVisible) {
  ir(0x100, 0x200, 0x300);
  mtc2(GTE_LZCS, 0x00F00000);
  // Taken after the IR and LZCS writes, so the copy already holds the colour words and the bit
  // count that follow from them.
  const CPUState before = cpu;
  mtc2(GTE_ORGB, 0x7FFF);
  mtc2(GTE_LZCR, 5);
  EXPECT_EQ(std::memcmp(cpu.gte_data, before.gte_data, sizeof cpu.gte_data), 0);
  // 0x00F00000 starts with eight zero bits; the 5 just written is not seen.
  EXPECT_EQ(mfc2(GTE_LZCR), 8u);
  // 0x100, 0x200 and 0x300 give the fields 2, 4 and 6: 2 + (4 << 5) + (6 << 10) = 0x1882.
  EXPECT_EQ(mfc2(GTE_IRGB), 0x1882u);
}

TEST_F(GteRegisters, Res1KeepsWhatWasWrittenAcrossCommands) {
  mtc2(GTE_RES1, 0xFFFFFFFF);
  EXPECT_EQ(mfc2(GTE_RES1), 0xFFFFFFFFu);
  gte_execute(&cpu, 0x0008041E);  // NCS
  mtc2(GTE_MAC0, 1);              // a write canonicalises every word
  EXPECT_EQ(mfc2(GTE_RES1), 0xFFFFFFFFu);
}

// LZCR counts the leading bits equal to bit 31, that bit included. The result therefore runs from
// 1 to 32, and both 0 and 0xFFFFFFFF give 32.
TEST_F(GteRegisters, LeadingBitCount) {
  const struct {
    uint32_t lzcs, lzcr;
  } cases[] = {
      {0, 32}, {0xFFFFFFFF, 32}, {0x00010000, 15}, {0xFFFF0000, 16}, {0x40000000, 1},
      {0x80000000, 1}, {0x00000001, 31}, {0xFFFFFFFE, 31}, {0x7FFFFFFF, 1}, {0x0000FFFF, 16},
  };
  for (const auto &c : cases) {
    mtc2(GTE_LZCS, c.lzcs);
    EXPECT_EQ(mfc2(GTE_LZCR), c.lzcr) << std::hex << c.lzcs;
    EXPECT_EQ(cpu.gte_data[GTE_LZCR], c.lzcr);
    EXPECT_EQ(mfc2(GTE_LZCS), c.lzcs);
  }
}

TEST_F(GteRegisters, ScreenFifo) {
  const uint32_t a = xy(1, 2), b = xy(-3, 4), c = xy(5, -6), v = xy(-1024, 1023);
  mtc2(GTE_SXY0, a);
  mtc2(GTE_SXY1, b);
  mtc2(GTE_SXY2, c);
  EXPECT_EQ(mfc2(GTE_SXYP), c);  // a write of SXY2 sets SXYP too
  EXPECT_EQ(cpu.gte_data[GTE_SXYP], c);

  // The oldest entry drops out: a, b, c becomes b, c, v.
  mtc2(GTE_SXYP, v);  // a push
  EXPECT_EQ(mfc2(GTE_SXY0), b);
  EXPECT_EQ(mfc2(GTE_SXY1), c);
  EXPECT_EQ(mfc2(GTE_SXY2), v);
  EXPECT_EQ(mfc2(GTE_SXYP), v);

  // Two pushes in a row take b, c, v through c, v, a to v, a, b.
  mtc2(GTE_SXYP, a);
  mtc2(GTE_SXYP, b);
  EXPECT_EQ(mfc2(GTE_SXY0), v);
  EXPECT_EQ(mfc2(GTE_SXY1), a);
  EXPECT_EQ(mfc2(GTE_SXY2), b);
}

TEST_F(GteRegisters, EveryWriteCanonicalisesAllWordsFirst) {
  // Words as a snapshot or a raw copy might leave them.
  cpu.gte_data[GTE_VZ1] = 0xFFFF1234;
  cpu.gte_data[GTE_SZ2] = 0xABCD0001;
  cpu.gte_data[GTE_IR2] = 0x00008000;
  cpu.gte_data[GTE_SXY2] = 0x00050006;
  // Differs from SXY2 on purpose: SXYP has to be replaced by SXY2's word.
  cpu.gte_data[GTE_SXYP] = 0x12345678;
  cpu.gte_data[GTE_RES1] = 7;  // kept
  cpu.gte_data[GTE_LZCS] = 0x00010000;
  cpu.gte_data[GTE_LZCR] = 3;
  cpu.gte_data[GTE_IR1] = 0x0F80;
  cpu.gte_ctrl[GTE_H] = 0xFFFF0001;
  cpu.gte_ctrl[GTE_DQA] = 0x0000FFFF;
  cpu.gte_ctrl[GTE_R33] = 0xFFFF1000;
  cpu.gte_ctrl[GTE_ZSF4] = 0x00008000;
  // A ctc2 of this value would store 0, so finding it unchanged shows that the pass over all words
  // does not apply FLAG's write rule.
  cpu.gte_ctrl[GTE_FLAG] = 0x80000001;  // FLAG is left as stored

  // MAC0 has no bearing on the planted words, so the changes checked below, control words
  // included, come from the canonicalising pass.
  mtc2(GTE_MAC0, 1);
  EXPECT_EQ(cpu.gte_data[GTE_VZ1], 0x1234u);
  EXPECT_EQ(cpu.gte_data[GTE_SZ2], 1u);
  EXPECT_EQ(cpu.gte_data[GTE_IR2], 0xFFFF8000u);
  EXPECT_EQ(cpu.gte_data[GTE_SXYP], 0x00050006u);
  EXPECT_EQ(cpu.gte_data[GTE_RES1], 7u);
  EXPECT_EQ(cpu.gte_data[GTE_LZCR], 15u);
  // IR1 gives 31 and the negative IR2 gives 0.
  EXPECT_EQ(cpu.gte_data[GTE_IRGB], 0x1Fu);
  EXPECT_EQ(cpu.gte_data[GTE_ORGB], 0x1Fu);
  EXPECT_EQ(cpu.gte_ctrl[GTE_H], 1u);
  EXPECT_EQ(cpu.gte_ctrl[GTE_DQA], 0xFFFFFFFFu);
  EXPECT_EQ(cpu.gte_ctrl[GTE_R33], 0x1000u);
  EXPECT_EQ(cpu.gte_ctrl[GTE_ZSF4], 0xFFFF8000u);
  EXPECT_EQ(cpu.gte_ctrl[GTE_FLAG], 0x80000001u);

  // The snapshot loader's entry does the same.
  cpu.gte_data[GTE_OTZ] = 0xFFFFFFFF;
  // Already in sign-extended form, so it must survive, whereas OTZ is zero-extended and loses its
  // upper half.
  cpu.gte_ctrl[GTE_LB3] = 0xFFFFFFFF;
  gte_canonicalize_cpu_state(&cpu);
  EXPECT_EQ(cpu.gte_data[GTE_OTZ], 0xFFFFu);
  EXPECT_EQ(cpu.gte_ctrl[GTE_LB3], 0xFFFFFFFFu);
}

// No write comes between planting and reading, so each read must do its own extension. SXYP is not
// planted here; its value comes from SXY2.
TEST_F(GteRegisters, ReadsApplyTheirFormToRawWords) {
  cpu.gte_data[GTE_VZ0] = 0x00008000;
  cpu.gte_data[GTE_IR3] = 0x0000FFFF;
  cpu.gte_data[GTE_SXY2] = 0x00070008;
  cpu.gte_data[GTE_RES1] = 9;
  cpu.gte_data[GTE_SZ1] = 0xFFFF8000;
  cpu.gte_ctrl[GTE_H] = 0x00008000;
  cpu.gte_ctrl[GTE_ZSF3] = 0x00008000;
  EXPECT_EQ(mfc2(GTE_VZ0), 0xFFFF8000u);
  EXPECT_EQ(mfc2(GTE_IR3), 0xFFFFFFFFu);
  EXPECT_EQ(mfc2(GTE_SXYP), 0x00070008u);
  EXPECT_EQ(mfc2(GTE_RES1), 9u);
  EXPECT_EQ(mfc2(GTE_SZ1), 0x8000u);
  EXPECT_EQ(cfc2(GTE_H), 0xFFFF8000u);
  EXPECT_EQ(cfc2(GTE_ZSF3), 0xFFFF8000u);
}

// The transfers on a record agree with those on CPUState, register by register, over random
// values, and unpacking then packing a canonical context changes no word.
TEST_F(GteRegisters, RecordTransfersMatchTheContextTransfers) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; round++) {
    // In ascending order, SXYP pushes onto the freshly written SXY entries, and IRGB replaces the
    // IR1 to IR3 written before it.
    for (uint32_t i = 0; i < 32; i++) {
      mtc2(i, rng());
      ctc2(i, rng());
    }
    GTEState s = gte_unpack(&cpu);
    for (uint32_t i = 0; i < 32; i++) {
      ASSERT_EQ(gte_mfc2(s, i), mfc2(i)) << "data " << i;
      ASSERT_EQ(gte_cfc2(s, i), cfc2(i)) << "control " << i;
    }
    CPUState packed = cpu;
    gte_pack(&packed, s);
    ASSERT_EQ(std::memcmp(packed.gte_data, cpu.gte_data, sizeof cpu.gte_data), 0);
    ASSERT_EQ(std::memcmp(packed.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl), 0);

    // From here s and cpu are separate states that receive the same two writes. The reads that
    // follow cover all 32 indices, so side effects on other registers must agree too.
    const uint32_t index = rng() % 32, value = rng();
    gte_mtc2(s, index, value);
    // The offset gives the control write another index than the data write, and the remainder
    // keeps it in range: 30 becomes 5.
    gte_ctc2(s, (index + 7) % 32, value);
    mtc2(index, value);
    ctc2((index + 7) % 32, value);
    for (uint32_t i = 0; i < 32; i++) {
      ASSERT_EQ(gte_mfc2(s, i), mfc2(i)) << "data " << i << " after writing " << index;
      ASSERT_EQ(gte_cfc2(s, i), cfc2(i)) << "control " << i << " after writing " << (index + 7) % 32;
    }
  }
}

TEST_F(GteRegisters, MatricesPackTwoElementsAWordFirstLow) {
  ctc2(GTE_L11L12, 0xFFFE0001);
  // This word straddles two rows: its low half ends row 0 and its high half starts row 1.
  ctc2(GTE_L13L21, 0x00040003);
  // The last element has a word to itself; 0xFFF7 is -9 as a signed 16-bit value.
  ctc2(GTE_L33, 0x0000FFF7);
  ctc2(GTE_LR3LG1, 0x7FFF8000);
  const GTEState s = gte_unpack(&cpu);
  EXPECT_EQ(s.LLM.m[0][0], 1);
  EXPECT_EQ(s.LLM.m[0][1], -2);
  EXPECT_EQ(s.LLM.m[0][2], 3);
  EXPECT_EQ(s.LLM.m[1][0], 4);
  EXPECT_EQ(s.LLM.m[2][2], -9);
  EXPECT_EQ(s.LCM.m[0][2], -0x8000);
  EXPECT_EQ(s.LCM.m[1][0], 0x7FFF);
}

}  // namespace
}  // namespace gtetest
