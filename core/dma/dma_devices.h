/* The devices at the far end of the DMA channels: every call the controller makes into the GPU,
 * MDEC, CD-ROM drive, SPU and the capture store of loaded code, as one table. The controller
 * calls the real devices (dma_real_devices) unless a test installs a table of its own.
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_DMA_DEVICES_H
#define FERRULE_CORE_DMA_DEVICES_H

#include <stdint.h>

#include "cdrom/cdrom.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DmaDeviceTable {
  /* GPU (channel 2). */
  void (*gpu_write_gp0)(uint32_t word);
  void (*gpu_set_gp0_source)(uint32_t address);
  uint32_t (*gpu_read_gpuread)(void);
  void (*gpu_ws_begin_linked_list)(void);
  void (*gpu_ws_end_linked_list)(void);
  void (*gpu_ws_prepass_linked_list)(uint32_t start);
  void (*gpu_ws_restore_linked_list_rank)(uint16_t rank);
  void (*gpu_set_gp0_linked_list_node)(uint32_t node, uint32_t words);
  /* MDEC (channels 0 and 1). */
  int (*mdec_dma_write_ready)(void);
  uint32_t (*mdec_dma_write_words)(const uint32_t *words, uint32_t count);
  void (*mdec_dma_write_word)(uint32_t word);
  int (*mdec_dma_read_ready)(void);
  uint32_t (*mdec_dma_read_word)(void);
  void (*mdec_debug_dma_in_start)(uint32_t address);
  void (*mdec_debug_dma_out_start)(uint32_t address);
  void (*mdec_debug_dma_in_end)(uint32_t address, uint32_t words);
  void (*mdec_debug_dma_out_end)(uint32_t address, uint32_t words);
  /* CD-ROM drive (channel 3). */
  uint32_t (*cdrom_dma_sector_word_count)(void);
  int (*cdrom_dma_ready)(void);
  uint32_t (*cdrom_dma_read)(void);
  int32_t (*cdrom_get_setloc_lba)(void);
  void (*cdrom_debug_snapshot)(CdromDebugSnapshot *out);
  /* SPU (channel 4). */
  void (*spu_dma_write)(uint32_t word);
  uint32_t (*spu_dma_read)(void);
  /* Capture store of code loaded by CD-ROM transfers. */
  void (*overlay_capture_before_dma)(uint32_t address, uint32_t length);
  void (*overlay_capture_on_dma)(uint32_t address, uint32_t length, const uint8_t *source);
  /* GPU: words from consecutive RAM addresses at once (null: word by word). */
  void (*gpu_write_gp0_words)(const uint32_t *words, uint32_t count, uint32_t source);
} DmaDeviceTable;

extern const DmaDeviceTable dma_real_devices;

/* Installs a table (null: the real devices again). For tests. */
void dma_set_devices(const DmaDeviceTable *table);

#ifdef __cplusplus
}
#endif
#endif
