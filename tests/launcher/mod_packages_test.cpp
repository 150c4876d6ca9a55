// The Mods view's Installed packages panel under Xvfb over the runtime's real provider and a real
// mods root: items found by their ids and driven through Dear ImGui's input queue (activation,
// typed characters, Enter), Install through SDL's file dialog with a stand-in zenity, links opened
// through a stand-in xdg-open. The rules that need no window (search, order, all features on or
// off with its roll-back) over the same provider, some slots replaced by failing ones.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_pages.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_mod_widgets.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "mods/mod_runtime_internal.h"
#include "platform/platform.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/window_env.h"
#include "tests/mods/selection_fixture.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/test_support.h"

namespace {

using launcher_test::have_display;
using launcher_test::set_env;
using modtest::feature_block;
using modtest::feature_package;
using modtest::ManifestBuilder;
namespace fs = std::filesystem;

// A mods root for the runtime, with packages installed through the provider's install slot.
struct ModsRoot {
  // Two directories keep the archives waiting to be installed apart from the mods root the runtime
  // is initialised on.
  testsupport::TempDir root, files;
  // The runtime's own table. A test that needs another slot copies the table and changes the copy,
  // so reads through `mp` still reach the real provider.
  const LatticeLauncherCModProvider *mp = FerruleV4::mod_runtime_launcher_provider();

  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does not
  // compile in a constructor. A failed initialisation is recorded and the object still gets built.
  ModsRoot() {
    std::string error;
    EXPECT_TRUE(FerruleV4::mod_runtime_initialize(root.path(), "SLUS-00001", 0x80010000, "", &error)) << error;
  }
  // The builder is taken by value, so setting the id and version leaves the caller's builder
  // unchanged and one builder can serve for two versions. The file name carries both, for example
  // demo-1.0.0.psxmod and demo-2.0.0.psxmod, so the second archive does not overwrite the first.
  std::string archive(ManifestBuilder b, const std::string &id, const std::string &version) {
    b.set("id", "\"" + id + "\"").set("version", "\"" + version + "\"");
    const std::string path = files.file(id + "-" + version + ".psxmod");
    testsupport::write_file(path, modtest::libarchive_zip({{"manifest.toml", b.text()}}));
    return path;
  }
  // The assertion returns from this helper alone. After a failed install the calling test goes on,
  // and its later failures follow from the one recorded here.
  void install(ManifestBuilder b, const std::string &id, const std::string &version = "1.0.0") {
    ASSERT_EQ(mp->install(mp->context, archive(std::move(b), id, version).c_str()), 1) << mp->error(mp->context);
  }
  // Reads the value from the provider and not from the panel, so a test sees what was really
  // committed. The index counts the package's options in the order the test added them, from 0. A
  // failed read gives an empty text.
  std::string option_value(const char *package, int index) {
    LatticeLauncherCModOption o{};
    EXPECT_EQ(mp->option_get(mp->context, package, index, &o), 1);
    return o.value;
  }
};

// A legacy package: no features, the options package-wide.
ManifestBuilder legacy_package(const std::string &name) {
  // The base manifest's own options are dropped, so that the indices a test uses start at the
  // first option it adds.
  return ManifestBuilder::base().legacy().drop("option").set("name", "\"" + name + "\"");
}

// ---- rules without a window ---------------------------------------------------------------------

TEST(ModSearch, TheQueryInNameIdAuthorOrDescriptionFoldedToLowerCase) {
  LatticeLauncherCModPackage p{};
  std::strcpy(p.name, "Widescreen");
  std::strcpy(p.id, "wide-hack");
  std::strcpy(p.author, "abc");
  // The literal is split after \x89 because a hex escape takes in every hex digit that follows,
  // and the "c" of "cran" is one.
  std::strcpy(p.description, "Ratio 16:9 \xC3\x89" "cran");
  // Filled in to show that the licence is not searched: the query "GPL" must fail.
  std::strcpy(p.license, "GPL");
  // The fields are searched as one text, "widescreen wide-hack abc ratio 16:9 ...", so "hack abc"
  // matches from the end of the id into the author. The query is taken literally: two spaces in
  // "screen  wide" find nothing. Folding covers ASCII letters alone, so \xC3\xA9 does not find
  // \xC3\x89.
  struct Case {
    const char *query;
    bool match;
  } cases[] = {{"", true},           {nullptr, true},     {"ABC", true},          {"widescreen wide-", true},
               {"hack abc", true},   {"abc ratio", true}, {"16:9", true},         {"\xC3\x89", true},
               {"\xC3\xA9", false},  {"GPL", false},      {"screen  wide", false}, {"abcd", false}};
  for (const Case &c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.match) << (c.query ? c.query : "null");
}

TEST(ModFeatureOrder, GroupNamePackageFeatureAndAStableSort) {
  // Builds a row whose index is its place before sorting. The index is no sort key, so after
  // sorting it tells which row went where.
  const auto item = [](int index, const char *group, const char *name, const char *package, const char *feature) {
    ModFeatureListItem i{};
    i.index = index;
    std::strcpy(i.feature.group, group);
    std::strcpy(i.feature.name, name);
    std::strcpy(i.feature.package_id, package);
    std::strcpy(i.feature.feature_id, feature);
    return i;
  };
  std::vector<ModFeatureListItem> rows = {
      item(0, "Video", "B", "p", "f"), item(1, "Audio", "Z", "p", "f"), item(2, "Video", "A", "q", "f"),
      item(3, "Video", "A", "p", "g"), item(4, "Video", "A", "p", "f"), item(5, "Video", "A", "p", "f"),
      item(6, "video", "A", "p", "f"), item(7, "\xC3\x89", "A", "p", "f")};
  // The keys are compared in turn: group, name, package id, feature id. Row 1 comes first through
  // its group "Audio" in spite of its name "Z", 4 and 5 precede 3 because "f" is less than "g", 3
  // precedes 2 through package "p", and 2 precedes 0 through name "A".
  std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
  std::vector<int> order;
  for (const ModFeatureListItem &r : rows) order.push_back(r.index);
  // Byte order: upper case before lower case, UTF-8 lead bytes last; 4 and 5 equal, kept in order.
  EXPECT_EQ(order, (std::vector<int>{1, 4, 5, 3, 2, 0, 6, 7}));
  // After sorting, places 1 and 2 hold the equal rows 4 and 5. The comparison must be false both
  // ways for them, since the standard sorts require a strict weak ordering.
  EXPECT_FALSE(mod_feature_less(rows[1], rows[2]));
  EXPECT_FALSE(mod_feature_less(rows[2], rows[1]));
}

// feature_enable failing at one call, the others through the runtime's own slot.
int g_enable_calls, g_fail_at;
// May be null: the tests use that to check the text shown when a provider gives no reason.
const char *g_error_text;
// A slot is a plain C function pointer and cannot capture, so the counter and the failing call's
// number are globals that a test sets before each run.
int failing_enable(void *ctx, const char *package, const char *feature, int enabled) {
  // Counted before comparing, so calls are numbered from 1 and those that turn a feature back
  // count too. The failing call does not reach the runtime and leaves the feature as it was. With
  // -1 no call fails.
  if (++g_enable_calls == g_fail_at) return 0;
  return FerruleV4::mod_runtime_launcher_provider()->feature_enable(ctx, package, feature, enabled);
}
const char *failing_error(void *) { return g_error_text; }

TEST(SetAllModFeatures, AFailureTurnsTheChangedOnesBack) {
  ModsRoot mods;
  ManifestBuilder five = feature_package("five");
  for (const char *f : {"a", "b", "c", "d", "e"}) five.add("feature", feature_block(f, f));
  mods.install(five, "five");
  // The copy replaces two slots and keeps the rest, so counting and reading features still go to
  // the real runtime.
  LatticeLauncherCModProvider table = *mods.mp;
  table.feature_enable = failing_enable;
  table.error = failing_error;
  // One character for each feature in index order, read through the untouched table: "11000" would
  // mean that a and b are on.
  const auto enabled = [&] {
    std::string on;
    for (int i = 0; i < 5; ++i) {
      LatticeLauncherCModFeature f{};
      EXPECT_EQ(mods.mp->feature_get(nullptr, i, &f), 1);
      on += f.enabled ? '1' : '0';
    }
    return on;
  };
  struct Case {
    const char *error, *status;
  } cases[] = {{"third refused", "third refused"}, {"", "The mod operation failed."},
               {nullptr, "The mod operation failed."}};
  for (const Case &c : cases) {
    // A fresh model for each case, so a status left by the case before cannot satisfy the check.
    launcher_test::Model t;
    t.m.mod_provider = &table;
    g_enable_calls = 0;
    g_fail_at = 3;
    g_error_text = c.error;
    set_all_mod_features(&t.m, true);
    EXPECT_EQ(enabled(), "00000") << "the first two turned back";
    // Call 1 turns a on, call 2 turns b on, call 3 for c is refused, and calls 4 and 5 turn the
    // first two off again. Features d and e are not tried.
    EXPECT_EQ(g_enable_calls, 5) << "three on, two back";
    EXPECT_STREQ(t.m.mod_status, c.status);
  }
  launcher_test::Model t;
  t.m.mod_provider = &table;
  g_enable_calls = 0;
  g_fail_at = -1;
  set_all_mod_features(&t.m, true);
  EXPECT_EQ(enabled(), "11111");
  EXPECT_STREQ(t.m.mod_status, "All mod features enabled. Changes apply on PLAY.");
  // Only the features that differ are changed.
  ASSERT_EQ(mods.mp->feature_enable(nullptr, "five", "b", 0), 1);
  // Clears the five calls that turned everything on. Turning b off went straight to the runtime's
  // slot and was not counted, so a, c, d and e are left and four calls are expected.
  g_enable_calls = 0;
  set_all_mod_features(&t.m, false);
  EXPECT_EQ(g_enable_calls, 4);
  EXPECT_EQ(enabled(), "00000");
  EXPECT_STREQ(t.m.mod_status, "All mod features disabled. Changes apply on PLAY.");
  // A read that fails changes nothing.
  table.feature_count = [](void *) { return 6; };
  g_enable_calls = 0;
  set_all_mod_features(&t.m, true);
  // The count now claims six features while the package has five, so reading index 5 fails. No
  // enable call at all shows that the whole list is read before the first change, even though all
  // five were off and waiting to be turned on.
  EXPECT_EQ(g_enable_calls, 0);
  EXPECT_STREQ(t.m.mod_status, "The mod operation failed.");
  // A null model must be ignored; the check is that the call returns.
  set_all_mod_features(nullptr, true);
}

// ---- one feature option in a bare ImGui frame (no view draws it yet) ------------------------------

// A feature option's text commit, captured.
std::string g_committed;
// Takes the place of the provider's slot. The last argument is the value, copied into the global
// because the pointer belongs to the caller, and 1 reports success.
int capture_set_option(void *, const char *, const char *, const char *, const char *value) {
  g_committed = value;
  return 1;
}

struct FeatureOption : ::testing::Test {
  // Remembered before SetUp creates another context, so that TearDown can make it current again
  // for tests that run later in the same process.
  ImGuiContext *outer = ImGui::GetCurrentContext();
  ImGuiContext *ctx = nullptr;
  ModsRoot mods;
  launcher_test::Model t;
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // There is no platform backend here to report a display size, and ImGui needs one before the
    // first frame.
    io.DisplaySize = ImVec2(800, 600);
    io.Fonts->AddFontDefault();
    // No renderer exists in these tests. The flag tells ImGui that textures are handled on demand,
    // so NewFrame does not insist on a font atlas built beforehand.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    t.m.mod_provider = mods.mp;
  }
  void TearDown() override {
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(outer);
  }
  // Frames drawing the option of the feature, as the Features list does.
  void frames(int n, const LatticeLauncherCModFeature &f, const LatticeLauncherCModOption &o) {
    // The same feature and option are drawn in every frame. A commit changes the provider, not
    // these copies, so a test has to read the option again before the widget can show the new
    // value.
    for (int i = 0; i < n; ++i) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_mod_feature_option(&t.m, f, o);
      ImGui::End();
      // The frame is ended without rendering, as nothing is shown; the items have already handled
      // their input by then.
      ImGui::EndFrame();
    }
  }
  // Rebuilds the id scope the option's widgets are drawn in: the option id hashed on top of the id
  // of window "w". The window must exist, so at least one frame has to run before this is called.
  static ImGuiID scope(const char *option) { return ImHashStr(option, 0, ImGui::FindWindowByName("w")->ID); }
  LatticeLauncherCModFeature feature(int index) {
    LatticeLauncherCModFeature f{};
    EXPECT_EQ(mods.mp->feature_get(nullptr, index, &f), 1);
    return f;
  }
  // A snapshot of the option as the provider holds it now, with its value and its disabled flag.
  LatticeLauncherCModOption option(const LatticeLauncherCModFeature &f, int index) {
    LatticeLauncherCModOption o{};
    EXPECT_EQ(mods.mp->feature_option_get(nullptr, f.package_id, f.feature_id, index, &o), 1);
    return o;
  }
};

