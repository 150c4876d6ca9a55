// Precise geometry tracking: a projected position followed through SWC2, loads, stores, moves and
// the GTE transfers, and the rules that drop or reject a shadow.
#include <gtest/gtest.h>

#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "tests/core/gte/gte_fixture.h"

using namespace gtetest;

namespace {

constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
constexpr uint32_t cop2(uint32_t sub, uint32_t rt, uint32_t rd) { return 0x12u << 26 | sub << 21 | rt << 16 | rd << 11; }
constexpr uint32_t kLW = 0x23, kLH = 0x21, kLHU = 0x25, kSW = 0x2B, kSH = 0x29, kSB = 0x28, kSWL = 0x2A, kLUI = 0x0F,
                   kADDIU = 0x09, kORI = 0x0D, kSWC2 = 0x3A;

PgxpStats stats() {
  PgxpStats s;
  pgxp_get_stats(&s);
  return s;
}

class Pgxp : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
    gte_geometry_correction_set(0);
    pgxp_set_enabled(1);
    base = stats();
  }
  void TearDown() override {
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
  }
  // The guest's steps as the interpreter reports them.
  void lw(uint32_t rt, uint32_t addr, uint32_t v) {
    cpu.gpr[rt] = v;
    psx_pgxp_load(&cpu, itype(kLW, 0, rt, 0), addr, v);
  }
  void sw(uint32_t rt, uint32_t addr) { psx_pgxp_store(&cpu, itype(kSW, 0, rt, 0), addr, cpu.gpr[rt]); }
  void swc2(uint32_t index, uint32_t addr) {
    const uint32_t v = gte_read_data(&cpu, index);
    gte_precision_store_word(addr, index);
    psx_pgxp_cop2(&cpu, itype(kSWC2, 0, index, 0), v, addr);
  }
  // A precise SXY2 (through the test hook) stored to addr.
  void seed_word(uint32_t addr, uint32_t word, int32_t x, int32_t y, uint16_t z) {
    gte_write_data(&cpu, GTE_SXY2, word);
    pgxp_test_seed_gte_sxy(2, word, x, y, z, 1);
    swc2(GTE_SXY2, addr);
  }
  int32_t vertex(uint32_t addr, uint32_t word) {
    return pgxp_get_precise_vertex(addr, word, (int16_t)(word & 0xFFFF), (int16_t)(word >> 16), &vx, &vy, &vz);
  }
  PgxpStats base;
  int32_t vx = 0, vy = 0;
  uint16_t vz = 0;
};

// RTPS, SWC2 of SXY2 to RAM, LW of that word and SW elsewhere: the vertex word read there is the
// projected position, also through a RAM mirror; a hardware address has no shadow.
TEST_F(Pgxp, ProjectedPositionFollowsSwc2LoadAndStore) {
  identity(GTE_R11R12);
  ctc2(GTE_OFX, fixed(160) + 0x4000);  // x lands at 260.25
  ctc2(GTE_OFY, fixed(120));
  ctc2(GTE_H, 1000);
  vec(0, 100, 50, 1000);
  run(cmd(0x01));
  const uint32_t word = mfc2(GTE_SXY2);
  ASSERT_EQ(word, xy(260, 170));
  swc2(GTE_SXY2, 0x80001000);
  lw(8, 0x80001000, word);
  sw(8, 0x80002004);

  EXPECT_EQ(vertex(0x80002004, word), 2);
  EXPECT_EQ(vx, 260 * 65536 + 0x4000);
  EXPECT_EQ(vy, 170 * 65536);
  EXPECT_EQ(vz, 1000);
  EXPECT_EQ(vertex(0x00202004, word), 2);  // the mirror 2 MiB above shares the shadow
  EXPECT_EQ(vertex(0x1F801004, word), 0);  // hardware registers: none
  EXPECT_EQ(vx, 260 * 65536);
  const PgxpStats s = stats();
  EXPECT_EQ(s.produced - base.produced, 1u);
  EXPECT_EQ(s.swc2_stores - base.swc2_stores, 1u);
  EXPECT_EQ(s.lookups - base.lookups, 3u);
  EXPECT_EQ(s.dataflow_hit - base.dataflow_hit, 2u);
  EXPECT_EQ(s.w_valid - base.w_valid, 2u);
  EXPECT_EQ(s.native - base.native, 1u);
  int32_t x, y;
  uint16_t z;
  EXPECT_EQ(gte_precision_load_word(0x80002004, word, &x, &y, &z), 1);
  EXPECT_EQ(z, 1000);
}

