/* Root counters: the three 16-bit counters at 0x1F801100-0x1F80112F, counting guest time from
 * their clock source and raising interrupt lines 4, 5 and 6. Compiles as C and C++. */
#ifndef FERRULE_CORE_TIMERS_H
#define FERRULE_CORE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The root counters' device record (core/timers/timers_device.cpp) and its slot's event bit. */
extern const struct PsxDevice timers_device;
extern uint32_t timers_event_bit;

/* Mode register bits. */
#define TIMER_MODE_SYNC          0x0007u /* synchronisation: bit 0 on, bits 1-2 the mode (below) */
#define TIMER_MODE_SYNC_ON       0x0001u /* counter 0 to the horizontal blank, 1 to the vertical:
                                            0 paused in it, 1 reset at its start, 2 reset at its
                                            start and paused outside it, 3 held until it first
                                            starts; counter 2: 0 and 3 stop it, 1 and 2 run free */
#define TIMER_MODE_RESET_TARGET  0x0008u /* count restarts at 0 when it reaches the target */
#define TIMER_MODE_IRQ_TARGET    0x0010u /* interrupt event when the count reaches the target */
#define TIMER_MODE_IRQ_WRAP      0x0020u /* interrupt event when the count passes 0xFFFF */
#define TIMER_MODE_REPEAT        0x0040u /* clear: one-shot, bits 4 and 5 drop after the first event */
#define TIMER_MODE_TOGGLE        0x0080u /* clear: pulse mode */
#define TIMER_MODE_SRC_BIT8      0x0100u /* counter 0 dot clock, counter 1 h-blank, counter 2 source field */
#define TIMER_MODE_SRC_BIT9      0x0200u /* counter 2: system clock / 8 */
#define TIMER_MODE_NO_REQUEST    0x0400u /* 1 = no interrupt request signalled */
#define TIMER_MODE_REACHED_TGT   0x0800u /* reached the target; cleared by reading the mode */
#define TIMER_MODE_REACHED_WRAP  0x1000u /* reached 0xFFFF; cleared by reading the mode */
#define TIMER_MODE_RELEASED      0x2000u /* kept, never read: sync mode 3 saw its blank start, and
                                            the counter runs free until the mode is written */

/* Counter 0 with bit 8 counts the video clock's dot clock, counter 1 with bit 8 each start of a
 * horizontal blank (core/timers/video_clock.h). */
#define TIMER_SYSCLK8_DIV    8u    /* counter 2 with bit 9 */

typedef struct RootCounter {
  uint16_t count;
  uint32_t mode;
  uint16_t target;
  uint32_t toggle_latch; /* output state in toggle mode, 0 or 1 */
} RootCounter;

/* Interrupt events fired per counter (diagnostics; not saved). */
extern uint64_t g_timer_irq_fired[3];

/* Zeroes the counters and their clock fractions; once at machine initialisation. The counters
 * count from the current cycle. */
void timers_init(void);
/* After a snapshot load: the counters count from the loaded cycle. */
void timers_resync(void);

/* Register access (physical addresses 0x1F801100-0x1F80112F; anything else reads 0 / is ignored). */
uint32_t timers_read(uint32_t address);
/* After timers_read at address: cycles for which reads there return the same (device record
 * read_holds): a count until its next tick, a target until a store; a mode read clears flags. */
uint32_t timers_read_holds(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

/* Advances all three counters by the elapsed guest cycles, event by event. */
void timers_advance(uint32_t cycles);
/* Coarse per-frame advance; nothing in the system calls it. */
void timers_tick(int n);

/* Cycles to the next counter interrupt among those whose I_MASK bit (4, 5, 6) is set in imask;
 * 0xFFFFFFFF for none. */
uint32_t timers_cycles_to_irq(uint32_t imask);
/* The same with every line enabled: the scheduler's query. */
uint32_t timers_cycles_to_event(void);

/* Snapshot section 5 (48 bytes, core/timers/timers_snapshot.cpp): one walk for save and load (all
 * or nothing), and the whole state out and in as arrays. */
#define TIMERS_SNAPSHOT_BYTES 48u
struct PstCursor;
int timers_snapshot_walk(struct PstCursor *c, int loading);
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t latch[3],
                         uint32_t frac[3]);
void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t latch[3], const uint32_t frac[3]);

/* Diagnostics: any pointer may be null; nothing for n > 2. */
void timers_get_debug(uint32_t n, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired);
/* The same values as they stand, without counting in the owed cycles: for readers on another
 * thread (the freeze heartbeat), which must not change the counters. The count may be stale. */
void timers_peek_debug(uint32_t n, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired);

#ifdef __cplusplus
}
#endif
#endif
