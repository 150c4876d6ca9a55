// Settings operations: one table per setting of (stored value → value after the cycle, label).
#include <gtest/gtest.h>

#include <string>

#include "launcher_fixture.h"

using namespace launcher_test;

namespace {

// Checks the launcher's settings operations by writing a value into a model, calling the
// operation, and comparing the field and the label that result. check_cycle does this for settings
// held in one field, with a list of steps and a new model for each, so steps cannot affect one
// another. The later tests cover what depends on more: guards in the game info, view modes spread
// over two fields, and operations that change several settings. Choices offered by the host must
// be set in the game info before a model is built from it.
struct Step {
  int before, after;
  const char *label_after;  // null: not checked
};

// Runs each step on a fresh product model: store `before`, cycle, compare the field and the label.
template <typename Cycle, typename Label>
void check_cycle(const char *what, int32_t LatticeLauncherCSettings::*field, std::initializer_list<Step> steps,
                 Cycle cycle, Label label) {
  for (const Step &st : steps) {
    // Adds the setting and the starting value to each failure, since the lines below are the same
    // for every table.
    SCOPED_TRACE(std::string(what) + " from " + std::to_string(st.before));
    Model t;
    // Written straight into the field, so that values the cycle itself does not produce, such as
    // 75 or -2, can be tried too.
    t.s().*field = st.before;
    cycle(&t.m);
    EXPECT_EQ(t.s().*field, st.after);
    if (st.label_after) {
      EXPECT_STREQ(label(&t.m), st.label_after);
    }
  }
}

}  // namespace

