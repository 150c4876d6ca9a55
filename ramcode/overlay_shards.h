/* Native overlay shards: the cache on disk (folders, file names, ".ranges" manifests, sidecars,
 * the ABI marker and the index), the candidate table with its indexes and validation, the
 * loading of one shard library, the runtime services table handed to shards and the interrupt
 * checks shard code makes. Main thread (or the start-up worker before the guest runs).
 * Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_SHARDS_H
#define FERRULE_RAMCODE_OVERLAY_SHARDS_H

#include <stddef.h>
#include <stdint.h>

#include "core/psx_abi.h"
#include "ramcode/overlay_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- fixed sizes and words --------------------------------------------------------------- */
#define OVERLAY_ABI_WORD       21u          /* overlay_abi() of a shard of this runtime */
#define OVERLAY_CODEGEN_VER    10
#define OVERLAY_TAG_WORD       0xA4319B6Fu
#define OVERLAY_FLAVOR         0u
#define OVERLAY_ARCH_DIR       "linux-x64"
#define OVERLAY_SHARD_SUFFIX   ".so"
#define OVERLAY_MAX_RANGES     16
#define OVERLAY_CAND_CAP       32768
#define OVERLAY_CACHE_IDX_CAP  4096
#define OVERLAY_DLL_CAP        4096
#define OVERLAY_PATH_CAP       768
#define OVERLAY_MSG_CAP        256

/* ---- cache, names and manifests (overlay_cache.cpp) ------------------------------------- */
typedef struct OverlayManifestEntry {
  uint32_t entry; /* KSEG0 form */
  uint32_t crc;
  uint32_t valid;
  uint32_t range_start[OVERLAY_MAX_RANGES]; /* as written */
  uint32_t range_len[OVERLAY_MAX_RANGES];
  int32_t nranges;
} OverlayManifestEntry;

typedef struct OverlayCacheEntry {
  uint32_t region;
  uint32_t region_crc;
  int64_t write_time;
  int32_t funcs;
  int32_t indexed;
  uint8_t toolchain; /* 2 gcc, 1 tcc */
  uint8_t has_manifest;
  uint8_t load_failed;
  int32_t bios_resident;
  int32_t suppressed;
  char path[OVERLAY_PATH_CAP];
} OverlayCacheEntry;

extern OverlayCacheEntry s_cache_idx[OVERLAY_CACHE_IDX_CAP];
extern int32_t s_cache_idx_count;

/* The cache root, game id and configuration hash; the canonical root for cache_path_has_root.
 * Makes the loader active. */
void overlay_cache_configure(const char *cache_root, const char *game_id, uint32_t config_hash);
const char *overlay_cache_root(void);
const char *overlay_cache_game_id(void);
/* The cache folder of one toolchain ("gcc" or "tcc") into out; 0 when it does not fit. */
int overlay_cache_dir(const char *toolchain, char *out, size_t size);
/* Creates the cache folder of one toolchain with every missing folder above it, each private to
 * this user. 0, or an errno value. */
int overlay_cache_dir_create(const char *toolchain);

void scan_cache_dir(void);
void scan_one_cache_dir(const char *dir, uint8_t toolchain);
void abi_preflight_sweep(const char *dir);
/* Owned array (free with overlay_manifest_free) or null; the outputs are zeroed first. */
OverlayManifestEntry *parse_manifest(const char *path, int *count, uint64_t *pair_id, int *has_pair,
                                     int *provenance);
void overlay_manifest_free(OverlayManifestEntry *entries);
int man_structurally_valid(const OverlayManifestEntry *e);
int cache_path_is_bios_resident(const char *shard_path);
int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *crc);
const char *overlay_loader_arch_abi(void);
int cache_path_equal(const char *a, const char *b);
int path_component_eq(const char *path, const char *name);
int cache_path_has_root(const char *path);
int overlay_path_canonicalize(const char *path, char *out, size_t size);
/* 1 when the file and every folder from the cache root down to it are private to this user
 * (plat_path_private); paths outside the root are checked up to their own folder. */
