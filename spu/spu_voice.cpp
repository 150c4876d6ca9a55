// SPU voices: key on and off, ADPCM block decoding, Gaussian interpolation, the ADSR envelope and
// volume sweeps (one shared stepper), and the noise generator.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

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

// A stepping resolved from its rate (shift in bits 6-2, step in bits 1-0), direction and mode: the
// step and counter increment, and for an exponential increase the pair used above 0x5FFF (the rate
// acts as rate + 8, four times slower). `hold` marks the increments that stay 0 (rate 127, a
// release shift of 31): the level never moves.
struct EnvStepping {
  int32_t step, step_slow;
  uint32_t inc, inc_slow;
  bool hold, exp_dec, exp_inc;
};
EnvStepping stepping(uint32_t rate, bool decrease, bool exponential, bool hold) {
  const EnvRate &e = kRateTable.e[decrease][rate];
  const EnvRate &slow = kRateTable.e[decrease][rate + 8];
  return {e.step, slow.step, e.inc, slow.inc, hold || rate == 127, exponential && decrease,
          exponential && !decrease};
}

// The envelope stepping rule shared by the ADSR phases and the volume sweeps. `level` is 0..0x7FFF
// on entry; exp_inc_test is the value the exponential-increase slowdown compares. Returns whether
// the counter rolled over (the level then moved by the step).
inline bool env_rule(const EnvStepping &p, int32_t &level, int32_t &counter, int32_t exp_inc_test) {
  if (p.hold)
    return false;
  const bool slow = p.exp_inc && exp_inc_test > 0x5FFF;
  const uint32_t next = (uint32_t)counter + (slow ? p.inc_slow : p.inc);
  if (!(next & 0x8000)) {
    counter = (int32_t)next;
    return false;
  }
  int32_t step = slow ? p.step_slow : p.step;
  if (p.exp_dec)
    step = (step * level) >> 15;
  level = std::clamp(level + step, 0, 0x7FFF);
  counter = 0;
  return true;
}

// A phase's stepping from the ADSR registers E: attack increases (mode bit 15), decay is an
// exponential decrease, sustain has its own mode and direction, release decreases (mode bit 21).
EnvStepping phase_stepping(uint32_t e, uint32_t phase) {
  switch (phase) {
  case kEnvAttack:
    return stepping(attack_rate(e), false, (e & kAttackExp) != 0, false);
  case kEnvDecay:
    return stepping(decay_rate(e), true, true, false);
  case kEnvSustain:
    return stepping(sustain_rate(e), (e & kSustainDec) != 0, (e & kSustainExp) != 0, false);
  default:
    return stepping(release_rate(e), true, (e & kReleaseExp) != 0, ((e >> 16) & 0x1F) == 31);
  }
}

// What a render call takes from the registers of each voice once (no guest write lands in a call).
struct VoiceCall {
  EnvStepping env[4];   // each phase's stepping
  uint8_t hold_bits;    // bit p: phase p's stepping holds (the level never moves)
  uint32_t sustain_at;  // (SL + 1) x 0x800: decay ends below it
  uint32_t pitch_step;  // the pitch register's low 14 bits
  bool noise, reverb;   // NON and EON bits
  bool sweep_l, sweep_r;
  int16_t fixed_l, fixed_r; // fixed volumes (register x 2)
  const int16_t *vol_l, *vol_r; // the volume in use: the sweep level or the fixed volume
};
VoiceCall s_call[SPU_VOICES];
uint64_t s_call_sweeping;            // bit 2v: voice v's left volume in sweep mode, 2v + 1 its right
uint32_t s_call_stale = 0xFFFFFFu;   // voices whose registers changed since their VoiceCall was made
// Voices whose envelope cannot change in this call: a holding phase whose way out (its level) is
// not reached. Only the end of a sample can then move them (to release), which clears the bit.
uint32_t s_env_held;
// What the mix takes per voice, in voice order: the current volumes (left, right), and the EON bit
// as a lane mask.
alignas(16) int16_t s_vol[2][SPU_VOICES];
alignas(16) int32_t s_send_mask[SPU_VOICES];