TEST_F(FeatureOption, AChoiceCommitsThroughTheFeatureAndADisabledOptionNever) {
  ManifestBuilder b = feature_package("demo").add("feature", feature_block("main", "Main", true));
  b.add("option", modtest::mode_option("main"));
  // True by default, and named in the `disabled_by` of "level", so "level" starts disabled until
  // this one is set to false. The options are read by index: mode 0, off 1, level 2.
  b.add("option", "feature = \"main\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\ndefault = \"true\"");
  b.add("option", "feature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9"
                  "\ndefault = 2\ndisabled_by = \"off\"");
  mods.install(b, "demo");
  const LatticeLauncherCModFeature f = feature(0);
  LatticeLauncherCModOption mode = option(f, 0);
  frames(2, f, mode);
  // This merely queues the request. The item takes it when it is next submitted, which is why
  // frames must follow before a result can be checked.
  ImGui::ActivateItemByID(ImHashStr("##choice", 0, scope("mode")));
  frames(3, f, mode);
  // ImGui names a combo's popup after its nesting depth, 00 for the outermost.
  ImGuiWindow *combo = ImGui::FindWindowByName("##Combo_00");
  // A window object stays in ImGui's list after its popup closes, so finding it is not enough;
  // Active tells whether it is open.
  ASSERT_TRUE(combo && combo->Active);
  // Each choice is drawn in the scope of its integer index, and ImGui hashes the bytes of the int
  // for that, so a variable is needed to take the address of.
  const int first = 0;
  ImGui::ActivateItemByID(ImHashStr("Fast", 0, ImHashData(&first, sizeof first, combo->ID)));
  frames(3, f, mode);
  // "Fast" is the label that was pressed and "fast" the value stored for it.
  EXPECT_EQ(std::string(option(f, 0).value), "fast");
  EXPECT_STREQ(t.m.mod_status, "");

  // Disabled by "off": its step button reaches the widget, nothing is committed.
  const LatticeLauncherCModOption level = option(f, 2);
  ASSERT_EQ(level.disabled, 1);
  frames(2, f, level);
  // An integer field pushes its own label as a scope for its step buttons, so the "+" is hashed
  // inside "##integer", itself inside the option's scope.
  ImGui::ActivateItemByID(ImHashStr("+", 0, ImHashStr("##integer", 0, scope("level"))));
  frames(3, f, level);
  EXPECT_EQ(std::string(option(f, 2).value), "2");
  ASSERT_EQ(mods.mp->feature_set_option(nullptr, "demo", "main", "off", "false"), 1);
  // Read again because the disabled flag is part of the snapshot: drawing the old `level` would
  // still show a disabled widget after "off" became false.
  const LatticeLauncherCModOption enabled = option(f, 2);
  frames(2, f, enabled);
  ImGui::ActivateItemByID(ImHashStr("+", 0, ImHashStr("##integer", 0, scope("level"))));
  frames(3, f, enabled);
  // The default 2 plus one step of 1.
  EXPECT_EQ(std::string(option(f, 2).value), "3");

  // A provider without the slot reports the generic text.
  LatticeLauncherCModProvider bare = *mods.mp;
  // `enabled` still holds the value 2, so the press below is a real change and has to ask for the
  // missing slot.
  bare.feature_set_option = nullptr;
  t.m.mod_provider = &bare;
  frames(1, f, enabled);
  ImGui::ActivateItemByID(ImHashStr("+", 0, ImHashStr("##integer", 0, scope("level"))));
  frames(3, f, enabled);
  EXPECT_STREQ(t.m.mod_status, "The mod operation failed.");
}