int overlay_cache_path_safe(const char *path);
/* Index of the entry with an equal path, or -1. */
int overlay_cache_find(const char *path);

/* ---- candidates (overlay_candidates.cpp) ------------------------------------------------ */
typedef struct OverlayCandidate {
  uint32_t entry;
  void (*fn)(CPUState *);
  uint32_t range_start[OVERLAY_MAX_RANGES];
  uint32_t range_len[OVERLAY_MAX_RANGES];
  int32_t nranges;
  uint32_t crc;
  uint32_t val_gen;
  int32_t state; /* 0 valid, 1 stale, 2 blacklisted */
  int32_t dll;
  uint8_t toolchain;
  int32_t next;
  uint32_t diff_passes;
  int32_t device_touch;
} OverlayCandidate;

extern OverlayCandidate s_cand[OVERLAY_CAND_CAP];
extern int32_t s_cand_n;
extern uint32_t s_exact_entry_bitmap[PSX_RAM_SIZE / 128];
extern int32_t s_range_index_overflow;
extern uint32_t s_range_candidate_generation;
extern uint64_t s_gen_fastpath, s_stale_blocked;
extern uint32_t s_rehashes, s_rehash_miss, s_revalidations, s_invalidations, s_last_crc;
extern int32_t s_valid_count;

uint32_t overlay_crc32_ranges(const uint32_t *starts, const uint32_t *lens, int n);
int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lens, int n);
/* Appends a candidate and enters it into every index; its index, or -1 when the table is full. */
int32_t overlay_candidate_register(const OverlayManifestEntry *e, void (*fn)(CPUState *), int32_t dll,
                                   uint8_t toolchain);
/* Validation of a candidate; exact: the dispatcher's exact path (counts revalidations). */
int overlay_candidate_validate(int32_t c, int exact);
/* Head of the chain of candidates with this physical entry, or -1. */
int32_t overlay_candidate_find(uint32_t phys);
int32_t overlay_find_by_range(uint32_t phys);
int range_candidate_matches(int32_t c, uint32_t phys);
void overlay_exact_bitmap_set(uint32_t phys);
void overlay_exact_bitmap_clear(void);
/* Range links in use and the cap (tests run the links out with a smaller cap). */
void overlay_range_links_limit(int32_t cap);
void overlay_candidates_reset(void);

/* ---- loading (overlay_load.cpp) --------------------------------------------------------- */
typedef struct plat_dynlib plat_dynlib;
extern int32_t s_ndlls;
extern void (*s_dll_flush[OVERLAY_DLL_CAP])(void);
extern int32_t s_nloaded_paths;
extern uint32_t s_no_manifest, s_pair_aliases;
extern uint64_t s_cand_overflow;
extern int32_t s_loaded_pair_n;
extern uint64_t s_load_last_us, s_load_max_us, s_load_total_us;
extern uint32_t s_lazy_loader_gen;

int load_one_dll(const char *path, plat_dynlib *handle);
int loaded_pair_find(int toolchain, int provenance, uint64_t pair_id, const OverlayManifestEntry *entries,
                     int count);
int cache_entry_suppress_for_shortfall(int ci, int need);
int overlay_path_loaded(const char *path);

/* ---- services and interrupt checks (overlay_services.cpp) ------------------------------- */
extern OverlayCallbacks g_overlay_callbacks;
extern int32_t g_native_bad_entry;
extern uint32_t s_bad_entry_count, s_bad_entry_owner, s_bad_entry_pc;
/* Fills g_overlay_callbacks (once per run, before the first shard loads). */
void overlay_callbacks_fill(void);
/* The widescreen engine's hooks for the table's widescreen slots (a null one keeps the stand-in
 * that leaves the value as it is); start-up hands them over before the loader starts. The sprite
 * tag, cull keep and aspect cone slots pass one value, less than the engine's forms take: they
 * keep their stand-ins. */
