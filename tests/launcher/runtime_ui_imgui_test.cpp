// The in-game settings overlay drawn through Dear ImGui: a window and an ImGui frame of the test's
// own (the SDL3 and OpenGL 3 backends), SDL events pushed into it, an overlay over the test host's
// callbacks. The layout table, one or two panes, sections by click and hover, the value texts, the
// integer row's buttons, the edit field, the toast, Resume, and reviewed pictures.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/lattice_runtime_ui.h"
#include "launcher/lattice_runtime_ui_internal.h"
#include "launcher/launcher_platform.h"
#include "tests/launcher/launcher_window_fixture.h"
#include "tests/launcher/runtime_ui_host.h"

namespace {

using runtime_ui_test::Host;
using runtime_ui_test::item;

// ---- the value texts ----------------------------------------------------------------------------------

TEST(OverlayImGuiValues, TextsByKind) {
  Host host;
  static const char *const kLabels[] = {"Low", "Mid", "High"};
  static const int kValues[] = {10, 20, 30};
  LatticeRuntimeUiItem choice_values = item("c.v", "A", LATTICE_RUNTIME_UI_CHOICE, 0, 30);
  choice_values.choice_labels = kLabels;
  choice_values.choice_count = 3;
  choice_values.choice_values = kValues;
  LatticeRuntimeUiItem choice_min = item("c.m", "A", LATTICE_RUNTIME_UI_CHOICE, 1, 3);
  choice_min.choice_labels = kLabels;
  choice_min.choice_count = 3;
  const LatticeRuntimeUiItem items[] = {
      choice_values,
      choice_min,
      item("input.gyro_sensitivity", "A", LATTICE_RUNTIME_UI_RANGE, 10, 400),
      item("other.range", "A", LATTICE_RUNTIME_UI_RANGE, 10, 400),
      item("t", "A", LATTICE_RUNTIME_UI_TOGGLE),
      item("go", "A", LATTICE_RUNTIME_UI_ACTION),
      item("name", "A", LATTICE_RUNTIME_UI_TEXT),
      item("c.nolabels", "A", LATTICE_RUNTIME_UI_CHOICE, 0, 5),
  };
  LatticeRuntimeUiDesc d = host.desc(items, std::size(items));
  LatticeRuntimeUi *ui = lattice_runtime_ui_create(&d);
  ASSERT_NE(ui, nullptr);
  struct Case {
    int index;
    const char *key;
    int value;
    const char *want;
  } cases[] = {
      {0, "c.v", 25, "Unavailable"},  {0, "c.v", 20, "Mid"},       {0, "c.v", 10, "Low"},
      {1, "c.m", 2, "Mid"},           {1, "c.m", 0, "Unavailable"}, {1, "c.m", 4, "Unavailable"},
      {1, "c.m", 1, "Low"},           {2, "input.gyro_sensitivity", 150, "1.50x"},
      {2, "input.gyro_sensitivity", 5, "0.05x"}, {3, "other.range", 150, "150"},
      {4, "t", 1, "On"},              {4, "t", 0, "Off"},          {4, "t", -3, "On"},
      {5, "go", 0, "OPEN"},           {7, "c.nolabels", 3, "3"},
  };
  char buf[128];
  for (const Case &c : cases) {
    host.values[c.key] = c.value;
    lattice_ui::imgui_value_text(ui, &items[c.index], buf, sizeof buf);
    EXPECT_STREQ(buf, c.want) << c.key << " = " << c.value;
  }
  lattice_ui::imgui_value_text(ui, &items[6], buf, sizeof buf);
  EXPECT_STREQ(buf, "(not set)");
  host.texts["name"] = "Kay";
  lattice_ui::imgui_value_text(ui, &items[6], buf, sizeof buf);
  EXPECT_STREQ(buf, "Kay");
  host.fail_get = true;
  lattice_ui::imgui_value_text(ui, &items[3], buf, sizeof buf);
  EXPECT_STREQ(buf, "Unavailable") << "a value that cannot be read";
  lattice_ui::imgui_value_text(ui, &items[5], buf, sizeof buf);
  EXPECT_STREQ(buf, "OPEN") << "actions read no value";
  lattice_runtime_ui_destroy(ui);
}

TEST(OverlayImGuiValues, NothingWithoutAnOpenOverlayOrAContext) {
  lattice_runtime_ui_render_imgui(nullptr);
  ImGuiContext *old = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  Host host;
  const LatticeRuntimeUiItem items[] = {item("t", "A", LATTICE_RUNTIME_UI_TOGGLE)};
  LatticeRuntimeUiDesc d = host.desc(items, 1);
  LatticeRuntimeUi *ui = lattice_runtime_ui_create(&d);
  lattice_runtime_ui_open(ui);
  lattice_runtime_ui_render_imgui(ui);  // no context: returns
  ImGui::SetCurrentContext(old);
  // A context whose display is empty: nothing begun, nothing pushed.
  ImGuiContext *ctx = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.Fonts->AddFontDefault();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = ImVec2(0, 600);
  ImGui::NewFrame();
  lattice_runtime_ui_render_imgui(ui);
  EXPECT_EQ(ImGui::FindWindowByName("##lattice-runtime-ui"), nullptr);
  EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
  EXPECT_EQ(GImGui->ColorStack.Size, 0);
  ImGui::EndFrame();
  ImGui::DestroyContext(ctx);
  ImGui::SetCurrentContext(old);
  lattice_runtime_ui_destroy(ui);
}

// ---- the overlay in a window of the test's own ---------------------------------------------------------

using GlClearColor = void (*)(float, float, float, float);
using GlClear = void (*)(unsigned);
using GlViewport = void (*)(int, int, int, int);

struct Overlay : ::testing::Test {
  SDL_Window *window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext *ctx = nullptr;
  int width = 0, height = 0;
  Host host;
  std::vector<LatticeRuntimeUiItem> items;
  LatticeRuntimeUi *ui = nullptr;
  testsupport::TempDir dir;
  static inline const char *const kLabels[] = {"Low", "Mid", "High"};

