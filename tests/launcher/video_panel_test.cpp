// The settings view's video panel: its rows by the host's offers in either layout, the preset scan
// of a real assets/shaders tree, and the panel in the window (presses, Browse through a stand-in
// zenity, the Folder button's request, reviewed pictures).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_video_panel.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::LauncherWindow;

// Copies the labels into strings so that two lists compare by text; comparing the char pointers
// would test addresses.
std::vector<std::string> labels(const std::vector<DisplayRow> &rows) {
  std::vector<std::string> out;
  for (const DisplayRow &r : rows) out.push_back(r.label);
  return out;
}

// Returns the first row with this label, or null. The pointer points into rows and is good only as
// long as that vector lives, so on a temporary it must be used within the same expression.
const DisplayRow *row(const std::vector<DisplayRow> &rows, const char *label) {
  for (const DisplayRow &r : rows)
    if (std::strcmp(r.label, label) == 0) return &r;
  return nullptr;
}

TEST(VideoRows, ThisProductsOffersGiveTheFullLayout) {
  launcher_test::Model t;  // the product's game information
  ASSERT_TRUE(display_full_layout(&t.m));
  const std::vector<DisplayRow> rows = display_rows(&t.m);
  // Compared as a whole, so a missing, an extra or a moved row fails alike.
  const std::vector<std::string> want = {"Window size",   "Renderer",        "Supersampling",        "Fullscreen",
                                         "Texture filtering", "Antialiasing", "FMV filtering",      "Perspective textures",
                                         "Screen model",  "VSync",           "Rewind",               "Rewind buffer",
                                         "Rewind interval"};
  EXPECT_EQ(labels(rows), want);
  // Covers eight of the thirteen rows. The widths differ from row to row, while these eight share
  // the height of 30.
  struct Size {
    const char *label;
    float w;
  } sizes[] = {{"Window size", 150}, {"Renderer", 220},   {"Supersampling", 120}, {"Fullscreen", 120},
               {"Antialiasing", 90}, {"Screen model", 220}, {"Rewind buffer", 100}, {"Rewind interval", 100}};
  for (const Size &s : sizes) {
    ASSERT_NE(row(rows, s.label), nullptr) << s.label;
    EXPECT_FLOAT_EQ(row(rows, s.label)->width, s.w) << s.label;
    EXPECT_FLOAT_EQ(row(rows, s.label)->height, 30) << s.label;
  }
  // A row holds a function and not a text: its value is worked out from the model at the time of
  // the call.
  EXPECT_STREQ(row(rows, "Renderer")->value(&t.m), "OpenGL (Recommended)");
  EXPECT_TRUE(row(rows, "Supersampling")->tooltip_delayed);
  EXPECT_FALSE(row(rows, "Perspective textures")->tooltip_delayed) << "shown at once";
}

