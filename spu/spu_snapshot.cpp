// Snapshot section 9 (3,120 bytes, little-endian, packed): registers, 24 voice records of 106 bytes
// and the scalars; and the SPU's read-only diagnostic getters.
//   0 registers (256 x u16)   512 voices   3056 transfer_addr   3060 key_on_count   3064 endx
//   3068 kon   3072 koff   3076 irq_flag (u8)   3077 noise_lfsr (u16)   3079 noise_timer
//   3083 rev_cur   3087 rev_phase (u8)   3088 rev_in_hold l, r   3096 rev_out l, r
//   3104 capture_pos   3108 main left sweep (level u16, counter u32)   3114 main right sweep
#include <cstdlib>
#include <cstring>

#include "spu/spu_internal.h"

namespace {

constexpr uint32_t kVoiceBytes = 106;

// The bounds-checked little-endian cursor; a load reads into a copy of the state.
struct Cursor {
  uint8_t *w;       // write position (save), else null
  const uint8_t *r; // read position (load), else null
  const uint8_t *end;
};

template <typename T> bool field(Cursor &c, T &v) {
  constexpr size_t n = sizeof(T);
  if (c.w) {
    if ((size_t)(c.end - c.w) < n)
      return false;
    const uint64_t u = (uint64_t)v;
    for (size_t i = 0; i < n; i++)
      *c.w++ = (uint8_t)(u >> (8 * i));
    return true;
  }
  if (!c.r || (size_t)(c.end - c.r) < n)
    return false;
  uint64_t u = 0;
  for (size_t i = 0; i < n; i++)
    u |= (uint64_t)*c.r++ << (8 * i);
  v = (T)u;
  return true;
}

template <typename T, size_t N> bool array(Cursor &c, T (&a)[N]) {
  for (T &x : a)
    if (!field(c, x))
      return false;
  return true;
}

// The section holds the 28 samples first, then the three of history.
bool window(Cursor &c, int16_t (&w)[31]) {
  for (int i = 3; i < 31; i++)
    if (!field(c, w[i]))
      return false;
  for (int i = 0; i < 3; i++)
    if (!field(c, w[i]))
      return false;
  return true;
}

bool sweep(Cursor &c, SpuSweep &s) { return field(c, s.level) && field(c, s.counter); }

// The section's fields in order, for both directions.
bool walk(Cursor &cur, SpuCore &c) {
  if (!array(cur, c.regs))
    return false;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    SpuVoice &vc = c.voices[v];
    if (!field(cur, vc.active) || !field(cur, vc.cur_addr) || !field(cur, vc.repeat_addr) ||
        !window(cur, vc.window) || !field(cur, vc.sample_idx) ||
        !field(cur, vc.pitch_counter) || !field(cur, vc.dec_last) || !field(cur, vc.dec_prev) ||
        !field(cur, vc.flags) || !field(cur, vc.env_level) || !field(cur, vc.env_counter) ||
        !field(cur, vc.env_phase) || !sweep(cur, c.sweep_voice_env[2 * v]) ||
        !sweep(cur, c.sweep_voice_env[2 * v + 1]))
      return false;
  }
  return field(cur, c.transfer_addr) && field(cur, c.key_on_count) && field(cur, c.endx_latch) &&
         field(cur, c.kon_latch) && field(cur, c.koff_latch) && field(cur, c.irq_flag) &&
         field(cur, c.noise_lfsr) && field(cur, c.noise_timer) && field(cur, c.rev_cur) &&
         field(cur, c.rev_phase) && field(cur, c.rev_in_hold_l) && field(cur, c.rev_in_hold_r) &&
         field(cur, c.rev_out_l) && field(cur, c.rev_out_r) && field(cur, c.capture_pos) &&
         sweep(cur, c.sweep_main_env[0]) && sweep(cur, c.sweep_main_env[1]);
}

// A section the SPU cannot run from: a sample index outside 0..28 reads past the decoded block, a
// capture position above 0x3FF or a transfer address past sound RAM writes past it, and an envelope
// phase above release means nothing.
bool plausible(const SpuCore &c) {
  for (const SpuVoice &vc : c.voices)
    if (vc.sample_idx < 0 || vc.sample_idx > 28 || vc.env_phase > kEnvRelease)
      return false;
  return c.capture_pos <= 0x3FF && c.transfer_addr <= kRamMask;
}

static_assert(512 + SPU_VOICES * kVoiceBytes + 64 == SPU_SNAPSHOT_BYTES, "section 9 layout");

uint32_t active_mask() {
  uint32_t m = 0;
  for (uint32_t v = 0; v < SPU_VOICES; v++)
    if (spu_state.c.voices[v].active)
      m |= 1u << v;
  return m;
}

} // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) { return SPU_SNAPSHOT_BYTES; }

uint8_t *spu_snapshot_write(uint8_t *dst) {
  if (!dst)
    return nullptr;
  Cursor cur{dst, nullptr, dst + SPU_SNAPSHOT_BYTES};
  SpuCore copy = spu_state.c; // the walk takes a mutable record in both directions
  walk(cur, copy);
  return cur.w;
}

