/* The launcher's model: the game information the host hands over with the records of its callbacks,
 * the netplay host table, the persistent settings record, the console profiles and the model the
 * launcher keeps for the length of its window, with the model's operations. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_MODEL_H
#define FERRULE_LAUNCHER_LAUNCHER_MODEL_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Defines the contract between the host program and the launcher. The host fills one
// game-information record with texts, offers and callbacks and may add a settings record;
// launcher_model_init turns both into the model, on which the other calls work, and
// launcher_model_commit hands the settings back. The netplay and mod tables are reached through
// pointers kept in the model, and a console profile adds what depends on the machine. Setup jobs
// run on a worker thread, so their results reach the model through a poll by the interface. The
// records are plain C data, which lets both languages share them.
struct NetplayConfig;
// Declared here so that the game information can point to the table without its full definition.
// The mod provider header defines only the struct tag, so this typedef is also what lets C code
// use the bare name.
typedef struct LatticeLauncherCModProvider LatticeLauncherCModProvider;
// Initialisation and commit copy this record whole with memcpy, so host and launcher must be built
// with the same layout. Adding, moving or resizing a field changes the layout for both, and a
// pointer member would be copied without what it points to.
typedef struct LatticeLauncherCSettings LatticeLauncherCSettings;

/* ---- Records of the host callbacks -------------------------------------------------------- */

typedef struct LatticeLauncherCDiscEntry {
  int32_t number;           /* 0 or less: the entry's position plus 1 */
  const char *label;        /* null or empty: a generated label */
  const char *default_path; /* where the host expects the disc */
} LatticeLauncherCDiscEntry;
typedef LatticeLauncherCDiscEntry LauncherDiscEntry;

typedef struct LatticeLauncherCBiosVerify {
  int32_t ok;
  uint32_t crc_mismatch;
  char message[160];
  uint32_t needs_rebuild;
} LatticeLauncherCBiosVerify;

typedef struct LatticeLauncherCDiscVerify {
  char serial[16];
  char region[8];
  int32_t identified;
  int32_t verdict; /* 1 good, 2 warning, 3 unusable, 0 none */
  int32_t track_count;
  int32_t netplay_ok;
  // Holds 64 characters and the closing NUL.
  char toc_fingerprint[65];
  char netplay_message[160];
} LatticeLauncherCDiscVerify;

typedef struct LatticeLauncherCMemcard {
  int32_t formatted;
  int32_t used_blocks;
  // One byte for each of the 15 blocks of a PlayStation memory card that can hold saves.
  uint8_t block_used[15];
} LatticeLauncherCMemcard;

typedef struct LatticeLauncherCTpakVerify {
  int32_t status;
  char title[96];
  char trainer_name[32];
  char trainer_id[16];
  int32_t cart_color;
} LatticeLauncherCTpakVerify;

typedef int32_t (*LauncherDiscVerifyFn)(const char *path, LatticeLauncherCDiscVerify *out);
typedef int32_t (*LauncherMemcardInspectFn)(const char *path, LatticeLauncherCMemcard *out);
typedef int32_t (*LauncherBiosVerifyFn)(const char *path, LatticeLauncherCBiosVerify *out);
typedef int32_t (*LauncherTpakVerifyFn)(const char *rom, const char *save, LatticeLauncherCTpakVerify *out);
typedef int32_t (*LauncherConvertDumpFn)(const char *in, char *out, size_t out_size, char *msg, size_t msg_size);
typedef int32_t (*LauncherPersistSetupFn)(void *user, const char *game, const char *bios);
typedef int32_t (*LauncherPersistDiscsFn)(void *user, const char *const *paths, int32_t count, const char *bios);
/* Progress of a job, from the worker thread: progress 0..1, negative for unknown; text or null. */
typedef void (*LauncherJobProgressFn)(void *job, float progress, const char *text);
// Runs off the main thread, as the progress note above says, so an implementation must not rely on
// main-thread state without its own protection. The result path and the message go into the
// caller's buffers, whose sizes include the NUL, and job is the opaque value that progress takes
// as its first argument.
typedef int32_t (*LauncherJobFn)(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                                 LauncherJobProgressFn progress, void *job);
typedef int32_t (*LauncherToolchainReadyFn)(void);
typedef int32_t (*LauncherEnsureToolchainFn)(int32_t mode, const char *archive, char *msg, size_t msg_size,
                                             LauncherJobProgressFn progress, void *job);
// Fills two caller buffers and returns nonzero when an update should be offered. Initialisation
// passes 64 bytes for each and keeps the texts it gets even when the result is zero, so the
// current version can be reported without an update.
typedef int32_t (*LauncherToolchainUpdateFn)(char *current, size_t current_size, char *latest, size_t latest_size);
// May return null or an empty string when there is nothing to say; initialisation tests for both
// before it shows the text as the job message.
typedef const char *(*LauncherToolchainNoteFn)(void);

/* ---- Netplay host table ------------------------------------------------------------------- */

typedef struct LatticeLauncherCNetplayMember {
  int32_t seat;
  char name[64];
  int32_t ready;
  int32_t host;
  int32_t latency_ms;
  int32_t local;
  int32_t bios_known;
  int32_t has_scph_dump;
  int32_t uses_openbios;
} LatticeLauncherCNetplayMember;