TEST(VideoRows, ConditionsOfTheFullLayout) {
  // Each case changes one fresh model and looks at one row. control and disabled are compared only
  // when the row is expected to be present; in the other cases their values are fillers. The setup
  // lambdas capture nothing, since they must convert to plain function pointers.
  struct Case {
    const char *name;
    void (*setup)(LauncherModel &);
    const char *label;
    bool present;
    DisplayControl control;
    bool disabled;
  } cases[] = {
      {"antialiasing off: a disabled Nearest", [](LauncherModel &m) { m.settings.antialiasing = 0; },
       "FMV filtering", true, kDisplayNearest, true},
      {"antialiasing on: the FMV filter's button", [](LauncherModel &m) { m.settings.antialiasing = 4; },
       "FMV filtering", true, kDisplayButton, false},
      {"no antialiasing offered: the button", [](LauncherModel &m) { m.antialiasing_offered = false; },
       "FMV filtering", true, kDisplayButton, false},
      {"interpolation hidden for renderer 0",
       [](LauncherModel &m) {
         // The offer is switched on as well, so that the renderer alone is what hides the row.
         m.frame_interp_offered = true;
         m.settings.renderer = 0;
       },
       "Frame interpolation", false, kDisplayCheckbox, false},
      {"interpolation for renderer 1",
       [](LauncherModel &m) {
         m.frame_interp_offered = true;
         m.settings.renderer = 1;
       },
       "Frame interpolation", true, kDisplayCheckbox, false},
      {"no presentation target while interpolation is off",
       [](LauncherModel &m) {
         // Interpolation is offered but switched off, which is enough to leave out the row for its
         // target rate.
         m.frame_interp_offered = true;
         m.settings.frame_interpolation = 0;
       },
       "Presentation target", false, kDisplayButton, false},
      {"a presentation target while it is on",
       [](LauncherModel &m) {
         m.frame_interp_offered = true;
         m.settings.frame_interpolation = 1;
       },
       "Presentation target", true, kDisplayButton, false},
      {"rewind off: its buffer disabled", [](LauncherModel &m) { m.settings.rewind_enabled = 0; }, "Rewind buffer",
       true, kDisplayButton, true},
      {"rewind on: its interval enabled", [](LauncherModel &m) { m.settings.rewind_enabled = 1; },
       "Rewind interval", true, kDisplayButton, false},
      {"sharp fractional replaces the texture filter", [](LauncherModel &m) { m.sharp_fractional_offered = true; },
       "Texture filtering", false, kDisplayButton, false},
      {"sharp fractional's row", [](LauncherModel &m) { m.sharp_fractional_offered = true; }, "Scaling filter", true,
       kDisplayButton, false},
      {"no texture filter: the linear checkbox", [](LauncherModel &m) { m.texture_filter_offered = false; },
       "Linear filtering", true, kDisplayCheckbox, false},
      {"window scale without the window-size offer", [](LauncherModel &m) { m.window_size_offered = false; },
       "Window scale", true, kDisplayButton, false},
      {"presets give the shader row", [](LauncherModel &m) { m.shader_presets_offered = true; }, "Shader", true,
       kDisplayShader, false},
      {"the HD pack's checkbox", [](LauncherModel &m) { m.hdpack_offered = true; }, "HD textures", true,
       kDisplayHdPack, false},
      {"layouts", [](LauncherModel &m) { m.display_layout_count = 2; }, "Screen layout", true, kDisplayButton,
       false},
  };
  for (const Case &c : cases) {
    // A new model for each case, so no earlier setup carries over.
    launcher_test::Model t;
    c.setup(t.m);
    const std::vector<DisplayRow> rows = display_rows(&t.m);
    const DisplayRow *r = row(rows, c.label);
    // A wrong presence ends the test at once; the next line then skips the rows that are rightly
    // absent, which have nothing to compare.
    ASSERT_EQ(r != nullptr, c.present) << c.name;
    if (!r) continue;
    EXPECT_EQ(r->control, c.control) << c.name;
    EXPECT_EQ(r->disabled, c.disabled) << c.name;
  }
  // The rewind tooltips only while rewind is on; the Nearest tooltip also while disabled.
  launcher_test::Model t;
  t.m.settings.rewind_enabled = 0;
  // The vector returned by display_rows lives until the end of the full expression, long enough to
  // read the tooltip through row().
  EXPECT_EQ(row(display_rows(&t.m), "Rewind buffer")->tooltip, nullptr);
  EXPECT_NE(row(display_rows(&t.m), "Rewind")->tooltip, nullptr);
  t.m.settings.rewind_enabled = 1;
  EXPECT_NE(row(display_rows(&t.m), "Rewind interval")->tooltip, nullptr);
  EXPECT_NE(std::strstr(row(display_rows(&t.m), "Rewind interval")->tooltip, "(1 / 4 / 8 / 12 / 15)"), nullptr)
      << "the tooltip names 15 last while the cycle offers 30";
}

TEST(VideoRows, TheCompactLayoutForWindowScaleAndFullscreenOnly) {
  // Value initialisation leaves each offer false, each count zero and each pointer null: a host
  // that offers nothing extra.
  LauncherModel bare{};
  EXPECT_FALSE(display_full_layout(&bare));
  EXPECT_EQ(labels(display_rows(&bare)), (std::vector<std::string>{"Window scale", "Fullscreen", "Linear filtering"}));
  // One layout is enough for the "Screen layout" row in this layout.
  bare.display_layout_count = 1;
  bare.integer_scale_offered = bare.sharp_fractional_offered = bare.affine_smoothing_offered = true;
  bare.shader_presets_offered = bare.hdpack_offered = true;
  EXPECT_FALSE(display_full_layout(&bare)) << "none of these is an extended option";
  // Compared with the bare model, the offered sharp fractional scaling puts "Scaling filter" in
  // place of "Linear filtering". The HD pack's row is called "HD texture pack" here and "HD
  // textures" in the full layout.
  EXPECT_EQ(labels(display_rows(&bare)),
            (std::vector<std::string>{"Window scale", "Fullscreen", "Screen layout", "Integer scaling", "Scaling filter",
                                      "Affine background smoothing", "Shader", "HD texture pack"}));
}

// ---- the preset scan over a real tree -------------------------------------------------------------

struct Presets : ::testing::Test {
  // The scan looks for assets/shaders relative to the working directory, so each test runs inside
  // its own temporary folder. The member initialiser records the old directory before SetUp leaves
  // it.
  testsupport::TempDir dir;
  std::string old_cwd = fs::current_path().string();
  void SetUp() override { ASSERT_EQ(chdir(dir.path().c_str()), 0); }
  void TearDown() override {
    // Goes back before dir's destructor removes the folder the process would otherwise still be
    // standing in.
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    // The preset list is a global and would otherwise show this test's files to later tests.
    g_shader_presets.clear();
  }
  // Creates the parent folders too, so a path can be given in one piece. Paths are relative and
  // land in the temporary folder only after SetUp has changed to it.
  static void touch(const std::string &rel) {
    fs::create_directories(fs::path(rel).parent_path());
    testsupport::write_text(rel, "// shader\n");
  }
};

