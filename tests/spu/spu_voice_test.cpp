// SPU voices: ADPCM decoding, block flags, the ADSR phases and sweeps, pitch, noise and the
// interpolation table.
#include <algorithm>
#include <array>
#include <vector>

#include "spu_fixture.h"

using namespace spu_test;

namespace {

class SpuVoices : public SpuTest {
 protected:
  // Keys voice v on at addr with the given pitch and ADSR, SPU on, full volumes.
  void key(uint32_t v, uint32_t addr, uint16_t pitch, uint16_t adsr_lo, uint16_t adsr_hi) {
    w(kCtrl, 0x8000);
    w(kMainVolL, 0x3FFF);
    w(kMainVolR, 0x3FFF);
    w(voice_reg(v, 0), 0x3FFF);
    w(voice_reg(v, 1), 0x3FFF);
    w(voice_reg(v, 2), pitch);
    w(voice_reg(v, 3), addr / 8);
    w(voice_reg(v, 4), adsr_lo);
    w(voice_reg(v, 5), adsr_hi);
    if (v < 16)
      w(kKonLo, 1u << v);
    else
      w(kKonHi, 1u << (v - 16));
  }
  // The voice's decoded block, from a freshly written snapshot section.
  std::array<int16_t, 28> samples(uint32_t v) {
    std::vector<uint8_t> sec(spu_snapshot_bytes());
    spu_snapshot_write(sec.data());
    std::array<int16_t, 28> out{};
    const uint8_t *p = sec.data() + 512 + 106 * v + 12;
    for (int i = 0; i < 28; i++)
      out[i] = (int16_t)(p[2 * i] | p[2 * i + 1] << 8);
    return out;
  }
  std::vector<SpuEvent> events() {
    std::vector<SpuEvent> ev(256);
    ev.resize(spu_event_get(ev.data(), 256));
    return ev;
  }
  uint32_t count_kind(uint8_t kind) {
    uint32_t n = 0;
    for (const SpuEvent &e : events())
      n += e.kind == kind;
    return n;
  }
};

TEST_F(SpuVoices, GaussTableEdgesAndUnityGain) {
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(spu_gauss_table[i], -1) << i;
  for (int i = 16; i < 23; i++)
    EXPECT_EQ(spu_gauss_table[i], 0) << i;
  EXPECT_EQ(spu_gauss_table[23], 1);
  const int16_t tail[8] = {0x5997, 0x599E, 0x59A4, 0x59A9, 0x59AD, 0x59B0, 0x59B2, 0x59B3};
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(spu_gauss_table[504 + i], tail[i]);
  for (int i = 0; i < 256; i++) {
    const int sum = spu_gauss_table[0xFF - i] + spu_gauss_table[0x1FF - i] + spu_gauss_table[0x100 + i] +
                    spu_gauss_table[i];
    EXPECT_GE(sum, 0x7F7F) << "phase " << i;
    EXPECT_LE(sum, 0x7F81) << "phase " << i;
  }
  for (int i = 0; i < 511; i++)
    EXPECT_LE(spu_gauss_table[i], spu_gauss_table[i + 1]) << i;
}

TEST_F(SpuVoices, AdpcmDecoding) {
  std::vector<int> ramp(28);
  for (int i = 0; i < 28; i++)
    ramp[i] = (i % 16) - 8; // -8..7 as nibbles
  struct Case {
    uint8_t header;
    std::vector<int> nibbles;
    std::vector<int16_t> expect; // the first samples
  } cases[] = {
      // Filter 5 acts as filter 0; shift 12: each sample is its nibble.
      {0x5C, ramp, {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, -8}},
      // Shifts 13-15 act as 12.
      {0x0D, ramp, {-8, -7, -6, -5}},
      {0x0F, ramp, {-8, -7, -6, -5}},
      // Shift 0, filter 1 (60/64): 7 << 12, then the prediction alone.
      {0x10, {7, 0, 0}, {28672, 26880, 25200}},
      // Filter 4 saturates at 0x7FFF and the saturated value feeds the next prediction.
      {0x40, {7, 7, 8}, {28672, 32767, 2814}},
      // Negative full scale.
      {0x00, {8, 8}, {-32768, -32768}},
  };
  for (const Case &c : cases) {
    spu_init();
    dma_fill(0x1000, block(c.header, 0, c.nibbles));
    key(0, 0x1000, 0x1000, 0, 0);
    render(1);
    const auto s = samples(0);
    for (size_t i = 0; i < c.expect.size(); i++)
      EXPECT_EQ(s[i], c.expect[i]) << "header " << std::hex << (int)c.header << std::dec << " sample " << i;
  }
}

TEST_F(SpuVoices, LoopBlockPlaysForever) {
  dma_fill(0x1000, block(0x0C, 0x07, {1, 2, 3}));
  key(2, 0x1000, 0x1000, 0x000F, 0x0000);
  render(1);
  EXPECT_EQ(r(kEndxLo), 1u << 2); // set at the decode
  EXPECT_EQ(voice(2).repeat_addr, 0x1000u);
  EXPECT_EQ(r(voice_reg(2, 7)), 0x1000u / 8);
  render(28 * 3);
  const SpuVoiceState s = voice(2);
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.cur_addr, 0x1010u);
  EXPECT_EQ(count_kind(SPU_EV_END_LOOP), 3u);
  EXPECT_EQ(count_kind(SPU_EV_END_STOP), 0u);
  for (const SpuEvent &e : events()) {
    if (e.kind == SPU_EV_END_LOOP) {
      EXPECT_EQ(e.addr, 0x1000u);
    }
  }
}