int spu_snapshot_read(const uint8_t *src, size_t size) {
  if (!src || size != SPU_SNAPSHOT_BYTES)
    return 0;
  Cursor cur{nullptr, src, src + size};
  SpuCore tmp = spu_state.c;
  if (!walk(cur, tmp) || !plausible(tmp))
    return 0;
  spu_state.c = tmp;
  return 1;
}

void spu_snapshot_part_digests(uint32_t out[3]) {
  if (!out)
    return;
  out[0] = out[1] = out[2] = 0;
}

void spu_debug_info(SpuDebugInfo *out) {
  if (!out)
    return;
  const SpuState &s = spu_state;
  const SpuCore &c = s.c;
  *out = SpuDebugInfo{};
  out->ctrl = c.regs[spureg::kCtrl];
  out->active_mask = active_mask();
  out->main_l = (int16_t)(spu_volume_now(c.regs[spureg::kMainVolL], c.sweep_main_env[0]) >> 1);
  out->main_r = (int16_t)(spu_volume_now(c.regs[spureg::kMainVolR], c.sweep_main_env[1]) >> 1);
  out->cd_l = c.regs[spureg::kCdVolL];
  out->cd_r = c.regs[spureg::kCdVolR];
  out->key_on_count = c.key_on_count;
  out->render_frames = s.render_frames;
  out->nonzero_frames = s.nonzero_frames;
  out->last_peak = s.last_peak;
  out->peak = s.peak;
  out->cd_frames = s.cd_frame_count;
  out->cd_push_frames = s.cd_push_frames;
  out->cd_overflow_frames = s.cd_overflow_frames;
  out->cd_underflow_frames = s.cd_underflow_frames;
}

SpuVoiceState *spu_get_voice_state(int voice, SpuVoiceState *out) {
  if (!out)
    return nullptr;
  *out = SpuVoiceState{};
  if (voice < 0 || voice >= (int)SPU_VOICES)
    return out;
  const SpuCore &c = spu_state.c;
  const SpuVoice &vc = c.voices[voice];
  const uint16_t *r = &c.regs[voice * 8];
  out->active = vc.active;
  out->vol_l = r[spureg::kVoiceVolL];
  out->vol_r = r[spureg::kVoiceVolR];
  out->pitch = r[spureg::kVoicePitch];
  out->start = r[spureg::kVoiceStart];
  out->adsr_lo = r[spureg::kVoiceAdsrLo];
  out->adsr_hi = r[spureg::kVoiceAdsrHi];
  out->loop = r[spureg::kVoiceRepeat];
  out->cur_addr = vc.cur_addr;
  out->repeat_addr = vc.repeat_addr;
  out->flags = vc.flags;
  out->sample_idx = (uint8_t)vc.sample_idx;
  out->phase = (uint16_t)vc.pitch_counter;
  out->env = (uint16_t)vc.env_level;
  out->env_phase = vc.env_phase;
  out->vol_cur_l = spu_volume_now(r[spureg::kVoiceVolL], c.sweep_voice_env[2 * voice]);
  out->vol_cur_r = spu_volume_now(r[spureg::kVoiceVolR], c.sweep_voice_env[2 * voice + 1]);
  return out;
}

void spu_get_global_state(SpuGlobalState *out) {
  if (!out)
    return;
  const SpuCore &c = spu_state.c;
  *out = SpuGlobalState{};
  out->ctrl = c.regs[spureg::kCtrl];
  out->main_l = c.regs[spureg::kMainVolL];
  out->main_r = c.regs[spureg::kMainVolR];
  out->kon = c.kon_latch & 0xFFFFFF;
  out->koff = c.koff_latch & 0xFFFFFF;
  out->pmon = spu_reg_pair(spureg::kPmonLo);
  out->non = spu_reg_pair(spureg::kNonLo);
  out->eon = spu_reg_pair(spureg::kEonLo);
  out->endx = c.endx_latch & 0xFFFFFF;
  out->active_mask = active_mask();
  out->irq_flag = c.irq_flag;
  out->reverb_on = (c.regs[spureg::kCtrl] & kCtrlReverb) ? 1 : 0;
  out->irq_addr = c.regs[spureg::kIrqAddr] * 8u;
  out->reverb_mbase = c.regs[spureg::kRevBase] * 8u;
  out->reverb_cur = c.rev_cur;
  out->capture_pos = c.capture_pos;
  out->noise_lfsr = c.noise_lfsr;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    if (c.regs[v * 8 + spureg::kVoiceVolL] & kVolSweep)
      out->sweep_l_mask |= 1u << v;
    if (c.regs[v * 8 + spureg::kVoiceVolR] & kVolSweep)
      out->sweep_r_mask |= 1u << v;
  }
  out->sweep_main = ((c.regs[spureg::kMainVolL] & kVolSweep) ? 1u : 0u) |
                    ((c.regs[spureg::kMainVolR] & kVolSweep) ? 2u : 0u);
}

uint32_t spu_ram_peek(uint32_t pos, uint8_t *dst, uint32_t len) {
  if (!dst || pos > kRamMask)
    return 0;
  const uint32_t n = len < SPU_RAM_BYTES - pos ? len : SPU_RAM_BYTES - pos;
  std::memcpy(dst, spu_state.ram + pos, n);
  return n;
}

} // extern "C"