// SH of the low half drops x and z but keeps y; the vertex then mismatches and falls back.
TEST_F(Pgxp, HalfwordStoreDropsOneHalf) {
  const uint32_t word = xy(40, 30);
  seed_word(0x80003000, word, 40 * 65536 + 0x1000, 30 * 65536 + 0x2000, 500);
  cpu.gpr[9] = 41;
  psx_pgxp_store(&cpu, itype(kSH, 0, 9, 0), 0x80003000, 41);
  const uint32_t now = xy(41, 30);
  EXPECT_EQ(vertex(0x80003000, now), 0);
  EXPECT_EQ(stats().value_mismatch - base.value_mismatch, 1u);
  // LH of the high half still finds its precise y (as x of the loaded register).
  psx_pgxp_load(&cpu, itype(kLH, 0, 10, 0), 0x80003002, 30);
  psx_pgxp_store(&cpu, itype(kSW, 0, 10, 0), 0x80003100, 30);
  int32_t x = 0, y = -1;
  uint16_t z = 9;
  EXPECT_EQ(pgxp_load_precise_word(0x80003100, 30, &x, &y, &z), 0);  // no depth
  EXPECT_EQ(x, 30 * 65536 + 0x2000);
  EXPECT_EQ(y, 0);
  // LHU of the dropped low half: only the exact high half.
  psx_pgxp_load(&cpu, itype(kLHU, 0, 11, 0), 0x80003000, 41);
  psx_pgxp_store(&cpu, itype(kSW, 0, 11, 0), 0x80003104, 41);
  x = y = -1;
  EXPECT_EQ(pgxp_load_precise_word(0x80003104, 41, &x, &y, &z), 0);
  EXPECT_EQ(x, -1);
  // SB clears its half; SWL makes the word stale.
  seed_word(0x80003200, word, 40 * 65536, 30 * 65536, 0);
  psx_pgxp_store(&cpu, itype(kSB, 0, 0, 0), 0x80003203, 0);
  EXPECT_EQ(vertex(0x80003200, word & 0x00FFFFFFu), 0);
  seed_word(0x80003300, word, 40 * 65536, 30 * 65536, 0);
  psx_pgxp_store(&cpu, itype(kSWL, 0, 0, 0), 0x80003300, 0);
  const uint64_t mism = stats().value_mismatch;
  EXPECT_EQ(vertex(0x80003300, word), 0);
  EXPECT_EQ(stats().value_mismatch, mism);  // stale: not even a mismatch
}

// LUI is exact in every mode; ADDIU with an offset propagates only in CPU mode, and not across
// a carry out of the low half.
TEST_F(Pgxp, LuiAndAddiuUnderCpuMode) {
  const uint32_t lui = itype(kLUI, 0, 5, 0x1234), addiu = itype(kADDIU, 5, 5, 8);
  auto through_memory = [&](uint32_t reg, uint32_t value, int32_t *x, int32_t *y) {
    cpu.gpr[reg] = value;
    sw(reg, 0x80004000);
    uint16_t z;
    *x = *y = -1;
    pgxp_load_precise_word(0x80004000, value, x, y, &z);
  };
  int32_t x, y;
  psx_pgxp_alu(&cpu, lui, 0x12340000, 0, 0);
  through_memory(5, 0x12340000, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0x12340000);
  psx_pgxp_alu(&cpu, addiu, 0x12340008, 0x12340000, 8);
  through_memory(5, 0x12340008, &x, &y);
  EXPECT_EQ(x, -1);  // plain without CPU mode

  pgxp_set_cpu_mode(1);
  psx_pgxp_alu(&cpu, lui, 0x12340000, 0, 0);
  psx_pgxp_alu(&cpu, addiu, 0x12340008, 0x12340000, 8);
  through_memory(5, 0x12340008, &x, &y);
  EXPECT_EQ(x, 8 << 16);
  EXPECT_EQ(y, 0x12340000);
  // 0x1234FFFC + 8 carries into the high half.
  psx_pgxp_alu(&cpu, itype(kORI, 5, 5, 0xFFFC), 0x1234FFFC, 0x12340000, 0xFFFC);
  psx_pgxp_alu(&cpu, addiu, 0x12350004, 0x1234FFFC, 8);
  through_memory(5, 0x12350004, &x, &y);
  EXPECT_EQ(x, -1);
}

