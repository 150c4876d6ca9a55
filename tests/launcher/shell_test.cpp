// The launcher interface under Xvfb: the frame loop's switches and its routing of quits and
// gamepad captures (virtual gamepads), the header's buttons (clicks through the event queue), the
// modals opened by their flags and pressed through ImGui's activation, the panel registry, the game
// panel's art and Browse, the network settings file, and reviewed pictures of whole frames.
// FERRULE_WRITE_GOLDEN=1 rewrites the pictures under tests/launcher/golden.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "tests/launcher/golden_picture.h"
#include "tests/launcher/imgui_lookup.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

namespace {

using launcher_test::have_display;
using launcher_test::set_env;

// ---- the registry: constant data, no window ----------------------------------------------------

TEST(PanelRegistry, TwelveRowsInOrderAndTheLookups) {
  // The three arrays are parallel: entry i of each describes row i of the table. A new or moved
  // panel needs its name, view and column at the same index here, and the fixed 12 of the loop and
  // of the end check moved with it.
  const char *const names[] = {"game",  "controller", "identity", "save",   "tpak",    "video",
                               "audio", "input",      "system",   "solar",  "hotkeys", "controller_config"};
  const int views[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2}, columns[] = {0, 1, 1, 2, 2, 0, 1, 1, 1, 1, 2, 2};
  const LauncherPanel *all = launcher_panels_all();
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(all[i].name, names[i]) << i;
    EXPECT_EQ(all[i].view, views[i]) << names[i];
    EXPECT_EQ(all[i].column, columns[i]) << names[i];
    EXPECT_NE(all[i].draw, nullptr) << names[i];
    // The lookup has to return the address of the table's own row, not a copy. Running it for each
    // row also shows that no two rows share a name, since a repeated one would resolve to only one
    // of them.
    EXPECT_EQ(launcher_panel_find(names[i]), &all[i]);
  }
  EXPECT_EQ(all[12].name, nullptr) << "a null name ends the table";
  EXPECT_EQ(launcher_panel_find("tpak"), &all[4]);
  EXPECT_EQ(launcher_panel_find("Tpak"), nullptr) << "names match byte for byte";
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_EQ(launcher_panel_find(""), nullptr);
  launcher_test::Model m;
  // A null panel counts as unavailable, while a row without an availability test is available even
  // when the model is null. Only rows that bring a test, such as tpak with its slot count, depend
  // on the model's state.
  EXPECT_EQ(launcher_panel_available(nullptr, &m.m), 0);
  EXPECT_EQ(launcher_panel_available(&all[0], nullptr), 1) << "the game row has no test";
  EXPECT_EQ(launcher_panel_available(&all[0], &m.m), 1);
  m.m.tpak_slots = 0;
  EXPECT_EQ(launcher_panel_available(&all[4], &m.m), 0);
  m.m.tpak_slots = 2;
  EXPECT_EQ(launcher_panel_available(&all[4], &m.m), 1);
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
  // Composed only when the profile's list names the panel and it is available.
  const char *const list[] = {"game", "tpak", nullptr};
  // The profile's list is a null-terminated array of names. The result is a row of the registry,
  // so it can be compared with the addresses above. A null list composes nothing, just like a name
  // the list lacks.
  EXPECT_EQ(find_composed(list, "game", &m.m), &all[0]);
  EXPECT_EQ(find_composed(list, "save", &m.m), nullptr) << "not in the list";
  m.m.tpak_slots = 0;
  EXPECT_EQ(find_composed(list, "tpak", &m.m), nullptr) << "listed but not available";
  EXPECT_EQ(find_composed(nullptr, "game", &m.m), nullptr);
}

TEST(GamePanelArt, HeightWithinItsRangeThenTheWidthLimit) {
  launcher_test::Model m;  // psx: disc-based, 318 reserved below the art
  const LauncherTexture art{1, 1000, 500};
  // The argument is the panel's height and the result is what is left after the reserve, held
  // within 248 to 368. A spare of 400 is cut to 368, 300 passes unchanged, and 100 or even -50 is
  // raised to 248, so the art never vanishes in a short panel.
  struct Case {
    float spare;
    float want_h;
  } cases[] = {{400, 368}, {100, 248}, {300, 300}, {-50, 248}};
  for (const Case &c : cases) EXPECT_FLOAT_EQ(game_panel_art_height(&m.m, 318 + c.spare), c.want_h) << c.spare;
  // 1000 x 500 into a 300-pixel panel: width-limited to 300 x 150 at either height.
  for (const float h : {368.0f, 248.0f}) {
    const ImVec2 s = fit_box_art(art, 300, h);
    EXPECT_FLOAT_EQ(s.x, 300);
    EXPECT_FLOAT_EQ(s.y, 150);
  }
  const ImVec2 tall = fit_box_art(LauncherTexture{1, 200, 400}, 300, 248);
  EXPECT_FLOAT_EQ(tall.x, 124) << "height-limited: 248 x 200 / 400";
  EXPECT_FLOAT_EQ(tall.y, 248);
  // The reserve grows with the roster, SRAM, a password file and a pending MSU-1 offer.
  m.m.disc_count = 2;
  m.m.has_sram = true;
  m.m.msu1_patch_offer = true;
  // The extras add 62 + 96 + 198 = 356 to the basic 318, so 674 pixels are held back. The
  // remaining 300 lies between the limits and comes back unclamped, which makes an error in any
  // one of the amounts show.
  EXPECT_FLOAT_EQ(game_panel_art_height(&m.m, 318 + 62 + 96 + 198 + 300), 300);
  // The profile is swapped on the live model and the extras are cleared, so only the smaller
  // reserve of 198 applies: 448 - 198 = 250, just above the lower limit of 248.
  m.m.profile = &kSystemProfileGba;  // not disc-based: 198
  m.m.disc_count = 0;
  m.m.has_sram = false;
  m.m.msu1_patch_offer = false;
  EXPECT_FLOAT_EQ(game_panel_art_height(&m.m, 198 + 250), 250);
}

// One integer holds every kind of pad binding. Zero and below is unbound; a button is its SDL
// number plus 1, so 5 is Back (4), shown as select. An axis is 100 + 2 * axis, plus 1 for the
// positive direction, so 109 is axis 4 upwards. A chord is 1000 plus a bit mask, so 1003 has bits
// 0 and 1 and reads "a + b"; a bare 1000 has no buttons and is unbound.
TEST(PadLabels, ButtonsAxesAndChords) {
  struct Case {
    int value;
    const char *want;
  } cases[] = {
      {0, "(unbound)"},   {-3, "(unbound)"},  {1, "a"},          {5, "select"},       {8, "l3"},
      {9, "r3"},          {10, "l1"},         {11, "r1"},        {12, "dpup"},        {101, "leftx+"},
      {100, "leftx-"},    {109, "lefttrigger+"}, {110, "righttrigger-"}, {1000, "(unbound)"}, {1003, "a + b"}, {1000 + 16 + 256, "select + r3"},
  };
  char buf[48];
  for (const Case &c : cases) {
    // Filling the buffer with a visible letter first makes a missing terminator, or text left over
    // from the previous case, fail the comparison. A zeroed buffer would hide both.
    std::memset(buf, 'x', sizeof buf);
    settings_pad_label(c.value, buf);
    EXPECT_STREQ(buf, c.want) << c.value;
  }
  // Every button of a full chord: the text is cut to 47 characters.
  settings_pad_label(1000 + 0x7FFF, buf);
  // The mask 0x7FFF names 15 buttons, far more text than fits. The length is 47 because the buffer
  // has 48 bytes and the last one must hold the terminator.
  EXPECT_EQ(std::strlen(buf), 47u);
  // Unlike settings_pad_label, this takes the SDL button number itself, without the 1 added for
  // storage. Passing a stored value here would name the neighbouring button.
  EXPECT_STREQ(settings_pad_button_label(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), "l1");
  EXPECT_STREQ(settings_pad_button_label(99), "button") << "no SDL name";
}

TEST(AssetPath, RelativeNamesLiveBesideTheProgram) {
  // The expected base is put together with exactly one closing slash, so the comparisons hold
  // whether or not the path from SDL already ends in one.
  std::string base = SDL_GetBasePath();
  if (!base.empty() && base.back() != '/') base += '/';
  EXPECT_EQ(asset("assets/img/memcard.tga"), base + "assets/img/memcard.tga");
  EXPECT_EQ(asset("assets\\img\\pad.tga"), base + "assets/img/pad.tga");
  EXPECT_EQ(asset("/abs/a.tga"), "/abs/a.tga");
  // Absolute paths get no base in front, yet their backslashes are still turned into slashes. A
  // drive needs a letter, a colon and a separator, which is why "1:/x.tga" and a bare "C:" below
  // are treated as relative.
  EXPECT_EQ(asset("C:\\x\\y.tga"), "C:/x/y.tga");
  EXPECT_EQ(asset("c:/x.tga"), "c:/x.tga");
  EXPECT_EQ(asset("1:/x.tga"), base + "1:/x.tga") << "a digit is no drive letter";
  EXPECT_EQ(asset("C:"), base + "C:") << "too short to be absolute";
  EXPECT_EQ(asset(nullptr), base);
}

// ---- the interface in a window ---------------------------------------------------------------------

int g_join_calls;
std::string g_join_id, g_join_bind, g_display_name, g_set_url;
int g_join_result;
LatticeLauncherCNetplayLobby g_lobby;
// Returns whatever code the test has put in g_join_result: 0 stands for a successful join, and
// other values exercise the error texts. The unnamed third string is not recorded, so no test here
// can check it.
int np_join(void *, const char *id, const char *, const char *bind) {
  ++g_join_calls;
  g_join_id = id;
  g_join_bind = bind;
  return g_join_result;
}
// The lobby list has exactly one entry, g_lobby at index 0, and any other index reports that there
// is none. A test that joins from the list must therefore select lobby 0 and fill g_lobby first.
int np_list_get(void *, int32_t index, LatticeLauncherCNetplayLobby *out) {
  if (index != 0) return 0;
  *out = g_lobby;
  return 1;
}
void np_set_display_name(void *, const char *name) { g_display_name = name; }
void np_set_lobby_url(void *, const char *url) { g_set_url = url; }
const char *np_lobby_url(void *) { return "https://lobby.example/"; }

