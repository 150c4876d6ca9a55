/* DMA controller. Compiles as C and C++. */
#ifndef FERRULE_CORE_DMA_H
#define FERRULE_CORE_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nesting depth of DMA transfers being executed. */
extern int32_t g_dma_exec_depth;

/* Cycles to the controller's next internal event; 0xFFFFFFFF for none. */
uint32_t dma_cycles_to_internal_event(void);
/* Cycles to the next DMA interrupt that the mask lets through; 0xFFFFFFFF for none. */
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
void dma_advance(uint32_t n);

#ifdef __cplusplus
}
#endif
#endif