TEST_F(SpuVoices, EndWithoutRepeatStopsTheVoice) {
  std::vector<int> loud(28, 7);
  dma_fill(0x2000, block(0x00, 0x01, loud));
  key(5, 0x2000, 0x1000, 0x000F, 0x0000); // attack rate 0: loud at once
  render(1);
  EXPECT_EQ(r(kEndxLo), 1u << 5);
  render(26);
  EXPECT_EQ(voice(5).active, 1u);
  std::vector<int16_t> last = render(1); // frame 28 still plays sample 27
  EXPECT_NE(last[0], 0);
  last = render(1); // frame 29 fetches: END_STOP, silent, inactive
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[1], 0);
  EXPECT_EQ(voice(5).active, 0u);
  ASSERT_EQ(count_kind(SPU_EV_END_STOP), 1u);
  EXPECT_EQ(events().back().addr, 0u); // the repeat address, masked
  EXPECT_EQ(r(kEndxLo), 1u << 5);
  // Key on clears the voice's end flag.
  w(kKonLo, 1u << 5);
  EXPECT_EQ(r(kEndxLo), 0u);
}

TEST_F(SpuVoices, KeyOff) {
  dma_fill(0x1000, block(0x0C, 0x07, {}));
  const uint64_t before = spu_event_total();
  w(kKoffLo, 0x0001); // voice 0 inactive: nothing
  EXPECT_EQ(spu_event_total(), before);
  key(0, 0x1000, 0x1000, 0x000F, 0x0000);
  render(3);
  ASSERT_EQ(voice(0).env, 0x7FFFu);
  w(kKoffLo, 0x0001);
  SpuEvent ev;
  ASSERT_EQ(spu_event_get(&ev, 1), 1u);
  EXPECT_EQ(ev.kind, SPU_EV_KEYOFF);
  EXPECT_EQ(ev.v, 0);
  EXPECT_EQ(ev.addr, 0x1010u);
  EXPECT_EQ(voice(0).env_phase, 3u);
  EXPECT_EQ(voice(0).env, 0x7FFFu); // release starts from the current level
  // Release shift 0, linear: -8 << 11 a frame; inactive once the level is 0.
  render(1);
  EXPECT_EQ(voice(0).env, 0x3FFFu);
  EXPECT_EQ(voice(0).active, 1u);
  render(1);
  EXPECT_EQ(voice(0).env, 0u);
  EXPECT_EQ(voice(0).active, 0u);
}