// Each test changes info, settings and np first, then calls open(), which feeds them to the model
// and starts the loop; after that it works on the model directly and draws frames to see the
// effect. A test that needs other game information has to end the loop, clear begun, close the
// platform and open again.
struct Shell : ::testing::Test {
  LauncherPlatform p{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  LatticeLauncherCNetplayCallbacks np{};
  const LauncherTheme *theme = nullptr;
  // True while the loop has begun and not been ended. TearDown ends the loop only then, so a test
  // that calls launcher_loop::end itself must clear this or the loop would be ended twice.
  bool begun = false;
  testsupport::TempDir dir;
  // The bind stores write their files here.
  std::string config_ini = dir.file("config.ini"), keybinds_ini = dir.file("keybinds.ini");

  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display";
    // The launcher reads these switches from the environment. They are cleared before each test so
    // that a value exported in the developer's shell, or left by an earlier test, cannot limit the
    // frames or change the scale.
    for (const char *v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_NAV_ALWAYS", "LNG_SCRIPT"}) set_env(v, nullptr);
    // SDL drops joystick events while the program has no focused window, which can be the case on
    // a bare virtual display. The hint lets the virtual gamepads be heard all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    np.join = np_join;
    np.list_get = np_list_get;
    np.set_display_name = np_set_display_name;
    np.set_lobby_url = np_set_lobby_url;
    np.lobby_url = np_lobby_url;
    g_join_calls = 0;
    g_join_result = 0;
    g_lobby = LatticeLauncherCNetplayLobby{};
  }
  // GoogleTest runs this even when SetUp skipped the test, so it must cope with a platform that
  // was never opened. The loop is ended before the platform is closed, the reverse of the order in
  // open().
  void TearDown() override {
    if (begun) launcher_loop::end(&p, model.get());
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
    for (const char *v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_SCRIPT"}) set_env(v, nullptr);
    SDL_ResetHint(SDL_HINT_VIDEO_X11_SCALING_FACTOR);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
  }
  // An ASSERT in here leaves only this helper, not the calling test; begun then stays false and
  // TearDown does not end a loop that never started. The bind files are named inside the test's
  // temporary folder, so a user's own files are neither read nor changed. The theme follows
  // info.system_id as it stands at this moment.
  void open() {
    ASSERT_TRUE(launcher_platform_open(&p, "shell", 1100, 880)) << SDL_GetError();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    launcher_binds_load(model.get(), config_ini.c_str(), keybinds_ini.c_str());
    theme = launcher_theme_for_system(info.system_id);
    begun = launcher_loop::begin(&p, model.get(), theme);
    ASSERT_TRUE(begun);
    // The pointer rests in the left padding, over nothing.
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), 4, 440);
    // Opening the window and moving the pointer queue events of their own. They are thrown away
    // and replaced by one known motion, so each test starts from the same input.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    push_motion(4, 440);
  }
  // False means that the loop is over and nothing more will be drawn. frames() ignores the result,
  // so a test that cares when the loop ends must call this one directly or look at the model's
  // exit code.
  bool frame() { return launcher_loop::frame(&p, model.get(), theme); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void push_motion(float x, float y) {
    SDL_Event e{};
    e.motion.type = SDL_EVENT_MOUSE_MOTION;
    // The event names this window, as a real one would, because input handling that looks up the
    // window by its ID would otherwise pass over it.
    e.motion.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  }
  // A left click through the event queue, then frames for ImGui to see down and up.
  void click(float x, float y) {
    // The real pointer is moved along with the queued motion so that both sources of the mouse
    // position agree. Otherwise code that asks SDL for the position could pull the pointer away
    // from the button before the click is handled.
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), x, y);
    push_motion(x, y);
    for (const bool down : {true, false}) {
      SDL_Event e{};
      e.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
      e.button.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
      e.button.button = SDL_BUTTON_LEFT;
      e.button.down = down;
      e.button.clicks = 1;
      e.button.x = x;
      e.button.y = y;
      SDL_PushEvent(&e);
    }
    // Press and release are queued together, but ImGui spreads quick changes of one button over
    // successive frames. With a single frame the release would still be waiting and the button
    // would not count as clicked.
    frames(4);
    // Back to the resting place over nothing, so that no button stays hovered and the next click
    // or picture does not depend on this one.
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), 4, 440);
    push_motion(4, 440);
    frames(1);
  }
  static ImGuiWindow *window(const char *name) { return launcher_test::find_window(name); }
  static bool drawn(const char *name) { return launcher_test::window_drawn(name); }
  static ImGuiWindow *child(ImGuiWindow *parent, const char *name) { return launcher_test::child_window(parent, name); }
  // Presses the button label of window w as a keyboard activation would, over two frames. Unlike a
  // user's press, activation by code also reaches a disabled button: the interface acts only when
  // the button's own condition holds, which is what the disabled cases see.
  void press(ImGuiWindow *w, const char *label) {
    ASSERT_NE(w, nullptr) << label;
    // An ImGui ID is the hash of the whole label, any "##" suffix included, seeded with the
    // window's ID. This matches only items submitted directly in w; one drawn under a pushed ID
    // needs that ID in the seed. The request is picked up when the next frame starts, and an ID
    // that no item claims does nothing.
    ImGui::ActivateItemByID(ImHashStr(label, 0, w->ID));
    frames(2);
  }
  void press(const char *window_name, const char *label) { press(window(window_name), label); }
  // A settings panel's child: in its own child of the right column under the audio panel, else in
  // the body.
  static ImGuiWindow *settings_panel(const char *name) {
    ImGuiWindow *body = child(window("##launcher"), "body");
    const std::string column = std::string("set_r_") + name;
    // The column child exists only for panels stacked under the audio panel, so for other panels
    // the inner lookup finds nothing and the search falls through to the body. The panel must have
    // been drawn at least once before either lookup can find it.
    if (ImGuiWindow *in_column = child(child(body, column.c_str()), name)) return in_column;
    return child(body, name);
  }
};

TEST_F(Shell, SmokeLimitDrawsExactlyThatManyFrames) {
  struct Case {
    const char *value;
    int drawn;  // -1: no limit
  } cases[] = {{"3", 3}, {"0", -1}, {"-1", -1}, {nullptr, -1}};
  // With "3" the first three calls of frame() return true and the fourth false, so n ends at 3 and
  // the exit code is 2. Zero, a negative number and an unset variable set no limit; there the
  // test's own bound of 12 ends the count.
  for (const Case &c : cases) {
    set_env("LNG_SMOKE_FRAMES", c.value);
    open();
    int n = 0;
    while (n < 12 && frame()) ++n;
    if (c.drawn > 0) {
      EXPECT_EQ(n, c.drawn) << c.value;
      EXPECT_EQ(model->exit_code, 2) << c.value;
    } else {
      EXPECT_EQ(n, 12) << (c.value ? c.value : "unset");
      EXPECT_EQ(model->exit_code, 0);
    }
    EXPECT_EQ(launcher_loop::end(&p, model.get()), c.drawn > 0 ? 2 : 0);
    // The loop was ended by hand to check its result. Without this TearDown, or a failure in the
    // next open(), would leave a finished loop marked as running.
    begun = false;
    launcher_platform_close(&p);
  }
  // The same through the entry of the loop.
  set_env("LNG_SMOKE_FRAMES", "3");
  ASSERT_TRUE(launcher_platform_open(&p, "shell", 1100, 880));
  launcher_model_init(model.get(), &settings, &info, nullptr);
  // This call begins, draws and ends the loop by itself, so open() is not used and begun stays
  // false. Only the platform is left for TearDown to close.
  EXPECT_EQ(launcher_backend_run(&p, model.get(), launcher_theme_for_system("psx")), 2);
}

TEST_F(Shell, ForcedScaleOnlyAboveOne) {
  // SDL's X11 driver reads its content scale once per process: the cases run in a child of this
  // program whose environment asks for 1.5.
  if (!std::getenv("FERRULE_SHELL_SCALE_CHILD")) {
    // The variable marks the child, which then takes the path below instead of starting yet
    // another child. Both variables are removed again in the parent so that later tests run at the
    // normal scale.
    setenv("FERRULE_SHELL_SCALE_CHILD", "1", 1);
    setenv("SDL_VIDEO_X11_SCALING_FACTOR", "1.5", 1);
    // /proc/self/exe is this very test program, and the filter makes it run this one test. Its
    // output is attached to the failure message, since the child's own failures would otherwise
    // show only as a nonzero status.
    const testsupport::RunResult r =
        testsupport::run({"/proc/self/exe", "--gtest_filter=Shell.ForcedScaleOnlyAboveOne"}, 60000);
    unsetenv("FERRULE_SHELL_SCALE_CHILD");
    unsetenv("SDL_VIDEO_X11_SCALING_FACTOR");
    EXPECT_EQ(r.status, 0) << r.output;
    return;
  }
  // ImGui's own framebuffer scale is the pixels over the window size, 1, unless forced.
  struct Case {
    const char *value;
    float want;
  } cases[] = {{"1", 1.0f}, {"1.0", 1.0f}, {"", 1.0f}, {"0.5", 1.0f}, {"1.5", 1.5f}};
  for (const Case &c : cases) {
    set_env("LNG_FORCE_SCALE", c.value);
    open();
    frames(2);
    // The platform reports 1.5 in every case, while ImGui's framebuffer scale follows only the
    // forced value, and only above 1: "0.5" and the empty text leave it at 1. The display size
    // stays 1100 because the layout keeps working in window units.
    EXPECT_FLOAT_EQ(p.display_scale, 1.5f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, c.want) << c.value;
    EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 1100) << c.value;
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 18) << "fonts ignore the display scale";
    launcher_loop::end(&p, model.get());
    begun = false;
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
  }
}

