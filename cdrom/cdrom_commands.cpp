// The CD-ROM command set: first responses at once, second responses through the pending slot.
#include <cstring>
#include <initializer_list>

#include "cdrom/cdrom_internal.h"
#include "debug/event_ring.h"
#include "spu/spu.h"

namespace cdrom {

namespace {

constexpr uint64_t kInitDelay = 131072;
constexpr uint64_t kMotorDelay = 30000; // at disc speed divisor 1

uint8_t params[kFifoSize];
int param_n;

void respond(uint8_t irq, std::initializer_list<uint8_t> bytes) {
  set_response(bytes.begin(), (int)bytes.size());
  raise_irq(irq);
}

void ack(uint8_t stat) { respond(kIntAck, {stat}); }
void error(uint8_t stat) { respond(kIntError, {(uint8_t)(stat | kStatError)}); }

uint8_t from_bcd(uint8_t b) { return (uint8_t)((b >> 4) * 10 + (b & 0x0F)); }
uint8_t to_bcd(int v) { return (uint8_t)((v / 10) * 16 + v % 10); }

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
  if (param_n >= 3) {
    const int32_t reference = s.last_sector_lba >= 0 ? s.last_sector_lba : s.s_setloc_lba;
    s.seek_min = from_bcd(params[0]);
    s.seek_sec = from_bcd(params[1]);
    s.seek_sect = from_bcd(params[2]);
    s.setloc_pending = 1;
    s.s_setloc_lba = (s.seek_min * 60 + s.seek_sec) * 75 + s.seek_sect - 150;
    const int32_t distance = reference - s.s_setloc_lba;
    s.setloc_seek_far = (distance < 0 ? -distance : distance) > 16;
  }
  ack(s.stat_reg);
}

void init_cmd() {
  spu_cd_audio_reset();
  s.stat_reg = (s.iso_handle && !s.s_lid.closing) ? kStatMotor : kStatShellOpen;
  ack(s.stat_reg);
  arm_pending(0x0A, kInitDelay);
}

void motor_on() {
  if (s.stat_reg & kStatMotor) {
    respond(kIntError, {(uint8_t)(s.stat_reg | kStatError), 0x20});
    return;
  }
  ack(s.stat_reg);
  arm_pending(0x07, kMotorDelay);
}

void get_tn() {
  int last = 1;
  if (s.iso_handle) {
    last = iso_track_count(s.iso_handle);
    if (last < 1)
      last = 1;
  }
  respond(kIntAck, {s.stat_reg, 0x01, to_bcd(last > 99 ? 99 : last)});
}

} // namespace

void commands_reset() {
  std::memset(params, 0, sizeof params);
  param_n = 0;
}

void exec_command(uint8_t cmd) {
  event_ring_record_aux(EV_ENQ, 17, cmd);
  s.pending.active = 0; // a new command cancels a pending second response
  param_n = s.param_count < 0 ? 0 : (s.param_count > kFifoSize ? kFifoSize : s.param_count);
  std::memcpy(params, s.param_fifo, (size_t)param_n);
  s.response_count = 0;
  s.response_read = 0;
  switch (cmd) {
  case 0x01:
    getstat();
    break;
  case 0x02:
    setloc();
    break;
  case 0x07:
    motor_on();
    break;
  case 0x0A:
    init_cmd();
    break;
  case 0x0B:
    s.cd_muted = 1;
    ack(s.stat_reg);
    break;
  case 0x0C:
    s.cd_muted = 0;
    ack(s.stat_reg);
    break;
  case 0x0D:
    if (param_n >= 2) {
      s.filter_file = params[0];
      s.filter_channel = params[1];
    }
    ack(s.stat_reg);
    break;
  case 0x0E:
    if (param_n >= 1) {
      s.mode_reg = params[0];
      if ((s.mode_reg & 0x40) == 0)
        spu_cd_audio_reset();
    }
    ack(s.stat_reg);
    break;
  case 0x0F:
    respond(kIntAck, {s.stat_reg, s.mode_reg, 0x00, s.filter_file, s.filter_channel});
    break;
  case 0x13:
    get_tn();
    break;
  case 0x19:
    if (param_n >= 1 && params[0] == 0x20)
      respond(kIntAck, {0x94, 0x09, 0x19, 0xC0});
    else
      ack(s.stat_reg);
    break;
  default: // not in the command set
    error(s.stat_reg);
    break;
  }
  s.param_count = 0;
}

void process_pending() {
  const uint8_t cmd = s.pending.cmd;
  s.pending.active = 0;
  s.pending.due = 0;
  s.response_count = 0;
  s.response_read = 0;
  switch (cmd) {
  case 0x07:
    s.stat_reg |= kStatMotor;
    break;
  default: // 0x0A
    break;
  }
  respond(kIntComplete, {s.stat_reg});
}

} // namespace cdrom
