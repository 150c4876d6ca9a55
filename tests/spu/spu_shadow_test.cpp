// The shadow mix and its verifier: the switch, the verifier on synthetic envelopes (a pass on
// identical signals, silence without a verdict, calibration of a half-level mix, the degrade and
// the doubled trust requirement), and the mix inside spu_render (taps, the hand-over in the call
// whose window completes, the 2,048-frame limit, and the revert when CD audio carries the sound).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/env_switches.h"
#include "spu/audio_shadow.h"
#include "spu/spu_shadow.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;

constexpr int kWindow = 65536;

struct ShadowSwitch : testing::Test {
  void TearDown() override {
    unsetenv("PSX_AUDIO_SHADOW");
    psx_env_reset();
    spu_shadow_set_enabled(0);
  }
  int decide(const char *value, int dflt) {
    if (value)
      setenv("PSX_AUDIO_SHADOW", value, 1);
    else
      unsetenv("PSX_AUDIO_SHADOW");
    psx_env_reset();
    spu_shadow_set_enabled(dflt);
    return spu_shadow_enabled();
  }
};

TEST_F(ShadowSwitch, FirstCharacterDecides) {
  const struct {
    const char *value;
    int dflt, on;
  } cases[] = {{nullptr, 0, 0}, {nullptr, 1, 1}, {"0", 1, 0},   {"no", 1, 0},   {"", 1, 0},
               {"false", 1, 0}, {"yes", 0, 1},   {"true", 0, 1}, {"On", 0, 1},  {"1", 0, 1},
               {"Yes", 0, 1},   {"off", 0, 1},   {"x", 1, 0}};
  for (const auto &k : cases)
    EXPECT_EQ(decide(k.value, k.dflt), k.on) << (k.value ? k.value : "unset") << " default " << k.dflt;
  // The decision is cached until the default is set again.
  EXPECT_EQ(decide("1", 0), 1);
  setenv("PSX_AUDIO_SHADOW", "0", 1);
  EXPECT_EQ(spu_shadow_enabled(), 1);
}

// Feeds one window of a slowly breathing tone's envelope: canon as given, the shadow scaled by
// `shadow_scale` and the verifier's gain (as the mix applies it), or replaced by `other`.
int window(ShadowVerifier &v, float level, float shadow_scale, bool shadow_unrelated = false, int *last = nullptr) {
  int verdict = 0, n_verdicts = 0;
  for (int i = 0; i < kWindow; i++) {
    const float env = level * (1.0f + 0.5f * std::sin(2 * (float)M_PI * i / 9000.0f));
    const float c = env * std::sin(2 * (float)M_PI * i / 100.0f);
    float s = c * shadow_scale * v.gain;
    if (shadow_unrelated)
      s = level * 0.9f * std::sin(2 * (float)M_PI * i / 100.0f) * (1.0f + 0.5f * std::sin(2 * (float)M_PI * i / 2345.0f));
    const int r = shadow_verifier_judge(&v, c, -c, s, -s);
    if (r) {
      verdict = r;
      n_verdicts++;
    }
    if (last && i == kWindow - 1)
      *last = r;
  }
  EXPECT_LE(n_verdicts, 1) << "one verdict per window";
  return verdict;
}

TEST(ShadowVerifier, IdenticalSignalsPassTheFirstWindow) {
  ShadowVerifier v;
  shadow_verifier_init(&v);
  EXPECT_EQ(v.gain, 1.0f);
  EXPECT_EQ(v.passes_needed, 1u);
  int last = -1;
  EXPECT_EQ(window(v, 0.3f, 1.0f, false, &last), SHADOW_PASS);
  EXPECT_EQ(last, SHADOW_PASS) << "the verdict falls on the window's last sample";
  EXPECT_TRUE(v.trusted);
  EXPECT_NEAR(v.last_correlation, 1.0f, 1e-4);
  EXPECT_NEAR(v.last_ratio, 1.0f, 1e-4);
  EXPECT_EQ(v.history_count, 0u);
}

TEST(ShadowVerifier, QuietCanonNeverGetsAVerdict) {
  ShadowVerifier v;
  shadow_verifier_init(&v);
  for (int w = 0; w < 4; w++)
    EXPECT_EQ(window(v, 0.001f, 1.0f), SHADOW_NO_VERDICT);
  EXPECT_FALSE(v.trusted);
}

TEST(ShadowVerifier, HalfLevelIsCalibratedThenPasses) {
  ShadowVerifier v;
  shadow_verifier_init(&v);
  for (int w = 0; w < 3; w++)
    EXPECT_EQ(window(v, 0.3f, 0.5f), SHADOW_NO_VERDICT) << "calibration window " << w;
  EXPECT_TRUE(v.calibrated);
  EXPECT_NEAR(v.gain, 2.0f, 1e-3);
  EXPECT_EQ(window(v, 0.3f, 0.5f), SHADOW_PASS);
  EXPECT_TRUE(v.trusted);
  EXPECT_NEAR(v.last_ratio, 1.0f, 5e-3); // the followers still carried the uncalibrated level at the start
}

