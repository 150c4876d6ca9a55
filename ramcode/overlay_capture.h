/* Capture store of code loaded into RAM: the hooks around CD-ROM DMA transfers. Compiles as C
 * and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_CAPTURE_H
#define FERRULE_RAMCODE_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before a CD-ROM transfer overwrites RAM [address, address + length): keeps code that has run. */
void overlay_capture_before_dma(uint32_t address, uint32_t length);
/* After a forward CD-ROM transfer completed: records the loaded block. */
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *source);

#ifdef __cplusplus
}
#endif
#endif
