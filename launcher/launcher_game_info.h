/* The launcher's game-information record: what start-up tells the launcher it is launching, with
 * the host callbacks the launcher calls (its checks and the setup steps). Every field is zero
 * unless a writer sets it; texts stay owned by the host. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_GAME_INFO_H
#define FERRULE_LAUNCHER_GAME_INFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Carries the start-up configuration from the host to the launcher as flat C data, with values,
   texts and callbacks side by side and no functions of its own. Lists travel as a pointer with a
   count beside it, and the settings, memcard and verification records are only forward-declared,
   so a host can include this header alone. Callbacks return an int and write their results into
   structs or sized buffers that the caller passes in. In a disc entry, number 0 at index 1 is
   shown as 2. */
typedef struct LatticeLauncherCDiscEntry {
  int32_t number;           /* 0 or less: shown as the position plus 1 */
  const char *label;
  const char *default_path; /* the image proposed for this disc */
} LatticeLauncherCDiscEntry;

/* These four stay incomplete here, so this header can only point to them. Code that creates one or
   reads its members needs the full definition. */
typedef struct LatticeLauncherCBiosVerify LatticeLauncherCBiosVerify;
typedef struct LatticeLauncherCDiscVerify LatticeLauncherCDiscVerify;
typedef struct LatticeLauncherCMemcard LatticeLauncherCMemcard;
typedef struct LatticeLauncherCSettings LatticeLauncherCSettings;

/* Progress of a setup job: fraction (-1 indeterminate) and text or NULL. */
typedef void (*LatticeLauncherCProgress)(void *ctx, float fraction, const char *text);
/* A setup job: disc path, output path (512), message (256), progress; nonzero on success. */
typedef int (*LatticeLauncherCSetupJob)(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                                        LatticeLauncherCProgress progress, void *ctx);

/* Both sides must be built from the same declaration. The record holds no size of itself, and a
   member inserted in the middle shifts the offset of every later one. */
