/* The parity trace: follows one BIOS thread through dispatches and thread switches, with the
 * values and last writers of up to six watched guest words; freezes at a trigger address. Off
 * unless armed. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_PARITY_TRACE_H
#define FERRULE_DEBUG_PARITY_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PARITY_TRACE_SIZE 131072u
#define PARITY_WATCH_MAX  6

/* Record kinds. */
enum {
  PARITY_DISPATCH = 0,
  PARITY_CHANGETHREAD = 1,
  PARITY_RFE = 2,
  PARITY_YIELD = 3,
  PARITY_SAVE = 4,
  PARITY_RESTORE = 5,
  PARITY_TRIGGER = 6
};

typedef struct ParityRecord {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind;
  uint64_t cycle;
  uint32_t cur_tcb;
  uint32_t pc, ra, sp;
  uint32_t epc;   /* word at the watched TCB + EPC offset */
  uint32_t state; /* word at the watched TCB + state offset */
  uint32_t target;
  uint32_t w[PARITY_WATCH_MAX];    /* the watched words' values */
  uint32_t wwpc[PARITY_WATCH_MAX]; /* and their last writers: pc, cycle, frame, thread */
  uint64_t wwcy[PARITY_WATCH_MAX];
  uint32_t wwf[PARITY_WATCH_MAX];
  uint32_t wwt[PARITY_WATCH_MAX];
} ParityRecord;

/* Reads the guest word at addr through ctx. */
typedef uint32_t (*ParityReadFn)(void *ctx, uint32_t addr);

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t *watch, int n);
void parity_trace_arm(int on);
void parity_trace_reset(void);
/* Armed by parity_trace_arm; tested on every dispatch, so the test is one load. */
extern int32_t g_parity_trace_armed;
static inline int parity_trace_is_armed(void) { return g_parity_trace_armed != 0; }
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
const char *parity_kind_str(uint32_t kind);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadFn reader, void *ctx);
/* The bus, for every guest RAM write of len bytes (1, 2 or 4), with the writer's pc. */
void parity_trace_note_write(uint32_t addr, uint32_t len, uint32_t pc);
/* Copies the last min(total, ring size, count) records, oldest first; returns how many. */
uint32_t parity_trace_get(ParityRecord *out, uint32_t count);
void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc);
uint64_t parity_trace_reads_total(void);
uint32_t parity_trace_reads_get(ParityRecord *out, uint32_t count);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);

/* Start-up: arms the parity trace from PSX_PARITY_TRACE (with PSX_PARITY_TCB,
 * PSX_PARITY_TRIGGER and PSX_PARITY_WATCH) and the device trace from it or PSX_DEVTRACE. */
void parity_trace_arm_from_env(void);

#ifdef __cplusplus
}
#endif
#endif
