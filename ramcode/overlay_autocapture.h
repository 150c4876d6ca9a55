/* Periodic autocapture: once per VBlank, samples code newly loaded into RAM, writes a snapshot of
 * it on a low-priority writer thread and asks the code provider for shards of it. Emulation thread
 * only. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_AUTOCAPTURE_H
#define FERRULE_RAMCODE_OVERLAY_AUTOCAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayCaptureSnapshot OverlayCaptureSnapshot;

/* The gates that stop a tick; overlay_autocapture_gate_name gives their names. */
#define AUTOCAP_GATE_NONE             0 /* past every gate */
#define AUTOCAP_GATE_WRITE_JOIN       1 /* a finished writer was joined */
#define AUTOCAP_GATE_WRITE_RETRY      2 /* a failed write waits for its retry */
#define AUTOCAP_GATE_PROVIDER_PENDING 3 /* a written capture waits for the provider */
#define AUTOCAP_GATE_DISABLED         4 /* off, or the capture store not active */
#define AUTOCAP_GATE_WRITE_BUSY       5 /* the writer still runs */
#define AUTOCAP_GATE_INTERVAL         6 /* under 120 frames and 2 s since the last sample */

/* One VBlank's capture step. */
void overlay_autocapture_tick(void);
void overlay_autocapture_set_enabled(int enabled);
/* Joins a writer that runs or finished and frees its job; a job waiting for a retry stays. */
void overlay_autocapture_shutdown(void);

/* Diagnostics; every out pointer may be null. */
void overlay_autocapture_get_status(uint32_t *enabled, uint32_t *triggers, uint64_t *last_dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(int32_t *backoff, int32_t *futile);
const char *overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(uint32_t *store_active, uint32_t *writer_state, uint32_t *job_present,
                                   uint32_t *job_attempts, uint32_t *provider_pending, uint32_t *provider_attempts);

/* The capture store's shutdown drain: the job in the slot (its writer joined), null when none;
 * *written is 1 when it was written. The slot is empty afterwards. */
OverlayCaptureSnapshot *overlay_autocapture_take_job(int *written);

/* Tests: the millisecond clock the tick reads (null: the monotonic clock), and everything back to
 * its state at start (a running writer joined first). */
void overlay_autocapture_set_clock(uint64_t (*now_ms)(void));
void overlay_autocapture_reset(void);

#ifdef __cplusplus
}
#endif
#endif
