// Disc speed: the divisor that shortens sector periods, seeks and motor changes once the game
// runs, the instant budget, the consumer hold that keeps a fast drive from overrunning a slow
// reader, and the read-burst records behind the load queries.
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"
#include "core/dma/dma.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"

extern "C" {
// A divisor of 1 is real speed, and 0 selects the instant mode, in which accelerated() paces
// sectors by the frame budget instead of dividing.
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;
}

namespace cdrom {

namespace {

// The ring slot is the running count modulo this size. As 128 divides 2^32, slots stay consecutive
// even when the 32-bit count wraps.
constexpr int kBurstSlots = 128;
constexpr uint32_t kBurstGapFrames = 30; // a burst ends after this many host frames without a sector

int32_t s_accel_block_accum;
uint64_t s_accel_consumer_waits, s_accel_consumer_wait_cycles;
CdromBurst s_bursts[kBurstSlots];
uint32_t s_burst_count;

// The sum is widened to 64 bits so that a last_frame near the top of the range doesn't wrap and
// look old. A sector at frame 100 keeps its burst recent up to and including frame 130.
bool burst_recent(const CdromBurst &b) { return (uint64_t)b.last_frame + kBurstGapFrames >= diag_frame32(); }

} // namespace

bool guest_behind() { return s.pending_dataready || (s.irq_flag != 0 && !dma_cdrom_transfer_active()); }

int32_t accelerated(int32_t base) {
  int64_t d;
  if (g_disc_speed_divisor != 0)
    d = (int64_t)base / g_disc_speed_divisor;
  else
    d = kFrameCycles / cdrom_get_instant_rate();
  return d < kMinAccelDelay ? kMinAccelDelay : (int32_t)d;
}

// Returns true while the next sector should wait for the guest. The waits add up to about one
// sector period at real speed, then the sector goes through even if the guest is still behind,
// until consumer_hold_reset() grants a new allowance.
bool consumer_hold(uint32_t elapsed) {
  if (g_disc_speed_divisor == 1 || s.xa_stream_active || (s.mode_reg & 0x68) != 0 || !guest_behind())
    return false;
  const int32_t period = (s.mode_reg & kModeDoubleSpeed) ? kDoubleSpeedSector : kSingleSpeedSector;
  if (s_accel_block_accum >= period)
    return false;
  // Capping before the cast keeps a huge elapsed from turning negative, and keeps the accumulator
  // below two periods.
  const int32_t e = elapsed > (uint32_t)period ? period : (int32_t)elapsed;
  s_accel_block_accum += e;
  s_accel_consumer_waits++;
  s_accel_consumer_wait_cycles += elapsed;
  return true;
}

void consumer_hold_reset() { s_accel_block_accum = 0; }

void burst_note_sector() {
  const uint32_t frame = diag_frame32();
  const uint64_t tick = plat_time_ms();
  CdromBurst *b = s_burst_count ? &s_bursts[(s_burst_count - 1) % kBurstSlots] : nullptr;
  // The count is also the index of the next free slot, so a new burst overwrites the oldest record
  // once the ring is full.
  if (!b || !burst_recent(*b)) {
    b = &s_bursts[s_burst_count % kBurstSlots];
    *b = CdromBurst{};
    b->first_frame = frame;
    b->first_tick = tick;
    s_burst_count++;
  }
  b->sectors++;
  b->last_frame = frame;
  b->last_tick = tick;
  const bool warm = warm_route_active();
  // Rate and divisor are rewritten with every sector, so a record shows the settings of its latest
  // one.
  b->rate = (uint32_t)(warm && warm_route_rate() ? warm_route_rate() : cdrom_get_instant_rate());
  b->divisor = warm ? 0u : (uint32_t)g_disc_speed_divisor;
}

void speed_reset() {
  g_disc_speed_divisor = 1;
  s_accel_block_accum = 0;
  warm_routes_reset();
}

uint64_t accel_consumer_waits() { return s_accel_consumer_waits; }
uint64_t accel_consumer_wait_cycles() { return s_accel_consumer_wait_cycles; }

} // namespace cdrom

using namespace cdrom;

extern "C" {

void cdrom_set_speed(int32_t divisor) { g_disc_speed_divisor = divisor; }

void cdrom_set_game_speed(int32_t divisor) { g_game_divisor = divisor; }

// The game's divisor takes effect only here; cdrom_set_game_speed() alone leaves the current speed
// as it is.
void cdrom_notify_game_started(void) { g_disc_speed_divisor = g_game_divisor; }

void cdrom_set_instant_rate(int32_t n) { g_instant_max_per_frame = n < 1 ? 1 : (n > 4096 ? 4096 : n); }

int32_t cdrom_get_instant_rate(void) {
  const int32_t n = g_instant_max_per_frame;
  return n < 1 ? 1 : (n > 4096 ? 4096 : n); // a restored section may hold anything
}

int cdrom_get_bursts(CdromBurst *records, int count) {
  if (!records || count <= 0)
    return 0;
  uint32_t n = (uint32_t)count;
  if (n > kBurstSlots)
    n = kBurstSlots;
  if (n > s_burst_count)
    n = s_burst_count;
  // Records are copied newest first.
  for (uint32_t i = 0; i < n; i++)
    records[i] = s_bursts[(s_burst_count - 1 - i) % kBurstSlots];
  return (int)n;
}

uint32_t cdrom_get_burst_total(void) { return s_burst_count; }

int cdrom_load_in_progress(void) {
  if (s.xa_stream_active)
    return 0;
  if (s.reading)
    return 1;
  // The gap between two reads of one load still counts as loading, until the last burst is no
  // longer recent.
  return s_burst_count && burst_recent(s_bursts[(s_burst_count - 1) % kBurstSlots]) ? 1 : 0;
}

int cdrom_fmv_stream_pending(void) {
  return s.xa_stream_active || (s.reading && (s.mode_reg & 0x68) != 0) ? 1 : 0;
}

void cdrom_resync_deadlines_after_restore(void) {
  // The deadline is an absolute time, so it is rebuilt from the restored relative delay and the
  // current clock.
  if (s.reading)
    s.s_cd_timing_next_due = s.read_delay > 0 ? now() + (uint64_t)s.read_delay : s.s_cd_timing_next_due;
  else
    s.s_cd_timing_next_due = 0;
  s.s_lid = Lid{};
  s.s_lid_irq_pending = 0;
}

} // extern "C"
