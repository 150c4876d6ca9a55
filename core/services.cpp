// The services table and its defaults: nothing above the machine is there yet.
#include "core/services.h"

#include <cstdlib>

namespace {

int none() { return 0; }
int32_t none32() { return 0; }
uint32_t zero() { return 0; }
void nothing() {}
void no_poll(CPUState *, uint32_t) {}
// Leaves *pc unwritten, so a caller may use it only after a result of 1.
int no_recovery(CPUState *, uint32_t *) { return 0; }
void no_notify(int, int, int) {}
void no_dispatch_hook(uint32_t) {}
void no_entry_hook(uint32_t *, uint32_t) {}
void no_sector_patch(uint32_t, int, uint8_t *, int) {}
void no_upload_hook(int32_t, int32_t, int32_t, int32_t) {}
void no_note(uint32_t, int) {}
void no_ds_init(const char *, const char *) {}
void no_codegen_apply(LatticeLauncherCGameInfo *, const CodegenConfig *) {}
// The entry is declared noreturn, so this must end the process. std::exit still runs atexit
// handlers, among them the memory cards' last flush once the cards have been initialised.
__attribute__((noreturn)) void relaunch_ends(const char *) { std::exit(1); }  // nothing to relaunch into
void no_forward(const CodegenConfig *, int, char **) {}
uint16_t *no_vram() { return nullptr; }
const uint64_t *no_mask() { return nullptr; }
// Answering 1 would claim that guest code had run when nothing did.
int32_t cannot_run(CPUState *, uint32_t, uint32_t) { return 0; }
// Passes the loaded value through, because the hook's result stands for the load; a constant here
// would corrupt it.
uint32_t loaded_value(uint32_t, int, uint32_t value) { return value; }
void no_store_hook(uint32_t, int, uint32_t) {}
void no_escape_fixup(uint64_t, uint64_t) {}
void no_native_wide(int) {}
// Writes zeros and a null path instead of just returning, so a caller's uninitialised variables
// end up defined.
void no_fmv_config(int *auto_skip, uint32_t *total_table, uint32_t *movie_id, uint32_t *no_xa_hold,
                   const char **config_path) {
  if (auto_skip) *auto_skip = 0;
  if (total_table) *total_table = 0;
  if (movie_id) *movie_id = 0;
  if (no_xa_hold) *no_xa_hold = 0;
  if (config_path) *config_path = nullptr;
}
int refused(int) { return 0; }
// A length of 0 means no value; buf stays untouched, without even a terminating NUL.
int no_json(char *, int, int) { return 0; }
int no_json_text(char *, int) { return 0; }
int no_options_json(char *, size_t) { return 0; }
int no_xlate_json(const char *, char *, int) { return 0; }
uint64_t no_entries() { return 0; }
int no_present_entry(uint64_t, PresentRingFields *) { return 0; }
int no_shot(const char *) { return 0; }
// Fills the buffer with opaque black, since the caller expects a complete picture: 4 x 3 writes 12
// pixels, and a zero width or height writes none.
void black_thumbnail(uint32_t *pixels, int width, int height) {
  for (int i = 0; pixels && i < width * height; ++i)
    pixels[i] = 0xFF000000u;
}

}  // namespace

extern "C" {

// Designators must follow the member order of PsxServices. A member left out would compile as null
// and crash at its first call, so a new service needs a line here too.
constexpr PsxServices psx_services_default = {
    .psx_netplay_active = none,
    .psx_netplay_is_resimulating = none,
    .psx_netplay_is_host = none,
    .psx_netplay_rb_sticky_bb_pc = zero,
    .psx_netplay_poll_snap = no_poll,
    .psx_netplay_rb_recover_null_pc = no_recovery,
    .psx_rewind_poll = no_poll,
    .psx_frontend_on_savestate_notify = no_notify,
    .psx_frontend_on_savestate_loaded = nothing,
    .mod_runtime_on_dispatch = no_dispatch_hook,
    .psx_mod_function_entry = no_entry_hook,
    .psx_mod_function_entry_hooks = none,
    .mod_runtime_on_vblank = nothing,
    .mod_runtime_patch_disc_sector = no_sector_patch,
    .text_xlate_on_dispatch = no_poll,
    .text_xlate_vram_upload = no_upload_hook,
    .ds_note_read = no_note,
    .ds_note_write = no_note,
    .ds_note_dma_write = nothing,
    .kCodegenConfig = nullptr,
    .ferrule_codegen_host_apply = no_codegen_apply,
    .ferrule_codegen_host_relaunch_or_exit = relaunch_ends,
    .ferrule_codegen_host_forward_if_built = no_forward,
    .gpu_get_vram = no_vram,
    .gpu_vram_dirty_tracking = none32,
    .gpu_vram_dirty_row_count = zero,
    .gpu_vram_dirty_mask = no_mask,
    .gpu_vram_dirty_verify_enabled = none32,
    .gpu_vram_dirty_clear = nothing,
    .gpu_display_thumbnail = black_thumbnail,
    .dirty_ram_run_untranslated = cannot_run,
    .dirty_ram_ld_delay_discard = nothing,
    .dirty_ram_irq_ambient_resync_after_restore = nothing,
    .ls_read_hook = loaded_value,
    .ls_write_hook = no_store_hook,
    .ls_note_exception_entry = nothing,
    .overlay_loader_note_code_write = nothing,
    .overlay_loader_active_write_check = no_note,
    .overlay_loader_resync_validation_after_restore = nothing,
    .overlay_loader_shadow_scheduler_escape_fixup = nothing,
    .overlay_loader_shadow_escape_fixup = no_escape_fixup,
    .overlay_loader_shadow_native_thread_switch_bail = none,
    .cdrom_accelerate_after_savestate = nothing,
    .psx_netplay_request_save = refused,
    .psx_netplay_request_load = refused,
    .cdrom_load_in_progress = none,
    .ds_note_thread_switch = nothing,
    .ds_init = no_ds_init,
    .psx_netplay_cd_bisect_active = none,
    .psx_netplay_sim_tick = zero,
    .psx_frontend_on_rb_snap_loaded = nothing,
    .latency_ring_summary_json = no_json,
    .latency_ring_dump_json = no_json,
    .stack_profile_json = no_json_text,
    .game_options_debug_json = no_options_json,
    .text_xlate_debug_json = no_xlate_json,
    .present_ring_total = no_entries,
    .present_ring_get = no_present_entry,
    .present_shot_request = no_shot,
    .present_shot_seq = zero,
    .present_shot_ok = none,
    .psx_ws_get_native_wide = none,
    .psx_ws_set_native_wide = no_native_wide,
    .debug_get_fmv_config = no_fmv_config,
};

// Copied from a constant expression, so the table is already filled before dynamic initialisers
// run.
PsxServices psx_services = psx_services_default;
}
