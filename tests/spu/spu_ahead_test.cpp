// Voices run ahead of the frame loop in chunks against every voice stepped frame by frame: random
// scenes (blocks in the capture buffers and the reverb work area, armed IRQ addresses inside voice
// data, noise voices, ends and loops, sweeps, key on and off between calls, the shadow mix's taps,
// odd positions and envelopes loaded from a snapshot)
// must give the same output, state, sound RAM, event log and interrupts either way, with each
// form of the chunk's voice loops. And those loops against their rule over random rows.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

struct Outcome {
  std::vector<int16_t> pcm;
  std::vector<uint8_t> taps;
  std::vector<uint8_t> section, ram;
  std::vector<SpuEvent> events;
  uint32_t irqs = 0;
};

// Random sound RAM: blocks with any header (filters past 4 and shifts past 12 included) and
// occasional end, repeat and loop-start flags.
void fill_ram(std::mt19937 &rng) {
  std::vector<uint8_t> ram(SPU_RAM_BYTES);
  for (auto &b : ram)
    b = (uint8_t)rng();
  for (uint32_t a = 0; a < SPU_RAM_BYTES; a += 16) {
    ram[a] = (uint8_t)((rng() % 6) << 4 | rng() % 16);
    if (rng() % 50 == 0)
      ram[a] |= 0xF0; // an undefined filter
    const uint32_t r = rng() % 32;
    ram[a + 1] = (uint8_t)((r == 0 ? 1 : r == 1 ? 3 : 0) | (rng() % 10 == 0 ? 4 : 0));
  }
  dma_fill(0, ram);
}

// Addresses (8-byte units) a voice may start at: the capture buffers, the reverb work area, elsewhere.
uint16_t some_block(std::mt19937 &rng, uint32_t rev_base) {
  switch (rng() % 4) {
  case 0: return (uint16_t)(rng() % 0x200);                                // 0x000-0xFFF
  case 1: return (uint16_t)(rev_base + rng() % (0x10000 - rev_base));       // work area
  default: return (uint16_t)(0x200 + rng() % (0x10000 - 0x200));
  }
}

void scene(uint32_t seed) {
  std::mt19937 rng(seed);
  spu_init();
  spu_event_reset();
  i_stat = 0;
  spu_shadow_set_enabled(seed % 4 == 0);
  fill_ram(rng);
  const uint32_t rev_base = rng() % 2 ? 0xF000 + rng() % 0xF00 : rng() % 0x10000;
  w(kRevBase, rev_base);
  for (uint32_t i = 0; i < 32; i++)
    w(kRevCfg + 2 * i, i < 2 || i >= 10 ? rng() % 0x400 : rng() % 0x10000);
  for (uint32_t v = 0; v < 24; v++) {
    const bool sweep = rng() % 5 == 0;
    w(voice_reg(v, 0), sweep ? 0x8000 | (rng() & 0x7FFF) : rng() % 0x8000);
    w(voice_reg(v, 1), rng() % 5 == 0 ? 0x8000 | (rng() & 0x7FFF) : rng() % 0x8000);
    w(voice_reg(v, 2), rng() % 4 == 0 ? rng() % 0x10000 : 0x400 + rng() % 0x2000);
    w(voice_reg(v, 3), some_block(rng, rev_base));
    w(voice_reg(v, 4), rng() % 0x10000);
    w(voice_reg(v, 5), rng() % 3 ? 0x5FC8 | (rng() & 0x8000) : rng() % 0x10000);
    w(voice_reg(v, 7), some_block(rng, rev_base));
  }
  w(kNonLo, rng() % 3 == 0 ? 1u << (rng() % 16) : 0);
  w(kEonLo, rng() % 0x10000);
  w(kEonHi, rng() % 0x100);
  w(kMainVolL, rng() % 3 ? 0x3FFF : 0xC000 | (rng() & 0x3F7F));
  w(kMainVolR, 0x3FFF);
  w(kRevVolL, rng() % 0x10000);
  w(kRevVolR, rng() % 0x10000);
  // The IRQ address: inside some voice's first blocks or anywhere.
  const uint32_t iv = rng() % 24;
  w(kIrqAddr, rng() % 2 ? r(voice_reg(iv, 3)) + rng() % 16 : rng() % 0x10000);
  const uint16_t ctrl = (uint16_t)(0x8000 | (rng() % 2 ? 0x0080 : 0) | (rng() % 2 ? 0x0040 : 0) |
                                   (rng() & 0x3F00) | 0x0001);
  w(kCtrl, ctrl);
  w(kKonLo, rng() % 0x10000);
  w(kKonHi, rng() % 0x100);
  if (seed % 3 == 0) {
    // A snapshot as another build or editor may leave it: voice positions, envelopes and the reverb
    // address anywhere the loader accepts.
    render(1);
    std::vector<uint8_t> sec(spu_snapshot_bytes());
    spu_snapshot_write(sec.data());
    auto put = [&](size_t at, uint32_t value, int bytes) {
      for (int b = 0; b < bytes; b++)
        sec[at + (size_t)b] = (uint8_t)(value >> (8 * b));
    };
    for (int i = 0; i < 12; i++) {
      const size_t rec = 512 + 106 * (rng() % 24);
      put(rec + 74, rng() % 29, 4);                                         // sample index
      put(rec + 78, rng() % 2 ? rng() : rng() % 0x4000, 4);                 // pitch counter
      put(rec + 87, rng(), 2);                                              // envelope level
      put(rec + 89, rng() % 2 ? rng() : rng() % 0x8000, 4);                 // envelope counter
      put(rec + 93, rng() % 4, 1);                                          // envelope phase
    }
    put(3083, rng() % 2 ? rng() : rng() % 0x80000, 4); // reverb current address
    ASSERT_EQ(spu_snapshot_read(sec.data(), sec.size()), 1);
  }
}