typedef struct LatticeLauncherCNetplayLobby {
  char id[40];
  char name[64];
  char game[96];
  int32_t players;
  int32_t max_players;
  int32_t locked;
  int32_t latency_ms;
  int32_t kind;
} LatticeLauncherCNetplayLobby;

typedef struct LatticeLauncherCNetplayAddress {
  char ip[64];
  char label[64];
} LatticeLauncherCNetplayAddress;

typedef struct LatticeLauncherCNetplayPlanEntry {
  char reserved_text[96];
  char subtitle[32];
  char name[64];
  int32_t installed;
  char status[96];
  int32_t built_in;
  int32_t reserved;
} LatticeLauncherCNetplayPlanEntry;

// The slots are used by position, so the order is part of the contract: a slot added or removed in
// the middle shifts those after it for a host built with the old order. Initialisation tests the
// slots it uses for null and passes user_data as the first argument, so a host may leave those
// slots empty.
typedef struct LatticeLauncherCNetplayCallbacks {
  void *user_data;
  const char *(*lobby_url)(void *);
  void (*set_lobby_url)(void *, const char *url);
  void (*connect)(void *);
  int32_t (*connected)(void *);
  void (*pump)(void *);
  void (*set_display_name)(void *, const char *name);
  // Asked at start only when the stored player name is empty; the answer then becomes the player
  // name in the settings.
  const char *(*display_name)(void *);
  void (*request_list)(void *);
  int32_t (*list_count)(void *);
  int32_t (*list_get)(void *, int32_t index, LatticeLauncherCNetplayLobby *out);
  int32_t (*local_ip)(void *, char *out, size_t size);
  int32_t (*public_ip)(void *, char *out, size_t size);
  int32_t (*create)(void *, const char *name, const char *endpoint, const char *password,
                    const LatticeLauncherCSettings *settings, int32_t lan_only, int32_t max_players);
  int32_t (*join)(void *, const char *lobby_id, const char *password, const char *bind_address);
  void (*leave)(void *);
  int32_t (*in_lobby)(void *);
  int32_t (*is_host)(void *);
  int32_t (*member_count)(void *);
  int32_t (*member_get)(void *, int32_t index, LatticeLauncherCNetplayMember *out);
  void (*move_member)(void *, int32_t from_seat, int32_t to_seat);
  // The reserved slots keep the later ones in place and must not be removed. Their numbers count
  // the members of the table from user_data as 1, which makes this one the 22nd.
  void (*reserved22)(void *);
  void (*reserved23)(void *);
  void (*set_ready)(void *, int32_t ready);
  int32_t (*request_start)(void *, const LatticeLauncherCSettings *settings);
  int32_t (*launch_pending)(void *);
  void (*clear_launch_pending)(void *);
  // NetplayConfig is only declared in this header, which is enough for a pointer; a caller that
  // wants to supply the record needs its full definition from elsewhere.
  int32_t (*launch_config)(void *, struct NetplayConfig *out);
  int32_t (*local_address)(void *, int32_t index, LatticeLauncherCNetplayAddress *out);
  void (*kick)(void *, int32_t seat);
  const char *(*last_error)(void *);
  void (*clear_error)(void *);
  // When a lobby is resumed at start, a result of 0 or 1 is shown as 2, and a larger one is taken
  // as it is.
  int32_t (*input_delay)(void *);
  void (*set_input_delay)(void *, int32_t frames);
  int32_t (*reserved35)(void *);
  void (*reserved36)(void *);
  int32_t (*seat_count)(void *);
  int32_t (*force_turn)(void *);
  void (*reserved39)(void *);
  int32_t (*rollback)(void *);
  void (*set_rollback)(void *, int32_t on);
  int32_t (*input_prediction)(void *);
  void (*set_input_prediction)(void *, int32_t frames);
  int32_t (*multitap_analog)(void *);
  void (*set_multitap_analog)(void *, int32_t on);
  int32_t (*connecting)(void *);
  void (*reserved47)(void *);
  void (*reserved48)(void *);
  void (*reserved49)(void *);
  void (*reserved50)(void *);
  void (*cancel_transfer)(void *);
  int32_t (*transfer_progress)(void *);
  int32_t (*transfer_error)(void *, char *out, size_t size);
  int32_t (*link_available)(void *);
  int32_t (*lobby_kind)(void *);
  void (*set_lobby_kind)(void *, int32_t kind);
  void (*plan_changed)(void *);
  int32_t (*plan_count)(void *);
  int32_t (*plan_get)(void *, int32_t index, LatticeLauncherCNetplayPlanEntry *out);
  int32_t (*plan_missing_count)(void *);
  int32_t (*download_plan)(void *);
  int32_t (*move_to_seat)(void *, int32_t seat);
  int32_t (*request_swap)(void *, int32_t seat);
  int32_t (*swap_request)(void *, char *name, size_t size, int32_t *seat);
  void (*answer_swap)(void *, int32_t accept);
  int32_t (*swap_state)(void *);
  void (*clear_swap_state)(void *);
} LatticeLauncherCNetplayCallbacks;

/* ---- Settings record: plain, no pointers, copied byte for byte ---------------------------- */

