/* The native overlay shard loader. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_LOADER_H
#define FERRULE_RAMCODE_OVERLAY_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu/poll_skip.h"
#include "core/exec_state.h"
#include "core/psx_abi.h"
#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs a native shard function for pc when one validates against live RAM: 1 when it ran (the
 * successor is in cpu->pc), 0 when the caller must interpret pc. */
int overlay_loader_dispatch(CPUState *cpu, uint32_t pc);
/* The same for the target of a call from interpreted code. */
int overlay_loader_call_native(CPUState *cpu, uint32_t pc);
/* 1 when a native function may exist for the physical address. */
int overlay_loader_is_candidate(uint32_t phys);

/* Native-call fingerprint log: on, snapshot of the registers before a call, and the log line of
 * a call's result (tag 1 native, 0 interpreted). */
typedef struct OverlayRegsSnap {
  uint32_t gpr[32];
  uint32_t hi, lo;
} OverlayRegsSnap;
int overlay_fp_enabled(void);
void overlay_regs_snap(const CPUState *cpu, OverlayRegsSnap *out);
void overlay_fp_log(uint32_t pc, const OverlayRegsSnap *before, const CPUState *cpu, int tag);

/* The fingerprint records as a JSON array, oldest first, into a new file of this bare name in the
 * "diagnostics" folder of the writable state folder: the records written, or -1 (a name with a
 * folder part, an existing file, no state folder). The inverted CRC-32 of registers 1 to 31, hi
 * and lo. */
int overlay_loader_write_fp_file(const char *name);
uint32_t overlay_regs_crc(const CPUState *cpu);

/* Entry of the innermost native overlay function running; 0 when none. */
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_load_frozen(void);      /* lazy loading and rescans are frozen */
int overlay_loader_registered_count(void); /* valid native candidates */

/* Status: active, valid candidates, regions looked at, the cache root and game id (copied
 * truncated), the first regions looked at (up to cap; *copied receives the count), the last CRC
 * and whether the last file was found. Every pointer may be null. */
void overlay_loader_get_status(int *active, int *valid_count, int *region_count, char *cache_root,
                               size_t cache_root_size, char *game_id, size_t game_id_size,
                               uint32_t *regions, int regions_cap, int *regions_copied,
                               uint32_t *last_crc, int *last_file_found);
/* Counters, in order: shards with candidates, invalidations, no-manifest exports, native and
 * interpreted dispatches, stale-blocked checks, the last self-modifying store's pc, address and
 * length, shards with candidates again, revalidations. Every pointer may be null. */
/* The poll fast-forward's ledger of the loader's dispatch counters (core/cpu/poll_skip.h). */
void overlay_loader_poll_ledger(PsxPollLedger *ledger);
void overlay_loader_get_counters(uint32_t *shards, uint32_t *invalidations, uint32_t *no_manifest,
                                 uint64_t *native_dispatches, uint64_t *interp_dispatches,
                                 uint64_t *stale_blocked, uint32_t *last_write_pc,
                                 uint32_t *last_write_addr, uint32_t *last_write_len,
                                 uint32_t *shards_again, uint32_t *revalidations);

/* The bus hooks, the escape clean-ups and the thread-switch bail, which the core calls through
 * core/services.h: a store hit a watched page; check it against the shard functions running
 * (width in bytes); after a RAM restore, revalidate every loaded shard function; clean-up after a
 * non-local jump to the run loop, and before one to the interrupt safe point (the delivery's
 * epoch and a detail); 1 when a BIOS thread switch must not happen now (inside a shadow-diff
 * native run). The flush hook and the I/O watch: core/ramcode_hooks.h; the call-unit depth:
 * core/exec_state.h. */
void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t ram_offset, int width);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint64_t detail);
int overlay_loader_shadow_native_thread_switch_bail(void);
/* Start-up (once, on the start-up worker before the guest runs): the cache root, game id and
 * configuration hash; scans, preloads BIOS-resident shards, reads the switches and goes active.
 * A rescan after the outside compiler has finished; forgetting cached misses; freezing loads. */
