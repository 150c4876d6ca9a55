// Snapshot section 11: the controller's state in 4,939 packed little-endian bytes (4,931 in the
// older form without the command's main-loop deadline and the head's rest position). Deadlines
// are stored as cycles remaining, so a snapshot restores at any cycle count; the same state
// always gives the same bytes (the netplay digests compare them). Of the sector ring only the
// slot being read is kept.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"
#include "core/snapshot/pst_cursor.h"

namespace cdrom {
namespace {

constexpr uint32_t kSectionBytes = 4939;
constexpr uint32_t kOlderSectionBytes = 4931; // without the fields after pending_dataready_stat
constexpr uint32_t kMaxLeft = 0x7FFFFFFFu;
constexpr uint64_t kShellCloseCycles = 67737600; // an open shell found in a snapshot closes after this
constexpr int32_t kMaxInstant = 4096;
constexpr int32_t kLeadIn = 150;                          // sectors before LBA 0 (MSF 00:02:00)
constexpr int32_t kLastLba = 99 * 4500 + 59 * 75 + 74 - kLeadIn; // MSF 99:59:74

// The section as it is laid out, one field after another.
struct Section {
  uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
  int32_t intc_request_latched, irq_generation, intc_latched_generation;
  uint32_t irq_due_left;
  uint8_t param_fifo[kFifoSize];
  int32_t param_count;
  uint8_t response_fifo[kFifoSize];
  int32_t response_read, response_count;
  uint8_t slot_data[kSlotBytes];
  int32_t slot_pos;
  uint32_t slot_has_data;
  int32_t slot_size;
  uint8_t last_sector_buffer[kSlotBytes];
  int32_t last_sector_lba, last_sector_size;
  int32_t paused_lba_plus1; // 0: no paused position (as older sections read)
  uint8_t reserved[12];
  int32_t last_sector_frame;
  uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode, last_sector_xa_file,
      last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
  uint8_t seek_min, seek_sec, seek_sect;
  int32_t setloc_lba, setloc_seek_far, reading, read_min, read_sec, read_sect;
  uint8_t mode_reg, read_cmd;
  int32_t read_delay;
  uint8_t filter_file, filter_channel, cd_muted;
  int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
  uint64_t cdda_sectors_played;
  int32_t xa_hist_l[2], xa_hist_r[2];
  uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
  int32_t xa_stream_active;
  int32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
  uint8_t pending_cmd;
  int32_t pending_active;
  uint32_t pending_due_left;
  int32_t pending_stage;
  uint8_t queued_cmd;
  uint8_t queued_params[kFifoSize];
  int32_t queued_param_count, queued_valid;
  uint8_t pending_dataready, pending_dataready_stat;
  // Later fields.
  uint32_t queued_due_left; // 0: waits for the acknowledge (or, older form, due at once)
  int32_t head_lba;
  bool older; // loaded from the older form
};

// The fields added after the older form: a load without them keeps that form.
int walk_later(PstCursor *c, int ld, Section &x) {
  if (ld) {
    x.older = pst_left(c) == 0;
    if (x.older)
      return 1;
  }
  return pst_rw_u32(c, ld, &x.queued_due_left) && pst_rw_i32(c, ld, &x.head_lba);
}

int walk(PstCursor *c, int ld, Section &x) {
  auto u8 = [&](uint8_t &v) { return pst_rw_u8(c, ld, &v); };
  auto i32 = [&](int32_t &v) { return pst_rw_i32(c, ld, &v); };
  auto u32 = [&](uint32_t &v) { return pst_rw_u32(c, ld, &v); };
  auto bytes = [&](uint8_t *p, size_t n) { return pst_rw_bytes(c, ld, p, n); };
  return u8(x.index_reg) && u8(x.stat_reg) && u8(x.request_reg) && u8(x.irq_enable) && u8(x.irq_flag) &&
         i32(x.intc_request_latched) && i32(x.irq_generation) && i32(x.intc_latched_generation) &&
         u32(x.irq_due_left) && bytes(x.param_fifo, kFifoSize) && i32(x.param_count) &&
         bytes(x.response_fifo, kFifoSize) && i32(x.response_read) && i32(x.response_count) &&
         bytes(x.slot_data, kSlotBytes) && i32(x.slot_pos) && u32(x.slot_has_data) && i32(x.slot_size) &&
         bytes(x.last_sector_buffer, kSlotBytes) && i32(x.last_sector_lba) && i32(x.last_sector_size) &&
         i32(x.paused_lba_plus1) && bytes(x.reserved, sizeof x.reserved) && i32(x.last_sector_frame) && u8(x.last_sector_mode) &&
         u8(x.last_sector_have_raw) && u8(x.last_sector_raw_mode) && u8(x.last_sector_xa_file) &&
         u8(x.last_sector_xa_channel) && u8(x.last_sector_xa_submode) && u8(x.last_sector_xa_coding) &&
         u8(x.seek_min) && u8(x.seek_sec) && u8(x.seek_sect) && i32(x.setloc_lba) && i32(x.setloc_seek_far) &&
         i32(x.reading) && i32(x.read_min) && i32(x.read_sec) && i32(x.read_sect) && u8(x.mode_reg) &&
         u8(x.read_cmd) && i32(x.read_delay) && u8(x.filter_file) && u8(x.filter_channel) && u8(x.cd_muted) &&
         i32(x.cdda_playing) && i32(x.cdda_track) && i32(x.cdda_lba) && i32(x.cdda_delay) &&
         i32(x.cdda_data_end_pending) && pst_rw_u64(c, ld, &x.cdda_sectors_played) && i32(x.xa_hist_l[0]) &&
         i32(x.xa_hist_l[1]) && i32(x.xa_hist_r[0]) && i32(x.xa_hist_r[1]) && u8(x.xa_stream_file) &&
         u8(x.xa_stream_channel) && u8(x.xa_stream_coding) && i32(x.xa_stream_active) &&
         i32(x.disc_speed_divisor) && i32(x.game_divisor) && i32(x.instant_max_per_frame) && u8(x.pending_cmd) &&
         i32(x.pending_active) && u32(x.pending_due_left) && i32(x.pending_stage) && u8(x.queued_cmd) &&
         bytes(x.queued_params, kFifoSize) && i32(x.queued_param_count) && i32(x.queued_valid) &&
         u8(x.pending_dataready) && u8(x.pending_dataready_stat) && walk_later(c, ld, x);
}

uint32_t left(uint64_t due, uint64_t t) { return due > t ? (uint32_t)std::min<uint64_t>(due - t, kMaxLeft) : 0; }

// The fields stored as they are, in either direction: into x when out, else back into the
// controller and its speed settings.
void exchange(Section &x, bool out) {
  auto mv = [out](auto &field, auto &live) {
    if (out)
      field = live;
    else
      live = field;
  };
  auto arr = [out](auto &field, auto &live) {
    static_assert(sizeof field == sizeof live, "same layout");
    if (out)
      std::memcpy(field, live, sizeof field);
    else
      std::memcpy(live, field, sizeof field);
  };
  mv(x.index_reg, s.index_reg);
  mv(x.stat_reg, s.stat_reg);
  mv(x.request_reg, s.request_reg);
  mv(x.irq_enable, s.irq_enable);
  mv(x.irq_flag, s.irq_flag);
  mv(x.intc_request_latched, s.cdrom_intc_request_latched);
  mv(x.irq_generation, s.cdrom_irq_generation);
  mv(x.intc_latched_generation, s.cdrom_intc_latched_generation);
  arr(x.param_fifo, s.param_fifo);
  mv(x.param_count, s.param_count);
  arr(x.response_fifo, s.response_fifo);
  mv(x.response_read, s.response_read);
  mv(x.response_count, s.response_count);
  arr(x.last_sector_buffer, s.last_sector_buffer);
  mv(x.last_sector_lba, s.last_sector_lba);
  mv(x.last_sector_size, s.last_sector_size);
  mv(x.last_sector_mode, s.last_sector_mode);
  mv(x.last_sector_have_raw, s.last_sector_have_raw);
  mv(x.last_sector_raw_mode, s.last_sector_raw_mode);
  mv(x.last_sector_xa_file, s.last_sector_xa_file);
  mv(x.last_sector_xa_channel, s.last_sector_xa_channel);
  mv(x.last_sector_xa_submode, s.last_sector_xa_submode);
  mv(x.last_sector_xa_coding, s.last_sector_xa_coding);
  mv(x.seek_min, s.seek_min);
  mv(x.seek_sec, s.seek_sec);
  mv(x.seek_sect, s.seek_sect);
  mv(x.setloc_lba, s.s_setloc_lba);
  mv(x.setloc_seek_far, s.setloc_seek_far);
  mv(x.reading, s.reading);
  mv(x.read_min, s.read_min);
  mv(x.read_sec, s.read_sec);
  mv(x.read_sect, s.read_sect);
  mv(x.mode_reg, s.mode_reg);
  mv(x.read_cmd, s.read_cmd);
  mv(x.read_delay, s.read_delay);
  mv(x.filter_file, s.filter_file);
  mv(x.filter_channel, s.filter_channel);
  mv(x.cd_muted, s.cd_muted);
  mv(x.cdda_playing, s.cdda_playing);
  mv(x.cdda_track, s.cdda_track);
  mv(x.cdda_lba, s.cdda_lba);
  mv(x.cdda_delay, s.cdda_delay);
  mv(x.cdda_data_end_pending, s.cdda_data_end_pending);
  mv(x.cdda_sectors_played, s.cdda_sectors_played);
  arr(x.xa_hist_l, s.xa_hist_l);
  arr(x.xa_hist_r, s.xa_hist_r);
  mv(x.xa_stream_file, s.xa_stream_file);
  mv(x.xa_stream_channel, s.xa_stream_channel);
  mv(x.xa_stream_coding, s.xa_stream_coding);
  mv(x.xa_stream_active, s.xa_stream_active);
  mv(x.disc_speed_divisor, g_disc_speed_divisor);
  mv(x.game_divisor, g_game_divisor);
  mv(x.instant_max_per_frame, g_instant_max_per_frame);
  mv(x.pending_cmd, s.pending.cmd);
  mv(x.pending_active, s.pending.active);
  mv(x.pending_stage, s.pending.stage);
  mv(x.queued_cmd, s.queued_cmd.cmd);
  arr(x.queued_params, s.queued_cmd.params);
  mv(x.queued_param_count, s.queued_cmd.param_count);
  mv(x.queued_valid, s.queued_cmd.valid);
  mv(x.pending_dataready, s.pending_dataready);
  mv(x.pending_dataready_stat, s.pending_dataready_stat);
}

void capture(Section &x) {
  std::memset(&x, 0, sizeof x);
  exchange(x, true);
  const uint64_t t = now();
  x.irq_due_left = left(s.cdrom_irq_present_due, t);
  x.pending_due_left = s.pending.active ? left(s.pending.due, t) : 0;
  x.queued_due_left = s.queued_cmd.valid && s.queued_cmd.due ? std::max<uint32_t>(left(s.queued_cmd.due, t), 1) : 0;
  x.head_lba = s.head_lba;
  const SectorSlot &slot = s.s_sector_ring[(uint32_t)s.s_ring_read % kRingSlots];
  std::memcpy(x.slot_data, slot.data, kSlotBytes);
  x.slot_pos = slot.pos;
  x.slot_has_data = slot.size > 0 ? 1 : 0;
  x.slot_size = slot.size;
  x.last_sector_frame = 0;
  x.paused_lba_plus1 = s.cdda_paused_lba >= 0 ? s.cdda_paused_lba + 1 : 0;
}

// What the rest of the controller relies on: FIFO counts within 16, the read position within
// the responses, a last sector that fits its buffer, an instant budget of 1 to 4,096 sectors, a
// playing position an MSF address can name (one past the last, where playback stops) and a track
// number of 0 to 99.
bool sound(const Section &x) {
  return x.param_count >= 0 && x.param_count <= kFifoSize && x.response_count >= 0 &&
         x.response_count <= kFifoSize && x.response_read >= 0 && x.response_read <= x.response_count &&
         x.queued_param_count >= 0 && x.queued_param_count <= kFifoSize && x.last_sector_size >= 0 &&
         x.last_sector_size <= (int32_t)kSlotBytes && x.instant_max_per_frame >= 1 &&
         x.instant_max_per_frame <= kMaxInstant && x.disc_speed_divisor >= 0 && x.game_divisor >= 0 &&
         x.cdda_lba >= -kLeadIn && x.cdda_lba <= kLastLba + 1 && x.cdda_track >= 0 && x.cdda_track <= 99 &&
         (x.older || (x.head_lba >= -kLeadIn && x.head_lba <= kLastLba + 1));
}

void apply(Section &x) {
  exchange(x, false);
  const uint64_t t = now();
  s.cdrom_irq_present_due = x.irq_due_left > 0 ? t + x.irq_due_left : 0;
  s.pending.due = x.pending_active ? t + x.pending_due_left : 0;
  if (x.older) {
    s.queued_cmd.due = s.queued_cmd.valid && s.irq_flag == 0 ? t : 0;
    s.head_lba = s.last_sector_lba >= 0 ? s.last_sector_lba + 1 : 0;
  } else {
    s.queued_cmd.due = x.queued_due_left ? t + x.queued_due_left : 0;
    s.head_lba = x.head_lba;
  }
  s.last_sector_frame = x.last_sector_frame;
  xa_zigzag_reset(&s.xa_zigzag); // not kept: the stream goes on from silence
  s.cdda_paused_lba = x.paused_lba_plus1 > 0 && x.paused_lba_plus1 <= kLastLba + 1 ? x.paused_lba_plus1 - 1 : -1;
  s.setloc_pending = 0;

  // The slot being read becomes slot 0; the others are empty.
  for (SectorSlot &slot : s.s_sector_ring) {
    slot.size = 0;
    slot.pos = 0;
  }
  SectorSlot &slot = s.s_sector_ring[0];
  std::memcpy(slot.data, x.slot_data, kSlotBytes);
  slot.size = x.slot_size < 0 || x.slot_size > (int32_t)kSlotBytes ? 0 : x.slot_size;
  slot.pos = x.slot_pos < 0 || x.slot_pos > slot.size ? 0 : x.slot_pos;
  s.s_ring_read = 0;
  s.s_ring_write = 0;
  s.pending_dataready_slot = 0;
  s.pending_present_due = 0;

  // The sector deadline follows the read; the shell closes, or recloses when the snapshot saw it
  // open with a disc in.
  s.s_cd_timing_next_due = s.reading ? t + (uint64_t)std::max<int32_t>(s.read_delay, 0) : 0;
  s.s_lid = Lid{};
  s.s_lid_irq_pending = 0;
  if (s.iso_handle && (s.stat_reg & kStatShellOpen)) {
    s.s_lid.was_open = 1;
    if (s.stat_reg & kStatError) {
      s.s_lid.closing = 1;
      s.s_lid.close_due = t + kShellCloseCycles;
    }
  }
}

} // namespace
} // namespace cdrom