struct LatticeLauncherCSettings {
  int32_t settings_mode;
  int32_t window_scale;
  int32_t fullscreen;
  int32_t reserved0;
  // Reduced to 0 or 1 at start when sharp fractional scaling is offered; it then takes precedence
  // over sharp_fractional.
  int32_t linear_filter;
  int32_t widescreen;
  int32_t widescreen_aux;
  int32_t audio_enabled;
  int32_t sample_rate;
  int32_t volume;
  int32_t input_source[8]; /* 0 none, 1 keyboard, 2 gamepad */
  // When the host offers the dead zone, start-up rounds entry 0 down to a multiple of 5 within 0
  // to 50 and copies it to entry 1. It leaves entries 2 to 7 as stored.
  int32_t deadzone_pct[8];
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8]; /* 1 analog, 2 digital, or a profile's pad-mode value */
  // Indexes the host's aspect labels when there are any, and is then limited to their count.
  // Without labels, but with view-mode flags, it is 0, 1 or 2, and a choice the flags do not allow
  // is replaced.
  int32_t aspect_index;
  int32_t window_width;
  // An index into the host's renderer labels, or plain 0 or 1 when the host gives none. A host
  // that reorders its labels changes what a stored index selects.
  int32_t renderer;
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  // With the choice offered it is limited to the profile's named kinds, or to 0 to 3 for a profile
  // without names: a stored 6 then becomes 3.
  int32_t screen_kind;
  int32_t frame_interpolation;
  // 0 or one of 90, 120, 144, 165 and 240. With frame interpolation offered another value, such as
  // 60, is reset to 0 at start.
  int32_t frame_interpolation_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language_index;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  char tpak_rom_path[4][512];
  char tpak_save_path[4][512];
  int32_t tpak_enabled[4];
  int32_t mouse_source;
  // A positive value is held to 0.01 to 0.5 at start, so 0.9 becomes 0.5. Code that stores it must
  // not write 0, which would make the next start reset the whole mouse group.
  float mouse_sensitivity;
  int32_t mouse_invert_x, mouse_invert_y;
  int32_t mouse_bind[3];
  int32_t integer_scale, hdpack_enabled;
  char hdpack_dir[512];
  // Checked only when the profile offers it: 0 means unset and becomes 8, other values are held to
  // 1 to 16, so -3 becomes 1 and 20 becomes 16.
  int32_t ws_cells;
  // Forced to 0 at start when the host does not offer the view, so a value stored under another
  // host setup cannot stay on without a control for it.
  int32_t adaptive_view;
  char player_name[64];
  // Cleared by initialisation, so a block stored by an earlier run does not come back through the
  // settings; code that needs it has to fill it after launcher_model_init.
  uint8_t netplay_config[180];
  char gamepad_guid[8][40];
  // 0 or less means unset and becomes 1.0 when the gyro is offered; a positive value is held to
  // 0.25 to 4.0, so 0.1 becomes 0.25.
  float gyro_sensitivity;
  int32_t sharp_fractional, affine_smoothing;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source, solar_manual_step, solar_full_sun;
  // Reset to 0 when the host names no layouts, else limited to the last one: with three layouts a
  // stored 5 becomes 2.
  int32_t display_layout;
  int32_t geometry_correction, perspective_texturing, multitap, multitap_analog;
  int32_t shell_flag; /* kept by the interface shell */
  // Eight players with 24 buttons each. The label arrays in the model have the same two sizes, so
  // the limits have to change together.
  int32_t key_scancodes[8][24];
  int32_t pad_codes[8][24];
  // Raised to the model's minimum and then cut to its maximum at start, so a range the host has
  // narrowed also applies to a speed stored before.
  int32_t ff_speed;
  int32_t shortcut_keys[8], shortcut_pads[8];
  int32_t rewind_depth;
  int32_t rewind_interval;
  char identity_name[64];
  char shader_path[512];
  // Valid from 1 to 4. When the filter is offered a value outside that range becomes 4, so 0 from
  // a zeroed record does not mean off.
  int32_t fmv_filter;
  int32_t vsync; /* 1 on, 2 off, 3 adaptive */
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  // This path, the SHA-1 and the CRC below it are emptied at every start, so they hold results for
  // the current run only. The last two have room for 40 and 8 hexadecimal digits and a NUL.
  char rom_patch_source_path[512];
  char rom_patch_sha1[41];
  char rom_patch_crc[9];
  int32_t rewind_enabled;
  int32_t selected_disc; /* 1-based, 0 none */
};

/* ---- Game information ---------------------------------------------------------------------- */

