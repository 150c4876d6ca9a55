/*
 * Connects the machine and the debug server to the host modules above them through tables of
 * pointers, so the lower layers can call upward without naming those modules. fill_services does
 * the whole job: it hands the debug server its host table, assigns psx_services in one statement
 * and registers the widescreen hooks for overlay shards. Two entries, one in each of the first two
 * tables, go through small adapters that copy a ring entry from the host module's own struct into
 * the one the debug server reads. The host table and the widescreen hooks are passed by address
 * and have static storage, so they outlive the call.
 */
#include "app/services_fill.h"

#include "app/ferrule_codegen_host.h"
#include "app/stack_profile.h"
#include "cdrom/cdrom.h"
#include "cdrom/data_shards.h"
#include "config/game_options.h"
#include "core/psx_abi.h"
#include "core/services.h"
#include "debug/debug_cmd_devices.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "frontend/present_shot.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_savestate_menu.h"
#include "frontend/psx_sdl_audio.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gpu_widescreen.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/lockstep.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"

namespace {

// A host present ring entry as the debug server reads it.
int present_ring_fields(uint64_t seq, PresentRingFields *out) {
  // The host's entry is read into a local first and then copied by position. The values must
  // follow the member order of PresentRingFields: two swapped fields of the same type would still
  // compile and report each other's values.
  PresentRingEntry e;
  // The null test comes first, so a call without a destination never reaches the ring. On either
  // failure *out keeps its old contents, and the caller must go by the returned 0.
  if (!out || !present_ring_get(seq, &e)) return 0;
  *out = PresentRingFields{e.frame, e.width,     e.height,    e.present_width, e.nw_offset,     e.path,
                           e.game_mode, e.native_43, e.since_tag, e.gte_prev_verts, e.ovh_prev};
  return 1;
}

// A load transition as the debug server's device commands read it.
int load_transition_fields(uint64_t seq, DebugLoadTransition *out) {
  // The same scheme as present_ring_fields, with six values placed by position; a member added to
  // DebugLoadTransition has to be added to the list below in the same place.
  LoadTransition e;
  // A seq that load_transition_get refuses gives 0 and leaves *out as it was.
  if (!out || !load_transition_get(seq, &e)) return 0;
  *out = DebugLoadTransition{e.frame, e.host_ms, e.load_run, e.read, e.load, e.turbo};
  return 1;
}

}  // namespace

// What the debug server's device commands read of the host.
const DebugHostState kDebugHost{
    .turbo_loads_enabled = &g_turbo_loads_enabled,
    .turbo_loads_frames = &g_turbo_loads_frames,
    .turbo_audio_sink_enabled = &g_turbo_audio_sink_enabled,
    .turbo_audio_sink_active = &g_turbo_audio_sink_active,
    .turbo_audio_sink_frames = &g_turbo_audio_sink_frames,
    .audio_out_stats = psx_audio_out_stats,
    .load_transition_total = load_transition_total,
    .load_transition_get = load_transition_fields,
    .gamepad_open = psx_host_gamepad_open,
    .joystick_count = psx_host_joystick_count,
    .builtin_mapping_status = psx_builtin_gamepad_mapping_status,
};