typedef struct OverlayWsHooks {
  int32_t (*backdrop_x)(int32_t x);
  int32_t (*x_margin)(void);
  int32_t (*backdrop_value)(int32_t value, int32_t is_upper, int32_t extent);
  int32_t (*player_x_bound)(int32_t x);
  int32_t (*depth_bound)(int32_t z);
  int32_t (*plane_nx)(int32_t nx);
  int32_t (*xclip_bound)(int32_t bound);
  int32_t (*angle_widen)(int32_t angle);
} OverlayWsHooks;
void overlay_callbacks_set_ws(const OverlayWsHooks *hooks);

void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t ret);
void psx_native_bad_entry(CPUState *cpu, uint32_t owner_entry, uint32_t pc);
void overlay_loader_advance_cycles(uint32_t n);

extern int32_t s_suppress_irq;
extern uint32_t s_irq_ratelimit, s_irq_callcount, s_irq_budget_cycles;
extern uint64_t s_irq_suppressed, s_irq_last_check_cycle;
extern int32_t s_irq_suppress_cdrom_only, s_irq_defer_cdrom, s_irq_post_dispatch_pump;
extern uint64_t s_ci_enter, s_ci_skip_unit, s_ci_skip_supp, s_ci_skip_none, s_ci_skip_sr, s_ci_skip_deliv;
/* A shadow comparison runs (set by the comparison of native against interpreted runs). */
extern int32_t g_overlay_shadow_active;

void overlay_ci_wrapper(CPUState *cpu);
void overlay_ci_at_wrapper(CPUState *cpu, uint32_t pc);
void overlay_post_dispatch_irq_pump(CPUState *cpu);
int overlay_loader_set_irq_suppress(int flag, uint32_t ratelimit);
void overlay_loader_get_irq_suppress(int *flag, uint32_t *ratelimit, uint64_t *suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr,
                                     uint64_t *deliv, uint64_t *enter);
int32_t overlay_loader_call_unit_depth(void);
int overlay_unit_defer_enabled(void);
void overlay_irq_gate_reset(void);
/* Puts back a CD-ROM interrupt hidden by a deferred check that was left by a jump. */
void overlay_irq_cdrom_restore(void);

/* ---- shadow comparison (overlay_shadow.cpp) ------------------------------------------------ */
/* The comparison is on; the dispatches it sent to the interpreter because the machine was inside
 * an exception handler. */
extern int32_t s_diff_mode;
extern uint64_t s_diffgate_interp;
/* PSX_OVERLAY_DIFF and PSX_OVERLAY_DIFF_ADDR, read once at the loader's start-up. */
void overlay_shadow_read_env(void);
/* Every record, counter and switch of the comparison at its start (with overlay_shards_reset). */
void overlay_shadow_reset(void);
/* 1 when a dispatch of candidate c at pc is to be compared (the mode is tested by the caller). */
int32_t overlay_shadow_selects(const OverlayCandidate *c, uint32_t pc);
int cand_selected_for_diff(const OverlayCandidate *c);
/* Interprets the call for real and compares c's native function against it; cpu holds the
 * interpreted result (its pc the successor) afterwards. */
void run_shadow_diff(CPUState *cpu, OverlayCandidate *c, uint32_t pc);
/* The loader's part of a replayed native call (overlay_loader.cpp): the cycle flush of the
 * enclosing call, c's shard's flush and the native exec phase around c's function. And the flush
 * of pending cycles when running code is left by a jump. */
void overlay_shadow_call_native(CPUState *cpu, OverlayCandidate *c);
void overlay_flush_pending_clear(void);

/* ---- shared state (overlay_load.cpp) ------------------------------------------------------ */
/* The loader's last message (replaced by every message; never printed). */
const char *overlay_loader_last_msg(void);
void overlay_loader_msg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
extern int32_t s_loader_active;
/* Back to the state of a fresh run: every table empty, every counter and switch at its start. */
void overlay_shards_reset(void);
/* The dispatch side of that reset (overlay_loader.cpp). */
void overlay_loader_state_reset(void);

#ifdef __cplusplus
}
#endif
#endif