TEST_F(SpuVoices, EnvelopeSteps) {
  dma_fill(0x1000, block(0x0C, 0x07, {}));
  struct Case {
    const char *what;
    uint16_t lo, hi;
    std::vector<uint16_t> levels; // after each frame
    std::vector<uint8_t> phases;
  } cases[] = {
      // With sustain level 15 the first decay step (exponential, -8 << 11 scaled) ends the decay.
      {"linear attack rate 0", 0x000F, 0x0000, {0x3800, 0x7000, 0x7FFF, 0x3FFF}, {0, 0, 0, 2}},
      {"exponential attack slows above 0x5FFF", 0x800F, 0x0000, {0x3800, 0x7000, 0x7E00, 0x7FFF}, {0, 0, 0, 0}},
      {"attack rate 0x7F holds at 0", 0x7F0F, 0x0000, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // Attack rate 0, decay shift 0 to sustain level 0 (0x800): exponential decay by -8 << 11.
      {"decay to sustain", 0x0000, 0x0000, {0x3800, 0x7000, 0x7FFF, 0x3FFF, 0x1FFF, 0x0FFF, 0x07FF},
       {0, 0, 0, 1, 1, 1, 2}},
  };
  for (const Case &c : cases) {
    spu_init();
    dma_fill(0x1000, block(0x0C, 0x07, {}));
    key(0, 0x1000, 0x1000, c.lo, c.hi);
    for (size_t f = 0; f < c.levels.size(); f++) {
      render(1);
      EXPECT_EQ(voice(0).env, c.levels[f]) << c.what << " frame " << f + 1;
      EXPECT_EQ(voice(0).env_phase, c.phases[f]) << c.what << " frame " << f + 1;
    }
  }
}

TEST_F(SpuVoices, ReleaseShift31Holds) {
  dma_fill(0x1000, block(0x0C, 0x07, {}));
  key(0, 0x1000, 0x1000, 0x000F, 0x001F); // release shift 31, linear
  render(3);
  w(kKoffLo, 1);
  render(2000);
  EXPECT_EQ(voice(0).env, 0x7FFFu);
  EXPECT_EQ(voice(0).active, 1u);
}

// Envelopes that hold (rate 0x7F, release shift 31) cannot move, until the phase's way out is
// reached or the sample ends. One long call must give what calls of any size give, with voices held
// in each phase, one of them reaching its sample's end (release at level 0: it stops) mid-call,
// beside a sweeping volume, noise and reverb sends.
TEST_F(SpuVoices, HeldEnvelopesMoveOnlyWhereTheyMust) {
  std::vector<int> loud(28, 7);
  dma_fill(0x1000, block(0x0C, 0x07, {}));
  dma_fill(0x2000, block(0x00, 0x04, loud)); // three blocks, the last ending without repeat
  dma_fill(0x2010, block(0x00, 0x00, loud));
  dma_fill(0x2020, block(0x00, 0x01, loud));
  key(0, 0x2000, 0x1000, 0x000F, 0x1FC0); // sustain rate 0x7F: holds, then the sample ends
  key(1, 0x1000, 0x0C00, 0x7F0F, 0x0000); // attack rate 0x7F: holds at 0
  key(2, 0x1000, 0x0800, 0x000F, 0x1FDF); // sustain held, later released with shift 31: holds
  key(3, 0x1000, 0x1000, 0x0000, 0x0000); // decay to sustain level 0, sustain rate 0 increases
  key(4, 0x1000, 0x1000, 0x000F, 0x1FC0);
  w(voice_reg(3, 0), 0x8000 | 0x0010);     // a sweeping left volume
  w(kNonLo, 1u << 4);                      // noise
  w(kEonLo, 0x0005);
  render(4);
  w(kKoffLo, 1u << 2);
  const uint16_t released_at = voice(2).env;
  ASSERT_NE(released_at, 0u);
  std::vector<uint8_t> start(spu_snapshot_bytes());
  spu_snapshot_write(start.data());
  const std::vector<uint8_t> ram0(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);

  const std::vector<int16_t> one = render(200);
  std::vector<uint8_t> end_one(spu_snapshot_bytes());
  spu_snapshot_write(end_one.data());
  EXPECT_EQ(voice(0).active, 0u) << "released at the sample's end, level 0";
  EXPECT_EQ(voice(1).env, 0u);
  EXPECT_EQ(voice(1).active, 1u);
  EXPECT_EQ(voice(2).env_phase, 3u);
  EXPECT_EQ(voice(2).env, released_at);
  EXPECT_EQ(voice(4).env_phase, 2u);

  for (const std::vector<int> &sizes : {std::vector<int>{1, 2, 3, 61, 133}, std::vector<int>(200, 1)}) {
    ASSERT_EQ(spu_snapshot_read(start.data(), start.size()), 1);
    std::copy(ram0.begin(), ram0.end(), spu_get_ram_ptr());
    std::vector<int16_t> split;
    for (int n : sizes) {
      const std::vector<int16_t> part = render(n);
      split.insert(split.end(), part.begin(), part.end());
    }
    std::vector<uint8_t> end_split(spu_snapshot_bytes());
    spu_snapshot_write(end_split.data());
    EXPECT_EQ(split, one) << sizes.size() << " calls";
    EXPECT_EQ(end_split, end_one) << sizes.size() << " calls";
  }
}

TEST_F(SpuVoices, Pitch) {
  dma_fill(0x1000, block(0x0C, 0x07, {}));
  key(0, 0x1000, 0x4000, 0x000F, 0);
  render(10);
  EXPECT_EQ(voice(0).sample_idx, 0u); // only the low 14 bits: step 0
  EXPECT_EQ(voice(0).phase, 0u);
  key(0, 0x1000, 0x1000, 0x000F, 0);
  render(10);
  EXPECT_EQ(voice(0).sample_idx, 10u);
  key(0, 0x1000, 0x0800, 0x000F, 0);
  render(5);
  EXPECT_EQ(voice(0).sample_idx, 2u);
  EXPECT_EQ(voice(0).phase, 0x800u);
  key(0, 0x1000, 0x3FFF, 0x000F, 0); // just under four samples a frame
  render(7);                         // 7 x 0x3FFF = 27 samples and 0xFF9
  EXPECT_EQ(voice(0).sample_idx, 27u);
  render(1); // passes 27: the next block is due
  EXPECT_EQ(voice(0).sample_idx, 28u);
}

TEST_F(SpuVoices, NoiseAtTheFastestClockShiftsEveryFrame) {
  w(kCtrl, 0xBF00); // enable, noise clock bits 13-8 all set
  SpuGlobalState g;
  for (uint16_t n = 1; n <= 6; n++) {
    render(1);
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, (uint16_t)((1u << n) - 1)) << n;
  }
  // A noise voice outputs the LFSR as its raw sample.
  dma_fill(0x1000, block(0x0C, 0x07, {}));
  key(0, 0x1000, 0x1000, 0x000F, 0);
  w(kCtrl, 0xBF00);
  w(kNonLo, 1);
  render(3);
  const std::vector<int16_t> out = render(1);
  EXPECT_NE(out[0], 0);
}