typedef struct LatticeLauncherCGameInfo {
  const char *title;
  const char *subtitle;
  uint32_t expected_crc32;
  // Needed beside the value because 0 is itself a possible CRC-32; without this flag an expected 0
  // could not be told from no expectation.
  int32_t has_expected_crc32;
  // Points to an array of raw 32-byte digests, so entry i is the i-th digest and not the i-th
  // byte. The SHA-1 list below differs: it is an array of text pointers.
  const uint8_t (*expected_sha256)[32];
  size_t expected_sha256_count;
  const char *const *expected_sha1;
  size_t expected_sha1_count;
  int32_t fixed_widescreen_choice;
  // 0 means not given and becomes 2; other values are held to 1 to 8, the size of the per-player
  // arrays. The console profile may lower the result further.
  int32_t max_players;
  int32_t msu1_choice;
  const char *msu1_data_path;
  const char *msu1_patch_path;
  const char *save_ram_path;
  const char *system_name;
  const char *system_id;
  const char *hotkeys_ini_path;
  const char *keybinds_ini_path;
  // Despite its name this becomes pad_mode_offered in the model and switches on the correction of
  // the stored pad modes. pad_mode_choice below becomes analog_allowed, which decides whether a
  // stored mode may be kept.
  int32_t input_source_choice;
  int32_t pad_mode_choice;
  // Used only when analog is not allowed: limited to 0 to 2, it then replaces the stored mode of
  // each player, except that a keyboard player without a profile list gets 2.
  int32_t default_pad_mode;
  int32_t input_device_locked;
  // Bits: value 2 allows the wide view and value 4 the ultra-wide one, so 6 allows both. Ignored
  // for the stored index when aspect_labels has entries.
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
  // Null gives "ROM".
  const char *media_noun;
  const char *const *languages;
  int32_t language_count;
  LauncherDiscVerifyFn verify_disc;
  LauncherMemcardInspectFn inspect_memcard;
  const char *box_art_path;
  const char *const *aspect_labels;
  int32_t aspect_label_count;
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_label_count;
  int32_t transfer_pak_slots;
  LauncherTpakVerifyFn verify_transfer_pak;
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
  const LatticeLauncherCNetplayCallbacks *netplay_callbacks;
  // Takes effect only if netplay is available and the in_lobby callback reports a lobby; the
  // launcher then opens on the Netplay view with the lobby page shown.
  int32_t netplay_autojoin;
  // A text here is shown as the direct address and marks the lobby as a direct one; null or empty
  // means an ordinary lobby.
  const char *netplay_autojoin_code;
  // Opens the wizard even when the game file and BIOS are in order, but has no effect without
  // setup_hooks_present.
  int32_t setup_required;
  LauncherBiosVerifyFn verify_bios;
  LauncherConvertDumpFn convert_raw_dump;
  const char *prepare_action_label;
  const char *prepare_action_description;
  LauncherPersistSetupFn persist_setup;
  void *setup_user_data;
  const LatticeLauncherCModProvider *mod_provider;
  int32_t gyro_choice;
  int32_t sharp_fractional_choice;
  int32_t affine_smoothing_choice;
  const char *const *display_layouts;
  int32_t display_layout_count;
  int32_t generate_offered;
  const char *generate_title;
  const char *generate_progress_text;
  const char *generate_done_text;
  LauncherJobFn generate;
  LauncherJobFn rebuild;
  int32_t rebuild_offered;
  int32_t relaunch_after_rebuild;
  const char *rebuild_scheduling_text;
  const char *rebuild_exiting_text;
  LauncherJobFn pgo_optimize;
  const char *pgo_scheduling_text;
  const char *pgo_exiting_text;
  LauncherJobFn fmv_timing;
  const char *fmv_timing_scheduling_text;
  const char *fmv_timing_exiting_text;
  int32_t setup_forced;
  // Counts only together with setup_hooks_present. Otherwise the model drops the toolchain
  // callbacks, treats the toolchain as ready and starts the wizard on its second page.
  int32_t toolchain_managed;
  LauncherToolchainReadyFn toolchain_is_ready;
  LauncherEnsureToolchainFn ensure_toolchain;
  int32_t perspective_texturing_choice;
  int32_t rewind_choice;
  int32_t vsync_choice;
  int32_t setup_hooks_present;
  LauncherToolchainUpdateFn toolchain_update_available;
  LauncherToolchainNoteFn toolchain_repair_note;
  // Copied at start, so later changes by the host are not seen. With null there is nothing to
  // restore: a request for Restore Defaults then does nothing, and
  // launcher_model_can_restore_defaults returns 0.
  const LatticeLauncherCSettings *default_settings;
  int32_t assist_tools_choice;
  const char *assist_tools_note;
  const char *credits_text;
  int32_t host_shortcut_choice;
  const char *const *host_shortcut_labels;
  int32_t host_shortcut_count;
  int32_t identity_panel_choice;
  const void *identity_panel_data;
  int32_t shader_preset_choice;
  int32_t fmv_filter_choice;
  // A pointer to a whole array of eight codes, not to the first code. The host must give both this
  // and the pad table; with one of them null the shortcuts from the settings at start serve as
  // defaults for both.
  const int32_t (*default_assist_keys)[8];
  const int32_t (*default_assist_pad)[8];
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t rom_patch_choice;
  const char *rom_patch_note;
  const char *rom_patch_hint;
  const char *rom_patch_expected_sha1;
  // Only the unbroken run of entries with a path at the front counts. If the first entry has no
  // path there is no roster, and the model's disc_count stays 0.
  const LatticeLauncherCDiscEntry *discs;
  int32_t disc_count;
  const char *window_icon_path;
  LauncherPersistDiscsFn persist_discs;
} LatticeLauncherCGameInfo;

/* ---- Console profiles ---------------------------------------------------------------------- */

typedef struct LauncherPadButton {
  const char *name;
  int32_t index;
} LauncherPadButton;

typedef struct LauncherPadMode {
  // Compared by value with the pad_mode stored per player, so renumbering a mode makes stored
  // settings fall back to the first mode of the list.
  int32_t mode;
  const char *label;
  int32_t button_count;
} LauncherPadMode;

// Plain data that initialisation clears with memset, so no member may need a constructor or
// destructor. A member the later steps do not set therefore starts as 0, false, null or an empty
// text.
typedef struct LauncherModel LauncherModel;

