// The CD-ROM command set: first responses at once, second responses through the pending slot.
#include <cstring>
#include <initializer_list>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"
#include "debug/event_ring.h"
#include "spu/spu.h"

namespace cdrom {

namespace {

constexpr int32_t kInitDelay = 131072;
constexpr int32_t kMotorDelay = 30000;     // MotorOn without a disc to spin
constexpr uint64_t kReadTocDelay = 30000000;

// Each handler works on this copy of the parameter FIFO, filled by exec_command before dispatch.
// Entries from param_n upwards still hold bytes of earlier commands, so a handler may read only
// what param_range guarantees, or must test param_n first as play does.
uint8_t params[kFifoSize];
int param_n;

void respond(uint8_t irq, std::initializer_list<uint8_t> bytes) {
  set_response(bytes.begin(), (int)bytes.size());
  raise_irq(irq);
}

void ack(uint8_t stat) { respond(kIntAck, {stat}); }
// The error bit goes only into the byte sent; stat_reg itself is unchanged, so the next response
// does not repeat it.
void error(uint8_t stat) { respond(kIntError, {(uint8_t)(stat | kStatError)}); }

// The error bytes of a first response (INT5, after the status with its error bit).
constexpr uint8_t kErrBadValue = 0x10;  // a parameter value out of range, or not BCD
constexpr uint8_t kErrParamCount = 0x20; // the wrong number of parameters
constexpr uint8_t kErrBadCommand = 0x40; // no such command
void error_code(uint8_t code) { respond(kIntError, {(uint8_t)(s.stat_reg | kStatError), code}); }

// Does not check the digits: 0x45 gives 45, but 0xAA gives 110. Callers that need a valid number
// test is_bcd first, as setloc does.
uint8_t from_bcd(uint8_t b) { return (uint8_t)((b >> 4) * 10 + (b & 0x0F)); }
bool is_bcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

// The parameters a command of the drive takes: at least lo, at most hi; false for a command the
// drive does not have.
bool param_range(uint8_t cmd, int &lo, int &hi) {
  // The zero bounds stand for the commands in the long case list below, which take no parameters.
  lo = hi = 0;
  switch (cmd) {
  case 0x02: lo = hi = 3; return true;        // Setloc: minute, second, sector
  case 0x03: hi = 1; return true;             // Play: an optional track
  case 0x0D: lo = hi = 2; return true;        // Setfilter: file, channel
  case 0x0E: case 0x14: lo = hi = 1; return true; // Setmode, GetTD
  case 0x19: lo = 1; hi = kFifoSize; return true; // Test: a sub-function and its own
  case 0x01: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0F:
  case 0x10: case 0x11: case 0x13: case 0x15: case 0x16: case 0x1A: case 0x1B: case 0x1E:
    return true;
  default:
    return false;
  }
}

bool disc_ready() { return cdrom_has_disc() != 0; }

// The shell-open bit is latched: after the shell has been open, the status is sent with the bit
// still set and only then cleared, so the opening is reported at least once. Clearing before ack
// would hide a disc change from the guest.
void getstat() {
  if (s.iso_handle && s.s_lid.closing) {
    s.stat_reg |= kStatShellOpen;
    ack(s.stat_reg);
  } else if (s.iso_handle) {
    s.stat_reg |= kStatMotor;
    ack(s.stat_reg);
    if (s.s_lid.was_open) {
      s.s_lid.was_open = 0;
      s.stat_reg &= (uint8_t)~kStatShellOpen;
    }
  } else {
    s.stat_reg |= kStatShellOpen;
    ack(s.stat_reg);
    if (!s.s_lid.closing && s.s_lid.was_open) {
      s.s_lid.was_open = 0;
      s.stat_reg &= (uint8_t)~kStatShellOpen;
    }
  }
}

void setloc() {
  // Packed BCD, seconds below 60 and sectors below 75; anything else is refused.
  if (!is_bcd(params[0]) || !is_bcd(params[1]) || !is_bcd(params[2]) || params[1] >= 0x60 || params[2] >= 0x75) {
    // The raw bytes can be compared with 0x60 and 0x75 because is_bcd has passed them, and valid
    // BCD sorts like the numbers it encodes. A refusal leaves the former target and setloc_pending
    // as they were.
    error_code(kErrBadValue);
    return;
  }
  // Taken before s_setloc_lba is overwritten, since the old target is the fallback when no sector
  // has been delivered.
  const int32_t reference = s.last_sector_lba >= 0 ? s.last_sector_lba : s.s_setloc_lba;
  s.seek_min = from_bcd(params[0]);
  s.seek_sec = from_bcd(params[1]);
  s.seek_sect = from_bcd(params[2]);
  s.setloc_pending = 1;
  // Disc time starts 150 sectors before LBA 0: 00:02:16 gives (0 * 60 + 2) * 75 + 16 - 150 = 16.
  // Times below 00:02:00 give a negative LBA, which play and the seek paths raise to 0.
  s.s_setloc_lba = (s.seek_min * 60 + s.seek_sec) * 75 + s.seek_sect - 150;
  const int32_t distance = reference - s.s_setloc_lba;
  s.setloc_seek_far = (distance < 0 ? -distance : distance) > 16;
  warm_route_note_setloc(s.s_setloc_lba);
  ack(s.stat_reg);
}

// The read, CD-DA and XA stream all stop; the SPU's CD input empties.
void stop_everything() {
  stop_read();
  stop_cdda();
  reset_xa_stream();
  spu_cd_audio_reset();
}

// Finds the track and start sector, either from the parameter or from the current position, then
// replaces any data read with CD audio. Nothing is stopped until the request has been accepted, so
// an error leaves a running read alone.
void play() {
  if (!disc_ready()) {
    error(s.stat_reg);
    return;
  }
  IsoHandle *disc = s.iso_handle;
  const int count = iso_track_count(disc);
  const int track_param = param_n >= 1 ? from_bcd(params[0]) : 0;
  int32_t track = 0;
  int32_t start = 0;
  if (track_param != 0) {
    if (track_param > count || !iso_track_is_audio(disc, track_param)) {
      respond(kIntError, {(uint8_t)(s.stat_reg | kStatError), 0x10});
      return;
    }
    track = track_param;
    start = (int32_t)iso_track_start_lba(disc, track);
  } else {
    // An unprocessed Setloc first; else where playback is, or where Pause left it.
    int32_t position = s.s_setloc_lba;
    if (!s.setloc_pending && s.cdda_playing)
      position = s.cdda_lba;
    else if (!s.setloc_pending && s.cdda_paused_lba >= 0)
      position = s.cdda_paused_lba;
    if (position < 0)
      position = 0;
    // The highest-numbered track whose pregap begins at or before the position wins, so a position
    // inside a pregap belongs to the track that follows it. Track stays 0 when none matches.
    for (int t = 1; t <= count; t++)
      if ((int32_t)iso_track_pregap_lba(disc, t) <= position)
        track = t;
    if (track == 0 || track > count || !iso_track_is_audio(disc, track)) {
      // Outside an audio track the status reports playing, but no playback position is set up and
      // setloc_pending is kept.
      stop_read();
      s.cdda_data_end_pending = 0;
      s.stat_reg = (uint8_t)((s.stat_reg & 0x1D) | kStatPlaying | kStatMotor);
      ack(s.stat_reg);
      return;
    }
    start = position;
  }
  stop_read();
  spu_cd_audio_reset();
  s.setloc_pending = 0;
  s.cdda_paused_lba = -1;
  const int32_t seek = accelerated(seek_cycles(start));
  s.cdda_data_end_pending = 0;
  s.cdda_playing = 1;
  s.cdda_track = track;
  s.cdda_lba = start;
  // The first audio sector is due one single-speed sector period after the seek ends.
  s.cdda_delay = seek + kSingleSpeedSector;
  s.stat_reg = (uint8_t)((s.stat_reg & 0x1D) | kStatPlaying | kStatMotor);
  ack(s.stat_reg);
}

// True when a read command would only ask for what the running read already does: no new Setloc,
// or one that names the current read position. The read position counts from 00:00:00, hence the
// 150 added to the LBA; 00:02:16 is 166 on both sides.
bool read_continues_current_stream() {
  if (!s.reading)
    return false;
  return !s.setloc_pending || s.read_min * 4500 + s.read_sec * 75 + s.read_sect == s.s_setloc_lba + 150;
}

void read_cmd(uint8_t cmd) {
  if (!disc_ready()) {
    error(s.stat_reg);
    return;
  }
  if (read_continues_current_stream()) {
    // The stream goes on without a restart, so its timing and buffered state are not disturbed
    // here; the Setloc counts as used.
    s.setloc_pending = 0;
    ack(s.stat_reg);
    return;
  }
  start_read_stream(cmd);
  ack(s.stat_reg);
}

// Drive delays: real time while an XA stream plays, else accelerated.
int32_t drive_delay(uint64_t base) {
  // Limited before the cast, because a larger 64-bit sum would turn negative as int32_t.
  const int32_t d = base > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)base;
  return s.xa_stream_active ? d : accelerated(d);
}

void motor_on() {
  if (s.stat_reg & kStatMotor) {
    respond(kIntError, {(uint8_t)(s.stat_reg | kStatError), 0x20});
    return;
  }
  ack(s.stat_reg);
  const int32_t spin = spin_up_cycles();
  const int32_t d = drive_delay((uint64_t)(spin ? spin : kMotorDelay));
  cd_timing_probe(kProbeMotor, d);
  arm_pending(0x07, (uint64_t)d);
}

void stop_cmd() {
  // The delay is worked out before stop_everything, which clears xa_stream_active; afterwards
  // drive_delay would accelerate a stop that should run in real time under XA. Pause and Init keep
  // the same order.
  const int32_t d = drive_delay(stop_cycles());
  stop_everything();
  // Must follow stop_everything, which stores the position of a running read or playback in
  // head_lba.
  s.head_lba = 0; // the head goes back to the first track
  // Clears bits 5 to 7 at once; bit 1 stays set in this first response and is cleared by
  // process_pending when the stop completes.
  s.stat_reg &= 0x1F;
  ack(s.stat_reg);
  cd_timing_probe(kProbeStop, d);
  arm_pending(0x08, (uint64_t)d);
}

void pause_cmd() {
  const int32_t d = drive_delay(pause_cycles());
  // Tested before stop_everything clears cdda_playing. A Pause with nothing playing keeps the
  // position of an earlier one, from which play can resume.
  if (s.cdda_playing)
    s.cdda_paused_lba = s.cdda_lba;
  stop_everything();
  s.stat_reg &= 0x5F;
  ack(s.stat_reg);
  cd_timing_probe(kProbePause, d);
  arm_pending(0x09, (uint64_t)d);
}

void init_cmd() {
  const int32_t d = drive_delay((uint64_t)kInitDelay + (uint64_t)spin_up_cycles());
  stop_everything();
  s.cdda_paused_lba = -1;
  s.stat_reg = disc_ready() ? kStatMotor : kStatShellOpen;
  ack(s.stat_reg);
  arm_pending(0x0A, (uint64_t)d);
}

void get_tn() {
  int last = 1;
  if (s.iso_handle) {
    last = iso_track_count(s.iso_handle);
    if (last < 1)
      last = 1;
  }
  // The first track is always given as 1, and the last is held to 1..99 so that it fits two BCD
  // digits.
  respond(kIntAck, {s.stat_reg, 0x01, to_bcd(last > 99 ? 99 : last)});
}

void getloc_l() {
  if (s.last_sector_lba < 0) { // no sector header read yet
    respond(kIntError, {(uint8_t)(s.stat_reg | kStatError), 0x80});
    return;
  }
  int32_t position = s.last_sector_lba >= 0 ? s.last_sector_lba + 150
                                            : s.read_min * 4500 + s.read_sec * 75 + s.read_sect;
  uint8_t msf[3];
  lba_to_bcd_msf(position < 0 ? 0 : position, msf);
  respond(kIntAck, {msf[0], msf[1], msf[2], s.last_sector_raw_mode ? s.last_sector_raw_mode : (uint8_t)2,
                    s.last_sector_xa_file, s.last_sector_xa_channel, s.last_sector_xa_submode,
                    s.last_sector_xa_coding});
}

// Reports the track-relative and the absolute time. With a track starting at LBA 850 and the
// position at 1000, the relative time is 150 sectors, 00:02:00, and the absolute one 1150 sectors,
// 00:15:25. Without CD audio the track is 1 and its start 0.
void getloc_p() {
  int32_t track = 1, start = 0, position;
  if (s.cdda_playing) {
    track = s.cdda_track;
    position = s.cdda_lba;
    start = (int32_t)iso_track_start_lba(s.iso_handle, track);
  } else if (s.reading) {
    position = read_position_lba();
  } else {
    position = s.last_sector_lba >= 0 ? s.last_sector_lba : s.s_setloc_lba;
  }
  uint8_t rel[3], abs[3];
  lba_to_bcd_msf(position - start > 0 ? position - start : 0, rel);
  lba_to_bcd_msf(position + 150 > 0 ? position + 150 : 0, abs);
  respond(kIntAck, {to_bcd(track), 0x01, rel[0], rel[1], rel[2], abs[0], abs[1], abs[2]});
}

void get_td() {
  if (!disc_ready()) {
    respond(kIntError, {(uint8_t)(s.stat_reg | kStatError), 0x80});
    return;
  }
  // 0 and 0xAA both ask for the end of the disc. 0xAA has to be caught before from_bcd, which
  // would make it track 110.
  const uint8_t p = params[0];
  int64_t lba;
  if (p == 0 || p == 0xAA)
    lba = iso_sector_count(s.iso_handle);
  else
    lba = iso_track_start_lba(s.iso_handle, from_bcd(p));
  uint8_t msf[3];
  lba_to_bcd_msf(lba + 150 > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)(lba + 150), msf);
  respond(kIntAck, {s.stat_reg, msf[0], msf[1]});
}

