// Sector reading: read streams, the eight-slot sector ring, the data-ready protocol (with the
// data ready pended over an unacknowledged interrupt) and the data port and DMA channel 3.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"
#include "core/dma/dma.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "debug/diag_frame.h"
#include "debug/event_ring.h"
#include "spu/spu.h"

namespace cdrom {

namespace {

// Reads sectors from the disc image on a countdown and hands them to the guest through the ring.
// start_read_stream sets the position and the first delay, then sector_step counts down, has
// read_sector_at fetch a sector, and raises data ready or pends it if an interrupt is still
// unacknowledged. enter_ring moves only the write index; its callers' callers then point the read
// index at the new slot before raising the interrupt. The data port and DMA both read the slot at
// s_ring_read and share its position, so bytes taken by one are gone for the other.
constexpr int kCookedWholeBytes = 2060; // header, zero subheader and user data of a cooked image

// One sector as read: the raw bytes (zero when the image gave none) and what the header says.
uint8_t s_raw[kRawBytes];
// Kept apart from s_raw, because an image that gives no raw sector may still give the user data.
uint8_t s_user[kUserBytes];

// The mask replaces a modulo, which works because the number of slots is a power of two.
SectorSlot &current_slot() { return s.s_sector_ring[s.s_ring_read & (kRingSlots - 1)]; }

bool has_data(const SectorSlot &slot) { return slot.size > 0 && slot.pos < slot.size; }

bool ring_holds_other_sectors() {
  for (int i = 0; i < kRingSlots; i++)
    if (i != (s.s_ring_read & (kRingSlots - 1)) && has_data(s.s_sector_ring[i]))
      return true;
  return false;
}

int32_t sector_period() { return (s.mode_reg & kModeDoubleSpeed) ? kDoubleSpeedSector : kSingleSpeedSector; }

// Streams with audio or filtered data keep their real timing.
bool real_time_stream() { return s.xa_stream_active || (s.mode_reg & (kModeXa | kModeFilter)) != 0; }

void bisect_line(int32_t d) {
  std::fprintf(stderr,
               "ferrule: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
               "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
               (unsigned long long)now(), interrupts_get_cycles_since_vblank(), d, s.mode_reg,
               g_disc_speed_divisor, s.read_cmd, read_position_lba(), s.read_min, s.read_sec, s.read_sect,
               s.irq_flag,
               s.cdrom_irq_present_due > now() ? (int32_t)(s.cdrom_irq_present_due - now()) : 0);
}

// Fills the ring's next slot in the size the mode asks for.
void enter_ring(int32_t minute, int32_t second, int32_t sector, bool have_raw) {
  // The index moves before the slot is filled: after a reset the first sector goes to slot 1, and
  // after slot 7 comes (7 + 1) & 7 = 0.
  const int slot_index = (s.s_ring_write + 1) & (kRingSlots - 1);
  SectorSlot &slot = s.s_sector_ring[slot_index];
  // Unread data is overwritten all the same; the counter only records the loss.
  if (has_data(slot))
    s.s_ring_dropped++;
  std::memset(slot.data, 0, sizeof slot.data);
  if (!(s.mode_reg & kModeWholeSector)) {
    std::memcpy(slot.data, s_user, kUserBytes);
    slot.size = kUserBytes;
  } else if (have_raw) {
    // Skips the 12 sync bytes, so the slot starts with the sector header.
    std::memcpy(slot.data, s_raw + 12, kSlotBytes);
    slot.size = kSlotBytes;
  } else {
    // Without raw bytes the header is rebuilt from the position, with mode 2. The 8 subheader
    // bytes stay 0 from the memset, and the user data follows at 12.
    slot.data[0] = to_bcd(minute);
    slot.data[1] = to_bcd(second);
    slot.data[2] = to_bcd(sector);
    slot.data[3] = 2;
    std::memcpy(slot.data + 12, s_user, kUserBytes);
    slot.size = kCookedWholeBytes;
  }
  slot.pos = 0;
  s.s_ring_write = slot_index;
  std::memcpy(s.last_sector_buffer, slot.data, kSlotBytes);
  burst_note_sector();
  warm_route_note_sector();
}

} // namespace

// The first 150 sectors lie before LBA 0, so 00:02:00 gives 2 * 75 - 150 = 0.
int32_t read_position_lba() { return s.read_sect + s.read_min * 4500 + s.read_sec * 75 - 150; }

// Carries like a clock: 00:59:74 is followed by 01:00:00. Minutes have no upper limit here.
void advance_read_position() {
  if (++s.read_sect >= 75) {
    s.read_sect = 0;
    if (++s.read_sec >= 60) {
      s.read_sec = 0;
      s.read_min++;
    }
  }
}

void start_read_stream(uint8_t cmd) {
  // The guest must request data again before it can read from the new stream.
  s.request_reg &= (uint8_t)~kRequestData;
  stop_cdda();
  s.cdda_paused_lba = -1;
  // Size 0 is enough to mark a slot empty; the old bytes stay until enter_ring overwrites them.
  for (SectorSlot &slot : s.s_sector_ring)
    slot.size = slot.pos = 0;
  s.s_ring_read = s.s_ring_write = 0;
  s.pending_dataready = 0;
  s.pending_present_due = 0;
  s.stat_reg &= (uint8_t)~kStatPlaying;
  if (s.mode_reg & kModeXa) {
    reset_xa_stream();
    spu_cd_audio_reset();
  }
  s.read_cmd = cmd;
  s.setloc_pending = 0;
  // The head moves to the target, then reads its first sector.
  const int64_t first = (int64_t)seek_cycles(s.seek_sect + s.seek_min * 4500 + s.seek_sec * 75 - 150) + sector_period();
  s.read_min = s.seek_min;
  s.read_sec = s.seek_sec;
  s.read_sect = s.seek_sect;
  // The sum is made in 64 bits and capped, so a long seek can't overflow the countdown.
  int32_t d = first > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)first;
  // The same test as real_time_stream: XA or filtered reads keep the full seek and sector time,
  // others may be shortened.
  if (!s.xa_stream_active && (s.mode_reg & (kModeXa | kModeFilter)) == 0)
    d = warm_route_active() ? warm_route_period() : accelerated(d);
  s.read_delay = d;
  s.stat_reg |= kStatReading | kStatMotor;
  s.reading = 1;
  s.s_cd_timing_next_due = now() + (uint64_t)d;
  consumer_hold_reset();
  cd_timing_probe(kProbeReadStart, d);
  event_ring_record_aux(EV_ENQ, 18, (uint32_t)d);
  if (psx_env_on(PSX_ENV_RB_CD_BISECT))
    bisect_line(d);
}

