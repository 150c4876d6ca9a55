// Load acceleration beyond the disc speed: warm routes (one declared sequence of seeks per game
// read at its own rate once its arm position is seen), the boost after a snapshot load that caps
// every outstanding drive delay, and the forced re-insert of the host's debug action.
#include <cstdio>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_internal.h"
#include "core/env_switches.h"
#include "spu/spu.h"

namespace cdrom {

namespace {

// Shortens drive delays in two independent ways and adds a debug re-insert. A warm route moves
// from idle to armed to active: warm_route_note_setloc follows the seek targets, and while a route
// is active the rate, period and hold queries answer from its table entry. The savestate boost is
// a VBlank countdown that keeps clamping the due times in the drive state s. The re-insert works
// on s directly and uses neither.
constexpr int kMaxRoutes = 16;
constexpr int kMaxEntries = 64;
constexpr int32_t kMaxRate = 4096;
constexpr int32_t kInvalidRoutePeriod = 17640;     // the period of an active route whose index is lost
constexpr int32_t kBoostVblanks = 180;             // VBlanks the post-load boost lasts
constexpr int32_t kBoostCap = 4096;                // no drive delay runs longer while boosted
constexpr uint64_t kReinsertCycles = 67737600;     // the shell stays open two seconds

struct WarmRoute {
  int32_t arm_lba;
  int32_t lbas[kMaxEntries];
  int32_t count; // 1..64
  int32_t rate;  // sectors per 60 Hz frame, 1..4096
};

WarmRoute s_warm_routes[kMaxRoutes];
int32_t s_warm_routes_count;
// Registering a route sets both; the enable switch changes only the second. Seeks are ignored
// unless both are set.
int32_t s_warm_route_configured, s_warm_route_enabled;
int32_t s_warm_route_armed, s_warm_route_armed_lba = -1;
int32_t s_warm_route_active, s_warm_route_active_index = -1;
int32_t s_warm_route_next, s_warm_route_last_lba = -1;
// Running totals: neither clear_progress nor warm_routes_reset sets them back.
uint64_t s_warm_route_matches, s_warm_route_mismatches, s_warm_route_sectors;
uint64_t s_warm_route_consumer_waits, s_warm_route_consumer_wait_cycles;

int32_t s_savestate_cd_boost_vblanks;

// Guards table lookups against an index of -1 or one beyond the registered routes.
bool index_valid() { return s_warm_route_active_index >= 0 && s_warm_route_active_index < s_warm_routes_count; }

void disarm() {
  s_warm_route_armed = 0;
  s_warm_route_armed_lba = -1;
}

// Neither armed nor active, no entry seen.
void clear_progress() {
  disarm();
  s_warm_route_active = 0;
  s_warm_route_active_index = -1;
  s_warm_route_next = 0;
  s_warm_route_last_lba = -1;
}

// Only the progress is lost; the routes stay registered and can be armed again.
void end_route() {
  s_warm_route_mismatches++;
  clear_progress();
}

// Caps every outstanding delay at now + 4,096 cycles; logs the clamps when asked to.
void boost_caps(bool log) {
  const uint64_t t = now();
  const uint64_t cap = t + (uint64_t)kBoostCap;
  // Delays are only ever shortened: a command due before the cap keeps its time.
  if (s.pending.active && s.pending.due > cap) {
    if (log)
      std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", s.pending.cmd,
                   (int)(s.pending.due - t), kBoostCap);
    s.pending.due = cap;
  }
  // A running XA stream is exempt and keeps its own pace. read_delay is relative while the due
  // time is absolute, so both are set to stay in step.
  if (s.reading && !s.xa_stream_active && s.read_delay > kBoostCap) {
    if (log)
      std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", s.read_delay, kBoostCap);
    s.read_delay = kBoostCap;
    s.s_cd_timing_next_due = cap;
  }
  // Clamped without a log line, even when logging is on.
  if (s.cdrom_irq_present_due > cap)
    s.cdrom_irq_present_due = cap;
}

} // namespace

