// A game information as the product fills it and a settings record within every range.
#pragma once

#include <cstring>

#include "launcher/launcher_model.h"

namespace launcher_test {

// The game information made below stores pointers to these two arrays. At namespace scope they
// outlive any record that points at them.
inline const char *const kRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
inline const char *const kShortcutLabels[] = {"Rewind", "Save states"};

// Value initialisation leaves whatever is not assigned here null or zero, the host's callbacks
// included. A test that needs one, such as the card inspection, sets it on the returned record
// before the model is initialised.
inline LatticeLauncherCGameInfo product_info() {
  LatticeLauncherCGameInfo g{};
  g.title = "Test Game";
  g.max_players = 2;
  g.system_name = "PLAYSTATION";
  g.system_id = "psx";
  g.input_source_choice = 1;
  g.pad_mode_choice = 1;
  g.default_pad_mode = 1;
  g.window_width_choice = 1;
  g.renderer_choice = 1;
  g.supersampling_choice = 1;
  g.antialiasing_choice = 1;
  g.texture_filter_choice = 1;
  g.screen_kind_choice = 1;
  g.spu_quality_choice = 1;
  g.bios_choice = 1;
  g.deadzone_choice = 1;
  g.media_noun = "Disc";
  g.renderer_labels = kRendererLabels;
  // This count and the shortcut count are written by hand, so they must change together with their
  // arrays.
  g.renderer_label_count = 3;
  g.perspective_texturing_choice = 1;
  g.rewind_choice = 1;
  g.vsync_choice = 1;
  g.host_shortcut_choice = 1;
  g.host_shortcut_labels = kShortcutLabels;
  g.host_shortcut_count = 2;
  g.fmv_filter_choice = 1;
  return g;
}

// The card paths stay empty, so a test that fills slot 0 can expect slot 1 to remain uninspected.
inline LatticeLauncherCSettings valid_settings() {
  LatticeLauncherCSettings s{};
  s.settings_mode = 2;
  s.window_scale = 2;
  s.audio_enabled = 1;
  s.sample_rate = 44100;
  s.volume = 80;
  for (int i = 0; i < 8; ++i) {
    s.input_source[i] = 2;
    s.pad_mode[i] = 1;
  }
  s.deadzone_pct[0] = s.deadzone_pct[1] = 15;
  s.window_width = 1280;
  s.renderer = 1;
  s.supersampling = 2;
  s.memcard_enabled[0] = s.memcard_enabled[1] = 1;
  s.rewind_depth = 100;
  s.rewind_interval = 8;
  s.fmv_filter = 2;
  s.vsync = 1;
  return s;
}

// The model on the stack, as the launcher entry holds it; initialisation zeroes it.
struct Model {
  LauncherModel m;
  Model(const LatticeLauncherCSettings &s, const LatticeLauncherCGameInfo &g) { launcher_model_init(&m, &s, &g, nullptr); }
  Model() : Model(valid_settings(), product_info()) {}
  // This is the model's own record, so a write here changes the model and not the settings it was
  // built from.
  LatticeLauncherCSettings &s() { return m.settings; }
};

}  // namespace launcher_test