bool env_held(const SpuVoice &vc, const VoiceCall &k) {
  const uint32_t phase = vc.env_phase & 3u;
  const int32_t level = vc.env_level;
  if (!((k.hold_bits >> phase) & 1))
    return false;
  switch (phase) { // the exits envelope_step takes whatever the stepping
  case kEnvAttack: return level != 0x7FFF;
  case kEnvDecay: return !((uint32_t)level < k.sustain_at);
  case kEnvSustain: return true;
  default: return level != 0;
  }
}

// One ADSR step of an active voice by its phase (the output of this frame is already taken).
inline void envelope_step(uint32_t v, SpuVoice &vc, const VoiceCall &k) {
  if ((s_env_held >> v) & 1)
    return;
  int32_t level = vc.env_level;
  uint32_t phase = vc.env_phase;
  if (phase == kEnvAttack && level == 0x7FFF)
    vc.env_phase = (uint8_t)(phase = kEnvDecay); // the decay step runs in this frame
  env_rule(k.env[phase & 3], level, vc.env_counter, level);
  if (phase == kEnvDecay) {
    if ((uint32_t)level < k.sustain_at)
      vc.env_phase = kEnvSustain;
  } else if (phase == kEnvRelease && level == 0) {
    vc.active = 0;
  }
  vc.env_level = (int16_t)level;
}

// The byte address of the block the voice's next fetch decodes.
inline uint32_t next_block_addr(const SpuVoice &vc) {
  const uint32_t x = ((vc.flags & 1) ? vc.repeat_addr : vc.cur_addr) & kRamMask;
  return x + 16 > SPU_RAM_BYTES ? 0 : x;
}

// The prediction filter over a block's scaled nibbles (in place), each sample waiting for the one
// before. Unclamped: false, with the block untouched, when a sample leaves 16 bits (rare: the
// clamped form then runs).
inline bool predict(int16_t *x, int32_t &h1, int32_t &h2, int32_t f0, int32_t f1) {
  int32_t s[28];
  int32_t a = h1, b = h2;
#pragma GCC unroll 28
  for (int n = 0; n < 28; n++) {
    const int32_t t = x[n] + ((a * f0 + (b * f1 + 32)) >> 6);
    s[n] = t;
    b = a;
    a = t;
  }
#if defined(__SSE2__)
  // A sample outside -0x8000..0x7FFF sets bits 16 and above of s + 0x8000.
  const __m128i bias = _mm_set1_epi32(0x8000);
  __m128i wide = _mm_setzero_si128(), v[7];
  for (int q = 0; q < 7; q++) {
    v[q] = _mm_loadu_si128((const __m128i *)(s + 4 * q));
    wide = _mm_or_si128(wide, _mm_add_epi32(v[q], bias));
  }
  if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi32(wide, 16), _mm_setzero_si128())) != 0xFFFF, 0))
    return false;
  _mm_storeu_si128((__m128i *)x, _mm_packs_epi32(v[0], v[1]));
  _mm_storeu_si128((__m128i *)(x + 8), _mm_packs_epi32(v[2], v[3]));
  _mm_storeu_si128((__m128i *)(x + 16), _mm_packs_epi32(v[4], v[5]));
  _mm_storel_epi64((__m128i *)(x + 24), _mm_packs_epi32(v[6], v[6]));
#else
  uint32_t wide = 0; // a sample outside -0x8000..0x7FFF sets bits 16 and above
  for (int n = 0; n < 28; n++)
    wide |= (uint32_t)(s[n] + 0x8000);
  if (wide >> 16)
    return false;
  for (int n = 0; n < 28; n++)
    x[n] = (int16_t)s[n];
#endif
  h1 = a;
  h2 = b;
  return true;
}

void predict_clamped(int16_t *x, int32_t &h1, int32_t &h2, int32_t f0, int32_t f1) {
  for (int n = 0; n < 28; n++) {
    const int32_t s = clamp16_32(x[n] + ((h1 * f0 + (h2 * f1 + 32)) >> 6));
    x[n] = (int16_t)s;
    h2 = h1;
    h1 = s;
  }
}

// A voice run ahead of the frame loop keeps the end events of its fetches here, by frame of the
// chunk, until the frame loop reaches them (the log keeps frame order, then voice order).
struct AheadEvent {
  uint8_t kind;
  uint32_t value;
};
AheadEvent s_ahead_ev[kSpuVoiceChunk][SPU_VOICES];
uint32_t s_ahead_ev_mask[kSpuVoiceChunk]; // bit v: voice v has an event at that frame