TEST_F(FeatureOption, ATextFieldCommitsWhenItIsLeft) {
  // Apart from the one capturing slot the table is all null, so drawing and committing a text
  // option may rely on nothing else.
  LatticeLauncherCModProvider table{};
  table.feature_set_option = capture_set_option;
  t.m.mod_provider = &table;
  LatticeLauncherCModFeature f{};
  std::strcpy(f.package_id, "demo");
  std::strcpy(f.feature_id, "main");
  LatticeLauncherCModOption name{};
  std::strcpy(name.id, "name");
  std::strcpy(name.label, "Name");
  std::strcpy(name.value, "old");
  // This type is drawn as the text field that the test looks up as "##text".
  name.type = 3;
  g_committed.clear();
  frames(2, f, name);
  const ImGuiID field = ImHashStr("##text", 0, scope("name"));
  // Set by hand because ActivateItemByID clears the activation flags, and PreferInput is what
  // makes the activation start text editing.
  GImGui->NavNextActivateId = field;
  GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
  frames(2, f, name);
  ASSERT_EQ(GImGui->ActiveId, field);
  // Activation selects the old text, so the typed characters replace it and the result is "new",
  // not "oldnew".
  ImGui::GetIO().AddInputCharactersUTF8("new");
  frames(2, f, name);
  EXPECT_EQ(g_committed, "") << "typing alone commits nothing";
  // Enter ends the edit, and that is the moment the value is committed. The release is sent a
  // frame later so the key does not stay held.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  frames(1, f, name);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  frames(1, f, name);
  EXPECT_EQ(g_committed, "new");
}