typedef struct LauncherSystemProfile {
  const char *id;
  const char *name;
  const char *bind_id;
  const char *media_noun;
  const LauncherPadButton *buttons;
  // A count above 24 is cut when the default labels are set, because the label and binding arrays
  // have 24 entries per player.
  int32_t button_count;
  const char *pad_image;
  const char *pad_image_analog;
  const char *pad_image_digital;
  int32_t max_players;
  int32_t flag_a; /* psx and genesis; not read */
  int32_t key_slots;
  int32_t reserved0;
  // The order matters: the first entry replaces a stored mode that the list lacks, so it must be a
  // sensible default. Null or a count of 0 selects the simpler analog and digital rules.
  const LauncherPadMode *pad_modes;
  int32_t pad_mode_count;
  int32_t config_order_binds;
  int32_t memcard_slots;
  int32_t memcard_count;
  int32_t (*memcard_info_fn)(LauncherModel *model, int32_t slot);
  int32_t feature_flags[16]; /* not read */
  int32_t ws_cells_offered;
  int32_t flag_b; /* not read */
  int32_t disc_based;
  int32_t reserved1;
  int32_t (*identity_fn)(LauncherModel *model, LatticeLauncherCDiscVerify *out);
  int32_t hotkey_mask;
  const char *const *dashboard_panels;
  const char *const *settings_panels;
  const char *const *controller_panels;
  const char *const *screen_kind_names;
  int32_t screen_kind_count;
  const char *const *file_patterns;
  int32_t file_pattern_count;
  const char *file_description;
  const char *const *renderer_labels;
  int32_t sample_rate_hidden;
  const char *brand_image;
  const char *wordmark_image;
} LauncherSystemProfile;

// The sizes are part of the declaration: a definition with another array size does not match it,
// so code may loop up to these bounds.
extern const LauncherPadButton kPsxPadButtons[24];
extern const int32_t kPsxGamepadBindOrder[24];
extern const LauncherPadMode kGenesisPadModes[2];
extern const LauncherSystemProfile kSystemProfilePsx, kSystemProfileSnes, kSystemProfileN64,
    kSystemProfileGenesis, kSystemProfileGba, kSystemProfileNes, kSystemProfileGbc, kSystemProfileGb,
    kSystemProfileNds, kSystemProfile_smsgg, kSystemProfile_vb;
extern const char *const kViewNames[7];

/* ---- The model ------------------------------------------------------------------------------ */

struct LauncherModel {
  /* Host data copied by initialisation. */
  const char *title;
  bool title_given;  /* the host named the game; else the title follows the game file */
  char shown_title[128];
  const char *subtitle;
  const char *system_name;
  bool widescreen_offered;
  bool msu1_offered;
  const char *msu1_data;
  const char *msu1_patch_path;
  bool msu1_patch_offer;
  bool msu1_patch_dismissed;
  bool has_sram;
  const char *sram_path;
  bool solar_offered;
  bool integer_scale_offered;
  bool hdpack_offered;
  const char *password_path, *password_label, *password_save_path, *password_save_label;
  int32_t password_save_size, password_save_offset;
  char password_text[128];
  bool zapper_offered, zapper_mouse, zapper_crosshair;
  uint16_t card_block_mask[2];
  bool card_created[2];
  bool card_formatted[2];
  bool card_inspected[2];
  LauncherDiscVerifyFn disc_verify;
  LauncherMemcardInspectFn memcard_inspect;
  LauncherBiosVerifyFn bios_verify;
  LauncherPersistSetupFn persist_setup;
  LauncherPersistDiscsFn persist_discs;
  void *setup_user;
  LauncherConvertDumpFn convert_dump;
  LauncherJobFn generate, rebuild;
  LauncherJobFn pgo_optimize, fmv_timing_optimize;
  const char *convert_dump_label, *convert_dump_text, *generate_title;
  const char *generate_progress_text, *generate_done_text;
  const char *rebuild_progress_text, *rebuild_done_text;
  const char *pgo_progress_text, *pgo_done_text;
  const char *fmv_timing_progress_text, *fmv_timing_done_text;
  bool generate_offered, rebuild_offered, relaunch_after_build, setup_forced, toolchain_managed;
  LauncherToolchainReadyFn toolchain_ready;
  LauncherEnsureToolchainFn ensure_toolchain;
  LauncherToolchainUpdateFn toolchain_update_available;
  bool media_prepared;
  char relaunch_exe[512];
  const char *boxart_image;
  int32_t tpak_slots;
  LauncherTpakVerifyFn tpak_verify;
  // Not part of the stored settings: the offered slots are checked again at each start, since the
  // files may have changed in between.
  LatticeLauncherCTpakVerify tpak_verdict[4];
  bool tpak_verified[4];
  const char *const *audio_device_names;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_label_count;
  bool controller_view_flag;
  bool mouse_offered, gyro_offered, sharp_fractional_offered, affine_smoothing_offered, shader_presets_offered;
  bool netplay_available;
  bool setup_hooks_present;
  const LatticeLauncherCNetplayCallbacks *netplay;
  const LatticeLauncherCModProvider *mod_provider;
  int32_t mod_feature_selected, mod_package_selected;
  uint8_t mods_tab;
  char mod_search[96];
  char mod_status[256];
  bool rom_patch_offered;
  const char *rom_patch_note, *rom_patch_cache_dir, *rom_patch_expected_sha1;
  char rom_patch_status[256];
  char rom_patch_cache_path[512];
  char rom_patch_result_sha1[48];
  const char *const *aspect_names;
  int32_t aspect_count;
  bool reserved_flag0;
  const void *reserved_ptr0, *reserved_ptr1;
  bool adaptive_view_offered;
  const char *const *display_layout_names;
  int32_t display_layout_count;
  bool assist_tools_offered;
  const void *assist_tools_data;
  bool host_shortcuts_offered;
  const char *const *host_shortcut_labels;
  int32_t host_shortcut_count;
  const char *credits_text;
  int32_t ff_speed_min, ff_speed_max;
  int32_t default_shortcut_keys[8], default_shortcut_pads[8];
  int32_t max_players;
  uint32_t rom_crc32;
  int32_t rom_crc32_known;
  const uint8_t (*rom_sha256_list)[32];
  size_t rom_sha256_count;
  const char *const *rom_sha1_list;
  size_t rom_sha1_count;
  bool pad_mode_offered, analog_allowed;
  int32_t analog_policy;
  bool controller_panel_hidden;
  int32_t aspect_flags;
  bool window_size_offered, renderer_offered, supersampling_offered, antialiasing_offered,
      texture_filter_offered, fmv_filter_offered, screen_kind_offered, frame_interp_offered, spu_hq_offered,
      rewind_offered, vsync_offered, skip_fmv_offered;
  bool reserved_flag1;
  bool perspective_offered;
  bool bios_select_offered;
  bool deadzone_offered;
  bool identity_offered;
  const void *identity_data;
  const char *media_noun;
  const char *const *language_names;
  int32_t language_count;
  const LauncherSystemProfile *profile;