// Takes no input and reports no failure. Because psx_services is assigned as a whole, an entry
// replaced earlier is lost; a test that wants its own function in the table must put it there
// after this call. Calling again restores the same entries.
void fill_services() {
  // The turbo entries of kDebugHost are addresses of the live globals, not copies, so a read
  // through the table sees the value of that moment and not the one at start-up.
  debug_server_set_host(&kDebugHost);
  // Designated initialisers must stand in the order in which PsxServices declares its members. A
  // member left out still compiles and gets its default, which is null for a plain pointer, so a
  // new service needs a line here as well. A function whose signature differs from its entry does
  // not compile; that is why present_ring_get is filled with present_ring_fields, which takes the
  // debug server's struct.
  psx_services = PsxServices{
      .psx_netplay_active = psx_netplay_active,
      .psx_netplay_is_resimulating = psx_netplay_is_resimulating,
      .psx_netplay_is_host = psx_netplay_is_host,
      .psx_netplay_rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc,
      .psx_netplay_poll_snap = psx_netplay_poll_snap,
      .psx_netplay_rb_recover_null_pc = psx_netplay_rb_recover_null_pc,
      .psx_rewind_poll = psx_rewind_poll,
      .psx_frontend_on_savestate_notify = psx_frontend_on_savestate_notify,
      .psx_frontend_on_savestate_loaded = psx_frontend_on_savestate_loaded,
      .mod_runtime_on_dispatch = mod_runtime_on_dispatch,
      .psx_mod_function_entry = psx_mod_function_entry,
      .psx_mod_function_entry_hooks = psx_mod_function_entry_hooks,
      .mod_runtime_on_vblank = mod_runtime_on_vblank,
      .mod_runtime_patch_disc_sector = mod_runtime_patch_disc_sector,
      .text_xlate_on_dispatch = text_xlate_on_dispatch,
      .text_xlate_vram_upload = text_xlate_vram_upload,
      .ds_note_read = ds_note_read,
      .ds_note_write = ds_note_write,
      .ds_note_dma_write = ds_note_dma_write,
      .kCodegenConfig = &kCodegenConfig,
      .ferrule_codegen_host_apply = ferrule_codegen_host_apply,
      .ferrule_codegen_host_relaunch_or_exit = ferrule_codegen_host_relaunch_or_exit,
      .ferrule_codegen_host_forward_if_built = ferrule_codegen_host_forward_if_built,
      .gpu_get_vram = gpu_get_vram,
      .gpu_vram_dirty_tracking = gpu_vram_dirty_tracking,
      .gpu_vram_dirty_row_count = gpu_vram_dirty_row_count,
      .gpu_vram_dirty_mask = gpu_vram_dirty_mask,
      .gpu_vram_dirty_verify_enabled = gpu_vram_dirty_verify_enabled,
      .gpu_vram_dirty_clear = gpu_vram_dirty_clear,
      .gpu_display_thumbnail = gpu_display_thumbnail,
      .dirty_ram_run_untranslated = dirty_ram_run_untranslated,
      .dirty_ram_ld_delay_discard = dirty_ram_ld_delay_discard,
      .dirty_ram_irq_ambient_resync_after_restore = dirty_ram_irq_ambient_resync_after_restore,
      .ls_read_hook = ls_read_hook,
      .ls_write_hook = ls_write_hook,
      .ls_note_exception_entry = ls_note_exception_entry,
      .overlay_loader_note_code_write = overlay_loader_note_code_write,
      .overlay_loader_active_write_check = overlay_loader_active_write_check,
      .overlay_loader_resync_validation_after_restore = overlay_loader_resync_validation_after_restore,
      .overlay_loader_shadow_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup,
      .overlay_loader_shadow_escape_fixup = overlay_loader_shadow_escape_fixup,
      .overlay_loader_shadow_native_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail,
      .cdrom_accelerate_after_savestate = cdrom_accelerate_after_savestate,
      .psx_netplay_request_save = psx_netplay_request_save,
      .psx_netplay_request_load = psx_netplay_request_load,
      .cdrom_load_in_progress = cdrom_load_in_progress,
      .ds_note_thread_switch = ds_note_thread_switch,
      .ds_init = ds_init,
      .psx_netplay_cd_bisect_active = psx_netplay_cd_bisect_active,
      .psx_netplay_sim_tick = psx_netplay_sim_tick,
      .psx_frontend_on_rb_snap_loaded = psx_frontend_on_rb_snap_loaded,
      .latency_ring_summary_json = latency_ring_summary_json,
      .latency_ring_dump_json = latency_ring_dump_json,
      .stack_profile_json = stack_profile_json,
      .game_options_debug_json = game_options_debug_json,
      .text_xlate_debug_json = text_xlate_debug_json,
      .present_ring_total = present_ring_total,
      .present_ring_get = present_ring_fields,
      .present_shot_request = present_shot_request,
      .present_shot_seq = present_shot_seq,
      .present_shot_ok = present_shot_ok,
      .psx_ws_get_native_wide = psx_ws_get_native_wide,
      .psx_ws_set_native_wide = psx_ws_set_native_wide,
      .debug_get_fmv_config = debug_get_fmv_config,
  };
  // The widescreen engine's hooks for native overlay shards.
  static const OverlayWsHooks ws = {psx_ws_backdrop_x,     psx_ws_x_margin,    psx_ws_backdrop_value,
                                    psx_ws_player_x_bound, psx_ws_depth_bound, psx_ws_plane_nx,
                                    psx_ws_xclip_bound,    psx_ws_angle_widen};
  // Only the address is passed, so ws is static: a plain local would be gone on return if the
  // receiver kept the pointer. Its eight functions are matched to OverlayWsHooks by position, not
  // by name, so their order is part of the contract.
  overlay_callbacks_set_ws(&ws);
}