TEST(LauncherSettingsOps, CyclesAndLabels) {
  using S = LatticeLauncherCSettings;
  // Scale counts up by one and wraps from 6 to 1. The values below the range, 0 and -2, also go to
  // 1.
  check_cycle("scale", &S::window_scale, {{6, 1, "1x"}, {0, 1, "1x"}, {3, 4, "4x"}, {-2, 1, nullptr}},
              launcher_model_cycle_scale, launcher_model_scale_label);
  check_cycle("supersampling", &S::supersampling, {{0, 2, "2x"}, {4, 1, "1x"}, {7, 1, "1x"}, {2, 3, "3x"}},
              launcher_model_cycle_supersampling, launcher_model_supersampling_label);
  // The order is not by size: 44100 goes to 48000, 48000 to 32040, and 32040 back to 32000.
  check_cycle("sample rate", &S::sample_rate,
              {{22050, 32000, "32000 Hz"}, {48000, 32040, "32040 Hz"}, {32040, 32000, nullptr}, {44100, 48000, nullptr}},
              launcher_model_cycle_freq, launcher_model_freq_label);
  // After 240 comes 0, which stands for the display's own refresh rate and is labelled that way,
  // not as 0 fps.
  check_cycle("interpolation", &S::frame_interpolation_fps,
              {{60, 90, "90 fps"}, {240, 0, "Display refresh"}, {144, 165, "165 fps"}},
              launcher_model_cycle_interp_fps, launcher_model_interp_fps_label);
  // The cycle runs 1, 2, 3 and back to 1. A stored 0 is treated as 1: it moves on to 2, and its
  // label, checked further down, is "On".
  check_cycle("vsync", &S::vsync, {{0, 2, "Off"}, {1, 2, "Off"}, {2, 3, "Adaptive"}, {3, 1, "On"}},
              launcher_model_cycle_vsync, launcher_model_vsync_label);
  // 7 is not a stop. It is treated as 15, the label it gets further down, so the next value is 30.
  check_cycle("rewind interval", &S::rewind_interval,
              {{15, 30, "30"}, {30, 1, "1"}, {7, 30, "30"}, {12, 15, "15"}}, launcher_model_cycle_rewind_interval,
              launcher_model_rewind_interval_label);
  // 75 is shown as 50, and the cycle moves to the stop after 50, which is 100.
  check_cycle("rewind depth", &S::rewind_depth, {{75, 100, "100"}, {200, 50, "50"}},
              launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label);
  // 1000 is not a listed width and moves as 960 does. The label also depends on the aspect, so a
  // test of its own checks it.
  check_cycle("window size", &S::window_width, {{1920, 960, nullptr}, {1000, 1280, nullptr}, {960, 1280, nullptr}},
              launcher_model_cycle_window_size, launcher_model_window_size_label);
  // 3 is not a stop, and it goes to "Off", not to the next higher value.
  check_cycle("antialiasing", &S::antialiasing, {{0, 2, "2x"}, {8, 0, "Off"}, {3, 0, "Off"}},
              launcher_model_cycle_aa, launcher_model_aa_label);
  check_cycle("fmv filter", &S::fmv_filter, {{4, 1, "Nearest"}, {0, 1, "Nearest"}, {2, 3, "Sharp"}},
              launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label);
  // Values out of range depend on the side: -1 moves like 0 and gives 1, while 5 moves like the
  // last value, 2, and gives 0.
  check_cycle("fullscreen", &S::fullscreen, {{-1, 1, "Borderless"}, {2, 0, "Off"}, {5, 0, "Off"}, {1, 2, "Exclusive"}},
              launcher_model_cycle_fullscreen, launcher_model_fullscreen_label);
  check_cycle("screen kind", &S::screen_kind, {{3, 0, "Raw"}, {-4, 1, "CRT"}, {9, 0, "Raw"}},
              launcher_model_cycle_screen_kind, launcher_model_screen_kind_label);
  // This steps through all the host's labels and does not just switch between two: 1 goes to 2,
  // and 2 back to 0.
  check_cycle("renderer over three host labels", &S::renderer, {{2, 0, "Software"}, {1, 2, "Vulkan"}, {-1, 1, nullptr}},
              launcher_model_toggle_renderer, launcher_model_renderer_label);

  // Labels of stored values the cycles do not produce.
  Model t;
  t.s().rewind_depth = 75;
  EXPECT_STREQ(launcher_model_rewind_depth_label(&t.m), "50");
  t.s().rewind_interval = 7;
  EXPECT_STREQ(launcher_model_rewind_interval_label(&t.m), "15");
  t.s().vsync = 0;
  EXPECT_STREQ(launcher_model_vsync_label(&t.m), "On");
  t.s().antialiasing = 6;
  EXPECT_STREQ(launcher_model_aa_label(&t.m), "On");
  // Without a model, these labels match those given above for values they do not know.
  EXPECT_STREQ(launcher_model_rewind_interval_label(nullptr), "15");
  EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
}

TEST(LauncherSettingsOps, GuardsLeaveTheValue) {
  LatticeLauncherCGameInfo g = product_info();
  g.rewind_choice = 0;
  g.vsync_choice = 0;
  g.fmv_filter_choice = 0;
  Model t(valid_settings(), g);
  // Each starting value is one the cycle would otherwise move (15 to 30, 1 to 2, 2 to 3), so a
  // guard that let the call through would show.
  t.s().rewind_interval = 15;
  t.s().vsync = 1;
  t.s().fmv_filter = 2;
  launcher_model_cycle_rewind_interval(&t.m);
  launcher_model_cycle_vsync(&t.m);
  launcher_model_cycle_fmv_filter(&t.m);
  launcher_model_toggle_rewind_enabled(&t.m);
  launcher_model_toggle_widescreen(&t.m);
  EXPECT_EQ(t.s().rewind_interval, 15);
  EXPECT_EQ(t.s().vsync, 1);
  EXPECT_EQ(t.s().fmv_filter, 2);
  EXPECT_EQ(t.s().rewind_enabled, 0);
  EXPECT_EQ(t.s().widescreen, 0);
}

