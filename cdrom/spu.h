/* SPU: the DMA side of its sound RAM. Compiles as C and C++. */
#ifndef FERRULE_CDROM_SPU_H
#define FERRULE_CDROM_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One word into / out of SPU RAM at the transfer address, which then advances. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);

/* Registers 0x1F801C00-0x1F801FFF (16-bit values; the write uses the low 16 bits). */
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);

/* The SPU's global state. */
typedef struct SpuGlobalState {
  uint16_t ctrl;           /* SPUCNT; bit 6 IRQ enable */
  uint16_t main_l, main_r;
  uint32_t kon, koff;
  uint32_t pmon, non, eon;
  uint32_t endx;
  uint32_t active_mask;
  uint16_t irq_flag;
  uint16_t reverb_on;
  uint32_t irq_addr;
  uint32_t reverb_mbase;
  uint32_t reverb_cur;
  uint32_t capture_pos;
  uint16_t noise_lfsr;
  uint32_t sweep_l_mask, sweep_r_mask;
  uint32_t sweep_main;
} SpuGlobalState;
/* Zeroes and fills the record; nothing for null. */
void spu_get_global_state(SpuGlobalState *out);
#ifdef __cplusplus
}
#endif
#endif
