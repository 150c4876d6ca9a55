// The launcher model: initialisation from the game information and the settings, commit, views and
// Restore Defaults.
#include "launcher/launcher_model.h"

#include "launcher/launcher_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

using launcher_setup::copy_text;

namespace {

// Builds the launcher's state from what the host hands over and from the stored settings, and
// gives the settings back on commit. Initialisation clears the model, copies the host's offers and
// callbacks, then corrects the stored settings step by step, because later steps read what earlier
// ones decided: the profile and the offer flags steer the pad, video and input corrections, and
// the game file and BIOS state help decide whether the setup wizard opens. Afterwards the view and
// Restore Defaults calls change that model. The exported functions test its pointer for null; the
// helpers rely on that.
bool contains(const int32_t *set, size_t n, int32_t v) { return std::find(set, set + n, v) != set + n; }

// A stored value outside its set is replaced at start, so a value added to one of the cycles must
// be added here too or it is lost on the next run.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int32_t kInterpFps[] = {0, 90, 120, 144, 165, 240};

// Rewind depth and interval outside their sets take the default.
void clamp_rewind(LatticeLauncherCSettings &s) {
  if (!contains(kRewindDepths, std::size(kRewindDepths), s.rewind_depth))
    s.rewind_depth = 50;
  // The fallback is 15 and not the first member: a stored 0 or 10 becomes 15, while 30 is kept.
  if (!contains(kRewindIntervals, std::size(kRewindIntervals), s.rewind_interval))
    s.rewind_interval = 15;
}

// Keeps the host's pointers, not copies of the text and tables behind them, so the host's data
// must stay valid and in place for as long as the model is used.
void copy_host(LauncherModel &m, const LatticeLauncherCGameInfo &g) {
  m.title = g.title ? g.title : "Unknown Game";
  m.title_given = g.title && g.title[0];
  m.subtitle = g.subtitle ? g.subtitle : "";
  m.system_name = g.system_name;
  m.widescreen_offered = g.fixed_widescreen_choice != 0;
  m.msu1_offered = g.msu1_choice != 0;
  m.msu1_data = g.msu1_data_path;
  m.msu1_patch_path = g.msu1_patch_path;
  m.has_sram = g.save_ram_path != nullptr;
  m.sram_path = g.save_ram_path;
  m.solar_offered = g.solar_sensor_choice != 0;
  m.integer_scale_offered = g.integer_scaling_choice != 0;
  m.hdpack_offered = g.hd_pack_choice != 0;
  m.password_path = g.password_text_path;
  m.password_label = g.password_label;
  m.password_save_path = g.password_binary_path;
  m.password_save_label = g.password_row_label;
  m.password_save_size = g.password_binary_size;
  m.password_save_offset = g.password_binary_offset;
  m.zapper_offered = g.zapper_choice != 0;
  m.disc_verify = g.verify_disc;
  m.memcard_inspect = g.inspect_memcard;
  m.bios_verify = g.verify_bios;
  m.persist_setup = g.persist_setup;
  m.persist_discs = g.persist_discs;
  m.setup_user = g.setup_user_data;
  m.setup_hooks_present = g.setup_hooks_present != 0;
  // Without setup hooks these members keep the zeros from the memset in launcher_model_init, even
  // if the host filled in the matching fields. The pgo and fmv_timing callbacks further down are
  // copied either way.
  if (m.setup_hooks_present) {
    m.convert_dump = g.convert_raw_dump;
    m.convert_dump_label = g.prepare_action_label;
    m.convert_dump_text = g.prepare_action_description;
    m.generate = g.generate;
    m.rebuild = g.rebuild;
    m.generate_title = g.generate_title;
    m.generate_progress_text = g.generate_progress_text;
    m.generate_done_text = g.generate_done_text;
    m.rebuild_progress_text = g.rebuild_scheduling_text;
    m.rebuild_done_text = g.rebuild_exiting_text;
    m.generate_offered = g.generate_offered != 0;
    m.rebuild_offered = g.rebuild_offered != 0;
    m.relaunch_after_build = g.relaunch_after_rebuild != 0;
    m.setup_forced = g.setup_forced != 0;
    m.toolchain_managed = g.toolchain_managed != 0;
    m.toolchain_ready = g.toolchain_is_ready;
    m.ensure_toolchain = g.ensure_toolchain;
    m.toolchain_update_available = g.toolchain_update_available;
  }
  m.pgo_optimize = g.pgo_optimize;
  m.pgo_progress_text = g.pgo_scheduling_text;
  m.pgo_done_text = g.pgo_exiting_text;
  m.fmv_timing_optimize = g.fmv_timing;
  m.fmv_timing_progress_text = g.fmv_timing_scheduling_text;
  m.fmv_timing_done_text = g.fmv_timing_exiting_text;
  m.boxart_image = g.box_art_path;
  // Four is the size of tpak_verdict, tpak_verified and the slot fields in the settings. init_tpak
  // loops up to this count, so a larger number from the host would run past them.
  m.tpak_slots = std::clamp(g.transfer_pak_slots, 0, 4);
  m.tpak_verify = g.verify_transfer_pak;
  m.audio_device_names = g.audio_devices;
  m.audio_device_count = g.audio_device_count;
  m.renderer_labels = g.renderer_labels;
  m.renderer_label_count = g.renderer_label_count;
  m.controller_view_flag = g.controller_extra_choice != 0;
  m.mouse_offered = g.mouse_choice != 0;
  m.gyro_offered = g.gyro_choice != 0;
  m.sharp_fractional_offered = g.sharp_fractional_choice != 0;
  m.affine_smoothing_offered = g.affine_smoothing_choice != 0;
  m.shader_presets_offered = g.shader_preset_choice != 0;
  // True only when the host both enables netplay and supplies the table, so code that has tested
  // this flag may use m.netplay without a null test, as resume_lobby does.
  m.netplay_available = g.netplay_enabled && g.netplay_callbacks;
  m.netplay = g.netplay_callbacks;
  m.mod_provider = g.mod_provider;
  m.rom_patch_offered = g.rom_patch_choice != 0;
  m.rom_patch_note = g.rom_patch_note;
  m.rom_patch_cache_dir = g.rom_patch_hint;
  m.rom_patch_expected_sha1 = g.rom_patch_expected_sha1;
  m.aspect_names = g.aspect_labels;
  m.aspect_count = g.aspect_label_count;
  m.adaptive_view_offered = g.adaptive_view_choice != 0;
  m.display_layout_names = g.display_layouts;
  m.display_layout_count = g.display_layout_count;
  m.assist_tools_offered = g.assist_tools_choice != 0;
  m.assist_tools_data = g.assist_tools_note;
  m.host_shortcuts_offered = g.host_shortcut_choice != 0;
  m.host_shortcut_labels = g.host_shortcut_labels;
  m.host_shortcut_count = std::clamp(g.host_shortcut_count, 0, 8);
  m.credits_text = g.credits_text;
  // A minimum below 1 counts as unset and becomes 2, and the maximum is then raised to at least
  // the minimum: 0 and 0 give the range 2 to 2, while 3 and 8 stay 3 to 8.
  m.ff_speed_min = g.fast_forward_min < 1 ? 2 : g.fast_forward_min;
  m.ff_speed_max = std::max(g.fast_forward_max, m.ff_speed_min);
  m.max_players = g.max_players == 0 ? 2 : std::clamp(g.max_players, 1, 8);
  m.rom_crc32 = g.expected_crc32;
  m.rom_crc32_known = g.has_expected_crc32;
  m.rom_sha256_list = g.expected_sha256;
  m.rom_sha256_count = g.expected_sha256_count;
  m.rom_sha1_list = g.expected_sha1;
  m.rom_sha1_count = g.expected_sha1_count;
  m.pad_mode_offered = g.input_source_choice != 0;
  m.analog_allowed = g.pad_mode_choice != 0;
  m.analog_policy = std::clamp(g.default_pad_mode, 0, 2);
  m.controller_panel_hidden = g.input_device_locked != 0;
  m.aspect_flags = g.view_mode_options;
  m.window_size_offered = g.window_width_choice != 0;
  m.renderer_offered = g.renderer_choice != 0;
  m.supersampling_offered = g.supersampling_choice != 0;
  m.antialiasing_offered = g.antialiasing_choice != 0;
  m.texture_filter_offered = g.texture_filter_choice != 0;
  m.fmv_filter_offered = g.fmv_filter_choice != 0;
  m.screen_kind_offered = g.screen_kind_choice != 0;
  m.frame_interp_offered = g.frame_interpolation_choice != 0;
  m.spu_hq_offered = g.spu_quality_choice != 0;
  m.rewind_offered = g.rewind_choice != 0;
  m.vsync_offered = g.vsync_choice != 0;
  m.skip_fmv_offered = g.skip_fmv_choice != 0;
  m.perspective_offered = g.perspective_texturing_choice != 0;
  m.bios_select_offered = g.bios_choice != 0;
  m.deadzone_offered = g.deadzone_choice != 0;
  m.identity_offered = g.identity_panel_choice != 0;
  m.identity_data = g.identity_panel_data;
  m.media_noun = g.media_noun ? g.media_noun : "ROM";
  m.language_names = g.languages;
  m.language_count = g.language_count;
  // The roster: the leading entries with a default path, at most 8.
  if (g.discs && g.disc_count >= 1 && g.discs[0].default_path && g.discs[0].default_path[0]) {
    int n = 0;
    // Counting stops at the first entry without a path: paths at positions 0, 1 and 3 give a count
    // of 2, and entry 3 is ignored. The limit of 8 matches disc_paths.
    while (n < std::min(g.disc_count, 8) && g.discs[n].default_path && g.discs[n].default_path[0])
      ++n;
    m.disc_roster = g.discs;
    m.disc_count = n;
  }
}

void init_netplay(LauncherModel &m) {
  LatticeLauncherCSettings &s = m.settings;
  std::memset(s.netplay_config, 0, sizeof s.netplay_config);
  const LatticeLauncherCNetplayCallbacks *np = m.netplay;
  // A stored name wins; the host's display name only fills an empty one. It goes into the
  // settings, so a later commit hands it back to the host.
  if (!s.player_name[0] && np && np->display_name)
    copy_text(s.player_name, np->display_name(np->user_data));
  copy_text(m.np_name_edit, s.player_name);
  if (np && np->lobby_url)
    copy_text(m.np_lobby_url, np->lobby_url(np->user_data));
  if (s.player_name[0])
    std::snprintf(m.np_lobby_name, sizeof m.np_lobby_name, "%s's Lobby", s.player_name);
  copy_text(m.np_port, "7777");
  copy_text(m.np_host_ip, "Detecting...");
  copy_text(m.np_join_direct_address, "127.0.0.1");
  copy_text(m.np_join_direct_port, "7777");
  m.np_preferred_ip[0] = 0;
  m.np_local_ip_count = 0;
  m.np_public_ip[0] = 0;
  m.np_public_ip_fetched = false;
  m.np_selected_lobby = -1;
  m.np_lan_only = m.np_lobby_open = m.np_settings_dialog_open = false;
  m.np_input_delay = 2;
  m.np_manual_delay = false;
  m.np_input_prediction = 6;
  m.np_manual_prediction = false;
  m.np_force_turn = false;
  m.np_rollback = true;
  m.np_host_max_players = std::clamp(m.max_players, 2, 8);
  m.np_seat_count = 0;
  m.mod_feature_selected = m.mod_package_selected = 0;
  m.mods_tab = 0;
}

// Replaces stored pad modes that do not fit the console or the host. With analog allowed and a
// profile list, the mode must be in that list, else it takes the first entry's mode. With analog
// allowed and no list, 0 becomes 1 and a keyboard player gets 2. With analog not allowed, the
// host's policy replaces the stored mode.
void init_pad_modes(LauncherModel &m) {
  if (!m.pad_mode_offered)
    return;
  LatticeLauncherCSettings &s = m.settings;
  const LauncherSystemProfile *p = m.profile;
  const bool modes = p && p->pad_modes && p->pad_mode_count > 0;
  for (int i = 0; i < 8; ++i) {
    const bool keyboard = s.input_source[i] == 1;
    if (m.analog_allowed && modes) {
      bool known = false;
      for (int k = 0; k < p->pad_mode_count; ++k)
        known = known || p->pad_modes[k].mode == s.pad_mode[i];
      if (!known)
        s.pad_mode[i] = p->pad_modes[0].mode;
    } else if (m.analog_allowed) {
      if (s.pad_mode[i] == 0)
        s.pad_mode[i] = 1;
      if (keyboard)
        s.pad_mode[i] = 2;
    } else {
      s.pad_mode[i] = m.analog_policy;
      // Without a profile list a keyboard player ends on 2 (digital) even when the policy is 0 or
      // 1; with a list the policy value stays.
      if (keyboard && !modes)
        s.pad_mode[i] = 2;
    }
  }
}

void init_aspect(LauncherModel &m) {
  int32_t &idx = m.settings.aspect_index;
  if (m.aspect_names && m.aspect_count >= 1) {
    idx = std::clamp(idx, 0, m.aspect_count - 1);
  } else if (m.aspect_flags) {
    const bool wide = m.aspect_flags & 2, ultra = m.aspect_flags & 4;
    // A stored 5 with ultra allowed becomes 2; a stored 2 with only wide allowed steps down to 1;
    // a stored 1 with only ultra allowed becomes 0, not 2.
    if (idx <= 0)
      idx = 0;
    else if ((idx == 1 && wide) || (idx >= 2 && ultra))
      idx = std::min(idx, 2);
    else if (idx == 1)
      idx = 0;
    else
      idx = wide ? 1 : 0;
  }
}

void init_video(LauncherModel &m) {
  LatticeLauncherCSettings &s = m.settings;
  // The two filters exclude each other and linear_filter wins: a record with both set keeps
  // linear_filter at 1 and gets sharp_fractional 0.
  if (m.sharp_fractional_offered) {
    s.linear_filter = s.linear_filter ? 1 : 0;
    s.sharp_fractional = s.linear_filter ? 0 : (s.sharp_fractional ? 1 : 0);
  }
  s.adaptive_view = m.adaptive_view_offered ? (s.adaptive_view ? 1 : 0) : 0;
  init_aspect(m);
  if (m.display_layout_names && m.display_layout_count > 0)
    s.display_layout = std::clamp(s.display_layout, 0, m.display_layout_count - 1);
  else
    s.display_layout = 0;
  if (m.window_size_offered && !contains(kWindowWidths, std::size(kWindowWidths), s.window_width))
    s.window_width = 960;
  if (m.supersampling_offered)
    s.supersampling = std::clamp(s.supersampling, 1, 4);
  if (m.screen_kind_offered) {
    const LauncherSystemProfile *p = m.profile;
    const int n = p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
    s.screen_kind = std::clamp(s.screen_kind, 0, n - 1);
  }
  if (m.texture_filter_offered)
    s.texture_filter = s.texture_filter ? 1 : 0;
  if (m.fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4))
    s.fmv_filter = 4;
  if (m.renderer_offered) {
    if (m.renderer_labels && m.renderer_label_count > 0) {
      // An index outside the labels, such as one stored when the host listed more renderers, moves
      // to the first label containing "OpenGL", or to 0 when there is none. Null labels are
      // skipped.
      if (s.renderer < 0 || s.renderer >= m.renderer_label_count) {
        s.renderer = 0;
        for (int i = 0; i < m.renderer_label_count; ++i)
          if (m.renderer_labels[i] && std::strstr(m.renderer_labels[i], "OpenGL")) {
            s.renderer = i;
            break;
          }
      }
    } else {
      s.renderer = s.renderer ? 1 : 0;
    }
  }
  if (m.frame_interp_offered && !contains(kInterpFps, std::size(kInterpFps), s.frame_interpolation_fps))
    s.frame_interpolation_fps = 0;
  if (m.vsync_offered && (s.vsync < 1 || s.vsync > 3))
    s.vsync = 1;
}

