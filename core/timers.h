/* Root counters. Compiles as C and C++. */
#ifndef FERRULE_CORE_TIMERS_H
#define FERRULE_CORE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles to the next counter interrupt that the mask lets through; 0xFFFFFFFF for none. */
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_advance(uint32_t n);

#ifdef __cplusplus
}
#endif
#endif
