/* The services above the machine that the core, the devices and the diagnostics call: one record
 * of function pointers. Start-up fills it (app/services_fill.cpp) before anything calls through
 * it; until then, and in a test that fills only what it records, each entry left alone keeps the
 * default: no netplay session, no rewind, no save-state menu, no mods, no translation tables, no
 * data-shard capture, no code-generation host, no GPU, no interpreter for untranslated code, no
 * lockstep checker, no overlay shards, no drive load, and no producer of the debug server's
 * presentation and profile readouts (each answers nothing). The hot-path switches stay globals
 * (g_ls_mode, g_ds_recording in core/psx_abi.h): a call through an entry costs one load and one
 * indirect call. Compiles as C and C++. */
#ifndef FERRULE_CORE_SERVICES_H
#define FERRULE_CORE_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CodegenConfig CodegenConfig;
typedef struct LatticeLauncherCGameInfo LatticeLauncherCGameInfo;

/* One entry of the host present ring as the debug server reads it: the fields of the frontend's
 * PresentRingEntry (frontend/latency_ring.h), in its order. */
typedef struct PresentRingFields {
  uint32_t frame;
  uint16_t width, height;
  uint16_t aux;      /* the present width, 0 for a blank */
  uint16_t nw_extra; /* the native-wide offset x 2 */
  uint8_t path;      /* 0 blank, 1 native 4:3, 2 wide, 3 canonical */
  uint8_t game_mode, native_43;
  int32_t since_tag; /* frames since the widescreen engine's last tag, saturated */
  uint16_t gte_verts, ovh_prims;
} PresentRingFields;

