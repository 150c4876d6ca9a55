// SPU rendering: the three loops, CD input and its ring, capture, reverb and the main volume.
#include <algorithm>
#include <cstring>
#include <vector>

#include "debug/audio_trace.h"
#include "spu_fixture.h"

using namespace spu_test;

namespace {

class SpuRender : public SpuTest {
 protected:
  SpuDebugInfo info() {
    SpuDebugInfo d;
    spu_debug_info(&d);
    return d;
  }
  SpuGlobalState global() {
    SpuGlobalState g;
    spu_get_global_state(&g);
    return g;
  }
  int16_t ram16(uint32_t a) { return (int16_t)(spu_get_ram_ptr()[a] | spu_get_ram_ptr()[a + 1] << 8); }
  // n stereo frames whose left sample is first + i and right sample -(first + i).
  static std::vector<int16_t> numbered(int n, int first = 0) {
    std::vector<int16_t> f(2 * (size_t)n);
    for (int i = 0; i < n; i++) {
      f[2 * i] = (int16_t)(first + i);
      f[2 * i + 1] = (int16_t)-(first + i);
    }
    return f;
  }
  void push(const std::vector<int16_t> &f) { spu_cd_audio_push(f.data(), (int)(f.size() / 2)); }
  uint8_t rev_phase() {
    std::vector<uint8_t> sec(spu_snapshot_bytes());
    spu_snapshot_write(sec.data());
    return sec[3087];
  }
  void loud_voice(uint32_t v, uint32_t addr) {
    dma_fill(addr, block(0x00, 0x07, std::vector<int>(28, 7)));
    w(voice_reg(v, 0), 0x3FFF);
    w(voice_reg(v, 1), 0x3FFF);
    w(voice_reg(v, 2), 0x1000);
    w(voice_reg(v, 3), addr / 8);
    w(voice_reg(v, 4), 0x000F);
    w(kKonLo, 1u << v);
  }
};

TEST_F(SpuRender, EmptyCallsChangeNothing) {
  w(kCtrl, 0x8000);
  loud_voice(0, 0x1000);
  int16_t buf[4] = {1, 2, 3, 4};
  spu_render(buf, 0);
  spu_render(buf, -5);
  spu_render(nullptr, 10);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(info().render_frames, 0u);
  EXPECT_EQ(global().capture_pos, 0u);
  EXPECT_EQ(voice(0).sample_idx, 28u);
}

TEST_F(SpuRender, DisabledSpuAdvancesNothing) {
  loud_voice(0, 0x1000);
  w(kCtrl, 0x0001); // CD on, SPU off
  push(numbered(100, 1));
  std::vector<int16_t> out(200, 0x55);
  spu_render(out.data(), 100);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(info().render_frames, 100u);
  EXPECT_EQ(info().last_peak, 0u);
  EXPECT_EQ(info().cd_frames, 100u); // not drained
  EXPECT_EQ(global().capture_pos, 0u);
  EXPECT_EQ(voice(0).sample_idx, 28u);
}

TEST_F(SpuRender, CdInputHeardAndCapturedRaw) {
  w(kCtrl, 0x8001);
  w(kMainVolL, 0x3FFF);
  w(kMainVolR, 0x3FFF);
  w(kCdVolL, 0x7FFF);
  w(kCdVolR, 0x7FFF);
  const int16_t cd[] = {10000, -10000, 32767, -32768};
  spu_cd_audio_push(cd, 2);
  const std::vector<int16_t> out = render(3);
  // clamp16((c x 0x7FFF) >> 15) x 0x7FFE >> 15
  EXPECT_EQ(out[0], 9998);
  EXPECT_EQ(out[1], -10000);
  EXPECT_EQ(out[2], 32764);
  EXPECT_EQ(out[3], -32766);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(ram16(0x000), 10000); // CD left capture, before the CD volume
  EXPECT_EQ(ram16(0x400), -10000);
  EXPECT_EQ(ram16(0x002), 32767);
  EXPECT_EQ(ram16(0x402), -32768);
  EXPECT_EQ(info().cd_underflow_frames, 1u);
  EXPECT_EQ(info().nonzero_frames, 2u);
  EXPECT_EQ(info().last_peak, 32766u);
}

TEST_F(SpuRender, CdDisabledDrainsAndCapturesButIsSilent) {
  w(kCtrl, 0x8000);
  w(kMainVolL, 0x3FFF);
  w(kCdVolL, 0x7FFF);
  push(numbered(4, 100));
  const std::vector<int16_t> out = render(6);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(info().cd_frames, 0u);
  EXPECT_EQ(info().cd_underflow_frames, 0u);
  EXPECT_EQ(ram16(0x000), 100);
  EXPECT_EQ(ram16(0x006), 103);
  EXPECT_EQ(ram16(0x406), -103);
  EXPECT_EQ(ram16(0x008), 0);
}

TEST_F(SpuRender, CdRingKeepsTheNewestFrames) {
  w(kCtrl, 0x8000);
  push(numbered(400000));
  SpuDebugInfo d = info();
  EXPECT_EQ(d.cd_frames, 352800u);
  EXPECT_EQ(d.cd_overflow_frames, 47200u);
  EXPECT_EQ(d.cd_push_frames, 352800u);
  render(1);
  EXPECT_EQ(ram16(0x000), (int16_t)47200); // the oldest kept frame
  // 1,000 more into a ring holding 352,000 drop the 200 oldest.
  spu_cd_audio_reset();
  d = info();
  EXPECT_EQ(d.cd_frames + d.cd_push_frames + d.cd_overflow_frames + d.cd_underflow_frames, 0u);
  push(numbered(352000));
  push(numbered(1000, 5));
  d = info();
  EXPECT_EQ(d.cd_frames, 352800u);
  EXPECT_EQ(d.cd_overflow_frames, 200u);
  render(1);
  EXPECT_EQ(global().capture_pos, 4u); // the second frame captured at 0x002
  EXPECT_EQ(ram16(0x002), (int16_t)200);
  // Pushes of nothing do nothing.
  spu_cd_audio_push(nullptr, 10);
  const int16_t one[2] = {1, 1};
  spu_cd_audio_push(one, 0);
  spu_cd_audio_push(one, -1);
  EXPECT_EQ(info().cd_push_frames, 353000u);
}

// Main volume 0x3FFF (x 2 = 0x7FFE) applied to a mixed sample: (s x 0x7FFE) >> 15.
constexpr int32_t after_main(int32_t s) { return (s * 0x7FFE) >> 15; }

TEST_F(SpuRender, CdVolumesApplyToTheirOwnSide) {
  struct Case {
    uint16_t vol_l, vol_r;
    int16_t cd_l, cd_r;
    int16_t out_l, out_r; // ((cd x vol) >> 15) through the main volume
  } cases[] = {
      {0x4000, 0x2000, 0x4000, 0x4000, 8191, 4095},
      {0x7FFF, 0x0000, 10000, 10000, 9998, 0},
      {0x0000, 0xC000, -8000, 8000, 0, -4000}, // signed volumes
      {0x6000, 0x7FFF, -12000, 6000, -9000, 5998},
  };
  for (const Case &c : cases) {
    spu_init();
    w(kCtrl, 0x8001);
    w(kMainVolL, 0x3FFF);
    w(kMainVolR, 0x3FFF);
    w(kCdVolL, c.vol_l);
    w(kCdVolR, c.vol_r);
    const int16_t cd[2] = {c.cd_l, c.cd_r};
    spu_cd_audio_push(cd, 1);
    const std::vector<int16_t> out = render(1);
    EXPECT_EQ(out[0], c.out_l) << std::hex << "volumes " << c.vol_l << ", " << c.vol_r;
    EXPECT_EQ(out[1], c.out_r) << std::hex << "volumes " << c.vol_l << ", " << c.vol_r;
  }
}

// Frames pushed across the ring's end come out whole and in order: the capture buffers hold the raw
// CD samples of the last 512 frames.
TEST_F(SpuRender, CdRingWrapsWithoutLosingOrder) {
  w(kCtrl, 0x8000);
  const uint32_t before_end = 100;
  push(numbered((int)(SPU_CD_RING_FRAMES - before_end)));
  render((int)(SPU_CD_RING_FRAMES - before_end)); // drained: the next push starts 100 frames before the end
  ASSERT_EQ(info().cd_frames, 0u);
  push(numbered(600, 1000));
  EXPECT_EQ(info().cd_frames, 600u);
  EXPECT_EQ(info().cd_overflow_frames, 0u);
  for (int part = 0; part < 3; part++) {
    const uint32_t pos = global().capture_pos;
    render(200);
    for (uint32_t i = 0; i < 200; i++) {
      const uint32_t a = (pos + 2 * i) & 0x3FF;
      const int16_t want = (int16_t)(1000 + 200 * part + (int)i);
      ASSERT_EQ(ram16(a), want) << "frame " << 200 * part + i;
      ASSERT_EQ(ram16(0x400 + a), -want) << "frame " << 200 * part + i;
    }
  }
  EXPECT_EQ(info().cd_frames, 0u);
  EXPECT_EQ(info().cd_underflow_frames, 0u);
}

// A ring filled to exactly its size keeps every frame; only the frame after that drops the oldest.
TEST_F(SpuRender, CdRingFilledExactlyDropsNothing) {
  w(kCtrl, 0x8000);
  struct Case {
    std::vector<uint32_t> pushes;
    uint32_t dropped;
  } cases[] = {
      {{SPU_CD_RING_FRAMES}, 0},
      {{SPU_CD_RING_FRAMES - 1, 1}, 0},
      {{1000, SPU_CD_RING_FRAMES - 1000}, 0},
      {{SPU_CD_RING_FRAMES, 1}, 1},
      {{SPU_CD_RING_FRAMES + 1}, 1},
  };
  for (const Case &c : cases) {
    spu_cd_audio_reset();
    int first = 0;
    for (uint32_t n : c.pushes) {
      push(numbered((int)n, first));
      first += (int)n;
    }
    const SpuDebugInfo d = info();
    EXPECT_EQ(d.cd_frames, SPU_CD_RING_FRAMES) << c.pushes.size() << " pushes, first " << c.pushes[0];
    EXPECT_EQ(d.cd_overflow_frames, c.dropped) << c.pushes.size() << " pushes, first " << c.pushes[0];
    const uint32_t pos = global().capture_pos;
    render(1);
    EXPECT_EQ(ram16(pos), (int16_t)c.dropped) << "the oldest frame kept";
  }
}

// A reverb whose output can be worked by hand: one reflection per side (vIIR 0.5) read back by the
// first comb (x 0.5) in the same step, the all-pass stages transparent (volume 0, displacement 0)
// unless a test sets them, reverb volume 0.5 (left) and 0.25 (right). Input volume 0.5 left, 0.25
// right. Addresses in 8-byte units from the current address; the work area is 0x70000-0x7FFFF.
class SpuReverbEcho : public SpuRender {
 protected:
  static constexpr uint32_t kIIR = 0x1F801DC4, kCOMB1 = 0x1F801DC6, kWALL = 0x1F801DCE, kAPF1 = 0x1F801DD0;
  static constexpr uint32_t kDAPF1 = 0x1F801DC0, kMLSAME = 0x1F801DD4, kMRSAME = 0x1F801DD6, kDLSAME = 0x1F801DE0;
  static constexpr uint32_t kDLDIFF = 0x1F801DF0, kDRDIFF = 0x1F801DF2;
  void SetUp() override {
    SpuRender::SetUp();
    w(kIIR, 0x4000);
    w(kCOMB1, 0x4000);
    w(kMLSAME, 0x0100);
    w(0x1F801DD8, 0x0100); // mLCOMB1
    w(0x1F801DF4, 0x0200); // mLAPF1
    w(0x1F801DF8, 0x0300); // mLAPF2
    w(kMRSAME, 0x0400);
    w(0x1F801DDA, 0x0400); // mRCOMB1
    w(0x1F801DF6, 0x0500); // mRAPF1
    w(0x1F801DFA, 0x0600); // mRAPF2
    w(0x1F801DE4, 0x0700); // mLDIFF
    w(0x1F801DE6, 0x0800); // mRDIFF
    w(0x1F801DFC, 0x4000); // vLIN
    w(0x1F801DFE, 0x2000); // vRIN
    w(kRevBase, 0xE000);
    w(kRevVolL, 0x4000);
    w(kRevVolR, 0x2000);
    w(kMainVolL, 0x3FFF);
    w(kMainVolR, 0x3FFF);
    w(kCdVolL, 0x4000);
    w(kCdVolR, 0x4000);
  }
  static int32_t mul15(int64_t a, int64_t b) { return (int32_t)((a * b) >> 15); }
  static int32_t sat(int64_t v) { return (int32_t)std::clamp<int64_t>(v, -0x8000, 0x7FFF); }
  // The reverb's documented 39-tap resampling filter (0x8000 = 1).
  static constexpr int32_t kFir[39] = {-1,     0, 2,      0, -0xA,  0, 0x23,  0, -0x67, 0, 0x10A, 0, -0x268,
                                       0,      0x534, 0, -0xB90, 0, 0x2806, 0x4000, 0x2806, 0, -0xB90, 0, 0x534, 0,
                                       -0x268, 0, 0x10A, 0, -0x67, 0, 0x23, 0, -0xA, 0, 2, 0, -1};
  // The inputs of the reverb steps for these per-frame sends: the filter at the second frame of each
  // pair, over the sends of that frame and the 38 before (silence before the first).
  static std::vector<int32_t> step_inputs(const std::vector<int32_t> &send) {
    std::vector<int32_t> in;
    for (size_t n = 1; n < send.size(); n += 2) {
      int64_t sum = 0;
      for (int k = 0; k < 39; k++)
        sum += (n >= (size_t)k ? send[n - k] : 0) * kFir[k];
      in.push_back(sat(sum >> 15));
    }
    return in;
  }
  // What each frame hears of the step outputs y: the zero-stuffed outputs through the same filter,
  // doubled; step t's output stands at frame 2t + 1.
  static std::vector<int32_t> heard(const std::vector<int32_t> &y, size_t frames) {
    std::vector<int32_t> out;
    for (size_t f = 0; f < frames; f++) {
      int64_t sum = 0;
      for (size_t t = 0; t < y.size() && 2 * t + 1 <= f; t++)
        if (f - (2 * t + 1) < 39)
          sum += (int64_t)y[t] * kFir[f - (2 * t + 1)];
      out.push_back((int32_t)((2 * sum) >> 15));
    }
    return out;
  }
  // n frames of CD input, left alternating first_l, second_l, right constant.
  void push_cd(int n, int16_t first_l, int16_t second_l, int16_t right) {
    std::vector<int16_t> cd(2 * (size_t)n);
    for (int i = 0; i < n; i++) {
      cd[2 * i] = (i & 1) ? second_l : first_l;
      cd[2 * i + 1] = right;
    }
    push(cd);
  }
};

// CD input left 0x6000, 0x2000 alternately, right -0x4000 at CD volume 0.5: dry 0x3000, 0x1000 and
// -0x2000, and (with the CD-reverb bit) the same as the reverb's send, filtered to the step inputs.
// After vLIN (0.5) and vRIN (0.25), the reflections m(t) = m(t-1) + (in - m(t-1)) / 2, read back by
// the comb (0.5) and heard at the reverb volume (0.5 left, 0.25 right) through the output filter.
TEST_F(SpuReverbEcho, CdAudioReachesTheReverbOnlyWithItsBit) {
  constexpr int kFrames = 120;
  std::vector<int32_t> send_l, send_r;
  for (int f = 0; f < kFrames; f++) {
    send_l.push_back((f & 1) ? 0x1000 : 0x3000);
    send_r.push_back(-0x2000);
  }
  const std::vector<int32_t> in_l = step_inputs(send_l), in_r = step_inputs(send_r);
  std::vector<int32_t> m_l, m_r, y_l, y_r;
  for (size_t t = 0; t < in_l.size(); t++) {
    const int32_t pl = t ? m_l.back() : 0, pr = t ? m_r.back() : 0;
    m_l.push_back(sat(pl + mul15(0x4000, mul15(in_l[t], 0x4000) - pl)));
    m_r.push_back(sat(pr + mul15(0x4000, mul15(in_r[t], 0x2000) - pr)));
    y_l.push_back(mul15(sat(mul15(0x4000, m_l.back())), 0x4000));
    y_r.push_back(mul15(sat(mul15(0x4000, m_r.back())), 0x2000));
  }
  const std::vector<int32_t> rev_l = heard(y_l, kFrames), rev_r = heard(y_r, kFrames);
  for (const bool cd_reverb : {true, false}) {
    SCOPED_TRACE(cd_reverb ? "CD reverb on" : "CD reverb off");
    SetUp();
    w(kCtrl, 0x8081 | (cd_reverb ? 0x0004 : 0));
    push_cd(kFrames, 0x6000, 0x2000, -0x4000);
    const std::vector<int16_t> out = render(kFrames);
    for (int f = 0; f < kFrames; f++) {
      ASSERT_EQ(out[2 * f], after_main(send_l[f] + (cd_reverb ? rev_l[f] : 0))) << "frame " << f;
      ASSERT_EQ(out[2 * f + 1], after_main(send_r[f] + (cd_reverb ? rev_r[f] : 0))) << "frame " << f;
    }
    for (size_t t = 0; t < m_l.size(); t++) {
      EXPECT_EQ(ram16(0x70800 + 2 * (uint32_t)t), cd_reverb ? m_l[t] : 0) << "left reflection, step " << t + 1;
      EXPECT_EQ(ram16(0x72000 + 2 * (uint32_t)t), cd_reverb ? m_r[t] : 0) << "right reflection, step " << t + 1;
    }
  }
  // The steady input after the filter: the mean, 0x2000 less the filter's shortfall.
  EXPECT_EQ(in_l.back(), 0x2000 * 32766 >> 15);
}

// The wall and the first all-pass stage, left side (a constant send, right silent): dLSAME one unit
// below mLSAME reads the reflection of 4 steps before, weighed by vWALL 0.5:
//   m(t) = m(t-1) + (in(t) / 2 + m(t-4) / 2 - m(t-1)) / 2;
// the first all-pass (vAPF1 0.5, dAPF1 one unit: 4 steps) on the comb c = m / 2:
//   a(t) = c(t) - a(t-4) / 2, stored; its output a(t) / 2 + a(t-4); the reverb output half of it.
// The different reflections take the wall term from the other side's displacement: the left one
// reads dRDIFF (here the left reflection, one unit down: it follows m), the right one dLDIFF (0: the
// silent area, and the right input is 0).
TEST_F(SpuReverbEcho, WallAndAllPassWorkedByHand) {
  w(kWALL, 0x4000);
  w(kDLSAME, 0x00FF);
  w(kAPF1, 0x4000);
  w(kDAPF1, 0x0001);
  w(kDRDIFF, 0x00FF);
  w(kDLDIFF, 0x0000);
  w(kCtrl, 0x8085);
  constexpr int kFrames = 100;
  push_cd(kFrames, 0x4000, 0x4000, 0);
  const std::vector<int16_t> out = render(kFrames);
  const std::vector<int32_t> in = step_inputs(std::vector<int32_t>(kFrames, 0x2000));
  std::vector<int32_t> m, a, y;
  auto back = [](const std::vector<int32_t> &v, size_t n) { return v.size() >= n ? v[v.size() - n] : 0; };
  for (size_t t = 0; t < in.size(); t++) {
    const int32_t prev = back(m, 1);
    m.push_back(sat(prev + mul15(0x4000, mul15(in[t], 0x4000) + mul15(back(m, 4), 0x4000) - prev)));
    const int32_t c = mul15(0x4000, m.back()), a4 = back(a, 4);
    a.push_back(sat(c - mul15(0x4000, a4)));
    y.push_back(mul15(sat(mul15(0x4000, a.back()) + a4), 0x4000));
  }
  for (size_t t = 0; t < m.size(); t++) {
    EXPECT_EQ(ram16(0x70800 + 2 * (uint32_t)t), m[t]) << "reflection, step " << t + 1;
    EXPECT_EQ(ram16(0x73800 + 2 * (uint32_t)t), m[t]) << "left different-side reflection, step " << t + 1;
    EXPECT_EQ(ram16(0x74000 + 2 * (uint32_t)t), 0) << "right different-side reflection, step " << t + 1;
    EXPECT_EQ(ram16(0x71000 + 2 * (uint32_t)t), a[t]) << "all-pass, step " << t + 1;
  }
  const std::vector<int32_t> rev = heard(y, kFrames);
  for (int f = 0; f < kFrames; f++) {
    EXPECT_EQ(out[2 * f], after_main(0x2000 + rev[f])) << "frame " << f;
    EXPECT_EQ(out[2 * f + 1], 0) << "frame " << f;
  }
}

// One frame of CD audio into the reverb (a reflection read straight back, the all-pass stages
// transparent): the wet sound is the input filter's and the output filter's response, centred
// 19 + 19 = 38 frames after the frame that went in, and symmetric about it; the dry frame plays at
// once. For either frame of a pair.
TEST_F(SpuReverbEcho, WetSoundComes38FramesAfterItsSend) {
  for (const int at : {20, 21}) {
    SCOPED_TRACE(at);
    SetUp();
    w(kIIR, 0x7FFF);
    w(kCOMB1, 0x7FFF);
    w(0x1F801DFC, 0x7FFF); // vLIN
    w(kRevVolL, 0x7FFF);
    w(kCdVolL, 0x7FFF);
    w(kCtrl, 0x8085);
    std::vector<int16_t> cd(2 * 200, 0);
    cd[2 * at] = 0x6000;
    push(cd);
    const std::vector<int16_t> out = render(200);
    EXPECT_EQ(out[2 * at], after_main(0x6000 * 0x7FFF >> 15)) << "the dry frame";
    int peak = 0;
    for (int f = at + 1; f < 200; f++)
      if (std::abs(out[2 * f]) > std::abs(out[2 * peak]) || peak == 0)
        peak = f;
    EXPECT_EQ(peak, at + 38) << "the wet peak";
    EXPECT_GT(out[2 * peak], 0x6000 * 4 / 10 * 0x7FFE >> 15);
    for (int d = 1; d <= 18; d++)
      EXPECT_NEAR(out[2 * (peak - d)], out[2 * (peak + d)], 2) << d << " frames either side";
  }
}

TEST_F(SpuRender, ReverbPairsFramesAcrossCalls) {
  w(kCtrl, 0x8080);
  w(kMainVolL, 0x3FFF);
  w(kMainVolR, 0x3FFF);
  w(kRevVolL, 0x7FFF);
  w(kRevVolR, 0x7FFF);
  w(kEonLo, 0x0003);
  const uint16_t cfg[32] = {0x0020, 0x0010, 0x7000, 0x5000, 0x4000, 0x3000, 0x2000, 0x6000,
                            0x5000, 0x4000, 0x0200, 0x0180, 0x0170, 0x0160, 0x0150, 0x0140,
                            0x0130, 0x0120, 0x0110, 0x0100, 0x00F0, 0x00E0, 0x00D0, 0x00C0,
                            0x00B0, 0x00A0, 0x0090, 0x0080, 0x0070, 0x0060, 0x7FFF, 0x7FFF};
  for (uint32_t i = 0; i < 32; i++)
    w(kRevCfg + 2 * i, cfg[i]);
  w(kRevBase, 0xE000);
  loud_voice(0, 0x1000);
  loud_voice(1, 0x1010);
  std::vector<uint8_t> start(spu_snapshot_bytes());
  spu_snapshot_write(start.data());
  std::vector<uint8_t> ram0(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);

  const std::vector<int16_t> one = render(301);
  std::vector<uint8_t> end_one(spu_snapshot_bytes());
  spu_snapshot_write(end_one.data());
  const std::vector<uint8_t> ram_one(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
  EXPECT_EQ(rev_phase(), 1u); // odd count

  ASSERT_EQ(spu_snapshot_read(start.data(), start.size()), 1);
  std::memcpy(spu_get_ram_ptr(), ram0.data(), SPU_RAM_BYTES);
  std::vector<int16_t> split;
  for (int n : {1, 2, 3, 5, 290}) {
    const std::vector<int16_t> part = render(n);
    split.insert(split.end(), part.begin(), part.end());
  }
  std::vector<uint8_t> end_split(spu_snapshot_bytes());
  spu_snapshot_write(end_split.data());
  EXPECT_EQ(split, one);
  EXPECT_EQ(end_split, end_one);
  EXPECT_TRUE(std::equal(ram_one.begin(), ram_one.end(), spu_get_ram_ptr()));
  EXPECT_NE(ram_one, ram0) << "the reverb wrote its work area";
}

TEST_F(SpuRender, ReverbWorkAreaAtTheTopOfRam) {
  for (uint32_t a = 0; a < SPU_RAM_BYTES; a++)
    spu_get_ram_ptr()[a] = (uint8_t)(a * 7 + 3);
  w(kCtrl, 0x8080);
  w(kMainVolL, 0x3FFF);
  w(kRevVolL, 0x7FFF);
  w(kEonLo, 0x0001);
  for (uint32_t i = 0; i < 32; i++)
    w(kRevCfg + 2 * i, (uint16_t)(0x1357 * (i + 1)));
  w(kRevBase, 0xFFFF);
  loud_voice(0, 0x2000);
  std::vector<uint8_t> before(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
  render(200);
  for (uint32_t a = 0x1000; a < 0x7FFF8; a++)
    ASSERT_EQ(spu_get_ram_ptr()[a], before[a]) << std::hex << a;
  EXPECT_GE(global().reverb_cur, 0x7FFF8u);
  EXPECT_EQ(global().reverb_mbase, 0x7FFF8u);
}

TEST_F(SpuRender, ReverbWithMasterEnableClearOnlyReads) {
  for (uint32_t a = 0x40000; a < SPU_RAM_BYTES; a++)
    spu_get_ram_ptr()[a] = (uint8_t)(a * 13 + 1);
  w(kCtrl, 0x8040); // reverb master enable clear, IRQ on
  w(kMainVolL, 0x3FFF);
  w(kRevVolL, 0x7FFF);
  for (uint32_t i = 0; i < 32; i++)
    w(kRevCfg + 2 * i, (uint16_t)(0x0800 + 0x0111 * i));
  w(kRevBase, 0x8000); // work area 0x40000-0x7FFFF
  const uint32_t d_lsame = 0x0800 + 0x0111 * 16; // read at the first reverb step
  w(kIrqAddr, (0x40000 + d_lsame * 8) / 8);
  const std::vector<uint8_t> before(spu_get_ram_ptr() + 0x1000, spu_get_ram_ptr() + SPU_RAM_BYTES);
  const std::vector<int16_t> out = render(64);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), spu_get_ram_ptr() + 0x1000));
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }));
  EXPECT_EQ(i_stat & (1u << 9), 1u << 9); // raised by a reverb read
}

