// The RAM-code state the core reads inline (declared in core/ramcode_hooks.h): defined here, so
// that the core links nothing above itself; the RAM-code modules set it.
#include "core/ramcode_hooks.h"

extern "C" {
uint32_t g_text_image_lo = 0x10000u;
uint32_t g_overlay_region_floor = 0x98000u;
uint32_t g_dirty_ram_dispatch_pc_bitmap[16384];
int32_t g_cosim_dirty_pump_site;
uint64_t g_sentinel_reach_traps;
uint64_t g_async_rfe_fire_count;
uint32_t g_sentinel_reach_async;
uint64_t g_dirty_ram_insns_run;
int g_insn_log_frozen;
uint32_t g_dirty_ram_exec_pc_bitmap[16384];
uint32_t g_dirty_ram_exec_page_bitmap[16];
void (*g_overlay_flush_pending_cycles)(uint32_t, uint32_t);
int32_t g_shadow_mmio_watch;
}