bool warm_route_active() { return s_warm_route_active != 0; }

int32_t warm_route_rate() { return index_valid() ? s_warm_routes[s_warm_route_active_index].rate : 0; }

int32_t warm_route_period() {
  if (!index_valid())
    return kInvalidRoutePeriod;
  // Registration keeps the rate at 1 or more, so this cannot divide by zero. A higher rate gives a
  // shorter period, down to kMinAccelDelay.
  const int32_t d = kFrameCycles / s_warm_routes[s_warm_route_active_index].rate;
  return d < kMinAccelDelay ? kMinAccelDelay : d;
}

// Counts a wait and adds elapsed each time it answers true. warm_route_holding makes the same test
// without touching the counters.
bool warm_route_hold(uint32_t elapsed) {
  if (!s_warm_route_active || !guest_behind())
    return false;
  s_warm_route_consumer_waits++;
  s_warm_route_consumer_wait_cycles += elapsed;
  return true;
}

bool warm_route_holding() { return s_warm_route_active && guest_behind(); }

void warm_route_note_sector() {
  if (s_warm_route_active)
    s_warm_route_sectors++;
}

// With arm position 100 and entries 200, 300: a seek to 100 arms, 200 activates, 300 advances, 300
// again is ignored, and 400 ends the route as a mismatch.
void warm_route_note_setloc(int32_t t) {
  if (!s_warm_route_configured || !s_warm_route_enabled)
    return;
  // Arm positions are tested first, so seeking to one restarts the sequence even in the middle of
  // an active route, and no mismatch is counted.
  for (int i = 0; i < s_warm_routes_count; i++)
    if (s_warm_routes[i].arm_lba == t) {
      s_warm_route_armed = 1;
      s_warm_route_armed_lba = t;
      s_warm_route_active = 0;
      s_warm_route_active_index = -1;
      s_warm_route_next = 0;
      s_warm_route_last_lba = t;
      return;
    }
  if (s_warm_route_active) {
    if (t == s_warm_route_last_lba)
      return; // the same seek again
    if (index_valid()) {
      const WarmRoute &r = s_warm_routes[s_warm_route_active_index];
      // After the last entry there is nothing left to match, so the next different seek ends the
      // route.
      if (s_warm_route_next < r.count && r.lbas[s_warm_route_next] == t) {
        s_warm_route_last_lba = t;
        s_warm_route_next++;
        return;
      }
    }
    end_route();
    return;
  }
  if (!s_warm_route_armed)
    return;
  // Several routes may share an arm position; the first entry tells them apart, and the earliest
  // registered wins.
  for (int i = 0; i < s_warm_routes_count; i++)
    if (s_warm_routes[i].arm_lba == s_warm_route_armed_lba && s_warm_routes[i].lbas[0] == t) {
      s_warm_route_active_index = i;
      s_warm_route_matches++;
      disarm();
      s_warm_route_active = 1;
      s_warm_route_next = 1;
      s_warm_route_last_lba = t;
      return;
    }
  // Once armed, the next seek must be a first entry or another arm position. Anything else
  // disarms, and the arm position has to be seen again.
  s_warm_route_mismatches++;
  disarm();
}

void warm_routes_reset() {
  // Old table entries stay in memory but are out of reach with a count of 0; registering clears a
  // slot before reuse.
  s_warm_routes_count = 0;
  s_warm_route_configured = s_warm_route_enabled = 0;
  clear_progress();
}

} // namespace cdrom

using namespace cdrom;

