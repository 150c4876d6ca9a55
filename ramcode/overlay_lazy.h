/* The lazy manifest index of the overlay shard cache and on-demand shard loading. Main thread.
 * Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_LAZY_H
#define FERRULE_RAMCODE_OVERLAY_LAZY_H

#include <stdint.h>

#include "ramcode/overlay_shards.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_LAZY_CAP    65536
#define OVERLAY_CHECKED_CAP 256

typedef struct OverlayLazyEntry {
  int32_t ci;               /* the shard's cache index */
  OverlayManifestEntry man; /* as parsed */
  uint32_t val_gen;         /* watched-page generation sum at the last check */
  uint8_t match;            /* 255 never checked, 0 matched, 1 did not */
  int32_t next_same_entry;  /* next in the bucket, -1 at the end */
  int32_t next_in_shard;    /* next of the same shard, -1 at the end */
} OverlayLazyEntry;

extern OverlayLazyEntry s_lazy_man[OVERLAY_LAZY_CAP];
extern int32_t s_lazy_man_n, s_lazy_man_overflow;
extern uint32_t s_checked[OVERLAY_CHECKED_CAP];
extern int32_t s_nchecked, s_last_file_found;

/* Empties the index (every scan starts with it). */
void overlay_lazy_clear(void);
/* Enters one accepted manifest entry of cache index ci; 0 when a table ran out (the scan stops). */
int overlay_lazy_enter(int ci, const OverlayManifestEntry *m);
/* Whether the entry's code is in RAM now (page generations first, then the CRC). */
int lazy_man_matches(int32_t i);
/* 1 when an indexed manifest has an entry at the physical address. */
int overlay_lazy_has_entry(uint32_t p);
/* The start of the region that on-demand loading looks at for the physical pc. */
uint32_t overlay_lazy_region_of(uint32_t p);
/* Loads the best matching shard for the physical pc; 1 when one registered candidates. */
int try_load_region(uint32_t p);
void load_bios_resident_shards(void);
/* 1 when an indexed shard of this region and region CRC has an accepted manifest, has not failed
 * to load, has all its entries indexed and every entry matches RAM now (computed afresh). */
int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_crc);

/* Image warming: a thread that pre-reads the libraries of the boot region's shards (region
 * 10000h, 1 to 8 functions) once the start time has passed, so that their first load is fast.
 * Seeding starts it (the shards queued; 0 when off or nothing to do); a load cancels a queued
 * entry and releases a held library; the shortfall rule drops them all. */
extern int32_t s_image_warm_enabled, s_capacity_warm_dropped;
extern uint64_t s_image_warm_not_before_ms;
int overlay_image_warm_seed_boot_text(void);
void overlay_image_warm_set_start(void);
void overlay_image_warm_cancel(int ci);
void overlay_image_warm_release(int ci);
void overlay_image_warm_drop_all(void);
/* Every warm state idle and warming on again (a fresh run). */
void overlay_image_warm_reset(void);
/* 0 idle, 1 queued, 2 held, 3 cancelled, -1 failed. */
int overlay_image_warm_state(int ci);

#ifdef __cplusplus
}
#include <atomic>
/* Queued and held warm libraries, for the debug server. */
extern "C" std::atomic<int32_t> g_overlay_image_warm_pending, g_overlay_image_warm_loaded;
#endif
#endif
