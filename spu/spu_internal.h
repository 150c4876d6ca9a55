// The SPU's state and the helpers its source files share (registers and transfers, voices, rendering,
// snapshot). C++ only; not part of the module's interface.
#pragma once

#include <cstdint>

#include "spu/spu.h"

// One volume sweep (and the envelope's counter follows the same rule).
struct SpuSweep {
  int16_t level;   // the current volume
  int32_t counter; // fractional step counter
};

struct SpuVoice {
  uint32_t active;      // 1 while the voice plays
  uint32_t cur_addr;    // byte address of the next block to decode
  uint32_t repeat_addr; // where to continue after a block with the end flag
  // Samples 25-27 of the previous block (0-2), then the decoded current block (3-30): the
  // interpolation reads s(n - 3) .. s(n) as window[n] .. window[n + 3].
  int16_t window[31];
  int32_t sample_idx;   // 0..27; 28: decode a block before the next output
  uint32_t pitch_counter; // 12 fractional bits; bits 4-11 pick the interpolation weights
  int16_t dec_last, dec_prev; // ADPCM filter state: last and second-last decoded sample
  uint8_t flags;        // the current block's flags: bit 0 end, 1 repeat, 2 loop start
  int16_t env_level;    // 0..0x7FFF
  int32_t env_counter;
  uint8_t env_phase;    // SpuEnvPhase
};

enum SpuEnvPhase : uint8_t { kEnvAttack = 0, kEnvDecay = 1, kEnvSustain = 2, kEnvRelease = 3 };

constexpr int kSpuRevInTaps = 39;  // the reverb input filter's frames at 44,100 Hz
constexpr int kSpuRevOutTaps = 20; // the output filter's reverb outputs at 22,050 Hz

// Everything section 9 holds, kept together so a load can be decoded and checked before it lands.
struct SpuCore {
  uint16_t regs[256];
  SpuVoice voices[SPU_VOICES];
  uint32_t transfer_addr; // byte address of manual and DMA transfers, 0..0x7FFFF
  uint32_t key_on_count;
  uint32_t endx_latch, kon_latch, koff_latch;
  uint8_t irq_flag; // IRQ9 raised; no further IRQ9 until SPUCNT bit 6 is written clear
  uint16_t noise_lfsr;
  int32_t noise_timer;
  uint32_t rev_cur;   // reverb current work-area address in bytes
  uint8_t rev_phase;  // which frame of the reverb pair comes next
  int32_t rev_in_hold_l, rev_in_hold_r; // kept in section 9 for its layout; the filters hold the sends
  int32_t rev_out_l, rev_out_r;         // the last reverb output, scaled by the output volume
  uint32_t capture_pos; // 0..0x3FE; bit 9 shows in SPUSTAT
  SpuSweep sweep_voice_env[2 * SPU_VOICES]; // voice v left at 2v, right at 2v + 1
  SpuSweep sweep_main_env[2];
  // The reverb's 44,100 / 22,050 Hz resampling filters (39 taps each way): the sends of the last
  // 39 frames and the last 20 reverb outputs, oldest first, left then right.
  int16_t rev_in_hist[2][kSpuRevInTaps];
  int16_t rev_out_hist[2][kSpuRevOutTaps];
};

struct SpuState {
  SpuCore c;
  uint8_t ram[SPU_RAM_BYTES];
  // Render statistics.
  uint64_t render_frames, nonzero_frames;
  uint32_t last_peak, peak;
  // The CD audio ring.
  int16_t cd_ring[SPU_CD_RING_FRAMES * 2];
  uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
  uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
  // The guest cycle the last render call ended at (0: none yet): audio pushed into an empty ring
  // starts at its own time, after the frames due since then.
  uint64_t render_cycle;
};

extern SpuState spu_state;