// MFC2 and MTC2 carry the shadow between the GTE and the CPU.
TEST_F(Pgxp, Cop2MovesCarryTheShadow) {
  const uint32_t word = xy(-5, 7);
  gte_write_data(&cpu, GTE_SXY2, word);
  pgxp_test_seed_gte_sxy(2, word, -5 * 65536 + 0x100, 7 * 65536 + 0x200, 0, 1);
  psx_pgxp_cop2(&cpu, cop2(0, 6, GTE_SXY2), word, 0);  // MFC2 r6, SXY2
  gte_write_data(&cpu, GTE_SXY0, word);
  int32_t x = 0, y = 0;
  EXPECT_EQ(pgxp_get_gte_sxy(0, &x, &y), 0);  // the write left a plain value
  psx_pgxp_cop2(&cpu, cop2(4, 6, GTE_SXY0), word, 0);  // MTC2 r6, SXY0
  ASSERT_EQ(pgxp_get_gte_sxy_checked(0, word, 1, &x, &y), 1);
  EXPECT_EQ(x, -5 * 65536 + 0x100);
  EXPECT_EQ(y, 7 * 65536 + 0x200);
  EXPECT_EQ(pgxp_get_gte_sxy_checked(0, word + 1, 1, &x, &y), 0);
}

// A candidate must truncate to the word's coordinates and its fractions stay within the tolerance.
TEST_F(Pgxp, ToleranceAndTruncation) {
  const uint32_t word = xy(10, 5);
  seed_word(0x1F800010, word, 10 * 65536 + 0xC000, 5 * 65536, 0);  // scratchpad, x = 10.75
  EXPECT_EQ(vertex(0x1F800010, word), 0);
  EXPECT_EQ(stats().tolerance_reject - base.tolerance_reject, 1u);
  EXPECT_EQ(vx, 10 << 16);
  pgxp_set_tolerance(-1.0f);
  EXPECT_EQ(vertex(0x1F800010, word), 2);
  EXPECT_EQ(vx, 10 * 65536 + 0xC000);
  EXPECT_EQ(pgxp_get_precise_vertex(0x1F800010, word, 11, 5, &vx, &vy, &vz), 0);
  EXPECT_EQ(stats().trunc_reject - base.trunc_reject, 1u);
}

// Enabling twice invalidates once; inside a suppressed region the invalidation waits for its end.
TEST_F(Pgxp, EnablingAndSuppression) {
  const uint32_t g = pgxp_test_generation();
  pgxp_set_enabled(1);
  EXPECT_EQ(pgxp_test_generation(), g);
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_test_generation(), g + 1);
  EXPECT_EQ(pgxp_test_active(), 0);
  pgxp_suppress_begin();
  pgxp_suppress_begin();
  pgxp_set_enabled(1);
  EXPECT_EQ(pgxp_test_generation(), g + 1);
  EXPECT_EQ(pgxp_test_active(), 0);
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_active(), 0);
  EXPECT_EQ(pgxp_test_suppress_depth(), 1);
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_generation(), g + 2);
  EXPECT_EQ(pgxp_test_active(), 1);
  pgxp_suppress_end();  // at depth 0: nothing
  EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

// A wrapping generation clears every shadow, so an old entry of generation 1 is not revived.
TEST_F(Pgxp, GenerationWrapClearsShadows) {
  pgxp_test_set_generation(1);
  const uint32_t word = xy(3, 4);
  seed_word(0x80005000, word, 3 << 16, 4 << 16, 0);
  ASSERT_EQ(vertex(0x80005000, word), 2);
  pgxp_test_set_generation(0xFFFFFFFFu);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), 1u);
  EXPECT_EQ(vertex(0x80005000, word), 0);
  int32_t x, y;
  EXPECT_EQ(pgxp_test_get_gte_sxy(2, nullptr, &x, &y, nullptr), 0);
}

}  // namespace