TEST_F(Shell, FontsAreBuiltOnceOverManyFrames) {
  open();
  frames(30);
  // The counter must still stand at 1 after 30 frames. A rebuild in each frame would look the same
  // on screen but cost time and replace the glyphs already baked.
  EXPECT_EQ(launcher_loop::font_builds(), 1);
  ImFont *font = ImGui::GetFont();
  ASSERT_NE(font, nullptr);
  // Lato and the symbol font; the Japanese and emoji fonts are not shipped.
  ASSERT_EQ(font->Sources.Size, 2);
  EXPECT_STREQ(font->Sources[0]->Name, "LatoLatin-Regular.ttf");
  EXPECT_STREQ(font->Sources[1]->Name, "NotoSansSymbols2-Regular.ttf");
  // Lato serves only its ranges (Latin-1 and the punctuation dashes, quotes and ellipsis), the
  // symbol font the arrows and shapes; Cyrillic, which Lato has but is not asked for, has no glyph.
  ImFontBaked *baked = font->GetFontBaked(18);
  struct Case {
    ImWchar c;
    int source;  // -1: none
  } cases[] = {{'A', 0}, {0xE9, 0}, {0x2026, 0}, {0x2014, 0}, {0x2713, 1}, {0x25B6, 1}, {0x0410, -1}};
  for (const Case &c : cases) {
    // The lookup without fallback returns null for a missing character. The ordinary lookup would
    // hand back the replacement glyph, and the Cyrillic case could not be told from a real glyph.
    const ImFontGlyph *g = baked->FindGlyphNoFallback(c.c);
    if (c.source < 0) {
      EXPECT_EQ(g, nullptr) << std::hex << c.c;
    } else {
      ASSERT_NE(g, nullptr) << std::hex << c.c;
      // SourceIdx indexes the font's Sources list checked above, so 0 is Lato and 1 the symbol
      // font. If the fonts were merged in another order, these numbers would change too.
      EXPECT_EQ(int(g->SourceIdx), c.source) << std::hex << c.c;
    }
  }
}

TEST_F(Shell, AQuitDuringAKeyCaptureClosesWithNothingStored) {
  open();
  frame();
  // The last argument chooses the device: false waits for a key and fills shortcut_keys, true
  // waits for a gamepad and fills shortcut_pads. The number before it is the slot.
  launcher_model_begin_assist_capture(model.get(), 0, false);
  ASSERT_TRUE(model->capture_armed);
  const int before = model->settings.shortcut_keys[0];
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  // A quit has to get past an armed capture, which is waiting for input of its own. The frame that
  // takes it only records close_requested; the next call returns false, and the loop then ends
  // with code 2, leaving the binding as it was.
  SDL_PushEvent(&quit);
  EXPECT_TRUE(frame()) << "the frame that sees the quit is still drawn";
  EXPECT_TRUE(p.close_requested);
  EXPECT_FALSE(frame());
  EXPECT_EQ(model->settings.shortcut_keys[0], before);
  EXPECT_EQ(launcher_loop::end(&p, model.get()), 2);
  begun = false;
}

// The assist capture of a host shortcut through a virtual gamepad, written to shortcut_pads.
struct AssistPad : Shell {
  // Zero is SDL's invalid joystick ID, so it doubles as the mark for no pad attached. TearDown
  // relies on this when a test fails or is skipped before plug().
  SDL_JoystickID id = 0;
  SDL_Joystick *joy = nullptr;
  void plug() {
    SDL_VirtualJoystickDesc desc;
    // Fills in the structure's version and zeroes the rest. SDL checks that version when
    // attaching, so the fields must be set after this line and not before it.
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "ferrule pad";
    id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << SDL_GetError();
    // SDL sets virtual buttons and axes through an open joystick handle, so the test keeps one of
    // its own beside the one the launcher opens.
    joy = SDL_OpenJoystick(id);
    frames(2);  // the loop's poll opens it as a gamepad
  }
  void TearDown() override {
    // The pad is closed and detached before the base class closes the platform, while SDL is still
    // running.
    if (joy) SDL_CloseJoystick(joy);
    if (id) SDL_DetachVirtualJoystick(id);
    Shell::TearDown();
  }
  void button(SDL_GamepadButton b, bool down) {
    SDL_SetJoystickVirtualButton(joy, b, down);
    // A virtual button or axis only stores its new state; the update turns it into events. The two
    // frames then let the loop take them up. The same holds for axis() below.
    SDL_UpdateJoysticks();
    frames(2);
  }
  void axis(SDL_GamepadAxis a, int16_t v) {
    SDL_SetJoystickVirtualAxis(joy, a, v);
    SDL_UpdateJoysticks();
    frames(2);
  }
  void arm() {
    // Clearing the slot first keeps the result of one capture from passing as the result of the
    // next, as when two cases in a row expect the same value.
    model->settings.shortcut_pads[1] = 0;
    launcher_model_begin_assist_capture(model.get(), 1, true);
    ASSERT_TRUE(model->capture_armed);
  }
};

TEST_F(AssistPad, ButtonsChordsAndSticks) {
  open();
  plug();
  arm();
  button(SDL_GAMEPAD_BUTTON_BACK, true);
  EXPECT_TRUE(model->capture_armed) << "Select alone binds nothing";
  EXPECT_EQ(model->settings.shortcut_pads[1], 0);
  button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  EXPECT_FALSE(model->capture_armed);
  // The chord is stored as a mask of every button held when the second one goes down: 1000 + 16 +
  // 256 = 1272. Select waits for a partner, whereas the buttons in the loop below bind at once.
  EXPECT_EQ(model->settings.shortcut_pads[1], 1000 + (1 << 4) + (1 << 8)) << "Select (4) held, R3 (8) pressed";
  button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);
  button(SDL_GAMEPAD_BUTTON_BACK, false);

  for (const SDL_GamepadButton b : {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_EAST, SDL_GAMEPAD_BUTTON_START}) {
    arm();
    button(b, true);
    // A single button is stored as its SDL number plus 1, so South (0) becomes 1 and Start (6)
    // becomes 7. This leaves 0 free to mean unbound.
    EXPECT_EQ(model->settings.shortcut_pads[1], b + 1) << "button " << b;
    button(b, false);
  }

  struct Case {
    SDL_GamepadAxis axis;
    int16_t value;
    int want;  // 0: ignored
  } cases[] = {
      {SDL_GAMEPAD_AXIS_LEFTX, -32768, 100}, {SDL_GAMEPAD_AXIS_LEFTX, 32767, 101},
      {SDL_GAMEPAD_AXIS_LEFTX, 20000, 101},  {SDL_GAMEPAD_AXIS_LEFTX, -20000, 100},
      {SDL_GAMEPAD_AXIS_LEFTX, 19999, 0},    {SDL_GAMEPAD_AXIS_RIGHTY, -25000, 100 + 2 * 3},
  };
  // A stick counts from 20000 on in either direction, the limit included, so 19999 leaves the
  // capture armed. The stored code is 100 + 2 * axis, plus 1 when positive: the right stick's
  // vertical axis (3) pushed negative gives 106.
  for (const Case &c : cases) {
    arm();
    axis(c.axis, c.value);
    EXPECT_EQ(model->settings.shortcut_pads[1], c.want) << c.axis << " " << c.value;
    EXPECT_EQ(model->capture_armed, c.want == 0);
    // The stick is centred and the capture cancelled before the next case. The ignored case is
    // still armed at this point, and a stick left deflected could be taken by the capture that
    // follows.
    axis(c.axis, 0);
    launcher_model_cancel_capture(model.get());
  }
}

TEST_F(Shell, TheHeaderShowsTheButtonsItsOffersAllow) {
  // 1100 wide, 24 of padding: the rightmost button spans 966..1076, the one left of it 850..960,
  // both 30..64 down.
  struct Case {
    bool mods, assist;
    const char *credits;
    int rightmost_view, left_view;  // the view of the button left of the rightmost; 0: none there
  } cases[] = {{false, false, nullptr, 1, 0}, {false, false, "", 1, 0},      {false, true, nullptr, 5, 1},
               {false, false, "Thanks", 6, 1}, {true, false, nullptr, 4, 1}, {true, true, nullptr, 5, 4},
               {true, true, "Thanks", 6, 5}};
  // All its members are empty: a provider that is merely present is enough to make the mods button
  // appear.
  static const LatticeLauncherCModProvider provider{};
  for (const Case &c : cases) {
    info.assist_tools_choice = c.assist;
    info.credits_text = c.credits;
    info.mod_provider = c.mods ? &provider : nullptr;
    open();
    frames(2);
    // The clicks aim at the middles of the two buttons: (850 + 960) / 2 = 905 and (966 + 1076) / 2
    // = 1021 across, (30 + 64) / 2 = 47 down. When only one button exists, the left click lands on
    // nothing and the view stays 0.
    click(905, 47);
    EXPECT_EQ(model->view, c.left_view) << "left of the rightmost, case " << c.rightmost_view << "/" << c.left_view;
    // The click may have left the dashboard, and another view has "< Back" where the rightmost
    // button was. Going back to view 0 puts the header's own buttons in place for the second
    // click.
    launcher_model_set_view(model.get(), 0);
    frames(1);
    click(1021, 47);
    EXPECT_EQ(model->view, c.rightmost_view);
    click(1021, 47);
    EXPECT_EQ(model->view, 0) << "\"< Back\" in the same place";
    launcher_loop::end(&p, model.get());
    begun = false;
    launcher_platform_close(&p);
  }
}

