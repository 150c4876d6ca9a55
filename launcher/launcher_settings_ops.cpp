// Settings operations of the launcher model: cycles, toggles, deltas, labels and name lookups.
#include "launcher/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Changes the launcher's settings one step at a time and gives the text that shows their current
// value. Each operation works directly on the settings inside the model, and its label function
// reads the same field back. Stored values may be out of range, so labels clamp or substitute
// them, and the cycles are arranged to move on from them to a valid entry. Many operations act
// only when the model marks the feature as offered. Labels made from numbers live in static
// buffers, one per function, and the next call of that function overwrites them.
const char *const kLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const kNames[3] = {"Off", "Borderless", "Exclusive"};
const char *const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
// 0 stands for the display's own refresh rate, as the label function shows.
const int32_t kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};
const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char *const kHotkeyNames[16] = {"Fullscreen",      "Reset",          "Pause",           "Pause (dimmed)",
                                      "Fast-forward",    "Window bigger",  "Window smaller",  "Volume up",
                                      "Volume down",     "FPS readout",    "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",       "Save states menu"};

// The entry after v in the list; a value not in it becomes `unknown`.
template <size_t N> int32_t next_in(const int32_t (&list)[N], int32_t v, int32_t unknown) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == v)
      return list[(i + 1) % N];
  return unknown;
}
template <size_t N> bool in_list(const int32_t (&list)[N], int32_t v) {
  return std::find(list, list + N, v) != list + N;
}

// Step an index over 0..n-1: negative goes to 1 mod n, past the end is taken as the last.
int32_t step_index(int32_t i, int32_t n) {
  if (i < 0)
    return 1 % n;
  return (std::min(i, n - 1) + 1) % n;
}

// Any nonzero value counts as on and becomes 0, so the result is always 0 or 1.
void flip(int32_t &v) { v = v ? 0 : 1; }

bool has_aspect_list(const LauncherModel *m) { return m->aspect_names && m->aspect_count > 0; }

}  // namespace

