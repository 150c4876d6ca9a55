// The snapshot cursor: byte order of every step, the size pass, bounds at the end of the buffer,
// the same header compiled as C, and the all-or-nothing walk of a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/snapshot/pst_cursor.h"

extern "C" uint64_t pst_cursor_c_round_trip(uint8_t *buf, uint8_t a, uint16_t b, uint64_t c, uint8_t out[11]);

namespace {

TEST(PstCursor, WritesLittleEndianAndReadsBack) {
  std::vector<uint8_t> buf(19, 0xEE);
  PstCursor w = pst_cursor(buf.data(), buf.size());
  ASSERT_TRUE(pst_w_u8(&w, 0x12));
  ASSERT_TRUE(pst_w_u16(&w, 0x3456));
  ASSERT_TRUE(pst_w_u32(&w, 0x789ABCDEu));
  ASSERT_TRUE(pst_w_u64(&w, 0x0102030405060708ull));
  ASSERT_TRUE(pst_w_i32(&w, -2));
  EXPECT_EQ(w.count, 19u);
  EXPECT_EQ(w.cur, buf.data() + 19);
  const std::vector<uint8_t> want = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 8, 7, 6,
                                     5,    4,    3,    2,    1,    0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(buf, want);

  PstCursor r = pst_cursor(buf.data(), buf.size());
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  uint64_t d = 0;
  int32_t e = 0;
  ASSERT_TRUE(pst_r_u8(&r, &a) && pst_r_u16(&r, &b) && pst_r_u32(&r, &c) && pst_r_u64(&r, &d) && pst_r_i32(&r, &e));
  EXPECT_EQ(a, 0x12u);
  EXPECT_EQ(b, 0x3456u);
  EXPECT_EQ(c, 0x789ABCDEu);
  EXPECT_EQ(d, 0x0102030405060708ull);
  EXPECT_EQ(e, -2);
  EXPECT_EQ(r.cur, r.end);
}

TEST(PstCursor, SizePassOnlyCounts) {
  PstCursor c = pst_cursor(nullptr, 0);
  const uint8_t bytes[5] = {};
  EXPECT_TRUE(pst_w_u8(&c, 1) && pst_w_u16(&c, 2) && pst_w_u32(&c, 3) && pst_w_u64(&c, 4) &&
              pst_w_bytes(&c, bytes, sizeof bytes));
  EXPECT_EQ(c.count, 20u);
  EXPECT_EQ(c.cur, nullptr);
  uint32_t v = 7;
  EXPECT_FALSE(pst_r_u32(&c, &v)); // nothing to read from
  EXPECT_EQ(v, 7u);
}

// Each step fails when one byte too few remain, and leaves the cursor and the target alone.
TEST(PstCursor, StepsStopAtTheEnd) {
  struct Step {
    const char *name;
    size_t bytes;
    int (*write)(PstCursor *);
    int (*read)(PstCursor *);
  };
  static uint64_t sink;
  const Step steps[] = {
      {"u8", 1, [](PstCursor *c) { return pst_w_u8(c, 1); },
       [](PstCursor *c) { uint8_t v; return pst_r_u8(c, &v); }},
      {"u16", 2, [](PstCursor *c) { return pst_w_u16(c, 1); },
       [](PstCursor *c) { uint16_t v; return pst_r_u16(c, &v); }},
      {"u32", 4, [](PstCursor *c) { return pst_w_u32(c, 1); },
       [](PstCursor *c) { uint32_t v; return pst_r_u32(c, &v); }},
      {"i32", 4, [](PstCursor *c) { return pst_w_i32(c, 1); },
       [](PstCursor *c) { int32_t v; return pst_r_i32(c, &v); }},
      {"u64", 8, [](PstCursor *c) { return pst_w_u64(c, 1); },
       [](PstCursor *c) { return pst_r_u64(c, &sink); }},
      {"bytes", 3, [](PstCursor *c) { const uint8_t b[3] = {}; return pst_w_bytes(c, b, 3); },
       [](PstCursor *c) { uint8_t b[3]; return pst_r_bytes(c, b, 3); }},
  };
  for (const Step &s : steps) {
    std::vector<uint8_t> buf(s.bytes, 0);
    PstCursor short_w = pst_cursor(buf.data(), s.bytes - 1);
    EXPECT_EQ(s.write(&short_w), 0) << s.name;
    EXPECT_EQ(short_w.cur, buf.data()) << s.name;
    PstCursor short_r = pst_cursor(buf.data(), s.bytes - 1);
    EXPECT_EQ(s.read(&short_r), 0) << s.name;
    EXPECT_EQ(short_r.cur, buf.data()) << s.name;
    PstCursor exact = pst_cursor(buf.data(), s.bytes);
    EXPECT_EQ(s.write(&exact), 1) << s.name;
    PstCursor exact_r = pst_cursor(buf.data(), s.bytes);
    EXPECT_EQ(s.read(&exact_r), 1) << s.name;
  }
  PstCursor no_end{nullptr, nullptr, 0};
  std::vector<uint8_t> one(1);
  no_end.cur = one.data(); // a buffer without an end: every write fails
  EXPECT_EQ(pst_w_u8(&no_end, 1), 0);
}

TEST(PstCursor, CompilesAsCWithTheSameBytes) {
  uint8_t buf[11], back[11];
  EXPECT_EQ(pst_cursor_c_round_trip(buf, 0xA1, 0xB2C3, 0x1122334455667788ull, back), 11u);
  const uint8_t want[11] = {0xA1, 0xC3, 0xB2, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(buf[i], want[i]) << i;
    EXPECT_EQ(back[i], want[i]) << i;
  }
}


// A record of two fields (6 bytes), and a take that counts its calls and refuses a copy whose
// first field is 0xFFFF.
struct Rec {
  uint16_t a;
  uint32_t b;
};
int walk_rec(PstCursor *c, int ld, Rec &r) { return pst_rw_u16(c, ld, &r.a) && pst_rw_u32(c, ld, &r.b); }

TEST(PstCursor, AllOrNothingWalkSavesTheLiveRecordAndTakesOnlyWholePayloads) {
  Rec live{0x1234, 0xA0B0C0D0u};
  int takes = 0;
  auto take = [&](Rec &next) {
    ++takes;
    if (next.a == 0xFFFF)
      return 0;
    live = next;
    return 1;
  };

  // Save: the live record's bytes, little-endian; take is not called.
  uint8_t buf[6] = {};
  PstCursor w = pst_cursor(buf, sizeof buf);
  ASSERT_EQ(pst_walk_all_or_nothing(&w, 0, live, walk_rec, take), 1);
  const uint8_t saved[6] = {0x34, 0x12, 0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), std::vector<uint8_t>(saved, saved + 6));
  EXPECT_EQ(takes, 0);
  PstCursor small = pst_cursor(buf, 5);
  EXPECT_EQ(pst_walk_all_or_nothing(&small, 0, live, walk_rec, take), 0);

