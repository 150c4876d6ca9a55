/* The CD-ROM controller's diagnostic records: the trace ring of register accesses and interrupt
 * events, the command and sector histories, one timing record per sector step, and the timing
 * report. Written on the emulation thread; readers copy entries out by sequence number. Compiles
 * as C and C++. */
#ifndef FERRULE_CDROM_CDROM_DIAG_H
#define FERRULE_CDROM_CDROM_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CDROM_TRACE_SIZE = 65536, CDROM_HISTORY_SIZE = 8192, CDROM_TIMING_SIZE = 4096, CDROM_SECTOR_CAPTURE = 128 };

/* One traced event with the controller's registers at that moment. */
typedef struct CdromTraceRecord {
  uint64_t seq;
  int32_t address; /* register accesses, else 0 */
  int32_t value;
  uint32_t func;     /* the guest function running */
  uint32_t store_pc; /* the last guest store */
  uint32_t frame;
  uint32_t i_stat;
  uint8_t kind;
  uint8_t extra; /* access width or the event's extra */
  uint8_t index_reg, stat_reg, irq_enable, irq_flag;
  uint8_t param_count, response_read, response_count;
  uint8_t slot_has_data;
  uint8_t request_reg, mode_reg;
  uint8_t pending_cmd, pending_active;
  uint8_t reading, read_cmd;
  int32_t slot_pos, slot_size;
  int32_t pending_delay; /* cycles until the pending second response, 0 when none */
  int32_t read_delay;
} CdromTraceRecord;

/* A command executed ('C') or queued ('Q'). */
typedef struct CdromCommandRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t func;
  uint32_t store_pc;
  uint32_t i_stat;
  uint8_t kind;
  uint8_t cmd;
  uint8_t param_count;
  uint8_t params[16];
  uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
  uint8_t seek_msf[3];
  uint8_t read_msf[3];
  uint8_t read_cmd;
  uint8_t reading;
  uint8_t pending_cmd;
  uint8_t pending_active;
  uint8_t queued_cmd;
  uint8_t queued_valid;
} CdromCommandRecord;

/* A sector the drive delivered, with its first 128 bytes. */
typedef struct CdromSectorRecord {
  uint64_t seq;
  int32_t lba;
  int32_t length;
  uint32_t frame;
  uint8_t mode_reg;
  uint8_t have_raw;
  uint8_t header_mode;
  uint8_t file, channel, submode, coding;
  uint8_t entered_ring;
  uint8_t decoded_xa;
  uint8_t kept_out;
  uint16_t captured; /* 128 */
  uint8_t data[CDROM_SECTOR_CAPTURE];
} CdromSectorRecord;

/* One sector step: its schedule, when its data ready was raised and asserted. */
typedef struct CdromTimingRecord {
  uint64_t seq;
  uint64_t scheduled_cycle;
  uint64_t sector_cycle;
  uint64_t armed_cycle;
  uint64_t exposed_cycle;
  uint32_t frame;
  int32_t lba;
  uint8_t flags; /* 0x01 ring, 0x02 DMA refill, 0x04 pended, 0x08 pended then lost, 0x10 armed, 0x20 exposed */
} CdromTimingRecord;

/* The trace ring and the histories record (1, the default) or not, for measuring their cost;
 * returns the new setting. */
int cdrom_debug_set_recording(int on);
/* The trace ring on (1) or off (0), or -1: as PSX_CD_TRACE says, read at the next record (the
 * start: off unless the switch or the debug server turns it on); returns the new setting. */
int cdrom_debug_set_trace(int on);
uint64_t cdrom_debug_get_trace(const CdromTraceRecord **out);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out);
void cdrom_debug_clear_sector_history(void);

/* What cdrom_debug_copy_last_sector reports besides the bytes. */
typedef struct CdromLastSectorInfo {
  int32_t slot_has_data, slot_pos, slot_size;
  int32_t lba, size, frame;
  uint8_t mode, have_raw;
} CdromLastSectorInfo;
/* Copies min(length, size - offset) bytes of the last delivered sector; 0 without a destination
 * or when offset is at or past its size. info (may be null) gets the figures above. */
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t *dst, CdromLastSectorInfo *info);

uint64_t cdrom_get_dataready_fires(void);
void cdrom_timing_reset(void);
uint64_t cdrom_timing_total(void);
/* 1 and a copy while record seq is still in the ring. */
int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out);
/* The timing report's JSON members, without braces. */
void cdrom_timing_stats_json(char *buf, int size);

#ifdef __cplusplus
}
#endif
#endif