void seek_cmd(uint8_t cmd) {
  if (!disc_ready()) {
    error((uint8_t)(s.stat_reg | kStatSeekError));
    return;
  }
  // Ends the XA stream before the delay is computed, so drive_delay takes its accelerated branch
  // here.
  reset_xa_stream();
  spu_cd_audio_reset();
  stop_cdda();
  s.cdda_paused_lba = -1;
  const int32_t d = drive_delay((uint64_t)seek_cycles(s.s_setloc_lba < 0 ? 0 : s.s_setloc_lba));
  s.stat_reg = (uint8_t)((s.stat_reg & 0x1F) | kStatSeeking);
  ack(s.stat_reg);
  cd_timing_probe(kProbeSeek, d);
  arm_pending(cmd, (uint64_t)d);
}

// The region letters of GetID, from the licence text of the disc's sector 4.
void disc_region(uint8_t out[4]) {
  std::memcpy(out, "SCEA", 4);
  uint8_t sector[kUserBytes];
  if (!iso_read_sector(s.iso_handle, 4, sector))
    return;
  // Tries every byte offset, and the first match decides. The bound leaves room for the longer of
  // the two strings, so neither comparison reads past the sector.
  for (int i = 0; i + 6 <= kUserBytes; i++) {
    if (std::memcmp(sector + i, "Europe", 6) == 0) {
      out[3] = 'E';
      return;
    }
    if (std::memcmp(sector + i, "Inc.", 4) == 0) {
      out[3] = 'I';
      return;
    }
  }
}