// ---- the panel in a window ------------------------------------------------------------------------

struct Panel : ::testing::Test {
  LauncherPlatform p{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  const LauncherTheme *theme = nullptr;
  // Set by a successful begin, so TearDown ends the loop just when there is one to end.
  bool begun = false;
  testsupport::TempDir tools;
  // Read when the fixture is built, before SetUp changes PATH, so TearDown can restore it.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::unique_ptr<ModsRoot> mods;
  LatticeLauncherCModProvider package_table{};  // the runtime's without the feature slots

  void SetUp() override {
    // A skip in SetUp leaves out the test body but not TearDown, which therefore has to cope with
    // a platform that was not opened.
    if (!have_display()) GTEST_SKIP() << "no X display";
    for (const char *v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_NAV_ALWAYS", "LNG_SCRIPT"}) set_env(v, nullptr);
    // Stand-ins for the dialog and the URL opener: they log their arguments.
    testsupport::write_text(tools.file("zenity"),
                            "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho \"$@\" >> '" + tools.file("zenity.log") +
                                "'\n[ -f '" + tools.file("answer") + "' ] || exit 1\ncat '" + tools.file("answer") +
                                "'\n");
    // The zenity script above answers `--version` with success, logs its other calls, and then
    // exits 1, a cancel, unless the file "answer" exists, whose content it prints as the chosen
    // path. This script logs one line for each address.
    testsupport::write_text(tools.file("xdg-open"), "#!/bin/sh\necho \"$1\" >> '" + tools.file("urls.log") + "'\n");
    for (const char *tool : {"zenity", "xdg-open"}) ASSERT_EQ(chmod(tools.file(tool).c_str(), 0755), 0);
    set_env("PATH", (tools.path() + ":" + old_path).c_str());
    set_env("SDL_FILE_DIALOG_DRIVER", "zenity");
    // Answers a message box at once, where a real one would wait for a user and hang the test.
    plat_test_set_message_box_hook([](int, const char *, const char *) { return 1; });
    mods = std::make_unique<ModsRoot>();
    package_table = *mods->mp;
    // Without these two slots the panel works by package: rows carry a tag and the detail has an
    // Enabled checkbox.
    package_table.feature_count = nullptr;
    package_table.feature_get = nullptr;
  }
  void TearDown() override {
    if (begun) launcher_loop::end(&p, model.get());
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
    plat_test_set_message_box_hook(nullptr);
    // The environment belongs to the whole process, so a changed PATH would reach the tests that
    // follow.
    set_env("PATH", old_path.c_str());
  }
  void open(const LatticeLauncherCModProvider *table) {
    // The table has to be in the game information before the model is initialised from it. Later a
    // test can switch tables through `model->mod_provider`.
    info.mod_provider = table;
    ASSERT_TRUE(launcher_platform_open(&p, "mods", 1100, 880)) << SDL_GetError();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    theme = launcher_theme_for_system(info.system_id);
    begun = launcher_loop::begin(&p, model.get(), theme);
    ASSERT_TRUE(begun);
    // Gives the pointer a fixed place at the left edge, so that what is hovered does not depend on
    // where it was before.
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), 4, 440);
    launcher_model_set_view(model.get(), 4);
    model->mods_tab = 1;
    // The list and the detail are child windows that exist once they have been drawn, and the id
    // helpers need them.
    frames(2);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) launcher_loop::frame(&p, model.get(), theme);
  }

  // A window whose name is the path of a child begun with this name, or a top-level one.
  static ImGuiWindow *window(const char *name) {
    // ImGui names a child after its parent, a slash, its own name, an underscore and its id, so
    // "##mod_list" is found by "/##mod_list_" whatever the parent is called. The trailing
    // underscore keeps a longer name with the same start from matching.
    const std::string child = std::string("/") + name + "_";
    for (ImGuiWindow *w : GImGui->Windows)
      if (std::strcmp(w->Name, name) == 0 || std::strstr(w->Name, child.c_str())) return w;
    return nullptr;
  }
  static ImGuiWindow *list() { return window("##mod_list"); }
  static ImGuiWindow *detail() { return window("##mod_detail"); }
  // The search field and the Install button sit in the window around the list, so their ids are
  // hashed from this one.
  static ImGuiWindow *panel() { return list() ? list()->ParentWindow : nullptr; }
  static ImGuiID id(ImGuiID scope, const char *label) { return ImHashStr(label, 0, scope); }
  // Mirrors ImGui's integer scope, which hashes the bytes of the int. The overload above does the
  // same for text, so id(x, 0) and id(x, "0") differ.
  static ImGuiID id(ImGuiID scope, int n) { return ImHashData(&n, sizeof n, scope); }
  // The row of a package in the list: its text inside the scope of its index.
  static ImGuiID row(int index, const std::string &text) { return id(id(list()->ID, index), text.c_str()); }
  // An option's widget inside the scope of the option id.
  static ImGuiID option(const char *option_id, const char *label) { return id(id(detail()->ID, option_id), label); }

  // Presses an item as a keyboard activation would.
  void press(ImGuiID item) {
    // An id that no drawn item has simply does nothing. The tests rely on this to show that a row,
    // a checkbox or a button is absent.
    ImGui::ActivateItemByID(item);
    frames(3);
  }
  // Types into a text field: activated for input (everything selected), the text, then Enter.
  void type(ImGuiID field, const char *text) {
    GImGui->NavNextActivateId = field;
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    frames(2);
    // Checked before typing, since characters sent without an active field would be lost and the
    // failure would show up far from its cause.
    ASSERT_EQ(GImGui->ActiveId, field) << text;
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frames(1);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    frames(1);
    // Without the release the next call would find Enter still down and see no new press.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    frames(2);
  }
  std::string log(const char *name) const {
    // A missing log means the tool has not run yet, which reads as an empty text.
    return fs::exists(tools.file(name)) ? testsupport::read_text(tools.file(name)) : std::string();
  }
  // The URL opener runs apart from the launcher: wait until it has logged n lines.
  std::string urls(size_t n) const {
    // Up to 500 waits of 20 ms, about ten seconds. On a timeout whatever was logged is returned,
    // so the caller's comparison shows what arrived. Counting line ends keeps a half-written line
    // from being taken as complete.
    for (int i = 0; i < 500; ++i) {
      const std::string t = log("urls.log");
      if (size_t(std::count(t.begin(), t.end(), '\n')) >= n) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log("urls.log");
  }
};

