// The CD-ROM controller's register file: the four ports, the parameter and response FIFOs, the
// one-slot command queue, the pending second response, interrupt presentation and the shell.
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"
#include "core/bus/memory.h"
#include "core/device.h"
#include "core/irq/irq_raise.h"
#include "core/psx_abi.h"
#include "debug/event_ring.h"
#include "spu/spu.h"

namespace cdrom {

// Decodes the four ports, carries a command from its write to its execution and drives the
// interrupt line, all on the one State s. A command written to port 1 is copied into queued_cmd,
// gets a deadline once irq_flag is clear, and is run by cdrom_advance when that deadline has
// passed. An interrupt's response bytes are stored before raise_irq is called, and the guest's
// acknowledge then lets the next waiting item through. Deadlines are absolute cycle counts
// compared with now(), while cdrom_cycles_to_irq turns them into the distance to the next possible
// interrupt.
State s = [] {
  State st{};
  st.irq_enable = 0x1F;
  st.stat_reg = kStatShellOpen;
  st.s_setloc_lba = -1;
  st.last_sector_lba = -1;
  st.cdda_paused_lba = -1;
  st.xa_stream_file = st.xa_stream_channel = st.xa_stream_coding = 255; // no XA stream
  xa_zigzag_reset(&st.xa_zigzag);
  const uint8_t unity[4] = {128, 0, 0, 128}; // left-to-left and right-to-right at unity
  std::memcpy(st.cd_pending_vol, unity, 4);
  std::memcpy(st.cd_decode_vol, unity, 4);
  return st;
}();

uint64_t now() { return PSX_RELAXED_LOAD(psx_cycle_count); }

// Holds for 0 to 99: 59 gives 5 * 16 + 9 = 0x59, but 100 would give 0xA0, which is no BCD number.
uint8_t to_bcd(int v) { return (uint8_t)((v / 10) * 16 + v % 10); }

// Splits the position as given, without adding the 150 lead-in sectors, so 4650 gives 01:02:00.
// The position must not be negative.
void lba_to_bcd_msf(int32_t position, uint8_t out[3]) {
  out[0] = to_bcd(position / 4500 % 100); // minutes past 99 wrap: two BCD digits
  out[1] = to_bcd(position % 4500 / 75);
  out[2] = to_bcd(position % 75);
}

// Replaces the whole response: unread bytes of the former one are lost because the read index
// restarts at 0. A count above kFifoSize is cut, but a negative one would turn into a huge copy
// size, so callers must pass 0 or more.
void set_response(const uint8_t *bytes, int count) {
  if (count > kFifoSize)
    count = kFifoSize;
  std::memcpy(s.response_fifo, bytes, (size_t)count);
  s.response_count = count;
  s.response_read = 0;
}

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Distance from the current cycle to t, 0 when reached, capped at 0x7FFFFFFF.
uint32_t until(uint64_t t) {
  // Read once, so that the test and the subtraction use the same count and the unsigned difference
  // can't wrap.
  const uint64_t n = now();
  if (t <= n)
    return 0;
  const uint64_t d = t - n;
  return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : (uint32_t)d;
}

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Asserts line 2 when the flag is enabled, its delay has passed and it was not asserted yet.
void try_assert() {
  // A deadline of 0 counts as already passed.
  if (s.cdrom_irq_present_due != 0 && now() < s.cdrom_irq_present_due)
    return;
  // The latch limits each raise to one assertion; raise_irq and a full acknowledge clear it.
  if (s.cdrom_intc_request_latched)
    return;
  psx_irq_raise(PSX_IRQ_CDROM, s.irq_flag);
  s.cdrom_intc_request_latched = 1;
  s.cdrom_intc_latched_generation = s.cdrom_irq_generation;
  event_ring_record(EV_ISTAT_RAISE, PSX_IRQ_CDROM);
  trace_cdrom('F', 0, s.irq_flag, 0);
  if (s.irq_flag == kIntDataReady)
    cd_timing_note(kTimingExposed);
}

// Both callers check that irq_flag is 0 first, since raise_irq would overwrite a waiting
// interrupt.
void deliver_lid_open() {
  static const uint8_t resp[2] = {0x11, 0x08};
  set_response(resp, 2);
  s.stat_reg = 0x11;
  raise_irq(kIntError);
  s.s_lid_irq_pending = 0;
}

} // namespace