extern "C" {

void cdrom_register_warm_route(int32_t arm_lba, const int32_t *lbas, int entries, int rate) {
  // Bad arguments or a full table are ignored without any sign to the caller.
  if (entries < 1 || entries > kMaxEntries || !lbas || arm_lba < 0 || s_warm_routes_count >= kMaxRoutes)
    return;
  WarmRoute &r = s_warm_routes[s_warm_routes_count++];
  r = WarmRoute{};
  r.arm_lba = arm_lba;
  for (int i = 0; i < entries; i++)
    r.lbas[i] = lbas[i];
  r.count = entries;
  r.rate = rate < 1 ? 1 : (rate > kMaxRate ? kMaxRate : rate);
  // Registering also turns routes back on after cdrom_warm_route_set_enabled(0), and drops any
  // route in progress.
  s_warm_route_configured = s_warm_route_enabled = 1;
  clear_progress();
}

void cdrom_warm_route_set_enabled(int enabled) {
  s_warm_route_enabled = enabled ? 1 : 0;
  // The next entry and last LBA are left as they are, since arming sets both again.
  if (!enabled) {
    disarm();
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
  }
}

int cdrom_warm_route_stats_json(char *buf, int size) {
  if (!buf || size <= 0)
    return 0;
  int index = -1, arm = -1, entries = 0, next = s_warm_route_next, rate = 0;
  if (s_warm_route_active && index_valid())
    index = s_warm_route_active_index;
  // With no route active, the figures describe the first registered route.
  const WarmRoute *r = index >= 0 ? &s_warm_routes[index] : (s_warm_routes_count ? &s_warm_routes[0] : nullptr);
  if (r) {
    arm = r->arm_lba;
    entries = r->count;
    rate = r->rate;
  } else {
    next = 0;
  }
  // Writes bare members without braces, for the caller to enclose. snprintf returns the full
  // length even when the text was cut, so a result of size or more means truncation.
  return std::snprintf(buf, (size_t)size,
                       "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                       "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                       "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                       s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active,
                       s_warm_routes_count, index, arm, entries, next, rate,
                       (unsigned long long)s_warm_route_matches, (unsigned long long)s_warm_route_mismatches,
                       (unsigned long long)s_warm_route_sectors, (unsigned long long)s_warm_route_consumer_waits,
                       (unsigned long long)s_warm_route_consumer_wait_cycles);
}

void cdrom_accelerate_after_savestate(void) {
  // 180 VBlanks are about three seconds at 60 Hz. Loading another snapshot starts the count
  // afresh.
  s_savestate_cd_boost_vblanks = kBoostVblanks;
  const bool log = psx_env_starts_with(PSX_ENV_POST_LOAD_PROBE, '1') != 0;
  boost_caps(log);
  if (log)
    std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, kBoostCap);
}

void cdrom_savestate_boost_vblank(void) {
  if (s_savestate_cd_boost_vblanks <= 0)
    return;
  // Repeated each VBlank because the drive can set new long delays after the first clamp.
  boost_caps(false);
  s_savestate_cd_boost_vblanks--;
}

int cdrom_savestate_cd_wait_active(void) {
  if (s_savestate_cd_boost_vblanks <= 0)
    return 0;
  // True while a command has not reached its due time or a data read is running; an XA stream does
  // not count as waiting.
  return (s.pending.active && now() < s.pending.due) || (s.reading && !s.xa_stream_active) ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

void debug_force_cd_reinsert(void) {
  // Reading, CD audio, the XA stream and the pending data-ready are ended before the status and
  // lid fields change.
  stop_read();
  stop_cdda();
  s.cdda_paused_lba = -1;
  reset_xa_stream();
  spu_cd_audio_reset();
  s.pending_dataready = 0;
  s.stat_reg = 0x11;
  s.s_lid.closing = 1;
  s.s_lid.was_open = 1;
  s.s_lid.close_due = now() + kReinsertCycles;
  s.s_lid_irq_pending = 1; // delivered now when no interrupt is up, else at the next acknowledge
  if (s.irq_flag == 0)
    process_lid_state();
  trace_cdrom('O', 0, (int32_t)kReinsertCycles, 0);
}

} // extern "C"
