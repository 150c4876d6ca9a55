/* Interrupt controller (I_STAT and I_MASK, kept in core/memory) and the event the core
 * schedules itself: the VBlank, handed to the records that take it (core/device.h). The SPU
 * sample events are spu/spu_sample_events.cpp. Interrupt delivery at the block-end safe point is
 * core/interrupt_delivery. Compiles as C and C++. */
#ifndef FERRULE_CORE_INTERRUPTS_H
#define FERRULE_CORE_INTERRUPTS_H

#include <stdint.h>

#include "core/cpu/interrupt_delivery.h" /* psx_get_in_exception and the safe point's reset */
#include "core/irq/irq_raise.h"            /* the lines and psx_irq_raise */
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The interrupt controller's device record (core/irq/irq_device.cpp): I_STAT, I_MASK, the
 * VBlank; and its slot's event bit. */
extern const struct PsxDevice irq_device;
extern uint32_t irq_event_bit;

#define PSX_IRQ_LINES_MASK   0x7FFu   /* bits 0-10 take part in interrupt decisions */
#define PSX_CAUSE_IP2        0x400u   /* CAUSE bit 10 follows I_STAT AND I_MASK */
#define PSX_SPU_SAMPLE_CYCLES 768u    /* one 44100 Hz sample */

/* Guest cycles of the current field, the VBlank's period: the video clock's
 * (core/timers/video_clock.h), which sets it at each VBlank and whenever the field changes. */
extern uint32_t vblank_cycles;
/* Full safe-point evaluations since the last VBlank (counted by the safe point, reset here). */
extern int32_t dispatch_count;
/* VBlanks raised (diagnostics, read without locks). */
extern uint64_t g_vblank_raise_count;

/* Life cycle: machine initialisation (after the root counters) and after a snapshot load. */
void interrupts_init(void);
void interrupts_resync_after_restore(void);

/* The registers (core/irq/irq_device.cpp). The I_MASK write: lane_mask selects the bits value
 * replaces; width is 8, 16 or 32. The I_MASK ring: index_out gets the next slot, count_out the
 * writes recorded (either may be null). */
void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint8_t width);
struct ImaskTraceEntry; /* core/bus/memory.h */
const struct ImaskTraceEntry *memory_get_imask_trace(int32_t *index_out, int32_t *count_out);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

/* Snapshot section 4 (core/irq/irq_snapshot.cpp): I_STAT, I_MASK, the cycles since the last
 * VBlank and the video clock's phase and field, 20 bytes; a load also takes the older 12-byte
 * form without the last two and the 8-byte form without the cycles either. The video clock's
 * part is applied by the resync after the load (interrupts_apply_video_state), once the cycle
 * counter is in place. */
struct PstCursor;
int irq_snapshot_walk(struct PstCursor *c, int loading);
void interrupts_apply_video_state(void);

/* CAUSE.IP2 = (I_STAT AND I_MASK AND 0x7FF) != 0; a no-op until the CAUSE word is given. */
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t *cause);
/* The host's mid-frame audio pump, called after each VBlank and at SPU sample events (null: none). */
void psx_set_midframe_audio_pump(void (*pump)(void));
/* The pump given last (null: none); set only through psx_set_midframe_audio_pump. */
extern void (*g_midframe_audio_pump)(void);

/* Device scheduler hooks: VBlank distance (0 when due), advance by n cycles, raise what fell due. */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
/* Notes the serial port's progress (the VBlank hold during card transfers measures from it). */
void interrupts_note_sio_progress(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);

/* Cycles to the nearest interrupt that I_MASK lets through; 0xFFFFFFFF for none. */
uint32_t cycles_to_next_event(void);

/* Diagnostics: FNV-1a of the scheduling state from seed; the VBlank distance and handler flag. */
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t *cycles_since_vblank, uint32_t *in_exception);

#ifdef __cplusplus
}
#endif
#endif
