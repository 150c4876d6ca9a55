// SPU voices: key on and off, ADPCM block decoding, Gaussian interpolation, the ADSR envelope and
// volume sweeps (one shared stepper), and the noise generator.
#include <algorithm>
#include <cstring>

#include "spu/spu_internal.h"

namespace {

// ADPCM prediction filters (f0 weighs the last sample, f1 the one before), in 1/64 units.
constexpr int32_t kFilterF0[16] = {0, 60, 115, 98, 122};
constexpr int32_t kFilterF1[16] = {0, 0, -52, -55, -60};

// ADSR fields of E = (ADSR high << 16) | ADSR low.
constexpr uint32_t kAttackExp = 1u << 15;
constexpr uint32_t kSustainExp = 1u << 31;
constexpr uint32_t kSustainDec = 1u << 30;
constexpr uint32_t kReleaseExp = 1u << 21;
inline uint32_t attack_rate(uint32_t e) { return (e >> 8) & 0x7F; }
inline uint32_t decay_rate(uint32_t e) { return ((e >> 4) & 0x0F) * 4; }
inline uint32_t sustain_level(uint32_t e) { return e & 0x0F; }
inline uint32_t sustain_rate(uint32_t e) { return (e >> 22) & 0x7F; }
inline uint32_t release_rate(uint32_t e) { return ((e >> 16) & 0x1F) * 4; }

// The step and counter increment of each rate (0..127, and up to 135 for the slowed exponential
// increase), for increase and for decrease.
struct EnvRate {
  int32_t step;
  uint32_t inc;
};
constexpr uint32_t kRates = 136;
struct EnvRateTable {
  EnvRate e[2][kRates]; // [decrease][rate]
};
constexpr EnvRateTable make_rate_table() {
  EnvRateTable t{};
  for (uint32_t dec = 0; dec < 2; dec++) {
    for (uint32_t rate = 0; rate < kRates; rate++) {
      const uint32_t shift = rate >> 2;
      const int32_t tbits = (int32_t)(rate & 3);
      int32_t step = dec ? tbits - 8 : 7 - tbits;
      uint32_t inc = 0x8000;
      if (shift < 11)
        step *= 1 << (11 - shift);
      else if (shift > 11)
        inc = shift - 11 < 32 ? 0x8000u >> (shift - 11) : 0;
      t.e[dec][rate] = {step, inc == 0 ? 1u : inc}; // large shifts still move, but slowly
    }
  }
  return t;
}
constexpr EnvRateTable kRateTable = make_rate_table();

// The envelope stepping rule shared by the ADSR phases and the volume sweeps. `level` is 0..0x7FFF
// on entry; exp_inc_test is the value the exponential-increase slowdown compares; `hold` marks the
// rates whose increment stays 0 (rate 127, a release shift of 31). Returns whether the counter
// rolled over (the level then moved by the step).
inline bool env_rule(uint32_t rate, bool decrease, bool exponential, int32_t &level, int32_t &counter,
                     int32_t exp_inc_test, bool hold) {
  uint32_t r = rate;
  if (exponential && !decrease && exp_inc_test > 0x5FFF)
    r += 8; // four times slower
  const EnvRate e = kRateTable.e[decrease][r];
  if (hold || rate == 127)
    return false; // the increment is 0: the envelope holds
  const uint32_t next = (uint32_t)counter + e.inc;
  if (!(next & 0x8000)) {
    counter = (int32_t)next;
    return false;
  }
  int32_t step = e.step;
  if (exponential && decrease)
    step = (step * level) >> 15;
  counter = 0;
  level += step;
  if (level > 0x7FFF)
    level = 0x7FFF;
  if (level < 0)
    level = 0;
  return true;
}

// One ADSR step of an active voice by its phase (the output of this frame is already taken).
void envelope_step(SpuVoice &vc, uint32_t e) {
  int32_t level = vc.env_level;
  switch (vc.env_phase) {
  case kEnvAttack:
    if (level != 0x7FFF) {
      env_rule(attack_rate(e), false, (e & kAttackExp) != 0, level, vc.env_counter, level, false);
      break;
    }
    vc.env_phase = kEnvDecay;
    [[fallthrough]];
  case kEnvDecay:
    env_rule(decay_rate(e), true, true, level, vc.env_counter, level, false);
    if ((uint32_t)level < (sustain_level(e) + 1) * 0x800u)
      vc.env_phase = kEnvSustain;
    break;
  case kEnvSustain:
    env_rule(sustain_rate(e), (e & kSustainDec) != 0, (e & kSustainExp) != 0, level, vc.env_counter, level,
             false);
    break;
  default: // release; a release shift of 31 holds like rate 127
    env_rule(release_rate(e), true, (e & kReleaseExp) != 0, level, vc.env_counter, level,
             ((e >> 16) & 0x1F) == 31);
    if (level == 0)
      vc.active = 0;
    break;
  }
  vc.env_level = (int16_t)level;
}

// Decodes the block at the voice's current address (called when the sample index passed 27).
void fetch_block(uint32_t v, SpuVoice &vc) {
  SpuCore &c = spu_state.c;
  if (vc.flags & 1) {
    vc.cur_addr = vc.repeat_addr & kRamMask;
    if (vc.flags & 2) {
      spu_event_record(SPU_EV_END_LOOP, v, vc.repeat_addr);
    } else {
      spu_event_record(SPU_EV_END_STOP, v, vc.repeat_addr & kRamMask);
      vc.env_phase = kEnvRelease;
      vc.env_level = 0;
      vc.env_counter = 0;
    }
  }
  uint32_t x = vc.cur_addr & kRamMask;
  if (x + 16 > SPU_RAM_BYTES)
    x = 0;
  if (spu_irq_enabled())
    spu_irq_check(x, 16);
  const uint8_t *blk = spu_state.ram + x;
  const uint8_t header = blk[0], flags = blk[1];
  uint32_t shift = header & 0x0F;
  if (shift > 12)
    shift = 12;
  const int32_t f0 = kFilterF0[header >> 4], f1 = kFilterF1[header >> 4];
  vc.window[0] = vc.window[3 + 25];
  vc.window[1] = vc.window[3 + 26];
  vc.window[2] = vc.window[3 + 27];
  int32_t h1 = vc.dec_last, h2 = vc.dec_prev;
  int16_t *out = vc.window + 3;
  if (f0 == 0 && f1 == 0) {
    // No prediction: each sample is its scaled nibble, which always fits 16 bits.
    for (int j = 0; j < 14; j++) {
      const uint32_t byte = blk[2 + j];
      out[2 * j] = (int16_t)(((int32_t)(byte << 28) >> 16) >> shift);
      out[2 * j + 1] = (int16_t)(((int32_t)(byte << 24) >> 16 & ~0xFFF) >> shift);
    }
    h2 = out[26];
    h1 = out[27];
  } else {
    for (int j = 0; j < 28; j++) {
      const uint32_t byte = blk[2 + j / 2];
      const int32_t scaled = (int32_t)((byte << ((j & 1) ? 24 : 28)) & 0xF0000000u) >> 16; // nibble << 12
      const int32_t s = clamp16_32((scaled >> shift) + ((h1 * f0 + h2 * f1 + 32) >> 6));
      out[j] = (int16_t)s;
      h2 = h1;
      h1 = s;
    }
  }
  vc.dec_last = (int16_t)h1;
  vc.dec_prev = (int16_t)h2;
  vc.flags = flags;
  vc.sample_idx = 0;
  if (flags & 4) {
    vc.repeat_addr = x;
    c.regs[v * 8 + spureg::kVoiceRepeat] = (uint16_t)(x / 8);
  }
  vc.cur_addr = (x + 16) & kRamMask;
  if (flags & 1)
    c.endx_latch |= 1u << v; // the end flag rises when the last block starts to play
}

} // namespace

