// Diagnostics of the controller: the trace ring, the command and sector histories, the timing
// records with their report, and the netplay bisect log. Each record is a fixed set of stores
// into a static ring; the histories and timing records stay on in normal play, the trace ring of
// every register access only when asked for. Nothing here changes the drive.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_internal.h"
#include "core/diag_context.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/psx_abi.h"
#include "debug/diag_frame.h"
#include "core/services.h"

namespace cdrom {

namespace {

// Gates the trace ring and both histories but not the timing records, whose functions never look
// at it. A traced event needs both this and trace_on.
int s_recording = 1;
CdromTraceRecord cdrom_trace[CDROM_TRACE_SIZE];
// Counts events since the last clear and never wraps at the ring size: event n sits at n % 65536,
// so the newest is at (seq - 1) % 65536. The two history counters work the same way with 8,192
// entries.
uint64_t cdrom_trace_seq;
CdromCommandRecord command_history[CDROM_HISTORY_SIZE];
uint64_t command_history_seq;
CdromSectorRecord sector_history[CDROM_HISTORY_SIZE];
uint64_t sector_history_seq;

CdromTimingRecord s_cd_timing[CDROM_TIMING_SIZE];
uint64_t s_cd_timing_total;
// The record whose data ready was raised last, which the next exposure is credited to; -1 when
// there is none.
int64_t s_cd_timing_irq_seq = -1;
// The record whose data ready still waits behind an unacknowledged interrupt; -1 when none waits.
int64_t s_cd_timing_pending_seq = -1;
uint64_t s_cd_timing_stream_starts;
// Indexed by CdProbe, so a sixth probe kind needs both arrays lengthened.
uint64_t s_probe_count[5], s_probe_cycles[5];
// Where the report's window starts. A reset moves these marks and leaves the ring's records alone.
uint64_t s_cd_timing_reset_seq, s_cd_timing_reset_cycle;

// Cycles left until due, 0 once it has passed: at cycle 1,000 a due of 1,500 gives 500 and a due
// of 900 gives 0. Without the comparison the unsigned difference would wrap to a huge number.
int32_t until(uint64_t due) {
  const uint64_t t = now();
  return due > t ? (int32_t)(due - t) : 0;
}

// The mask folds the read index into the eight slots (11 gives slot 3), which works only while
// kRingSlots is a power of two.
const SectorSlot &read_slot() { return s.s_sector_ring[s.s_ring_read & (kRingSlots - 1)]; }

// Finds a record by sequence number, or null when it was never opened or has been overwritten.
// With 5,000 opened, 904 is the oldest still held (5000 - 904 = 4096) and 903 is refused. -1 is a
// valid argument and gives null, so callers pass their "none" marks straight in.
CdromTimingRecord *timing_at(int64_t seq) {
  if (seq < 0 || (uint64_t)seq >= s_cd_timing_total || s_cd_timing_total - (uint64_t)seq > CDROM_TIMING_SIZE)
    return nullptr;
  CdromTimingRecord &r = s_cd_timing[(uint64_t)seq % CDROM_TIMING_SIZE];
  return r.seq == (uint64_t)seq ? &r : nullptr;
}

// The data-ready interrupt of record seq was raised now.
void note_armed(int64_t seq) {
  if (CdromTimingRecord *r = timing_at(seq)) {
    r->flags |= kTimingArmed;
    r->armed_cycle = now();
  }
  // Set even when the record is gone or seq is -1, so that a later exposure is credited to no
  // record instead of to an older one.
  s_cd_timing_irq_seq = seq;
}

// Parameter or response bytes as "0a,1b", "-" when none.
void hex_list(char *out, size_t size, const uint8_t *bytes, int n) {
  if (n <= 0) {
    std::snprintf(out, size, "-");
    return;
  }
  size_t at = 0;
  out[0] = 0;
  // snprintf returns the length it wanted, so at can pass size after a cut; testing it first keeps
  // size - at from wrapping. Sixteen bytes take 2 + 15 * 3 = 47 characters, which fits the
  // callers' 64.
  for (int i = 0; i < n && i < 16 && at < size; i++)
    at += (size_t)std::snprintf(out + at, size - at, i ? ",%02x" : "%02x", bytes[i]);
}

} // namespace

// -1 is nonzero on purpose: it passes trace_cdrom's test, so the first event reaches trace_record,
// which settles the value to 0 or 1.
int trace_on = -1;

void trace_record(char kind, uint32_t address, int32_t value, uint8_t extra) {
  if (trace_on < 0) {
    // The hook puts trace_on back to undecided, so the next event reads the switch again.
    psx_env_on_reset([] { trace_on = -1; });
    trace_on = psx_env_on(PSX_ENV_CD_TRACE) ? 1 : 0;
  }
  if (!s_recording || !trace_on)
    return;
  // Takes over the oldest entry once the ring is full. Every field is assigned below, so nothing
  // of the old event survives; a new field needs its own store here.
  CdromTraceRecord &r = cdrom_trace[cdrom_trace_seq % CDROM_TRACE_SIZE];
  const SectorSlot &slot = read_slot();
  r.seq = cdrom_trace_seq++;
  r.address = (int32_t)address;
  r.value = value;
  r.func = g_debug_current_func_addr;
  r.store_pc = g_debug_last_store_pc;
  r.frame = diag_frame32();
  r.i_stat = i_stat;
  r.kind = (uint8_t)kind;
  r.extra = extra;
  r.index_reg = s.index_reg;
  r.stat_reg = s.stat_reg;
  r.irq_enable = s.irq_enable;
  r.irq_flag = s.irq_flag;
  r.param_count = (uint8_t)s.param_count;
  r.response_read = (uint8_t)s.response_read;
  r.response_count = (uint8_t)s.response_count;
  r.slot_has_data = slot.size > 0 && slot.pos < slot.size;
  r.request_reg = s.request_reg;
  r.mode_reg = s.mode_reg;
  r.pending_cmd = s.pending.cmd;
  r.pending_active = (uint8_t)s.pending.active;
  r.reading = (uint8_t)s.reading;
  r.read_cmd = s.read_cmd;
  r.slot_pos = slot.pos;
  r.slot_size = slot.size;
  // due means something only while a response is active, hence 0 otherwise.
  r.pending_delay = s.pending.active ? until(s.pending.due) : 0;
  r.read_delay = s.read_delay;
}

// Writes one line to stderr, and only while the netplay bisect is on. It reads the drive's state
// as it stands at the call, so the caller's place relative to a command's effects decides which
// values appear.
void cd_bisect_line(const char *tag, uint8_t cmd, const uint8_t *params, int count) {
  if (!psx_services.psx_netplay_cd_bisect_active())
    return;
  char ptext[64], rtext[64];
  hex_list(ptext, sizeof ptext, params, count);
  hex_list(rtext, sizeof rtext, s.response_fifo, s.response_count);
  // Minutes, seconds and sectors to an LBA, less the 150-sector lead-in: 00:02:16 gives 16 + 2 *
  // 75 - 150 = 16. A target inside the lead-in comes out negative.
  const int32_t seek_lba = s.seek_sect + s.seek_sec * 75 + s.seek_min * 4500 - 150;
  int tracks = 0, td_lba = -1;
  // The disc's answer is looked up only for the two commands that ask about tracks; for others, or
  // with no disc, the line shows tracks=0 and td_lba=-1.
  if (cmd == 0x13) {
    tracks = s.iso_handle ? iso_track_count(s.iso_handle) : 0;
  } else if (cmd == 0x14 && count > 0 && s.iso_handle) {
    // The track number arrives in BCD: 12h gives 1 * 10 + 2 = 12. 00h and AAh select the disc's
    // end instead, taken from its sector count.
    const int track = (params[0] >> 4) * 10 + (params[0] & 15);
    td_lba = (params[0] == 0 || params[0] == 0xAA) ? (int)iso_sector_count(s.iso_handle)
                                                   : (int)iso_track_start_lba(s.iso_handle, track);
  }
  std::fprintf(stderr,
               "ferrule: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
               "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
               "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
               tag, psx_services.psx_netplay_sim_tick(), (unsigned long long)now(), interrupts_get_cycles_since_vblank(), cmd,
               count, ptext, s.stat_reg, s.response_count, rtext, s.irq_flag, s.mode_reg, s.reading,
               s.pending.active, s.pending.active ? until(s.pending.due) : 0, s.pending.active ? s.pending.cmd : 0,
               s.seek_min, s.seek_sec, s.seek_sect, seek_lba, s.read_min, s.read_sec, s.read_sect, tracks, td_lba,
               psx_services.psx_netplay_is_resimulating());
  std::fflush(stderr);
}

// Stores the command with the controller's registers at the call, then passes it to the bisect
// log. With recording off it returns before both, so the QUEUE and ISSUE lines stop too.
void record_command_history(char kind, uint8_t cmd, const uint8_t *params, int count) {
  if (!s_recording)
    return;
  // Clamped to 0..16, the room in the record's params, before the count is used as a copy length.
  if (count < 0)
    count = 0;
  if (count > 16)
    count = 16;
  CdromCommandRecord &r = command_history[command_history_seq % CDROM_HISTORY_SIZE];
  r.seq = command_history_seq++;
  r.cycle = now();
  r.frame = diag_frame32();
  r.func = g_debug_current_func_addr;
  r.store_pc = g_debug_last_store_pc;
  r.i_stat = i_stat;
  r.kind = (uint8_t)kind;
  r.cmd = cmd;
  r.param_count = (uint8_t)count;
  // The entry is reused, so bytes past this command's parameters would otherwise be left from an
  // older one.
  std::memset(r.params, 0, sizeof r.params);
  if (params && count)
    std::memcpy(r.params, params, (size_t)count);
  r.stat_reg = s.stat_reg;
  r.request_reg = s.request_reg;
  r.irq_enable = s.irq_enable;
  r.irq_flag = s.irq_flag;
  r.mode_reg = s.mode_reg;
  r.seek_msf[0] = s.seek_min;
  r.seek_msf[1] = s.seek_sec;
  r.seek_msf[2] = s.seek_sect;
  r.read_msf[0] = (uint8_t)s.read_min;
  r.read_msf[1] = (uint8_t)s.read_sec;
  r.read_msf[2] = (uint8_t)s.read_sect;
  r.read_cmd = s.read_cmd;
  r.reading = s.reading ? 1 : 0;
  r.pending_cmd = s.pending.cmd;
  r.pending_active = s.pending.active ? 1 : 0;
  r.queued_cmd = s.queued_cmd.cmd;
  r.queued_valid = s.queued_cmd.valid ? 1 : 0;
  cd_bisect_line(kind == 'Q' ? "QUEUE" : "ISSUE", cmd, r.params, count);
}

// The raw-header and XA fields come from the last-sector state, which must already describe this
// sector when this is called. first_bytes is null or points at 128 readable bytes, whatever length
// says; null stores zeros.
void record_sector_history(int32_t lba, int32_t length, uint8_t entered_ring, uint8_t decoded_xa,
                           const uint8_t *first_bytes) {
  if (!s_recording)
    return;
  CdromSectorRecord &r = sector_history[sector_history_seq % CDROM_HISTORY_SIZE];
  r.seq = sector_history_seq++;
  r.lba = lba;
  r.length = length;
  r.frame = diag_frame32();
  r.mode_reg = s.mode_reg;
  r.have_raw = s.last_sector_have_raw;
  r.header_mode = s.last_sector_raw_mode;
  r.file = s.last_sector_xa_file;
  r.channel = s.last_sector_xa_channel;
  r.submode = s.last_sector_xa_submode;
  r.coding = s.last_sector_xa_coding;
  r.entered_ring = entered_ring;
  r.decoded_xa = decoded_xa;
  r.kept_out = entered_ring ? 0 : 1;
  r.captured = CDROM_SECTOR_CAPTURE;
  if (first_bytes)
    std::memcpy(r.data, first_bytes, CDROM_SECTOR_CAPTURE);
  else
    std::memset(r.data, 0, CDROM_SECTOR_CAPTURE);
}

// Starts the record for a sector step. It must come before that step's cd_timing_note calls, which
// take the newest record as theirs.
void cd_timing_open(int32_t lba) {
  CdromTimingRecord &r = s_cd_timing[s_cd_timing_total % CDROM_TIMING_SIZE];
  const uint64_t t = now();
  r.seq = s_cd_timing_total++;
  // Without a deadline the sector counts as exactly on time, its lateness being 0.
  r.scheduled_cycle = s.s_cd_timing_next_due ? s.s_cd_timing_next_due : t;
  r.sector_cycle = t;
  r.armed_cycle = 0;
  r.exposed_cycle = 0;
  r.frame = diag_frame32();
  r.lba = lba;
  r.flags = 0;
}

// Applies flags to up to three different records: lost goes to the one that was pended, exposed to
// the one raised last, the rest to the newest. The order matters when flags come together. With
// record 10 pended and lost | pended noted for 11, 10 is marked lost first and 11 then takes its
// place; the other way round 11 would be marked lost.
void cd_timing_note(uint8_t flag) {
  const int64_t newest = s_cd_timing_total ? (int64_t)(s_cd_timing_total - 1) : -1;
  if (flag & kTimingLost) { // the earlier pended data ready was overwritten
    if (CdromTimingRecord *p = timing_at(s_cd_timing_pending_seq))
      p->flags |= kTimingLost;
    s_cd_timing_pending_seq = -1;
  }
  if (flag & kTimingArmed)
    note_armed(newest);
  if (flag & kTimingExposed) {
    CdromTimingRecord *r = timing_at(s_cd_timing_irq_seq);
    // Only the first exposure of an armed record counts, so a repeated one can't move its cycle.
    if (r && (r->flags & kTimingArmed) && !(r->flags & kTimingExposed)) {
      r->flags |= kTimingExposed;
      r->exposed_cycle = now();
    }
  }
  CdromTimingRecord *r = timing_at(newest);
  if (!r)
    return;
  // Lost, armed and exposed are masked out because they were handled above, perhaps on another
  // record.
  r->flags |= flag & (kTimingRing | kTimingRefill | kTimingPended);
  if (flag & kTimingPended)
    s_cd_timing_pending_seq = newest;
}

// Credits the raise to the sector that pended it, though newer records may have been opened since.
// Clearing the mark afterwards keeps a later loss from being charged to a data ready that was
// already presented.
void cd_timing_pended_armed() {
  note_armed(s_cd_timing_pending_seq);
  s_cd_timing_pending_seq = -1;
}

// A delay of 0 or less still counts as an occurrence but adds no cycles.
void cd_timing_probe(CdProbe kind, int32_t delay) {
  if (kind == kProbeReadStart)
    s_cd_timing_stream_starts++;
  s_probe_count[kind]++;
  s_probe_cycles[kind] += delay > 0 ? (uint64_t)delay : 0;
}

uint64_t trace_sequence() { return cdrom_trace_seq; }

} // namespace cdrom

