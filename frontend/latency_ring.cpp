// Presentation telemetry: the present ring, the load transitions, the latency ring with its JSON,
// the stack profile and the movie-skip settings getter. Every ring is a fixed array indexed by a
// wrapping counter; the main thread writes, the debug server's thread copies entries by sequence
// number without a lock (an entry being written meanwhile may be read torn).
#include "frontend/latency_ring.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debug/diag_frame.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_settings.h"
#include "gpu/gpu_widescreen.h"
#include "platform/platform.h"

extern "C" {
StackProfSample g_stack_prof[512];
uint32_t g_stack_prof_seq;
uint32_t g_stack_frame_now;
uint32_t g_stack_used_now_kb;
uint32_t g_stack_used_max_kb;
}

namespace {

constexpr uint64_t kPresentSlots = 4096;
constexpr uint64_t kTransitionSlots = 512;
constexpr uint64_t kLatencySlots = 4096;
// Must equal the length of g_stack_prof, which is indexed modulo this value. At one sample per 128
// VBlanks the ring spans 65,536 VBlanks.
constexpr uint32_t kStackSlots = 512;
constexpr uint32_t kStackStride = 128; // VBlanks between stack samples
constexpr int kSummaryFrames = 240;    // the summary's window when none is asked for
constexpr int kDumpFrames = 120;       // the dump's count when none is asked for
constexpr int kDumpRecordRoom = 128;   // the dump stops with less than this left

PresentRingEntry s_pres_ring[kPresentSlots];
uint64_t s_pres_ring_total;

LoadTransition s_load_transitions[kTransitionSlots];
uint64_t s_load_transition_total;
// -1 matches neither 0 nor 1, so the first load_transition_note is recorded whatever its state,
// even 0, 0, 0.
int s_prev_read = -1, s_prev_load = -1, s_prev_turbo = -1;

struct LatencyRecord {
  uint64_t input;      // frame begin, or the low-latency re-sample
  uint64_t paced;      // mark 1
  uint64_t swap_begin; // mark 2
  uint64_t swap_end;   // mark 3
  uint64_t seq;        // the frame number of this record
};
LatencyRecord s_ring[kLatencySlots];
uint64_t s_head; // frames begun
char s_backend[16] = "?";
int s_present_mode = 1;
// Shared work buffer: collect fills it and put_stat sorts it in place, so one statistic must be
// printed before the next is collected, and only one summary may run at a time.
double s_scratch[kLatencySlots];
// Only the stamps come from this counter; ticks_to_us still scales by the host's frequency, so a
// test has to choose its tick values to suit.
uint64_t (*s_clock)(void *) = nullptr; // tests' counter, null for the host's
void *s_clock_ctx;

uint64_t stamp_now() { return s_clock ? s_clock(s_clock_ctx) : psx_host_perf_counter(); }

// The acquire load pairs with the release store in publish_total: a reader that sees a new total
// also sees what was written into the entry before it was published.
uint64_t load_total(const uint64_t *total) { return __atomic_load_n(total, __ATOMIC_ACQUIRE); }
void publish_total(uint64_t *total, uint64_t value) { __atomic_store_n(total, value, __ATOMIC_RELEASE); }

// Saturates: 70,000 becomes 65,535, where a plain cast would give 4,464.
uint16_t cap16(uint64_t v) { return (uint16_t)std::min<uint64_t>(v, 0xFFFF); }

// Copies entry seq of a ring of `slots` while it is still held.
template <typename T> int ring_get(const T *ring, uint64_t slots, const uint64_t *total, uint64_t seq, T *out) {
  // The total is read once so that both bounds use the same value. With 512 slots and a total of
  // 600, entries 88 to 599 are served; 87 has been overwritten and 600 is not written yet.
  const uint64_t t = load_total(total);
  if (!out || seq >= t || t - seq > slots)
    return 0;
  *out = ring[seq % slots];
  return 1;
}

// ---- latency statistics -----------------------------------------------------------------------

double ticks_to_us(int64_t ticks) {
  const uint64_t f = psx_host_perf_frequency();
  return f ? (double)ticks * 1e6 / (double)f : (double)ticks * 1e6;
}

// Frames 0 and 4096 share slot 0, and the stored number tells which of them holds it. Readers test
// this first because the main thread may have moved on since they took the head.
bool intact(uint64_t i) { return s_ring[i % kLatencySlots].seq == i; }

uint64_t head() { return load_total(&s_head); }

// The first frame of the last n begun that the ring can still hold.
uint64_t window_start(int frames, uint64_t head) {
  // Asking for 240 frames at head 5000 starts at 4760; asking for 5000 starts at 904, the oldest
  // frame held. The min keeps head - n from wrapping below zero early in a run.
  const uint64_t n = std::min<uint64_t>((uint64_t)frames, head);
  return std::max(head - n, head > kLatencySlots ? head - kLatencySlots : 0);
}

enum Stat { FRAME_PERIOD, INPUT_TO_SWAP, SWAP_BLOCK, INPUT_TO_PACED };
constexpr const char *kStatNames[] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};

