// Stand-in for cdrom/spu (SPU) until it is built: DMA words are dropped and read as 0.
#include "cdrom/spu.h"

extern "C" {
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) { return 0; }
uint32_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint32_t) {}
void spu_get_global_state(SpuGlobalState *out) {
  if (out)
    *out = SpuGlobalState{};
}
}
