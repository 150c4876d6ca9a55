// Periodic autocapture: the VBlank tick's gates, sampling and pacing, the writer thread, and the
// compile request with its retries and its backoff when a request would repeat the last one.
#include "ramcode/overlay_autocapture.h"

#include <atomic>
#include <cstring>

#include "core/services.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"
#include "ramcode/code_provider.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_loader.h"

namespace {

constexpr uint64_t kSampleFrames = 120, kSampleMs = 2000;      // at most one sample per interval
constexpr uint64_t kMinDispatches = 128, kMinInsns = 100000;   // new RAM code worth a capture
constexpr uint64_t kCaptureFrames = 300, kCaptureMs = 5000;    // between captures
constexpr uint32_t kBackoffMax = 64;

// The tick's thread moves the state from kIdle to kWriting and, after the join, back to kIdle; the
// writer thread stores only kWritten. Its release store pairs with the tick's acquire load, so
// job->result is visible once kWritten is seen.
enum : int { kIdle = 0, kWriting = 1, kWritten = 2 };

bool s_enabled;
std::atomic<int> s_write_state;
// The one snapshot in flight, held through failed writes until it is written, taken or discarded.
// While the state is kWriting the writer thread is using it.
OverlayCaptureSnapshot *s_job;
plat_thread *s_thread;
int s_gate;
uint64_t s_last_check_frame, s_last_check_ms, s_last_sample_ms;
bool s_sampled;
uint64_t s_last_dispatches, s_dispatch_delta, s_last_insns, s_insns_delta;
uint64_t s_next_ok, s_next_ok_ms;
// A nonzero signature is itself the flag that a compile request is still owed.
uint64_t s_pending_sig, s_pending_retry_frame;
uint32_t s_pending_attempts;
uint64_t s_sig_at_req;
uint32_t s_reg_at_req = 0xFFFFFFFFu;
uint32_t s_backoff = 1, s_futile, s_triggers;
uint64_t (*s_clock)(void);

uint64_t now_ms() { return s_clock ? s_clock() : plat_time_ms(); }
uint64_t frame() { return s_frame_count; }
// Six frames per failed attempt, capped at 60: attempt 1 waits 6, attempt 9 waits 54, attempt 10
// and later 60.
uint64_t retry_delay(uint32_t attempts) { return attempts * 6u < 60u ? attempts * 6u : 60u; }

void writer(void *arg) {
  auto *job = static_cast<OverlayCaptureSnapshot *>(arg);
  job->result = write_and_commit_snapshot(job, "autocap", job->sequence);
  s_write_state.store(kWritten, std::memory_order_release);
}

// Starts the writer for the job in the slot; false when the thread cannot be created.
bool start_writer() {
  // Stored before the thread exists: a fast writer may reach kWritten before the create call
  // returns, and a later kWriting would overwrite that and leave the job uncollected.
  s_write_state.store(kWriting, std::memory_order_release);
  s_thread = plat_thread_start_priority(writer, s_job, "overlay-capture-write", PLAT_THREAD_PRIORITY_LOW);
  if (s_thread) return true;
  s_write_state.store(kIdle, std::memory_order_release);
  return false;
}

void join_writer() {
  if (s_thread) plat_thread_join(s_thread);
  s_thread = nullptr;
  s_write_state.store(kIdle, std::memory_order_release);
}

void drop_pending() {
  s_pending_sig = 0;
  s_pending_retry_frame = 0;
  s_pending_attempts = 0;
}

// Leaves the request pending while the provider is busy, without counting an attempt, so the next
// tick asks again. A missing provider or a refused request counts as an attempt and is retried
// after retry_delay.
void provider_request(uint64_t f) {
  if (!s_pending_sig || f < s_pending_retry_frame) return;
  const CodeProvider *p = code_provider_active();
  if (p && p->busy && p->busy()) return;
  const uint32_t registered = (uint32_t)overlay_loader_registered_count();
  // Same signature and same registered count as at the last accepted request means asking again
  // would change nothing. The request is dropped and the capture cooldown doubled: the first
  // repeat gives 2 * 300 = 600 frames or 10000 ms, the limit of 64 gives 19200 frames or 320000
  // ms.
  if (s_pending_sig == s_sig_at_req && registered == s_reg_at_req) {
    ++s_futile;
    if (s_backoff < kBackoffMax) s_backoff *= 2;
    s_next_ok = f + (uint64_t)s_backoff * kCaptureFrames;
    s_next_ok_ms = now_ms() + (uint64_t)s_backoff * kCaptureMs;
    drop_pending();
    return;
  }
  if (p && p->request && p->request()) {
    ++s_triggers;
    s_backoff = 1;
    s_sig_at_req = s_pending_sig;
    s_reg_at_req = registered;
    drop_pending();
    return;
  }
  ++s_pending_attempts;
  s_pending_retry_frame = f + retry_delay(s_pending_attempts);
}

}  // namespace