TEST(LauncherSettingsOps, ViewModeStops) {
  // No host list and no aspect flags: Native → 16:9 fixed → Adaptive → Native.
  LatticeLauncherCGameInfo g = product_info();
  g.fixed_widescreen_choice = 1;
  g.adaptive_view_choice = 1;
  Model t(valid_settings(), g);
  // Four steps for three modes, so that the wrap to Native and the step after it are both seen.
  const char *want[] = {"16:9 fixed", "Adaptive", "Native", "16:9 fixed"};
  EXPECT_STREQ(launcher_model_view_mode_label(&t.m), "Native");
  for (const char *w : want) {
    launcher_model_cycle_view_mode(&t.m);
    EXPECT_STREQ(launcher_model_view_mode_label(&t.m), w);
  }
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");

  // Aspect flags with 21:9 only: 0 → 2 → (past the end, Adaptive offered) Adaptive → 0.
  g.view_mode_options = 4;
  // The mask 4 has only bit 2 set, so aspect index 1 must be skipped. Adaptive is still offered
  // from the setup above.
  Model f(valid_settings(), g);
  launcher_model_cycle_view_mode(&f.m);
  EXPECT_EQ(f.s().aspect_index, 2);
  EXPECT_STREQ(launcher_model_view_mode_label(&f.m), "21:9 (Ultrawide)");
  launcher_model_cycle_view_mode(&f.m);
  EXPECT_STREQ(launcher_model_view_mode_label(&f.m), "Adaptive");
  launcher_model_cycle_view_mode(&f.m);
  // The mode is held in two fields, so leaving Adaptive must reset the index and also clear the
  // flag.
  EXPECT_EQ(f.s().aspect_index, 0);
  EXPECT_EQ(f.s().adaptive_view, 0);

  // A host name list without Adaptive wraps to 0.
  static const char *const kNames[] = {"Stretch", "Fit"};
  g.adaptive_view_choice = 0;
  // The mask in g is still 4, yet index 1, "Fit", is reached: a list of host names takes the place
  // of the mask.
  g.aspect_labels = kNames;
  g.aspect_label_count = 2;
  Model h(valid_settings(), g);
  launcher_model_cycle_view_mode(&h.m);
  EXPECT_STREQ(launcher_model_view_mode_label(&h.m), "Fit");
  launcher_model_cycle_view_mode(&h.m);
  EXPECT_STREQ(launcher_model_view_mode_label(&h.m), "Stretch");
}

TEST(LauncherSettingsOps, AspectCycleAndOffer) {
  LatticeLauncherCGameInfo g = product_info();
  g.view_mode_options = 4;  // 21:9 only
  Model t(valid_settings(), g);
  launcher_model_cycle_aspect(&t.m);
  EXPECT_EQ(t.s().aspect_index, 2);
  EXPECT_STREQ(launcher_model_aspect_label(&t.m), "21:9 (Ultrawide)");
  launcher_model_cycle_aspect(&t.m);
  EXPECT_EQ(t.s().aspect_index, 0);
  // Index 0 is offered although the mask has no bit 0. Indexes 1 and 3 are refused because their
  // bits are clear.
  EXPECT_EQ(launcher_model_aspect_offered(&t.m, 0), 1);
  EXPECT_EQ(launcher_model_aspect_offered(&t.m, 1), 0);
  EXPECT_EQ(launcher_model_aspect_offered(&t.m, 2), 1);
  EXPECT_EQ(launcher_model_aspect_offered(&t.m, 3), 0);

  // Nothing moves while Adaptive is offered and on in borderless fullscreen.
  g.adaptive_view_choice = 1;
  Model a(valid_settings(), g);
  a.s().adaptive_view = 1;
  a.s().fullscreen = 1;
  launcher_model_cycle_aspect(&a.m);
  EXPECT_EQ(a.s().aspect_index, 0);
  // Leaving fullscreen is enough to free the cycle, even though adaptive_view is still 1.
  a.s().fullscreen = 0;
  launcher_model_cycle_aspect(&a.m);
  EXPECT_EQ(a.s().aspect_index, 2);
}