extern "C" {

void launcher_model_cycle_scale(LauncherModel *m) {
  if (!m)
    return;
  int32_t &v = m->settings.window_scale;
  // Runs from 1 to 6 and back to 1; 5 still steps to 6, and anything out of range restarts at 1.
  v = v < 1 || v > 5 ? 1 : v + 1;
}

const char *launcher_model_scale_label(const LauncherModel *m) {
  static char buf[8];
  const int v = m ? m->settings.window_scale : 1;
  // The cap of 999999 makes the longest text seven characters, which with the terminator fills the
  // buffer.
  std::snprintf(buf, sizeof buf, "%dx", v <= 0 ? 1 : std::min(v, 999999));
  return buf;
}

void launcher_model_toggle_filter(LauncherModel *m) {
  if (!m)
    return;
  flip(m->settings.linear_filter);
  // Linear and sharp fractional filtering exclude each other, and the label would show the sharp
  // one first.
  if (m->settings.linear_filter && m->sharp_fractional_offered)
    m->settings.sharp_fractional = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *m) {
  if (!m || !m->sharp_fractional_offered)
    return;
  LatticeLauncherCSettings &s = m->settings;
  // The cycle is Nearest, Linear, Sharp fractional and back to Nearest. If both flags are set, the
  // sharp one decides and both are cleared.
  if (s.sharp_fractional) {
    s.linear_filter = s.sharp_fractional = 0;
  } else if (s.linear_filter) {
    s.linear_filter = 0;
    s.sharp_fractional = 1;
  } else {
    s.linear_filter = 1;
  }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
  if (!m)
    return "Nearest";
  return m->settings.sharp_fractional ? "Sharp fractional" : m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m) {
  if (m && m->affine_smoothing_offered)
    flip(m->settings.affine_smoothing);
}

void launcher_model_toggle_widescreen(LauncherModel *m) {
  if (m && m->widescreen_offered)
    flip(m->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel *m) {
  if (m && m->adaptive_view_offered)
    flip(m->settings.adaptive_view);
}

void launcher_model_cycle_view_mode(LauncherModel *m) {
  if (!m)
    return;
  LatticeLauncherCSettings &s = m->settings;
  // A stored adaptive flag counts only while the model offers the mode.
  const bool adaptive_on = s.adaptive_view && m->adaptive_view_offered;
  // With an aspect list or aspect flags the cycle walks the aspect index; without them it uses the
  // widescreen flag. Adaptive, when offered, comes last in both.
  if (has_aspect_list(m) || m->aspect_flags) {
    if (adaptive_on) {
      s.adaptive_view = 0;
      s.aspect_index = 0;
      return;
    }
    int32_t next;
    if (has_aspect_list(m)) {
      // Steps through the named list until its end, then falls to the shared tail below, which
      // selects adaptive or returns to index 0.
      next = s.aspect_index + 1;
      if (next >= 0 && next < m->aspect_count) {
        s.aspect_index = next;
        return;
      }
    } else {
      next = s.aspect_index + 1;
      if (next < 1)
        next = 1;
      // Bit 2 of the flags allows index 1 and bit 4 allows index 2. With only bit 4 set and
      // adaptive offered, the order is 0, 2, adaptive, 0: the step to 1 is turned into 2 here.
      if (next == 1 && !(m->aspect_flags & 2))
        next = 2;
      if (next == 2 && (m->aspect_flags & 4)) {
        s.aspect_index = 2;
        return;
      }
      if (next == 1) {
        s.aspect_index = 1;
        return;
      }
    }
    // The end of the aspect sequence. The aspect index is left alone when adaptive is switched on
    // and is reset only on leaving it.
    if (m->adaptive_view_offered)
      s.adaptive_view = 1;
    else
      s.aspect_index = 0;
    return;
  }
  if (adaptive_on) {
    s.adaptive_view = 0;
    s.widescreen = 0;
  } else if (s.adaptive_view) {
    // Reached when the adaptive flag is stored but not offered: the flag is left as it is, and
    // only widescreen changes.
    if (m->widescreen_offered)
      flip(s.widescreen);
    else
      s.widescreen = 0;
  } else if (m->widescreen_offered && !s.widescreen) {
    s.widescreen = 1;
  } else if (m->adaptive_view_offered) {
    // Widescreen is cleared as adaptive comes on, so the full order here is Native, widescreen,
    // adaptive, Native.
    s.widescreen = 0;
    s.adaptive_view = 1;
  } else {
    s.widescreen = 0;
  }
}

const char *launcher_model_view_mode_label(const LauncherModel *m) {
  if (!m)
    return "Native";
  const LatticeLauncherCSettings &s = m->settings;
  // The tests run in the same order of precedence as the cycle: adaptive, the named list, the
  // flags, then widescreen.
  if (m->adaptive_view_offered && s.adaptive_view)
    return "Adaptive";
  if (has_aspect_list(m))
    return m->aspect_names[std::clamp(s.aspect_index, 0, m->aspect_count - 1)];
  if (m->aspect_flags)
    return kLabels[std::clamp(s.aspect_index, 0, 2)];
  return s.widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_aspect(LauncherModel *m) {
  if (!m)
    return;
  LatticeLauncherCSettings &s = m->settings;
  // Adaptive view in fullscreen blocks the cycle, so the stored aspect index stays as it was.
  if (m->adaptive_view_offered && s.adaptive_view && s.fullscreen)
    return;
  if (has_aspect_list(m)) {
    s.aspect_index = step_index(s.aspect_index, m->aspect_count);
  } else if (m->aspect_flags) {
    // Takes the next of the three built-in ratios and skips those not offered. With only bit 4
    // set, index 0 goes to 2 and then back to 0; with only bit 2 it alternates between 0 and 1.
    const int n = (std::clamp(s.aspect_index, 0, 2) + 1) % 3;
    const bool wide = m->aspect_flags & 2, ultra = m->aspect_flags & 4;
    if (n == 0)
      s.aspect_index = 0;
    else if (n == 1)
      s.aspect_index = wide ? 1 : ultra ? 2 : 0;
    else
      s.aspect_index = ultra ? 2 : 0;
  }
}

// Uses the named list when there is one, else the built-in ratios, without checking whether the
// clamped ratio is offered.
const char *launcher_model_aspect_label(const LauncherModel *m) {
  if (!m)
    return kLabels[0];
  if (has_aspect_list(m))
    return m->aspect_names[std::clamp(m->settings.aspect_index, 0, m->aspect_count - 1)];
  return kLabels[std::clamp(m->settings.aspect_index, 0, 2)];
}

int launcher_model_aspect_offered(const LauncherModel *m, int kind) {
  if (!m)
    return 0;
  // Kind 0 needs no flag; the other two are tied to bits 2 and 4, as in the cycles.
  switch (kind) {
  case 0: return 1;
  case 1: return (m->aspect_flags & 2) ? 1 : 0;
  case 2: return (m->aspect_flags & 4) ? 1 : 0;
  default: return 0;
  }
}

void launcher_model_cycle_display_layout(LauncherModel *m) {
  // The count is checked before stepping because step_index() divides by it.
  if (!m || !m->display_layout_names || m->display_layout_count <= 0)
    return;
  m->settings.display_layout = step_index(m->settings.display_layout, m->display_layout_count);
}

const char *launcher_model_display_layout_label(const LauncherModel *m) {
  if (!m || !m->display_layout_names || m->display_layout_count <= 0)
    return "Default";
  return m->display_layout_names[std::clamp(m->settings.display_layout, 0, m->display_layout_count - 1)];
}

// Returns the new value, or 0 when the profile does not offer the setting; a real result is never
// 0 because of the clamp to 1..16.
int launcher_model_ws_cells_delta(LauncherModel *m, int delta) {
  if (!m || !m->profile || !m->profile->ws_cells_offered)
    return 0;
  // A stored 0 means the default of 8, so a delta of 1 from there gives 9.
  const int cur = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  m->settings.ws_cells = std::clamp(cur + delta, 1, 16);
  return m->settings.ws_cells;
}

const char *launcher_model_ws_cells_label(const LauncherModel *m) {
  static char buf[16];
  const int v = !m || m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  std::snprintf(buf, sizeof buf, "%d cells", std::clamp(v, 1, 16));
  return buf;
}

void launcher_model_cycle_freq(LauncherModel *m) {
  static const int32_t kRates[] = {32000, 44100, 48000, 32040};
  // The order is that of the table, with 32040 last and then 32000 again; an unlisted rate goes to
  // 32000.
  if (m)
    m->settings.sample_rate = next_in(kRates, m->settings.sample_rate, 32000);
}

const char *launcher_model_freq_label(const LauncherModel *m) {
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.sample_rate : 0);
  return buf;
}

void launcher_model_volume_delta(LauncherModel *m, int delta) {
  if (m)
    m->settings.volume = std::clamp(m->settings.volume + delta, 0, 100);
}

void launcher_model_cycle_window_size(LauncherModel *m) {
  static const int32_t kWidths[] = {960, 1280, 1600, 1920};
  // An unlisted width goes to 1280, the entry after 960, which is what the label shows for a width
  // of zero or less.
  if (m)
    m->settings.window_width = next_in(kWidths, m->settings.window_width, 1280);
}

const char *launcher_model_window_size_label(const LauncherModel *m) {
  static char buf[32];
  const int w = !m || m->settings.window_width <= 0 ? 960 : m->settings.window_width;
  const int a = m ? m->settings.aspect_index : 0;
  // Multiplying before dividing keeps the integer result close: 1280 gives 960 at 4:3, 720 at
  // index 1 and 548 at index 2 or above. The index is read directly, even where the model has its
  // own aspect names.
  const int h = a == 1 ? w * 9 / 16 : a >= 2 ? w * 9 / 21 : w * 3 / 4;
  std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}

void launcher_model_toggle_renderer(LauncherModel *m) {
  if (!m)
    return;
  int32_t &r = m->settings.renderer;
  // A list of names from the model can hold any number of renderers; otherwise the setting is a
  // plain switch between 0 and 1.
  if (m->renderer_labels && m->renderer_label_count > 0)
    r = step_index(r, m->renderer_label_count);
  else
    flip(r);
}

const char *launcher_model_renderer_label(const LauncherModel *m) {
  if (!m)
    return "Software";
  const int r = m->settings.renderer;
  // Labels are looked up in the model first, then in the profile's pair and last in the built-in
  // names. A null entry in the model's list becomes an empty string.
  if (m->renderer_labels && m->renderer_label_count > 0) {
    const char *l = m->renderer_labels[std::clamp(r, 0, m->renderer_label_count - 1)];
    return l ? l : "";
  }
  if (m->profile && m->profile->renderer_labels)
    return m->profile->renderer_labels[r == 0 ? 0 : 1];
  return r == 0 ? "Software" : "OpenGL";
}

void launcher_model_cycle_supersampling(LauncherModel *m) {
  if (!m)
    return;
  int32_t &v = m->settings.supersampling;
  // Runs through 1, 2, 3, 4 and back to 1. Zero or less goes to 2, since the label already shows
  // it as 1x.
  v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char *launcher_model_supersampling_label(const LauncherModel *m) {
  static char buf[24];
  const int v = m ? m->settings.supersampling : 1;
  if (v <= 1)
    return "1x";
  std::snprintf(buf, sizeof buf, "%dx", std::min(v, 4));
  return buf;
}

void launcher_model_cycle_aa(LauncherModel *m) {
  static const int32_t kAa[] = {0, 2, 4, 8};
  if (m)
    m->settings.antialiasing = next_in(kAa, m->settings.antialiasing, 0);
}

const char *launcher_model_aa_label(const LauncherModel *m) {
  switch (m ? m->settings.antialiasing : 0) {
  case 0: return "Off";
  case 2: return "2x";
  case 4: return "4x";
  case 8: return "8x";
  // A value outside the table still reads as On, and the next cycle step takes it to 0.
  default: return "On";
  }
}

void launcher_model_toggle_texture_filter(LauncherModel *m) {
  if (m)
    flip(m->settings.texture_filter);
}

const char *launcher_model_texture_filter_label(const LauncherModel *m) {
  return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
  if (!m || !m->fmv_filter_offered)
    return;
  int32_t &v = m->settings.fmv_filter;
  // The values are 1 to 4. Anything else is labelled Bicubic, like 4, and so steps to 1 as 4 does.
  v = v >= 1 && v <= 3 ? v + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
  switch (m ? m->settings.fmv_filter : 4) {
  case 1: return "Nearest";
  case 2: return "Bilinear";
  case 3: return "Sharp";
  default: return "Bicubic";
  }
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
  if (!m || !m->shader_presets_offered)
    return;
  // A null path is stored as an empty string, and one longer than the field is cut.
  std::snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "%s", path ? path : "");
  if (path && path[0]) {
    // Choosing a preset also sets the settings mode to 2 and the renderer to 1. Clearing the path
    // later does not restore either of them.
    m->settings.settings_mode = 2;
    m->settings.renderer = 1;
  }
}

void launcher_model_clear_shader_path(LauncherModel *m) {
  if (m && m->shader_presets_offered)
    m->settings.shader_path[0] = 0;
}

int launcher_model_toggle_geometry_correction(LauncherModel *m) {
  if (!m)
    return 0;
  flip(m->settings.geometry_correction);
  return m->settings.geometry_correction;
}

// Reports 1 when geometry correction is switched on but supersampling is below 2; it only reads
// the settings, so a caller can show the state without changing it.
int launcher_model_geometry_correction_inert(const LauncherModel *m) {
  return m && m->settings.geometry_correction && m->settings.supersampling < 2 ? 1 : 0;
}

void launcher_model_toggle_perspective_texturing(LauncherModel *m) {
  if (m)
    flip(m->settings.perspective_texturing);
}

void launcher_model_cycle_screen_kind(LauncherModel *m) {
  if (!m)
    return;
  const LauncherSystemProfile *p = m->profile;
  // Falls back on the four built-in names when the profile has none, so n is never 0. The label
  // function makes the same choice, and the two must agree.
  const int n = p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
  m->settings.screen_kind = step_index(m->settings.screen_kind, n);
}

const char *launcher_model_screen_kind_label(const LauncherModel *m) {
  const int v = m ? m->settings.screen_kind : 0;
  const LauncherSystemProfile *p = m ? m->profile : nullptr;
  if (p && p->screen_kind_names && p->screen_kind_count > 0)
    return p->screen_kind_names[std::clamp(v, 0, p->screen_kind_count - 1)];
  return kScreenKindNames[std::clamp(v, 0, 3)];
}

int launcher_model_toggle_frame_interp(LauncherModel *m) {
  if (!m)
    return 0;
  flip(m->settings.frame_interpolation);
  return m->settings.frame_interpolation;
}

void launcher_model_cycle_interp_fps(LauncherModel *m) {
  if (m)
    m->settings.frame_interpolation_fps = next_in(kInterpFpsTable, m->settings.frame_interpolation_fps, 90);
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
  static char buf[24];
  const int v = m ? m->settings.frame_interpolation_fps : 0;
  if (v == 0)
    return "Display refresh";
  std::snprintf(buf, sizeof buf, "%d fps", v);
  return buf;
}

void launcher_model_toggle_spu_hq(LauncherModel *m) {
  if (m)
    flip(m->settings.spu_hq);
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
  if (m && m->rewind_offered)
    flip(m->settings.rewind_enabled);
}

static const int32_t kRewindDepths[] = {50, 100, 150, 200};
// Both lists serve a cycle and a label. The value used for an unlisted setting is tied between
// them: the label shows 50 for the depth and 15 for the interval, and the cycles go to the entries
// after those, 100 and 30. Changing a list means checking both.
static const int32_t opts[] = {1, 4, 8, 12, 15, 30};  // rewind intervals

void launcher_model_cycle_rewind_depth(LauncherModel *m) {
  if (m && m->rewind_offered)
    m->settings.rewind_depth = next_in(kRewindDepths, m->settings.rewind_depth, 100);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
  static char buf[16];
  // Shows a substitute without storing it; the setting itself changes only when it is cycled.
  const int v = m && in_list(kRewindDepths, m->settings.rewind_depth) ? m->settings.rewind_depth : 50;
  std::snprintf(buf, sizeof buf, "%d", v);
  return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
  if (m && m->rewind_offered)
    m->settings.rewind_interval = next_in(opts, m->settings.rewind_interval, 30);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
  static char buf[16];
  const int v = m && in_list(opts, m->settings.rewind_interval) ? m->settings.rewind_interval : 15;
  std::snprintf(buf, sizeof buf, "%d", v);
  return buf;
}

void launcher_model_cycle_vsync(LauncherModel *m) {
  if (!m || !m->vsync_offered)
    return;
  int32_t &v = m->settings.vsync;
  // The order is On (1), Off (2), Adaptive (3) and On again. Other values are shown as On and
  // therefore step to 2.
  v = v == 1 ? 2 : v == 2 ? 3 : v == 3 ? 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
  const int v = m ? m->settings.vsync : 1;
  return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

int launcher_model_toggle_skip_fmv(LauncherModel *m) {
  if (!m)
    return 0;
  flip(m->settings.skip_fmv);
  return m->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel *m) {
  if (!m)
    return 0;
  flip(m->settings.turbo_loads);
  return m->settings.turbo_loads;
}

void launcher_model_cycle_fullscreen(LauncherModel *m) {
  if (!m)
    return;
  int32_t &v = m->settings.fullscreen;
  // The order is Off, Borderless, Exclusive and Off. A negative value is shown as Off, so it moves
  // to 1.
  v = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
  return kNames[std::clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

int launcher_model_toggle_fullscreen(LauncherModel *m) {
  if (!m)
    return 0;
  // A plain on and off switch beside the three-way cycle: from Borderless or Exclusive it goes to
  // Off, and from Off only to Borderless.
  m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
  return m->settings.fullscreen;
}

void launcher_model_cycle_language(LauncherModel *m) {
  if (!m || m->language_count <= 0)
    return;
  // Needs only the count, while the label below also needs the names.
  m->settings.language_index = step_index(m->settings.language_index, m->language_count);
}

const char *launcher_model_language_label(const LauncherModel *m) {
  if (!m || !m->language_names || m->language_count <= 0)
    return "";
  const char *l = m->language_names[std::clamp(m->settings.language_index, 0, m->language_count - 1)];
  return l ? l : "";
}

int launcher_model_cycle_deadzone_pct(LauncherModel *m) {
  if (!m)
    return 0;
  // Rounds down to a multiple of 5 before adding 5, so 12 becomes 15 and not 17. 50 gives 55,
  // which wraps to 0.
  int v = std::clamp(m->settings.deadzone_pct[0], 0, 50) / 5 * 5 + 5;
  if (v >= 51)
    v = 0;
  // One value serves both entries. The first is the one read for the step and the label, so a
  // differing second entry is overwritten.
  m->settings.deadzone_pct[0] = m->settings.deadzone_pct[1] = v;
  return v;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
  static char buf[8];
  std::snprintf(buf, sizeof buf, "%d%%", std::clamp(m ? m->settings.deadzone_pct[0] : 0, 0, 50));
  return buf;
}

void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
  if (m)
    std::snprintf(m->settings.audio_device, sizeof m->settings.audio_device, "%s", name ? name : "");
}

const char *launcher_model_audio_device_label(const LauncherModel *m) {
  return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

const char *launcher_model_player_src_label(const LauncherModel *m, int player) {
  if (!m)
    return "";
  // The player number is limited to the eight entries before any of the per-player arrays is read.
  const int p = std::clamp(player, 0, 7);
  const int src = m->settings.input_source[p];
  if (src <= 0)
    return "None";
  // The mouse is named only for player 0, and only when it is both offered and switched on.
  if (src == 1)
    return m->mouse_offered && p <= 0 && m->settings.mouse_source ? "Keyboard + Mouse" : "Keyboard";
  const char *name = m->gamepad_name[p];
  // The plain name Gamepad tells nothing about the device, so it is treated like an empty name:
  // the stored GUID is shown if there is one, and the word Gamepad only as a last resort.
  if (name[0] && std::string_view(name) != "Gamepad")
    return name;
  return m->settings.gamepad_guid[p][0] ? m->settings.gamepad_guid[p] : "Gamepad";
}

// Integer scaling and the HD texture pack, shown by the video panel.
void launcher_model_toggle_integer_scale(LauncherModel *m) {
  if (m && m->integer_scale_offered)
    flip(m->settings.integer_scale);
}

void launcher_model_toggle_hdpack(LauncherModel *m) {
  if (m && m->hdpack_offered)
    flip(m->settings.hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *dir) {
  // Stores the directory whether or not the texture pack is offered, and leaves the enabled
  // setting alone.
  if (m)
    std::snprintf(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, "%s", dir ? dir : "");
}

// The index is unsigned, so one comparison covers both ends: a negative argument becomes a large
// number and yields the question mark.
const char *launcher_button_name(unsigned index) { return index < 12 ? kButtonNames[index] : "?"; }
const char *launcher_hotkey_name(unsigned index) { return index < 16 ? kHotkeyNames[index] : "?"; }
const char *launcher_view_name(unsigned index) { return index < 7 ? kViewNames[index] : "?"; }

}  // extern "C"
