// Widescreen sites of RAM code: the code windows around the pc, the backdrop pattern and the
// caches that answer until RAM code changes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/gpu_widescreen.h"
#include "ramcode/ws_sites.h"

namespace {

// MIPS words.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
  // The opcode of these instructions is 0, so none is merged in. The fields are not masked: a
  // register number or shift amount of 32 or more would spill into its neighbour.
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  // The mask keeps a negative immediate out of the register and opcode fields: -40 arrives as
  // FFFFFFD8h and is stored as FFD8h.
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0x0F, 0, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0D, rs, rt, imm); }
constexpr uint32_t lh(uint32_t rt, uint32_t base, uint32_t off) { return i_type(0x21, base, rt, off); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x18); }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0, 0x10); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x03); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(0x09, rs, rt, (uint32_t)imm); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0A, rs, rt, imm); }
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0B, rs, rt, imm); }
constexpr uint32_t bltz(uint32_t rs, uint32_t off) { return i_type(0x01, rs, 0, off); }
// A jump holds a word index inside the pc's 256 MiB region, so the top address bits drop out:
// 80010000h gives the word 08004000h.
constexpr uint32_t j(uint32_t target) { return 0x08000000u | (target >> 2 & 0x3FFFFFFu); }
constexpr uint32_t kNop = 0;

// The division of a half-word by 80 and the two edges around it (t8 = 24, v = 25).
std::vector<uint32_t> backdrop_code(uint32_t shift, bool jump_between = false) {
  // 66666667h is about 0.4 x 2^32, so the high word of the product is 0.4 of the half-word, and
  // shifting that right by 5 divides by 80. A shift of 4 would divide by 40.
  std::vector<uint32_t> w = {lui(8, 0x6666), ori(8, 8, 0x6667), lh(9, 16, 0x176), kNop, mult(9, 8)};
  if (jump_between) w.push_back(j(0x80010000u));
  // Without the jump the shift is word 7, the move word 8 and the add word 9; the tests build
  // their pc from these indices. The jump becomes word 5 and moves the rest on by one.
  w.insert(w.end(), {kNop, mfhi(24), sra(25, 24, shift), addu(10, 25, 0), addiu(11, 10, -40), kNop});
  return w;
}

class WsSites : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    // The memset writes RAM directly, so answers cached by an earlier test for the same addresses
    // would outlive it without a new generation.
    ++g_dirty_ram_code_gen;
    // The compare immediates that count as a screen width or height; the SLTI and SLTIU words
    // placed by the tests use these values.
    const int32_t w[2] = {320, 321}, h[2] = {224, 241};
    gpu_ws_set_cull_imms(w, 2, h, 2);
  }
  static void put(uint32_t off, uint32_t word) { std::memcpy(memory_get_ram_ptr() + off, &word, 4); }
  static void put(uint32_t off, const std::vector<uint32_t> &words) {
    std::memcpy(memory_get_ram_ptr() + off, words.data(), 4 * words.size());
  }
};

TEST_F(WsSites, BackdropPattern) {
  int32_t value = -1;
  const std::vector<uint32_t> w = backdrop_code(5);
  // Only an address for word 0 of the vector: the pattern is read from the vector, and nothing is
  // put in RAM here.
  const uint32_t base = 0x4000;
  // Kind 2 marks the higher edge and kind 1 the lower. With -40 the move keeps v, the higher, and
  // the add gives v - 40; the value is the distance without its sign.
  EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)w.size(), w.data(), base, base + 4 * 8, &value), 2) << "the move";
  EXPECT_EQ(value, 40);
  EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)w.size(), w.data(), base, base + 4 * 9, &value), 1) << "the add";
  EXPECT_EQ(value, 40);
  EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)w.size(), w.data(), base, base + 4 * 7, &value), 0) << "the shift";
  EXPECT_EQ(value, 0);

  std::vector<uint32_t> swapped = w;
  swapped[4] = mult(8, 9); // the other operand order
  EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)swapped.size(), swapped.data(), base, base + 4 * 8, &value), 2);

  const std::vector<uint32_t> shift4 = backdrop_code(4);
  EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)shift4.size(), shift4.data(), base, base + 4 * 8, &value), 0)
      << "SRA 4 is no division by 80";
  const std::vector<uint32_t> jumped = backdrop_code(5, true);
  // No index may match, not even the move and the add behind the jump: the pattern has to be
  // straight-line code.
  for (uint32_t i = 0; i < jumped.size(); ++i)
    EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)jumped.size(), jumped.data(), base, base + 4 * i, &value), 0) << i;

  std::vector<uint32_t> positive = w;
  // With +40 the add gives the higher edge, so the two kinds change places.
  positive[9] = addiu(11, 10, 40);
  EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)positive.size(), positive.data(), base, base + 4 * 8, &value), 1);
  EXPECT_EQ(psx_ws_backdrop_kind_at((int32_t)positive.size(), positive.data(), base, base + 4 * 9, &value), 2);
}