TEST_F(Shell, CreditsViewShowsItsDefaultForAnEmptyText) {
  info.credits_text = "";
  open();
  // An empty text gives no header button, so the view is set directly. Active is checked along
  // with the pointer because ImGui keeps a window's record after it stops being drawn.
  launcher_model_set_view(model.get(), 6);
  frames(2);
  ImGuiWindow *body = child(window("##launcher"), "body");
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(child(body, "credits_page") && child(body, "credits_page")->Active);
}

TEST_F(Shell, ConfirmationModalsFollowTheirFlags) {
  open();
  struct Case {
    const char *title;
    bool LauncherModel::*flag;
  } cases[] = {{"Switch BIOS?", &LauncherModel::bios_confirm_open},
               {"BIOS not ready to Play", &LauncherModel::bios_play_prompt_open},
               {"Optimize FMV Playback?", &LauncherModel::pgo_confirm_open},
               {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm_open}};
  for (const Case &c : cases) {
    frames(1);
    EXPECT_FALSE(drawn(c.title)) << c.title;
    // The flag is a pointer to member, and unique_ptr has no ->* operator, hence the get(). These
    // four dialogs follow their flag both ways: setting it opens the dialog and clearing it closes
    // the dialog without a button.
    model.get()->*c.flag = true;
    frames(2);
    EXPECT_TRUE(drawn(c.title)) << c.title;
    model.get()->*c.flag = false;
    frames(2);
    EXPECT_FALSE(drawn(c.title)) << "closed once its flag is clear: " << c.title;
  }
  // Cancel through the prompt's own button.
  model->pgo_confirm_open = true;
  frames(2);
  press("Optimize FMV Playback?", "Cancel");
  EXPECT_FALSE(model->pgo_confirm_open);
  frames(1);
  EXPECT_FALSE(drawn("Optimize FMV Playback?"));
  // "Generate & rebuild…" is disabled without a game file and a way to prepare it.
  model->bios_confirm_open = true;
  std::strcpy(model->bios_pending_path, "/bios/retail.bin");
  frames(2);
  // The ellipsis is spelled as its three UTF-8 bytes because the label is hashed into the ID.
  // Three plain dots would give another ID, and the press would reach no button at all.
  press("Switch BIOS?", "Generate & rebuild\xE2\x80\xA6");
  EXPECT_TRUE(model->bios_confirm_open) << "disabled: nothing accepted";
  press("Switch BIOS?", "Use OpenBIOS");
  EXPECT_FALSE(model->bios_confirm_open);
  // OpenBIOS is represented by an empty path, so accepting it drops the pending file instead of
  // storing it.
  EXPECT_STREQ(model->settings.bios_path, "");
}

TEST_F(Shell, OtherModalsCloseOnlyThroughTheirButtons) {
  open();
  // For these dialogs the flag only asks for the opening. Once open, they belong to ImGui's popup
  // stack and leave it only through a button, unlike the confirmations in the test above.
  model->skip_confirm_open = true;
  frames(2);
  EXPECT_TRUE(drawn("Skip the launcher on boot?"));
  // Its text wraps inside the window rather than running past its edge.
  const ImGuiWindow *skip = ImGui::FindWindowByName("Skip the launcher on boot?");
  ASSERT_NE(skip, nullptr);
  EXPECT_LE(skip->Size.x, 560.0f);
  EXPECT_GE(skip->Pos.x, 0.0f);
  model->skip_confirm_open = false;
  frames(2);
  EXPECT_TRUE(drawn("Skip the launcher on boot?")) << "a clear flag does not close it";
  press("Skip the launcher on boot?", "Skip on Boot");
  EXPECT_EQ(model->settings.skip_launcher, 1);
  frames(1);
  EXPECT_FALSE(drawn("Skip the launcher on boot?"));

  model->restore_confirm_open = true;
  frames(2);
  EXPECT_TRUE(drawn("Restore default settings?"));
  press("Restore default settings?", "Cancel");
  EXPECT_FALSE(model->restore_confirm_open);
  frames(1);
  EXPECT_FALSE(drawn("Restore default settings?"));
}

TEST_F(Shell, PlayerNameCancelledWithoutASavedNameLeavesTheNetplayView) {
  info.netplay_enabled = 1;
  info.netplay_callbacks = &np;
  open();
  launcher_model_set_view(model.get(), 3);
  // Both flags are set, as they would be once the view has asked for the name. Cancelling has to
  // clear the second one too, or the prompt would not come back on the next visit.
  model->np_name_prompt_open = model->np_name_prompt_shown = true;
  std::strcpy(model->np_name_edit, "typed");
  frames(2);
  ASSERT_TRUE(drawn("Player Name"));
  press("Player Name", "Cancel");
  EXPECT_EQ(model->view, 0);
  EXPECT_FALSE(model->np_name_prompt_open);
  EXPECT_FALSE(model->np_name_prompt_shown) << "asked again next time";
  EXPECT_STREQ(model->np_name_edit, "");

  // Saving: the default lobby name follows the new name, and the host hears it.
  launcher_model_set_view(model.get(), 3);
  std::strcpy(model->settings.player_name, "Ann");
  // The lobby name counts as the default only while it equals the old player name followed by "'s
  // Lobby". Here the two agree, so saving Bea renames the lobby; "Friday games" does not match and
  // is left alone further down.
  std::strcpy(model->np_lobby_name, "Ann's Lobby");
  std::strcpy(model->np_name_edit, "Bea");
  model->np_name_prompt_open = true;
  frames(2);
  press("Player Name", "Save");
  EXPECT_STREQ(model->settings.player_name, "Bea");
  EXPECT_STREQ(model->np_lobby_name, "Bea's Lobby");
  EXPECT_EQ(g_display_name, "Bea");
  EXPECT_EQ(model->view, 3);
  // A lobby name of the user's own stays.
  std::strcpy(model->np_lobby_name, "Friday games");
  std::strcpy(model->np_name_edit, "Cy");
  model->np_name_prompt_open = true;
  frames(2);
  press("Player Name", "Save");
  EXPECT_STREQ(model->settings.player_name, "Cy");
  EXPECT_STREQ(model->np_lobby_name, "Friday games");
}