void get_id_done() {
  if (!disc_ready()) {
    respond(kIntError, {(uint8_t)(s.stat_reg | kStatIdError), 0x80});
    return;
  }
  uint8_t region[4];
  disc_region(region);
  respond(kIntComplete, {s.stat_reg, 0x00, 0x20, 0x00, region[0], region[1], region[2], region[3]});
}

} // namespace

// The head position is saved while the read is still marked as running; with no read, head_lba
// keeps what the last seek or stop gave it.
void stop_read() {
  if (s.reading)
    s.head_lba = read_position_lba();
  s.reading = 0;
  s.read_cmd = 0;
  s.read_delay = 0;
  s.pending_dataready = 0;
  s.pending_present_due = 0;
}

void stop_cdda() {
  if (s.cdda_playing)
    s.head_lba = s.cdda_lba;
  s.cdda_playing = 0;
  s.cdda_track = 0;
  s.cdda_delay = 0;
  s.cdda_data_end_pending = 0;
}

void reset_xa_stream() {
  s.xa_hist_l[0] = s.xa_hist_l[1] = 0;
  s.xa_hist_r[0] = s.xa_hist_r[1] = 0;
  s.xa_stream_file = s.xa_stream_channel = s.xa_stream_coding = 255;
  s.xa_stream_active = 0;
  xa_zigzag_reset(&s.xa_zigzag);
}