void end_event(uint32_t v, uint8_t kind, uint32_t value, int ahead_frame) {
  if (ahead_frame < 0) {
    spu_event_record(kind, v, value);
  } else {
    s_ahead_ev[ahead_frame][v] = {kind, value};
    s_ahead_ev_mask[ahead_frame] |= 1u << v;
  }
}

// Decodes the block at the voice's current address (called when the sample index passed 27).
// ahead_frame: the chunk frame of a voice run ahead (its events wait, and its block was checked to
// hold no IRQ address while the IRQ is armed), or -1 in the frame loop.
inline __attribute__((always_inline)) void fetch_block(uint32_t v, SpuVoice &vc, int ahead_frame) {
  SpuCore &c = spu_state.c;
  if (vc.flags & 1) {
    vc.cur_addr = vc.repeat_addr & kRamMask;
    if (vc.flags & 2) {
      end_event(v, SPU_EV_END_LOOP, vc.repeat_addr, ahead_frame);
    } else {
      end_event(v, SPU_EV_END_STOP, vc.repeat_addr & kRamMask, ahead_frame);
      s_env_held &= ~(1u << v);
      vc.env_phase = kEnvRelease;
      vc.env_level = 0;
      vc.env_counter = 0;
    }
  }
  uint32_t x = vc.cur_addr & kRamMask;
  if (x + 16 > SPU_RAM_BYTES)
    x = 0;
  if (ahead_frame < 0 && spu_irq_enabled())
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
#if defined(__SSE2__)
  // The 28 nibbles, each placed in the top four bits of a 16-bit lane and shifted right by the
  // block's shift (its sign-extended value << 12 >> shift), eight at a time.
  {
    const __m128i data = _mm_srli_si128(_mm_loadu_si128((const __m128i *)blk), 2); // bytes 2-15
    const __m128i zero = _mm_setzero_si128(), high = _mm_set1_epi16((int16_t)0xF000);
    const __m128i count = _mm_cvtsi32_si128((int)shift);
    auto samples = [&](__m128i bytes16, __m128i &first, __m128i &second) {
      const __m128i lo = _mm_slli_epi16(bytes16, 12), hi = _mm_and_si128(_mm_slli_epi16(bytes16, 8), high);
      first = _mm_sra_epi16(_mm_unpacklo_epi16(lo, hi), count);
      second = _mm_sra_epi16(_mm_unpackhi_epi16(lo, hi), count);
    };
    __m128i s0, s1, s2, s3;
    samples(_mm_unpacklo_epi8(data, zero), s0, s1);
    samples(_mm_unpackhi_epi8(data, zero), s2, s3);
    _mm_storeu_si128((__m128i *)out, s0);
    _mm_storeu_si128((__m128i *)(out + 8), s1);
    _mm_storeu_si128((__m128i *)(out + 16), s2);
    _mm_storel_epi64((__m128i *)(out + 24), s3);
  }
#else
  for (int j = 0; j < 14; j++) {
    const uint32_t byte = blk[2 + j];
    out[2 * j] = (int16_t)((int32_t)(byte << 28) >> (16 + shift));
    out[2 * j + 1] = (int16_t)((int32_t)(byte << 24 & 0xF0000000u) >> (16 + shift));
  }
#endif
  if (f0 == 0 && f1 == 0) { // no prediction: the scaled nibbles are the samples
    h2 = out[26];
    h1 = out[27];
  } else if (!predict(out, h1, h2, f0, f1)) {
    predict_clamped(out, h1, h2, f0, f1);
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

// Out of line for the voices run ahead: their loop stays small.
__attribute__((noinline)) void fetch_block_ahead(uint32_t v, SpuVoice &vc, int frame) { fetch_block(v, vc, frame); }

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
  const EnvStepping p = stepping(reg & 0x7Fu, (reg & kVolSweepDec) != 0, (reg & kVolSweepExp) != 0, false);
  if (env_rule(p, cur, counter, v)) {
    sweep->level = (int16_t)(negative ? -cur : cur);
    sweep->counter = 0;
  } else {
    sweep->counter = counter;
  }
}

namespace {

// The four weights of each phase in the order of the samples they weigh, s(n - 3) first.
struct Gauss4 {
  alignas(8) int16_t w[256][4];
};
const Gauss4 &gauss4() {
  static const Gauss4 t = [] {
    Gauss4 g{};
    for (uint32_t i = 0; i < 256; i++) {
      g.w[i][0] = spu_gauss_table[0xFF - i];
      g.w[i][1] = spu_gauss_table[0x1FF - i];
      g.w[i][2] = spu_gauss_table[0x100 + i];
      g.w[i][3] = spu_gauss_table[i];
    }
    return g;
  }();
  return t;
}
const Gauss4 *s_gauss4;

// (W[0xFF - i] s(n-3) + W[0x1FF - i] s(n-2) + W[0x100 + i] s(n-1) + W[i] s(n)) >> 15, the products
// summed in 32 bits (no pair of them can overflow).
inline int32_t gauss(const Gauss4 *g, const int16_t *s, uint32_t i) {
  const int16_t *w = g->w[i];
#if defined(__SSE2__)
  const __m128i p = _mm_madd_epi16(_mm_loadl_epi64((const __m128i *)s), _mm_loadl_epi64((const __m128i *)w));
  return _mm_cvtsi128_si32(_mm_add_epi32(p, _mm_srli_epi64(p, 32))) >> 15;
#else
  return (w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15;
#endif
}

// The shadow mix's tap of a voice: the block samples around the playing position, the position
// past sample n, the envelope and the volumes this frame uses.
inline void shadow_tap(SpuShadowTap &t, const SpuVoice &vc, int16_t vol_l, int16_t vol_r) {
  const int32_t n = vc.sample_idx;
  const int16_t *blk = vc.window + 3;
  t.p0 = blk[std::max(n - 1, 0)];
  t.p1 = blk[n];
  t.p2 = blk[std::min(n + 1, 27)];
  t.p3 = blk[std::min(n + 2, 27)];
  t.t = (float)vc.pitch_counter / 4096.0f;
  t.env = vc.env_level;
  t.vol_l = (int16_t)(vol_l >> 1);
  t.vol_r = (int16_t)(vol_r >> 1);
  t.valid = 1;
}

// The interpolated sample at the voice's position (a block is in its window).
inline int32_t voice_sample(const SpuVoice &vc) {
  const uint32_t i = (vc.pitch_counter >> 4) & 0xFF;
  return gauss(s_gauss4, vc.window + vc.sample_idx, i); // s(n - 3) .. s(n)
}

// After a frame's output: the envelope steps, then whole samples advance the index until it passes
// 27; the rest waits for the next block.
inline void voice_advance(uint32_t v, SpuVoice &vc, const VoiceCall &k) {
  envelope_step(v, vc, k);
  vc.pitch_counter += k.pitch_step;
  uint32_t steps = vc.pitch_counter >> 12;
  if (__builtin_expect((uint32_t)vc.sample_idx + steps > 28, 0)) // 0..28 on entry
    steps = 28 - (uint32_t)vc.sample_idx;
  vc.sample_idx += (int32_t)steps;
  vc.pitch_counter -= steps << 12;
}

// One frame of an active voice in the frame loop: returns the interpolated sample (or noise) and
// sets env to the envelope level that scales it; the envelope and the pitch then step. The shadow
// mix's tap, when asked for, is taken before the steps, with the frame's volumes *vol_l, *vol_r.
inline __attribute__((always_inline)) int32_t voice_step(uint32_t v, const VoiceCall &k, int16_t &env,
                                                         SpuShadowTap *tap, const int16_t *vol_l,
                                                         const int16_t *vol_r) {
  SpuCore &c = spu_state.c;
  SpuVoice &vc = c.voices[v];
  if (vc.sample_idx > 27)
    fetch_block(v, vc, -1);
  const int32_t raw = k.noise ? (int16_t)c.noise_lfsr : voice_sample(vc);
  env = vc.env_level;
  if (tap)
    shadow_tap(*tap, vc, *vol_l, *vol_r);
  voice_advance(v, vc, k);
  return raw;
}

// ---- voices run ahead ----
// A voice depends on the rest of the frame only through sound RAM its blocks read (the capture
// buffers and the reverb work area are written frame by frame), an armed IRQ address, its end
// events (logged in frame order) and the noise generator. So a chunk of frames starts with each
// voice run alone through the chunk and mixed into the chunk's sums, until the end or a block it
// may not read yet; the frame loop then steps the voices that stopped short from where they
// stopped and adds them in.

// Each row has room for the 7 values its loops may write past the chunk.
constexpr int kRow = kSpuVoiceChunk + 8;
alignas(32) int16_t s_vrow[SPU_VOICES][2][kRow]; // volumes by frame (after its sweep step)
alignas(32) int16_t s_row_raw[kRow], s_row_env[kRow]; // one voice's samples and levels
alignas(32) int32_t s_sum[4][kSpuVoiceChunk];  // dry left, right, reverb send left, right by frame
alignas(32) int16_t s_out13[2][kSpuVoiceChunk]; // the outputs of voices 1 and 3 by frame
int s_stop[SPU_VOICES];   // the chunk frame the frame loop steps the voice from
uint32_t s_behind;        // voices that stopped short of the chunk's end
bool s_ahead = true;
constexpr int kAheadMinFrames = 8; // shorter calls step every voice in the frame loop
constexpr uint32_t kBlockEnd = 28u << 12; // the position past a block's last sample

// What a block fetch run ahead may not read: the capture buffers (0x000-0xFFF), the reverb work area
// from write_lo when the reverb writes, and the IRQ address while IRQ9 is armed.
struct AheadLimits {
  uint32_t write_lo;
  bool irq_armed;
  uint32_t irq_unit; // IRQ address in 8-byte units
};

inline bool may_fetch_ahead(const AheadLimits &lim, uint32_t x) {
  if (x < 0x1000 || x + 16 > lim.write_lo)
    return false;
  return !(lim.irq_armed && lim.irq_unit >= x / 8 && lim.irq_unit <= (x + 15) / 8);
}

// dst[0..n) = value, and up to 7 values past them.
inline void fill16(int16_t *dst, int n, int16_t value) {
#if defined(__SSE2__)
  const __m128i v8 = _mm_set1_epi16(value);
  for (int t = 0; t < n; t += 8)
    _mm_storeu_si128((__m128i *)(dst + t), v8);
#else
  for (int t = 0; t < n; t++)
    dst[t] = value;
#endif
}

// Runs an active voice from chunk frame 0 up to n into s_row_raw and s_row_env; returns the frame it
// stopped before (n at the end). The pitch counter and sample index live in registers, written back
// wherever the voice record is read.
template <bool kTaps>
int run_ahead(uint32_t v, const VoiceCall &k, int n, const AheadLimits &lim, const SpuVoiceKernels &kern,
              SpuShadowTapFrame *taps, int tap_n) {
  SpuVoice &vc = spu_state.c.voices[v];
  const uint32_t bit = 1u << v, step = k.pitch_step;
  int16_t *const raw = s_row_raw, *const env = s_row_env;
  uint32_t ctr = vc.pitch_counter, idx = (uint32_t)vc.sample_idx; // idx 0..28
  int j = 0;
  while (j < n) {
    if (idx > 27) {
      vc.pitch_counter = ctr;
      vc.sample_idx = (int32_t)idx;
      if (!may_fetch_ahead(lim, next_block_addr(vc)))
        break;
      fetch_block_ahead(v, vc, j);
      idx = 0;
    }
    if (!kTaps && (s_env_held & bit) && ctr < 0x1000) {
      // A held envelope: the positions move by the step alone up to the block's end (or the chunk's).
      const uint32_t pos = idx << 12 | ctr;
      uint32_t m = (uint32_t)(n - j);
      if (step)
        m = std::min(m, (kBlockEnd - pos + step - 1) / step);
      kern.gauss_run(vc.window, s_gauss4->w, pos, step, (int)m, raw + j);
      fill16(env + j, (int)m, vc.env_level);
      j += (int)m;
      const uint32_t end = pos + m * step;
      if (end >= kBlockEnd) { // the rest waits for the next block
        idx = 28;
        ctr = end - kBlockEnd;
      } else {
        idx = end >> 12;
        ctr = end & 0xFFF;
      }
      continue;
    }
    raw[j] = (int16_t)gauss(s_gauss4, vc.window + idx, (ctr >> 4) & 0xFF);
    env[j] = vc.env_level;
    if (kTaps && j < tap_n) {
      vc.pitch_counter = ctr;
      vc.sample_idx = (int32_t)idx;
      shadow_tap(taps[j].voice[v], vc, s_vrow[v][0][j], s_vrow[v][1][j]);
    }
    j++;
    bool ended = false;
    if (!(s_env_held & bit)) {
      envelope_step(v, vc, k);
      ended = !vc.active;
    }
    ctr += step;
    const uint32_t steps = ctr >> 12;
    if (__builtin_expect(idx + steps > 28, 0)) { // to the block's end; the rest waits
      ctr -= (28 - idx) << 12;
      idx = 28;
    } else {
      ctr &= 0xFFF;
      idx += steps;
    }
    if (__builtin_expect(ended, 0)) { // the sample ended: silent from the next frame
      fill16(raw + j, n - j, 0);
      fill16(env + j, n - j, 0);
      j = n;
    }
  }
  vc.pitch_counter = ctr;
  vc.sample_idx = (int32_t)idx;
  return j;
}

// The voices' outputs clamp16((raw x env) >> 15) (raw and env 0 for a silent voice), mixed by their
// volumes (each product >> 15) into the dry sums and, by EON, the reverb sends; outs gets the outputs.
void mix_voices(const int16_t *raw, const int16_t *env, SpuVoiceMix &mix, int16_t *outs) {
#if defined(__SSE2__)
  __m128i dry_l = _mm_setzero_si128(), dry_r = dry_l, send_l = dry_l, send_r = dry_l;
  auto product = [](__m128i a, __m128i b, __m128i &lo, __m128i &hi) { // 32-bit (a x b) >> 15
    const __m128i pl = _mm_mullo_epi16(a, b), ph = _mm_mulhi_epi16(a, b);
    lo = _mm_srai_epi32(_mm_unpacklo_epi16(pl, ph), 15);
    hi = _mm_srai_epi32(_mm_unpackhi_epi16(pl, ph), 15);
  };
  for (uint32_t b = 0; b < SPU_VOICES; b += 8) {
    __m128i lo, hi;
    product(_mm_load_si128((const __m128i *)(raw + b)), _mm_load_si128((const __m128i *)(env + b)), lo, hi);
    const __m128i out = _mm_packs_epi32(lo, hi); // the clamp to 16 bits
    _mm_store_si128((__m128i *)(outs + b), out);
    const __m128i m0 = _mm_load_si128((const __m128i *)(s_send_mask + b));
    const __m128i m1 = _mm_load_si128((const __m128i *)(s_send_mask + b + 4));
    product(out, _mm_load_si128((const __m128i *)(s_vol[0] + b)), lo, hi);
    dry_l = _mm_add_epi32(dry_l, _mm_add_epi32(lo, hi));
    send_l = _mm_add_epi32(send_l, _mm_add_epi32(_mm_and_si128(lo, m0), _mm_and_si128(hi, m1)));
    product(out, _mm_load_si128((const __m128i *)(s_vol[1] + b)), lo, hi);
    dry_r = _mm_add_epi32(dry_r, _mm_add_epi32(lo, hi));
    send_r = _mm_add_epi32(send_r, _mm_add_epi32(_mm_and_si128(lo, m0), _mm_and_si128(hi, m1)));
  }
  auto total = [](__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    return _mm_cvtsi128_si32(_mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1)));
  };
  mix.dry_l = total(dry_l);
  mix.dry_r = total(dry_r);
  mix.send_l = total(send_l);
  mix.send_r = total(send_r);
#else
  int32_t dry_l = 0, dry_r = 0, send_l = 0, send_r = 0;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    const int32_t o = clamp16_32((raw[v] * env[v]) >> 15);
    outs[v] = (int16_t)o;
    const int32_t l = (o * s_vol[0][v]) >> 15, r = (o * s_vol[1][v]) >> 15;
    dry_l += l;
    dry_r += r;
    send_l += l & s_send_mask[v];
    send_r += r & s_send_mask[v];
  }
  mix.dry_l = dry_l;
  mix.dry_r = dry_r;
  mix.send_l = send_l;
  mix.send_r = send_r;
#endif
  mix.out1 = outs[1];
  mix.out3 = outs[3];
}