TEST(ShadowVerifier, ThreeStrikesDegradeAndTrustThenNeedsTwoPasses) {
  ShadowVerifier v;
  shadow_verifier_init(&v);
  ASSERT_EQ(window(v, 0.3f, 1.0f), SHADOW_PASS);
  // A pass while trusted cancels a strike.
  EXPECT_EQ(window(v, 0.3f, 0.1f), SHADOW_FAIL);
  EXPECT_EQ(v.strikes, 1u);
  EXPECT_EQ(window(v, 0.3f, 1.0f), SHADOW_PASS);
  EXPECT_EQ(v.strikes, 0u);
  for (int w = 0; w < 3; w++)
    EXPECT_EQ(window(v, 0.3f, 0.1f), SHADOW_FAIL);
  EXPECT_FALSE(v.trusted);
  EXPECT_EQ(v.degrade_count, 1u);
  EXPECT_EQ(v.passes_needed, 2u);
  EXPECT_EQ(std::string(v.reason).rfind("shadow/canon correlation ", 0), 0u) << v.reason;
  EXPECT_NE(std::string(v.reason).find(", level ratio 0.10 (driver variant or unsupported feature)"), std::string::npos)
      << v.reason;
  EXPECT_EQ(window(v, 0.3f, 1.0f), SHADOW_PASS);
  EXPECT_FALSE(v.trusted) << "one pass is not enough after a degrade";
  EXPECT_EQ(window(v, 0.3f, 1.0f), SHADOW_PASS);
  EXPECT_TRUE(v.trusted);
}

TEST(ShadowVerifier, UncorrelatedLoudnessFails) {
  ShadowVerifier v;
  shadow_verifier_init(&v);
  EXPECT_EQ(window(v, 0.3f, 1.0f, true), SHADOW_FAIL);
  EXPECT_LT(v.last_correlation, 0.5f);
  EXPECT_FALSE(v.trusted);
}

// ---- inside spu_render ----

class ShadowRender : public SpuTest {
 protected:
  void SetUp() override {
    unsetenv("PSX_AUDIO_SHADOW");
    psx_env_reset();
    spu_shadow_set_enabled(1);
    SpuTest::SetUp();
  }
  void TearDown() override { spu_shadow_set_enabled(0); }
  // A looping one-block sine at a quarter of the output rate, both volumes 0x3FFF, full envelope.
  void sine_voice(uint32_t v = 0) {
    std::vector<int> nib;
    for (int j = 0; j < 28; j++)
      nib.push_back((int)std::lrint(7 * std::sin(2 * M_PI * j / 28)));
    dma_fill(0x1000, block(0x00, 0x07, nib));
    w(kCtrl, 0x8000);
    w(kMainVolL, 0x3FFF);
    w(kMainVolR, 0x3FFF);
    w(voice_reg(v, 0), 0x3FFF);
    w(voice_reg(v, 1), 0x2000);
    w(voice_reg(v, 2), 0x0400);
    w(voice_reg(v, 3), 0x1000 / 8);
    w(voice_reg(v, 4), 0x000F);
    w(kKonLo, 1u << v);
  }
  SpuShadowInfo info() {
    SpuShadowInfo i;
    spu_shadow_get_info(&i);
    return i;
  }
};

TEST_F(ShadowRender, TapsFollowTheVoice) {
  sine_voice(2);
  std::vector<int16_t> out = render(5);
  ASSERT_EQ(spu_shadow_tap_count(), 5u);
  const SpuShadowTapFrame *t = spu_shadow_tap_buffer();
  for (int f = 0; f < 5; f++) {
    EXPECT_EQ(t[f].spu_enabled, 1u);
    EXPECT_EQ(t[f].main_l, 0x3FFF) << "register x 2, shifted right by one";
    const SpuShadowTap &k = t[f].voice[2];
    EXPECT_EQ(k.valid, 1);
    EXPECT_FALSE(t[f].voice[0].valid);
    EXPECT_EQ(k.vol_l, 0x3FFF);
    EXPECT_EQ(k.vol_r, 0x2000);
    EXPECT_FLOAT_EQ(k.t, (f % 4) * 0.25f) << "pitch 0x400: a quarter sample a frame";
  }
  // Sample index 1 from frame 4 on: p0..p3 are block samples 0..3; frame 0 clamps p0 to sample 0.
  EXPECT_EQ(t[0].voice[2].p0, t[0].voice[2].p1);
  EXPECT_EQ(t[4].voice[2].p0, t[0].voice[2].p1);
  EXPECT_EQ(t[4].voice[2].p1, t[0].voice[2].p2);
  // A disabled SPU still closes its frames, with silence to mix.
  w(kCtrl, 0x0000);
  render(3);
  EXPECT_EQ(spu_shadow_tap_count(), 3u);
  EXPECT_EQ(t[0].spu_enabled, 0u);
  EXPECT_FALSE(t[0].voice[2].valid);
  (void)out;
}