TEST(LauncherSettingsOps, WindowSizeLabel) {
  struct Case {
    int width, aspect;
    const char *want;
  };
  // The height follows from width and aspect: 1280 at 16:9 gives 720, and 960 at 21:9 gives 411.4,
  // cut to 411. A width of 0 or -5 counts as 960, and an aspect of -1 counts as index 0.
  const Case cases[] = {{0, 2, "960 \xC3\x97 411"}, {1280, 1, "1280 \xC3\x97 720"}, {1600, 0, "1600 \xC3\x97 1200"},
                        {-5, -1, "960 \xC3\x97 720"}};
  for (const Case &c : cases) {
    Model t;
    t.s().window_width = c.width;
    t.s().aspect_index = c.aspect;
    EXPECT_STREQ(launcher_model_window_size_label(&t.m), c.want);
  }
}

TEST(LauncherSettingsOps, DeadZoneVolumeAndCells) {
  struct Case {
    int before, after;
  };
  // 47 moves up to the next stop, 50. Both 50 and the too large 80 go to 0, and -3 goes to 5 as 0
  // does.
  for (const Case c : {Case{47, 50}, Case{50, 0}, Case{0, 5}, Case{80, 0}, Case{-3, 5}}) {
    Model t;
    t.s().deadzone_pct[0] = c.before;
    // A different value in the second entry shows that the cycle starts from entry 0 and writes
    // its result to both.
    t.s().deadzone_pct[1] = 99;
    EXPECT_EQ(launcher_model_cycle_deadzone_pct(&t.m), c.after) << c.before;
    EXPECT_EQ(t.s().deadzone_pct[0], c.after);
    EXPECT_EQ(t.s().deadzone_pct[1], c.after);
  }
  Model t;
  t.s().deadzone_pct[0] = 25;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(&t.m), "25%");
  // A value above the largest stop is shown as 50%, although the field still holds 75.
  t.s().deadzone_pct[0] = 75;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(&t.m), "50%");

  t.s().volume = 95;
  launcher_model_volume_delta(&t.m, 10);
  EXPECT_EQ(t.s().volume, 100);
  launcher_model_volume_delta(&t.m, -150);
  EXPECT_EQ(t.s().volume, 0);

  // Widescreen cells: the PlayStation profile does not offer them.
  t.s().ws_cells = 5;
  // 0 signals a refusal and cannot be mistaken for a count, since the accepted counts checked
  // below lie between 1 and 16.
  EXPECT_EQ(launcher_model_ws_cells_delta(&t.m, 2), 0);
  EXPECT_EQ(t.s().ws_cells, 5);
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SEGA GENESIS";
  LatticeLauncherCSettings s = valid_settings();
  s.ws_cells = 0;
  Model gen(s, g);
  EXPECT_EQ(gen.s().ws_cells, 8);  // initialisation: 0 becomes 8
  // Set back to 0 after initialisation, to show that the label itself also reads 0 as 8.
  gen.s().ws_cells = 0;
  EXPECT_STREQ(launcher_model_ws_cells_label(&gen.m), "8 cells");
  EXPECT_EQ(launcher_model_ws_cells_delta(&gen.m, -20), 1);
  EXPECT_EQ(gen.s().ws_cells, 1);
  EXPECT_EQ(launcher_model_ws_cells_delta(&gen.m, 40), 16);
}