// The settings of a call for the voices whose registers changed.
void take_call_settings() {
  const SpuCore &c = spu_state.c;
  const uint32_t non = spu_reg_pair(spureg::kNonLo), eon = spu_reg_pair(spureg::kEonLo);
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    if (!(s_call_stale & (1u << v)))
      continue;
    const uint16_t *r = &c.regs[v * 8];
    const uint32_t e = (uint32_t)r[spureg::kVoiceAdsrHi] << 16 | r[spureg::kVoiceAdsrLo];
    VoiceCall &k = s_call[v];
    k.hold_bits = 0;
    for (uint32_t ph = 0; ph < 4; ph++) {
      k.env[ph] = phase_stepping(e, ph);
      k.hold_bits |= (uint8_t)(k.env[ph].hold << ph);
    }
    k.sustain_at = (sustain_level(e) + 1) * 0x800u;
    k.pitch_step = r[spureg::kVoicePitch] & 0x3FFFu;
    k.noise = (non >> v) & 1;
    k.reverb = (eon >> v) & 1;
    k.sweep_l = (r[spureg::kVoiceVolL] & kVolSweep) != 0;
    k.sweep_r = (r[spureg::kVoiceVolR] & kVolSweep) != 0;
    k.fixed_l = (int16_t)(uint16_t)(r[spureg::kVoiceVolL] * 2u);
    k.fixed_r = (int16_t)(uint16_t)(r[spureg::kVoiceVolR] * 2u);
    k.vol_l = k.sweep_l ? &spu_state.c.sweep_voice_env[2 * v].level : &k.fixed_l;
    k.vol_r = k.sweep_r ? &spu_state.c.sweep_voice_env[2 * v + 1].level : &k.fixed_r;
    s_call_sweeping &= ~(3ull << (2 * v));
    s_call_sweeping |= (uint64_t)k.sweep_l << (2 * v) | (uint64_t)k.sweep_r << (2 * v + 1);
  }
  s_call_stale = 0;
}