TEST_F(WsSites, BackdropSiteFromRam) {
  put(0x8000, backdrop_code(5));
  int32_t value = 0;
  EXPECT_EQ(ws_backdrop_site(0x80008000u + 4 * 8, &value), 2);
  EXPECT_EQ(value, 40);
  EXPECT_EQ(ws_backdrop_site(0xA0008000u + 4 * 9, &value), 1) << "any KSEG";
  EXPECT_EQ(ws_backdrop_site(0x1F800000u, &value), 0) << "not RAM";
}

TEST_F(WsSites, WindowAtTheStartOfRam) {
  // pc 100h: the window starts at 0 and ends at pc + 508 = 2FCh, the pc at index 64.
  put(0x000, slti(2, 4, 320));
  // One word too far: 300h is pc + 512.
  put(0x300, sltiu(2, 4, 241));
  put(0x100, bltz(4, 3));
  put(0x104, slti(3, 4, 321));
  EXPECT_EQ(ws_cull_site(0x80000100u), 0) << "the height compare lies past the window";
  EXPECT_EQ(ws_bltz_cull_site(0x80000100u), 0);
  put(0x2FC, sltiu(2, 4, 241));
  // The word at the pc is unchanged, so without a new generation the cached 0 would be returned
  // again.
  ++g_dirty_ram_code_gen;
  EXPECT_EQ(ws_cull_site(0x80000100u), 1);
  EXPECT_EQ(ws_bltz_cull_site(0x80000100u), 1) << "the BLTZ found at its index";
  // Its own window reaches 300h and holds both compares, so only the instruction at the pc decides
  // here.
  EXPECT_EQ(ws_bltz_cull_site(0x80000104u), 0) << "not a BLTZ";
}

TEST_F(WsSites, CodeWritesReclassify) {
  const uint32_t pc = 0x80020000u;
  put(0x20000 - 0x40, slti(2, 4, 320));
  put(0x20000, slti(3, 5, 320));
  put(0x20000 + 0x40, sltiu(2, 4, 224));
  EXPECT_EQ(ws_cull_site(pc), 1);
  // Removes the only height compare without announcing a code write, so a fresh classification
  // would give 0.
  put(0x20000 + 0x40, kNop);
  EXPECT_EQ(ws_cull_site(pc), 1) << "cached while RAM code is unchanged";
  ++g_dirty_ram_code_gen;
  EXPECT_EQ(ws_cull_site(pc), 0) << "reclassified after a code write";
  put(0x20000 + 0x80, sltiu(2, 4, 224));
  put(0x20000, slti(3, 5, 321)); // the word at pc changes: reclassified at once
  EXPECT_EQ(ws_cull_site(pc), 1);
  const int32_t imm_w = 400, imm_h = 200;
  // None of the compares in RAM uses 400 or 200. SetUp puts the usual immediates back for the next
  // test.
  gpu_ws_set_cull_imms(&imm_w, 1, &imm_h, 1);
  ++g_dirty_ram_code_gen;
  EXPECT_EQ(ws_cull_site(pc), 0) << "other screen immediates";
}

} // namespace