extern "C" {

void overlay_autocapture_tick(void) {
  const uint64_t f = frame();
  if (s_write_state.load(std::memory_order_acquire) == kWritten) {
    s_gate = AUTOCAP_GATE_WRITE_JOIN;
    join_writer();
    OverlayCaptureSnapshot *job = s_job;
    if (!job) return;
    // A zero result is a failed write. The snapshot stays in the slot and the same data is written
    // again later.
    if (job->result == 0) {
      ++job->attempts;
      job->retry_frame = f + retry_delay(job->attempts);
      return;
    }
    s_job = nullptr;
    s_pending_sig = job->result;
    s_pending_retry_frame = f;
    s_pending_attempts = 0;
    provider_request(f);
    capture_snapshot_free(job);
    return;
  }
  // Also entered while the writer is still running, so the gate reads write-retry then too.
  if (s_job) {
    s_gate = AUTOCAP_GATE_WRITE_RETRY;
    if (s_write_state.load(std::memory_order_acquire) != kIdle || f < s_job->retry_frame) return;
    s_job->result = 0;
    if (!start_writer()) {
      ++s_job->attempts;
      s_job->retry_frame = f + retry_delay(s_job->attempts);
    }
    return;
  }
  // Comes before the enabled test, as do the job branches above: disabling stops new samples, but
  // a capture already begun is still carried through to its request.
  if (s_pending_sig) {
    s_gate = AUTOCAP_GATE_PROVIDER_PENDING;
    provider_request(f);
    return;
  }
  if (!s_enabled || !overlay_capture_is_active()) {
    s_gate = AUTOCAP_GATE_DISABLED;
    return;
  }
  if (s_write_state.load(std::memory_order_acquire) != kIdle) {
    s_gate = AUTOCAP_GATE_WRITE_BUSY;
    return;
  }
  const uint64_t t = now_ms();
  // Either bound is enough to let a sample through: at 30 frames per second the 2000 ms pass after
  // 60 frames, well before the 120.
  if (f - s_last_check_frame < kSampleFrames && t - s_last_check_ms < kSampleMs) {
    s_gate = AUTOCAP_GATE_INTERVAL;
    return;
  }
  s_last_check_frame = f;
  s_last_check_ms = t;
  s_last_sample_ms = t;
  s_sampled = true;
  s_gate = AUTOCAP_GATE_NONE;
  const uint64_t dispatches = g_dirty_window_dispatches, insns = g_dirty_ram_insns_run;
  // The baselines move on every sample, even one rejected below, so activity does not add up
  // across samples: two samples of 100 dispatches each never reach 128.
  s_dispatch_delta = dispatches - s_last_dispatches;
  s_insns_delta = insns - s_last_insns;
  s_last_dispatches = dispatches;
  s_last_insns = insns;
  // Either count alone qualifies: 20 dispatches with 150000 instructions go on. This return and
  // the ones below leave the gate at none.
  if (s_dispatch_delta < kMinDispatches && s_insns_delta < kMinInsns) return;
  if (psx_services.cdrom_load_in_progress()) return;
  const CodeProvider *p = code_provider_active();
  if (p && p->busy && p->busy()) return;
  if (f < s_next_ok && t < s_next_ok_ms) return;
  // The cooldown starts before the snapshot is made, so a failed allocation or thread start also
  // waits it out.
  s_next_ok_ms = t + kCaptureMs;
  s_next_ok = f + kCaptureFrames;
  OverlayCaptureSnapshot *snap = capture_snapshot_create(0, 0x200000);
  if (!snap) return;
  snap->result = 0;
  s_job = snap;
  if (!start_writer()) {
    s_job = nullptr;
    capture_snapshot_free(snap);
    return;
  }
  // Cleared only once the writer has started; the failure returns above keep the bits for a later
  // attempt.
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

void overlay_autocapture_set_enabled(int enabled) { s_enabled = enabled != 0; }

// Blocks until the writer has finished, since it uses the snapshot freed here. The result is
// discarded without a compile request.
void overlay_autocapture_shutdown(void) {
  if (s_write_state.load(std::memory_order_acquire) == kIdle) return;
  join_writer();
  capture_snapshot_free(s_job);
  s_job = nullptr;
}

// Hands the snapshot to the caller, who then owns it, after waiting for a running writer. No
// compile request follows; *written is 1 only if the last write succeeded.
OverlayCaptureSnapshot *overlay_autocapture_take_job(int *written) {
  if (written) *written = 0;
  OverlayCaptureSnapshot *job = s_job;
  if (!job) return nullptr;
  join_writer();
  s_job = nullptr;
  if (written) *written = job->result != 0;
  return job;
}

void overlay_autocapture_get_status(uint32_t *enabled, uint32_t *triggers, uint64_t *last_dispatch_delta) {
  if (enabled) *enabled = s_enabled ? 1 : 0;
  if (triggers) *triggers = s_triggers;
  if (last_dispatch_delta) *last_dispatch_delta = s_dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_insns_delta; }

void overlay_autocapture_get_futility(int32_t *backoff, int32_t *futile) {
  if (backoff) *backoff = (int32_t)s_backoff;
  if (futile) *futile = (int32_t)s_futile;
}

// Indexed by s_gate, so the order of the names must follow the AUTOCAP_GATE_ values.
const char *overlay_autocapture_gate_name(void) {
  static const char *const kNames[] = {"none",     "write-join", "write-retry", "provider-pending",
                                       "disabled", "write-busy", "interval"};
  return s_gate >= 0 && s_gate <= 6 ? kNames[s_gate] : "none";
}

// Gives 0 before the first sample and also when the clock has not moved past it.
uint64_t overlay_autocapture_ms_since_sample(void) {
  if (!s_sampled) return 0;
  const uint64_t t = now_ms();
  return t > s_last_sample_ms ? t - s_last_sample_ms : 0;
}

void overlay_autocapture_get_gates(uint32_t *store_active, uint32_t *writer_state, uint32_t *job_present,
                                   uint32_t *job_attempts, uint32_t *provider_pending, uint32_t *provider_attempts) {
  if (store_active) *store_active = (uint32_t)overlay_capture_is_active();
  if (writer_state) *writer_state = (uint32_t)s_write_state.load(std::memory_order_acquire);
  if (job_present) *job_present = s_job ? 1 : 0;
  if (job_attempts) *job_attempts = s_job ? s_job->attempts : 0;
  if (provider_pending) *provider_pending = s_pending_sig ? 1 : 0;
  if (provider_attempts) *provider_attempts = s_pending_attempts;
}

void overlay_autocapture_set_clock(uint64_t (*clock)(void)) { s_clock = clock; }

// Joins the writer before touching the state it shares. With the counter baselines at 0, the next
// sample's deltas are the full current counter values.
void overlay_autocapture_reset(void) {
  join_writer();
  capture_snapshot_free(s_job);
  s_job = nullptr;
  s_enabled = false;
  s_gate = 0;
  s_last_check_frame = s_last_check_ms = s_last_sample_ms = 0;
  s_sampled = false;
  s_last_dispatches = s_dispatch_delta = s_last_insns = s_insns_delta = 0;
  s_next_ok = s_next_ok_ms = 0;
  drop_pending();
  s_sig_at_req = 0;
  s_reg_at_req = 0xFFFFFFFFu;
  s_backoff = 1;
  s_futile = s_triggers = 0;
  s_clock = nullptr;
}

}  // extern "C"
