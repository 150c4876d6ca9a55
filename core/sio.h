/* Controller and memory-card serial port. Compiles as C and C++. */
#ifndef FERRULE_CORE_SIO_H
#define FERRULE_CORE_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles to the port's next interrupt that the mask lets through; 0xFFFFFFFF for none. */
uint32_t sio_cycles_to_irq(uint32_t mask);
void sio_advance(uint32_t n);

#ifdef __cplusplus
}
#endif
#endif