using cdrom::Section;

extern "C" {

int cdrom_snapshot_walk(PstCursor *c, int loading) {
  static Section x; // 4.9 KB, main thread only
  if (loading && pst_left(c) != cdrom::kSectionBytes && pst_left(c) != cdrom::kOlderSectionBytes)
    return 0;
  cdrom::capture(x);
  return pst_walk_all_or_nothing(c, loading, x, cdrom::walk, [](Section &next) {
    if (!cdrom::sound(next))
      return 0;
    cdrom::apply(next);
    return 1;
  });
}

uint32_t cdrom_snapshot_bytes(void) {
  PstCursor c = pst_cursor(nullptr, 0);
  cdrom_snapshot_walk(&c, 0);
  return (uint32_t)c.count;
}

int cdrom_snapshot_write(uint8_t *out) {
  PstCursor c = pst_cursor(out, out ? cdrom::kSectionBytes : 0);
  return cdrom_snapshot_walk(&c, 0);
}

int cdrom_snapshot_read(const uint8_t *in, uint32_t size) {
  if (!in || (size != cdrom_snapshot_bytes() && size != cdrom::kOlderSectionBytes))
    return 0;
  PstCursor c = pst_cursor(const_cast<uint8_t *>(in), size); // read steps never write through it
  return cdrom_snapshot_walk(&c, 1);
}

} // extern "C"
