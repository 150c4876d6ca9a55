// The runtime performance diagnostics: the tick buckets of the VBlank work, the periodic runtime
// cadence line and the one-off bench window, switched on by PSX_RUNTIME_PERF_DIAG.
#include "frontend/latency_ring.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env_switches.h"
#include "core/ramcode_hooks.h"
#include "debug/audio_trace.h"
#include "debug/diag_frame.h"
#include "frontend/frame_pacing.h"
#include "frontend/psx_sdl_audio.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_loader.h"
#include "render/gl_renderer.h"

namespace {

constexpr uint32_t kDefaultIntervalMs = 5000;
constexpr long long kMinIntervalMs = 250, kMaxIntervalMs = 600000;
// Must stay equal to the number of RuntimePerfBucket values, since it sizes the bucket arrays and
// bounds runtime_perf_diag_add.
constexpr int kBuckets = 4;

// One reading of running counters; the reports subtract an earlier reading from a later one. The
// hot_native pair, shadow_first_div and capture_last_dispatch_delta are instead printed from the
// later reading as they stand.
struct RuntimePerfSnapshot {
  uint64_t now;
  uint64_t frame;
  uint64_t bucket[kBuckets];
  uint64_t dirty_insns;
  uint64_t dirty_dispatches;
  uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
  uint64_t overlay_native, overlay_interp, overlay_stale;
  uint32_t overlay_revalidations;
  uint32_t hot_native_pc;
  uint64_t hot_native_calls;
  uint64_t shadow_calls, shadow_divergences;
  uint32_t shadow_first_div;
  uint32_t capture_triggers;
  uint64_t capture_last_dispatch_delta;
  int32_t capture_overlays;
};

// What the runtime line reads besides the snapshot.
struct RuntimeLineState {
  RuntimePerfSnapshot snap;
  uint64_t spu_frames;
  double fill_ms, correction;
  uint64_t underruns, overflows;
  // Printed by position: 0 and 1 as rates, 2 as a rate in millions, 3 to 5 as time counted in
  // SDL's performance ticks.
  uint64_t gl[6];
  uint64_t load_total_us, load_max_us, load_last_us;
};

// The state sits in one struct so that forget_switches can clear it with one assignment; a field
// added here is reset with the rest.
struct RuntimePerf {
  bool initialised;
  bool enabled;
  uint32_t interval_ms;
  uint64_t freq;
  uint64_t last_end; // end of the previous body, 0 before the first
  uint64_t bucket[kBuckets];
  // These go one way, from on to started to done, so one reading of the switches yields at most
  // one bench report.
  bool bench_on, bench_started, bench_done;
  uint64_t bench_start, bench_end;
  RuntimePerfSnapshot bench_base;
  bool line_started; // the first tick only stores its figures
  RuntimeLineState line;
};
RuntimePerf g_runtime_perf;

// Clearing initialised makes the next runtime_perf_diag_vblank_begin read the switches again;
// until then enabled is false and the other calls do nothing. The buckets, the bench window and
// the line's baseline are dropped too.
void forget_switches() { g_runtime_perf = RuntimePerf{}; }

// A decimal integer taking the whole text.
bool parse_whole(const char *text, long long *out) {
  // The first character is checked because strtoll would skip leading white space, which is not
  // accepted here.
  if (!text || !*text || !(std::isdigit((unsigned char)text[0]) || text[0] == '-' || text[0] == '+'))
    return false;
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // The whole text must be used, so "250ms" fails here, as does a lone "-", from which strtoll
  // takes nothing.
  if (*end != '\0' || end == text)
    return false;
  *out = v; // out of range saturates, and is clamped like any other value
  return true;
}

bool parse_window(const char *text, uint64_t *start, uint64_t *end) {
  unsigned long long a = 0, b = 0;
  int used = 0;
  // sscanf does not count %n in its result, so 2 means that both numbers were read. text[used]
  // must then be the terminator, which rejects "60:360x".
  if (!text || std::sscanf(text, "%llu:%llu%n", &a, &b, &used) != 2 || text[used] != '\0')
    return false;
  if (text[0] < '0' || text[0] > '9')
    return false; // no sign or space in front
  const char *colon = std::strchr(text, ':');
  if (!colon || colon[1] < '0' || colon[1] > '9')
    return false;
  // "60:360" passes and covers 300 frames; "0:10" and "10:10" fail. The outputs are written only
  // on success.
  if (a < 1 || b <= a)
    return false;
  *start = a, *end = b;
  return true;
}

void read_switches() {
  RuntimePerf &p = g_runtime_perf;
  // Kept outside g_runtime_perf so that it survives forget_switches: this function runs again
  // after a reset, but the callback is registered only once.
  static bool registered;
  if (!registered)
    psx_env_on_reset(forget_switches);
  registered = true;
  p.initialised = true;
  p.enabled = psx_env_on(PSX_ENV_RUNTIME_PERF_DIAG) != 0;
  p.interval_ms = kDefaultIntervalMs;
  p.freq = psx_host_perf_frequency();
  if (const char *ms = psx_env(PSX_ENV_RUNTIME_PERF_DIAG_MS)) {
    long long v = 0;
    // Both 100 and -5 end up as 250, the lower limit; text that is not a number leaves the default
    // of 5000.
    if (parse_whole(ms, &v))
      p.interval_ms = (uint32_t)(v < kMinIntervalMs ? kMinIntervalMs : v > kMaxIntervalMs ? kMaxIntervalMs : v);
    else
      std::fprintf(stderr, "ferrule: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
  }
  if (const char *w = psx_env(PSX_ENV_BENCH_WINDOW)) {
    if (parse_window(w, &p.bench_start, &p.bench_end))
      p.bench_on = true;
    else
      std::fprintf(stderr,
                   "ferrule: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n", w);
  }
  // The interval and window are parsed, and bad values reported, even when the diagnostics are
  // off; only the announcement below depends on the switch.
  if (!p.enabled)
    return;
  std::printf("ferrule: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
  if (p.bench_on)
    std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start, (unsigned long long)p.bench_end);
  std::printf("\n");
}

void runtime_perf_snapshot(RuntimePerfSnapshot *s) {
  const RuntimePerf &p = g_runtime_perf;
  *s = RuntimePerfSnapshot{};
  s->now = psx_host_perf_counter();
  s->frame = s_frame_count;
  for (int i = 0; i < kBuckets; ++i)
    s->bucket[i] = p.bucket[i];
  s->dirty_insns = g_dirty_ram_insns_run;
  s->dirty_dispatches = g_dirty_window_dispatches;
  overlay_loader_get_counters(&s->overlay_loads, &s->overlay_invalidations, &s->overlay_unregistered,
                              &s->overlay_native, &s->overlay_interp, &s->overlay_stale, nullptr, nullptr, nullptr,
                              nullptr, &s->overlay_revalidations);
  overlay_loader_take_hot_native(&s->hot_native_pc, &s->hot_native_calls);
  overlay_loader_get_shadow_summary(&s->shadow_calls, &s->shadow_divergences, &s->shadow_first_div);
  overlay_autocapture_get_status(nullptr, &s->capture_triggers, &s->capture_last_dispatch_delta);
  s->capture_overlays = (int32_t)overlay_capture_count();
}

// A zero frequency gives 0 instead of a division by zero. At 10,000,000 ticks a second, 25,000
// ticks are 2.5 ms.
double ms_of(uint64_t ticks, uint64_t freq) { return freq ? (double)ticks * 1000.0 / (double)freq : 0.0; }

// Takes the snapshot from the start of the window first and the one from its end second; the
// printed frame numbers come from the snapshots, not from the switch.
void bench_report(const RuntimePerfSnapshot &a, const RuntimePerfSnapshot &b) {
  const uint64_t f = g_runtime_perf.freq;
  std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
              "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
              "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
              "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
              "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
              (unsigned long long)a.frame, (unsigned long long)b.frame, (unsigned long long)(b.frame - a.frame),
              ms_of(b.now - a.now, f), ms_of(b.bucket[RUNTIME_PERF_GUEST] - a.bucket[RUNTIME_PERF_GUEST], f),
              ms_of(b.bucket[RUNTIME_PERF_PACER] - a.bucket[RUNTIME_PERF_PACER], f),
              ms_of(b.bucket[RUNTIME_PERF_AUTOCAPTURE] - a.bucket[RUNTIME_PERF_AUTOCAPTURE], f),
              ms_of(b.bucket[RUNTIME_PERF_PROVIDER_POLL] - a.bucket[RUNTIME_PERF_PROVIDER_POLL], f),
              (unsigned long long)(b.dirty_insns - a.dirty_insns),
              (unsigned long long)(b.dirty_dispatches - a.dirty_dispatches),
              (unsigned long long)(b.overlay_native - a.overlay_native),
              (unsigned long long)(b.overlay_interp - a.overlay_interp), b.overlay_loads - a.overlay_loads,
              b.overlay_invalidations - a.overlay_invalidations, b.overlay_unregistered - a.overlay_unregistered,
              (unsigned long long)(b.overlay_stale - a.overlay_stale),
              b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
              b.capture_overlays - a.capture_overlays, (unsigned long long)b.capture_last_dispatch_delta);
}

void bench_step() {
  RuntimePerf &p = g_runtime_perf;
  if (!p.bench_on || p.bench_done)
    return;
  // Compared for equality, so the window opens and closes only if a body runs at exactly those
  // frame numbers; a start that has already passed does not open it.
  if (!p.bench_started && s_frame_count == p.bench_start) {
    runtime_perf_snapshot(&p.bench_base);
    p.bench_started = true;
  } else if (p.bench_started && s_frame_count == p.bench_end) {
    RuntimePerfSnapshot end;
    // Taken before anything is printed, so the cost of writing the report stays out of the
    // window's wall time.
    runtime_perf_snapshot(&end);
    bench_report(p.bench_base, end);
    p.bench_done = true;
  }
}

void read_line_state(RuntimeLineState *s) {
  runtime_perf_snapshot(&s->snap);
  AudioTraceStats a{};
  audio_trace_get_stats(&a);
  s->spu_frames = a.frames[0];
  double target = 0;
  int legacy = 0, rate = 0;
  s->fill_ms = s->correction = 0;
  s->underruns = s->overflows = 0;
  psx_audio_out_stats(&s->fill_ms, &target, &s->underruns, &s->overflows, &s->correction, &legacy, &rate);
  gl_renderer_runtime_diag(s->gl);
  overlay_loader_get_load_timing(&s->load_total_us, &s->load_max_us, &s->load_last_us);
}

void runtime_line(const RuntimeLineState &a, const RuntimeLineState &b) {
  const uint64_t f = g_runtime_perf.freq;
  // The rates divide by the wall time between the two snapshots: 300 frames over 5 seconds print
  // as 60 Hz. If no time has passed, or the frequency is zero, they print as 0.
  const double secs = f ? (double)(b.snap.now - a.snap.now) / (double)f : 0.0;
  const auto rate = [secs](uint64_t d) { return secs > 0 ? (double)d / secs : 0.0; };
  // Milliseconds of work per second of wall time: ticks worth 2.5 seconds over a 5 second span
  // give 500 ms/s.
  const auto work = [&](int i) { return secs > 0 ? ms_of(b.snap.bucket[i] - a.snap.bucket[i], f) / secs : 0.0; };
  // The GL times are converted with SDL's own frequency, while the buckets use the one stored in
  // g_runtime_perf.
  const uint64_t gl_freq = SDL_GetPerformanceFrequency();
  const auto gl_ms = [&](int i) { return secs > 0 ? ms_of(b.gl[i] - a.gl[i], gl_freq) / secs : 0.0; };
  // Fields printed with a plus sign are mostly growth since the previous line, and load_wall is
  // too; the audio fill and correction and the load max and last are the latest values.
  std::printf("ferrule: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
              "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
              "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
              "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu "
              "div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; "
              "capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
              rate(b.snap.frame - a.snap.frame), rate(b.spu_frames - a.spu_frames), b.fill_ms,
              (unsigned long long)(b.underruns - a.underruns), (unsigned long long)(b.overflows - a.overflows),
              b.correction, rate(b.gl[0] - a.gl[0]), rate(b.gl[1] - a.gl[1]), rate(b.gl[2] - a.gl[2]) / 1e6, gl_ms(3),
              gl_ms(4), gl_ms(5), work(RUNTIME_PERF_GUEST), work(RUNTIME_PERF_PACER), work(RUNTIME_PERF_AUTOCAPTURE),
              work(RUNTIME_PERF_PROVIDER_POLL), rate(b.snap.dirty_insns - a.snap.dirty_insns),
              rate(b.snap.dirty_dispatches - a.snap.dirty_dispatches),
              (unsigned long long)(b.snap.overlay_native - a.snap.overlay_native),
              (unsigned long long)(b.snap.overlay_interp - a.snap.overlay_interp), b.snap.hot_native_pc,
              (unsigned long long)b.snap.hot_native_calls,
              (unsigned long long)(b.snap.shadow_calls - a.snap.shadow_calls),
              (unsigned long long)(b.snap.shadow_divergences - a.snap.shadow_divergences), b.snap.shadow_first_div,
              b.snap.overlay_loads - a.snap.overlay_loads, b.snap.overlay_revalidations - a.snap.overlay_revalidations,
              (double)(b.load_total_us - a.load_total_us) / 1000.0, (double)b.load_max_us / 1000.0,
              (double)b.load_last_us / 1000.0, b.snap.capture_triggers - a.snap.capture_triggers,
              b.snap.capture_overlays - a.snap.capture_overlays,
              (unsigned long long)b.snap.capture_last_dispatch_delta);
}

} // namespace