TEST_F(Panel, InstallThroughTheDialogWithTheDefaultExtension) {
  open(mods->mp);
  ASSERT_NE(panel(), nullptr);
  const ImGuiID install = id(panel()->ID, "Install .psxmod");
  // A cancel installs nothing and says nothing.
  press(install);
  EXPECT_STREQ(model->mod_status, "");
  const std::string args = log("zenity.log");
  EXPECT_NE(args.find("Install Mod Package"), std::string::npos) << args;
  EXPECT_NE(args.find("*.psxmod"), std::string::npos) << args;
  EXPECT_NE(args.find("Ferrule mod package (.psxmod)"), std::string::npos) << args;
  EXPECT_EQ(mods->mp->package_count(nullptr), 0);

  testsupport::write_text(tools.file("answer"),
                          mods->archive(feature_package("demo").add("feature", feature_block("main", "Main")), "demo",
                                        "1.0.0") +
                              "\n");
  press(install);
  EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
  EXPECT_EQ(mods->mp->package_count(nullptr), 1);
  // The same archive again: the store's reason.
  press(install);
  EXPECT_STRNE(model->mod_status, "Package installed. Changes apply when you press PLAY.");
  EXPECT_STRNE(model->mod_status, "");
  // Needed beside the check for a non-empty status: this comparison alone would also pass if both
  // texts were empty.
  EXPECT_STREQ(model->mod_status, mods->mp->error(nullptr));
  // A provider's own extension.
  LatticeLauncherCModProvider own = *mods->mp;
  // The extension is part of the button's label and so of its id, which is why the id is worked
  // out again below for "Install .zip".
  own.package_extension = ".zip";
  own.package_file_description = "Zipped mods";
  model->mod_provider = &own;
  // With the old log gone, what is found below comes from the new call; with the answer gone, that
  // call is a cancel.
  std::remove(tools.file("zenity.log").c_str());
  std::remove(tools.file("answer").c_str());
  frames(2);
  press(id(panel()->ID, "Install .zip"));
  EXPECT_NE(log("zenity.log").find("*.zip"), std::string::npos) << log("zenity.log");
  EXPECT_NE(log("zenity.log").find("Zipped mods"), std::string::npos);
}