// Per call, after the settings: what the mix reads and the held envelopes.
void take_call_state() {
  const SpuCore &c = spu_state.c;
  s_env_held = 0;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    const VoiceCall &k = s_call[v];
    s_vol[0][v] = *k.vol_l;
    s_vol[1][v] = *k.vol_r;
    s_send_mask[v] = k.reverb ? -1 : 0;
    s_env_held |= (uint32_t)env_held(c.voices[v], k) << v;
  }
}

} // namespace

void spu_voices_registers_changed(uint32_t mask) { s_call_stale |= mask; }

void spu_voices_begin_call() {
  if (!s_gauss4)
    s_gauss4 = &gauss4();
  if (s_call_stale)
    take_call_settings();
  take_call_state();
}

void spu_voices_set_ahead(bool on) { s_ahead = on; }

bool spu_voices_ahead(int count) { return s_ahead && count >= kAheadMinFrames; }

namespace {

inline void step_voice_sweeps() {
  SpuCore &c = spu_state.c;
  for (uint64_t m = s_call_sweeping; m; m &= m - 1) {
    const uint32_t i = (uint32_t)__builtin_ctzll(m);
    sweep_env_step(&c.sweep_voice_env[i], c.regs[(i / 2) * 8 + (i & 1)]);
    s_vol[i & 1][i / 2] = c.sweep_voice_env[i].level;
  }
}

} // namespace

