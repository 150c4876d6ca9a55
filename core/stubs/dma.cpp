// Stand-in for core/dma (DMA controller) until it is built: no transfers, never an event.
#include "core/dma.h"

extern "C" {
int32_t g_dma_exec_depth;
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
void dma_advance(uint32_t) {}
}
