// The freeze heartbeat: the watchdog thread, its beat (sample, ring, classifier, policy, dump)
// and psx_freeze_heartbeat.json. The thread reads the emulation's counters without locks; the
// ring and the policy are written by it alone. Every buffer is static.
#include "debug/freeze_heartbeat.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/traps.h"
#include "core/diag_context.h"
#include "core/irq/interrupts.h"
#include "core/psx_abi.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "debug/crash_trace.h"
#include "debug/diag_frame.h"
#include "debug/freeze_dump_stores.h"
#include "debug/freeze_internal.h"
#include "debug/selfcheck.h"
#include "platform/platform.h"
#include "ramcode/dirty_ram.h"

extern "C" {
// The default stands until freeze_heartbeat_start gets a non-empty name; the heartbeat prints it
// as "backend".
char g_freeze_backend[FREEZE_BACKEND_SIZE] = "psx-runtime";
plat_thread_ref g_freeze_main_thread;
// heartbeat_write sets this just before it calls freeze_dump_write, which takes the dump's kind
// from the last value set rather than from an argument.
uint32_t g_freeze_last_wedge_kind;
// Never above 128: the test seam clamps larger values, so it can only shrink the room.
size_t g_freeze_name_room = 128;
}

namespace {

constexpr size_t kHeartbeatBytes = 64 * 1024;
constexpr size_t kCpuBlockBytes = 6144;
constexpr size_t kReasonBytes = 384;
constexpr size_t kCpuBlockLimit = 65473;  // the CPU block follows only while the text is shorter
// Must stay at least kCompareBack + 1, so that the slot 19 back already holds a real beat when the
// first comparison reads it.
constexpr int kClassifyAfter = 20;        // beats held before the first classification
// 19 steps of 100 ms make the compared span about 1.9 s.
constexpr int kCompareBack = 19;          // slots between the two beats compared
constexpr uint64_t kBeatNs = 100ull * 1000 * 1000;

FreezeBeat s_ring[FREEZE_RING_SIZE];
// The next slot to write. Once the ring is full it is also the slot of the oldest beat.
int s_ring_head;
int s_ring_count;
FreezeDumpPolicy s_dump_policy;
// Set only when a thread was really created, so a failed start can be tried again.
bool s_started;
plat_thread *s_thread;
FreezeSampleFn s_source;
// Both pointers refer to counters owned by the caller of freeze_heartbeat_set_present_counters;
// null until then, which reads as 0.
const unsigned *s_present_slow;
const int *s_present_vsync_off;
// Set from other threads and read by the heartbeat thread. Relaxed order is enough because no
// other data is published through it. The hold and the test pause share this one flag, so the last
// call wins.
std::atomic<int> s_paused{0};

// One shared buffer for the whole JSON text, so only one beat may be in progress at a time.
char s_text[kHeartbeatBytes];
char s_cpu_block[kCpuBlockBytes];
char s_reason[kReasonBytes + 2];  // with the quotes

// ---- the heartbeat text --------------------------------------------------------------------
struct Text {
  size_t pos = 0;
  // Once set, it stays set: every later put does nothing, so callers can check it after a run of
  // puts instead of after each.
  bool failed = false;
};

// Appends formatted text at pos. vsnprintf returns the length it wanted, so a result equal to the
// remaining room already means a cut text, as the terminator needs a byte too. A piece that does
// not fit is dropped whole: pos stays and the terminator is put back there.
__attribute__((format(printf, 2, 3))) void put(Text *t, const char *fmt, ...) {
  if (t->failed) return;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(s_text + t->pos, kHeartbeatBytes - t->pos, fmt, ap);
  va_end(ap);
  if (n < 0 || (size_t)n >= kHeartbeatBytes - t->pos) {
    t->failed = true;
    s_text[t->pos] = '\0';
    return;
  }
  t->pos += (size_t)n;
}

// The fatal reason quoted: quotes and backslashes escaped, control characters as spaces, at most
// 383 characters inside the quotes.
const char *quoted_reason(const char *reason) {
  size_t o = 0;
  s_reason[o++] = '"';
  for (const unsigned char *p = (const unsigned char *)reason; *p; ++p) {
    unsigned char c = *p < 0x20 ? ' ' : *p;
    size_t need = (c == '"' || c == '\\') ? 2 : 1;
    // o - 1 is the number of characters already inside the quotes. Counting the escape pair as 2
    // keeps a backslash from being stored without its partner: with 382 inside, a plain character
    // still fits, but a quote ends the text. The two spare bytes of s_reason take the closing
    // quote and the terminator.
    if (o - 1 + need > kReasonBytes - 1) break;
    if (need == 2) s_reason[o++] = '\\';
    s_reason[o++] = (char)c;
  }
  s_reason[o++] = '"';
  s_reason[o] = '\0';
  return s_reason;
}

// Builds the complete JSON in s_text and hands it over only at the end, so any early return leaves
// the file of an earlier beat in place. Some values come from the sample, others straight from
// live globals, which may have moved on since the sample was taken.
void write_heartbeat_file(const FreezeSample &s) {
  Text t;
  uint32_t mode = s.t1_mode;
  put(&t, "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n", g_freeze_backend, (long long)s.wall);
  put(&t, "  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n", (unsigned long long)s.frame,
      (unsigned long long)s.cyc);
  put(&t, "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n", s.cur_fn, s.store_pc);
  put(&t, "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n", (unsigned long long)s.total_checks,
      (unsigned)s.dispatch_count);
  put(&t, "  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n", (int)s.in_exc, (int)s.cooldown_left);
  put(&t, "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n", (unsigned long long)s.exc_entries,
      (unsigned long long)s.exc_re);
  put(&t, "  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n", s.sio_irq_pending, (int)s.sio_irq_countdown);
  put(&t, "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n", s.sio_stat, s.sio_ctrl,
      s.sio_card_active);
  put(&t, "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n", s.i_stat, s.i_mask);
  put(&t, "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n", s.mc_max, s.tx_writes);
  put(&t, "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n", (unsigned long long)g_dirty_ram_blocks_run,
      (unsigned long long)g_dirty_ram_insns_run);
  put(&t, "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n",
      (unsigned long long)g_dirty_pump_max_gap_insns, (unsigned long long)g_dirty_pump_count);
  put(&t, "  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n", s.t1_count, s.t1_target, mode);
  // Bits 8 and 9 of the mode select the clock source and bit 4 enables the interrupt on target. A
  // mode of 0x0110 prints a source of 1 and a target flag of 1.
  put(&t, "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n", (mode >> 8) & 3u, (mode >> 4) & 1u);
  put(&t, "  \"t1_irq_fired\":%llu,\n", (unsigned long long)s.t1_irq_fired);
  put(&t, "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n", s.bail_site_ra, s.bail_wild_pc);
  put(&t, "  \"bail_top_site_sp\":\"0x%08X\",\n  \"bail_top_guest_sp\":\"0x%08X\",\n", s.bail_site_sp, s.bail_guest_sp);
  put(&t, "  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n", (unsigned long long)s.bail_count, s.bail_unique);
  put(&t, "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n", g_bail_first_site_ra,
      g_bail_first_wild_pc);
  put(&t, "  \"bail_first_frame\":%u,\n  \"bail_first_in_exc\":%u,\n", g_bail_first_frame, g_bail_first_in_exc);
  put(&t, "  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n", (unsigned)g_ra_tw_latched, g_ra_tw_site);
  put(&t, "  \"ra_tw_pc\":\"0x%08X\",\n  \"ra_tw_prev_ra\":\"0x%08X\",\n", g_ra_tw_pc, g_ra_tw_prev_ra);
  put(&t, "  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n", g_ra_tw_frame, g_ra_tw_in_exc,
      g_ra_tw_sp);
  put(&t, "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n",
      (unsigned long long)g_vblank_raise_count, (unsigned long long)g_vblank_deliver_count);
  put(&t, "  \"vblank_ack_count\":%llu,\n  \"irq_deliver_count\":%llu,\n", (unsigned long long)g_vblank_ack_count,
      (unsigned long long)g_irq_deliver_count);
  put(&t, "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n", (unsigned long long)s.tcp_ms,
      (unsigned)debug_server_get_tcp_drops());
  put(&t, "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n", (unsigned long long)g_psx_bail_first,
      (unsigned long long)g_psx_bail_resolved);
  put(&t, "  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n", (unsigned long long)g_psx_bail_flattened,
      (unsigned long long)g_psx_bail_anomaly);
  // The policy step of this same beat has already run, so a dump just written or failed is counted
  // here.
  put(&t, "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n", s_dump_policy.written,
      s_dump_policy.failed);
  put(&t, "  \"suppressed_freeze_events\":%u,\n  \"automatic_freeze_dump_limit\":%u,\n", s_dump_policy.suppressed,
      (unsigned)FREEZE_AUTOMATIC_DUMP_LIMIT);
  // Read once into a local, so the null test and the quoting work on the same pointer even if the
  // emulation thread sets it meanwhile.
  const char *fatal = g_psx_fatal_reason;
  put(&t, "  \"fatal\":%s", fatal ? quoted_reason(fatal) : "null");
  put(&t, ",\n  \"ring\":[\n");
  if (t.failed) return;

  // Beats oldest first; one that does not fit ends the list.
  int held = freeze_ring_count();
  for (int i = 0; i < held; ++i) {
    size_t sep = i ? 2 : 0;
    // Without this check the unsigned room computed below could wrap to a huge size.
    if (t.pos + sep >= kHeartbeatBytes) break;
    // The beat is formatted after a gap left for the separator, which is filled in only once the
    // beat fits. A beat that fails therefore leaves no trailing comma, and pos still marks the end
    // of valid text.
    size_t n = freeze_beat_format(s_text + t.pos + sep, kHeartbeatBytes - t.pos - sep, freeze_ring_oldest(i));
    if (n == 0) break;
    if (sep) std::memcpy(s_text + t.pos, ",\n", 2);
    t.pos += sep + n;
  }
  put(&t, "\n  ]");
  if (t.failed) return;
  // The CPU block is optional: when there is no room for it, the object is closed without it and
  // stays valid JSON.
  if (t.pos < kCpuBlockLimit) {
    size_t n = hb_format_cpu_scratchpad(s_cpu_block, sizeof s_cpu_block);
    if (n > 0 && t.pos + 2 + n < kHeartbeatBytes) {
      std::memcpy(s_text + t.pos, ",\n", 2);
      std::memcpy(s_text + t.pos + 2, s_cpu_block, n);
      t.pos += 2 + n;
    }
  }
  put(&t, "\n}\n");
  if (t.failed) return;
  // The length is passed on its own, so the terminator is not part of the file's text.
  plat_crash_replace_file(FREEZE_HEARTBEAT_FILE, FREEZE_HEARTBEAT_TMP_FILE, s_text, t.pos);
}

// ---- one beat ---------------------------------------------------------------------------------
void heartbeat_write() {
  FreezeSample s;
  freeze_sample_take(&s);
  FreezeBeat &b = s_ring[s_ring_head];
  b.frame = s.frame;
  b.rewound = s.rewound;
  b.cyc = s.cyc;
  b.exc_re = s.exc_re;
  b.dirty_insns = s.dirty_insns;
  b.cur_fn = s.cur_fn;
  b.store_pc = s.store_pc;
  b.i_stat = s.i_stat;
  b.sio_stat = s.sio_stat;
  b.sio_ctrl = s.sio_ctrl;
  b.in_exc = (uint8_t)s.in_exc;
  b.mc_max = (uint8_t)s.mc_max;
  b.wall = s.wall;
  b.tcp_ms = s.tcp_ms;
  b.t1_count = s.t1_count;
  b.t1_irq_fired = s.t1_irq_fired;
  // Keeps the slot just filled, because the head moves on before the classifier needs it.
  const int now = s_ring_head;
  s_ring_head = (s_ring_head + 1) % FREEZE_RING_SIZE;
  if (s_ring_count < FREEZE_RING_SIZE) ++s_ring_count;

  uint32_t kind = WEDGE_HEALTHY;
  if (s_ring_count >= kClassifyAfter) {
    // Adding FREEZE_RING_SIZE before subtracting keeps the index from going negative. With now = 5
    // the earlier beat is in slot (5 + 64 - 19) % 64 = 50.
    kind = freeze_classify(&s_ring[now], &s_ring[(now + FREEZE_RING_SIZE - kCompareBack) % FREEZE_RING_SIZE]);
    const FreezeBeat *window[kCompareBack + 1];
    // Lists the 20 beats oldest first, as freeze_confirm_spin expects. For now = 5 it runs from
    // slot 50 through 63, then 0 to 5.
    for (int i = 0; i <= kCompareBack; ++i)
      window[i] = &s_ring[(now + FREEZE_RING_SIZE - kCompareBack + i) % FREEZE_RING_SIZE];
    kind = freeze_confirm_spin(kind, window, kCompareBack + 1);
  }
  // Called on healthy beats as well, since the policy counts them to end an episode.
  if (freeze_dump_policy_observe(&s_dump_policy, kind, g_psx_fatal_reason != nullptr)) {
    g_freeze_last_wedge_kind = kind;
    // The outcome goes back to the policy, because failed dumps count towards giving up on a
    // class.
    freeze_dump_policy_record_result(&s_dump_policy, freeze_dump_write(&s));
  }
  write_heartbeat_file(s);
}

// Runs for the life of the process. The sleep follows the work, so the real period is 100 ms plus
// the time of the beat, and a held beat still sleeps before the flag is read again.
void heartbeat_thread(void *) {
  plat_crash_thread_init();  // a fault here is reported from a stack of its own
  for (;;) {
    if (!s_paused.load(std::memory_order_relaxed)) heartbeat_write();
    plat_sleep_ns(kBeatNs);
  }
}

}  // namespace