  /* Game file, discs and disc verdict. */
  bool rom_set;
  char rom_path[512];
  char rom_sha1_hex[41];
  char rom_display_name[128];
  // The text "--" is a signal and not just a display: start-up compares against it and opens the
  // wizard, so a change of this placeholder must be made in both places.
  char rom_size_label[48];
  bool rom_crc_match, rom_sha256_match, rom_sha1_match;
  const LatticeLauncherCDiscEntry *disc_roster;
  int32_t disc_count;
  // An index from 0, unlike selected_disc in the settings, which counts from 1. It is -1 without a
  // roster and must not be used as an index then.
  int32_t disc_selected;
  char disc_paths[8][512];
  char disc_label_buf[8][32];
  LatticeLauncherCDiscVerify disc_verdict;

  /* Settings. */
  LatticeLauncherCSettings settings;
  // Meaningful only while defaults_available is true. Restoring copies the whole record over
  // settings, so the user's paths and bindings are replaced as well.
  LatticeLauncherCSettings defaults;

  /* Launcher run and interface state. */
  bool defaults_available;
  int32_t view;      /* 0..6, see kViewNames */
  int32_t exit_code; /* 0 running, 1 play, 2 quit, 3 relaunch */
  int32_t selected_player;
  bool skip_confirm_open;
  bool pgo_confirm_open, fmv_timing_confirm_open;
  bool setup_open;
  // Start-up chooses 0 while the toolchain is not ready or an update is offered and not skipped,
  // and 1 in the other cases, also when the wizard stays closed.
  int32_t setup_page;
  bool toolchain_auto_download;
  bool toolchain_is_ready;
  bool toolchain_update_offered;
  bool toolchain_update_skipped;
  char toolchain_current[64], toolchain_latest[64];
  char toolchain_zip_path[512];
  bool bios_verified;
  bool bios_crc_warning;
  // Keeps the wizard from opening at start for a BIOS that is not verified, since the unverified
  // state then has a rebuild as its remedy and not a new file.
  bool bios_rebuild_needed;
  char bios_message[256];
  bool bios_confirm_open;
  bool bios_pending_unknown;  // the pending file is no BIOS dump the product knows (its CRC-32)
  char bios_pending_path[512];
  bool setup_return;
  bool bios_switched;
  char bios_prev_path[512];
  bool bios_play_prompt_open;
  bool job_running;
  float job_anim_phase;
  // From 0 to 1, or negative while the progress is unknown; it starts at -1, so a progress display
  // must test the sign before it uses the value.
  float job_progress;
  char job_title[128];
  char job_message[256];
  char job_error[256];
  bool np_name_prompt_open, np_name_prompt_shown;
  bool np_host_open, np_settings_open, np_password_prompt_open;
  bool np_direct;
  // -1 for no selection, so it has to be tested before it is used as a list index.
  int32_t np_selected_lobby;
  char np_name_edit[64];
  char np_lobby_url[256];
  char np_lobby_name[96];
  char np_host_password[64];
  char np_port[16];
  char np_host_ip[64], np_preferred_ip[64];
  int32_t np_local_ip_count;
  LatticeLauncherCNetplayAddress np_local_ips[8];
  char np_direct_address[96];
  // Cleared by launcher_model_set_view on leaving the Netplay view. That closes only the page and
  // does not call the leave callback.
  bool np_lan_only, np_lobby_open;
  bool np_join_direct_open;
  char np_join_direct_address[64];
  char np_join_direct_port[16];
  char np_join_password[64];
  char np_status[160];
  bool np_settings_dialog_open, np_mods_dialog_open;
  int32_t np_input_delay;
  bool np_manual_delay;
  int32_t np_input_prediction;
  bool np_manual_prediction;
  char np_public_ip[64];
  bool np_public_ip_fetched;
  bool np_reserved_flag;
  bool np_force_turn, np_rollback;
  // Held to 2 to 8 at start: a lobby needs at least two seats, even for a game with one player.
  int32_t np_host_max_players;
  int32_t np_seat_count;
  bool restore_confirm_open;
  int32_t gamepad_id[8];
  char gamepad_name[8][64];
  bool capture_armed;
  int32_t capture_button;
  int32_t capture_slot;
  bool capture_pad;
  bool map_all_active, capture_wait_rest;
  int32_t map_all_step;
  bool capture_mouse_ok;
  bool camera_capture_armed;
  int32_t camera_capture_index;
  bool capture_shortcut;
  bool hotkey_capture_armed;
  int32_t hotkey_capture_index;
  // Start-up fills the labels of the first two players only, with default keys for the first and
  // "(unbound)" for the second, and does not write key_labels2 there.
  char key_labels[8][24][32], key_labels2[8][24][32], pad_labels[8][24][32];
  char camera_labels[12][32];
  char hotkey_labels[16][32];
};