// Checkpoints of an envelope: the level and phase after a given number of frames.
struct EnvAt {
  int frame;
  uint16_t level;
  uint8_t phase;
};

// The envelope of voice v set to level in phase, its counter 0, through a snapshot section.
void set_envelope(uint32_t v, uint16_t level, uint8_t phase) {
  std::vector<uint8_t> sec(spu_snapshot_bytes());
  spu_snapshot_write(sec.data());
  uint8_t *p = sec.data() + 512 + 106 * v;
  p[87] = (uint8_t)level;
  p[88] = (uint8_t)(level >> 8);
  std::fill(p + 89, p + 93, 0);
  p[93] = phase;
  ASSERT_EQ(spu_snapshot_read(sec.data(), sec.size()), 1);
}

// The decay is exponential: each step at shift s < 11 adds ((-8 << (11 - s)) x level) >> 15; from
// shift 12 on it steps -8 x level >> 15 every 2^(s - 11) frames. It ends at the first level below the
// sustain level, (SL + 1) x 0x800: a level landing on it exactly decays on. Attack rate 0 (linear)
// reaches 0x7FFF at frame 3; the decay's first step is frame 4. Sustain rate 0x7F holds.
TEST_F(SpuVoices, DecayRateAndSustainLevel) {
  struct Case {
    const char *what;
    uint16_t lo;
    std::vector<EnvAt> at;
    uint16_t decay_from = 0; // when set: the envelope is put in decay at this level after frame 1
  } cases[] = {
      {"decay shift 1 to SL 1 (0x1000)",
       0x0011,
       {{4, 0x5FFF, 1}, {5, 0x47FF, 1}, {6, 0x35FF, 1}, {7, 0x287F, 1}, {8, 0x1E5F, 1}, {9, 0x16C7, 1},
        {10, 0x1115, 1}, {11, 0x0CCF, 2}, {20, 0x0CCF, 2}}},
      {"decay shift 1 to SL 2 (0x1800)", 0x0012, {{8, 0x1E5F, 1}, {9, 0x16C7, 2}, {12, 0x16C7, 2}}},
      {"decay shift 12: a step every 2 frames", 0x00C0, {{4, 0x7FFF, 1}, {5, 0x7FF7, 1}, {6, 0x7FF7, 1}, {7, 0x7FEF, 1}}},
      {"decay shift 15: a step every 16 frames", 0x00F0, {{18, 0x7FFF, 1}, {19, 0x7FF7, 1}, {34, 0x7FF7, 1}, {35, 0x7FEF, 1}}},
      // Decay shift 0 halves the level: 0x3FFF, 0x1FFF, 0x0FFF.
      {"SL 7 (0x4000)", 0x0007, {{4, 0x3FFF, 2}, {5, 0x3FFF, 2}}},
      {"SL 6 (0x3800)", 0x0006, {{4, 0x3FFF, 1}, {5, 0x1FFF, 2}}},
      {"SL 3 (0x2000)", 0x0003, {{4, 0x3FFF, 1}, {5, 0x1FFF, 2}}},
      {"SL 2 (0x1800)", 0x0002, {{5, 0x1FFF, 1}, {6, 0x0FFF, 2}}},
      // Decay shift 11 from 0x4005: -8 x 0x4005 >> 15 = -5 lands on SL 7's 0x4000; the next -4 ends it.
      {"SL 7 reached exactly", 0x00B7, {{2, 0x4000, 1}, {3, 0x3FFC, 2}}, 0x4005},
  };
  for (const Case &c : cases) {
    spu_init();
    dma_fill(0x1000, block(0x0C, 0x07, {}));
    key(0, 0x1000, 0x1000, c.lo, 0x1FC0);
    int frame = 0;
    if (c.decay_from) {
      render(1);
      set_envelope(0, c.decay_from, 1);
      frame = 1;
    }
    for (const EnvAt &e : c.at) {
      render(e.frame - frame);
      frame = e.frame;
      EXPECT_EQ(voice(0).env, e.level) << c.what << ", frame " << frame;
      EXPECT_EQ(voice(0).env_phase, e.phase) << c.what << ", frame " << frame;
    }
  }
}