typedef struct LatticeLauncherCGameInfo {
  const char *title;
  const char *subtitle;
  uint32_t expected_crc32;
  /* A separate flag is needed because 0 is itself a possible CRC-32, so the value alone cannot say
     that none was given. */
  int32_t has_expected_crc32;
  /* Points to rows of 32 raw bytes laid end to end: with a count of 2 it covers 64 bytes, and
     entry 1 starts at byte 32. The SHA-1 list below holds pointers to texts instead. */
  const uint8_t (*expected_sha256)[32];
  size_t expected_sha256_count;
  const char *const *expected_sha1;
  size_t expected_sha1_count;
  int32_t fixed_widescreen_choice;
  int32_t max_players;
  int32_t msu1_choice;
  const char *msu1_data_path;
  const char *msu1_patch_path;
  const char *save_ram_path;
  const char *system_name;
  const char *system_id;
  const char *hotkeys_ini_path;
  const char *keybinds_ini_path;
  int32_t input_source_choice;
  int32_t pad_mode_choice;
  int32_t default_pad_mode;
  int32_t input_device_locked;
  int32_t view_mode_options;
  int32_t window_width_choice;
  int32_t renderer_choice;
  int32_t supersampling_choice;
  int32_t antialiasing_choice;
  int32_t texture_filter_choice;
  int32_t screen_kind_choice;
  int32_t frame_interpolation_choice;
  int32_t spu_quality_choice;
  int32_t skip_fmv_choice;
  int32_t bios_choice;
  int32_t deadzone_choice;
  const char *media_noun;
  const char *const *languages;
  int32_t language_count;
  int (*verify_disc)(const char *path, LatticeLauncherCDiscVerify *out);
  int (*inspect_memcard)(const char *path, LatticeLauncherCMemcard *out);
  const char *box_art_path;
  const char *const *aspect_labels;
  int32_t aspect_label_count;
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_label_count;
  int32_t transfer_pak_slots;
  /* Held as void *, so the compiler checks no signature here, unlike verify_disc, which is a typed
     function pointer. */
  void *verify_transfer_pak;
  int32_t controller_extra_choice;
  int32_t mouse_choice;
  int32_t integer_scaling_choice;
  int32_t hd_pack_choice;
  const char *password_text_path;
  const char *password_label;
  const char *password_binary_path;
  const char *password_row_label;
  int32_t password_binary_size;
  int32_t password_binary_offset;
  int32_t zapper_choice;
  int32_t solar_sensor_choice;
  int32_t adaptive_view_choice;
  int32_t netplay_enabled;
  /* The struct keyword is needed in C because no typedef exists for this type; the pointer works
     while the type is incomplete. */
  const struct LatticeLauncherCNetplayCallbacks *netplay_callbacks;
  int32_t netplay_autojoin;
  const char *netplay_autojoin_code;
  int32_t setup_required;
  int (*verify_bios)(const char *path, LatticeLauncherCBiosVerify *out);
  int (*convert_raw_dump)(const char *in, char *out, size_t out_size, char *msg, size_t msg_size);
  const char *prepare_action_label;
  const char *prepare_action_description;
  int (*persist_setup)(void *user, const char *disc, const char *bios);
  void *setup_user_data;
  const struct LatticeLauncherCModProvider *mod_provider;
  int32_t gyro_choice;
  int32_t sharp_fractional_choice;
  int32_t affine_smoothing_choice;
  const char *const *display_layouts;
  int32_t display_layout_count;
  int32_t generate_offered;
  const char *generate_title;
  const char *generate_progress_text;
  const char *generate_done_text;
  /* generate, rebuild, pgo_optimize and fmv_timing share one signature, so the same calling code
     can run any of the four with its own buffers and progress callback. */
  LatticeLauncherCSetupJob generate;
  LatticeLauncherCSetupJob rebuild;
  int32_t rebuild_offered;
  int32_t relaunch_after_rebuild;
  const char *rebuild_scheduling_text;
  const char *rebuild_exiting_text;
  LatticeLauncherCSetupJob pgo_optimize;
  const char *pgo_scheduling_text;
  const char *pgo_exiting_text;
  LatticeLauncherCSetupJob fmv_timing;
  const char *fmv_timing_scheduling_text;
  const char *fmv_timing_exiting_text;
  int32_t setup_forced;
  int32_t toolchain_managed;
  int (*toolchain_is_ready)(void);
  /* Ends with the same message, progress and ctx arguments as a setup job, but takes a mode and a
     zip path and has no output path buffer. */
  int (*ensure_toolchain)(int mode, const char *zip, char *msg, size_t msg_size, LatticeLauncherCProgress progress, void *ctx);
  int32_t perspective_texturing_choice;
  int32_t rewind_choice;
  int32_t vsync_choice;
  int32_t setup_hooks_present;
  int (*toolchain_update_available)(char *local, size_t local_size, char *remote, size_t remote_size);
  const char *(*toolchain_repair_note)(void);
  const struct LatticeLauncherCSettings *default_settings;
  int32_t assist_tools_choice;
  const char *assist_tools_note;
  const char *credits_text;
  int32_t host_shortcut_choice;
  const char *const *host_shortcut_labels;
  int32_t host_shortcut_count;
  int32_t identity_panel_choice;
  void *identity_panel_data;
  int32_t shader_preset_choice;
  int32_t fmv_filter_choice;
  /* Neither this pointer nor default_assist_pad has a count beside it, so reader and writer must
     agree on the length elsewhere. */
  const uint8_t *default_assist_keys;
  const uint8_t *default_assist_pad;
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t rom_patch_choice;
  const char *rom_patch_note;
  const char *rom_patch_hint;
  const char *rom_patch_expected_sha1;
  const LatticeLauncherCDiscEntry *discs;
  int32_t disc_count;
  const char *window_icon_path;
  /* Takes the whole disc list with its count, where persist_setup takes a single disc path; both
     also receive the BIOS path. */
  int (*persist_discs)(void *user, const char *const *discs, int count, const char *bios);
} LatticeLauncherCGameInfo;

#ifdef __cplusplus
}
#endif
#endif