TEST_F(Shell, JoinDirectNeedsAHostAndAPortOfOneTo65535) {
  info.netplay_enabled = 1;
  info.netplay_callbacks = &np;
  info.max_players = 12;
  open();
  struct Case {
    const char *host, *port;
    bool joins;
  } cases[] = {{"10.0.0.2", "0", false},  {"10.0.0.2", "65536", false}, {"10.0.0.2", "12a", false},
               {"", "7777", false},       {"10.0.0.2", "", false},      {"10.0.0.2", "65535", true},
               {"10.0.0.2", "1", true}};
  for (const Case &c : cases) {
    g_join_calls = 0;
    model->np_join_direct_open = true;
    std::strcpy(model->np_join_direct_address, c.host);
    std::strcpy(model->np_join_direct_port, c.port);
    frames(2);
    ASSERT_TRUE(drawn("Join Direct"));
    press("Join Direct", "Join Direct");
    EXPECT_EQ(g_join_calls, c.joins ? 1 : 0) << c.host << ":" << c.port;
    if (c.joins) {
      // A direct join is passed to the host as an ordinary lobby ID with the prefix "lan:" before
      // the address and port. The bind address is the same for port 1 and port 65535, so it does
      // not come from the port typed here.
      EXPECT_EQ(g_join_id, std::string("lan:10.0.0.2:") + c.port);
      EXPECT_EQ(g_join_bind, "0.0.0.0:7778");
      EXPECT_FALSE(model->np_join_direct_open);
      EXPECT_TRUE(model->np_direct);
      EXPECT_EQ(model->np_direct_address, std::string("10.0.0.2:") + c.port);
      EXPECT_EQ(model->np_seat_count, 8) << "the game's 12 players clamped to 8";
    } else {
      // A rejected entry makes no join call and leaves the dialog open, so it has to be cancelled
      // before the next case sets its own host and port.
      press("Join Direct", "Cancel");
      EXPECT_FALSE(model->np_join_direct_open);
    }
    frames(1);
  }
  struct Result {
    int code;
    const char *text;
  } results[] = {
      {-2, "Incorrect password."},
      {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
           "firewall allows the game port."},
      {-1, "Could not join (lobby full, already started, or game/version mismatch)."},
      {7, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  // Only the port is typed again, so the host from the last case must still be in its field or no
  // join would be tried. Codes without a text of their own, such as -1 and 7, share the general
  // message, and every failure keeps the dialog open for another try.
  for (const Result &r : results) {
    g_join_result = r.code;
    model->np_join_direct_open = true;
    std::strcpy(model->np_join_direct_port, "7777");
    frames(2);
    press("Join Direct", "Join Direct");
    EXPECT_STREQ(model->np_status, r.text) << r.code;
    EXPECT_TRUE(model->np_join_direct_open) << "stays open with the error";
    press("Join Direct", "Cancel");
  }
}

TEST_F(Shell, JoinLobbyResults) {
  info.netplay_enabled = 1;
  info.netplay_callbacks = &np;
  info.max_players = 1;
  open();
  // The join takes the lobby from the list by this index, so 0 makes it fetch g_lobby through
  // np_list_get. The ID recorded in g_join_id then shows that the record was used.
  model->np_selected_lobby = 0;
  struct Result {
    int code;
    const char *text;
  } results[] = {{-2, "Incorrect password."},
                 {-3, "No LAN/Direct IP lobby at that address."},
                 {-9, "Could not join lobby."}};
  std::strcpy(g_lobby.id, "room-7");
  for (const Result &r : results) {
    g_join_result = r.code;
    model->np_password_prompt_open = true;
    frames(2);
    press("Join Lobby", "Join");
    EXPECT_STREQ(model->np_status, r.text) << r.code;
    EXPECT_TRUE(model->np_password_prompt_open);
  }
  EXPECT_EQ(g_join_id, "room-7");
  struct Ok {
    const char *id;
    int max_players, seats;
    bool lan;
    const char *address;
  } oks[] = {{"lan:192.168.1.9:7777", 4, 4, true, "192.168.1.9:7777"}, {"room-7", 0, 2, false, ""}};
  for (const Ok &o : oks) {
    // The record is changed before the dialog is drawn and pressed. An ID starting with "lan:"
    // marks a direct game and the rest becomes its address; "room-7" has no prefix, so the address
    // is empty. A record with 0 players falls back on the game's 1, which is raised to 2 seats.
    g_join_result = 0;
    std::strcpy(g_lobby.id, o.id);
    g_lobby.max_players = o.max_players;
    model->np_password_prompt_open = true;
    frames(2);
    press("Join Lobby", "Join");
    EXPECT_FALSE(model->np_password_prompt_open) << o.id;
    EXPECT_STREQ(model->np_status, "");
    EXPECT_EQ(model->np_direct, o.lan);
    EXPECT_STREQ(model->np_direct_address, o.address);
    EXPECT_EQ(model->np_seat_count, o.seats) << "the record's seats, else the game's 1 raised to 2";
  }
}

TEST_F(Shell, NetworkSettingsAreWrittenWholeThroughATemporaryFile) {
  info.netplay_enabled = 1;
  info.netplay_callbacks = &np;
  open();
  const std::string old_cwd = std::filesystem::current_path();
  // The settings file has a relative path, so the working folder is moved into the test's
  // temporary one to keep the file out of the source tree. It is process-wide, so the last line
  // puts it back for the tests that follow.
  std::filesystem::current_path(dir.path());
  std::strcpy(model->np_lobby_url, "wss://lobby.example:9");
  std::strcpy(model->np_host_ip, "192.168.1.4");
  std::strcpy(model->np_port, "7000");
  model->np_settings_open = true;
  frames(2);
  ASSERT_TRUE(drawn("Network Settings"));
  press("Network Settings", "Save");
  EXPECT_FALSE(model->np_settings_open);
  EXPECT_EQ(g_set_url, "wss://lobby.example:9");
  const std::string path = dir.file("saves/netplay/network settings");
  // Nothing in the test makes the saves/netplay folders, so the launcher has to create them. No
  // preferred address was typed, so the detected np_host_ip is written in its place; once
  // np_preferred_ip is set below, that one wins.
  EXPECT_EQ(testsupport::read_text(path), "lobby_url=wss://lobby.example:9\npreferred_ip=192.168.1.4\npreferred_port=7000\n");
  std::strcpy(model->np_preferred_ip, "10.1.1.1");
  model->np_settings_open = true;
  frames(2);
  press("Network Settings", "Save");
  EXPECT_EQ(testsupport::read_text(path), "lobby_url=wss://lobby.example:9\npreferred_ip=10.1.1.1\npreferred_port=7000\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // A folder where the file goes: nothing written, nothing left behind, no failure.
  std::filesystem::remove(path);
  // A file cannot be renamed over a folder, so this makes the last step of the save fail after the
  // temporary file may already exist. The dialog must survive that, and the .tmp file must be
  // cleaned up.
  std::filesystem::create_directory(path);
  model->np_settings_open = true;
  frames(2);
  press("Network Settings", "Save");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // Cancel reloads the host's URL.
  model->np_settings_open = true;
  std::strcpy(model->np_lobby_url, "typed");
  frames(2);
  press("Network Settings", "Cancel");
  EXPECT_STREQ(model->np_lobby_url, "https://lobby.example/");
  std::filesystem::current_path(old_cwd);
}

// Browse asks the native dialog (a stand-in zenity that records its arguments and cancels).
TEST_F(Shell, BrowseNamesTheSelectedDiscOfARoster) {
  // SDL tests for zenity by calling it with --version, which must succeed. Any other call appends
  // its arguments to the log and exits with 1, which is how zenity reports a cancelled dialog, so
  // no file is chosen.
  testsupport::write_text(dir.file("zenity"), "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho \"$@\" >> '" +
                                                   dir.file("args.log") + "'\nexit 1\n");
  ASSERT_EQ(chmod(dir.file("zenity").c_str(), 0755), 0);
  const std::string old_path = std::getenv("PATH");
  // The temporary folder goes in front of the search path, so the script is found before a real
  // zenity. The rest of the path stays, since the script needs a shell. The driver variable keeps
  // SDL from trying another kind of dialog first.
  set_env("PATH", (dir.path() + ":" + old_path).c_str());
  set_env("SDL_FILE_DIALOG_DRIVER", "zenity");
  static const LatticeLauncherCDiscEntry discs[] = {{1, "Disc 1", "/games/d1.cue"}, {2, "Disc 2", "/games/d2.cue"}};
  info.discs = discs;
  info.disc_count = 2;
  open();
  // The index counts from 0, so 1 is the second disc. Both the button's label and the dialog's
  // title have to follow the selection.
  launcher_model_select_disc(model.get(), 1);
  frames(2);
  // The dashboard's left column holds the game panel.
  ImGuiWindow *game = child(child(child(window("##launcher"), "body"), "dash_l"), "game");
  press(game, "Browse For Disc 2");
  const std::string args = testsupport::read_text(dir.file("args.log"));
  EXPECT_NE(args.find("Select Disc 2"), std::string::npos) << args;
  set_env("PATH", old_path.c_str());
}

// ---- reviewed pictures --------------------------------------------------------------------------------

struct Pictures : Shell {
  // The frame after a few of settling, captured before its present, against its golden picture.
  void expect_picture(const std::string &name) {
    launcher_test::expect_golden_picture(dir.path(), name, 5, [this] { frame(); });
  }
};

TEST_F(Pictures, PsxAndDefaultDashboards) {
  std::strcpy(settings.bios_path, "");
  open();
  expect_picture("shell_psx");
  // The game information is read when the model is initialised, so another system needs the loop
  // ended and everything opened again. Without a system ID the launcher falls back on its default
  // theme.
  launcher_loop::end(&p, model.get());
  begun = false;
  launcher_platform_close(&p);
  info.system_id = nullptr;
  info.system_name = "SUPER NINTENDO";
  info.media_noun = nullptr;
  info.subtitle = "USA";
  open();
  expect_picture("shell_default");
}

TEST_F(Pictures, CreditsAndAssistTools) {
  info.credits_text = "Made by the ferrule developers.\nTested under Xvfb.";
  info.assist_tools_choice = 1;
  info.fast_forward_min = 2;
  info.fast_forward_max = 8;
  open();
  launcher_model_set_view(model.get(), 6);
  expect_picture("shell_credits");
  launcher_model_set_view(model.get(), 5);
  // The value is the chord from the capture test, 1272, so the picture shows "select + r3" beside
  // the F5 key of the first shortcut.
  model->settings.shortcut_pads[0] = 1000 + (1 << 4) + (1 << 8);
  model->settings.shortcut_keys[0] = SDL_SCANCODE_F5;
  expect_picture("shell_assist_tools");
}

TEST_F(Pictures, SwitchBiosPrompt) {
  open();
  model->bios_confirm_open = true;
  std::strcpy(model->bios_pending_path, "/home/user/bios/SCPH1001.BIN");
  std::strcpy(model->bios_message, "This BIOS needs a rebuild.");
  // The backdrop's dimming fades in over real time: the picture is taken once it is complete.
  for (int i = 0; i < 200 && ImGui::GetCurrentContext()->DimBgRatio < 1.0f; ++i) frame();
  // The wait above gives up after 200 frames. Checking here reports an unfinished fade as such,
  // where the comparison would only say that the picture differs.
  ASSERT_GE(ImGui::GetCurrentContext()->DimBgRatio, 1.0f);
  expect_picture("shell_switch_bios");
  // A file that is not the validated dump is not called a retail BIOS.
  model->bios_pending_unknown = true;
  std::strcpy(model->bios_pending_path, "/home/user/bios/random.bin");
  frame();
  expect_picture("shell_switch_bios_unknown");
}

TEST_F(Pictures, GamePanelWithAndWithoutArt) {
  info.system_name = "GAME BOY ADVANCE";
  info.system_id = "gba";
  info.subtitle = "Europe";
  open();
  expect_picture("shell_game_no_art");
  launcher_loop::end(&p, model.get());
  begun = false;
  launcher_platform_close(&p);
  // A 2:1 picture of our own as the box art.
  std::vector<unsigned char> tga(18 + 64 * 32 * 4);
  // The header of an uncompressed true-colour TGA (type 2): width 64 and height 32 in their low
  // bytes, 32 bits per pixel, and 0x28 for rows from the top down with 8 bits of alpha. With its
  // 18 bytes and 64 * 32 * 4 of pixels the file has 8210 bytes.
  tga[2] = 2;
  tga[12] = 64;
  tga[14] = 32;
  tga[16] = 32;
  tga[17] = 0x28;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      unsigned char *px = &tga[18 + (size_t(y) * 64 + size_t(x)) * 4];
      // TGA stores a pixel as blue, green, red, alpha. The factors make a gradient that fits a
      // byte, at most 63 * 4 = 252 across and 31 * 8 = 248 down, so a flipped or mirrored picture
      // would show.
      px[0] = uint8_t(x * 4), px[1] = uint8_t(y * 8), px[2] = 200, px[3] = 255;
    }
  const std::string art = dir.file("art.tga");
  testsupport::write_text(art, std::string(tga.begin(), tga.end()));
  // The game information holds only the pointer, so the string art has to stay alive and unchanged
  // while the launcher may still load the picture.
  info.box_art_path = art.c_str();
  open();
  expect_picture("shell_game_art");
}

TEST_F(Shell, SystemPanelRowsByProfileAndBios) {
  // The BIOS row's buttons by profile: psx without a BIOS has "Use OpenBIOS" disabled, with one it
  // clears the choice; gba without one has no second row.
  open();
  launcher_model_set_view(model.get(), 1);
  frames(2);
  ImGuiWindow *system = settings_panel("system");
  ASSERT_NE(system, nullptr);
  std::strcpy(model->settings.bios_path, "");
  frames(1);
  // With no BIOS chosen the path is empty before and after, so this only shows that the disabled
  // button does no harm. The second press, with a path set, is the one that proves it works.
  press(system, "Use OpenBIOS");
  EXPECT_STREQ(model->settings.bios_path, "");
  launcher_model_set_bios_path(model.get(), "/bios/scph1001.bin");
  frames(1);
  ASSERT_STREQ(model->settings.bios_path, "/bios/scph1001.bin");
  press(system, "Use OpenBIOS");
  EXPECT_STREQ(model->settings.bios_path, "") << "Use OpenBIOS clears the choice";
}


using launcher_test::push_key;

TEST_F(Shell, HotkeyAndCameraCapturesTakeTheirKeys) {
  open();
  frame();
  launcher_model_begin_hk_capture(model.get(), 3);
  // Ctrl arrives as a key of its own before the key it modifies. Taking it at once would make
  // every Ctrl combination impossible to bind, so the capture stays armed until another key goes
  // down.
  push_key(p, SDL_SCANCODE_LCTRL, SDLK_LCTRL, SDL_KMOD_LCTRL);
  frames(1);
  EXPECT_TRUE(model->hotkey_capture_armed) << "a modifier alone waits for the key";
  push_key(p, SDL_SCANCODE_F5, SDLK_F5, SDL_KMOD_LCTRL, false);
  frames(1);
  EXPECT_TRUE(model->hotkey_capture_armed) << "only key-downs count";
  push_key(p, SDL_SCANCODE_F5, SDLK_F5, SDL_KMOD_LCTRL);
  frames(1);
  EXPECT_FALSE(model->hotkey_capture_armed) << "Ctrl then F5 is taken";
  launcher_model_begin_hk_capture(model.get(), 4);
  push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE);
  frames(1);
  EXPECT_FALSE(model->hotkey_capture_armed) << "Escape cancels";
  launcher_model_begin_camera_capture(model.get(), 2);
  push_key(p, SDL_SCANCODE_A, SDLK_A, SDL_KMOD_NONE, false);
  frames(1);
  EXPECT_TRUE(model->camera_capture_armed);
  push_key(p, SDL_SCANCODE_A, SDLK_A, SDL_KMOD_NONE);
  frames(1);
  EXPECT_FALSE(model->camera_capture_armed);
  // A key capture of a host shortcut stores the scancode.
  launcher_model_begin_assist_capture(model.get(), 0, false);
  push_key(p, SDL_SCANCODE_F7, SDLK_F7, SDL_KMOD_NONE);
  frames(1);
  EXPECT_FALSE(model->capture_armed);
  EXPECT_EQ(model->settings.shortcut_keys[0], SDL_SCANCODE_F7);
  launcher_model_begin_assist_capture(model.get(), 0, false);
  // F7 from the capture before is still stored, so an Escape that was bound, or that cleared the
  // slot, would show in the last check.
  push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE);
  frames(1);
  EXPECT_FALSE(model->capture_armed);
  EXPECT_EQ(model->settings.shortcut_keys[0], SDL_SCANCODE_F7) << "Escape binds nothing";
}