  void SetUp() override {
    if (!launcher_test::have_display()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    items = {item("video.fullscreen", "Video", LATTICE_RUNTIME_UI_TOGGLE),
             item("video.scale", "Video", LATTICE_RUNTIME_UI_RANGE, 1, 8, 2),
             item("video.filter", "Video", LATTICE_RUNTIME_UI_CHOICE, 1, 3),
             item("input.gyro_sensitivity", "Input", LATTICE_RUNTIME_UI_RANGE, 10, 400, 10),
             item("profile.name", "Input", LATTICE_RUNTIME_UI_TEXT),
             item("system.reset", "System", LATTICE_RUNTIME_UI_ACTION)};
    items[2].choice_labels = kLabels;
    items[2].choice_count = 3;
    items[1].help = "Window size in multiples of the console picture.";
    host.values = {{"video.fullscreen", 1}, {"video.scale", 3}, {"video.filter", 2}, {"input.gyro_sensitivity", 150}};
  }
  void TearDown() override {
    if (ui) lattice_runtime_ui_destroy(ui);
    if (ctx) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL3_Shutdown();
      ImGui::DestroyContext(ctx);
    }
    if (gl) SDL_GL_DestroyContext(gl);
    if (window) SDL_DestroyWindow(window);
    if (launcher_test::have_display()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void open(int w, int h, bool touch, const char *platform = "PSX") {
    width = w;
    height = h;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("overlay", w, h, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window, gl);
    SDL_SyncWindow(window);
    ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL3_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    LatticeRuntimeUiDesc d = host.desc(items.data(), items.size(), platform);
    d.subtitle = "Test Game";
    d.flags = touch ? 1u : 0u;
    ui = lattice_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
    lattice_runtime_ui_open(ui);
    rest_pointer();
    frames(2);
  }
  // Everything open() made, undone, so that the test may open another display.
  void close() {
    TearDown();
    window = nullptr;
    gl = nullptr;
    ctx = nullptr;
    ui = nullptr;
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
  }
  SDL_WindowID id() const { return SDL_GetWindowID(window); }
  void pointer(float x, float y) {
    SDL_WarpMouseInWindow(window, x, y);
    launcher_test::push_motion(id(), x, y);
  }
  void rest_pointer() {
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    pointer(2, 2);
  }
  void click(float x, float y) {
    pointer(x, y);
    frames(1);
    for (const bool down : {true, false}) {
      launcher_test::push_button(id(), x, y, down);
      frames(1);
    }
    frames(1);
  }
  void key(SDL_Keycode k, SDL_Scancode code) {
    for (const bool down : {true, false}) {
      launcher_test::push_key(id(), k, code, down);
      frames(1);
    }
  }
  void type(const char *text) {
    launcher_test::push_text(id(), text);
    frames(1);
  }
  void frame(const std::string &shot = "") {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL3_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    lattice_runtime_ui_render_imgui(ui);
    ImGui::Render();
    reinterpret_cast<GlViewport>(SDL_GL_GetProcAddress("glViewport"))(0, 0, width, height);
    reinterpret_cast<GlClearColor>(SDL_GL_GetProcAddress("glClearColor"))(0.25f, 0.45f, 0.3f, 1);
    reinterpret_cast<GlClear>(SDL_GL_GetProcAddress("glClear"))(0x4000 /* colour buffer */);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!shot.empty()) {
      ASSERT_TRUE(launcher_capture_png(shot.c_str(), width, height));
    }
    SDL_GL_SwapWindow(window);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  static ImGuiWindow *overlay() { return ImGui::FindWindowByName("##lattice-runtime-ui"); }
  static ImGuiWindow *pane(const char *name) { return launcher_test::LauncherWindow::child(overlay(), name); }
  static bool shown(ImGuiWindow *w) { return w && w->Active; }
  // The centre of section k's row in a section list (rows of row_height, gap apart).
  static ImVec2 section_at(ImGuiWindow *list, int k, float row_height, float gap) {
    const ImVec2 start = list->DC.CursorStartPos;
    return ImVec2(start.x + 30, start.y + k * (row_height + gap) + row_height / 2);
  }
  void press(ImGuiWindow *w, std::initializer_list<const char *> names) {
    ASSERT_NE(w, nullptr);
    ImGui::ActivateItemByID(launcher_test::LauncherWindow::id_in(w, names));
    frames(2);
  }
  // Row n's selectable ("##setting" under the row index) in the items pane.
  void press_row(ImGuiWindow *w, int n, const char *label = "##setting") {
    ASSERT_NE(w, nullptr);
    ImGui::ActivateItemByID(ImHashStr(label, 0, ImHashData(&n, sizeof n, w->ID)));
    frames(2);
  }
  void expect_picture(const std::string &name) {
    const std::string shot = dir.file(name + ".png");
    frames(3);
    frame(shot);
    launcher_test::LauncherWindow::expect_png(shot, name);
  }
};

TEST_F(Overlay, TouchLayoutAt1280x720) {
  open(1280, 720, true);
  ASSERT_TRUE(shown(overlay()));
  EXPECT_FLOAT_EQ(overlay()->Size.x, 1240) << "1280 - 2 x max(20, 18)";
  EXPECT_FLOAT_EQ(overlay()->Size.y, 680);
  EXPECT_FLOAT_EQ(overlay()->Pos.x, 20) << "centred";
  EXPECT_FLOAT_EQ(overlay()->Pos.y, 20);
  ASSERT_TRUE(shown(pane("##sections"))) << "1240 is at least 900: two panes";
  EXPECT_FLOAT_EQ(pane("##sections")->Size.x, 280) << "0.2 x 1240 = 248, at least 280";
  EXPECT_TRUE(shown(pane("##items")));
  const float F = 92.0f / 44;  // clamp(0.085 x 720, 92, 124) / 44
  EXPECT_FLOAT_EQ(overlay()->WindowPadding.x, 24 * F);
  EXPECT_FLOAT_EQ(overlay()->WindowRounding, 14 * F);
  EXPECT_FLOAT_EQ(overlay()->FontWindowScale, 34.0f / 13) << "clamp(0.036 x 720, 34, 48) over the 13-pixel font";
  frames(3);
  EXPECT_FLOAT_EQ(overlay()->FontWindowScale, 34.0f / 13) << "the same every frame";
}

TEST_F(Overlay, NormalLayoutsAndTheOnePaneList) {
  open(800, 600, false);
  EXPECT_FLOAT_EQ(overlay()->Size.x, 752);
  EXPECT_FLOAT_EQ(overlay()->Size.y, 552);
  ASSERT_TRUE(shown(pane("##sections")));
  EXPECT_FLOAT_EQ(pane("##sections")->Size.x, 190);
  EXPECT_FLOAT_EQ(overlay()->FontWindowScale, 1);
  close();
  open(600, 400, false);
  EXPECT_FLOAT_EQ(overlay()->Size.x, 552);
  EXPECT_FLOAT_EQ(overlay()->Size.y, 352);
  ImGuiWindow *content = pane("##content");
  ASSERT_TRUE(shown(content)) << "552 is below 640: one pane";
  EXPECT_FALSE(shown(pane("##sections")));
  // Hovering the second section only makes it current; a click enters it.
  const ImVec2 second = section_at(content, 1, 44, 8);
  pointer(second.x, second.y);
  frames(2);
  EXPECT_EQ(ui->current_section, 1u);
  EXPECT_EQ(ui->in_section, 0);
  click(second.x, second.y);
  EXPECT_EQ(ui->in_section, 1);
  EXPECT_EQ(ui->current_section, 1u);
  rest_pointer();
  frames(1);
  press(content, {"< Back"});
  EXPECT_EQ(ui->in_section, 0);
  EXPECT_EQ(ui->selection, 0u);
}

TEST_F(Overlay, TwoPaneSectionsLeaveTheRowAlone) {
  open(800, 600, false);
  EXPECT_EQ(ui->in_section, 0) << "no row highlighted on a fresh overlay";
  ImGuiWindow *list = pane("##sections");
  ASSERT_NE(list, nullptr);
  const ImVec2 third = section_at(list, 2, 44, 8);
  pointer(third.x, third.y);
  frames(2);
  EXPECT_EQ(ui->current_section, 2u) << "hover";
  const ImVec2 second = section_at(list, 1, 44, 8);
  click(second.x, second.y);
  EXPECT_EQ(ui->current_section, 1u) << "click";
  EXPECT_EQ(ui->in_section, 0) << "the in-section flag is not touched";
  EXPECT_EQ(ui->selection, 0u);
}

TEST_F(Overlay, AnIntegerRowIsSelectedByAClickAndSteppedByItsButtons) {
  open(800, 600, false);
  ImGuiWindow *rows = pane("##items");
  press_row(rows, 1);
  EXPECT_EQ(ui->in_section, 1);
  EXPECT_EQ(ui->selection, 1u);
  EXPECT_EQ(host.values["video.scale"], 3) << "a click only selects an integer row";
  EXPECT_EQ(host.set_calls, 0);
  ui->selection = 0;
  press_row(rows, 1, "+");
  EXPECT_EQ(host.values["video.scale"], 5) << "step 2";
  EXPECT_EQ(ui->selection, 1u) << "the button selects its row";
  press_row(rows, 1, "-");
  press_row(rows, 1, "-");
  EXPECT_EQ(host.values["video.scale"], 1);
  press_row(rows, 1, "-");
  EXPECT_EQ(host.values["video.scale"], 1) << "clamped at the minimum";
  // A toggle and a choice change on a click.
  press_row(rows, 0);
  EXPECT_EQ(host.values["video.fullscreen"], 0);
  press_row(rows, 2);
  EXPECT_EQ(host.values["video.filter"], 3);
  // Resume closes the overlay; later frames draw nothing.
  press(overlay(), {"Resume"});
  EXPECT_EQ(ui->open, 0);
  ASSERT_FALSE(host.open_reports.empty());
  EXPECT_EQ(host.open_reports.back(), 0);
  frames(2);
  EXPECT_FALSE(shown(overlay()));
}

TEST_F(Overlay, ATextRowIsEditedCommittedAndAbandoned) {
  open(800, 600, false);
  ui->current_section = 1;  // Input: gyro, then the text row
  frames(1);
  ImGuiWindow *rows = pane("##items");
  press_row(rows, 1);
  EXPECT_EQ(ui->text_editing, 1) << "a click starts editing";
  frames(2);  // the field takes the keyboard focus
  type("Kay");
  key(SDLK_RETURN, SDL_SCANCODE_RETURN);
  EXPECT_EQ(ui->text_editing, 0);
  EXPECT_EQ(host.texts["profile.name"], "Kay") << "Enter commits";
  EXPECT_STREQ(ui->status_text, "Saved");
  press_row(rows, 1);
  ASSERT_EQ(ui->text_editing, 1);
  EXPECT_STREQ(ui->edit_text, "Kay") << "loaded with the current text";
  frames(2);
  type("Zed");
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(ui->text_editing, 0);
  EXPECT_EQ(host.texts["profile.name"], "Kay") << "Escape abandons";
}

TEST_F(Overlay, TheToastCountsDrawnFrames) {
  open(800, 600, false);
  std::strcpy(ui->status_text, "Saved");
  ui->status_frames = 3;
  frames(1);
  EXPECT_EQ(ui->status_frames, 2);
  frames(2);
  EXPECT_EQ(ui->status_frames, 0);
  frames(1);
  EXPECT_EQ(ui->status_frames, 0);
  lattice_runtime_ui_close(ui);
  ui->status_frames = 5;
  frames(2);
  EXPECT_EQ(ui->status_frames, 5) << "a closed overlay draws no frame";
}

TEST_F(Overlay, Pictures) {
  open(1280, 720, true);
  ui->in_section = 1;
  ui->selection = 1;
  std::strcpy(ui->status_text, "Saved");
  ui->status_frames = 90;
  expect_picture("overlay_imgui_touch");
  close();
  open(800, 600, false, "GBA");
  ui->current_section = 1;
  ui->in_section = 1;
  ui->selection = 0;
  expect_picture("overlay_imgui_normal");
}

}  // namespace
