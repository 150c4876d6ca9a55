/* Presentation telemetry: the input-to-present latency ring, the load-transition ring, the
 * runtime performance line with its tick buckets, the stack profile and the post-load probe.
 * Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_LATENCY_RING_H
#define FERRULE_FRONTEND_LATENCY_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The present mode the ring's figures are read against (0 no vsync), and the backend's name
 * (at most 15 characters). */
void latency_ring_set_present_mode(int mode);
void latency_ring_set_backend(const char *name);

/* One present decision: path 0 blank, 1 native 4:3, 2 native wide, 3 canonical. */
typedef struct PresentRingEntry {
  uint32_t frame;
  uint16_t width;
  uint16_t height;
  uint16_t present_width;
  uint16_t nw_offset;
  uint8_t path;
  uint8_t fallback; /* a native-wide render failed and the entry became path 3 */
  uint8_t game_mode;
  uint8_t native_43;
  int32_t since_tag;
  uint16_t gte_prev_verts;
  uint16_t ovh_prev;
} PresentRingEntry;
/* Writes the next entry; the present step may rewrite it through the pointer. */
PresentRingEntry *present_ring_commit(uint8_t path, uint16_t width, uint16_t height, uint16_t present_width);
/* Entries ever written; a copy of entry seq while it is among the last 4,096 (1), else 0. */
uint64_t present_ring_total(void);
int present_ring_get(uint64_t seq, PresentRingEntry *out);
/* Opens the next latency record; returns its input time. */
uint64_t latency_ring_frame_begin(void);
/* Stamps stage 1 (paced), 2 (swap begin) or 3 (swap end) of the newest record. */
void latency_ring_mark(int stage);
/* The newest record's input time becomes now (after the low-latency re-sample). */
void latency_ring_restamp_input(void);
/* JSON summary of the last frames (<= 0: 240) and JSON array of the last frames' records
 * (<= 0: 120); both return the length written. */
int latency_ring_summary_json(char *buf, int size, int frames);
int latency_ring_dump_json(char *buf, int size, int frames);

/* One change of the loading state. */
typedef struct LoadTransition {
  uint32_t frame;
  uint32_t host_ms;
  uint16_t load_run; /* consecutive loading VBlanks, capped at 65535 */
  uint8_t read;
  uint8_t load;
  uint8_t turbo;
} LoadTransition;
/* One entry per change of (data read, loading, accelerated); load_run is the loading streak. */
void load_transition_note(int read, int load, int turbo, uint32_t load_run);
/* Transitions ever recorded; a copy of entry seq while it is among the last 512 (1), else 0. */
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransition *out);

/* The runtime performance line's tick buckets. */
typedef enum RuntimePerfBucket {
  RUNTIME_PERF_GUEST,
  RUNTIME_PERF_PACER,
  RUNTIME_PERF_AUTOCAPTURE,
  RUNTIME_PERF_PROVIDER_POLL
} RuntimePerfBucket;
/* Start of a body: reads the switches on the first call; when on, the ticks since the last
 * body's end go to the guest bucket and the bench window is handled. Returns whether it is on. */
int runtime_perf_diag_vblank_begin(void);
/* End of a body: notes the time for the guest bucket. */
void runtime_perf_diag_vblank_end(void);
int runtime_perf_diag_enabled(void);
void runtime_perf_diag_add(RuntimePerfBucket bucket, uint64_t ticks);
/* The periodic runtime line. */
void runtime_perf_diag_tick(void);
/* The stack depth at this point of the body, its maximum and the sampled ring (every 128th
 * VBlank, 512 samples), read by the run report. */
void stack_profile_vblank(void);
typedef struct StackProfSample {
  uint32_t frame;
  uint32_t kb;
} StackProfSample;
extern StackProfSample g_stack_prof[512];
extern uint32_t g_stack_prof_seq;
extern uint32_t g_stack_frame_now;
extern uint32_t g_stack_used_now_kb;
extern uint32_t g_stack_used_max_kb;
/* The post-load probe's per-VBlank step. */
void post_load_probe_on_vblank(int accelerated, int presented);

/* The movie-skip settings and the active configuration path ("(null)" when none); a null out
 * pointer is skipped. */
void debug_get_fmv_config(int *auto_skip, uint32_t *total_table, uint32_t *movie_id, uint32_t *no_xa_hold,
                          const char **config_path);

#ifdef __cplusplus
}
#endif
#endif
