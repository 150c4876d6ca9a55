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
/* The start of the region that on-demand loading looks at for the physical pc. */
uint32_t overlay_lazy_region_of(uint32_t p);
/* Loads the best matching shard for the physical pc; 1 when one registered candidates. */
int try_load_region(uint32_t p);
void load_bios_resident_shards(void);

#ifdef __cplusplus
}
#endif
#endif
