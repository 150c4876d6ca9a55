// Our sound program (guest/sound_regs.c) on the whole machine, translated and interpreted: DMA
// channels 4 and 2 armed through CHCR and started by DPCR, word stores to SPU registers reaching
// both half-words, and voices keyed on with a word-written envelope heard on both sides.
#include <gtest/gtest.h>

#include "SpuSound_funcs.h"
#include "gpu/gpu.h"
#include "tests/spu/spu_fixture.h"
#include "tests/support/guest_machine.h"

namespace {

using namespace spu_test;

enum { R_CH4_CHCR, R_CH2_CHCR, R_HALVES, R_WORDS = R_HALVES + 10 }; // as in guest/sound_regs.c

class SoundGuest : public ::testing::TestWithParam<testsupport::GuestMode> {
 protected:
  void SetUp() override {
    m.run(SPU_SOUND_EXE, SPU_SOUND_SYM, GetParam().translated, {SpuSound_dispatch_key, SpuSound_dispatch_find});
    EXPECT_EQ(m.cpu.gpr[2], 0u) << "a transfer never ended";
  }

  uint32_t result(int i) const {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (m.im.sym.at("result") & 0x1FFFFFu) + 4 * i, 4);
    return v;
  }

  testsupport::GuestMachine m;
};

TEST_P(SoundGuest, ChannelFourStartedByDpcrFillsSoundRam) {
  EXPECT_EQ(result(R_CH4_CHCR), 0x00000201u) << "the start bit is cleared at the end";
  // Two blocks: header 0, flags 4 then 3, every data byte 0x77.
  const uint8_t *ram = spu_get_ram();
  for (uint32_t i = 0; i < 32; ++i) {
    const uint8_t want = i % 16 == 0 ? 0 : i == 1 ? 4 : i == 17 ? 3 : 0x77;
    EXPECT_EQ(ram[0x1000 + i], want) << "byte " << i;
  }
  EXPECT_EQ(ram[0x1000 + 32], 0u);
}

TEST_P(SoundGuest, ChannelTwoStartedByDpcrReachesTheGpu) {
  EXPECT_EQ(result(R_CH2_CHCR), 0x00000201u);
  // The fill of 16 x 2 at (64, 32) in (0xF8, 0x08, 0x80): 5-bit 31, 1, 16.
  const uint16_t *vram = gpu_get_vram();
  for (int y = 31; y <= 34; ++y)
    for (int x = 62; x <= 81; ++x) {
      const bool inside = y >= 32 && y < 34 && x >= 64 && x < 80;
      EXPECT_EQ(vram[y * 1024 + x] & 0x7FFF, inside ? 0x403F : 0) << "(" << x << ", " << y << ")";
    }
}

TEST_P(SoundGuest, WordStoresReachBothHalfWords) {
  struct Reg {
    const char *name;
    uint32_t addr, word;
  };
  const Reg regs[] = {
      {"voice 2 volume", voice_reg(2, 0), 0x2AAA1555u},
      {"voice 2 ADSR", voice_reg(2, 4), 0x4CCC20FFu},
      {"reverb output volume", kRevVolL, 0x3000D000u},
      {"reverb dAPF1, dAPF2", kRevCfg, 0x01230456u},
      {"reverb mLSAME, mRSAME", 0x1F801DD4u, 0x0E000D00u},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(regs[i].name);
    const uint32_t lo = regs[i].word & 0xFFFFu, hi = regs[i].word >> 16;
    EXPECT_EQ(result(R_HALVES + 2 * i), lo) << "the guest's half-word load of the low half";
    EXPECT_EQ(result(R_HALVES + 2 * i + 1), hi) << "the guest's half-word load of the high half";
    EXPECT_EQ(result(R_WORDS + i), regs[i].word) << "the guest's word load";
    EXPECT_EQ(r(regs[i].addr), lo);
    EXPECT_EQ(r(regs[i].addr + 2), hi);
  }
  EXPECT_EQ(r(kMainVolL), 0x3FFFu);
  EXPECT_EQ(r(kMainVolR), 0x3FFFu);
  EXPECT_EQ(r(kKoffLo), 0u);
  EXPECT_EQ(r(kKoffHi), 0x00FFu) << "the key-off of voices 16-23";
}

// Voices 0 (left) and 1 (right), ADSR 0x00FF / 0x4CCC: a linear attack of 7 << 11 a sample reaches
// the top in 3 samples; sustain level 15 ends the decay there; then a linear sustain decrease of
// 5 every 2 samples (shift 12, step 3: -8 + 3, every 1 << (12 - 11) samples).
TEST_P(SoundGuest, VoicesKeyedOnWithAWordWrittenEnvelopeDecayOnBothSides) {
  const std::vector<int16_t> pcm = render(2000);
  int peak_l = 0, peak_r = 0;
  for (size_t i = 0; i < pcm.size(); i += 2) {
    peak_l = std::max(peak_l, std::abs((int)pcm[i]));
    peak_r = std::max(peak_r, std::abs((int)pcm[i + 1]));
  }
  EXPECT_GT(peak_l, 4000) << "silent left";
  EXPECT_GT(peak_r, 4000) << "silent right";
  for (uint32_t v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    const int level = (int)r(voice_reg(v, 6));
    EXPECT_NEAR(level, 32767 - 5 * 2000 / 2, 64) << "the envelope after 2000 samples";
  }
  // The sound falls with the envelope: the second half is quieter than the first.
  int first = 0, last = 0;
  for (size_t i = 0; i < 200; i += 2) {
    first = std::max(first, std::abs((int)pcm[200 + i]));
    last = std::max(last, std::abs((int)pcm[pcm.size() - 200 + i]));
  }
  EXPECT_LT(last, first);
}

INSTANTIATE_TEST_SUITE_P(Runs, SoundGuest,
                         ::testing::Values(testsupport::GuestMode{"Translated", true},
                                           testsupport::GuestMode{"Interpreted", false}),
                         testsupport::guest_mode_name);

} // namespace