TEST_F(SpuRender, MainVolumeLimits) {
  w(kCtrl, 0x8000);
  w(kMainVolL, 0x4000); // fixed: x 2 is -0x8000
  w(kMainVolR, 0x8000 | 0x7F); // sweep at rate 127 holds its level
  for (uint32_t v = 0; v < 3; v++)
    loud_voice(v, 0x1000 + 16 * v);
  // Negative full-scale samples.
  for (uint32_t v = 0; v < 3; v++)
    dma_fill(0x1000 + 16 * v, block(0x00, 0x07, std::vector<int>(28, 8)));
  const std::vector<int16_t> out = render(4);
  EXPECT_EQ(out[2 * 2], 0x7FFF);   // -0x8000 x -0x8000 >> 15 = 0x8000, limited
  EXPECT_EQ(out[2 * 2 + 1], 0);    // main right: sweep level 0 held
  EXPECT_EQ(r(kCurMainL), 0x8000u);
}

TEST_F(SpuRender, CaptureHoldsVoiceOutputBeforeItsVolume) {
  w(kCtrl, 0x8000);
  w(kMainVolL, 0x3FFF);
  loud_voice(1, 0x1000);
  loud_voice(3, 0x1010);
  w(voice_reg(1, 0), 0);
  w(voice_reg(1, 1), 0);
  w(voice_reg(3, 0), 0);
  w(voice_reg(3, 1), 0);
  const std::vector<int16_t> out = render(8);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  EXPECT_NE(ram16(0x800 + 2 * 6), 0);
  EXPECT_EQ(ram16(0x800 + 2 * 6), ram16(0xC00 + 2 * 6));
  EXPECT_EQ(ram16(0x800 + 2 * 8), 0); // not written yet
}

