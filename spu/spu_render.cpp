// SPU rendering: the per-frame mix of voices and CD audio, the capture buffers, half-rate reverb
// between its resampling filters and the main volume; and the CD audio ring the drive fills.
#include <algorithm>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/psx_abi.h"
#include "debug/audio_trace.h"
#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

namespace {

constexpr uint32_t kTraceFrames = 2048; // frames of a call recorded for the voice-sum trace
constexpr uint32_t kZeroFrames = 256;
constexpr uint32_t kCyclesPerFrame = 768;  // guest cycles per 44,100 Hz frame
constexpr uint32_t kMaxCdLead = 2048;      // frames of silence at most before audio into an empty ring

int16_t s_voice_sum[kTraceFrames * 2]; // dry voice sum of the call's first frames (trace tap 3)
const int16_t s_silence[kTraceFrames * 2] = {};
const int16_t s_zero[kZeroFrames * 2] = {};

// ---- reverb ----

// The work-area accesses of one reverb step, in the order the step makes them: each address is the
// register value x 8 plus a byte offset from the current address, wrapped within the work area
// (mBASE x 8 to the end of RAM).
enum RevSlot : uint32_t {
  kLSameP, kLSameD, kLSameM, kRSameP, kRSameD, kRSameM, // reflections: [m - 2], [d], [m]
  kLDiffP, kLDiffD, kLDiffM, kRDiffP, kRDiffD, kRDiffM,
  kLComb1, kLComb2, kLComb3, kLComb4, kRComb1, kRComb2, kRComb3, kRComb4,
  kLApf1D, kLApf1M, kRApf1D, kRApf1M, kLApf2D, kLApf2M, kRApf2D, kRApf2M, // all-pass: [m - d], [m]
  kRevSlots
};

// What a call's registers fix: the area, and each slot's offset from the current address taken
// modulo the area's size.
struct RevPlan {
  int64_t base, size;
  alignas(16) int32_t offset[32];
};

inline int64_t wrap(int64_t a, int64_t size) {
  a %= size;
  return a < 0 ? a + size : a;
}

// The plan of the registers as they stand, made afresh only when mBASE or the reverb configuration
// (1F801DC0h-DFFh) changed since the last call.
const RevPlan &rev_plan() {
  using namespace spureg;
  static RevPlan p;
  static uint16_t key[33];
  static bool made;
  const uint16_t *r = spu_state.c.regs;
  uint16_t now[33];
  now[0] = r[kRevBase];
  std::memcpy(now + 1, r + dAPF1, 32 * sizeof(uint16_t));
  if (made && std::memcmp(now, key, sizeof key) == 0)
    return p;
  std::memcpy(key, now, sizeof key);
  made = true;
  p.base = (int64_t)r[kRevBase] * 8;
  p.size = SPU_RAM_BYTES - p.base;
  auto at = [&](uint32_t slot, uint32_t reg, int64_t k) {
    p.offset[slot] = (int32_t)wrap((int64_t)r[reg] * 8 + k, p.size);
  };
  const uint32_t same[4][3] = {{kLSameP, mLSAME, dLSAME}, {kRSameP, mRSAME, dRSAME}, {kLDiffP, mLDIFF, dRDIFF},
                               {kRDiffP, mRDIFF, dLDIFF}};
  for (const auto &q : same) {
    at(q[0], q[1], -2);
    at(q[0] + 1, q[2], 0);
    at(q[0] + 2, q[1], 0);
  }
  const uint32_t combs[8] = {mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4, mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4};
  for (uint32_t i = 0; i < 8; i++)
    at(kLComb1 + i, combs[i], 0);
  const uint32_t apf[4][2] = {{mLAPF1, dAPF1}, {mRAPF1, dAPF1}, {mLAPF2, dAPF2}, {mRAPF2, dAPF2}};
  for (uint32_t i = 0; i < 4; i++) {
    at(kLApf1D + 2 * i, apf[i][0], -(int64_t)r[apf[i][1]] * 8);
    at(kLApf1D + 2 * i + 1, apf[i][0], 0);
  }
  return p;
}

// One step's addresses: base + (offset + current - base) modulo the size, even.
struct RevStep {
  alignas(16) uint32_t addr[32];
};

void rev_addresses(const RevPlan &p, uint32_t cur, RevStep &st) {
  int64_t o = (int64_t)cur - p.base;
  if (__builtin_expect((uint64_t)o >= (uint64_t)p.size, 0))
    o = wrap(o, p.size);
#if defined(__SSE2__)
  const __m128i vo = _mm_set1_epi32((int32_t)o), vsize = _mm_set1_epi32((int32_t)p.size);
  const __m128i last = _mm_set1_epi32((int32_t)p.size - 1), vbase = _mm_set1_epi32((int32_t)p.base);
  const __m128i even = _mm_set1_epi32(0x7FFFE);
  for (uint32_t i = 0; i < 32; i += 4) {
    __m128i a = _mm_add_epi32(_mm_load_si128((const __m128i *)(p.offset + i)), vo);
    a = _mm_sub_epi32(a, _mm_and_si128(_mm_cmpgt_epi32(a, last), vsize));
    _mm_store_si128((__m128i *)(st.addr + i), _mm_and_si128(_mm_add_epi32(a, vbase), even));
  }
#else
  for (uint32_t i = 0; i < kRevSlots; i++) {
    int64_t a = p.offset[i] + o;
    if (a >= p.size)
      a -= p.size;
    st.addr[i] = (uint32_t)(p.base + a) & 0x7FFFEu;
  }
#endif
}

#define REV_INLINE inline __attribute__((always_inline))

// kIrq (SPUCNT bit 6): every access is matched against the IRQ address first.
template <bool kIrq> REV_INLINE int32_t rev_read(const RevStep &st, uint32_t slot) {
  const uint32_t a = st.addr[slot];
  if (kIrq)
    spu_irq_check(a, 2);
  return (int16_t)(spu_state.ram[a] | spu_state.ram[a + 1] << 8);
}

template <bool kIrq> REV_INLINE void rev_write(const RevStep &st, uint32_t slot, int64_t value) {
  const uint32_t a = st.addr[slot];
  if (kIrq)
    spu_irq_check(a, 2);
  const int16_t v = clamp16(value);
  spu_state.ram[a] = (uint8_t)v;
  spu_state.ram[a + 1] = (uint8_t)((uint16_t)v >> 8);
}

// a·b: (a x b) >> 15 with an arithmetic shift.
inline int64_t mul15(int64_t a, int64_t b) { return (a * b) >> 15; }
inline int64_t reg_s(uint32_t idx) { return (int16_t)spu_state.c.regs[idx]; }

// One reflection: [m] := [m - 2] + vIIR·(in + [d]·vWALL - [m - 2]); read always, written with enable.
template <bool kIrq> REV_INLINE void rev_reflect(const RevStep &st, uint32_t slot, int64_t in, bool enable) {
  const int64_t prev = rev_read<kIrq>(st, slot), far = rev_read<kIrq>(st, slot + 1);
  const int64_t v = prev + mul15(reg_s(spureg::vIIR), in + mul15(far, reg_s(spureg::vWALL)) - prev);
  if (enable)
    rev_write<kIrq>(st, slot + 2, v);
}

// One all-pass stage: a := in - vol·[m - d]; [m] := a; out := vol·clamp16(a) + [m - d].
template <bool kIrq>
REV_INLINE int64_t rev_allpass(const RevStep &st, int64_t in, uint32_t slot, uint32_t vol, bool enable) {
  const int64_t a = in - mul15(reg_s(vol), rev_read<kIrq>(st, slot));
  if (enable)
    rev_write<kIrq>(st, slot + 1, a);
  return mul15(reg_s(vol), clamp16(a)) + rev_read<kIrq>(st, slot);
}

// The comb sum of one side: four taps read in order.
template <bool kIrq> REV_INLINE int64_t rev_combs(const RevStep &st, uint32_t slot) {
  using namespace spureg;
  int64_t sum = mul15(reg_s(vCOMB1), rev_read<kIrq>(st, slot));
  sum += mul15(reg_s(vCOMB2), rev_read<kIrq>(st, slot + 1));
  sum += mul15(reg_s(vCOMB3), rev_read<kIrq>(st, slot + 2));
  sum += mul15(reg_s(vCOMB4), rev_read<kIrq>(st, slot + 3));
  return sum;
}

template <bool kIrq> void reverb_step(const RevPlan &plan, int32_t left, int32_t right, bool enable) {
  using namespace spureg;
  SpuCore &c = spu_state.c;
  RevStep st;
  rev_addresses(plan, c.rev_cur, st);
  const int64_t lin = mul15(left, reg_s(vLIN)), rin = mul15(right, reg_s(vRIN));
  rev_reflect<kIrq>(st, kLSameP, lin, enable);
  rev_reflect<kIrq>(st, kRSameP, rin, enable);
  rev_reflect<kIrq>(st, kLDiffP, lin, enable);
  rev_reflect<kIrq>(st, kRDiffP, rin, enable);
  const int64_t lc = rev_combs<kIrq>(st, kLComb1), rc = rev_combs<kIrq>(st, kRComb1);
  const int64_t lb = rev_allpass<kIrq>(st, lc, kLApf1D, vAPF1, enable);
  const int64_t rb = rev_allpass<kIrq>(st, rc, kRApf1D, vAPF1, enable);
  const int64_t lout = rev_allpass<kIrq>(st, lb, kLApf2D, vAPF2, enable);
  const int64_t rout = rev_allpass<kIrq>(st, rb, kRApf2D, vAPF2, enable);
  c.rev_out_l = (int32_t)mul15(clamp16(lout), reg_s(kRevVolL));
  c.rev_out_r = (int32_t)mul15(clamp16(rout), reg_s(kRevVolR));
  c.rev_cur = (c.rev_cur + 2) & 0x7FFFEu;
  if (c.rev_cur < (uint32_t)plan.base)
    c.rev_cur = (uint32_t)plan.base;
}

// ---- the reverb's resampling ----

// The 39-tap filter of the reverb's input (44,100 Hz to 22,050 Hz) and output (back up), 0x8000 = 1;
// symmetric, zero at every odd tap but the centre.
constexpr int32_t kRevFir[39] = {
    -0x0001, 0, 0x0002, 0, -0x000A, 0, 0x0023, 0, -0x0067, 0, 0x010A, 0, -0x0268, 0, 0x0534, 0, -0x0B90, 0, 0x2806,
    0x4000,  0x2806, 0, -0x0B90, 0, 0x0534, 0, -0x0268, 0, 0x010A, 0, -0x0067, 0, 0x0023, 0, -0x000A, 0, 0x0002, 0,
    -0x0001,
};
static_assert(std::size(kRevFir) == kSpuRevInTaps && kSpuRevOutTaps == 20, "the filter's shape");

// A frame's send enters the input filter's history.
inline void rev_in_push(SpuCore &c, int64_t l, int64_t r) {
  for (int ch = 0; ch < 2; ch++) {
    std::memmove(c.rev_in_hist[ch], c.rev_in_hist[ch] + 1, sizeof(int16_t) * (kSpuRevInTaps - 1));
    c.rev_in_hist[ch][kSpuRevInTaps - 1] = clamp16(ch ? r : l);
  }
}

// The input filter at the newest frame: the reverb's 22,050 Hz input.
inline int32_t rev_downsample(const int16_t *x) {
  int32_t sum = 0;
  for (int k = 0; k < kSpuRevInTaps; k += 2)
    sum += x[k] * kRevFir[k];
  sum += x[19] * kRevFir[19];
  return clamp16(sum >> 15);
}

// The output filter on the frame of a reverb step: the even taps over the last 20 outputs (the
// zero frames between them add nothing), doubled for those zeros.
inline int64_t rev_upsample(const int16_t *y) {
  int64_t sum = 0;
  for (int j = 0; j < kSpuRevOutTaps; j++)
    sum += (int64_t)y[j] * kRevFir[2 * j];
  return (2 * sum) >> 15;
}

// ---- capture ----

void capture_write(uint32_t offset, int32_t sample) {
  const uint32_t a = (spu_state.c.capture_pos + offset) & kRamMask;
  if (spu_irq_enabled())
    spu_irq_check(a, 2);
  spu_state.ram[a] = (uint8_t)sample;
  spu_state.ram[a + 1] = (uint8_t)((uint32_t)sample >> 8);
}

// ---- the frame ----

struct CallRegs {
  uint16_t ctrl;
  int32_t cd_vol_l, cd_vol_r;
};

template <bool kVoices>
// rows: the shadow mix's tap frames of the call, or null.
void render_loop(int16_t *frames, int count, const CallRegs &k, uint32_t &call_peak, SpuShadowTapFrame *rows) {
  SpuCore &c = spu_state.c;
  SpuState &s = spu_state;
  const RevPlan &plan = rev_plan();
  bool chunked = false;
  if constexpr (kVoices) {
    spu_voices_begin_call();
    chunked = spu_voices_ahead(count);
  }
  for (int f = 0, j = 0, chunk = 0; f < count; f++, j++) {
    if (chunked && j == chunk) { // the voices of the next chunk
      j = 0;
      chunk = std::min(count - f, kSpuVoiceChunk);
      const int tap_n = rows ? std::clamp((int)SPU_SHADOW_TAP_FRAMES - f, 0, chunk) : 0;
      spu_voices_chunk(chunk, tap_n ? rows + f : nullptr, tap_n);
    }
    // 1. Main volume: a sweep is used as it stands, then stepped.
    int32_t main_vol[2];
    for (uint32_t ch = 0; ch < 2; ch++) {
      const uint16_t reg = c.regs[spureg::kMainVolL + ch];
      main_vol[ch] = spu_volume_now(reg, c.sweep_main_env[ch]);
      if (reg & kVolSweep)
        sweep_env_step(&c.sweep_main_env[ch], reg);
    }
    SpuShadowTapFrame *const taps = rows && (uint32_t)f < SPU_SHADOW_TAP_FRAMES ? rows + f : nullptr;
    int64_t dry_l = 0, dry_r = 0, send_l = 0, send_r = 0;
    int32_t out1 = 0, out3 = 0;
    if constexpr (kVoices) {
      // 2-3. Voice volume sweeps, then the voices.
      SpuVoiceMix mix{};
      if (chunked)
        spu_voices_chunk_frame(j, mix, taps);
      else
        spu_voices_frame(mix, taps);
      dry_l = mix.dry_l;
      dry_r = mix.dry_r;
      send_l = mix.send_l;
      send_r = mix.send_r;
      out1 = mix.out1;
      out3 = mix.out3;
      // 4. The voice-sum trace.
      if ((uint32_t)f < kTraceFrames) {
        s_voice_sum[2 * f] = clamp16(dry_l);
        s_voice_sum[2 * f + 1] = clamp16(dry_r);
      }
    }
    // 5. CD input.
    int32_t cd_l = 0, cd_r = 0;
    if (s.cd_frame_count) {
      cd_l = s.cd_ring[2 * s.cd_read_pos];
      cd_r = s.cd_ring[2 * s.cd_read_pos + 1];
      s.cd_read_pos = (s.cd_read_pos + 1) % SPU_CD_RING_FRAMES;
      s.cd_frame_count--;
      if (k.ctrl & kCtrlCdEnable) {
        const int32_t dl = (cd_l * k.cd_vol_l) >> 15, dr = (cd_r * k.cd_vol_r) >> 15;
        dry_l += dl;
        dry_r += dr;
        if (k.ctrl & kCtrlCdReverb) {
          send_l += dl;
          send_r += dr;
        }
      }
    } else if ((k.ctrl & kCtrlCdEnable) && s.cd_push_frames) {
      s.cd_underflow_frames++;
    }
    // 6. Capture: raw CD samples and the outputs of voices 1 and 3.
    capture_write(0x000, cd_l);
    capture_write(0x400, cd_r);
    capture_write(0x800, out1);
    capture_write(0xC00, out3);
    c.capture_pos = (c.capture_pos + 2) & 0x3FF;
    // 7. Noise.
    spu_noise_step(k.ctrl);
    // 8. Reverb at 22,050 Hz between its resampling filters: every frame's send enters the input
    //    filter; on the second frame of a pair its output feeds one reverb step, whose output enters
    //    the output filter. The first frame hears the output 9 steps back (the filter's centre), the
    //    second the filter over the last 20: the wet sound comes 19 + 19 frames after its send.
    rev_in_push(c, send_l, send_r);
    int64_t rev_l, rev_r;
    if (c.rev_phase == 0) {
      c.rev_phase = 1;
      rev_l = c.rev_out_hist[0][kSpuRevOutTaps - 10];
      rev_r = c.rev_out_hist[1][kSpuRevOutTaps - 10];
    } else {
      const int32_t in_l = rev_downsample(c.rev_in_hist[0]), in_r = rev_downsample(c.rev_in_hist[1]);
      if (k.ctrl & kCtrlIrqEnable)
        reverb_step<true>(plan, in_l, in_r, (k.ctrl & kCtrlReverb) != 0);
      else
        reverb_step<false>(plan, in_l, in_r, (k.ctrl & kCtrlReverb) != 0);
      for (int ch = 0; ch < 2; ch++) {
        std::memmove(c.rev_out_hist[ch], c.rev_out_hist[ch] + 1, sizeof(int16_t) * (kSpuRevOutTaps - 1));
        c.rev_out_hist[ch][kSpuRevOutTaps - 1] = clamp16(ch ? c.rev_out_r : c.rev_out_l);
      }
      rev_l = rev_upsample(c.rev_out_hist[0]);
      rev_r = rev_upsample(c.rev_out_hist[1]);
      c.rev_phase = 0;
    }
    // 9. Main volume, limited to 0x7FFF (-0x8000 x -0x8000 would give 0x8000).
    const int32_t out_l = std::min<int32_t>((clamp16(dry_l + rev_l) * main_vol[0]) >> 15, 0x7FFF);
    const int32_t out_r = std::min<int32_t>((clamp16(dry_r + rev_r) * main_vol[1]) >> 15, 0x7FFF);
    frames[2 * f] = (int16_t)out_l;
    frames[2 * f + 1] = (int16_t)out_r;
    if (taps)
      spu_shadow_end_frame(taps, f, main_vol[0], main_vol[1], 1);
    // 10. Statistics.
    if (out_l || out_r) {
      s.nonzero_frames++;
      const uint32_t m = (uint32_t)std::max(out_l < 0 ? -out_l : out_l, out_r < 0 ? -out_r : out_r);
      call_peak = std::max(call_peak, m);
    }
  }
}

// Tap 3 receives count frames of silence in pieces of at most `piece`.
void trace_silence(const int16_t *buf, uint32_t piece, int count) {
  for (int done = 0; done < count;) {
    const int n = std::min<int>(count - done, (int)piece);
    audio_trace_pcm(3, buf, n);
    done += n;
  }
}

} // namespace