void commands_reset() {
  std::memset(params, 0, sizeof params);
  param_n = 0;
}

// Runs one command from start to end: cancels the pending second response, copies the parameters,
// empties the response, checks the count and dispatches. Handlers that need drive time send their
// first response here and arm the pending slot, which process_pending completes.
void exec_command(uint8_t cmd) {
  trace_cdrom('C', 0, cmd, 0);
  event_ring_record_aux(EV_ENQ, 17, cmd);
  if (s.pending.active) { // a new command cancels a pending second response
    trace_cdrom('X', 0, s.pending.cmd, 0);
    s.pending.active = 0;
  }
  param_n = s.param_count < 0 ? 0 : (s.param_count > kFifoSize ? kFifoSize : s.param_count);
  std::memcpy(params, s.param_fifo, (size_t)param_n);
  s.response_count = 0;
  s.response_read = 0;
  int lo = 0, hi = 0;
  const bool known = param_range(cmd, lo, hi);
  // 0x100 and 0x101 lie above any 8-bit command, so the two refusals cannot collide with a real
  // case. Setloc with two parameters goes to 0x101, and command 0x04, which param_range does not
  // know, to 0x100.
  switch (!known ? 0x100 : param_n < lo || param_n > hi ? 0x101 : cmd) {
  case 0x100: error_code(kErrBadCommand); break;
  case 0x101: error_code(kErrParamCount); break;
  case 0x01: getstat(); break;
  case 0x02: setloc(); break;
  case 0x03: play(); break;
  case 0x06:
  case 0x1B: read_cmd(cmd); break;
  case 0x07: motor_on(); break;
  case 0x08: stop_cmd(); break;
  case 0x09: pause_cmd(); break;
  case 0x0A: init_cmd(); break;
  case 0x0B:
    s.cd_muted = 1;
    ack(s.stat_reg);
    break;
  case 0x0C:
    s.cd_muted = 0;
    ack(s.stat_reg);
    break;
  case 0x0D:
    s.filter_file = params[0];
    s.filter_channel = params[1];
    reset_xa_stream();
    ack(s.stat_reg);
    break;
  case 0x0E:
    s.mode_reg = params[0];
    if ((s.mode_reg & kModeXa) == 0) {
      reset_xa_stream();
      spu_cd_audio_reset();
    }
    ack(s.stat_reg);
    break;
  case 0x0F: respond(kIntAck, {s.stat_reg, s.mode_reg, 0x00, s.filter_file, s.filter_channel}); break;
  case 0x10: getloc_l(); break;
  case 0x11: getloc_p(); break;
  case 0x13: get_tn(); break;
  case 0x14: get_td(); break;
  case 0x15:
  case 0x16: seek_cmd(cmd); break;
  case 0x19:
    if (params[0] == 0x20)
      respond(kIntAck, {0x94, 0x09, 0x19, 0xC0});
    else
      ack(s.stat_reg);
    break;
  case 0x1A:
    ack(s.stat_reg);
    arm_pending(0x1A, getid_cycles());
    break;
  case 0x1E:
    ack(s.stat_reg);
    arm_pending(0x1E, kReadTocDelay);
    break;
  default:
    break;
  }
  // The FIFO is emptied after refused commands too, so their parameters do not leak into the next
  // one. The history below uses the copy.
  s.param_count = 0;
  fire_cdrom_irq();
  record_command_history('C', cmd, params, param_n);
}

