// Stand-in for the parts of ramcode/overlay_loader not built yet (dispatch, start-up, hot-loading,
// shadow runs, diagnostics): inactive, empty. The cache, candidates, loading, services and
// interrupt checks are in ramcode/overlay_*.cpp.
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"

#include <cstring>

namespace {
// Lets callers pass null for results they do not want. As a template it clears the full width of
// 32-bit and 64-bit results alike.
template <typename T> void zero(T *p) {
  if (p) *p = 0;
}
}  // namespace

extern "C" {
// Returns 0 with the CPU state untouched, so guest registers are as the caller left them.
int overlay_loader_dispatch(CPUState *, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState *, uint32_t) { return 0; }
int overlay_fp_enabled(void) { return 0; }
// The snapshot is not written, so it holds whatever the caller had in it; overlay_fp_log ignores
// the one it is given.
void overlay_regs_snap(const CPUState *, OverlayRegsSnap *) {}
void overlay_fp_log(uint32_t, const OverlayRegsSnap *, const CPUState *, int) {}
uint32_t overlay_loader_get_inprogress(void) { return 0; }
int overlay_loader_load_frozen(void) { return 0; }
int overlay_loader_registered_count(void) { return 0; }

// The unnamed pointer and the int after it are ignored, so that memory keeps its old contents;
// regions_copied is what tells the caller that no entry was filled in.
void overlay_loader_get_status(int *active, int *valid_count, int *region_count, char *cache_root,
                               size_t cache_root_size, char *game_id, size_t game_id_size, uint32_t *,
                               int, int *regions_copied, uint32_t *last_crc, int *last_file_found) {
  zero(active);
  zero(valid_count);
  zero(region_count);
  // The terminator needs one byte, so a buffer of size 0 is left alone even when its pointer is
  // valid.
  if (cache_root && cache_root_size) cache_root[0] = '\0';
  if (game_id && game_id_size) game_id[0] = '\0';
  zero(regions_copied);
  zero(last_crc);
  zero(last_file_found);
}

void overlay_loader_get_counters(uint32_t *shards, uint32_t *invalidations, uint32_t *no_manifest,
                                 uint64_t *native_dispatches, uint64_t *interp_dispatches,
                                 uint64_t *stale_blocked, uint32_t *last_write_pc, uint32_t *last_write_addr,
                                 uint32_t *last_write_len, uint32_t *shards_again, uint32_t *revalidations) {
  zero(shards);
  zero(invalidations);
  zero(no_manifest);
  zero(native_dispatches);
  zero(interp_dispatches);
  zero(stale_blocked);
  zero(last_write_pc);
  zero(last_write_addr);
  zero(last_write_len);
  zero(shards_again);
  zero(revalidations);
}
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, int) {}
void overlay_loader_resync_validation_after_restore(void) {}
// The two escape fixups are the entries here that still act: each calls overlay_irq_cdrom_restore,
// the second ignoring its arguments. Emptying them would drop that restore on both escape paths.
void overlay_loader_shadow_scheduler_escape_fixup(void) { overlay_irq_cdrom_restore(); }
void overlay_loader_shadow_escape_fixup(uint64_t, uint64_t) { overlay_irq_cdrom_restore(); }
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
}
