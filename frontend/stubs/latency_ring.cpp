// Stand-in for frontend/latency_ring (presentation telemetry) until it is built: records nothing.
#include "frontend/latency_ring.h"

#include "frontend/stubs/stub_calls.h"

extern "C" {
StackProfSample g_stack_prof[512];
uint32_t g_stack_prof_seq;
uint32_t g_stack_frame_now;
uint32_t g_stack_used_now_kb;
uint32_t g_stack_used_max_kb;

void latency_ring_set_present_mode(int) {}
void latency_ring_set_backend(const char *) {}
PresentRingEntry *present_ring_commit(uint8_t path, uint16_t width, uint16_t height, uint16_t present_width) {
  // One static entry serves every commit, so the returned pointer is never null, but the next call
  // clears and refills the same entry; a caller must finish with it before then.
  static PresentRingEntry last;
  last = PresentRingEntry{};
  last.path = path;
  last.width = width;
  last.height = height;
  last.present_width = present_width;
  return &last;
}
uint64_t present_ring_total(void) { return 0; }
// Agrees with the total of 0: no index yields an entry, and the caller's struct is left unwritten.
int present_ring_get(uint64_t, PresentRingEntry *) { return 0; }
// The buffer is not touched, not even terminated, so only the 0 result may be relied on.
int latency_ring_summary_json(char *, int, int) { return 0; }
int latency_ring_dump_json(char *, int, int) { return 0; }
uint64_t latency_ring_frame_begin(void) {
  frontend_stub_note("latency_ring_frame_begin");
  return 0;
}
// Stage 1 alone is told apart in the call list; stages 0 and 2 both note the plain name.
void latency_ring_mark(int stage) { frontend_stub_note(stage == 1 ? "latency_ring_mark(1)" : "latency_ring_mark"); }
void latency_ring_restamp_input(void) { frontend_stub_note("latency_ring_restamp_input"); }
void load_transition_note(int, int, int, uint32_t) {}
int runtime_perf_diag_vblank_begin(void) { return 0; }
void runtime_perf_diag_vblank_end(void) {}
int runtime_perf_diag_enabled(void) { return 0; }
void runtime_perf_diag_add(RuntimePerfBucket, uint64_t) {}
void runtime_perf_diag_tick(void) {}
void stack_profile_vblank(void) {}
void post_load_probe_on_vblank(int accelerated, int presented) {
  // Any nonzero argument counts as 1: accelerated 0 with presented 5 notes "post_load_probe(0,1)".
  frontend_stub_note(presented ? (accelerated ? "post_load_probe(1,1)" : "post_load_probe(0,1)")
                               : (accelerated ? "post_load_probe(1,0)" : "post_load_probe(0,0)"));
}
}