Outcome play(uint32_t seed, bool ahead) {
  spu_voices_set_ahead(ahead);
  scene(seed);
  if (::testing::Test::HasFatalFailure())
    return {};
  std::mt19937 rng(seed ^ 0x5EED);
  static const int kSizes[] = {1, 3, 7, 8, 9, 127, 128, 129, 255, 300, 735, 1000, 2100};
  Outcome o;
  for (int call = 0; call < 12; call++) {
    const int n = kSizes[rng() % (sizeof kSizes / sizeof kSizes[0])];
    const std::vector<int16_t> out = render(n);
    o.pcm.insert(o.pcm.end(), out.begin(), out.end());
    const uint8_t *t = (const uint8_t *)spu_shadow_tap_buffer();
    o.taps.insert(o.taps.end(), t, t + spu_shadow_tap_count() * sizeof(SpuShadowTapFrame));
    switch (rng() % 7) { // between calls: key off, key on, an IRQ acknowledged and re-armed, a new reverb
    case 0: w(kKoffLo, rng() % 0x10000); break;
    case 1: w(kKonLo, rng() % 0x10000); break;
    case 3:
      if (rng() % 2)
        w(kRevBase, rng() % 0x10000);
      else
        w(kRevCfg + 2 * (rng() % 32), rng() % 0x10000);
      break;
    case 2: {
      const uint32_t c = r(kCtrl);
      w(kCtrl, c & ~0x40u);
      w(kCtrl, c);
      break;
    }
    default: break;
    }
  }
  o.section.resize(spu_snapshot_bytes());
  spu_snapshot_write(o.section.data());
  o.ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
  o.events.resize(1 << 16);
  o.events.resize(spu_event_get(o.events.data(), (uint32_t)o.events.size()));
  o.irqs = i_stat;
  spu_voices_set_ahead(true);
  spu_shadow_set_enabled(0);
  return o;
}

TEST(SpuAhead, SameResultAsFrameByFrame) {
  SpuVoiceKernels forms[2];
  const int nforms = spu_voice_kernel_forms(forms); // every form this processor runs
  uint32_t events = 0, irq_events = 0, stops = 0;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    const int form = (int)(seed % (uint32_t)nforms);
    SCOPED_TRACE(forms[form].name);
    const Outcome plain = play(seed, false);
    spu_voice_kernels_use(form);
    const Outcome ahead = play(seed, true);
    spu_voice_kernels_use(-1);
    ASSERT_EQ(plain.pcm, ahead.pcm);
    ASSERT_EQ(plain.taps.size(), ahead.taps.size());
    for (size_t i = 0; i < plain.taps.size(); i++)
      ASSERT_EQ(plain.taps[i], ahead.taps[i]) << "tap byte " << i << " frame " << i / sizeof(SpuShadowTapFrame)
                                              << " offset " << i % sizeof(SpuShadowTapFrame);
    ASSERT_EQ(plain.section, ahead.section);
    ASSERT_EQ(plain.ram == ahead.ram, true);
    ASSERT_EQ(plain.events.size(), ahead.events.size());
    for (size_t i = 0; i < plain.events.size(); i++) {
      ASSERT_EQ(std::memcmp(&plain.events[i], &ahead.events[i], sizeof(SpuEvent)), 0) << "event " << i;
      irq_events += plain.events[i].kind == SPU_EV_IRQ;
      stops += plain.events[i].kind == SPU_EV_END_STOP;
    }
    ASSERT_EQ(plain.irqs, ahead.irqs);
    events += (uint32_t)plain.events.size();
  }
  // The scenes reach what the comparison is about.
  EXPECT_GT(events, 1000u);
  EXPECT_GT(irq_events, 10u);
  EXPECT_GT(stops, 20u);
}