/* ---- Model, views and restore defaults ------------------------------------------------------- */

void launcher_model_init(LauncherModel *m, const LatticeLauncherCSettings *settings,
                         const LatticeLauncherCGameInfo *info, const char *initial_game);
// Does nothing if either pointer is null. The record includes the corrections made at start, so it
// can differ from the one passed in even when the user changed nothing.
void launcher_model_commit(const LauncherModel *m, LatticeLauncherCSettings *out);
// Points into the model itself, so the text changes when another game file is set and must not be
// used after the model is gone. A null model gives an empty text, not null.
const char *launcher_model_rom_path(const LauncherModel *m);
// Ignores numbers outside 0 to 6, so the current view stays as it is.
void launcher_model_set_view(LauncherModel *m, int view);
// Selects the player and shows the Controller view. The number is held to 0 to 7, so -1 opens the
// first player, and an open lobby page is closed on the way.
void launcher_model_open_config(LauncherModel *m, int player);
int launcher_model_can_restore_defaults(const LauncherModel *m);
// Only opens the confirmation, and only when defaults exist. The settings stay untouched until
// launcher_model_restore_defaults is called, while the cancel call just closes the confirmation.
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);
int launcher_model_active_button_count(const LauncherModel *m, int port);
/* The console profile chosen by the game information's console name and offers. */
const LauncherSystemProfile *launcher_profile_choose(const LatticeLauncherCGameInfo *info);

/* ---- Settings operations --------------------------------------------------------------------- */

void launcher_model_cycle_scale(LauncherModel *m);
const char *launcher_model_scale_label(const LauncherModel *m);
void launcher_model_toggle_filter(LauncherModel *m);
void launcher_model_cycle_scaling_filter(LauncherModel *m);
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);
void launcher_model_cycle_view_mode(LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
void launcher_model_cycle_aspect(LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
int launcher_model_aspect_offered(const LauncherModel *m, int kind);
void launcher_model_cycle_display_layout(LauncherModel *m);
const char *launcher_model_display_layout_label(const LauncherModel *m);
int launcher_model_ws_cells_delta(LauncherModel *m, int delta);
const char *launcher_model_ws_cells_label(const LauncherModel *m);
void launcher_model_cycle_freq(LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);
void launcher_model_volume_delta(LauncherModel *m, int delta);
// The cycle may store only 960, 1280, 1600 or 1920: with the choice offered, start-up resets
// another width to 960.
void launcher_model_cycle_window_size(LauncherModel *m);
const char *launcher_model_window_size_label(const LauncherModel *m);
void launcher_model_toggle_renderer(LauncherModel *m);
const char *launcher_model_renderer_label(const LauncherModel *m);
void launcher_model_cycle_supersampling(LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
void launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
void launcher_model_toggle_texture_filter(LauncherModel *m);
const char *launcher_model_texture_filter_label(const LauncherModel *m);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
int launcher_model_toggle_geometry_correction(LauncherModel *m);
int launcher_model_geometry_correction_inert(const LauncherModel *m);
void launcher_model_toggle_perspective_texturing(LauncherModel *m);
void launcher_model_cycle_screen_kind(LauncherModel *m);
const char *launcher_model_screen_kind_label(const LauncherModel *m);
int launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
// Whatever the cycle stores must be one of 50, 100, 150 and 200, or the next start and Restore
// Defaults put it back to 50.
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
// The accepted intervals are 1, 4, 8, 12, 15 and 30; another value is put back to 15 at start.
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
// Has to stay within 1 to 3. With the choice offered a 0 is read as unset and becomes 1, so off
// must be stored as 2.
void launcher_model_cycle_vsync(LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
int launcher_model_toggle_skip_fmv(LauncherModel *m);
int launcher_model_toggle_turbo_loads(LauncherModel *m);
void launcher_model_cycle_fullscreen(LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);
int launcher_model_toggle_fullscreen(LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);
int launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
const char *launcher_button_name(unsigned index);
const char *launcher_hotkey_name(unsigned index);
const char *launcher_view_name(unsigned index);

/* ---- Input sources and binding capture -------------------------------------------------------- */

int launcher_model_cycle_player_src(LauncherModel *m, int player);
void launcher_model_set_source(LauncherModel *m, int player, int source, int device_id, const char *name,
                               const char *guid);
void launcher_model_set_pad_mode(LauncherModel *m, int port, int mode);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);
void launcher_model_set_mouse_source(LauncherModel *m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float v);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
// mouse_bind has three entries, so only rows 0 to 2 exist. The starting actions are 0, 2 and -1,
// which is why action is signed.
void launcher_model_set_mouse_bind(LauncherModel *m, unsigned row, int action);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float v);
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);
void launcher_model_begin_capture(LauncherModel *m, int button);
void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel *m, int button);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_begin_assist_capture(LauncherModel *m, int row, bool pad);
void launcher_model_set_captured_key(LauncherModel *m, int code);
void launcher_model_set_captured_pad(LauncherModel *m, int code);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, unsigned hotkey);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_begin_camera_capture(LauncherModel *m, unsigned action);
void launcher_model_cancel_camera_capture(LauncherModel *m);