TEST_F(Presets, LabelsPathsAndWhatIsLeftOut) {
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty()) << "no assets/shaders";
  // Two of these files are left out for their extension (readme.txt, a.glsl.bak). Three more are
  // left out because the file, or a folder on the way to it, starts with a dot or an underscore,
  // at the top level or deeper as in crt/.cache. The extension's case does not matter:
  // CRT_Lottes.GLSLP is kept.
  for (const char *f : {"assets/shaders/crt-royale_v2/CRT_Lottes.GLSLP", "assets/shaders/_wip/try.glsl",
                        "assets/shaders/.hidden.glsl", "assets/shaders/readme.txt", "assets/shaders/bloom.glsl",
                        "assets/shaders/crt/.cache/x.glslp", "assets/shaders/Zoom.glslp", "assets/shaders/a.glsl.bak"})
    touch(f);
  fs::create_directories("assets/shaders/folder.glsl");  // a folder is no preset
  refresh_shader_presets();
  // The list is ordered by label, and the path is kept as found on disk, with its folder, case and
  // extension.
  struct Want {
    const char *label, *path;
  } want[] = {{"Bloom", "assets/shaders/bloom.glsl"},
              {"Crt Royale V2 CRT Lottes", "assets/shaders/crt-royale_v2/CRT_Lottes.GLSLP"},
              {"Zoom", "assets/shaders/Zoom.glslp"}};
  // Has to stop the test on a wrong size, as the loop below indexes three entries.
  ASSERT_EQ(g_shader_presets.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_shader_presets[i].label, want[i].label) << i;
    EXPECT_EQ(g_shader_presets[i].path, want[i].path) << i;
  }
  // Rebuilt, not appended, on every scan.
  refresh_shader_presets();
  EXPECT_EQ(g_shader_presets.size(), 3u);
}

TEST(PresetLabel, WordsFromThePath) {
  // Slashes, hyphens and underscores each become one blank, so "a--b" keeps two. The first letter
  // of a word is raised and the rest is left alone: "crt" becomes "Crt", "CRT" stays, and "2phase"
  // has no letter in front to raise. Only the last extension goes, so "x.y.glslp" gives "X.y".
  struct Case {
    const char *rel, *want;
  } cases[] = {{"crt-royale_v2/CRT_Lottes.GLSLP", "Crt Royale V2 CRT Lottes"},
               {"a--b.glsl", "A  B"},
               {"x.y.glslp", "X.y"},
               {"ntsc/2phase.glsl", "Ntsc 2phase"},
               {"lcd.glsl", "Lcd"}};
  for (const Case &c : cases) EXPECT_EQ(shader_preset_label(c.rel), c.want) << c.rel;
}

// ---- the panel in the window ----------------------------------------------------------------------

struct VideoPanel : LauncherWindow {
  // Looks the panel up anew on each call, through the body and its "set_l" child, instead of
  // keeping a window pointer between frames.
  ImGuiWindow *disp() { return child(child(body(), "set_l"), "disp"); }
  // Call it after open(), as it works on the model. View 1 is the settings view, and a few frames
  // are drawn so that its child windows exist. A failing ASSERT returns from this helper only, not
  // from the test that called it.
  void settings_view() {
    launcher_model_set_view(model.get(), 1);
    frames(3);
    ASSERT_NE(disp(), nullptr);
  }
};

TEST_F(VideoPanel, ButtonsAndCheckboxesCallTheirOperations) {
  // The offers and starting settings are put in before open(); from then on the test reads and
  // changes the model's own copy.
  info.frame_interpolation_choice = 1;
  // Frame interpolation is hidden for renderer 0, so the renderer has to be stepped before the row
  // below can be pressed.
  settings.renderer = 0;
  open();
  settings_view();
  // The names are the row's label and the button's text. That text is the current value, so after
  // the press the button goes by another name.
  press(disp(), {"Renderer", "Software"});
  EXPECT_EQ(model->settings.renderer, 1) << "the renderer button steps the host's list";
  press(disp(), {"Frame interpolation", "##fi"});
  EXPECT_EQ(model->settings.frame_interpolation, 1) << "shown once the renderer is not 0";
  // "Display refresh" is the value before the press; one step leads to 90.
  press(disp(), {"Presentation target", "Display refresh"});
  EXPECT_EQ(model->settings.frame_interpolation_fps, 90);
  model->settings.antialiasing = 0;
  const int fmv = model->settings.fmv_filter;
  // The setting was changed directly in the model, so a frame is needed for the row to swap its
  // button for the disabled "Nearest".
  frames(1);
  press(disp(), {"FMV filtering", "Nearest"});
  EXPECT_EQ(model->settings.fmv_filter, fmv) << "the disabled Nearest changes nothing";
  press(disp(), {"Antialiasing", "Off"});
  // The step after "Off" is 2, not 1.
  EXPECT_EQ(model->settings.antialiasing, 2);
}