// The rule of each loop, frame by frame.
int16_t gauss_rule(const int16_t *window, const int16_t (*w)[4], uint32_t pos) {
  const int16_t *s = window + (pos >> 12), *k = w[(pos >> 4) & 0xFF];
  return (int16_t)((k[0] * s[0] + k[1] * s[1] + k[2] * s[2] + k[3] * s[3]) >> 15);
}

TEST(SpuVoiceKernels, EveryFormFollowsTheRule) {
  SpuVoiceKernels forms[2];
  const int nforms = spu_voice_kernel_forms(forms);
  // The interpolation weights in the order the voices use them.
  static int16_t w[256][4];
  for (uint32_t i = 0; i < 256; i++) {
    w[i][0] = spu_gauss_table[0xFF - i];
    w[i][1] = spu_gauss_table[0x1FF - i];
    w[i][2] = spu_gauss_table[0x100 + i];
    w[i][3] = spu_gauss_table[i];
  }
  std::mt19937 rng(31);
  for (int f = 0; f < nforms; f++) {
    SCOPED_TRACE(forms[f].name);
    for (int round = 0; round < 3000; round++) {
      // A window of extreme or random samples, a position and step that stay inside the block.
      int16_t window[31];
      for (auto &x : window)
        x = rng() % 4 == 0 ? (rng() % 2 ? 0x7FFF : -0x8000) : (int16_t)rng();
      const uint32_t step = rng() % 5 == 0 ? 0 : rng() % 0x4000;
      const uint32_t pos = rng() % (28u << 12);
      int frames = 1 + (int)(rng() % 40);
      if (step)
        frames = std::min<int>(frames, (int)(((28u << 12) - pos + step - 1) / step));
      int16_t raw[56], want[48];
      std::fill(std::begin(raw), std::end(raw), (int16_t)0x5A5A);
      for (int t = 0; t < frames; t++)
        want[t] = gauss_rule(window, w, pos + (uint32_t)t * step);
      forms[f].gauss_run(window, w, pos, step, frames, raw);
      ASSERT_TRUE(std::equal(raw, raw + frames, want)) << "pos " << pos << " step " << step << " frames " << frames;
      ASSERT_EQ(raw[frames + 7], 0x5A5A) << "written more than 7 past the frames";

      // One voice's rows into sums that already hold other voices.
      const int n = (int)(rng() % 45);
      int16_t r[48], e[48], vl[48], vr[48], outs[48];
      int32_t sums[4][48], expect[4][48];
      int16_t want_outs[48];
      for (int t = 0; t < n; t++) {
        r[t] = (int16_t)((int32_t)(rng() % 65285) - 32642); // |raw| <= the weights' sum
        e[t] = rng() % 3 == 0 ? 0x7FFF : (int16_t)(rng() % 0x8000);
        vl[t] = (int16_t)rng();
        vr[t] = rng() % 4 == 0 ? -0x8000 : (int16_t)rng();
        for (int q = 0; q < 4; q++)
          sums[q][t] = expect[q][t] = (int32_t)(rng() % 2000000) - 1000000;
      }
      const bool send = rng() % 2, with_outs = rng() % 2;
      for (int t = 0; t < n; t++) {
        const int32_t o = std::clamp((r[t] * e[t]) >> 15, -0x8000, 0x7FFF);
        const int32_t l = (o * vl[t]) >> 15, rr = (o * vr[t]) >> 15;
        expect[0][t] += l;
        expect[1][t] += rr;
        if (send) {
          expect[2][t] += l;
          expect[3][t] += rr;
        }
        want_outs[t] = (int16_t)o;
      }
      forms[f].mix_row(r, e, vl, vr, n, send, SpuMixRows{sums[0], sums[1], sums[2], sums[3]},
                       with_outs ? outs : nullptr);
      for (int q = 0; q < 4; q++)
        ASSERT_TRUE(std::equal(sums[q], sums[q] + n, expect[q])) << "sum " << q << " frames " << n;
      if (with_outs) {
        ASSERT_TRUE(std::equal(outs, outs + n, want_outs));
      }
    }
  }
}

} // namespace