/* ---- Setup jobs on the worker thread ------------------------------------------------------------
 * One job at a time; the interface polls it once per frame and the poll publishes the result. */

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_start_ensure_toolchain(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
bool launcher_model_can_advance_toolchain(const LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
void launcher_model_poll_prepare_disc(LauncherModel *m);

/* ---- Sidecar files: rom.cfg, disc.cfg and bios.cfg ------------------------------------------------ */

/* Writes the three sidecars in the working folder, the executable's folder and that of the
 * relaunch executable, then calls the host's persistence callback: its result, 0 without one. */
int32_t lm_persist_setup_sidecars(const LauncherModel *m);
/* Writes value and a newline to dir/name (name alone without dir), or deletes it for an empty
 * value. */
void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value);

/* ---- Game file, disc roster and disc verdict ------------------------------------------------------ */

bool launcher_model_set_rom(LauncherModel *m, const char *path); /* the new msu1_patch_offer */
uint32_t trellis_crc32_compute(const uint8_t *data, size_t size);
const char *launcher_model_effective_rom_path(const LauncherModel *m);
/* The game's name as the header shows it: the host's title, else the game file's name without
 * its extension while one is set, else the title initialisation gave ("Unknown Game"). */
const char *launcher_model_shown_title(const LauncherModel *m);
bool launcher_model_rom_verified(const LauncherModel *m);
/* The PlayStation multitap: offered with more than two players; the players the views show. */
int32_t launcher_model_multitap_available(const LauncherModel *m);
int32_t launcher_model_multitap_analog_available(const LauncherModel *m);
int32_t launcher_model_visible_player_count(const LauncherModel *m);
int32_t launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
int32_t launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
int32_t launcher_model_disc_count(const LauncherModel *m);
int32_t launcher_model_disc_selected(const LauncherModel *m);
int32_t launcher_model_disc_number(const LauncherModel *m, int32_t i);
const char *launcher_model_disc_label(LauncherModel *m, int32_t i);
const char *launcher_model_disc_path(const LauncherModel *m, int32_t i);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int32_t i);
bool launcher_model_disc_ready(const LauncherModel *m, int32_t i);
int32_t launcher_model_discs_ready_count(const LauncherModel *m);
void launcher_model_select_disc(LauncherModel *m, int32_t i);
// disc_paths has eight rows of 512 bytes, matching the limit of eight roster entries, so a row
// holds at most 511 characters and the NUL.
void launcher_model_set_disc_path(LauncherModel *m, int32_t i, const char *path);
int32_t launcher_model_autofill_sibling_discs(LauncherModel *m);

/* ---- BIOS selection and Play gating --------------------------------------------------------------- */

void launcher_model_refresh_bios_status(LauncherModel *m);
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
bool launcher_model_bios_blocks_play(const LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
bool launcher_model_setup_media_confirm_only(const LauncherModel *m);
bool launcher_model_can_finish_setup(const LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
bool launcher_model_can_launch(const LauncherModel *m);
bool launcher_model_netplay_disc_ok(const LauncherModel *m);

/* ---- Other console profiles' features ----------------------------------------------------------
 * Transfer Pak slots (0 .. tpak_slots-1), the cartridge save, MSU-1, the solar sensor, the display
 * extras, the light gun and the game's password. Paths longer than their fields are refused. */

void launcher_model_set_tpak_rom(LauncherModel *m, int32_t slot, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int32_t slot, const char *path); /* "": the default */
void launcher_model_clear_tpak(LauncherModel *m, int32_t slot);
int32_t launcher_model_tpak_enabled(const LauncherModel *m, int32_t slot);
void launcher_model_toggle_tpak(LauncherModel *m, int32_t slot);
/* The save is copied to its ".bak" first; a failed backup leaves it as it was. */
void launcher_model_import_sram(LauncherModel *m, const char *file);
void launcher_model_clear_sram(LauncherModel *m);
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *dir);
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
void launcher_model_set_solar_source(LauncherModel *m, int32_t source); /* 0 live, else fixed */
void launcher_model_set_solar_manual_step(LauncherModel *m, int32_t step);
void launcher_model_set_solar_full_sun(LauncherModel *m, int32_t watts);
void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *dir);
void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);
/* password_text from the save record, else from the text file. */
void launcher_model_password_reload(LauncherModel *m);
// password_text has 128 bytes, so the model can show at most 127 characters of a password.
void launcher_model_password_commit(LauncherModel *m, const char *text);

/* ---- Memory cards ------------------------------------------------------------------------------- */

void launcher_model_set_memcard_path(LauncherModel *m, int32_t slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int32_t slot);
/* Creates a formatted card as a new file and binds it to the slot; an existing file is refused. */
void launcher_model_new_memcard(LauncherModel *m, int32_t slot, const char *path);

#ifdef __cplusplus
}
#endif
#endif
