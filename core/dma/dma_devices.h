/* The devices at the far end of the DMA channels: every call the controller makes into the GPU,
 * MDEC, CD-ROM drive, SPU and the capture store of loaded code, as one table. Each device's
 * record fills its channels' members (PsxDevice.dma_wire); the controller calls the board's
 * devices so wired (dma_real_devices) unless a test installs a table of its own.
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_DMA_DEVICES_H
#define FERRULE_CORE_DMA_DEVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The CD-ROM drive's diagnostic record of its registers, FIFOs and read state (cdrom_debug_snapshot
 * fills it; the channel 3 history reads it). */
typedef struct CdromDebugSnapshot {
  uint64_t seq; /* the CD-ROM trace's event count */
  uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
  uint8_t seek_msf[3];
  uint8_t pending_cmd, queued_cmd, queued_valid;
  int32_t queued_param_count;
  int32_t has_disc;
  int32_t param_count, response_read, response_count;
  int32_t sector_read_pos, sector_available, sector_size; /* the current sector-ring slot */
  int32_t reading;
  int32_t read_msf[3];
  uint8_t read_cmd, filter_file, filter_channel, muted;
  int32_t read_delay;
  int32_t irq_present_delay; /* cycles until line 2 may be asserted */
  int32_t pending_active, pending_delay, pending_phase;
  int32_t speed_divisor;
  uint32_t i_stat;
  int32_t last_lba, last_size;
  uint32_t frame; /* host frame of the last sector */
  uint8_t last_mode, have_raw;
  uint64_t int1_pended, int1_lost, ring_starved, ring_dropped;
  uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
  uint8_t int1_pending_now;
} CdromDebugSnapshot;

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
  /* MDEC (channel 1): the next word's place from the address the transfer would give it, in words
   * (null: in sequence). */
  int32_t (*mdec_dma_read_offset)(void);
} DmaDeviceTable;

/* The board's devices: the capture store's members, then every member the board's records wire,
 * filled when the process starts; a member no record wires stays null. */
extern DmaDeviceTable dma_real_devices;

/* Installs a table (null: the real devices again). For tests. */
void dma_set_devices(const DmaDeviceTable *table);

#ifdef __cplusplus
}
#endif
#endif