// One statistic's samples over the window into s_scratch; their count.
int collect(Stat stat, uint64_t from, uint64_t head) {
  int n = 0;
  for (uint64_t i = from; i < head && n < (int)kLatencySlots; ++i) {
    if (!intact(i))
      continue;
    const LatencyRecord &r = s_ring[i % kLatencySlots];
    uint64_t early = 0, late = 0;
    switch (stat) {
    case FRAME_PERIOD:
      // The previous frame may lie just before the window, so 240 frames can give 240 periods.
      // Frame 0 has no predecessor, and the oldest held record's predecessor has been overwritten,
      // which intact reports.
      if (i == 0 || !intact(i - 1))
        continue;
      early = s_ring[(i - 1) % kLatencySlots].input, late = r.input;
      break;
    case INPUT_TO_SWAP:
      early = r.input, late = r.swap_begin;
      break;
    case SWAP_BLOCK:
      early = r.swap_begin, late = r.swap_end;
      break;
    case INPUT_TO_PACED:
      early = r.input, late = r.paced;
      break;
    }
    // A frame period needs only the earlier input; the spans need both stamps.
    if (early == 0 || (stat != FRAME_PERIOD && late == 0) || late < early)
      continue;
    // Here late is at least early, so the unsigned difference cannot wrap; a span whose input was
    // re-stamped after its closing mark has already been dropped.
    s_scratch[n++] = ticks_to_us((int64_t)(late - early));
  }
  return n;
}

// snprintf at buf + len that never runs past size - 1; the new length written.
int put(char *buf, int size, int len, const char *fmt, ...) {
  if (len >= size - 1)
    return len;
  va_list ap;
  va_start(ap, fmt);
  const int w = std::vsnprintf(buf + len, (size_t)(size - len), fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text would need, so it is clamped to what was written.
  // With size 16 and len 10, a 20-character text stores 5 characters and the result is 15.
  return w < 0 ? len : std::min(len + w, size - 1);
}

// With no samples the figures print as 0.0 and n as 0, so n tells an empty statistic from a real
// zero.
int put_stat(char *buf, int size, int len, Stat stat, uint64_t from, uint64_t head) {
  const int n = collect(stat, from, head);
  double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
  if (n > 0) {
    std::sort(s_scratch, s_scratch + n);
    double sum = 0;
    for (int i = 0; i < n; ++i)
      sum += s_scratch[i];
    mean = sum / n;
    lo = s_scratch[0], hi = s_scratch[n - 1];
    // Needs the sorted order from above. The index is truncated: for n = 10 the two are 5 and 9,
    // for n = 1 both are 0.
    p50 = s_scratch[(int)(0.5 * n)], p95 = s_scratch[(int)(0.95 * n)];
  }
  return put(buf, size, len, "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
             kStatNames[stat], mean, lo, hi, p50, p95, n);
}

// A stamp relative to the dump's base time; a missing stamp is -1.
double relative_us(uint64_t stamp, uint64_t base) {
  // The unsigned difference is read as signed so that a stamp before the base comes out negative:
  // 90 against 100 gives -10 ticks.
  return stamp ? ticks_to_us((int64_t)(stamp - base)) : -1.0;
}

LatencyRecord *newest() { return s_head ? &s_ring[(s_head - 1) % kLatencySlots] : nullptr; }


} // namespace