void spu_key_on(uint32_t mask) {
  SpuCore &c = spu_state.c;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    if (!(mask & (1u << v)))
      continue;
    SpuVoice &vc = c.voices[v];
    std::memset(&vc, 0, sizeof vc);
    vc.active = 1;
    vc.sample_idx = 28;
    vc.cur_addr = (c.regs[v * 8 + spureg::kVoiceStart] * 8u) & 0x7FFF0u;
    vc.repeat_addr = (c.regs[v * 8 + spureg::kVoiceRepeat] * 8u) & 0x7FFF0u;
    c.endx_latch &= ~(1u << v);
    c.key_on_count++;
    spu_event_record(SPU_EV_KEYON, v, vc.cur_addr);
  }
}

void spu_key_off(uint32_t mask) {
  SpuCore &c = spu_state.c;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    SpuVoice &vc = c.voices[v];
    if (!(mask & (1u << v)) || !vc.active)
      continue;
    spu_event_record(SPU_EV_KEYOFF, v, vc.cur_addr);
    vc.env_phase = kEnvRelease;
    vc.env_counter = 0;
  }
}

void sweep_env_step(SpuSweep *sweep, uint16_t reg) {
  const bool negative = (reg & kVolSweepNeg) != 0;
  const int32_t v = negative ? -(int32_t)sweep->level : sweep->level;
  int32_t cur = v < 0 ? 0 : v > 0x7FFF ? 0x7FFF : v;
  int32_t counter = sweep->counter;
  if (env_rule(reg & 0x7Fu, (reg & kVolSweepDec) != 0, (reg & kVolSweepExp) != 0, cur, counter, v, false)) {
    sweep->level = (int16_t)(negative ? -cur : cur);
    sweep->counter = 0;
  } else {
    sweep->counter = counter;
  }
}