void fire_cdrom_irq() {
  if (s.irq_flag == 0)
    return;
  // A masked interrupt keeps its flag, so present_cdrom_irq can still assert it after the guest
  // enables it.
  if ((s.irq_flag & s.irq_enable & 7) == 0) {
    trace_cdrom('f', 0, s.irq_flag, 0);
    return;
  }
  try_assert();
}

// Called from cdrom_advance to assert an interrupt that its delay or the enable mask held back
// when it was raised.
void present_cdrom_irq() {
  if ((s.irq_flag & s.irq_enable & 7) == 0)
    return;
  try_assert();
}

void process_lid_state() {
  if (s.s_lid_irq_pending && s.irq_flag == 0)
    deliver_lid_open();
  if (s.s_lid.closing && now() >= s.s_lid.close_due) {
    s.s_lid.closing = 0;
    s.s_lid.close_due = 0;
    // With a disc, bits 2 and 3 are kept and bits 1 and 4 set, so 0x11 becomes 0x12. Without one,
    // bit 1 is only kept if it was set, so 0x11 becomes 0x10.
    if (s.iso_handle)
      s.stat_reg = (uint8_t)((s.stat_reg & 0x0C) | 0x12);
    else
      s.stat_reg = (uint8_t)((s.stat_reg & 0x0E) | 0x10);
    trace_cdrom('w', 0, s.iso_handle ? 1 : 0, 0);
  }
}

namespace {

void dequeue_and_execute() {
  QueuedCommand &q = s.queued_cmd;
  const uint8_t cmd = q.cmd;
  std::memcpy(s.param_fifo, q.params, sizeof s.param_fifo);
  s.param_count = q.param_count;
  // Emptied before the command runs, so that anything queued during exec_command is not wiped
  // afterwards. This is also why cmd was copied out first.
  q = QueuedCommand{};
  exec_command(cmd);
}

// The main loop's delay starts once no interrupt is pending.
void start_main_loop_delay() {
  QueuedCommand &q = s.queued_cmd;
  // A deadline of 0 means the delay has not started, so repeated calls leave a running delay
  // alone.
  if (q.valid && q.due == 0 && s.irq_flag == 0)
    q.due = now() + (uint64_t)accelerated((int32_t)first_response_cycles(q.cmd));
}

// The queued command's turn has come: no interrupt pending and the main loop's delay over.
bool queued_command_due() {
  const QueuedCommand &q = s.queued_cmd;
  return q.valid && s.irq_flag == 0 && q.due != 0 && now() >= q.due;
}

// A command waits for the controller's main loop (the busy bit meanwhile); one written while
// another waits replaces it.
void queue_command(uint8_t cmd) {
  QueuedCommand &q = s.queued_cmd;
  q.cmd = cmd;
  // Clamped because the count becomes a copy size in the next lines.
  q.param_count = s.param_count < 0 ? 0 : (s.param_count > kFifoSize ? kFifoSize : s.param_count);
  // Clears what a replaced command left behind, so bytes past the count are 0.
  std::memset(q.params, 0, sizeof q.params);
  std::memcpy(q.params, s.param_fifo, (size_t)q.param_count);
  q.valid = 1;
  // A replaced command's deadline goes too: the new one waits its own full delay.
  q.due = 0;
  s.param_count = 0;
  start_main_loop_delay();
  if (s.irq_flag != 0) { // it waits for the acknowledge too
    trace_cdrom('Q', 0, cmd, 0);
    record_command_history('Q', cmd, q.params, q.param_count);
  }
}

// Each 1 bit written clears that flag bit: flag 3 with value 1 leaves 2, which still counts as
// pending. Only when the low five bits reach 0 is the latch released and a waiting lid interrupt
// delivered.
void acknowledge(uint8_t value) {
  const uint8_t old = s.irq_flag;
  s.irq_flag = (uint8_t)(s.irq_flag & ~(value & 0x1F));
  if ((old & 0x1F) != 0 && (s.irq_flag & 0x1F) == 0) {
    s.cdrom_intc_request_latched = 0;
    if (s.s_lid_irq_pending && s.irq_flag == 0)
      deliver_lid_open();
  }
  if (value & 0x40)
    s.param_count = 0;
  // The pended data ready follows 500 cycles after the acknowledge. A deadline already set is
  // kept, so further writes don't push it back.
  if (s.pending_dataready && s.pending_present_due == 0)
    s.pending_present_due = now() + 500;
  if (s.pending.active && now() >= s.pending.due) {
    // The response stays active and is tried again at the next acknowledge or advance.
    if (s.irq_flag != 0)
      return;
    process_pending();
  }
  // Comes after the second response: if that raised an interrupt, the queued command's delay does
  // not start before its acknowledge.
  start_main_loop_delay();
}

} // namespace

