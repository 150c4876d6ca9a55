// SPU rendering: the per-frame mix of voices and CD audio, the capture buffers, half-rate reverb and
// the main volume; and the CD audio ring the drive fills.
#include <algorithm>
#include <cstring>

#include "core/psx_abi.h"
#include "debug/audio_trace.h"
#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

namespace {

constexpr uint32_t kTraceFrames = 2048; // frames of a call recorded for the voice-sum trace
constexpr uint32_t kZeroFrames = 256;

int16_t s_voice_sum[kTraceFrames * 2]; // dry voice sum of the call's first frames (trace tap 3)
const int16_t s_silence[kTraceFrames * 2] = {};
const int16_t s_zero[kZeroFrames * 2] = {};

// ---- reverb ----

// The work area of one reverb step: mBASE x 8 to the end of RAM, and the current address.
struct RevArea {
  int64_t base, size, cur;
  bool irq; // SPUCNT bit 6: every access is matched against the IRQ address first
};

#define REV_INLINE inline __attribute__((always_inline))

// The work-area address of register value x (8-byte units) plus byte offset k: the offset from
// the base wraps within the work area.
REV_INLINE uint32_t rev_addr(const RevArea &w, uint32_t x, int32_t k) {
  int64_t a = (int64_t)x * 8 + w.cur - w.base + k;
  if (__builtin_expect((uint64_t)a < (uint64_t)w.size, 1)) // inside the area: no wrap
    return (uint32_t)(w.base + a) & 0x7FFFEu;
  if (a >= w.size) {
    a -= w.size;
    if (a >= w.size)
      a %= w.size;
  } else if (a < 0) {
    a += w.size;
    if (a < 0)
      a = a % w.size + w.size;
    if (a == w.size)
      a = 0;
  }
  return (uint32_t)(w.base + a) & 0x7FFFEu;
}

REV_INLINE int32_t rev_read(const RevArea &w, uint32_t x, int32_t k = 0) {
  const uint32_t a = rev_addr(w, x, k);
  if (w.irq)
    spu_irq_check(a, 2);
  return (int16_t)(spu_state.ram[a] | spu_state.ram[a + 1] << 8);
}

REV_INLINE void rev_write(const RevArea &w, uint32_t x, int64_t value) {
  const uint32_t a = rev_addr(w, x, 0);
  if (w.irq)
    spu_irq_check(a, 2);
  const int16_t v = clamp16(value);
  spu_state.ram[a] = (uint8_t)v;
  spu_state.ram[a + 1] = (uint8_t)((uint16_t)v >> 8);
}

// a·b: (a x b) >> 15 with an arithmetic shift.
inline int64_t mul15(int64_t a, int64_t b) { return (a * b) >> 15; }
inline int64_t reg_s(uint32_t idx) { return (int16_t)spu_state.c.regs[idx]; }
inline uint32_t reg_u(uint32_t idx) { return spu_state.c.regs[idx]; }

// One reflection: [m] := [m - 2] + vIIR·(in + [d]·vWALL - [m - 2]); read always, written with enable.
REV_INLINE void rev_reflect(const RevArea &w, uint32_t m, uint32_t d, int64_t in, bool enable) {
  const int64_t prev = rev_read(w, reg_u(m), -2);
  const int64_t far = rev_read(w, reg_u(d));
  const int64_t v = prev + mul15(reg_s(spureg::vIIR), in + mul15(far, reg_s(spureg::vWALL)) - prev);
  if (enable)
    rev_write(w, reg_u(m), v);
}

// One all-pass stage: a := in - vol·[m - d]; [m] := a; out := vol·clamp16(a) + [m - d].
REV_INLINE int64_t rev_allpass(const RevArea &w, int64_t in, uint32_t m, uint32_t d, uint32_t vol, bool enable) {
  const int32_t disp = -(int32_t)(reg_u(d) * 8);
  const int64_t a = in - mul15(reg_s(vol), rev_read(w, reg_u(m), disp));
  if (enable)
    rev_write(w, reg_u(m), a);
  return mul15(reg_s(vol), clamp16(a)) + rev_read(w, reg_u(m), disp);
}

// The comb sum of one side: four taps read in order.
REV_INLINE int64_t rev_combs(const RevArea &w, uint32_t m1, uint32_t m2, uint32_t m3, uint32_t m4) {
  using namespace spureg;
  int64_t sum = mul15(reg_s(vCOMB1), rev_read(w, reg_u(m1)));
  sum += mul15(reg_s(vCOMB2), rev_read(w, reg_u(m2)));
  sum += mul15(reg_s(vCOMB3), rev_read(w, reg_u(m3)));
  sum += mul15(reg_s(vCOMB4), rev_read(w, reg_u(m4)));
  return sum;
}

void reverb_step(int32_t left, int32_t right, bool enable) {
  using namespace spureg;
  SpuCore &c = spu_state.c;
  const int64_t base = (int64_t)reg_u(kRevBase) * 8;
  const RevArea w{base, SPU_RAM_BYTES - base, c.rev_cur, spu_irq_enabled()};
  const int64_t lin = mul15(left, reg_s(vLIN)), rin = mul15(right, reg_s(vRIN));
  rev_reflect(w, mLSAME, dLSAME, lin, enable);
  rev_reflect(w, mRSAME, dRSAME, rin, enable);
  rev_reflect(w, mLDIFF, dRDIFF, lin, enable);
  rev_reflect(w, mRDIFF, dLDIFF, rin, enable);
  const int64_t lc = rev_combs(w, mLCOMB1, mLCOMB2, mLCOMB3, mLCOMB4);
  const int64_t rc = rev_combs(w, mRCOMB1, mRCOMB2, mRCOMB3, mRCOMB4);
  const int64_t lb = rev_allpass(w, lc, mLAPF1, dAPF1, vAPF1, enable);
  const int64_t rb = rev_allpass(w, rc, mRAPF1, dAPF1, vAPF1, enable);
  const int64_t lout = rev_allpass(w, lb, mLAPF2, dAPF2, vAPF2, enable);
  const int64_t rout = rev_allpass(w, rb, mRAPF2, dAPF2, vAPF2, enable);
  c.rev_out_l = (int32_t)mul15(clamp16(lout), reg_s(kRevVolL));
  c.rev_out_r = (int32_t)mul15(clamp16(rout), reg_s(kRevVolR));
  c.rev_cur = (c.rev_cur + 2) & 0x7FFFEu;
  if (c.rev_cur < (uint32_t)base)
    c.rev_cur = (uint32_t)base;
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
    // 8. Reverb, one step per pair of frames.
    int64_t rev_l, rev_r;
    if (c.rev_phase == 0) {
      c.rev_in_hold_l = (int32_t)std::clamp<int64_t>(send_l, INT32_MIN, INT32_MAX);
      c.rev_in_hold_r = (int32_t)std::clamp<int64_t>(send_r, INT32_MIN, INT32_MAX);
      c.rev_phase = 1;
      rev_l = c.rev_out_l;
      rev_r = c.rev_out_r;
    } else {
      const int64_t old_l = c.rev_out_l, old_r = c.rev_out_r;
      reverb_step(clamp16((send_l + c.rev_in_hold_l) >> 1), clamp16((send_r + c.rev_in_hold_r) >> 1),
                  (k.ctrl & kCtrlReverb) != 0);
      rev_l = (old_l + c.rev_out_l) >> 1;
      rev_r = (old_r + c.rev_out_r) >> 1;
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
  s.last_peak = call_peak;
  s.peak = std::max(s.peak, call_peak);
  spu_shadow_process(frames, count);
  audio_trace_pcm(0, frames, count);
}

void spu_cd_audio_push(const int16_t *frames, int count) {
  if (!frames || count <= 0)
    return;
  SpuState &s = spu_state;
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