namespace {

// One frame of an active voice; returns its output (before the voice volumes).
inline int32_t voice_step(uint32_t v, bool noise) {
  SpuCore &c = spu_state.c;
  SpuVoice &vc = c.voices[v];
  if (vc.sample_idx > 27)
    fetch_block(v, vc);
  int32_t raw;
  if (noise) {
    raw = (int16_t)c.noise_lfsr;
  } else {
    const uint32_t i = (vc.pitch_counter >> 4) & 0xFF;
    const int16_t *s = vc.window + vc.sample_idx; // s(n - 3) .. s(n)
    const int16_t *w = spu_gauss_table;
    raw = (w[0xFF - i] * s[0] + w[0x1FF - i] * s[1] + w[0x100 + i] * s[2] + w[i] * s[3]) >> 15;
  }
  const int32_t out = clamp16_32((raw * vc.env_level) >> 15);
  const uint16_t *r = &c.regs[v * 8];
  envelope_step(vc, (uint32_t)r[spureg::kVoiceAdsrHi] << 16 | r[spureg::kVoiceAdsrLo]);
  // Whole samples advance the index until it passes 27; the rest waits for the next block.
  vc.pitch_counter += r[spureg::kVoicePitch] & 0x3FFFu;
  const uint32_t steps = std::min<uint32_t>(vc.pitch_counter >> 12, 28 - (uint32_t)vc.sample_idx);
  vc.sample_idx += (int32_t)steps;
  vc.pitch_counter -= steps << 12;
  return out;
}

} // namespace

void spu_voices_frame(uint64_t sweeping, uint32_t non, uint32_t eon, SpuVoiceMix &mix) {
  SpuCore &c = spu_state.c;
  for (uint64_t m = sweeping; m; m &= m - 1) {
    const uint32_t i = (uint32_t)__builtin_ctzll(m);
    sweep_env_step(&c.sweep_voice_env[i], c.regs[(i / 2) * 8 + (i & 1)]);
  }
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    if (!c.voices[v].active)
      continue;
    const int32_t o = voice_step(v, (non >> v) & 1);
    if (v == 1)
      mix.out1 = o;
    else if (v == 3)
      mix.out3 = o;
    if (o == 0)
      continue;
    const int32_t l = (o * spu_volume_now(c.regs[v * 8], c.sweep_voice_env[2 * v])) >> 15;
    const int32_t r = (o * spu_volume_now(c.regs[v * 8 + 1], c.sweep_voice_env[2 * v + 1])) >> 15;
    mix.dry_l += l;
    mix.dry_r += r;
    if ((eon >> v) & 1) {
      mix.send_l += l;
      mix.send_r += r;
    }
  }
}

void spu_noise_step(uint16_t ctrl) {
  SpuCore &c = spu_state.c;
  int64_t t = (int64_t)c.noise_timer - (4 + ((ctrl >> 8) & 3));
  if (t < 0) {
    const uint16_t l = c.noise_lfsr;
    const uint16_t fb = 1 ^ (((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1);
    c.noise_lfsr = (uint16_t)((l << 1) | fb);
    const int32_t add = 0x20000 >> ((ctrl >> 10) & 0x0F);
    t += add;
    if (t < 0)
      t += add;
  }
  c.noise_timer = (int32_t)t;
}