// Replaces irq_flag instead of adding to it, so an interrupt not yet acknowledged would be lost;
// sector_step and present_pended_dataready test for 0 first. Clearing the latch lets the new
// interrupt be asserted, and the deadline must be set before fire_cdrom_irq tests it.
void raise_irq(uint8_t n) {
  s.cdrom_irq_generation += 1;
  s.irq_flag = n;
  s.cdrom_intc_request_latched = 0;
  s.cdrom_irq_present_due = now() + kPresentDelay;
  trace_cdrom('I', 0, n, 0);
  event_ring_record_aux(EV_DEQ, 19, n);
  fire_cdrom_irq();
}

// Takes the place of any response still pending. Once d cycles have passed and irq_flag is 0,
// acknowledge or cdrom_advance hands it to process_pending.
void arm_pending(uint8_t cmd, uint64_t d) {
  s.pending.cmd = cmd;
  s.pending.active = 1;
  s.pending.stage = 1;
  s.pending.due = now() + d;
}

} // namespace cdrom

using namespace cdrom;

extern "C" {

// The disc handle and both volume sets are carried across the State reset; without that the open
// disc could no longer be closed. A null path keeps the present disc. With a path the old disc is
// closed first, and if iso_open gives null the status shows an open shell.
void cdrom_init(const char *path) {
  const uint8_t pending_vol[4] = {s.cd_pending_vol[0], s.cd_pending_vol[1], s.cd_pending_vol[2], s.cd_pending_vol[3]};
  const uint8_t decode_vol[4] = {s.cd_decode_vol[0], s.cd_decode_vol[1], s.cd_decode_vol[2], s.cd_decode_vol[3]};
  IsoHandle *disc = s.iso_handle;
  s = State{};
  std::memcpy(s.cd_pending_vol, pending_vol, 4);
  std::memcpy(s.cd_decode_vol, decode_vol, 4);
  s.iso_handle = disc;
  s.irq_enable = 0x1F;
  s.s_setloc_lba = -1;
  s.last_sector_lba = -1;
  s.cdda_paused_lba = -1;
  s.head_lba = 0;
  reset_xa_stream();
  commands_reset();
  sectors_reset();
  speed_reset();
  spu_cd_audio_reset();
  if (path) {
    if (s.iso_handle)
      iso_close(s.iso_handle);
    s.iso_handle = iso_open(path);
  }
  s.stat_reg = s.iso_handle ? kStatMotor : kStatShellOpen;
  if (s.iso_handle)
    trace_cdrom('N', 0, 1, 0);
}

// A disc counts as absent until process_lid_state has finished closing the shell.
int cdrom_has_disc(void) { return s.iso_handle != nullptr && s.s_lid.closing == 0; }

uint32_t cdrom_read(uint32_t address) {
  uint32_t v;
  switch (address & 3) {
  case 0:
    // With index 1, an empty parameter FIFO and nothing else waiting, the result is 0x01 + 0x08 +
    // 0x10 = 0x19.
    v = s.index_reg & 3u;
    if (s.param_count == 0)
      v |= 0x08;
    if (s.param_count < kFifoSize)
      v |= 0x10;
    if (s.response_read < s.response_count)
      v |= 0x20;
    // This call may also count a starved ring, so a status read is not entirely without effect.
    if (data_available())
      v |= 0x40;
    if (s.queued_cmd.valid)
      v |= 0x80;
    break;
  case 1:
    // Reading past the last response byte gives 0 and leaves the index where it is.
    v = s.response_read < s.response_count ? s.response_fifo[s.response_read++] : 0;
    break;
  case 2:
    v = data_port_read();
    break;
  default:
    // An odd index reads the flag with the top three bits set, so flag 3 reads as 0xE3; an even
    // index reads the enable mask.
    v = (s.index_reg & 1) ? (s.irq_flag | 0xE0u) : s.irq_enable;
    break;
  }
  trace_cdrom('R', address, (int32_t)v, 1);
  return v;
}

// Gives 0 for reads that take a byte out, from the response FIFO or the data port, and
// PSX_NO_EVENT for the rest. While tracing it is 0 throughout, because cdrom_read logs each read.
uint32_t cdrom_read_holds(uint32_t address) {
  if (trace_on)
    return 0;
  switch (address & 3) {
  case 1: return s.response_read < s.response_count ? 0 : PSX_NO_EVENT;
  case 2: return 0;
  default: return PSX_NO_EVENT;
  }
}

// Writing the index already selected changes nothing, unless the write has to be traced.
int cdrom_write_idle(uint32_t address, uint32_t value) {
  return !trace_on && (address & 3) == 0 && (value & 3) == s.index_reg;
}

void cdrom_write(uint32_t address, uint32_t value) {
  const uint8_t v = (uint8_t)value;
  const uint32_t port = address & 3;
  trace_cdrom('W', address, v, 1);
  if (port == 0) {
    s.index_reg = v & 3;
    return;
  }
  // Port and index form one key: port 3 with index 1 gives 3 * 4 + 1 = 13. Port 1 with index 1 or
  // 2 has no case and is ignored.
  switch (port << 2 | s.index_reg) {
  case 1 << 2 | 0:
    queue_command(v);
    break;
  case 1 << 2 | 3:
    s.cd_pending_vol[3] = v;
    break;
  case 2 << 2 | 0:
    // Parameters beyond the FIFO's size are dropped.
    if (s.param_count < kFifoSize)
      s.param_fifo[s.param_count++] = v;
    break;
  case 2 << 2 | 1:
    s.irq_enable = v & 0x1F;
    break;
  case 2 << 2 | 2:
    s.cd_pending_vol[0] = v;
    break;
  case 2 << 2 | 3:
    s.cd_pending_vol[2] = v;
    break;
  case 3 << 2 | 0:
    request_write(v);
    break;
  case 3 << 2 | 1:
    acknowledge(v);
    break;
  case 3 << 2 | 2:
    s.cd_pending_vol[1] = v;
    break;
  case 3 << 2 | 3:
    // The four volumes written one by one take effect together here, so the decoder never mixes
    // old and new values.
    if (v & 0x20)
      std::memcpy(s.cd_decode_vol, s.cd_pending_vol, 4);
    break;
  default:
    break;
  }
}

// An advance that would change nothing: each of its steps below finds nothing to do (a due
// response that waits for the guest's acknowledge, as a drive left paused does, included).
static inline bool advance_changes_nothing() {
  // A step added to cdrom_advance needs its condition here as well, or it is skipped while the
  // controller is otherwise idle. The test may err towards work: an interrupt already asserted
  // still lets the steps run.
  const uint64_t t = now();
  const bool flag_clear = s.irq_flag == 0;
  return !(s.s_lid_irq_pending && flag_clear) && !s.s_lid.closing && (s.irq_flag & s.irq_enable & 7) == 0 &&
         !(s.pending.active && t >= s.pending.due && flag_clear) && !(s.queued_cmd.valid && flag_clear) &&
         !(s.pending_present_due != 0 && t >= s.pending_present_due) && !s.reading && !s.cdda_playing &&
         !(s.cdda_data_end_pending && flag_clear);
}

// Deadlines are compared with now(), so the cycle counter must already include the n cycles; n
// itself goes only to the sector and disc audio steps.
void cdrom_advance(uint32_t n) {
  if (advance_changes_nothing())
    return;
  process_lid_state();
  present_cdrom_irq();
  // A due second response waits for the guest's acknowledge, and so does the queue behind it.
  if (s.pending.active && now() >= s.pending.due && s.irq_flag == 0)
    process_pending();
  present_pended_dataready();
  if (s.reading)
    sector_step(n);
  process_cdda_stream(n);
  // The queued command last: it runs at the end of the cycles just passed, and what it starts
  // counts from there.
  if (!(s.pending.active && now() >= s.pending.due)) {
    start_main_loop_delay();
    if (queued_command_due())
      dequeue_and_execute();
  }
  // A second pass, so that what the steps above changed is seen in this call.
  process_lid_state();
  present_cdrom_irq();
}

void cdrom_tick(void) { cdrom_advance(33868); }

// Takes the nearest of all running deadlines: a second response due in 3000 cycles and a sector in
// 1200 give 1200. 0 asks for an advance now, kNone means no interrupt is in sight.
uint32_t cdrom_cycles_to_irq(uint32_t mask) {
  if ((mask & (1u << PSX_IRQ_CDROM)) == 0)
    return kNone;
  uint32_t result;
  const bool pending_waits = s.pending.active && now() < s.pending.due;
  if ((s.irq_flag & 7 & s.irq_enable) != 0) {
    // Once line 2 is asserted the presentation is no longer an event.
    result = s.cdrom_intc_request_latched ? kNone : until(s.cdrom_irq_present_due);
    if (pending_waits)
      result = min_u32(result, until(s.pending.due));
  } else {
    result = kNone;
    // A response already due gives 0 when the flag is clear; otherwise only an acknowledge can
    // move it, so it is no event.
    if (s.pending.active)
      result = pending_waits ? until(s.pending.due) : (s.irq_flag == 0 ? 0 : kNone);
  }
  if (s.pending_present_due != 0)
    result = min_u32(result, until(s.pending_present_due));
  // A command whose delay has not started gives 0, because cdrom_advance must run to start it.
  if (s.queued_cmd.valid && s.irq_flag == 0)
    result = min_u32(result, s.queued_cmd.due ? until(s.queued_cmd.due) : 0);
  // A playing sector: its report or the track's end may interrupt.
  if (s.cdda_playing && s.cdda_delay > 0)
    result = min_u32(result, (uint32_t)s.cdda_delay);
  // A held read does not count down, so read_delay would forecast nothing.
  if (s.reading && s.read_delay > 0 && !warm_route_holding())
    result = min_u32(result, (uint32_t)s.read_delay);
  return result;
}

uint32_t cdrom_cycles_to_event(void) { return cdrom_cycles_to_irq(0xFFFFFFFFu); }

int32_t cdrom_get_setloc_lba(void) { return s.s_setloc_lba; }

void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
  if (!out)
    return;
  *out = CdromDebugSnapshot{};
  out->seq = trace_sequence();
  const SectorSlot &slot = s.s_sector_ring[s.s_ring_read & (kRingSlots - 1)];
  out->index_reg = s.index_reg;
  out->stat_reg = s.stat_reg;
  out->request_reg = s.request_reg;
  out->irq_enable = s.irq_enable;
  out->irq_flag = s.irq_flag;
  out->mode_reg = s.mode_reg;
  out->seek_msf[0] = s.seek_min;
  out->seek_msf[1] = s.seek_sec;
  out->seek_msf[2] = s.seek_sect;
  out->pending_cmd = s.pending.cmd;
  out->queued_cmd = s.queued_cmd.cmd;
  out->queued_valid = (uint8_t)s.queued_cmd.valid;
  out->queued_param_count = s.queued_cmd.param_count;
  out->has_disc = cdrom_has_disc();
  out->param_count = s.param_count;
  out->response_read = s.response_read;
  out->response_count = s.response_count;
  out->sector_read_pos = slot.pos;
  out->sector_available = slot.size > 0 && slot.pos < slot.size;
  out->sector_size = slot.size;
  out->reading = s.reading;
  out->read_msf[0] = s.read_min;
  out->read_msf[1] = s.read_sec;
  out->read_msf[2] = s.read_sect;
  out->read_cmd = s.read_cmd;
  out->filter_file = s.filter_file;
  out->filter_channel = s.filter_channel;
  out->muted = s.cd_muted;
  out->read_delay = s.read_delay;
  // until() caps at 0x7FFFFFFF, so the signed value can't turn negative; a deadline long past
  // shows as 0.
  out->irq_present_delay = (int32_t)until(s.cdrom_irq_present_due);
  out->pending_active = s.pending.active;
  out->pending_delay = s.pending.active ? (int32_t)until(s.pending.due) : 0;
  out->pending_phase = s.pending.stage;
  out->speed_divisor = g_disc_speed_divisor;
  out->i_stat = i_stat;
  out->last_lba = s.last_sector_lba;
  out->last_size = s.last_sector_size;
  out->frame = (uint32_t)s.last_sector_frame;
  out->last_mode = s.last_sector_mode;
  out->have_raw = s.last_sector_have_raw;
  out->int1_pended = s.s_int1_pended;
  out->int1_lost = s.s_int1_lost;
  out->ring_starved = s.s_ring_starved;
  out->ring_dropped = s.s_ring_dropped;
  out->accel_consumer_waits = accel_consumer_waits();
  out->accel_consumer_wait_cycles = accel_consumer_wait_cycles();
  out->int1_pending_now = s.pending_dataready;
}

} // extern "C"