TEST(LauncherSettingsOps, FiltersShaderAndTexts) {
  LatticeLauncherCGameInfo g = product_info();
  g.sharp_fractional_choice = 1;
  g.shader_preset_choice = 1;
  Model t(valid_settings(), g);
  // The fourth step shows the wrap from "Nearest" to "Linear".
  const char *order[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  for (const char *w : order) {
    launcher_model_cycle_scaling_filter(&t.m);
    EXPECT_STREQ(launcher_model_scaling_filter_label(&t.m), w);
  }
  t.s().linear_filter = 0;
  t.s().sharp_fractional = 1;
  launcher_model_toggle_filter(&t.m);  // switching linear on clears sharp
  EXPECT_EQ(t.s().linear_filter, 1);
  EXPECT_EQ(t.s().sharp_fractional, 0);

  t.s().settings_mode = 0;
  t.s().renderer = 0;
  // Setting a path changes three fields: settings_mode must go from 0 to 2 and renderer from 0 to
  // 1 along with it.
  launcher_model_set_shader_path(&t.m, "/s/crt.slangp");
  EXPECT_STREQ(t.s().shader_path, "/s/crt.slangp");
  EXPECT_EQ(t.s().settings_mode, 2);
  EXPECT_EQ(t.s().renderer, 1);
  launcher_model_set_shader_path(&t.m, nullptr);
  EXPECT_STREQ(t.s().shader_path, "");
  const std::string longer(600, 'p');
  launcher_model_set_shader_path(&t.m, longer.c_str());
  // Of the 600 characters, 511 are kept in front of the NUL; a path that is too long is cut, not
  // refused.
  EXPECT_EQ(std::string(t.s().shader_path), longer.substr(0, 511));

  launcher_model_set_audio_device(&t.m, nullptr);
  EXPECT_STREQ(launcher_model_audio_device_label(&t.m), "(system default)");
  launcher_model_set_audio_device(&t.m, "USB");
  EXPECT_STREQ(launcher_model_audio_device_label(&t.m), "USB");

  EXPECT_EQ(launcher_model_toggle_geometry_correction(&t.m), 1);
  t.s().supersampling = 1;
  // The correction stays switched on, but at supersampling 1 it is reported as having no effect;
  // at 2 it has one.
  EXPECT_EQ(launcher_model_geometry_correction_inert(&t.m), 1);
  t.s().supersampling = 2;
  EXPECT_EQ(launcher_model_geometry_correction_inert(&t.m), 0);
  // The toggle knows two states and takes 1 back to 0, where the fullscreen cycle would go on to
  // 2.
  EXPECT_EQ(launcher_model_toggle_fullscreen(&t.m), 1);
  EXPECT_EQ(launcher_model_toggle_fullscreen(&t.m), 0);

  EXPECT_STREQ(launcher_model_display_layout_label(&t.m), "Default");
  EXPECT_STREQ(launcher_model_language_label(&t.m), "");
}

TEST(LauncherSettingsOps, PlayerSourceLabelAndNames) {
  Model t;
  t.s().input_source[2] = 2;
  // The plain name "Gamepad" says too little, so the label shows the stored GUID instead. A more
  // specific name is preferred to the GUID.
  std::snprintf(t.m.gamepad_name[2], sizeof t.m.gamepad_name[2], "Gamepad");
  std::snprintf(t.s().gamepad_guid[2], sizeof t.s().gamepad_guid[2], "030000005e040000");
  EXPECT_STREQ(launcher_model_player_src_label(&t.m, 2), "030000005e040000");
  std::snprintf(t.m.gamepad_name[2], sizeof t.m.gamepad_name[2], "DualShock");
  EXPECT_STREQ(launcher_model_player_src_label(&t.m, 2), "DualShock");
  // Player numbers are clamped: 12 reads entry 7 and -1 reads entry 0. The two entries get
  // different sources, so the labels show which one was read.
  t.s().input_source[7] = 1;
  EXPECT_STREQ(launcher_model_player_src_label(&t.m, 12), "Keyboard");
  t.s().input_source[0] = 0;
  EXPECT_STREQ(launcher_model_player_src_label(&t.m, -1), "None");

  // 15 is the last hotkey and 11 the last button; one past either gives "?" and does not read
  // beyond the names.
  EXPECT_STREQ(launcher_hotkey_name(15), "Save states menu");
  EXPECT_STREQ(launcher_hotkey_name(16), "?");
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
}
