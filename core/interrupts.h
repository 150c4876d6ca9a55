/* Interrupt controller, scheduled events (VBlank, SPU sample events) and interrupt delivery at
 * the block-end safe point. Compiles as C and C++. */
#ifndef FERRULE_CORE_INTERRUPTS_H
#define FERRULE_CORE_INTERRUPTS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A device's interrupt request: sets bit `line` of I_STAT; source is a device-specific detail. */
void psx_irq_raise(uint32_t line, uint32_t source);

/* Device scheduler hooks: VBlank distance (0 when due), advance by n cycles, raise what fell due. */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);

/* SPU sample events: one per 768 cycles while the SPU interrupt is enabled and a pump is installed. */
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

/* Nonzero while an interrupt handler delivered by the safe point runs. */
uint32_t psx_get_in_exception(void);

#ifdef __cplusplus
}
#endif
#endif