// An exponential attack above 0x5FFF runs at its rate + 8, four times slower: at shifts below 10 the
// step is a quarter, from shift 11 on the steps come four times less often, at shift 10 both halve.
// At 0x5FFF and below, and in linear mode, the rate is as written.
TEST_F(SpuVoices, ExponentialAttackSlowsAbove5FFF) {
  struct Case {
    uint8_t rate;
    bool exponential;
    uint16_t from;
    std::vector<EnvAt> at;
  } cases[] = {
      // Rate 0: +0x3800 a frame, above 0x5FFF +0xE00.
      {0, true, 0x5FFF, {{1, 0x7FFF, 0}}},
      {0, true, 0x6000, {{1, 0x6E00, 0}, {2, 0x7C00, 0}, {3, 0x7FFF, 0}}},
      {0, false, 0x6000, {{1, 0x7FFF, 0}}},
      // Rate 36 (shift 9): +28 a frame, above 0x5FFF +7.
      {36, true, 0x6000, {{4, 0x601C, 0}}},
      {36, false, 0x6000, {{4, 0x6070, 0}}},
      // Rate 40 (shift 10): +14 a frame, above 0x5FFF +7 every second frame.
      {40, true, 0x6000, {{1, 0x6000, 0}, {2, 0x6007, 0}, {4, 0x600E, 0}}},
      // Rate 44 (shift 11): +7 a frame, above 0x5FFF every fourth frame.
      {44, true, 0x6000, {{3, 0x6000, 0}, {4, 0x6007, 0}, {8, 0x600E, 0}}},
      {44, true, 0x5FFF, {{1, 0x6006, 0}, {4, 0x6006, 0}, {5, 0x600D, 0}}},
      {44, false, 0x6000, {{1, 0x6007, 0}, {4, 0x601C, 0}}},
      // Rate 52 (shift 13): +7 every 4 frames, above 0x5FFF every 16.
      {52, true, 0x6000, {{15, 0x6000, 0}, {16, 0x6007, 0}, {32, 0x600E, 0}}},
      {52, false, 0x6000, {{3, 0x6000, 0}, {4, 0x6007, 0}}},
  };
  for (const Case &c : cases) {
    spu_init();
    dma_fill(0x1000, block(0x0C, 0x07, {}));
    key(0, 0x1000, 0x1000, (uint16_t)((c.exponential ? 0x8000 : 0) | c.rate << 8 | 0x0F), 0x1FC0);
    set_envelope(0, c.from, 0);
    int frame = 0;
    for (const EnvAt &e : c.at) {
      render(e.frame - frame);
      frame = e.frame;
      EXPECT_EQ(voice(0).env, e.level) << "rate " << (int)c.rate << (c.exponential ? " exp" : " linear") << " from "
                                       << std::hex << c.from << std::dec << ", frame " << frame;
      EXPECT_EQ(voice(0).env_phase, e.phase);
    }
  }
}

