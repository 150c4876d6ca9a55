// How long the drive takes: the controller's main loop before a command's first response, the
// second responses of GetID, Pause and Stop, and the head's seeks with the motor's spin-up.
//
// The figures are the console's averages, in CPU cycles, as measured on a PAL PSone (published
// with their spread; the spread is left out so that the drive stays deterministic). Seeks have
// no published figures: they are modelled from the disc's geometry (below).
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"

namespace cdrom {

namespace {

// First responses: the main loop sees a command between its other work.
constexpr uint64_t kFirstResponse = 0xC4E1;        // motor running (measured 4A73h..3115Bh)
constexpr uint64_t kFirstResponseStopped = 0x5CF4; // motor off (483Bh..93F2h)
constexpr uint64_t kFirstResponseInit = 0x13CCE;   // Init and ReadTOC prepare first (from F820h)

// Second responses.
constexpr uint64_t kGetId = 0x4A00;             // 4922h..4C2Bh
constexpr uint64_t kPauseSingle = 0x21181C;     // about five sectors of the read that stops
constexpr uint64_t kPauseDouble = 0x10BD93;
constexpr uint64_t kPauseIdle = 0x1DF2;         // nothing to stop
constexpr uint64_t kStopSingle = 0xD38ACA;      // the motor brakes from single speed
constexpr uint64_t kStopDouble = 0x18A6076;     // and from double speed
constexpr uint64_t kStopIdle = 0x1D7B;          // already stopped

// Spin-up: no published figure; taken as long as the brake takes from the same speed.
constexpr int32_t kSpinUpSingle = (int32_t)kStopSingle;
constexpr int32_t kSpinUpDouble = (int32_t)kStopDouble;

// Seeks. A target up to kReadOnSectors ahead of the head is reached by reading on, one sector
// period each. Any other costs the sled's travel over the radius between the two positions
// (constant linear velocity: the radius grows with the square root of the LBA, from 25 mm at
// the start of the program area to 58 mm at 74 minutes) at a full stroke in a quarter second,
// plus kSettleSectors sector periods to settle and find the sector by its subchannel.
constexpr int32_t kReadOnSectors = 8;
constexpr int32_t kSettleSectors = 3;
constexpr int64_t kInnerRadius = 2500;     // 1/100 mm
constexpr int64_t kOuterRadius = 5800;     // at kOuterLba
constexpr int64_t kOuterLba = 74 * 60 * 75;
constexpr int64_t kSledPerCentiMm = 2566;  // cycles: 33 mm in 8,467,200 cycles
constexpr int32_t kSeekShortest = 2048;    // a seek to where the head is: the position check alone

int64_t isqrt(int64_t v) {
  if (v <= 0)
    return 0;
  int64_t x = v, y = (x + 1) / 2;
  while (y < x) {
    x = y;
    y = (x + v / x) / 2;
  }
  return x;
}

// Radius of the track holding lba, in 1/100 mm.
int64_t radius(int32_t lba) {
  const int64_t l = lba < 0 ? 0 : lba;
  const int64_t r0 = kInnerRadius * kInnerRadius;
  return isqrt(r0 + (kOuterRadius * kOuterRadius - r0) * l / kOuterLba);
}

bool double_speed() { return (s.mode_reg & kModeDoubleSpeed) != 0; }
int32_t period() { return double_speed() ? kDoubleSpeedSector : kSingleSpeedSector; }
bool motor_running() { return (s.stat_reg & kStatMotor) != 0; }

} // namespace

uint64_t first_response_cycles(uint8_t cmd) {
  if (cmd == 0x0A || cmd == 0x1E)
    return kFirstResponseInit;
  return motor_running() ? kFirstResponse : kFirstResponseStopped;
}

uint64_t getid_cycles() { return kGetId; }

uint64_t pause_cycles() {
  if (!s.reading && !s.cdda_playing && (s.stat_reg & (kStatReading | kStatPlaying)) == 0)
    return kPauseIdle;
  return double_speed() ? kPauseDouble : kPauseSingle;
}

uint64_t stop_cycles() {
  if (!motor_running())
    return kStopIdle;
  return double_speed() ? kStopDouble : kStopSingle;
}

int32_t head_position() {
  if (s.reading)
    return read_position_lba();
  if (s.cdda_playing)
    return s.cdda_lba;
  return s.head_lba;
}

int32_t spin_up_cycles() {
  if (motor_running() || !s.iso_handle)
    return 0;
  return double_speed() ? kSpinUpDouble : kSpinUpSingle;
}

int32_t seek_cycles(int32_t lba) {
  const int32_t from = head_position();
  const int64_t ahead = (int64_t)lba - from;
  int64_t d;
  if (ahead >= 0 && ahead <= kReadOnSectors) {
    d = ahead * period();
  } else {
    const int64_t travel = radius(lba) - radius(from);
    d = (int64_t)kSettleSectors * period() + (travel < 0 ? -travel : travel) * kSledPerCentiMm;
  }
  if (d < kSeekShortest)
    d = kSeekShortest;
  d += spin_up_cycles();
  return d > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)d;
}

} // namespace cdrom