typedef struct PsxServices {
  /* ---- netplay (frontend/psx_netplay, frontend/psx_netplay_rb) ---- */
  int (*psx_netplay_active)(void);          /* nonzero while a netplay session runs */
  int (*psx_netplay_is_resimulating)(void); /* nonzero while frames are replayed after a rollback */
  int (*psx_netplay_is_host)(void);         /* nonzero on the hosting side */
  uint32_t (*psx_netplay_rb_sticky_bb_pc)(void); /* the rollback's safe resume pc, 0 for none */
  /* The netplay snapshot poll at the block-end safe point. */
  void (*psx_netplay_poll_snap)(CPUState *cpu, uint32_t pc);
  /* The rollback recovery of a stopped guest: 1 with *pc set when it recovers. */
  int (*psx_netplay_rb_recover_null_pc)(CPUState *cpu, uint32_t *pc);

  /* ---- rewind (frontend/psx_rewind) ---- */
  void (*psx_rewind_poll)(CPUState *cpu, uint32_t pc); /* at the block-end safe point */

  /* ---- the save-state menu's host half (frontend/psx_savestate_menu) ---- */
  /* The on-screen message after a save (is_load 0) or load, ok or failed. */
  void (*psx_frontend_on_savestate_notify)(int is_load, int slot, int ok);
  /* After a good slot load: presentation, audio and pacing resynchronised. */
  void (*psx_frontend_on_savestate_loaded)(void);

  /* ---- the mod runtime (mods/mod_runtime) ---- */
  void (*mod_runtime_on_dispatch)(uint32_t pc);                /* before each dispatched function */
  void (*psx_mod_function_entry)(uint32_t *gpr, uint32_t pc); /* each interpreted entry into RAM code */
  int (*psx_mod_function_entry_hooks)(void);                   /* hooks that entry runs, 0 for none */
  void (*mod_runtime_on_vblank)(void);                         /* once per VBlank */
  /* After each sector read: raw 0 for the 2048 user-data bytes, 1 for the 2352-byte raw sector. */
  void (*mod_runtime_patch_disc_sector)(uint32_t lba, int raw, uint8_t *data, int length);

  /* ---- text translation (mods/text_xlate) ---- */
  void (*text_xlate_on_dispatch)(CPUState *cpu, uint32_t pc);             /* after the mod hook */
  void (*text_xlate_vram_upload)(int32_t x, int32_t y, int32_t w, int32_t h); /* after each CPU-to-VRAM upload */

  /* ---- data-shard capture (cdrom/data_shards), called while g_ds_recording is set ---- */
  void (*ds_note_read)(uint32_t address, int width); /* width in bytes */
  void (*ds_note_write)(uint32_t address, int width);
  void (*ds_note_dma_write)(void);

  /* ---- the code-generation host of start-up (app/ferrule_codegen_host) ---- */
  const CodegenConfig *kCodegenConfig; /* the product's code-generation configuration */
  void (*ferrule_codegen_host_apply)(LatticeLauncherCGameInfo *info, const CodegenConfig *cfg);
  void (*ferrule_codegen_host_relaunch_or_exit)(const char *disc_path) __attribute__((noreturn));
  void (*ferrule_codegen_host_forward_if_built)(const CodegenConfig *cfg, int argc, char **argv);

  /* ---- the GPU's readout for the snapshot container and the slots (gpu/) ---- */
  uint16_t *(*gpu_get_vram)(void); /* the CPU copy of VRAM, 1024 x 512 pixels; null when none */
  int32_t (*gpu_vram_dirty_tracking)(void);
  uint32_t (*gpu_vram_dirty_row_count)(void);
  const uint64_t *(*gpu_vram_dirty_mask)(void); /* bit (y mod 64) of word (y / 64) */
  int32_t (*gpu_vram_dirty_verify_enabled)(void);
  void (*gpu_vram_dirty_clear)(void);
  /* The displayed picture sampled down to width x height pixels 0xFFRRGGBB, row by row. */
  void (*gpu_display_thumbnail)(uint32_t *pixels, int width, int height);

  /* ---- RAM code (ramcode/): the interpreter, the lockstep checkers, the native overlay shards ---- */
  /* Runs code that has no translated function (a dispatch miss) in the interpreter until control
   * reaches code that has one, reaches stop_pc (0 = none) or yields; 1 when it ran, 0 when the
   * first instruction cannot run there. */
  int32_t (*dirty_ram_run_untranslated)(CPUState *cpu, uint32_t pc, uint32_t stop_pc);
  /* After a snapshot load: the kernel-area delayed load forgotten, the interrupt pump resynced. */
  void (*dirty_ram_ld_delay_discard)(void);
  void (*dirty_ram_irq_ambient_resync_after_restore)(void);
  /* Bus hooks while g_ls_mode is set (width in bytes): record, or in replay return the recorded
   * load and check the store. */
  uint32_t (*ls_read_hook)(uint32_t address, int width, uint32_t value);
  void (*ls_write_hook)(uint32_t address, int width, uint32_t value);
  void (*ls_note_exception_entry)(void); /* an interrupt exception is being taken */
  /* A store hit a watched page; check it against the shard functions running; after a RAM
   * restore, revalidate every loaded shard function. */
  void (*overlay_loader_note_code_write)(void);
  void (*overlay_loader_active_write_check)(uint32_t ram_offset, int width);
  void (*overlay_loader_resync_validation_after_restore)(void);
  /* Clean-up around non-local jumps out of native code: after a jump to the run loop; before a
   * jump to the interrupt safe point (the delivery's epoch and a detail). */
  void (*overlay_loader_shadow_scheduler_escape_fixup)(void);
  void (*overlay_loader_shadow_escape_fixup)(uint64_t epoch, uint64_t detail);
  /* 1 when a BIOS thread switch must not happen now (inside a shadow-diff native run). */
  int (*overlay_loader_shadow_native_thread_switch_bail)(void);

  /* ---- CD-ROM load acceleration (cdrom/load_accel) ---- */
  /* After a slot load: shortened drive delays for a while, so a load amid disc activity ends soon. */
  void (*cdrom_accelerate_after_savestate)(void);

  /* ---- the debug server's save-state requests while netplay runs (frontend/psx_netplay) ---- */
  int (*psx_netplay_request_save)(int slot); /* 1 when the session takes it */
  int (*psx_netplay_request_load)(int slot);
  /* ---- the drive's load state (cdrom/cdrom_speed), for the periodic capture of RAM code ---- */
  int (*cdrom_load_in_progress)(void); /* nonzero while the drive is in a load */

  /* ---- data shards (cdrom/data_shards) and the drive's netplay bisect log ---- */
  void (*ds_note_thread_switch)(void);                         /* a guest thread switch poisons a capture */
  void (*ds_init)(const char *base_dir, const char *game_id); /* the per-game shard folder */
  int (*psx_netplay_cd_bisect_active)(void);                   /* the drive logs its commands */
  uint32_t (*psx_netplay_sim_tick)(void);                      /* the netplay simulation tick */

  /* ---- the determinism self-check's reload (frontend/psx_savestate_menu) ---- */
  /* After the self-check reloaded its snapshot: audio, the 24-bit cut-over and the renderers. */
  void (*psx_frontend_on_rb_snap_loaded)(void);
  /* ---- what the debug server's profile and presentation commands read from above ---- */
  /* The JSON producers write one value into buf and return its length; 0 or less: none. */
  int (*latency_ring_summary_json)(char *buf, int size, int frames); /* frontend/latency_ring */
  int (*latency_ring_dump_json)(char *buf, int size, int frames);
  int (*stack_profile_json)(char *buf, int size);                     /* app/stack_profile */
  int (*game_options_debug_json)(char *buf, size_t size);             /* config/game_options */
  int (*text_xlate_debug_json)(const char *sub, char *buf, int size); /* mods/text_xlate */
  uint64_t (*present_ring_total)(void);                               /* frontend/latency_ring */
  int (*present_ring_get)(uint64_t seq, PresentRingFields *out);      /* 1 while seq is held */
  int (*present_shot_request)(const char *path);                      /* frontend/present_shot */
  uint32_t (*present_shot_seq)(void);
  int (*present_shot_ok)(void);
  /* ---- the debug server's widescreen and movie commands (frontend) ---- */
  int (*psx_ws_get_native_wide)(void);     /* native-wide presentation on */
  void (*psx_ws_set_native_wide)(int on);
  /* The movie-skip settings and the configuration path in use (null: none); every out pointer
   * may be null. */
  void (*debug_get_fmv_config)(int *auto_skip, uint32_t *total_table, uint32_t *movie_id, uint32_t *no_xa_hold,
                               const char **config_path);
} PsxServices;

/* What the core calls. Every entry is set (never null). */
extern PsxServices psx_services;
/* The defaults described above; a test restores them with psx_services = psx_services_default. */
extern const PsxServices psx_services_default;

#ifdef __cplusplus
}
#endif
#endif