TEST_F(AssistPad, APsxPlayerCaptureTakesOnlyItsRowsInputs) {
  open();
  plug();
  model->selected_player = 0;
  // A player's capture listens to the device assigned to that player, so the virtual pad is made
  // player 0's own before any row is armed.
  model->gamepad_id[0] = static_cast<int32_t>(id);
  // The Up row: only D-pad up; other buttons, other directions and the sticks are ignored.
  launcher_model_begin_pad_capture(model.get(), 0);
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
  axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
  EXPECT_TRUE(model->capture_armed);
  button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  EXPECT_FALSE(model->capture_armed);
  button(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  // The L-Stick Up row (16) takes a stick; a face row (4) takes only the triggers.
  launcher_model_begin_pad_capture(model.get(), 16);
  // The stick is deflected before the row's check and centred after it, while no capture is armed.
  // The next capture would otherwise start with a deflected stick.
  axis(SDL_GAMEPAD_AXIS_LEFTY, -25000);
  EXPECT_FALSE(model->capture_armed);
  axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
  launcher_model_begin_pad_capture(model.get(), 4);
  axis(SDL_GAMEPAD_AXIS_RIGHTX, 30000);
  EXPECT_TRUE(model->capture_armed) << "sticks are for the stick rows";
  axis(SDL_GAMEPAD_AXIS_RIGHTX, 0);
  axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
  EXPECT_FALSE(model->capture_armed) << "a trigger at exactly 20000";
  axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
  // A D-pad already held is taken on the next frame without a new press.
  button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  launcher_model_begin_pad_capture(model.get(), 2);
  frames(1);
  EXPECT_FALSE(model->capture_armed);
  button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
  // Another player's pad does not count: this player's own device is not plugged in (the frame
  // loop's matching keeps it unconnected).
  launcher_model_set_source(model.get(), 0, 2, static_cast<int32_t>(id) + 1000, "Elsewhere", "000000000000000000000000000000ff");
  launcher_model_begin_pad_capture(model.get(), 1);
  button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  // The button matches the row, and only the device differs: the player's source now has an ID
  // 1000 above the plugged pad's. A capture that took input from any pad would have ended here.
  EXPECT_TRUE(model->capture_armed);
  button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
  launcher_model_cancel_capture(model.get());
}

TEST_F(AssistPad, APadButtonArmsGamepadNavigationOutsideCaptures) {
  open();
  plug();
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  // Gamepad navigation starts switched off and the first pad button turns it on for good, the
  // release included. A capture suspends it, so a button meant for a binding does not also move
  // the focus, and cancelling brings it back.
  EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
  launcher_model_begin_hk_capture(model.get(), 0);
  frames(1);
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) << "off during a capture";
  launcher_model_cancel_hk_capture(model.get());
  frames(1);
  EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
}

TEST_F(Shell, NavCursorAlwaysVisibleOnlyForALeadingOne) {
  struct Case {
    const char *value;
    bool always;
  } cases[] = {{"1", true}, {"10", true}, {"0", false}, {"", false}, {nullptr, false}};
  for (const Case &c : cases) {
    set_env("LNG_NAV_ALWAYS", c.value);
    open();
    EXPECT_EQ(ImGui::GetIO().ConfigNavCursorVisibleAlways, c.always) << (c.value ? c.value : "unset");
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "no settings file";
    launcher_loop::end(&p, model.get());
    begun = false;
    launcher_platform_close(&p);
  }
  // TearDown's list does not include this variable, so the test clears it here.
  set_env("LNG_NAV_ALWAYS", nullptr);
}

TEST_F(Shell, TheBuiltInPickerModalByKindUnlessTheWizardHostsIt) {
  open();
  struct Case {
    int kind;
    bool in_wizard;
    const char *title;
  } cases[] = {{1, false, "Select BIOS file##builtin"},
               {2, false, "Select toolchain zip##builtin"},
               {0, false, "Select game file##builtin"},
               {3, false, "Select game file##builtin"},
               {1, true, nullptr}};
  for (const Case &c : cases) {
    // The picker's state is a global shared by all tests in the program. It is set directly here
    // and replaced by a fresh one after each case, so no kind or open flag leaks into the next.
    g_rom_picker.open = true;
    g_rom_picker.kind = c.kind;
    g_rom_picker.hosted_in_wizard = c.in_wizard;
    // Kinds 1 and 2 have their own titles, and every other kind tried here opens the game file
    // picker. When the wizard hosts the picker, none of the three windows may appear, which is the
    // case with a null title.
    frames(2);
    for (const char *t : {"Select BIOS file##builtin", "Select toolchain zip##builtin", "Select game file##builtin"})
      EXPECT_EQ(drawn(t), c.title && std::strcmp(t, c.title) == 0) << c.kind << " " << t;
    if (c.title) {
      EXPECT_FLOAT_EQ(window(c.title)->Size.x, 720);
      press(c.title, "Cancel");
    }
    g_rom_picker = BuiltinPickerState{};
    frames(1);
  }
}

TEST_F(Shell, SystemPanelForGbaAndTheFmvOptimisation) {
  info.system_name = "GAME BOY ADVANCE";
  info.system_id = "gba";
  open();
  launcher_model_set_view(model.get(), 1);
  frames(2);
  ImGuiWindow *system = settings_panel("system");
  ASSERT_NE(system, nullptr);
  std::strcpy(model->settings.bios_path, "/bios/gba_bios.bin");
  frames(1);
  press(system, "Use OpenBIOS");
  // With the gba profile the press finds nothing to act on, so the path stays. Clear is the button
  // that empties it there.
  EXPECT_STREQ(model->settings.bios_path, "/bios/gba_bios.bin") << "no OpenBIOS for gba";
  press(system, "Clear");
  EXPECT_STREQ(model->settings.bios_path, "");
}

// Its presence is what offers the optimisation in the system panel. The test stops at the
// confirmation, so the job itself does not run.
int32_t no_job(const char *, char *, size_t, char *, size_t, LauncherJobProgressFn, void *) { return 0; }

