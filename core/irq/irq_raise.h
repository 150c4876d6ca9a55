/* The interrupt controller's small face for devices: the interrupt lines and the request. A
 * device raising an interrupt includes only this header. Compiles as C and C++. */
#ifndef FERRULE_CORE_IRQ_RAISE_H
#define FERRULE_CORE_IRQ_RAISE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt lines: bit n of I_STAT and I_MASK. */
enum {
  PSX_IRQ_VBLANK = 0,
  PSX_IRQ_GPU = 1,
  PSX_IRQ_CDROM = 2,
  PSX_IRQ_DMA = 3,
  PSX_IRQ_TIMER0 = 4, /* root counters 0-2: lines 4-6 */
  PSX_IRQ_SIO = 7,
  PSX_IRQ_SPU = 9
};

/* A device's interrupt request: sets bit `line` of I_STAT; source is a device-specific detail. */
void psx_irq_raise(uint32_t line, uint32_t source);

#ifdef __cplusplus
}
#endif
#endif