using namespace cdrom;

extern "C" {

int cdrom_debug_set_recording(int on) { return s_recording = on != 0; }
// Negative values become -1, which makes the next event read the switch; other nonzero values
// become 1.
int cdrom_debug_set_trace(int on) { return trace_on = on < 0 ? -1 : on != 0; }

// Hands out the live ring, not a copy, and returns the number of events so far. Entry n is still
// held while that number less n is at most 65,536.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord **out) {
  if (out)
    *out = cdrom_trace;
  return cdrom_trace_seq;
}

// Numbering restarts at 0, so a reader that remembers a sequence number must drop it after a
// clear.
void cdrom_debug_clear_trace(void) {
  std::memset(cdrom_trace, 0, sizeof cdrom_trace);
  cdrom_trace_seq = 0;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out) {
  if (out)
    *out = command_history;
  return command_history_seq;
}

void cdrom_debug_clear_command_history(void) {
  std::memset(command_history, 0, sizeof command_history);
  command_history_seq = 0;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out) {
  if (out)
    *out = sector_history;
  return sector_history_seq;
}

void cdrom_debug_clear_sector_history(void) {
  std::memset(sector_history, 0, sizeof sector_history);
  sector_history_seq = 0;
}

uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t *dst, CdromLastSectorInfo *info) {
  // Filled before the checks below, so a call with a null dst can fetch the figures alone.
  if (info) {
    const SectorSlot &slot = read_slot();
    info->slot_has_data = slot.size > 0 && slot.pos < slot.size;
    info->slot_pos = slot.pos;
    info->slot_size = slot.size;
    info->lba = s.last_sector_lba;
    info->size = s.last_sector_size;
    info->frame = s.last_sector_frame;
    info->mode = s.last_sector_mode;
    info->have_raw = s.last_sector_have_raw;
  }
  const uint32_t size = s.last_sector_size > 0 ? (uint32_t)s.last_sector_size : 0;
  if (!dst || offset >= size)
    return 0;
  // Compared with what remains rather than by adding offset and length, which could overflow. Of
  // 2,048 bytes, offset 2,000 and length 100 give 48.
  const uint32_t n = length < size - offset ? length : size - offset;
  std::memcpy(dst, s.last_sector_buffer + offset, n);
  return n;
}