  // Load of a payload cut anywhere: the first field may be read, the record stays as it was.
  const uint8_t other[6] = {0x02, 0x01, 0x06, 0x05, 0x04, 0x03};
  for (size_t cut = 0; cut < 6; ++cut) {
    uint8_t in[6];
    std::copy(other, other + 6, in);
    PstCursor r = pst_cursor(in, cut);
    EXPECT_EQ(pst_walk_all_or_nothing(&r, 1, live, walk_rec, take), 0) << cut;
    EXPECT_EQ(live.a, 0x1234u) << cut;
    EXPECT_EQ(live.b, 0xA0B0C0D0u) << cut;
  }
  EXPECT_EQ(takes, 0);

  // A whole payload that take refuses leaves the record too; a whole one it accepts is taken.
  uint8_t refused[6] = {0xFF, 0xFF, 0, 0, 0, 0};
  PstCursor rr = pst_cursor(refused, 6);
  EXPECT_EQ(pst_walk_all_or_nothing(&rr, 1, live, walk_rec, take), 0);
  EXPECT_EQ(live.a, 0x1234u);
  EXPECT_EQ(live.b, 0xA0B0C0D0u);
  uint8_t whole[6];
  std::copy(other, other + 6, whole);
  PstCursor r = pst_cursor(whole, 6);
  EXPECT_EQ(pst_walk_all_or_nothing(&r, 1, live, walk_rec, take), 1);
  EXPECT_EQ(live.a, 0x0102u);
  EXPECT_EQ(live.b, 0x03040506u);
  EXPECT_EQ(takes, 2);
}

} // namespace