extern "C" {

// ---- present ring ---------------------------------------------------------------------------------

PresentRingEntry *present_ring_commit(uint8_t path, uint16_t width, uint16_t height, uint16_t present_width) {
  GpuWsDebugInfo ws;
  gpu_ws_get_debug(&ws);
  const uint64_t total = s_pres_ring_total;
  PresentRingEntry *e = &s_pres_ring[total % kPresentSlots];
  *e = PresentRingEntry{};
  e->frame = (uint32_t)s_frame_count;
  e->width = width;
  e->height = height;
  e->present_width = present_width;
  e->nw_offset = ws.nw_extra > 0 ? cap16((uint64_t)ws.nw_extra) : 0;
  e->path = path;
  e->game_mode = (uint8_t)ws.game_mode;
  e->native_43 = ws.present_native_43 ? 1 : 0;
  // Widened to signed 64 bits so that a tag frame later than the current one gives a negative
  // value instead of wrapping. A distance outside the int32 range, in either direction, is stored
  // as INT32_MAX.
  const int64_t since = (int64_t)ws.cur_frame - (int64_t)ws.last_tag_frame;
  e->since_tag = since >= INT32_MIN && since <= INT32_MAX ? (int32_t)since : INT32_MAX;
  e->gte_prev_verts = cap16(ws.gte_verts);
  e->ovh_prev = cap16(ws.ovh_prims);
  // Published after the fields are filled in. The returned pointer refers to this entry until
  // 4,096 further commits reuse the slot.
  publish_total(&s_pres_ring_total, total + 1);
  return e;
}

uint64_t present_ring_total(void) { return load_total(&s_pres_ring_total); }

int present_ring_get(uint64_t seq, PresentRingEntry *out) {
  return ring_get(s_pres_ring, kPresentSlots, &s_pres_ring_total, seq, out);
}

// ---- load transitions -----------------------------------------------------------------------------

void load_transition_note(int read, int load, int turbo, uint32_t load_run) {
  // Any nonzero value becomes 1, so passing 1 and then 4 does not count as a change. load_run
  // takes no part in the comparison and is stored only when one of the three flags changes.
  read = read != 0, load = load != 0, turbo = turbo != 0;
  if (read == s_prev_read && load == s_prev_load && turbo == s_prev_turbo)
    return;
  s_prev_read = read, s_prev_load = load, s_prev_turbo = turbo;
  const uint64_t total = s_load_transition_total;
  LoadTransition &t = s_load_transitions[total % kTransitionSlots];
  t.frame = (uint32_t)s_frame_count;
  t.host_ms = (uint32_t)SDL_GetTicks();
  t.load_run = cap16(load_run);
  t.read = (uint8_t)read;
  t.load = (uint8_t)load;
  t.turbo = (uint8_t)turbo;
  publish_total(&s_load_transition_total, total + 1);
}

uint64_t load_transition_total(void) { return load_total(&s_load_transition_total); }

int load_transition_get(uint64_t seq, LoadTransition *out) {
  return ring_get(s_load_transitions, kTransitionSlots, &s_load_transition_total, seq, out);
}

// ---- latency ring ---------------------------------------------------------------------------------

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

void latency_ring_set_backend(const char *name) {
  if (!name)
    return;
  std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

uint64_t latency_ring_frame_begin(void) {
  LatencyRecord &r = s_ring[s_head % kLatencySlots];
  // Clearing the slot makes a stage that is not marked in this frame read as 0, which the readers
  // take as missing, instead of keeping the stamp from 4,096 frames before.
  r = LatencyRecord{};
  r.seq = s_head;
  publish_total(&s_head, s_head + 1);
  r.input = stamp_now();
  return r.input;
}

void latency_ring_mark(int stage) {
  LatencyRecord *r = newest();
  if (!r || stage < 1 || stage > 3)
    return;
  const uint64_t now = stamp_now();
  (stage == 1 ? r->paced : stage == 2 ? r->swap_begin : r->swap_end) = now;
}

void latency_ring_restamp_input(void) {
  if (LatencyRecord *r = newest())
    r->input = stamp_now();
}

int latency_ring_summary_json(char *buf, int size, int frames) {
  if (!buf || size <= 0)
    return 0;
  // With size 1 put writes nothing, so this terminator is what makes the result an empty string.
  buf[0] = '\0';
  // The head is taken once, so the four statistics cover the same window even if frames begin
  // meanwhile.
  const uint64_t end = head(), from = window_start(frames <= 0 ? kSummaryFrames : frames, end);
  int len = put(buf, size, 0, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
                (unsigned long long)end);
  for (int s = FRAME_PERIOD; s <= INPUT_TO_PACED; ++s) {
    if (s != FRAME_PERIOD)
      len = put(buf, size, len, ",");
    len = put_stat(buf, size, len, (Stat)s, from, end);
  }
  return put(buf, size, len, "}");
}

int latency_ring_dump_json(char *buf, int size, int frames) {
  if (!buf || size <= 0)
    return 0;
  buf[0] = '\0';
  const uint64_t end = head(), from = window_start(frames <= 0 ? kDumpFrames : frames, end);
  int len = put(buf, size, 0, "[");
  bool first = true;
  uint64_t base = 0;
  for (uint64_t i = from; i < end; ++i) {
    if (!intact(i))
      continue;
    // Records go out oldest first, so a small buffer loses the newest ones. Stopping between
    // records leaves room for the closing bracket.
    if (size - len < kDumpRecordRoom)
      break;
    const LatencyRecord r = s_ring[i % kLatencySlots];
    if (first)
      base = r.input;
    len = put(buf, size, len, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
              first ? "" : ",", (unsigned long long)r.seq, relative_us(r.input, base), relative_us(r.paced, base),
              relative_us(r.swap_begin, base), relative_us(r.swap_end, base));
    first = false;
  }
  return put(buf, size, len, "]");
}

// ---- stack profile --------------------------------------------------------------------------------

void stack_profile_vblank(void) {
  const uintptr_t base = plat_stack_base();
  const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
  // Counts downwards from the base: base 0x80000 and frame address 0x7E800 differ by 6,144 bytes,
  // giving 6 KB. An unknown base, or an address above it, gives 0.
  const uint32_t used = base && here <= base ? (uint32_t)((base - here) / 1024) : 0;
  const uint32_t frame = (uint32_t)s_frame_count;
  g_stack_frame_now = frame;
  g_stack_used_now_kb = used;
  g_stack_used_max_kb = std::max(g_stack_used_max_kb, used);
  if (frame % kStackStride == 0) {
    g_stack_prof[g_stack_prof_seq % kStackSlots] = StackProfSample{frame, used};
    __atomic_store_n(&g_stack_prof_seq, g_stack_prof_seq + 1, __ATOMIC_RELEASE);
  }
}

// ---- movie-skip settings --------------------------------------------------------------------------

void debug_get_fmv_config(int *auto_skip, uint32_t *total_table, uint32_t *movie_id, uint32_t *no_xa_hold,
                          const char **config_path) {
  if (auto_skip)
    *auto_skip = g_auto_skip_fmv;
  if (total_table)
    *total_table = g_fmv_skip_total_table;
  if (movie_id)
    *movie_id = g_fmv_skip_movie_id;
  if (no_xa_hold)
    *no_xa_hold = g_fmv_skip_no_xa_hold;
  if (config_path)
    *config_path = g_active_config_path[0] ? g_active_config_path : "(null)";
}

void latency_ring_set_clock(uint64_t (*counter)(void *ctx), void *ctx) {
  s_clock = counter;
  s_clock_ctx = ctx;
}

void latency_ring_reset_for_tests(void) {
  // Zero totals hide the old present and transition entries, because ring_get refuses any seq at
  // or above the total, so those arrays are not cleared. The clock set by latency_ring_set_clock
  // stays in place.
  s_pres_ring_total = 0;
  s_load_transition_total = 0;
  s_prev_read = s_prev_load = s_prev_turbo = -1;
  std::memset(s_ring, 0, sizeof s_ring);
  s_head = 0;
  std::snprintf(s_backend, sizeof s_backend, "?");
  s_present_mode = 1;
  g_stack_prof_seq = g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
}

} // extern "C"