// Register indices (guest address - 0x1F801C00) / 2.
namespace spureg {
constexpr uint32_t kVoiceVolL = 0, kVoiceVolR = 1, kVoicePitch = 2, kVoiceStart = 3, kVoiceAdsrLo = 4,
                   kVoiceAdsrHi = 5, kVoiceAdsrVol = 6, kVoiceRepeat = 7; // + 8v
constexpr uint32_t kMainVolL = 0xC0, kMainVolR = 0xC1;
constexpr uint32_t kRevVolL = 0xC2, kRevVolR = 0xC3;     // reverb output volume
constexpr uint32_t kKonLo = 0xC4, kKonHi = 0xC5, kKoffLo = 0xC6, kKoffHi = 0xC7;
constexpr uint32_t kPmonLo = 0xC8, kPmonHi = 0xC9;
constexpr uint32_t kNonLo = 0xCA, kNonHi = 0xCB;         // noise instead of ADPCM, per voice
constexpr uint32_t kEonLo = 0xCC, kEonHi = 0xCD;         // reverb send, per voice
constexpr uint32_t kEndxLo = 0xCE, kEndxHi = 0xCF;
constexpr uint32_t kRevBase = 0xD1;                      // mBASE, 8-byte units
constexpr uint32_t kIrqAddr = 0xD2, kTransferAddr = 0xD3, kTransferData = 0xD4;
constexpr uint32_t kCtrl = 0xD5, kStat = 0xD7;
constexpr uint32_t kCdVolL = 0xD8, kCdVolR = 0xD9;
constexpr uint32_t kCurMainVolL = 0xDC, kCurMainVolR = 0xDD;
// Reverb configuration.
constexpr uint32_t dAPF1 = 0xE0, dAPF2 = 0xE1, vIIR = 0xE2, vCOMB1 = 0xE3, vCOMB2 = 0xE4, vCOMB3 = 0xE5,
                   vCOMB4 = 0xE6, vWALL = 0xE7, vAPF1 = 0xE8, vAPF2 = 0xE9, mLSAME = 0xEA, mRSAME = 0xEB,
                   mLCOMB1 = 0xEC, mRCOMB1 = 0xED, mLCOMB2 = 0xEE, mRCOMB2 = 0xEF, dLSAME = 0xF0,
                   dRSAME = 0xF1, mLDIFF = 0xF2, mRDIFF = 0xF3, mLCOMB3 = 0xF4, mRCOMB3 = 0xF5,
                   mLCOMB4 = 0xF6, mRCOMB4 = 0xF7, dLDIFF = 0xF8, dRDIFF = 0xF9, mLAPF1 = 0xFA,
                   mRAPF1 = 0xFB, mLAPF2 = 0xFC, mRAPF2 = 0xFD, vLIN = 0xFE, vRIN = 0xFF;
} // namespace spureg

// SPUCNT fields.
constexpr uint16_t kCtrlEnable = 0x8000;     // SPU on: without it rendering outputs silence only
constexpr uint16_t kCtrlReverb = 0x0080;     // reverb master enable: the reverb may write its work area
constexpr uint16_t kCtrlIrqEnable = 0x0040;  // sound-RAM address match raises IRQ9
constexpr uint16_t kCtrlXferMode = 0x0020;   // transfer mode bit, shown in SPUSTAT bit 7
constexpr uint16_t kCtrlCdReverb = 0x0004;   // CD audio goes to the reverb send
constexpr uint16_t kCtrlCdEnable = 0x0001;   // CD audio is heard
// Volume registers in sweep mode.
constexpr uint16_t kVolSweep = 0x8000;       // bit 15: sweep (else fixed volume / 2)
constexpr uint16_t kVolSweepExp = 0x4000;    // exponential
constexpr uint16_t kVolSweepDec = 0x2000;    // decrease
constexpr uint16_t kVolSweepNeg = 0x1000;    // negative phase

constexpr uint32_t kRamMask = 0x7FFFF;

inline uint16_t &spu_reg(uint32_t idx) { return spu_state.c.regs[idx]; }
inline uint32_t spu_reg_pair(uint32_t lo) {
  return (uint32_t)spu_state.c.regs[lo] | (uint32_t)spu_state.c.regs[lo + 1] << 16;
}
inline bool spu_irq_enabled() { return (spu_state.c.regs[spureg::kCtrl] & kCtrlIrqEnable) != 0; }
inline int32_t clamp16_32(int32_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }
inline int16_t clamp16(int64_t v) { return (int16_t)(v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v); }