// Returns 1 when the sector entered the ring and 0 when it was withheld, and callers announce data
// only for 1. The last_sector fields are updated in both cases.
int read_sector_at(int32_t minute, int32_t second, int32_t sector) {
  const int32_t lba = sector + minute * 4500 + second * 75 - 150;
  uint8_t header_mode = 0, file = 0, channel = 0, submode = 0, coding = 0, have_raw = 0;
  if (s.iso_handle && lba >= 0 && iso_read_raw_sector(s.iso_handle, (uint32_t)lba, s_raw, kRawBytes)) {
    have_raw = 1;
    std::memcpy(s_user, s_raw + 24, kUserBytes);
    header_mode = s_raw[15];
    // Other modes have no subheader, so the four values stay 0 for them.
    if (header_mode == 2) {
      file = s_raw[16];
      channel = s_raw[17];
      submode = s_raw[18];
      coding = s_raw[19];
    }
  } else {
    std::memset(s_raw, 0, sizeof s_raw);
    // A position outside the image or a failed read becomes a sector of zeros; the caller is not
    // told.
    if (!s.iso_handle || lba < 0 || !iso_read_sector(s.iso_handle, (uint32_t)lba, s_user))
      std::memset(s_user, 0, sizeof s_user);
  }
  const int decoded = maybe_deliver_xa_audio(s_raw, lba, header_mode, file, channel, submode, coding);
  // Both bits are needed, audio (0x04) and real time (0x40): submode 0x64 passes, 0x24 does not.
  const bool realtime_audio = header_mode == 2 && (submode & 0x44) == 0x44;
  // With the filter on, a real-time audio sector is withheld even if it was not decoded.
  const int entered = !(decoded || ((s.mode_reg & kModeFilter) && realtime_audio));
  if (entered) {
    enter_ring(minute, second, sector, have_raw);
    s.last_sector_size = s.s_sector_ring[s.s_ring_write].size;
  } else {
    std::memset(s.last_sector_buffer, 0, sizeof s.last_sector_buffer);
    std::memcpy(s.last_sector_buffer, s_user, kUserBytes);
    s.last_sector_size = kUserBytes;
    trace_cdrom('s', 0, file << 24 | channel << 16 | submode << 8 | coding, 0);
  }
  s.last_sector_lba = lba;
  s.last_sector_raw_mode = header_mode;
  s.last_sector_xa_file = file;
  s.last_sector_xa_channel = channel;
  s.last_sector_xa_submode = submode;
  s.last_sector_xa_coding = coding;
  s.last_sector_frame = (int32_t)diag_frame32();
  s.last_sector_mode = s.mode_reg;
  s.last_sector_have_raw = have_raw;
  record_sector_history(lba, s.last_sector_size, (uint8_t)entered, (uint8_t)(decoded != 0),
                        entered ? s.s_sector_ring[s.s_ring_write].data : s_user);
  trace_cdrom('S', 0, lba, 0);
  return entered;
}