void init_input(LauncherModel &m) {
  LatticeLauncherCSettings &s = m.settings;
  if (m.language_names && m.language_count > 0)
    s.language_index = std::clamp(s.language_index, 0, m.language_count - 1);
  if (m.deadzone_offered) {
    // Integer division cuts to a step of 5, so 17 becomes 15; 63 becomes 60 and is then limited to
    // 50. Entry 0 decides and entry 1 takes its value.
    const int dz = std::clamp(s.deadzone_pct[0] / 5 * 5, 0, 50);
    s.deadzone_pct[0] = s.deadzone_pct[1] = dz;
  }
  if (m.mouse_offered) {
    // Zero or less stands for no mouse settings yet: the whole group gets starting values and the
    // first player moves to the keyboard. The sensitivity written here is positive, so once it is
    // committed the next start takes the other branch and keeps the user's choices.
    if (s.mouse_sensitivity <= 0.0f) {
      s.input_source[0] = 1;
      s.mouse_source = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  if (m.gyro_offered)
    s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
  if (m.profile && m.profile->ws_cells_offered)
    s.ws_cells = s.ws_cells == 0 ? 8 : std::clamp(s.ws_cells, 1, 16);
}

void init_tpak(LauncherModel &m) {
  for (int i = 0; i < m.tpak_slots; ++i)
    launcher_setup::reverify_tpak(m, i);
}

void init_interface(LauncherModel &m, const LatticeLauncherCGameInfo *info) {
  m.view = 0;
  m.exit_code = 0;
  m.selected_player = 0;
  m.setup_open = false;
  m.setup_page = 1;
  m.toolchain_auto_download = true;
  m.toolchain_is_ready = m.toolchain_update_offered = m.toolchain_update_skipped = false;
  m.toolchain_current[0] = m.toolchain_latest[0] = m.toolchain_zip_path[0] = 0;
  m.bios_confirm_open = m.bios_play_prompt_open = m.setup_return = m.bios_switched = false;
  m.bios_pending_path[0] = m.bios_prev_path[0] = 0;
  m.job_running = false;
  m.job_anim_phase = 0.0f;
  m.job_progress = -1.0f;
  m.job_title[0] = m.job_message[0] = m.job_error[0] = 0;
  m.media_prepared = false;
  m.relaunch_exe[0] = 0;
  // init_setup reports an unmanaged toolchain as ready, and its update check tests only that state
  // and the callback. The callback must therefore be null here, or the host would be asked about
  // updates for a toolchain it does not manage.
  if (!info || !info->toolchain_managed) {
    m.toolchain_managed = false;
    m.toolchain_ready = nullptr;
    m.ensure_toolchain = nullptr;
    m.toolchain_update_available = nullptr;
  }
}

void resume_lobby(LauncherModel &m, const LatticeLauncherCGameInfo *info) {
  const LatticeLauncherCNetplayCallbacks *np = m.netplay;
  if (!info || !info->netplay_autojoin || !m.netplay_available || !np->in_lobby || !np->in_lobby(np->user_data))
    return;
  m.np_lobby_open = true;
  m.view = 3;
  const char *addr = info->netplay_autojoin_code;
  m.np_direct = addr && addr[0];
  copy_text(m.np_direct_address, m.np_direct ? addr : "");
  if (np->rollback)
    m.np_rollback = np->rollback(np->user_data) != 0;
  if (np->input_delay) {
    const int d = np->input_delay(np->user_data);
    m.np_input_delay = d <= 1 ? 2 : d;
  }
}

// Whether the wizard opens, and the toolchain page's state.
void init_setup(LauncherModel &m, const LatticeLauncherCGameInfo *info) {
  // The wizard opens for a missing game file, for one whose size label is "--", for an unverified
  // BIOS that is not waiting for a rebuild, or when the host requires it. Without hooks setup_open
  // keeps the false set by init_interface.
  if (m.setup_hooks_present)
    m.setup_open = !m.rom_set || std::strcmp(m.rom_size_label, "--") == 0 ||
                   (m.bios_select_offered && !m.bios_verified && !m.bios_rebuild_needed) ||
                   (info && info->setup_required);
  if (!m.toolchain_managed) {
    m.toolchain_is_ready = true;
    m.setup_page = 1;
  } else if (m.toolchain_ready && m.toolchain_ready()) {
    m.toolchain_is_ready = true;
    m.toolchain_update_offered = false;
  } else {
    m.toolchain_is_ready = m.toolchain_update_offered = false;
    const char *note = info && info->toolchain_repair_note ? info->toolchain_repair_note() : nullptr;
    if (note && note[0])
      copy_text(m.job_message, note);
  }
  if (m.toolchain_is_ready && m.toolchain_update_available) {
    // Zeroed buffers let a buffer the callback leaves untouched read as empty, so the two version
    // texts are taken independently. The return value alone decides whether an update is offered.
    char current[64] = {}, latest[64] = {};
    if (m.toolchain_update_available(current, sizeof current, latest, sizeof latest))
      m.toolchain_update_offered = true;
    if (current[0])
      copy_text(m.toolchain_current, current);
    if (latest[0])
      copy_text(m.toolchain_latest, latest);
  }
  if (!m.setup_open)
    m.setup_page = 1;
  else
    m.setup_page = !m.toolchain_is_ready || (m.toolchain_update_offered && !m.toolchain_update_skipped) ? 0 : 1;
}

void init_labels(LauncherModel &m) {
  static const char *const kDefaultKeys[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                               "S",  "A",    "D",    "C",     "Enter", "RShift"};
  // The label arrays hold 24 buttons per player, so a larger profile count is cut. Default keys
  // exist for buttons 0 to 11; from 12 on a key label reads "(unbound)".
  const int n = m.profile ? std::min(m.profile->button_count, 24) : 12;
  for (int b = 0; b < n; ++b) {
    copy_text(m.key_labels[0][b], b < 12 ? kDefaultKeys[b] : "(unbound)");
    copy_text(m.key_labels[1][b], "(unbound)");
    copy_text(m.pad_labels[0][b], "(unbound)");
    copy_text(m.pad_labels[1][b], "(unbound)");
  }
  for (auto &l : m.hotkey_labels)
    l[0] = 0;
}

}  // namespace

extern "C" {

// The position is the view number, so the upper limit of 6 in launcher_model_set_view must follow
// the size of this table. A const array has internal linkage in C++ by default; the extern
// declaration in the included header makes it visible to other sources.
const char *const kViewNames[7] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits"};

void launcher_model_init(LauncherModel *m, const LatticeLauncherCSettings *settings,
                         const LatticeLauncherCGameInfo *info, const char *initial_game) {
  if (!m)
    return;
  std::memset(m, 0, sizeof *m);
  if (info) {
    copy_host(*m, *info);
  } else {
    m->max_players = 2;
    m->media_noun = "ROM";
    m->title = "Unknown Game";
    m->subtitle = "";
  }
  if (settings)
    std::memcpy(&m->settings, settings, sizeof m->settings);
  LatticeLauncherCSettings &s = m->settings;
  // Turns the 1-based number into an index: 2 gives 1, both 0 and missing settings give the first
  // disc, and a number past the roster gives the last. Without a roster the index is -1.
  m->disc_selected = m->disc_count > 0 ? std::clamp(settings ? s.selected_disc - 1 : 0, 0, m->disc_count - 1) : -1;
  // A rewind interval of 30 is one the interval cycle offers: it is kept.
  clamp_rewind(s);
  // A patch stays on only with the offer, the flag and a path together. If one of them is missing
  // the path is dropped too, so a patch that was switched off is not remembered.
  if (m->rom_patch_offered && s.rom_patch_enabled && s.rom_patch_path[0]) {
    s.rom_patch_enabled = 1;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  }
  s.rom_patch_source_path[0] = s.rom_patch_sha1[0] = s.rom_patch_crc[0] = 0;
  if (s.ff_speed < 1 || s.ff_speed < m->ff_speed_min)
    s.ff_speed = m->ff_speed_min;
  s.ff_speed = std::min(s.ff_speed, m->ff_speed_max);
  if (info && info->default_assist_keys && info->default_assist_pad) {
    std::memcpy(m->default_shortcut_keys, *info->default_assist_keys, sizeof m->default_shortcut_keys);
    std::memcpy(m->default_shortcut_pads, *info->default_assist_pad, sizeof m->default_shortcut_pads);
  } else {
    std::memcpy(m->default_shortcut_keys, s.shortcut_keys, sizeof m->default_shortcut_keys);
    std::memcpy(m->default_shortcut_pads, s.shortcut_pads, sizeof m->default_shortcut_pads);
  }
  init_netplay(*m);
  if (info && info->default_settings) {
    std::memcpy(&m->defaults, info->default_settings, sizeof m->defaults);
    m->defaults_available = true;
  }
  // The memory-card flags are kept as stored: start-up fills them, and the dashboard edits them.
  m->profile = launcher_profile_choose(info);
  // The profile is read without a null test, so launcher_profile_choose has to return one even for
  // a null info. A host count of 5 with a profile limit of 2 gives 2.
  m->max_players = std::max(1, std::min(m->max_players, m->profile->max_players));
  init_pad_modes(*m);
  init_tpak(*m);
  init_video(*m);
  init_input(*m);
  // Setting the game file and refreshing the BIOS state must both come before init_setup, which
  // reads their results. init_interface must come before resume_lobby and init_setup, or it would
  // reset the view and wizard state they set.
  launcher_model_set_rom(m, initial_game);
  launcher_model_password_reload(m);
  launcher_setup::inspect_memcard(*m, 0);
  launcher_setup::inspect_memcard(*m, 1);
  init_interface(*m, info);
  launcher_model_refresh_bios_status(m);
  resume_lobby(*m, info);
  init_setup(*m, info);
  init_labels(*m);
}

void launcher_model_commit(const LauncherModel *m, LatticeLauncherCSettings *out) {
  if (m && out)
    std::memcpy(out, &m->settings, sizeof *out);
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->rom_path : ""; }

void launcher_model_set_view(LauncherModel *m, int view) {
  if (!m || view < 0 || view > 6)
    return;
  // Leaving view 3 closes the lobby page, while choosing view 3 again from within it leaves the
  // page open.
  if (m->view == 3 && view != 3)
    m->np_lobby_open = false;
  m->view = view;
}

void launcher_model_open_config(LauncherModel *m, int player) {
  if (!m)
    return;
  m->selected_player = std::clamp(player, 0, 7);
  launcher_model_set_view(m, 2);
}

int launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->defaults_available ? 1 : 0; }

void launcher_model_request_restore_defaults(LauncherModel *m) {
  if (m && m->defaults_available)
    m->restore_confirm_open = true;
}

void launcher_model_restore_defaults(LauncherModel *m) {
  if (!m || !m->defaults_available)
    return;
  std::memcpy(&m->settings, &m->defaults, sizeof m->settings);
  // The host's defaults were copied as they came, so the rewind pair gets the same limits here as
  // stored settings get at start.
  clamp_rewind(m->settings);
  m->restore_confirm_open = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m) {
  if (m)
    m->restore_confirm_open = false;
}

}  // extern "C"
