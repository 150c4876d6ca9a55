// Snapshot section 9 (3,120 bytes, little-endian, packed): registers, 24 voice records of 106 bytes
// and the scalars; and the SPU's read-only diagnostic getters.
//   0 registers (256 x u16)   512 voices   3056 transfer_addr   3060 key_on_count   3064 endx
//   3068 kon   3072 koff   3076 irq_flag (u8)   3077 noise_lfsr (u16)   3079 noise_timer
//   3083 rev_cur   3087 rev_phase (u8)   3088 rev_in_hold l, r   3096 rev_out l, r
//   3104 capture_pos   3108 main left sweep (level u16, counter u32)   3114 main right sweep
//   3120 reverb input filter (39 x i16 left, then right)   3276 output filter (20 x i16 left, right)
// A section of 3,120 bytes, written before the filters, loads them silent.
#include <cstdlib>
#include <cstring>

#include "core/snapshot/pst_cursor.h"
#include "cdrom/crc32.h"
#include "spu/spu_internal.h"

namespace {

constexpr uint32_t kVoiceBytes = 106;

// One field in either direction over the shared cursor.
inline bool rw(PstCursor *c, int ld, uint8_t &v) { return pst_rw_u8(c, ld, &v); }
inline bool rw(PstCursor *c, int ld, uint16_t &v) { return pst_rw_u16(c, ld, &v); }
inline bool rw(PstCursor *c, int ld, int16_t &v) { return pst_rw_u16(c, ld, reinterpret_cast<uint16_t *>(&v)); }
inline bool rw(PstCursor *c, int ld, uint32_t &v) { return pst_rw_u32(c, ld, &v); }
inline bool rw(PstCursor *c, int ld, int32_t &v) { return pst_rw_i32(c, ld, &v); }

template <typename T, size_t N> bool rw_array(PstCursor *c, int ld, T (&a)[N]) {
  for (T &x : a)
    if (!rw(c, ld, x))
      return false;
  return true;
}

// The section holds the 28 samples first, then the three of history.
bool rw_window(PstCursor *c, int ld, int16_t (&w)[31]) {
  for (int i = 3; i < 31; i++)
    if (!rw(c, ld, w[i]))
      return false;
  for (int i = 0; i < 3; i++)
    if (!rw(c, ld, w[i]))
      return false;
  return true;
}

bool rw_sweep(PstCursor *c, int ld, SpuSweep &s) { return rw(c, ld, s.level) && rw(c, ld, s.counter); }

// The reverb filters' histories; an older section ends before them and leaves them silent.
bool walk_filters(PstCursor *cur, int ld, SpuCore &c) {
  if (ld && pst_left(cur) == 0) {
    std::memset(c.rev_in_hist, 0, sizeof c.rev_in_hist);
    std::memset(c.rev_out_hist, 0, sizeof c.rev_out_hist);
    return true;
  }
  return rw_array(cur, ld, c.rev_in_hist[0]) && rw_array(cur, ld, c.rev_in_hist[1]) &&
         rw_array(cur, ld, c.rev_out_hist[0]) && rw_array(cur, ld, c.rev_out_hist[1]);
}

// The section's fields in order, for both directions.
bool walk_core(PstCursor *cur, int ld, SpuCore &c) {
  if (!rw_array(cur, ld, c.regs))
    return false;
  for (uint32_t v = 0; v < SPU_VOICES; v++) {
    SpuVoice &vc = c.voices[v];
    if (!rw(cur, ld, vc.active) || !rw(cur, ld, vc.cur_addr) || !rw(cur, ld, vc.repeat_addr) ||
        !rw_window(cur, ld, vc.window) || !rw(cur, ld, vc.sample_idx) || !rw(cur, ld, vc.pitch_counter) ||
        !rw(cur, ld, vc.dec_last) || !rw(cur, ld, vc.dec_prev) || !rw(cur, ld, vc.flags) ||
        !rw(cur, ld, vc.env_level) || !rw(cur, ld, vc.env_counter) || !rw(cur, ld, vc.env_phase) ||
        !rw_sweep(cur, ld, c.sweep_voice_env[2 * v]) || !rw_sweep(cur, ld, c.sweep_voice_env[2 * v + 1]))
      return false;
  }
  return rw(cur, ld, c.transfer_addr) && rw(cur, ld, c.key_on_count) && rw(cur, ld, c.endx_latch) &&
         rw(cur, ld, c.kon_latch) && rw(cur, ld, c.koff_latch) && rw(cur, ld, c.irq_flag) &&
         rw(cur, ld, c.noise_lfsr) && rw(cur, ld, c.noise_timer) && rw(cur, ld, c.rev_cur) &&
         rw(cur, ld, c.rev_phase) && rw(cur, ld, c.rev_in_hold_l) && rw(cur, ld, c.rev_in_hold_r) &&
         rw(cur, ld, c.rev_out_l) && rw(cur, ld, c.rev_out_r) && rw(cur, ld, c.capture_pos) &&
         rw_sweep(cur, ld, c.sweep_main_env[0]) && rw_sweep(cur, ld, c.sweep_main_env[1]) &&
         walk_filters(cur, ld, c);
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

static_assert(512 + SPU_VOICES * kVoiceBytes + 64 == SPU_SNAPSHOT_BASE_BYTES, "section 9 layout");
static_assert(SPU_SNAPSHOT_BASE_BYTES + 2 * 2 * (kSpuRevInTaps + kSpuRevOutTaps) == SPU_SNAPSHOT_BYTES,
              "section 9 with the reverb filters");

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

int spu_snapshot_walk(PstCursor *c, int loading) {
  if (!c)
    return 0;
  return pst_walk_all_or_nothing(c, loading, spu_state.c, walk_core, [](SpuCore &next) {
    if (!plausible(next))
      return 0;
    spu_state.c = next;
    spu_voices_registers_changed(0xFFFFFFu);
    return 1;
  });
}

int spu_ram_walk(PstCursor *c, int loading) {
  if (!c)
    return 0;
  return pst_rw_bytes(c, loading, spu_state.ram, SPU_RAM_BYTES);
}

uint8_t *spu_snapshot_write(uint8_t *dst) {
  if (!dst)
    return nullptr;
  PstCursor c = pst_cursor(dst, SPU_SNAPSHOT_BYTES);
  spu_snapshot_walk(&c, 0);
  return c.cur;
}

int spu_snapshot_read(const uint8_t *src, size_t size) {
  if (!src || (size != SPU_SNAPSHOT_BYTES && size != SPU_SNAPSHOT_BASE_BYTES))
    return 0;
  PstCursor c = pst_cursor(const_cast<uint8_t *>(src), size); // read steps never write through it
  return spu_snapshot_walk(&c, 1);
}

void spu_snapshot_part_digests(uint32_t out[3]) {
  if (!out)
    return;
  static uint8_t *s_work; // the section, written afresh for every digest
  if (!s_work)
    s_work = (uint8_t *)std::malloc(SPU_SNAPSHOT_BYTES);
  if (!s_work) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  spu_snapshot_write(s_work);
  out[0] = ~crc32_update(0xFFFFFFFFu, s_work, 512);
  out[1] = ~crc32_update(0xFFFFFFFFu, s_work + 512, SPU_VOICES * kVoiceBytes);
  out[2] = ~crc32_update(0xFFFFFFFFu, s_work + 512 + SPU_VOICES * kVoiceBytes, SPU_SNAPSHOT_BYTES - 512 - SPU_VOICES * kVoiceBytes);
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

uint16_t spu_get_ctrl(void) { return spu_state.c.regs[spureg::kCtrl]; }

uint32_t spu_ram_peek(uint32_t pos, uint8_t *dst, uint32_t len) {
  if (!dst || pos > kRamMask)
    return 0;
  const uint32_t n = len < SPU_RAM_BYTES - pos ? len : SPU_RAM_BYTES - pos;
  std::memcpy(dst, spu_state.ram + pos, n);
  return n;
}

} // extern "C"
