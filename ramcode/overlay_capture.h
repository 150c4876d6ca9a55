/* Capture store of code loaded into RAM: the file overlay_captures.json of RAM windows with the
 * addresses executed or entered there, its content-addressed history, the addendum and persisted
 * copies, the hooks around CD-ROM DMA transfers and the table of loaded blocks. The hooks, the
 * final write and snapshot making run on the emulation thread; snapshots are written on low-priority
 * writer threads. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_CAPTURE_H
#define FERRULE_RAMCODE_OVERLAY_CAPTURE_H

#include <stdint.h>

#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The hooks around CD-ROM DMA transfers, which the DMA controller calls: core/ramcode_hooks.h. */

#define OVERLAY_CAPTURE_PATH_MAX   768u  /* the capture path's buffer, NUL included */
#define OVERLAY_CAPTURE_BLOCKS_MAX 4096u /* entries of the DMA block table */
#define OVERLAY_CAPTURE_PAGE_WORDS 16u   /* words of a page bitmap: 512 pages of 4 KiB */

/* ---- configuration ---- */
/* Null or empty selects "overlay_captures.json"; a path of 768 bytes or more is refused (0 and a
 * message). Starts the preserve writer; 1 when stored. */
int overlay_capture_set_path(const char *path);
/* "<folder>/overlay_captures.json" ("." for null), then as overlay_capture_set_path. */
void overlay_capture_init(const char *folder);
void overlay_capture_set_out_dir(const char *folder);
void overlay_capture_set_enabled(int enabled);
/* History, addendum and persisted copies; persist_dir and game_id may be null. */
void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id);

/* ---- writes ---- */
/* A "shutdown-or-manual" snapshot of live RAM and bitmaps, written now; nothing while inactive. */
void overlay_capture_write_json(void);
/* Shutdown drain: the autocapture's waiting snapshot handed to the preserve writer, which is
 * stopped after it has written (or given up on) everything queued. */
void overlay_capture_wait_pending(void);

/* ---- the DMA block table ---- */
uint32_t overlay_capture_count(void);
/* CRC-32 of [start, start + size) rebuilt from the table's blocks that start inside it (zero
 * elsewhere); 0 when the buffer cannot be allocated. */
uint32_t overlay_capture_get_region_crc(uint32_t start, uint32_t size);

/* ---- what the autocapture uses ---- */
/* One capture job: copies of RAM and both bitmaps, and the executed pages it covers. */
typedef struct OverlayCaptureSnapshot {
  uint8_t *ram;                   /* 2 MiB */
  uint32_t *dispatch_bitmap;      /* 16384 words */
  uint32_t *exec_bitmap;          /* 16384 words */
  uint32_t *page_bitmap;          /* OVERLAY_CAPTURE_PAGE_WORDS words */
  uint32_t page_words;
  uint64_t result;                /* signature of the commit, 0 while unwritten or failed */
  uint64_t sequence;              /* from the store's snapshot counter */
  uint64_t retry_frame;           /* a failed write is not retried before this frame */
  uint32_t attempts;              /* failed write attempts */
} OverlayCaptureSnapshot;

/* 1 once the first DMA block after the game's start was recorded. */
int overlay_capture_is_active(void);
/* A snapshot whose page bitmap holds the executed pages of [start, end), widened by one page each
 * side; null when it cannot be allocated. */
OverlayCaptureSnapshot *capture_snapshot_create(uint32_t start, uint32_t end);
void capture_snapshot_free(OverlayCaptureSnapshot *snap);
/* Writes and commits the snapshot; its signature, or 0 when it failed. Any thread. */
uint64_t write_and_commit_snapshot(const OverlayCaptureSnapshot *snap, const char *reason, uint64_t sequence);

/* ---- tests ---- */
/* Back to the state before configuration: writer stopped (after draining), table emptied,
 * counters and history cleared. */
void overlay_capture_reset(void);
/* The next n allocations of snapshots and table copies fail. */
void overlay_capture_test_fail_allocs(int n);

#ifdef __cplusplus
}
#endif
#endif