extern "C" {

// Fills the sample field by field from live state, so its values are close in time but not one
// atomic snapshot.
void freeze_sample_read(FreezeSample *out) {
  std::memset(out, 0, sizeof *out);
  out->wall = (int64_t)std::time(nullptr);
  out->cyc = psx_get_cycle_count();
  out->frame = s_frame_count;
  out->rewound = psx_selfcheck_frames_rewound(); // after the counter: a reload between never reads as going back
  out->cur_fn = g_debug_current_func_addr;
  out->store_pc = g_debug_last_store_pc;
  psx_get_freeze_diag(&out->total_checks, &out->dispatch_count, &out->in_exc, &out->cooldown_left, &out->exc_entries,
                      &out->exc_re);
  sio_get_freeze_diag(&out->sio_irq_pending, &out->sio_irq_countdown, &out->sio_stat, &out->sio_ctrl,
                      &out->sio_card_active);
  out->mc_max = sio_get_mc_max_state();
  out->tx_writes = sio_get_tx_writes();
  out->i_stat = i_stat;
  out->i_mask = i_mask;
  out->dirty_insns = g_dirty_ram_insns_run;
  out->tcp_ms = debug_server_get_tcp_stall_ms();
  timers_peek_debug(1, &out->t1_count, &out->t1_target, &out->t1_mode, &out->t1_irq_fired);
  psx_bail_ledger_top(&out->bail_site_ra, &out->bail_wild_pc, &out->bail_site_sp, &out->bail_guest_sp,
                      &out->bail_count, &out->bail_unique);
}

// A null or empty name keeps the current one; a 40-character name is cut to its first 31. Call it
// from the emulation thread, since the caller is what gets recorded as that thread.
int freeze_heartbeat_start(const char *backend) {
  if (s_started) return 1;
  if (backend && backend[0]) {
    std::strncpy(g_freeze_backend, backend, FREEZE_BACKEND_SIZE - 1);
    g_freeze_backend[FREEZE_BACKEND_SIZE - 1] = '\0';
  }
  // Must come before the thread starts, so that a dump from its beats finds the emulation thread
  // already recorded.
  plat_thread_ref_self(&g_freeze_main_thread);
  s_thread = plat_thread_start(heartbeat_thread, nullptr, "psx-heartbeat");
  s_started = s_thread != nullptr;
  return s_started ? 1 : 0;
}

void freeze_heartbeat_hold(int held) { s_paused.store(held ? 1 : 0, std::memory_order_relaxed); }

// Keeps the pointers, not the values: both counters must outlive the heartbeat, and later changes
// to them show up in later reads.
void freeze_heartbeat_set_present_counters(const unsigned *slow_count, const int *vsync_disabled) {
  s_present_slow = slow_count;
  s_present_vsync_off = vsync_disabled;
}

unsigned freeze_present_slow_count(void) { return s_present_slow ? *s_present_slow : 0; }
int freeze_present_vsync_disabled(void) { return s_present_vsync_off ? *s_present_vsync_off : 0; }

int freeze_ring_count(void) { return s_ring_count; }

// i counts from 0 for the oldest and must stay below freeze_ring_count(). Until the ring is full
// the oldest beat is in slot 0; afterwards it is at the head. With a full ring and head 5, i = 0
// gives slot 5, i = 59 slot 0 and i = 63 slot 4.
const FreezeBeat *freeze_ring_oldest(int i) {
  int first = s_ring_count < FREEZE_RING_SIZE ? 0 : s_ring_head;
  return &s_ring[(first + i) % FREEZE_RING_SIZE];
}

size_t freeze_beat_format(char *buf, size_t size, const FreezeBeat *b) {
  int n = std::snprintf(buf, size,
                        "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
                        "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\","
                        "\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,"
                        "\"tcp_ms\":%llu}",
                        (long long)b->wall, (unsigned long long)b->frame, (unsigned long long)b->cyc,
                        (unsigned long long)b->exc_re, (unsigned long long)b->dirty_insns, b->cur_fn, b->store_pc,
                        b->i_stat, b->sio_stat, b->sio_ctrl, b->in_exc, b->mc_max, b->t1_count,
                        (unsigned long long)b->t1_irq_fired, (unsigned long long)b->tcp_ms);
  // A cut object counts as a failure and returns 0, though buf may then hold part of it, so
  // callers must rely on the length alone.
  if (n <= 0 || (size_t)n >= size) return 0;
  return (size_t)n;
}

// The single point where a test source replaces the live values.
void freeze_sample_take(FreezeSample *out) {
  if (s_source) s_source(out);
  else freeze_sample_read(out);
}

// ---- test seams ---------------------------------------------------------------------------------
void freeze_heartbeat_test_reset(void) {
  std::memset(s_ring, 0, sizeof s_ring);
  s_ring_head = 0;
  s_ring_count = 0;
  s_dump_policy = FreezeDumpPolicy{};
  s_source = nullptr;
  g_freeze_main_thread = plat_thread_ref{};
  g_freeze_last_wedge_kind = 0;
  g_freeze_name_room = 128;
  std::strcpy(g_freeze_backend, "psx-runtime");
  freeze_dump_test_reset();
}

void freeze_heartbeat_test_set_source(FreezeSampleFn fn) { s_source = fn; }
// Runs the beat on the calling thread, whatever the pause flag says.
void freeze_heartbeat_test_beat(void) { heartbeat_write(); }
void freeze_heartbeat_test_pause(int paused) { s_paused.store(paused ? 1 : 0, std::memory_order_relaxed); }
void freeze_heartbeat_test_adopt_thread(void) { plat_thread_ref_self(&g_freeze_main_thread); }
void freeze_heartbeat_test_set_name_room(size_t size) { g_freeze_name_room = size < 128 ? size : 128; }
const FreezeDumpPolicy *freeze_heartbeat_test_policy(void) { return &s_dump_policy; }
const char *freeze_heartbeat_test_backend(void) { return g_freeze_backend; }

// When max is smaller than the number held, the caller gets the oldest beats, not the newest.
int freeze_heartbeat_test_ring(FreezeBeat *out, int max) {
  int n = s_ring_count < max ? s_ring_count : max;
  for (int i = 0; i < n; ++i) out[i] = *freeze_ring_oldest(i);
  return n;
}
}