// Delivers the second response of the command in the pending slot. The slot is freed and the old
// response dropped first; then the status is brought to its final state before it is sent, so the
// guest sees the finished operation.
void process_pending() {
  const uint8_t cmd = s.pending.cmd;
  s.pending.active = 0;
  s.pending.due = 0;
  s.response_count = 0;
  s.response_read = 0;
  switch (cmd) {
  case 0x06:
  case 0x1B:
    pending_read_response();
    cd_bisect_line("DONE", cmd, nullptr, 0);
    return;
  case 0x1A:
    get_id_done();
    cd_bisect_line("DONE", cmd, nullptr, 0);
    return;
  case 0x07: s.stat_reg |= kStatMotor; break;
  case 0x08: s.stat_reg &= 0x1D; break;
  case 0x09: s.stat_reg &= 0xDF; break;
  case 0x15:
  case 0x16:
    s.setloc_seek_far = 0;
    s.setloc_pending = 0;
    // This is still the target the seek was armed with: a later Setloc would have cancelled the
    // pending response in exec_command.
    s.head_lba = s.s_setloc_lba < 0 ? 0 : s.s_setloc_lba;
    s.stat_reg = (uint8_t)((s.stat_reg & ~kStatSeeking) | kStatMotor);
    break;
  default: // 0x0A, 0x1E
    break;
  }
  respond(kIntComplete, {s.stat_reg});
  cd_bisect_line("DONE", cmd, nullptr, 0);
}

} // namespace cdrom