TEST_F(Shell, TheFmvOptimisationNeedsAGameFileAndNoJob) {
  info.pgo_optimize = no_job;
  open();
  launcher_model_set_view(model.get(), 1);
  frames(2);
  ImGuiWindow *system = settings_panel("system");
  ASSERT_NE(system, nullptr);
  press(system, "Optimize FMV Playback");
  EXPECT_FALSE(model->pgo_confirm_open) << "no game file";
  // The file has to exist on disk for the game to count as chosen. It is written before
  // launcher_model_set_rom is given its path.
  testsupport::write_text(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  launcher_model_set_rom(model.get(), dir.file("game.cue").c_str());
  model->job_running = true;
  // The button's condition is worked out when the panel is drawn, so a frame is needed after each
  // change of job_running before the press.
  frames(1);
  press(system, "Optimize FMV Playback");
  EXPECT_FALSE(model->pgo_confirm_open) << "a job runs";
  model->job_running = false;
  frames(1);
  press(system, "Optimize FMV Playback");
  EXPECT_TRUE(model->pgo_confirm_open);
}

}  // namespace

// ---- the footer ---------------------------------------------------------------------------------------

TEST_F(Shell, NetplayFooterHasOneActionsButtonBelow708Pixels) {
  // 24 pixels of padding on either side: windows of 748 and 756 give footers of 700 and 708.
  struct Case {
    int window_w;
    bool menu;
  } cases[] = {{748, true}, {756, false}};
  for (const Case &c : cases) {
    open();
    SDL_SetWindowSize(static_cast<SDL_Window *>(p.window), c.window_w, 880);
    launcher_model_set_view(model.get(), 3);
    // The resize reaches the loop as an event, so a few frames pass before the layout has the new
    // width. The check that follows stops the test if the window never took it.
    frames(4);
    ASSERT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, float(c.window_w));
    // "Host Lobby" without a usable disc: the reason in the netplay status line.
    if (c.menu) {
      press("##launcher", "Actions##np_footer");
      char popup[32];
      // ImGui names a popup's window after the popup's ID in hexadecimal. The ID is hashed in the
      // launcher window, where the popup is opened, so the name has to be worked out anew for each
      // opened launcher.
      std::snprintf(popup, sizeof popup, "##Popup_%08x", ImHashStr("##netplay_footer_menu", 0, window("##launcher")->ID));
      EXPECT_TRUE(drawn(popup));
      ImGuiWindow *menu = child(window(popup), "##np_footer_scroll");
      ASSERT_NE(menu, nullptr);
      EXPECT_FLOAT_EQ(menu->Size.x, 220);
      EXPECT_FLOAT_EQ(menu->Size.y, 168);
      // The menu's entries live in a scrolling child of the popup, so they are pressed with the
      // child as their window; hashed in the popup itself, the label would give another ID.
      press(menu, "Join Direct");
      EXPECT_TRUE(model->np_join_direct_open);
    } else {
      press("##launcher", "Host Lobby");
      EXPECT_STREQ(model->np_status, "Mount the supported .cue dump before hosting.");
      press("##launcher", "Refresh");
      EXPECT_EQ(model->np_selected_lobby, -1);
      press("##launcher", "Network Settings");
      EXPECT_TRUE(model->np_settings_open);
      EXPECT_STREQ(model->np_lobby_url, "") << "no netplay offered: an empty address";
    }
    EXPECT_EQ(model->exit_code, 0) << "no PLAY in the netplay view";
    launcher_loop::end(&p, model.get());
    begun = false;
    launcher_platform_close(&p);
  }
}

TEST_F(Shell, PlayClickedEndsTheLoopOrOpensTheBiosPrompt) {
  // PLAY is 210 wide at the right padding (24): its middle at 1100 - 24 - 105 across; down, the
  // middle of the 46-high row that starts 1.5 + 22.25 below the footer's rule.
  open();
  frames(2);
  ImGuiWindow *body = child(window("##launcher"), "body");
  ASSERT_NE(body, nullptr);
  const float px = 1100 - 24 - 105;
  // The middle lies 1.5 + 22.25 + 23 = 46.75 below the point one item spacing under the body, 23
  // being half of the row's 46. Across it is 1100 - 24 - 105 = 971. A change to the footer's
  // spacing has to be repeated here, or the clicks miss.
  const float py = body->Pos.y + body->Size.y + ImGui::GetStyle().ItemSpacing.y + 1.5f + 22.25f + 23;
  // The game file does not exist: disabled.
  ASSERT_FALSE(launcher_model_can_launch(model.get()));
  model->setup_hooks_present = true;
  click(px, py);
  EXPECT_EQ(model->exit_code, 0);
  EXPECT_TRUE(model->setup_open) << "a click on a disabled PLAY opens the setup wizard";
  // A blocked BIOS enables PLAY for its prompt.
  model->setup_open = false;
  frames(1);  // the wizard the click opened closes in the frame that sees its flag clear
  // These fields make the model look ready to launch without a real game file. With an unverified
  // BIOS on offer the click leads to the prompt and not to a launch; once the offer is withdrawn,
  // the same click ends the loop with exit code 1.
  model->rom_set = true;
  std::strcpy(model->rom_size_label, "1.00 MB (8 Mbit)");
  model->disc_verdict.verdict = 1;
  model->bios_select_offered = true;
  model->bios_verified = false;
  std::strcpy(model->settings.bios_path, "/bios/x.bin");
  click(px, py);
  EXPECT_TRUE(model->bios_play_prompt_open);
  EXPECT_EQ(model->exit_code, 0);
  model->bios_play_prompt_open = false;
  model->bios_select_offered = false;
  frames(2);
  click(px, py);
  EXPECT_EQ(model->exit_code, 1);
}

TEST_F(Pictures, PlayEnabledDisabledAndFocused) {
  // The bottom of the default view: PLAY dimmed (no game file), lit (launchable), and with the
  // focus ring after Backspace moved the keyboard focus onto it.
  open();
  expect_picture("footer_play_disabled");
  model->rom_set = true;
  std::strcpy(model->rom_size_label, "1.00 MB (8 Mbit)");
  model->disc_verdict.verdict = 1;
  model->bios_select_offered = false;
  ASSERT_TRUE(launcher_model_can_launch(model.get()));
  expect_picture("footer_play_enabled");
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
    e.key.scancode = SDL_SCANCODE_BACKSPACE;
    e.key.key = SDLK_BACKSPACE;
    e.key.down = down;
    SDL_PushEvent(&e);
    // The frames are drawn after each half of the key press, so ImGui sees the key go down and
    // come up in separate frames.
    frames(2);
  }
  EXPECT_EQ(ImGui::GetFocusID(), ImHashStr("##play", 0, window("##launcher")->ID));
  EXPECT_EQ(model->exit_code, 0) << "focus alone does not press";
  // The ring shows while the navigation cursor does, as after a keyboard or gamepad move.
  ImGui::SetNavCursorVisible(true);
  expect_picture("footer_play_focused");
}

// ---- the dashboard ------------------------------------------------------------------------------------

TEST_F(Shell, DashboardHasTwoColumnsFrom820Pixels) {
  struct Case {
    int width;
    bool columns;
  } cases[] = {{819, false}, {820, true}};
  for (const Case &c : cases) {
    open();
    SDL_SetWindowSize(static_cast<SDL_Window *>(p.window), c.width, 880);
    frames(4);
    ASSERT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, float(c.width));
    ImGuiWindow *body = child(window("##launcher"), "body");
    ImGuiWindow *left = child(body, "dash_l"), *right = child(body, "dash_r");
    // Below the limit the column may never have been created, so the pointer is tested before
    // Active. Both together mean that the column was drawn in the latest frame.
    EXPECT_EQ(left && left->Active, c.columns) << c.width;
    EXPECT_EQ(right && right->Active, c.columns) << c.width;
    if (c.columns) {
      EXPECT_FLOAT_EQ(left->Size.x, 400);
      EXPECT_FLOAT_EQ(right->Pos.x - (left->Pos.x + 400), theme->metrics[2]) << "the panel gap between";
      // The memory cards are in the right column.
      EXPECT_NE(child(child(right, "mcc0"), "mcp0"), nullptr);
    }
    launcher_loop::end(&p, model.get());
    begun = false;
    launcher_platform_close(&p);
  }
}

TEST_F(Shell, ThreePlayersLetTheCardsFillWhatRemainsAbove180Pixels) {
  info.max_players = 3;
  // The third player shows only with the multitap on. It is set before open() because the model
  // takes its settings there.
  settings.multitap = 1;
  struct Case {
    int height;
    bool fill;
  } cases[] = {{880, true}, {520, false}};
  for (const Case &c : cases) {
    open();
    SDL_SetWindowSize(static_cast<SDL_Window *>(p.window), 1100, c.height);
    frames(4);
    ASSERT_EQ(launcher_model_visible_player_count(model.get()), 3);
    ImGuiWindow *right = child(child(window("##launcher"), "body"), "dash_r");
    ASSERT_NE(right, nullptr);
    ImGuiWindow *outer = child(right, "mcc0");
    ASSERT_NE(outer, nullptr);
    ImGuiWindow *inner = child(outer, "mcp0");
    ASSERT_NE(inner, nullptr);
    // The height from the top of the first memory card to the inside bottom edge of the column.
    // Above 180 the card stretches to exactly this height; at 180 or below it takes its natural
    // height and the column may scroll.
    const float left_below = right->Pos.y + right->Size.y - right->WindowPadding.y - outer->Pos.y;
    EXPECT_EQ(left_below > 180, c.fill) << c.height << ": " << left_below;
    if (c.fill) {
      EXPECT_FLOAT_EQ(outer->Size.y, left_below) << "the card takes the height left";
      EXPECT_FLOAT_EQ(inner->Size.y, outer->Size.y);
    } else {
      EXPECT_LT(outer->Size.y, 280) << "fitted to its content";
    }
    launcher_loop::end(&p, model.get());
    begun = false;
    launcher_platform_close(&p);
  }
}