TEST_F(ShadowRender, TakesOverInTheCallThatCompletesTheWindowAndOnlyFor2048Frames) {
  sine_voice();
  // A twin SPU without the shadow mix renders the canonical output of the same calls.
  auto run = [&](bool shadow, std::vector<std::vector<int16_t>> &calls) {
    spu_shadow_set_enabled(shadow);
    spu_init();
    sine_voice();
    for (int c = 0; c < 40; c++)
      calls.push_back(render(c < 20 ? 3000 : 4096));
  };
  std::vector<std::vector<int16_t>> on, off;
  run(false, off);
  run(true, on);
  EXPECT_TRUE(info().trusted) << "correlation " << info().last_correlation << " ratio " << info().last_level_ratio;
  EXPECT_NEAR(info().last_level_ratio, 1.0f, 0.15f);
  // Frames judged before the call that completed the first window (2,048 of each 3,000-frame
  // call) are canonical; that call already carries the shadow mix in its first 2,048 frames.
  const int completing = (kWindow - 1) / 2048; // judged frames before: 2,048 per call
  for (int c = 0; c < completing; c++)
    ASSERT_EQ(on[c], off[c]) << "call " << c;
  EXPECT_NE(on[completing], off[completing]);

  for (int c = completing; c < 40; c++) {
    const auto &a = on[c], &b = off[c];
    const std::vector<int16_t> head_a(a.begin(), a.begin() + 4096), head_b(b.begin(), b.begin() + 4096);
    EXPECT_NE(head_a, head_b) << "call " << c;
    EXPECT_TRUE(std::equal(a.begin() + 4096, a.end(), b.begin() + 4096)) << "call " << c << ": beyond 2,048 frames";
    // The shadow mix re-interpolates the same voice: the same loudness (it runs a little ahead of
    // the Gaussian filter's delay, so samples differ).
    double ea = 0, eb = 0;
    for (size_t i = 0; i < 4096; i++) {
      ea += (double)a[i] * a[i];
      eb += (double)b[i] * b[i];
    }
    EXPECT_NEAR(std::sqrt(ea / eb), 1.0, 0.05) << "call " << c;
  }
}

TEST_F(ShadowRender, RevertsWithOneLineWhenCdAudioCarriesTheSound) {
  sine_voice();
  for (int c = 0; c < 33; c++)
    render(2048);
  ASSERT_TRUE(info().trusted);
  // Voice off, loud CD audio on: the shadow mix (voices only) goes quiet while the output does not.
  w(kKoffLo, 1);
  w(kCtrl, 0x8001);
  w(kCdVolL, 0x7FFF);
  w(kCdVolR, 0x7FFF);
  std::vector<int16_t> cd;
  for (int i = 0; i < 300000; i++) {
    const int16_t s = (int16_t)(12000 * std::sin(i * 0.05) * (1 + 0.5 * std::sin(i * 0.0007)));
    cd.push_back(s);
    cd.push_back(s);
  }
  spu_cd_audio_push(cd.data(), 300000 - 1000);
  testing::internal::CaptureStderr();
  for (int c = 0; c < 4 * 33; c++)
    render(2048);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(info().trusted);
  EXPECT_EQ(info().degrade_count, 1u);
  const std::string line = "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation ";
  EXPECT_EQ(err.rfind(line, 0), 0u) << err;
  EXPECT_EQ(err.find(line, 1), std::string::npos) << "one line";
  EXPECT_EQ(std::string(info().reason).rfind("shadow/canon correlation", 0), 0u);
}

TEST_F(ShadowRender, OffLeavesOutputAndTapsAlone) {
  spu_shadow_set_enabled(0);
  spu_init();
  sine_voice();
  const std::vector<int16_t> out = render(100);
  EXPECT_EQ(spu_shadow_tap_count(), 0u);
  EXPECT_EQ(info().enabled, 0u);
  // The same calls with the mix on but not yet trusted give the same output.
  spu_shadow_set_enabled(1);
  spu_init();
  sine_voice();
  EXPECT_EQ(render(100), out);
  EXPECT_EQ(spu_shadow_tap_count(), 100u);
}

} // namespace