// A volume register's current value: the sweep level in sweep mode, else the register x 2.
inline int16_t spu_volume_now(uint16_t reg, const SpuSweep &s) {
  return (reg & kVolSweep) ? s.level : (int16_t)(uint16_t)(reg * 2u);
}

// spu/spu_regs.cpp
// The IRQ address match over a byte range; callers test SPUCNT bit 6 first.
void spu_irq_check(uint32_t address, uint32_t length);
// Appends one event, with the voice's registers when voice <= 23.
void spu_event_record(uint8_t kind, uint32_t voice, uint32_t value);

// spu/spu_voice.cpp
void spu_key_on(uint32_t mask);
void spu_key_off(uint32_t mask);
// Steps a sweep by the settings of its register (sweep mode only).
void sweep_env_step(SpuSweep *sweep, uint16_t reg);
// The voices of a render call: begin takes what the call needs of the voice registers (no guest
// write lands during a call); each frame then steps the voice volume sweeps in sweep mode and
// runs every active voice's fetch, sample, envelope and pitch steps, mixing it by its volumes into
// the dry sums (and the reverb sends for its EON bit).
struct SpuVoiceMix {
  int64_t dry_l, dry_r, send_l, send_r;
  int32_t out1, out3; // the outputs of voices 1 and 3, for the capture buffers
};
void spu_voices_begin_call();
// Marks voices whose registers (or NON, EON) changed: their call settings are taken afresh.
void spu_voices_registers_changed(uint32_t mask);
// With a tap row (shadow mix on), each active voice also fills its tap.
struct SpuShadowTapFrame;
void spu_voices_frame(SpuVoiceMix &mix, SpuShadowTapFrame *taps);
// The same result in chunks of frames, when spu_voices_ahead(count) says so for a call of count
// frames: spu_voices_chunk starts a chunk of n <= kSpuVoiceChunk frames (taps: the tap rows of its
// first tap_n frames, or null) by running each voice through it alone where it can; then
// spu_voices_chunk_frame mixes its frame j.
constexpr int kSpuVoiceChunk = 128;
bool spu_voices_ahead(int count);
void spu_voices_chunk(int n, SpuShadowTapFrame *taps, int tap_n);
void spu_voices_chunk_frame(int j, SpuVoiceMix &mix, SpuShadowTapFrame *taps);
// Off: every call steps each voice in the frame loop (tests compare the two).
void spu_voices_set_ahead(bool on);

// spu/spu_voice_kernels.cpp: the chunk's voice loops over rows of frames.
// gauss_run: raw[t] = the interpolation at position pos + t x step (sample index in bits 12 and up,
// weights by bits 4-11) for t < frames, every position inside the block (below 28 x 4096); it
// may write up to 7 values past them.
// mix_row: o = clamp16((raw x env) >> 15) for t < frames, added by its volumes (each product >> 15)
// into the dry sums and, with send, the reverb sends; outs, when not null, gets o.
struct SpuMixRows {
  int32_t *dry_l, *dry_r, *send_l, *send_r;
};
struct SpuVoiceKernels {
  void (*gauss_run)(const int16_t *window, const int16_t (*weights)[4], uint32_t pos, uint32_t step, int frames,
                    int16_t *raw);
  void (*mix_row)(const int16_t *raw, const int16_t *env, const int16_t *vol_l, const int16_t *vol_r, int frames,
                  bool send, const SpuMixRows &sums, int16_t *outs);
  const char *name;
};
// The forms this processor runs, the plain one first; returns how many (at most 2).
int spu_voice_kernel_forms(SpuVoiceKernels *out);
// The form in use: the widest, unless a test chose one (-1: the widest again).
const SpuVoiceKernels &spu_voice_kernels();
void spu_voice_kernels_use(int form);
void spu_noise_step(uint16_t ctrl);

// spu/spu_render.cpp
void spu_render_reset();