// Without a dialog program the built-in browser takes the pick, and the package it accepts is
// installed with the same message.
TEST_F(Panel, InstallWithoutADialogProgramThroughTheBuiltInBrowser) {
  // A directory that does not exist, so no zenity can be found, while SetUp still holds SDL to
  // zenity. It has to be set before the window opens and the button is pressed.
  set_env("PATH", (tools.path() + "/none").c_str());
  open(mods->mp);
  ASSERT_NE(panel(), nullptr);
  press(id(panel()->ID, "Install .psxmod"));
  ASSERT_TRUE(g_rom_picker.open) << "no picker at all";
  EXPECT_EQ(g_rom_picker.kind, kPickModPackage);
  EXPECT_FALSE(g_rom_picker.hosted_in_wizard);
  ASSERT_EQ(g_rom_picker.patterns.size(), 1u);
  EXPECT_EQ(g_rom_picker.patterns[0], "*.psxmod");
  const std::string archive =
      mods->archive(feature_package("demo").add("feature", feature_block("main", "Main")), "demo", "1.0.0");
  // Stands in for a user's choice: the picker is closed by hand and the path is routed by the kind
  // the picker was opened with. The browser itself is not driven.
  g_rom_picker.open = false;
  route_picked_file(model.get(), g_rom_picker.kind, archive.c_str());
  EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
  EXPECT_EQ(mods->mp->package_count(nullptr), 1);
  // The picker is a global, so it is reset for the tests that run later in this process.
  g_rom_picker = BuiltinPickerState{};
}

TEST_F(Panel, FeatureModeRowsHaveNoTagAndTheDetailNoCheckbox) {
  mods->install(feature_package("demo").set("name", "\"Demo\"").add("feature", feature_block("main", "Main", true)),
                "demo");
  mods->install(feature_package("zed").set("name", "\"Zed\"").add("feature", feature_block("main", "Main")), "zed");
  open(mods->mp);
  // A row's id is made from its whole label, so the tagged label names a different item. In
  // feature mode that item is not drawn, and the press leaves the selection at 0.
  press(row(1, "Zed\n1.0.0  [disabled]"));
  EXPECT_EQ(model->mod_package_selected, 0) << "no tagged row in feature mode";
  press(row(1, "Zed\n1.0.0"));
  EXPECT_EQ(model->mod_package_selected, 1);
  press(id(detail()->ID, "Enabled"));
  LatticeLauncherCModFeature f{};
  ASSERT_EQ(mods->mp->feature_get(nullptr, 1, &f), 1);
  // Zed's only feature is at index 1, after Demo's. Had a checkbox been there, the press could
  // have changed it.
  EXPECT_EQ(f.enabled, 0) << "no Enabled checkbox";

  // The same packages through a table without the feature slots: tags and the checkbox.
  model->mod_provider = &package_table;
  frames(2);
  press(row(0, "Demo\n1.0.0  [enabled]"));
  EXPECT_EQ(model->mod_package_selected, 0);
  press(row(1, "Zed\n1.0.0  [disabled]"));
  EXPECT_EQ(model->mod_package_selected, 1);
  press(id(detail()->ID, "Enabled"));
  // The refusal comes from the runtime, which shows that the checkbox is drawn and that its press
  // gets through, although a package with features cannot be enabled as a whole.
  EXPECT_STREQ(model->mod_status, "feature-style packages must be enabled per feature");
}