// Block flag bit 2 (loop start) makes that block the repeat address (and the repeat register); a
// block with the end and repeat bits continues there. Without a loop-start block the address the
// repeat register held at key on is used.
TEST_F(SpuVoices, LoopStartFlagSetsTheRepeatAddress) {
  struct Case {
    uint8_t flags[3];
    uint32_t repeat_reg; // written before key on, 8-byte units
    uint32_t target;
  } cases[] = {
      {{0x00, 0x04, 0x03}, 0, 0x1010},
      {{0x04, 0x00, 0x03}, 0, 0x1000},
      {{0x04, 0x04, 0x03}, 0, 0x1010},
      {{0x00, 0x00, 0x07}, 0, 0x1020},
      {{0x00, 0x02, 0x03}, 0x3000 / 8, 0x3000}, // repeat bit without loop start sets nothing
      {{0x00, 0x00, 0x03}, 0x3000 / 8, 0x3000},
  };
  for (const Case &c : cases) {
    spu_init();
    for (uint32_t b = 0; b < 3; b++)
      dma_fill(0x1000 + 16 * b, block(0x0C, c.flags[b], {}));
    dma_fill(0x3000, block(0x0C, 0x07, {}));
    w(voice_reg(0, 7), c.repeat_reg);
    key(0, 0x1000, 0x1000, 0x000F, 0x1FC0);
    render(3 * 28); // the three blocks
    EXPECT_EQ(voice(0).repeat_addr, c.target) << std::hex << "flags " << (int)c.flags[0] << " " << (int)c.flags[1];
    EXPECT_EQ(r(voice_reg(0, 7)), c.target / 8);
    render(1); // past the end block: to the repeat address
    EXPECT_EQ(voice(0).cur_addr, c.target + 16) << std::hex << "flags " << (int)c.flags[0] << " " << (int)c.flags[1];
    EXPECT_EQ(voice(0).active, 1u);
    const std::vector<SpuEvent> ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, SPU_EV_END_LOOP);
    EXPECT_EQ(ev.back().addr, c.target);
  }
}