void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash);
void overlay_loader_rescan(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_set_load_freeze(int flag);

/* A published shard: prepared (checked and loaded) on the publishing thread, then committed
 * (registered; the load result, 0 when nothing loaded) or discarded on the main thread. Commit
 * and discard consume it. */
typedef struct OverlayPreparedShard OverlayPreparedShard;
OverlayPreparedShard *overlay_loader_prepare_published(const char *path);
int overlay_loader_commit_published(OverlayPreparedShard *prepared);
void overlay_loader_discard_prepared(OverlayPreparedShard *prepared);

/* Shadow comparison of native functions against the interpreter (overlay_shadow.cpp): on or off
 * (returns the new value), restricted to one guest address (0: every candidate); the calls
 * compared, the divergences and the address of the first one kept in detail (0: none); and the
 * JSON of the records and of that detail (the length written). */
int overlay_loader_set_diff_mode(int flag);
void overlay_loader_set_diff_addr(uint32_t address);
void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *detail_addr);
int overlay_loader_dump_shadow(char *buf, int size);
int overlay_loader_dump_shadow_detail(char *buf, int size);

/* Native execution on or off (returns the new value) and the native blocklist (64 physical
 * addresses): add (the count, or -1 when full), clear, list (copies up to cap, returns the count)
 * and the dispatches it sent to the interpreter. */
int overlay_loader_set_native_exec(int flag);
int overlay_loader_get_native_exec(void);
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t *out, int cap);
uint64_t overlay_loader_native_block_hits(void);
uint32_t overlay_loader_native_inprogress(void);
/* Range-index links in use and the ranges the index could not take. */
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
/* JSON dumps; characters written, always closed in a buffer of at least 4 bytes: the recent
 * native calls (newest first), every candidate, the candidates of one entry address, and the
 * lazy entries of one entry address with the region on-demand loading computes for it. */
size_t overlay_loader_dump_native_ring(char *buf, size_t size);
size_t overlay_loader_dump_candidates(char *buf, size_t size);
size_t overlay_loader_dump_candidates_at(uint32_t address, char *buf, size_t size);
size_t overlay_loader_dump_lazy_at(uint32_t address, char *buf, size_t size);

/* Getters: the last bad-entry report and the count; shard load times (microseconds: total, max,
 * last); the most-called entry and its count since the last take (counting on with
 * PSX_RUNTIME_PERF_DIAG); valid candidates, self-modification blacklists, candidates, shards,
 * last CRC, CRC computations, CRC misses, last CRC again; generation-sum answers; functions
 * dropped for room; duplicate pairs reused. */
void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint32_t *count);
void overlay_loader_get_load_timing(uint64_t *total, uint64_t *max, uint64_t *last);
void overlay_loader_take_hot_native(uint32_t *pc, uint64_t *count);
void overlay_loader_get_reload_debug(int32_t *valid, uint32_t *selfmod, int32_t *registered, int32_t *shards,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_miss,
                                     uint32_t *last_crc_again);
uint64_t overlay_loader_gen_fastpath(void);
/* The continuation-path probe: arm for an address (0 disarms); read what the path last found for
 * it (outcome -1 undecided, 0 no range candidate, 2 ran natively, 3 device-touching, 4 native
 * off or blocked). Every pointer may be null. */
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t *pc, uint64_t *count, int32_t *found, int32_t *ci, int32_t *nrange,
                                  int32_t *matched, int32_t *outcome, int32_t *ncand_inrange);
/* The capture store's note of a stored block; nothing to do. */
void overlay_loader_check_cache(uint32_t address, uint32_t length, const uint8_t *source);
uint64_t overlay_loader_candidate_overflow(void);
uint32_t overlay_loader_pair_aliases(void);

#ifdef __cplusplus
}
#endif
#endif
