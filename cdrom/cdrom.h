/* CD-ROM controller. Compiles as C and C++. */
#ifndef FERRULE_CDROM_CDROM_H
#define FERRULE_CDROM_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resets the controller; with a path, closes the open disc and opens that image (one that fails
 * to open leaves no disc). */
void cdrom_init(const char *path);
/* 1 when a disc is open and the shell is closed. */
int cdrom_has_disc(void);
/* cdrom_advance over about a millisecond (33,868 cycles). */
void cdrom_tick(void);

/* Cycles to the controller's next event that the interrupt mask lets through; 0xFFFFFFFF for none. */
uint32_t cdrom_cycles_to_irq(uint32_t mask);
/* The same with every line enabled: the scheduler's query. */
uint32_t cdrom_cycles_to_event(void);
void cdrom_advance(uint32_t n);
/* The game has started: the stored game speed divisor becomes the active disc speed divisor. */
void cdrom_notify_game_started(void);

/* Sector data for DMA channel 3: words buffered (585 in 2340-byte mode, else 512, when none is
 * buffered), whether one more word is available, and the next word (0 without a data request). */
uint32_t cdrom_dma_sector_word_count(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
/* LBA of the last Setloc target, -1 before the first. */
int32_t cdrom_get_setloc_lba(void);

/* What the host's VBlank work asks of the drive: a data read stream runs (no XA audio); the game
 * is loading; the post-load boost's step and its wait; an XA audio stream plays; and the debug
 * action that opens and closes the shell. */
int cdrom_data_read_active(void);
int cdrom_load_in_progress(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_xa_stream_active(void);
void debug_force_cd_reinsert(void);

/* Diagnostic record of the drive's registers, FIFOs and read state. */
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
  int32_t pending_active, pending_delay, pending_phase;
  uint32_t i_stat;
  int32_t last_lba, last_size;
  uint32_t frame;
  uint8_t last_mode, have_raw;
  uint64_t read_hold_cycles, read_hold_events, int1_pended, int1_lost, ring_starved, ring_dropped;
  uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
  uint8_t int1_pending_now;
} CdromDebugSnapshot;
/* Zeroes and fills the record; nothing for null. */
void cdrom_debug_snapshot(CdromDebugSnapshot *out);

/* Registers 0x1F801800-0x1F801803 (8-bit values; the write uses the low 8 bits). */
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
#ifdef __cplusplus
}
#endif
#endif