uint64_t cdrom_get_dataready_fires(void) { return s.s_dataready_fires; }

// Opens a new report window. Records keep their numbers and stay readable through
// cdrom_timing_record; only the probe sums and the start count are zeroed.
void cdrom_timing_reset(void) {
  s_cd_timing_stream_starts = 0;
  std::memset(s_probe_count, 0, sizeof s_probe_count);
  std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
  s_cd_timing_reset_seq = s_cd_timing_total;
  s_cd_timing_reset_cycle = now();
}

uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out) {
  // A number too large for the signed lookup becomes -1 and is refused like any unknown record.
  const CdromTimingRecord *r = timing_at(seq > (uint64_t)INT64_MAX ? -1 : (int64_t)seq);
  if (!r)
    return 0;
  if (out)
    *out = *r;
  return 1;
}

void cdrom_timing_stats_json(char *buf, int size) {
  if (!buf || size <= 0)
    return;
  const uint64_t total = s_cd_timing_total;
  // The window starts at the reset or at the oldest record held, whichever is later. With 10,000
  // opened and a reset at 2,000, first_kept and from are 5,904, records is 8,000 and dropped is
  // 3,904.
  const uint64_t first_kept = total > CDROM_TIMING_SIZE ? total - CDROM_TIMING_SIZE : 0;
  const uint64_t from = s_cd_timing_reset_seq > first_kept ? s_cd_timing_reset_seq : first_kept;
  const uint64_t records = total - s_cd_timing_reset_seq;
  const uint64_t dropped = records > CDROM_TIMING_SIZE ? records - CDROM_TIMING_SIZE : 0;
  uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {0, 0, 0, 0, 0};
  uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
  uint64_t pended = 0, lost = 0, refills = 0, lo_sched = UINT64_MAX, hi_sector = 0;
  for (uint64_t q = from; q < total; q++) {
    const CdromTimingRecord &r = s_cd_timing[q % CDROM_TIMING_SIZE];
    // Only sectors that entered the ring are measured, so the pended, lost and refill counts below
    // leave out the others too.
    if (r.seq != q || !(r.flags & kTimingRing))
      continue;
    data++;
    // The unsigned difference is read as signed, so a sector 10 cycles ahead of schedule gives -10
    // and counts as early.
    const int64_t d = (int64_t)(r.sector_cycle - r.scheduled_cycle);
    if (d < 0) {
      early++;
    } else {
      const uint64_t l = (uint64_t)d;
      if (l == 0)
        exact++;
      else
        late++;
      late_sum += l;
      late_max = l > late_max ? l : late_max;
      // Lateness of 0, up to 64, up to 1,024, up to 5,000, and more: 700 cycles falls in the third
      // bin. Early sectors enter none.
      bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4]++;
    }
    if (r.flags & kTimingArmed) {
      // For a data ready that was pended this includes its wait for the earlier interrupt.
      const uint64_t a = r.armed_cycle - r.sector_cycle;
      armed++;
      arm_sum += a;
      arm_max = a > arm_max ? a : arm_max;
    }
    if (r.flags & kTimingExposed) {
      const uint64_t e = r.exposed_cycle - r.sector_cycle;
      exposed++;
      exp_sum += e;
      exp_max = e > exp_max ? e : exp_max;
      exp_over += e > (uint64_t)kSingleSpeedSector;
    }
    pended += (r.flags & kTimingPended) != 0;
    lost += (r.flags & kTimingLost) != 0;
    refills += (r.flags & kTimingRefill) != 0;
    lo_sched = r.scheduled_cycle < lo_sched ? r.scheduled_cycle : lo_sched;
    hi_sector = r.sector_cycle > hi_sector ? r.sector_cycle : hi_sector;
  }
  // Without data sectors lo_sched is still UINT64_MAX, and the check makes the span 0.
  const uint64_t span = data && hi_sector > lo_sched ? hi_sector - lo_sched : 0;
  // Adds the delays as they were given to the probes, not time measured between events.
  uint64_t upper = 0;
  for (uint64_t c : s_probe_cycles)
    upper += c;
  // uint64_t may be unsigned long, while %llu requires unsigned long long, hence the cast on each
  // argument.
  typedef unsigned long long ull;
  // A buffer that is too small gets a cut but terminated text, and the caller isn't told. Averages
  // divide only when their count is nonzero, and late_cycles_avg covers late sectors alone.
  std::snprintf(
      buf, (size_t)size,
      "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
      "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
      "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
      "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
      "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
      "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
      "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
      "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
      (ull)s_cd_timing_stream_starts, (ull)records, (ull)dropped, (ull)data, (ull)exact, (ull)early, (ull)late,
      (ull)(late ? late_sum / late : 0), (ull)late_max, (ull)bins[0], (ull)bins[1], (ull)bins[2], (ull)bins[3],
      (ull)bins[4], (ull)armed, (ull)(armed ? arm_sum / armed : 0), (ull)arm_max, (ull)exposed,
      (ull)(exposed ? exp_sum / exposed : 0), (ull)exp_max, (ull)exp_over, (ull)pended, (ull)lost, (ull)refills,
      (ull)span, (ull)(now() - s_cd_timing_reset_cycle), (ull)s_probe_count[kProbeReadStart],
      (ull)s_probe_cycles[kProbeReadStart], (ull)s_probe_count[kProbePause], (ull)s_probe_cycles[kProbePause],
      (ull)s_probe_count[kProbeSeek], (ull)s_probe_cycles[kProbeSeek], (ull)s_probe_count[kProbeMotor],
      (ull)s_probe_cycles[kProbeMotor], (ull)s_probe_count[kProbeStop], (ull)s_probe_cycles[kProbeStop], (ull)upper);
}

} // extern "C"
