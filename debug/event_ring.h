/* The hardware event ring: the last 65,536 interrupt, DMA, scheduler and controller-port events,
 * each stamped with the guest cycle, the running code and the interrupt controller state. Always
 * on; dumped by debug commands. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_EVENT_RING_H
#define FERRULE_DEBUG_EVENT_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_RING_SIZE 65536u

/* Event kinds. */
enum {
  EV_IRQ_DELIVER = 1,  /* aux: where the interrupted code resumes */
  EV_IRQ_GATE = 2,     /* detail: why a pending interrupt is held back */
  EV_ISTAT_RAISE = 3,  /* detail: interrupt line */
  EV_ISTAT_CHANGE = 4,
  EV_DMA_KICK = 5,     /* detail: channel; aux: CHCR */
  EV_DMA_DONE = 6,
  EV_MODE = 7,         /* named, never recorded */
  EV_DMA_SCHED = 8,
  EV_ENQ = 9,          /* detail: event source; aux: source-specific */
  EV_DEQ = 10
};

/* Execution modes. */
enum { EV_MODE_STATIC = 1, EV_MODE_NATIVE_OVERLAY = 2, EV_MODE_INTERP = 3 };

typedef struct EventRingEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t pc;    /* last store pc */
  uint32_t func;  /* current function */
  uint32_t ovl;   /* native overlay function running, 0 if none */
  uint32_t istat;
  uint32_t imask;
  uint32_t aux;
  uint16_t kind;
  uint8_t mode;
  uint8_t detail;
} EventRingEntry;

/* Appends one event; returns the execution mode. Only the low 16 bits of kind and the low 8 bits
 * of detail are kept. */
int event_ring_record_aux(int kind, int detail, uint32_t aux);
int event_ring_record(int kind, int detail);
void event_ring_clear(void);
uint64_t event_ring_total(void);
/* The event with sequence number seq, or null when it is not (or no longer) held. */
const EventRingEntry *event_ring_get(uint64_t seq);
/* Writes the held events, oldest first, as a JSON array to path ("event_ring.json" when null).
 * Returns the number written, or (unsigned)-1 when the file cannot be written. */
uint32_t event_ring_dump_file(const char *path);
/* Writes {"total":N,"events":[...]} with the last count events (256 when count <= 0, at most the
 * ring's size) into buf; returns the length. */
int event_ring_dump_json(char *buf, int size, int count);

#ifdef __cplusplus
}
#endif
#endif