extern "C" {

int runtime_perf_diag_vblank_begin(void) {
  RuntimePerf &p = g_runtime_perf;
  if (!p.initialised)
    read_switches();
  if (!p.enabled)
    return 0;
  const uint64_t now = psx_host_perf_counter();
  // The time since the previous body's end belongs to the guest. last_end is 0 until a body has
  // ended, so the time before that is not counted.
  if (p.last_end && now > p.last_end)
    p.bucket[RUNTIME_PERF_GUEST] += now - p.last_end;
  // Runs after the bucket update, so the guest span that ends at the start frame falls before the
  // window and the span that ends at the end frame falls inside it.
  bench_step();
  return 1;
}

// Each begin needs its end: without it last_end keeps the older time, and the next begin would add
// the same span a second time.
void runtime_perf_diag_vblank_end(void) {
  if (g_runtime_perf.enabled)
    g_runtime_perf.last_end = psx_host_perf_counter();
}

int runtime_perf_diag_enabled(void) { return g_runtime_perf.enabled ? 1 : 0; }

void runtime_perf_diag_add(RuntimePerfBucket bucket, uint64_t ticks) {
  // The unsigned comparison also turns away negative values, which would index in front of the
  // array.
  if (g_runtime_perf.enabled && (unsigned)bucket < (unsigned)kBuckets)
    g_runtime_perf.bucket[bucket] += ticks;
}

void runtime_perf_diag_tick(void) {
  RuntimePerf &p = g_runtime_perf;
  if (!p.enabled)
    return;
  if (!p.line_started) {
    read_line_state(&p.line);
    p.line_started = true;
    return;
  }
  // Multiplying first keeps fractions of a second: at 10,000,000 ticks a second, 250 ms gives
  // 2,500,000 ticks, whereas 250 / 1000 alone would be 0.
  const uint64_t interval = p.freq * p.interval_ms / 1000;
  // Measured from the last snapshot and not from a fixed schedule, so after a late line the next
  // one still waits a full interval.
  if (psx_host_perf_counter() - p.line.snap.now < interval)
    return;
  RuntimeLineState next;
  read_line_state(&next);
  runtime_line(p.line, next);
  // The later reading becomes the base of the next line, so consecutive lines cover adjoining
  // spans and no counts fall between them.
  p.line = next;
}

} // extern "C"