TEST_F(Panel, SearchInCapitalsFindsALowerCaseAuthor) {
  mods->install(feature_package("one").set("name", "\"One\"").set("author", "\"abc\""), "one");
  mods->install(feature_package("two").set("name", "\"Two\"").set("author", "\"zed\""), "two");
  open(mods->mp);
  type(id(panel()->ID, "##mod_search"), "ABC");
  EXPECT_STREQ(model->mod_search, "ABC");
  // A row keeps the index of its package in the provider, not its place among the rows shown, so
  // "Two" would still be row 1 if it were drawn.
  press(row(1, "Two\n1.0.0"));
  EXPECT_EQ(model->mod_package_selected, 0) << "filtered out";
  // Moved by hand to 1, so that pressing the first row makes a visible change.
  model->mod_package_selected = 1;
  press(row(0, "One\n1.0.0"));
  EXPECT_EQ(model->mod_package_selected, 0);
  model->mod_search[0] = '\0';
  frames(1);
  press(row(1, "Two\n1.0.0"));
  EXPECT_EQ(model->mod_package_selected, 1) << "an empty search shows every package";
}

TEST_F(Panel, PackageOptionsBooleanAndInteger) {
  mods->install(legacy_package("Old")
                    .add("option", "id = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"")
                    .add("option", "id = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 3\nmax = 10\nstep = "
                                   "4\ndefault = 3\ngroup = \"Tuning\"")
                    .add("option", "id = \"tilt\"\nlabel = \"Tilt\"\ntype = \"integer\"\nmin = -10\nmax = 10\ndefault "
                                   "= 0")
                    .add("option", modtest::mode_option("legacy")),
                "old");
  // Stored straight in the runtime's selections to get a text the checkbox does not write itself.
  // It does not count as "true", so the first press turns the option on instead of off.
  FerruleV4::state().manager.selections["old"].values["fast"] = "True";
  open(&package_table);
  ASSERT_NE(detail(), nullptr);
  press(option("fast", "Fast"));
  EXPECT_EQ(mods->option_value("old", 0), "true") << "\"True\" showed unchecked";
  press(option("fast", "Fast"));
  EXPECT_EQ(mods->option_value("old", 0), "false");

  // Counting from the minimum 3 in steps of 4 gives 3, 7 and 11, and 11 is beyond the maximum 10,
  // so 3 and 7 are the values left. 9, 42 and 10 end at 7, while 1 and -5 end at 3.
  struct Case {
    const char *typed, *committed;
  } cases[] = {{"9", "7"}, {"1", "3"}, {"42", "7"}, {"-5", "3"}, {"10", "7"}};
  for (const Case &c : cases) {
    type(option("level", "##integer"), c.typed);
    EXPECT_EQ(mods->option_value("old", 1), c.committed) << c.typed;
  }
  // A step button commits at once; typing alone does not.
  FerruleV4::state().manager.selections["old"].values["tilt"] = "abc";
  frames(1);
  press(id(option("tilt", "##integer"), "+"));
  // The minimum -10 plus one step of 1. Reading "abc" as 0 would have given 1.
  EXPECT_EQ(mods->option_value("old", 2), "-9") << "a value starting with a letter starts at the minimum";
  // Not done through type(), which ends with Enter and would commit the value.
  GImGui->NavNextActivateId = option("tilt", "##integer");
  GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
  frames(2);
  ImGui::GetIO().AddInputCharactersUTF8("5");
  frames(3);
  EXPECT_EQ(mods->option_value("old", 2), "-9") << "not while typing";
  // Escape leaves the field and drops the typed 5, so no edit is open when the next item is
  // pressed.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  frames(1);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  frames(1);

  // A choice through the package's own choices.
  press(option("mode", "##choice"));
  ImGuiWindow *combo = window("##Combo_00");
  ASSERT_TRUE(combo && combo->Active);
  press(id(id(combo->ID, 0), "Fast"));
  EXPECT_EQ(mods->option_value("old", 3), "fast");

  // A search shows the options it matches by label, description or group; the detail stays.
  type(id(panel()->ID, "##mod_search"), "tuning");
  // Fast was last left at "false", so a press that reached it would show as "true".
  press(option("fast", "Fast"));
  EXPECT_EQ(mods->option_value("old", 0), "false") << "Fast does not match";
  // The last typed value, 10, was stored as 7; one step of 4 down gives 3.
  press(id(option("level", "##integer"), "-"));
  EXPECT_EQ(mods->option_value("old", 1), "3") << "Level's group matches";
}

TEST_F(Panel, RemovingTheOnlyPackageKeepsTheSelectionAtZero) {
  mods->install(feature_package("demo").set("name", "\"Demo\"").add("feature", feature_block("main", "Main")), "demo");
  open(mods->mp);
  press(id(detail()->ID, "Remove"));
  ImGuiWindow *popup = window("Remove mod package?");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Active);
  // The same label as the button in the detail, but in the popup's own scope, so this press is the
  // confirmation.
  press(id(popup->ID, "Remove"));
  EXPECT_EQ(mods->mp->package_count(nullptr), 0);
  EXPECT_EQ(model->mod_package_selected, 0);
  // The closed popup's window object is still there, so the check asks for Active and not for a
  // null pointer.
  EXPECT_FALSE(window("Remove mod package?")->Active);

  // The second of two: the selection moves up; an active package has no Remove.
  mods->install(feature_package("a").set("name", "\"A\"").add("feature", feature_block("main", "Main")), "a");
  mods->install(feature_package("b").set("name", "\"B\"").add("feature", feature_block("main", "Main", true)), "b");
  model->mod_package_selected = 1;
  frames(2);
  press(id(detail()->ID, "Remove"));
  EXPECT_FALSE(window("Remove mod package?")->Active) << "b is active";
  // Turning off b's one enabled feature makes the package inactive, and the frame that follows
  // draws the button the next press needs.
  ASSERT_EQ(mods->mp->feature_enable(nullptr, "b", "main", 0), 1);
  frames(1);
  press(id(detail()->ID, "Remove"));
  press(id(window("Remove mod package?")->ID, "Remove"));
  EXPECT_EQ(mods->mp->package_count(nullptr), 1);
  // Removing b leaves a alone at index 0, so a selection of 1 would point past the end.
  EXPECT_EQ(model->mod_package_selected, 0);
}