TEST_F(SpuRender, NoVoiceCallsDoNotStepVoiceSweeps) {
  w(kCtrl, 0x8000);
  w(voice_reg(4, 0), 0x2000);          // fixed: level 0x4000
  w(voice_reg(4, 0), 0x8000 | 0x2000); // sweep down, linear, rate 0
  render(10);
  EXPECT_EQ(r(kCurVol + 16), 0x4000u);
  loud_voice(0, 0x1000);
  render(1);
  EXPECT_EQ(r(kCurVol + 16), 0x0000u);
}

} // namespace

namespace {

// The audio trace: tap 0 gets every call's output, tap 3 the dry voice sum of enabled calls (silence
// past 2,048 frames and in calls without voices), tap 1 the CD frames as pushed.
TEST_F(SpuRender, AudioTraceTaps) {
  const uint64_t t0 = audio_trace_tap_total(0), t1 = audio_trace_tap_total(1), t3 = audio_trace_tap_total(3);
  render(100); // disabled: tap 3 gets nothing
  EXPECT_EQ(audio_trace_tap_total(0) - t0, 100u);
  EXPECT_EQ(audio_trace_tap_total(3) - t3, 0u);
  w(kCtrl, 0x8000);
  render(3000); // no voice
  EXPECT_EQ(audio_trace_tap_total(3) - t3, 3000u);
  loud_voice(0, 0x1000);
  render(5000); // voices: 2,048 traced, the rest silence
  EXPECT_EQ(audio_trace_tap_total(0) - t0, 8100u);
  EXPECT_EQ(audio_trace_tap_total(3) - t3, 8000u);
  push(numbered(500));
  EXPECT_EQ(audio_trace_tap_total(1) - t1, 500u);
}

} // namespace