TEST_F(VideoPanel, ShaderBrowseFolderAndClear) {
  info.shader_preset_choice = 1;
  const std::string old_cwd = fs::current_path().string();
  // Presets and the Folder button both use the relative path assets/shaders, which must lie in the
  // temporary folder. The old directory is restored at the end.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  fs::create_directories("assets/shaders");
  testsupport::write_text("assets/shaders/crt.glslp", "x");
  open();
  // Must be in place before Browse is pressed, or the press would look for a real file dialog.
  stand_in_zenity();
  settings_view();
  answer("/elsewhere/mine.glsl");
  press(disp(), {"Shader", "Browse"});
  EXPECT_STREQ(model->settings.shader_path, "/elsewhere/mine.glsl") << "a path outside is kept";
  EXPECT_NE(dialog_args().find("Select GLSL shader"), std::string::npos) << dialog_args();
  press(disp(), {"Shader", "Folder"});
  // Guards the index on the next line and shows that one press made a single request.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "assets/shaders");
  press(disp(), {"Shader", "Clear"});
  EXPECT_STREQ(model->settings.shader_path, "");
  // With the folder gone, the second press has to create it again before it can be opened.
  fs::remove_all("assets/shaders");
  press(disp(), {"Shader", "Folder"});
  EXPECT_TRUE(fs::is_directory("assets/shaders")) << "made again with its parents";
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

// This product's full layout is the settings view's own picture (settings_psx).
TEST_F(VideoPanel, PictureOfTheCompactLayout) {
  // A host offering only the window scale, fullscreen, integer scaling, presets and an HD pack.
  info.window_width_choice = info.renderer_choice = info.supersampling_choice = info.antialiasing_choice = 0;
  info.texture_filter_choice = info.screen_kind_choice = info.perspective_texturing_choice = 0;
  info.rewind_choice = info.vsync_choice = info.fmv_filter_choice = 0;
  info.integer_scaling_choice = info.shader_preset_choice = info.hd_pack_choice = 1;
  // Fixed texts, so the paths in the picture are the same on each machine and do not include the
  // temporary folder.
  std::strcpy(settings.shader_path, "/elsewhere/mine.glsl");
  std::strcpy(settings.hdpack_dir, "/packs/hires");
  open();
  launcher_model_set_view(model.get(), 1);
  expect_picture("video_panel_compact");
}

}  // namespace

namespace {

TEST(VideoOps, IntegerScalingAndTheHdPackOnlyWhenOffered) {
  launcher_test::Model t;
  t.m.integer_scale_offered = t.m.hdpack_offered = false;
  // Without the offer a toggle leaves its setting at 0; the same two calls below, with the offers
  // made, set both to 1.
  launcher_model_toggle_integer_scale(&t.m);
  launcher_model_toggle_hdpack(&t.m);
  EXPECT_EQ(t.m.settings.integer_scale, 0);
  EXPECT_EQ(t.m.settings.hdpack_enabled, 0);
  t.m.integer_scale_offered = t.m.hdpack_offered = true;
  launcher_model_toggle_integer_scale(&t.m);
  launcher_model_toggle_hdpack(&t.m);
  EXPECT_EQ(t.m.settings.integer_scale, 1);
  EXPECT_EQ(t.m.settings.hdpack_enabled, 1);
  launcher_model_toggle_hdpack(&t.m);
  EXPECT_EQ(t.m.settings.hdpack_enabled, 0);
  const std::string long_dir(600, 'd');
  launcher_model_set_hdpack_dir(&t.m, "packs");
  // The 600 characters exceed the field. The earlier "packs" surviving shows that the text is
  // refused as a whole and not cut to fit.
  launcher_model_set_hdpack_dir(&t.m, long_dir.c_str());
  EXPECT_STREQ(t.m.settings.hdpack_dir, "packs") << "an over-long folder is refused, the field kept";
  // Null is taken as "no folder" and empties the field, unlike a text that is too long.
  launcher_model_set_hdpack_dir(&t.m, nullptr);
  EXPECT_STREQ(t.m.settings.hdpack_dir, "");
  // A null model must be tolerated; the call passes by returning.
  launcher_model_toggle_hdpack(nullptr);
}

}  // namespace