void spu_render_reset() { std::memset(s_voice_sum, 0, sizeof s_voice_sum); }

extern "C" {

void spu_render(int16_t *frames, int count) {
  if (!frames || count <= 0)
    return;
  SpuState &s = spu_state;
  SpuCore &c = s.c;
  CallRegs k;
  k.ctrl = c.regs[spureg::kCtrl];
  k.cd_vol_l = (int16_t)c.regs[spureg::kCdVolL];
  k.cd_vol_r = (int16_t)c.regs[spureg::kCdVolR];
  uint32_t call_peak = 0;
  SpuShadowTapFrame *const rows = spu_shadow_begin_call(count);
  if (!(k.ctrl & kCtrlEnable)) {
    std::memset(frames, 0, sizeof(int16_t) * 2 * (size_t)count);
    // The shadow frames of a disabled SPU are silent; they still carry the main volumes.
    for (int f = 0; rows && f < count && (uint32_t)f < SPU_SHADOW_TAP_FRAMES; f++) {
      spu_shadow_end_frame(rows + f, f, spu_volume_now(c.regs[spureg::kMainVolL], c.sweep_main_env[0]),
                           spu_volume_now(c.regs[spureg::kMainVolR], c.sweep_main_env[1]), 0);
    }
  } else {
    bool any = false;
    for (const SpuVoice &vc : c.voices)
      any |= vc.active != 0;
    if (any) {
      render_loop<true>(frames, count, k, call_peak, rows);
      const int traced = std::min<int>(count, (int)kTraceFrames);
      audio_trace_pcm(3, s_voice_sum, traced);
      trace_silence(s_zero, kZeroFrames, count - traced);
    } else {
      trace_silence(s_silence, kTraceFrames, count);
      render_loop<false>(frames, count, k, call_peak, rows);
    }
  }
  s.render_frames += (uint64_t)count;
  s.render_cycle = psx_get_cycle_count();
  s.last_peak = call_peak;
  s.peak = std::max(s.peak, call_peak);
  spu_shadow_process(frames, count);
  audio_trace_pcm(0, frames, count);
}

void spu_cd_audio_push(const int16_t *frames, int count) {
  if (!frames || count <= 0)
    return;
  SpuState &s = spu_state;
  // Into an empty ring the audio starts at the cycle it arrives: the frames due since the last
  // render call, not yet rendered, go before it as silence. Otherwise the next call would play it
  // from its first frame on, that much early, and run dry that much before the next sector.
  if (s.cd_frame_count == 0 && s.render_cycle) {
    const uint64_t now = psx_get_cycle_count();
    const uint64_t lead = now > s.render_cycle ? (now - s.render_cycle) / kCyclesPerFrame : 0;
    const uint32_t k = (uint32_t)std::min<uint64_t>(lead, kMaxCdLead);
    std::memset(&s.cd_ring[2 * s.cd_write_pos], 0, sizeof(int16_t) * 2 * std::min(k, SPU_CD_RING_FRAMES - s.cd_write_pos));
    if (k > SPU_CD_RING_FRAMES - s.cd_write_pos)
      std::memset(&s.cd_ring[0], 0, sizeof(int16_t) * 2 * (k - (SPU_CD_RING_FRAMES - s.cd_write_pos)));
    s.cd_write_pos = (s.cd_write_pos + k) % SPU_CD_RING_FRAMES;
    s.cd_frame_count = k;
  }
  uint32_t n = (uint32_t)count;
  if (n > SPU_CD_RING_FRAMES) {
    s.cd_overflow_frames += n - SPU_CD_RING_FRAMES;
    frames += 2 * (size_t)(n - SPU_CD_RING_FRAMES);
    n = SPU_CD_RING_FRAMES;
  }
  if (s.cd_frame_count + n > SPU_CD_RING_FRAMES) {
    const uint32_t excess = s.cd_frame_count + n - SPU_CD_RING_FRAMES;
    s.cd_overflow_frames += excess;
    s.cd_read_pos = (s.cd_read_pos + excess) % SPU_CD_RING_FRAMES;
    s.cd_frame_count -= excess;
  }
  const uint32_t first = std::min(n, SPU_CD_RING_FRAMES - s.cd_write_pos);
  std::memcpy(&s.cd_ring[2 * s.cd_write_pos], frames, sizeof(int16_t) * 2 * first);
  std::memcpy(&s.cd_ring[0], frames + 2 * first, sizeof(int16_t) * 2 * (n - first));
  s.cd_write_pos = (s.cd_write_pos + n) % SPU_CD_RING_FRAMES;
  s.cd_frame_count += n;
  s.cd_push_frames += n;
  audio_trace_pcm(1, frames, (int32_t)n);
  audio_trace_event(AUDIO_EV_CD_PUSH, (int32_t)psx_get_cycle_count(), s.cd_frame_count);
}

void spu_cd_audio_reset(void) {
  SpuState &s = spu_state;
  std::memset(s.cd_ring, 0, sizeof s.cd_ring);
  s.cd_read_pos = s.cd_write_pos = s.cd_frame_count = 0;
  s.cd_push_frames = s.cd_overflow_frames = s.cd_underflow_frames = 0;
}

} // extern "C"