void spu_voices_chunk(int n, SpuShadowTapFrame *taps, int tap_n) {
  SpuCore &c = spu_state.c;
  const uint16_t ctrl = c.regs[spureg::kCtrl];
  const AheadLimits lim{(ctrl & kCtrlReverb) ? c.regs[spureg::kRevBase] * 8u : SPU_RAM_BYTES,
                        (ctrl & kCtrlIrqEnable) && !c.irq_flag, c.regs[spureg::kIrqAddr]};
  const SpuVoiceKernels &kern = spu_voice_kernels();
  for (auto &row : s_sum)
    std::memset(row, 0, sizeof(int32_t) * (size_t)n);
  for (auto &row : s_out13)
    std::memset(row, 0, sizeof(int16_t) * (size_t)n);
  const SpuMixRows sums{s_sum[0], s_sum[1], s_sum[2], s_sum[3]};
  s_behind = 0;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    const VoiceCall &k = s_call[v];
    // The volumes of each frame: sweeps step whether the voice plays or not.
    for (uint32_t side = 0; side < 2; side++) {
      int16_t *const row = s_vrow[v][side];
      if ((s_call_sweeping >> (2 * v + side)) & 1) {
        SpuSweep &sw = c.sweep_voice_env[2 * v + side];
        const uint16_t reg = c.regs[v * 8 + side];
        for (int j = 0; j < n; j++) {
          sweep_env_step(&sw, reg);
          row[j] = sw.level;
        }
      } else if (c.voices[v].active) {
        fill16(row, n, side ? k.fixed_r : k.fixed_l);
      }
    }
    int stop = 0;
    if (!c.voices[v].active) {
      stop = n;
    } else if (!k.noise) {
      stop = taps ? run_ahead<true>(v, k, n, lim, kern, taps, tap_n) : run_ahead<false>(v, k, n, lim, kern, nullptr, 0);
      kern.mix_row(s_row_raw, s_row_env, s_vrow[v][0], s_vrow[v][1], stop, k.reverb, sums,
                   v == 1 ? s_out13[0] : v == 3 ? s_out13[1] : nullptr);
    }
    s_stop[v] = stop;
    if (stop < n)
      s_behind |= 1u << v;
  }
}