TEST_F(Shell, AnUnknownPanelNameShowsNothing) {
  static const char *const list[] = {"nonsense", "game", "controller", "save", nullptr};
  // The model keeps a pointer to the profile, and TearDown still uses the model after the test
  // body has returned. Static storage keeps the profile and its panel list alive until then. The
  // copy also leaves the built-in profile untouched for other tests.
  static LauncherSystemProfile profile;
  open();
  profile = *model->profile;
  profile.dashboard_panels = list;
  model->profile = &profile;
  frames(3);
  ImGuiWindow *body = child(window("##launcher"), "body");
  EXPECT_TRUE(child(body, "dash_l") && child(body, "dash_l")->Active) << "the known ones are drawn";
  EXPECT_EQ(find_composed(list, "nonsense", model.get()), nullptr);
}

TEST_F(Pictures, DashboardWideNarrowAndThreePlayers) {
  info.max_players = 3;
  open();
  expect_picture("dashboard_wide");
  model->settings.multitap = 1;
  model->rom_set = true;
  std::strcpy(model->rom_path, "/games/a.cue");
  std::strcpy(model->rom_size_label, "1.00 MB (8 Mbit)");
  model->disc_verdict.verdict = 3;
  model->card_inspected[0] = true;
  // Bits 0, 2 and 5 are set, so the card's picture shows used and free blocks in an irregular
  // pattern that would reveal a shifted or mirrored grid.
  model->card_block_mask[0] = 0x0025;
  model->settings.memcard_enabled[1] = 0;
  expect_picture("dashboard_three_players");
  SDL_SetWindowSize(static_cast<SDL_Window *>(p.window), 760, 880);
  frames(3);
  expect_picture("dashboard_narrow");
}

// ---- the settings view --------------------------------------------------------------------------------

TEST_F(Shell, SettingsColumnsAndWhereTheHotkeysGo) {
  // psx: video left, audio right at a fixed 240 (nothing makes it tall), the system panel and the
  // hotkeys stacked under the audio panel.
  open();
  // Each of these would add a row and could make the audio panel taller than its fixed box. With
  // all three gone the height of exactly 240 can be checked.
  model->spu_hq_offered = false;
  model->language_count = 0;
  model->audio_device_count = 0;
  launcher_model_set_view(model.get(), 1);
  frames(3);
  ImGuiWindow *body = child(window("##launcher"), "body");
  ImGuiWindow *left = child(body, "set_l"), *right = child(body, "set_r");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  const float gap = theme->metrics[2], half = (body->ContentRegionRect.GetWidth() - gap) / 2;
  EXPECT_FLOAT_EQ(left->Size.x, half);
  EXPECT_FLOAT_EQ(right->Pos.x, left->Pos.x + half + gap);
  EXPECT_FLOAT_EQ(right->Size.y, 240) << "no devices, languages or HQ SPU: the fixed box";
  ImGuiWindow *hk = child(body, "set_r_hotkeys");
  ASSERT_NE(hk, nullptr);
  EXPECT_TRUE(hk->Active);
  EXPECT_FLOAT_EQ(hk->Pos.x, right->Pos.x) << "the last panel of the right column";
  EXPECT_GE(hk->Pos.y, right->Pos.y + 240 + gap);
  launcher_loop::end(&p, model.get());
  begun = false;
  launcher_platform_close(&p);

  // Another profile: audio without video sits at the left edge; the hotkeys go full width below.
  static const char *const list[] = {"audio", "system", "hotkeys", nullptr};
  static LauncherSystemProfile profile;
  info.system_id = "gba";
  info.system_name = "GAME BOY ADVANCE";
  open();
  profile = *model->profile;
  profile.settings_panels = list;
  model->profile = &profile;
  model->bios_select_offered = true;
  launcher_model_set_view(model.get(), 1);
  frames(3);
  // The windows found earlier belong to the loop that has been ended, so the pointers are looked
  // up again before use.
  body = child(window("##launcher"), "body");
  right = child(body, "set_r");
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(child(body, "set_l"), nullptr);
  EXPECT_FLOAT_EQ(right->Pos.x, body->ContentRegionRect.Min.x) << "at the left edge";
  ImGuiWindow *sys = child(body, "set_r_system");
  ASSERT_NE(sys, nullptr);
  EXPECT_FLOAT_EQ(sys->Pos.x, right->Pos.x);
  EXPECT_EQ(child(body, "set_r_hotkeys"), nullptr) << "not in the right column";
  ImGuiWindow *full = child(body, "hotkeys");
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(full->Active);
  EXPECT_FLOAT_EQ(full->Size.x, body->ContentRegionRect.GetWidth()) << "full width";
  EXPECT_GE(full->Pos.y, sys->Pos.y + sys->Size.y);
}

TEST_F(Pictures, SettingsView) {
  open();
  launcher_model_set_view(model.get(), 1);
  expect_picture("settings_psx");
}

TEST_F(Pictures, EightPlayerCards) {
  // Eight players on the multitap, the first on the keyboard: its "Analog" is disabled and its
  // picture the digital pad.
  info.max_players = 8;
  settings.multitap = 1;
  settings.input_source[0] = 1;
  settings.input_source[2] = 0;
  open();
  // These are set on the model after open(), so the pad mode buttons are drawn. The first player's
  // "Analog" is then disabled because of the keyboard alone.
  model->pad_mode_offered = true;
  model->analog_allowed = true;
  expect_picture("controller_eight_players");
  ImGuiWindow *right = child(child(window("##launcher"), "body"), "dash_r");
  ASSERT_NE(right, nullptr);
  ImGuiWindow *ctrl = child(right, "dash_ctrl");
  ASSERT_NE(ctrl, nullptr);
  // The cards are numbered from 0, so pc7 is the eighth. Finding the last one shows that the panel
  // did not stop at fewer players.
  ImGuiWindow *card7 = child(ctrl, "pc7");
  ASSERT_NE(card7, nullptr) << "all eight cards";
}

// ---- the Transfer Pak panel and modal in the N64 dashboard ----------------------------------------------

int32_t tpak_host_verify(const char *rom, const char *, LatticeLauncherCTpakVerify *out) {
  std::snprintf(out->title, sizeof out->title, "POCKET BLUE");
  std::snprintf(out->trainer_name, sizeof out->trainer_name, "ASH");
  std::snprintf(out->trainer_id, sizeof out->trainer_id, "01234");
  out->cart_color = 2;
  // The details are filled in for every cartridge, and only the result tells whether it was
  // accepted: a path containing "blue" is. The unknown cartridge in slot 2 therefore has a title
  // and a trainer yet must not be shown as verified.
  return std::strstr(rom, "blue") != nullptr;
}

TEST_F(Pictures, TransferPakTilesAndTheirModal) {
  info.system_name = "NINTENDO 64";
  info.system_id = "n64";
  info.media_noun = "ROM";
  info.max_players = 2;
  info.transfer_pak_slots = 4;
  info.verify_transfer_pak = tpak_host_verify;
  std::strcpy(settings.tpak_rom_path[0], "/carts/blue.gb");
  std::strcpy(settings.tpak_rom_path[2], "/carts/unknown.gbc");
  open();
  frames(3);
  ASSERT_TRUE(model->tpak_verified[0]);
  ASSERT_FALSE(model->tpak_verified[2]);
  // The panel sits below both columns: the body is scrolled down to it.
  ImGuiWindow *body = child(window("##launcher"), "body");
  ASSERT_NE(body, nullptr);
  // ImGui applies a scroll position in the following frames, so some are drawn before the tiles
  // are looked up and the picture is taken.
  ImGui::SetScrollY(body, body->ScrollMax.y);
  frames(3);
  ImGuiWindow *tiles[4];
  for (int i = 0; i < 4; ++i) {
    char outer[8], inner[8];
    std::snprintf(outer, sizeof outer, "tpc%d", i);
    std::snprintf(inner, sizeof inner, "tpp%d", i);
    tiles[i] = child(child(body, outer), inner);
    ASSERT_NE(tiles[i], nullptr) << i;
  }
  EXPECT_FLOAT_EQ(tiles[1]->Size.x, tiles[3]->Size.x);
  expect_picture("dashboard_n64_tpak");
  // The tile's buttons live under the slot's id.
  auto press_in_tile = [&](int slot, const char *label) {
    // The tiles push their slot number as an integer ID, so the seed is built in two steps: the
    // number's bytes hashed with the tile's ID, then the label hashed with that. The plain press()
    // would leave out the first step.
    ImGui::ActivateItemByID(ImHashStr(label, 0, ImHashData(&slot, sizeof slot, tiles[slot]->ID)));
    frames(2);
  };
  press_in_tile(0, "Configure");
  ASSERT_TRUE(drawn("Transfer Pak"));
  EXPECT_FLOAT_EQ(window("Transfer Pak")->Size.x, 440);
  for (int i = 0; i < 200 && ImGui::GetCurrentContext()->DimBgRatio < 1.0f; ++i) frame();
  expect_picture("tpak_modal_verified");
  press("Transfer Pak", "Done");
  frames(2);
  EXPECT_FALSE(drawn("Transfer Pak"));
  // An empty slot offers its cartridge; removing one in the modal empties its tile.
  press_in_tile(2, "Configure");
  ASSERT_TRUE(drawn("Transfer Pak"));
  press("Transfer Pak", "Remove cartridge");
  // The cartridge is gone from the settings at once, before Done is pressed. The tile follows with
  // the next frames, and its button changes from "Configure" to "Insert...", which gives it a
  // different ID.
  EXPECT_STREQ(model->settings.tpak_rom_path[2], "");
  press("Transfer Pak", "Done");
  frames(2);
  press_in_tile(2, "Insert...");
  EXPECT_TRUE(drawn("Transfer Pak")) << "an empty tile reads Insert...";
}