void sector_step(uint32_t elapsed) {
  // A held read returns before the countdown, so the held cycles are not taken off read_delay.
  if (warm_route_hold(elapsed) || consumer_hold(elapsed))
    return;
  // The cap keeps the cast from turning a huge step negative, which would lengthen the delay.
  s.read_delay -= (int32_t)(elapsed > 0x7FFFFFFFu ? 0x7FFFFFFFu : elapsed);
  if (s.read_delay > 0)
    return;
  cd_timing_open(read_position_lba());
  // Copied first, because the position moves on before the sector is read.
  const int32_t m = s.read_min, sec = s.read_sec, f = s.read_sect;
  if (s.irq_flag != 0 && dma_cdrom_transfer_active()) {
    advance_read_position();
    if (read_sector_at(m, sec, f)) {
      s.s_ring_read = s.s_ring_write; // a refill: the transfer runs on into the new sector
      cd_timing_note(kTimingRing | kTimingRefill);
    }
  } else if (s.irq_flag != 0) {
    advance_read_position();
    if (read_sector_at(m, sec, f)) {
      s.s_ring_read = s.s_ring_write;
      cd_timing_note(kTimingRing);
      // Only one data ready can wait. A newer sector takes its place, and the guest never gets an
      // interrupt for the older one.
      if (s.pending_dataready) {
        s.s_int1_lost++;
        trace_cdrom('P', 0, s.last_sector_lba, 0);
        cd_timing_note(kTimingLost);
      }
      s.pending_dataready = 1;
      // The status is kept as it was when the sector arrived, since it may change before the guest
      // acknowledges.
      s.pending_dataready_stat = s.stat_reg;
      s.pending_dataready_slot = s.s_ring_write;
      s.s_int1_pended++;
      cd_timing_note(kTimingPended);
    }
  } else {
    const SectorSlot &slot = current_slot();
    if (has_data(slot))
      trace_cdrom('O', 0, slot.pos, 0);
    advance_read_position();
    if (read_sector_at(m, sec, f)) {
      cd_timing_note(kTimingRing);
      // Response and read slot must be set before raise_irq, so that the guest finds both in place
      // when it sees the interrupt.
      set_response(&s.stat_reg, 1);
      s.s_ring_read = s.s_ring_write;
      s.s_dataready_fires++;
      cd_timing_note(kTimingArmed);
      raise_irq(kIntDataReady);
    }
  }
  consumer_hold_reset();
  const int32_t period = sector_period();
  const int32_t step = real_time_stream() ? period : (warm_route_active() ? warm_route_period() : accelerated(period));
  // The overshoot is carried over to keep the average rate: with a step of 1000, a countdown at
  // -300 goes on at 700. At -1500 the sum is still negative, so a full step starts and the missed
  // sectors are not made up.
  const int64_t next = (int64_t)s.read_delay + step;
  s.read_delay = next <= 0 ? step : (int32_t)next;
  s.s_cd_timing_next_due = now() + (uint64_t)s.read_delay;
}