void spu_voices_chunk_frame(int j, SpuVoiceMix &mix, SpuShadowTapFrame *taps) {
  SpuCore &c = spu_state.c;
  int32_t dry_l = s_sum[0][j], dry_r = s_sum[1][j], send_l = s_sum[2][j], send_r = s_sum[3][j];
  int32_t out13[2] = {s_out13[0][j], s_out13[1][j]};
  // In voice order: the waiting end events of voices run ahead, and the steps of those behind.
  const uint32_t events = s_ahead_ev_mask[j];
  for (uint32_t m = s_behind | events; m; m &= m - 1) {
    const uint32_t v = (uint32_t)__builtin_ctz(m);
    if ((events >> v) & 1) {
      spu_event_record(s_ahead_ev[j][v].kind, v, s_ahead_ev[j][v].value);
    } else if (j >= s_stop[v] && c.voices[v].active) {
      const VoiceCall &k = s_call[v];
      const int16_t *vol_l = &s_vrow[v][0][j], *vol_r = &s_vrow[v][1][j];
      int16_t env;
      const int32_t raw = voice_step(v, k, env, taps ? &taps->voice[v] : nullptr, vol_l, vol_r);
      const int32_t o = clamp16_32((raw * env) >> 15);
      const int32_t l = (o * *vol_l) >> 15, r = (o * *vol_r) >> 15;
      dry_l += l;
      dry_r += r;
      if (k.reverb) {
        send_l += l;
        send_r += r;
      }
      if (v == 1 || v == 3)
        out13[v / 2] = o;
    }
  }
  s_ahead_ev_mask[j] = 0;
  mix.dry_l = dry_l;
  mix.dry_r = dry_r;
  mix.send_l = send_l;
  mix.send_r = send_r;
  mix.out1 = out13[0];
  mix.out3 = out13[1];
}

void spu_voices_frame(SpuVoiceMix &mix, SpuShadowTapFrame *taps) {
  SpuCore &c = spu_state.c;
  step_voice_sweeps();
  alignas(16) int16_t raw[SPU_VOICES] = {}, env[SPU_VOICES] = {}, outs[SPU_VOICES];
  for (uint32_t v = 0; v < SPU_VOICES; v++)
    if (c.voices[v].active) // |raw| <= 32642: the weights' sum
      raw[v] = (int16_t)voice_step(v, s_call[v], env[v], taps ? &taps->voice[v] : nullptr, s_call[v].vol_l,
                                   s_call[v].vol_r);
  mix_voices(raw, env, mix, outs);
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
