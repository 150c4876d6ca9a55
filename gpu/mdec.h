/* MDEC decoder: the DMA side of its input and output. Compiles as C and C++. */
#ifndef FERRULE_GPU_MDEC_H
#define FERRULE_GPU_MDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Input (DMA channel 0): 1 when words can be taken; feed a run (returns how many were taken) or
 * one word. */
int mdec_dma_write_ready(void);
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count);
void mdec_dma_write_word(uint32_t word);
/* Output (DMA channel 1): 1 while decoded words wait; the next one (0 when none is left). */
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);

/* Diagnostic hooks at the start and end of each DMA transfer. */
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

/* Registers (word-aligned physical addresses): 0x1F801820 pops decoded data / takes commands and
 * parameters, 0x1F801824 is the status word / the control register. */
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
#ifdef __cplusplus
}
#endif
#endif