void present_pended_dataready() {
  if (s.pending_present_due == 0 || now() < s.pending_present_due)
    return;
  // Cleared before the tests below: if another interrupt is pending by now, the data ready keeps
  // waiting and the next acknowledge sets a new deadline.
  s.pending_present_due = 0;
  if (!s.pending_dataready || s.irq_flag != 0)
    return;
  set_response(&s.pending_dataready_stat, 1);
  s.s_ring_read = s.pending_dataready_slot;
  s.pending_dataready = 0;
  s.s_dataready_fires++;
  cd_timing_pended_armed();
  raise_irq(kIntDataReady);
}

// Delivers the sector at the read position at once and leaves read_delay alone. A withheld sector
// raises nothing, although the position has moved on.
void pending_read_response() {
  if (!s.reading)
    return;
  const int32_t m = s.read_min, sec = s.read_sec, f = s.read_sect;
  advance_read_position();
  if (read_sector_at(m, sec, f)) {
    s.s_ring_read = s.s_ring_write;
    set_response(&s.stat_reg, 1);
    raise_irq(kIntDataReady);
  }
}

// Clears only the two scratch buffers; the ring is part of State, which cdrom_init resets itself.
void sectors_reset() {
  std::memset(s_raw, 0, sizeof s_raw);
  std::memset(s_user, 0, sizeof s_user);
}

// Gives 0 without moving on when no data is requested or the slot is used up. The second case
// counts as starved if another slot still holds unread data.
uint8_t data_port_read() {
  SectorSlot &slot = current_slot();
  if (!(s.request_reg & kRequestData))
    return 0;
  if (!has_data(slot)) {
    if (ring_holds_other_sectors())
      s.s_ring_starved++;
    return 0;
  }
  return slot.data[slot.pos++];
}

bool data_available() {
  if (!(s.request_reg & kRequestData))
    return false;
  if (has_data(current_slot()))
    return true;
  if (ring_holds_other_sectors())
    s.s_ring_starved++;
  return false;
}

// Dropping the request rewinds the slot, so the next request reads the same sector from its first
// byte.
void request_write(uint8_t value) {
  s.request_reg = value;
  if (!(value & kRequestData))
    current_slot().pos = 0;
}

} // namespace cdrom

using namespace cdrom;

extern "C" {

// Gives whole words only: at position 2046 of 2048 it returns 0 and leaves the last two bytes for
// the data port.
uint32_t cdrom_dma_read(void) {
  SectorSlot &slot = current_slot();
  if (!(s.request_reg & kRequestData) || !has_data(slot) || slot.size - slot.pos < 4)
    return 0;
  uint32_t word;
  std::memcpy(&word, slot.data + slot.pos, 4);
  slot.pos += 4;
  if (psx_env_on(PSX_ENV_CD_DMA_TRACE))
    trace_cdrom('D', 0, (int32_t)word, 4);
  return word;
}

int cdrom_dma_ready(void) {
  if (!(s.request_reg & kRequestData))
    return 0;
  const SectorSlot &slot = current_slot();
  // Four bytes must be left: position 2044 of 2048 is ready, 2045 is not.
  if (slot.pos + 3 < slot.size)
    return 1;
  if (!has_data(slot) && ring_holds_other_sectors())
    s.s_ring_starved++;
  return 0;
}

// Counts the whole slot, not what is left of it, rounded up to words: 2060 bytes give 515. For an
// empty slot the mode decides.
uint32_t cdrom_dma_sector_word_count(void) {
  const SectorSlot &slot = current_slot();
  if (slot.size > 0)
    return (uint32_t)(slot.size + 3) / 4;
  return (s.mode_reg & kModeWholeSector) ? 585u : 512u;
}

// Includes sectors withheld from the ring, and is -1 until one has been read.
int32_t cdrom_get_delivered_lba(void) { return s.last_sector_lba; }

int cdrom_data_read_active(void) { return s.reading && !s.xa_stream_active; }

int cdrom_xa_stream_active(void) { return s.xa_stream_active; }

} // extern "C"
