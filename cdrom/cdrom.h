/* CD-ROM controller. Compiles as C and C++. */
#ifndef FERRULE_CDROM_CDROM_H
#define FERRULE_CDROM_CDROM_H

#include <stdint.h>

#include "core/dma/dma_devices.h" /* CdromDebugSnapshot */

#ifdef __cplusplus
extern "C" {
#endif

/* The CD-ROM controller's device record (cdrom/cdrom_device.cpp), with the DMA channel 3 wiring. */
extern const struct PsxDevice cdrom_device;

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
/* LBA of the last sector delivered, -1 before the first. */
int32_t cdrom_get_delivered_lba(void);
/* 1 while a read stream runs and no XA audio stream plays. */
int cdrom_data_read_active(void);
/* 1 while an XA audio stream plays. */
int cdrom_xa_stream_active(void);

/* ---- cdrom_speed.cpp: disc speed and load acceleration ---- */
/* The active divisor: 1 console speed, n > 1 periods divided by n, 0 the instant budget. */
extern int32_t g_disc_speed_divisor;
/* The divisor cdrom_notify_game_started makes active. */
extern int32_t g_game_divisor;
/* Sectors per 60 Hz frame in instant mode, 1 to 4096. */
extern int32_t g_instant_max_per_frame;
void cdrom_set_speed(int32_t divisor);
void cdrom_set_game_speed(int32_t divisor);
void cdrom_set_instant_rate(int32_t n);
int32_t cdrom_get_instant_rate(void);

/* A run of sectors read with no more than 30 host frames between them. */
typedef struct CdromBurst {
  uint32_t first_frame, last_frame;
  uint64_t first_tick, last_tick; /* host milliseconds */
  uint32_t sectors;
  uint32_t rate;    /* the instant budget */
  uint32_t divisor; /* the disc speed divisor */
} CdromBurst;
/* Copies up to count (at most 128) of the newest bursts, newest first; returns how many. */
int cdrom_get_bursts(CdromBurst *records, int count);
/* Bursts ever opened. */
uint32_t cdrom_get_burst_total(void);
/* 1 while a data read runs or for 30 host frames after a burst's last sector; 0 under XA. */
int cdrom_load_in_progress(void);
/* 1 while XA plays or a read runs with whole-sector, XA or filter mode. */
int cdrom_fmv_stream_pending(void);
/* ---- cdrom_snapshot.cpp: snapshot section 11 ---- */
struct PstCursor;
/* The section in either direction: 4,939 bytes; a load takes exactly that many (or the 4,931 of
 * the older form), every count and size in range, or changes nothing. 1 on success. */
int cdrom_snapshot_walk(struct PstCursor *c, int loading);
uint32_t cdrom_snapshot_bytes(void);
/* Writes the section into out (at least cdrom_snapshot_bytes bytes); with no buffer only counts. */
int cdrom_snapshot_write(uint8_t *out);
/* 0 when size is neither cdrom_snapshot_bytes nor the older form's or the section is refused;
 * 1 when restored. */
int cdrom_snapshot_read(const uint8_t *in, uint32_t size);

/* After a snapshot load: the sector deadline from read_delay, the shell closed. */
void cdrom_resync_deadlines_after_restore(void);

/* ---- load_accel.cpp: warm routes, the post-load boost, the forced re-insert ---- */
/* A route of up to 64 seeks read at rate sectors per frame (clamped to 1..4096) once a Setloc to
 * arm_lba is seen; at most 16. Ignored for a negative arm LBA, no array or entries outside 1..64.
 * Start-up registers them after cdrom_init, which removes them. */
void cdrom_register_warm_route(int32_t arm_lba, const int32_t *lbas, int entries, int rate);
/* Disabling also disarms and ends an active route. */
void cdrom_warm_route_set_enabled(int enabled);
/* The routes' state as JSON members into buf (snprintf's rules and result; nothing without a
 * buffer). */
int cdrom_warm_route_stats_json(char *buf, int size);
/* After a slot load: for 180 VBlanks no drive delay is longer than 4,096 cycles. */
void cdrom_accelerate_after_savestate(void);
/* The post-load boost: one step per VBlank, and 1 while it waits on the drive. */
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
/* The host's debug action: the shell opens and closes again two seconds later. */
void debug_force_cd_reinsert(void);

/* Diagnostic record of the drive's registers, FIFOs and read state: CdromDebugSnapshot, defined
 * beside the DMA controller's table that reads it (core/dma/dma_devices.h). */
/* Zeroes and fills the record; nothing for null. */
void cdrom_debug_snapshot(CdromDebugSnapshot *out);

/* Registers 0x1F801800-0x1F801803 (8-bit values; the write uses the low 8 bits). */
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
/* After cdrom_read at address: cycles for which reads there return the same (device record
 * read_holds): the status, enable and flag registers until a store or the drive's next event; a
 * FIFO pops, and the trace ring records every read. */
uint32_t cdrom_read_holds(uint32_t address);
/* Before cdrom_write: 1 when storing value changes nothing (the index selected again). */
int cdrom_write_idle(uint32_t address, uint32_t value);
#ifdef __cplusplus
}
#endif
#endif