// The noise generator from 0: each shift takes in 1 xor bits 15, 12, 11 and 10 (worked by hand).
TEST_F(SpuVoices, NoiseGeneratorSequence) {
  const uint16_t seq[18] = {0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF, 0x01FF,
                            0x03FF, 0x07FF, 0x0FFE, 0x1FFD, 0x3FFA, 0x7FF4, 0xFFE8, 0xFFD1, 0xFFA3};
  w(kCtrl, 0xBC00); // shift 15, step 4: one shift a frame
  SpuGlobalState g;
  for (int n = 0; n < 18; n++) {
    render(1);
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, seq[n]) << "shift " << n + 1;
  }
}

// The noise clock: each frame the timer falls by step + 4 (SPUCNT bits 8-9); below 0 the generator
// shifts once and the timer gains 0x20000 >> shift (bits 10-13), twice if still below 0. The first
// frame always shifts; k shifts from 0 leave 2^k - 1. Some cases change the clock after `frames`.
TEST_F(SpuVoices, NoiseClockFollowsShiftAndStep) {
  struct Case {
    uint16_t bits; // SPUCNT bits 8-13
    int frames;
    int shifts;
    uint16_t then_bits = 0;
    int then_frames = 0;
  } cases[] = {
      {0x3F00, 10, 10},      // shift 15, step 7: the period 4 is shorter than a frame's 7: one a frame
      {0x3800, 9, 5},        // shift 14, step 4: period 8, every second frame
      {0x3800, 10, 5},
      {0x3300, 32, 7},       // shift 12, step 7: period 32, at frames 1, 5, 10, 14, 19, 23, 28, 33
      {0x3300, 33, 8},
      {0x2800, 96, 3},       // shift 10, step 4: period 128, every 32 frames from frame 1
      {0x2800, 97, 4},
      {0x2A00, 64, 3},       // shift 10, step 6: at frames 1, 22, 43, 65
      {0x2A00, 65, 4},
      {0x0000, 32768, 1},    // shift 0, step 4: period 0x20000
      {0x0000, 32769, 2},
      // Shift 15, step 7 leaves the timer at 1, 2, 3, 0 (the second gain keeps it from falling);
      // then shift 10, step 4 shifts at the next frame and 32 frames later.
      {0x3F00, 4, 5, 0x2800, 32},
      {0x3F00, 4, 6, 0x2800, 33},
  };
  for (const Case &c : cases) {
    spu_init();
    w(kCtrl, 0x8000 | c.bits);
    render(c.frames);
    w(kCtrl, 0x8000 | c.then_bits);
    if (c.then_frames)
      render(c.then_frames);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, (1u << c.shifts) - 1) << std::hex << "SPUCNT bits " << c.bits << std::dec << ", "
                                                  << c.frames << " frames, then " << c.then_frames;
  }
}

TEST_F(SpuVoices, SweepWithNegativePhaseStartsFromZero) {
  dma_fill(0x1000, block(0x0C, 0x07, {}));
  key(0, 0x1000, 0x1000, 0x000F, 0);
  w(voice_reg(0, 0), 0x1000);          // fixed: level 0x2000
  w(voice_reg(0, 0), 0x8000 | 0x1000); // sweep, linear increase, rate 0, negative phase
  render(1);
  EXPECT_EQ(r(kCurVol), 0xC800u); // -(0 + 0x3800)
  // A decreasing linear sweep at rate 0 falls by 8 << 11 a frame to 0.
  w(voice_reg(0, 1), 0x3000); // fixed 0x6000
  w(voice_reg(0, 1), 0xA000); // sweep, decrease
  render(1);
  EXPECT_EQ(r(kCurVol + 2), 0x2000u);
  render(1);
  EXPECT_EQ(r(kCurVol + 2), 0u);
}

} // namespace