TEST_F(Panel, TheAuthorLineLinksInTextOrderAndTheSourceLink) {
  mods->install(feature_package("demo")
                    .set("author", "\"Ann and Bob\"")
                    .set("source_url", "\"https://example.org/src\"")
                    .add("author_link", "name = \"Bob\"\nurl = \"https://example.org/bob\"")
                    .add("author_link", "name = \"Ann\"\nurl = \"https://example.org/ann\""),
                "demo");
  open(mods->mp);
  // The first link drawn is Ann's, the second Bob's.
  press(id(id(detail()->ID, 0), "Ann"));
  // The manifest names Bob first. That scope 0 holds Ann shows the links are numbered by where the
  // names stand in the author text.
  EXPECT_EQ(urls(1), "https://example.org/ann\n");
  press(id(id(detail()->ID, 1), "Bob"));
  // The log grows through the test, so each comparison also confirms that the earlier addresses
  // were opened once and in order.
  EXPECT_EQ(urls(2), "https://example.org/ann\nhttps://example.org/bob\n");
  press(id(id(detail()->ID, "source"), "Project page"));
  EXPECT_EQ(urls(3), "https://example.org/ann\nhttps://example.org/bob\nhttps://example.org/src\n");
}

// A package row whose links are not web addresses, as no manifest may hold.
int odd_get(void *, int index, LatticeLauncherCModPackage *out) {
  if (index != 0) return 0;
  *out = LatticeLauncherCModPackage{};
  std::strcpy(out->id, "odd");
  std::strcpy(out->name, "Odd");
  std::strcpy(out->author, "Eve");
  // The link's name equals the author text, so a link is there to be pressed and the refusal must
  // come from its address.
  std::strcpy(out->author_links[0].name, "Eve");
  std::strcpy(out->author_links[0].url, "file:///etc/passwd");
  out->author_link_count = 1;
  std::strcpy(out->source_url, "javascript:alert(1)");
  return 1;
}

TEST_F(Panel, OnlyWebAddressesAreOpened) {
  // Every slot but the two set below is null, so the panel has to draw a package without them.
  LatticeLauncherCModProvider odd{};
  odd.package_count = [](void *) { return 1; };
  odd.package_get = odd_get;
  open(&odd);
  press(id(id(detail()->ID, 0), "Eve"));
  press(id(id(detail()->ID, "source"), "Project page"));
  // Then a real one: it is the only line the opener logs.
  mods->install(feature_package("web").set("author", "\"Web\"").add("author_link",
                                                                      "name = \"Web\"\nurl = \"http://example.org/\""),
                "web");
  model->mod_provider = mods->mp;
  frames(2);
  press(id(id(detail()->ID, 0), "Web"));
  // The opener runs on its own, so the absence of a line cannot be waited for. The accepted
  // address is opened last as a marker, and a line from either earlier press would make the exact
  // comparison fail.
  EXPECT_EQ(urls(1), "http://example.org/\n");
  // More frames give a late line from the earlier presses time to appear before the log is read
  // once more.
  frames(20);
  EXPECT_EQ(log("urls.log"), "http://example.org/\n");
}

TEST_F(Panel, ChoosingAnInstalledVersion) {
  const ManifestBuilder b = feature_package("demo").add("feature", feature_block("main", "Main"));
  mods->install(b, "demo", "1.0.0");
  mods->install(b, "demo", "2.0.0");
  open(mods->mp);
  press(id(detail()->ID, "##mod_version"));
  ImGuiWindow *combo = window("##Combo_00");
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(combo->Active);
  // The versions are drawn in the scope of their index, with 1.0.0 at 0.
  press(id(id(combo->ID, 0), "1.0.0"));
  LatticeLauncherCModPackage row{};
  // Read back through the provider, so the check covers the version the runtime now uses and not
  // just what the combo shows.
  ASSERT_EQ(mods->mp->package_get(nullptr, 0, &row), 1);
  EXPECT_STREQ(row.version, "1.0.0");
  EXPECT_STREQ(model->mod_status, "");
}

}  // namespace
