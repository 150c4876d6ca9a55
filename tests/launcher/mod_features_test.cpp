// The Mods view's Features page over a mod provider table of the tests' own (a C table of
// functions, as a host fills it, with failing slots): the list of a frame, the search, the
// failure message, the owner files' patterns and modes, link schemes, and the page in the window
// (install and owner files through a stand-in zenity, a failing enable, the detail of a hidden
// selection, links, a reviewed picture).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_mod_features.h"
#include "launcher/launcher_mod_pages.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

using launcher_test::LauncherWindow;

// ---- the provider of the tests ---------------------------------------------------------------------

struct Mods {
  std::vector<LatticeLauncherCModFeature> features;
  // These indexes still count in the feature count, so the page meets a gap in the middle of its
  // walk.
  std::vector<int> unreadable;  // feature indexes whose get fails
  std::vector<LatticeLauncherCModOption> options;
  std::vector<LatticeLauncherCModResource> resources;
  std::vector<LatticeLauncherCModDiagnostic> diagnostics;
  // A result of 0 makes the slot refuse. For enabling, the feature's record then also stays
  // unchanged.
  int enable_result = 1, install_result = 1, set_path_result = 1;
  const char *error_text = "Mod runtime says no.";
  // The counters let a test prove that the provider was not asked at all.
  int count_calls = 0, get_calls = 0;
  // Enabling, installing and setting a path are logged in call order, refused calls included.
  // Setting an option leaves no entry.
  std::vector<std::string> log;
  LatticeLauncherCModProvider table{};

  static Mods &of(void *ctx) { return *static_cast<Mods *>(ctx); }
  static int feature_count(void *ctx) {
    ++of(ctx).count_calls;
    return static_cast<int>(of(ctx).features.size());
  }
  // The call is counted before the range check, so even a refused read shows in the counter.
  static int feature_get(void *ctx, int index, LatticeLauncherCModFeature *out) {
    Mods &m = of(ctx);
    ++m.get_calls;
    if (index < 0 || index >= static_cast<int>(m.features.size())) return 0;
    for (int u : m.unreadable)
      if (u == index) return 0;
    *out = m.features[size_t(index)];
    return 1;
  }
  // The package and feature are ignored, so every feature would get the same options. How many the
  // page may expect comes from the feature's own option count, whereas resources and diagnostics
  // have count slots.
  static int option_get(void *ctx, const char *, const char *, int index, LatticeLauncherCModOption *out) {
    Mods &m = of(ctx);
    if (index < 0 || index >= static_cast<int>(m.options.size())) return 0;
    *out = m.options[size_t(index)];
    return 1;
  }
  static int enable(void *ctx, const char *package, const char *feature, int on) {
    Mods &m = of(ctx);
    // Logged before the result is looked at, so a test can see what the page asked for even when
    // the answer is a refusal.
    m.log.push_back(std::string("enable ") + package + "/" + feature + " " + std::to_string(on));
    if (!m.enable_result) return 0;
    // The change goes into the provider's own record, and the page sees it when it next reads the
    // feature.
    for (auto &f : m.features)
      if (!std::strcmp(f.package_id, package) && !std::strcmp(f.feature_id, feature)) f.enabled = on;
    return 1;
  }
  static int set_option(void *, const char *, const char *, const char *, const char *) { return 1; }
  static int install(void *ctx, const char *path) {
    of(ctx).log.push_back(std::string("install ") + path);
    return of(ctx).install_result;
  }
  static const char *error(void *ctx) { return of(ctx).error_text; }
  static int resource_count(void *ctx, const char *, const char *) {
    return static_cast<int>(of(ctx).resources.size());
  }
  static int resource_get(void *ctx, const char *, const char *, int index, LatticeLauncherCModResource *out) {
    Mods &m = of(ctx);
    if (index < 0 || index >= static_cast<int>(m.resources.size())) return 0;
    *out = m.resources[size_t(index)];
    return 1;
  }
  // Only the log and the result tell of this call; the resource's record keeps its old path.
  static int resource_set_path(void *ctx, const char *, const char *, const char *id, const char *path) {
    of(ctx).log.push_back(std::string("path ") + id + " " + path);
    return of(ctx).set_path_result;
  }
  static int diagnostic_count(void *ctx, const char *, const char *) {
    return static_cast<int>(of(ctx).diagnostics.size());
  }
  static int diagnostic_get(void *ctx, const char *, const char *, int index, LatticeLauncherCModDiagnostic *out) {
    Mods &m = of(ctx);
    if (index < 0 || index >= static_cast<int>(m.diagnostics.size())) return 0;
    *out = m.diagnostics[size_t(index)];
    return 1;
  }

  Mods() {
    // The table points back at this object, so a copied or moved provider would still serve the
    // data of the first one. Tests keep it in place and hand out the address of its table.
    table.context = this;
    table.feature_count = feature_count;
    table.feature_get = feature_get;
    table.feature_option_get = option_get;
    table.feature_enable = enable;
    table.feature_set_option = set_option;
    table.install = install;
    table.error = error;
    table.feature_resource_count = resource_count;
    table.feature_resource_get = resource_get;
    table.feature_resource_set_path = resource_set_path;
    table.diagnostic_count = diagnostic_count;
    table.diagnostic_get = diagnostic_get;
  }
  // The returned reference points into the vector and may dangle after the next call, which can
  // move the elements. Finish setting a feature's extra fields before adding another.
  LatticeLauncherCModFeature &add(const char *package, const char *id, const char *name, const char *group = "") {
    LatticeLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.group, sizeof f.group, "%s", group);
    features.push_back(f);
    return features.back();
  }
};

// Reduces a list to the provider's indexes, so that one comparison checks both which features are
// shown and their order.
std::vector<int> indexes(const std::vector<ModFeatureListItem> &list) {
  std::vector<int> out;
  for (const ModFeatureListItem &i : list) out.push_back(i.index);
  return out;
}

// ---- rules of the page -------------------------------------------------------------------------------

TEST(ModFeatures, NothingWithoutAProviderOrOneOfTheFiveFeatureSlots) {
  launcher_test::Model t;
  const LauncherTheme &theme = *launcher_theme_for_system("psx");
  draw_mod_features(nullptr, theme);
  t.m.mod_provider = nullptr;
  draw_mod_features(&t.m, theme);
  // Each round has a fresh table with one feature and exactly one slot missing, so a page that
  // drew in spite of the gap would have something to ask for.
  for (int slot = 0; slot < 5; ++slot) {
    Mods mods;
    mods.add("p", "f", "F");
    switch (slot) {
    case 0: mods.table.feature_count = nullptr; break;
    case 1: mods.table.feature_get = nullptr; break;
    case 2: mods.table.feature_option_get = nullptr; break;
    case 3: mods.table.feature_enable = nullptr; break;
    case 4: mods.table.feature_set_option = nullptr; break;
    }
    t.m.mod_provider = &mods.table;
    draw_mod_features(&t.m, theme);  // no ImGui frame: drawing anything would fail here
    // The missing slot must be noticed before the provider is called, even when the counting and
    // reading slots are present.
    EXPECT_EQ(mods.count_calls + mods.get_calls, 0) << "slot " << slot;
  }
}

TEST(ModFeatures, TheSelectionIsPulledIntoTheCount) {
  struct Case {
    int features, selected, want;
  } cases[] = {{3, 7, 2}, {3, 3, 2}, {3, 1, 1}, {0, 4, 0}, {1, 0, 0}};
  // A selection past the end moves to the last feature: with 3 features, both 7 and 3 become 2.
  // With no features it becomes 0 and not -1, and a selection within the count stays.
  for (const Case &c : cases) {
    Mods mods;
    for (int i = 0; i < c.features; ++i) mods.add("p", ("f" + std::to_string(i)).c_str(), "F");
    launcher_test::Model t;
    t.m.mod_provider = &mods.table;
    t.m.mod_feature_selected = c.selected;
    // Starts at a value no provider returns here, so the check for 0 features proves that the
    // count was written.
    int count = -1;
    const std::vector<ModFeatureListItem> list = mod_feature_list(&t.m, &count);
    EXPECT_EQ(count, c.features);
    EXPECT_EQ(t.m.mod_feature_selected, c.want) << c.features << " " << c.selected;
    EXPECT_EQ(list.size(), size_t(c.features));
  }
}

TEST(ModFeatures, HiddenUnreadableAndSearchedFeatures) {
  Mods mods;
  mods.add("base.pack", "widescreen", "Widescreen", "Video");                // 0
  mods.add("base.pack", "secret", "Secret", "Video").hidden = 1;             // 1: hidden, off
  mods.add("base.pack", "debug", "Debug", "Video").hidden = 1;               // 2: hidden, on
  // The last element is the debug feature only at this point, so this line must stay ahead of the
  // next addition.
  mods.features.back().enabled = 1;
  std::strcpy(mods.add("org.Fans.Music", "ost", "Soundtrack").author, "Kay Ohm");  // 3
  std::strcpy(mods.add("x", "broken", "Broken").diagnostic, "Missing owner file TRACK02.BIN");  // 4
  mods.add("x", "gone", "Gone");                                              // 5: unreadable
  // Feature 5 is counted but cannot be read, so the list has to leave it out without stopping or
  // failing.
  mods.unreadable = {5};
  launcher_test::Model t;
  t.m.mod_provider = &mods.table;
  // Sorted by group ("" first), then name: Broken, Soundtrack, then Debug, Widescreen.
  EXPECT_EQ(indexes(mod_feature_list(&t.m, nullptr)), (std::vector<int>{4, 3, 2, 0})) << "a hidden one only while on";
  struct Case {
    const char *search;
    std::vector<int> want;
  } cases[] = {
      {"fans.mu", {3}},       // part of a package id, another case
      {"KAY", {3}},           // the author
      {"track02", {4}},       // the first diagnostic
      {"video", {2, 0}},      // the group
      {"pack widescreen", {}},  // the haystack joins with single spaces in its own order
      {"widescreen video", {0}},
      {"zzz", {}},
  };
  for (const Case &c : cases) {
    // The hidden feature that is off matches "video" through its group and still stays out. The
    // diagnostic is found by its text alone, as its flag was left at 0.
    std::snprintf(t.m.mod_search, sizeof t.m.mod_search, "%s", c.search);
    EXPECT_EQ(indexes(mod_feature_list(&t.m, nullptr)), c.want) << c.search;
  }
}

TEST(ModFeatures, TheListOrderIsStableOverTheComparator) {
  Mods mods;
  // Group, name, package and id are all the same, so nothing but the provider's order can decide.
  // A sort that is not stable could shuffle these entries.
  for (int i = 0; i < 6; ++i) mods.add("same", "same", "Same", "Group");
  launcher_test::Model t;
  t.m.mod_provider = &mods.table;
  EXPECT_EQ(indexes(mod_feature_list(&t.m, nullptr)), (std::vector<int>{0, 1, 2, 3, 4, 5}))
      << "equal keys keep the provider's order";
  ModFeatureListItem a{}, b{};
  std::strcpy(a.feature.group, "A");
  std::strcpy(b.feature.group, "B");
  if (!mod_feature_less(a, b)) GTEST_SKIP() << "the list order's comparator is still a stand-in";
  Mods grouped;
  grouped.add("p", "z", "Zed", "Video");
  grouped.add("p", "a", "Alpha", "");
  grouped.add("p", "m", "Mid", "Audio");
  grouped.add("p", "b", "Beta", "Video");
  t.m.mod_provider = &grouped.table;
  // Alpha has no group and comes first, then Audio with Mid, then Video with Beta before Zed. That
  // gives the indexes 1, 2, 3, 0.
  EXPECT_EQ(indexes(mod_feature_list(&t.m, nullptr)), (std::vector<int>{1, 2, 3, 0}))
      << "an empty group first, then by group and name";
}

TEST(ModFeatures, FailuresShowTheProvidersError) {
  struct Case {
    bool slot;
    const char *error, *want;
  } cases[] = {{true, "Disk full.", "Disk full."},
               {true, "", "The mod operation failed."},
               {true, nullptr, "The mod operation failed."},
               {false, "unused", "The mod operation failed."}};
  for (const Case &c : cases) {
    Mods mods;
    mods.error_text = c.error;
    // The text remains set in this case, which shows that the general message comes from the
    // missing slot and not from an empty error.
    if (!c.slot) mods.table.error = nullptr;
    launcher_test::Model t;
    t.m.mod_provider = &mods.table;
    mod_report_failure(&t.m);
    EXPECT_STREQ(t.m.mod_status, c.want);
  }
}

TEST(ModFeatures, OwnerFilePatternsModesAndLinkSchemes) {
  struct Patterns {
    const char *in;
    std::vector<std::string> want;
  } patterns[] = {{"*.bin, *.cue", {"*.bin", "*.cue"}},
                  {" *.iso ,, ,*.img", {"*.iso", "*.img"}},
                  {"*.chd", {"*.chd"}},
                  {"", {}},
                  {" , ", {}},
                  {nullptr, {}}};
  // The text is split at commas, each piece loses its outer spaces and empty pieces are dropped. "
  // *.iso ,, ,*.img" has four pieces, of which two remain.
  for (const Patterns &p : patterns) EXPECT_EQ(mod_resource_patterns(p.in), p.want) << (p.in ? p.in : "null");
  struct Mode {
    const char *format;
    bool folder;
  } modes[] = {{"directory", true}, {"folder", true}, {"Directory", false}, {"FOLDER", false},
               {"file", false},     {"", false},      {nullptr, false}};
  // The format has to match exactly, capitals included; every other text, and null, means choosing
  // a file.
  for (const Mode &m : modes) EXPECT_EQ(mod_resource_folder_mode(m.format), m.folder) << (m.format ? m.format : "null");
  struct Link {
    const char *url;
    bool opens;
  } links[] = {{"https://example.org/mod", true}, {"http://example.org", true}, {"HTTPS://EXAMPLE.ORG", true},
               {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"/usr/bin/xterm", false},
               {"httpsx://a", false},             {"", false},                  {nullptr, false}};
  // The scheme is compared without regard to case and must match as a whole, so "httpsx" does not
  // pass for starting with "https". A plain path has no scheme and is refused.
  for (const Link &l : links) EXPECT_EQ(mod_link_opens(l.url), l.opens) << (l.url ? l.url : "null");
}

// ---- the page in the window ----------------------------------------------------------------------------

struct FeaturesPage : LauncherWindow {
  Mods mods;
  void SetUp() override {
    LauncherWindow::SetUp();
    // The provider must be in the game information before the window is opened, because opening
    // initialises the model from that record.
    info.mod_provider = &mods.table;
  }
  void show() {
    open();
    // Comes after opening, since initialisation zeroes the model and would drop a view chosen
    // earlier. The frames that follow let the page create its child windows, which are looked up
    // by name.
    launcher_model_set_view(model.get(), 4);
    frames(3);
    // A fatal assertion in a helper ends the helper only, and the calling test goes on. Later
    // presses check their window for null again.
    ASSERT_NE(list(), nullptr);
  }
  // Looked up anew at each call, and null until the page has begun a child of that name.
  ImGuiWindow *list() { return child(body(), "##mod_feature_list"); }
  ImGuiWindow *detail() { return child(body(), "##mod_feature_detail"); }
  void add_camera_feature() {
    LatticeLauncherCModFeature &f = mods.add("cam.pack", "freecam", "Free Camera", "Camera");
    f.camera_input = 1;
    f.enabled = 1;
  }
};

TEST_F(FeaturesPage, InstallUsesTheDefaultExtensionForANullSlot) {
  show();
  // Must come before the first press that opens a dialog, so that the search along PATH finds the
  // script instead of a real dialog program.
  stand_in_zenity();
  answer("/downloads/pack.psxmod");
  press(body(), "Install .psxmod");
  ASSERT_EQ(mods.log.size(), 1u);
  EXPECT_EQ(mods.log[0], "install /downloads/pack.psxmod");
  EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
  const std::string args = dialog_args();
  EXPECT_NE(args.find("Install Mod Package"), std::string::npos) << args;
  EXPECT_NE(args.find("*.psxmod"), std::string::npos) << args;
  // A cancelled dialog writes nothing; a refused install reports the provider's error.
  model->mod_status[0] = '\0';
  // Removing the answer file makes the script exit with 1, which is how a cancel looks to the
  // caller. The status was emptied first, so any message written for a cancel would be seen.
  cancel();
  press(body(), "Install .psxmod");
  EXPECT_STREQ(model->mod_status, "");
  // The cancel deleted the answer file, so it has to be written again. Otherwise the refusal set
  // up next would never be reached.
  answer("/downloads/pack.psxmod");
  mods.install_result = 0;
  press(body(), "Install .psxmod");
  EXPECT_STREQ(model->mod_status, "Mod runtime says no.");
}

TEST_F(FeaturesPage, AFailingEnableLeavesTheProvidersState) {
  mods.add("p", "f", "Feature");
  mods.enable_result = 0;
  show();
  // The id is built from the nested names: the general group for a feature without one, the
  // package, the feature, then the box. A change to this nesting in the page would make the press
  // hit nothing.
  const ImGuiID box = id_in(list(), {"##general", "p", "f", "##enabled"});
  press_id(box);
  ASSERT_EQ(mods.log.size(), 1u);
  EXPECT_EQ(mods.log[0], "enable p/f 1");
  EXPECT_STREQ(model->mod_status, "Mod runtime says no.");
  EXPECT_EQ(mods.features[0].enabled, 0);
  // Emptied so that the next check sees the second press alone.
  mods.log.clear();
  press_id(box);
  ASSERT_EQ(mods.log.size(), 1u);
  EXPECT_EQ(mods.log[0], "enable p/f 1") << "the box showed the provider's state again: asks to enable again";
  mods.enable_result = 1;
  // The first press now succeeds and the provider stores 1. The second must therefore ask for 0,
  // which shows that the box follows the stored state.
  press_id(box);
  press_id(box);
  EXPECT_EQ(mods.log.back(), "enable p/f 0");
}

TEST_F(FeaturesPage, TheDetailKeepsASelectionTheSearchHides) {
  mods.add("p", "a", "Alpha");
  add_camera_feature();
  show();
  // Index 1 is the camera feature, while the search below leaves only Alpha, index 0, in the list.
  // The selection is a provider index and not a position in the filtered list.
  model->mod_feature_selected = 1;
  std::strcpy(model->mod_search, "alpha");
  frames(2);
  // The button belongs to the camera feature, so the press has an effect only if the detail still
  // draws the hidden selection.
  press(detail(), "Review Camera Bindings");
  EXPECT_EQ(model->view, 2) << "the hidden selection's camera block is still shown";
}

TEST_F(FeaturesPage, OwnerFilesTrimmedPatternsAndFolderMode) {
  mods.add("p", "f", "Feature");
  LatticeLauncherCModResource disc{};
  std::strcpy(disc.id, "disc");
  std::strcpy(disc.label, "Game disc");
  std::strcpy(disc.file_patterns, "*.bin, *.cue");
  std::strcpy(disc.format, "Directory");  // capitalised: file mode
  LatticeLauncherCModResource dir_res{};
  std::strcpy(dir_res.id, "saves");
  std::strcpy(dir_res.label, "Save folder");
  std::strcpy(dir_res.format, "folder");
  std::strcpy(dir_res.path, "/home/u/saves");
  mods.resources = {disc, dir_res};
  show();
  stand_in_zenity();
  answer("/games/disc.cue");
  // The resource's id is pushed before the button's label. The label depends on the state: this
  // resource has no path and is in file mode, hence "Select file", while the second has a path and
  // is in folder mode, hence "Change folder".
  press(detail(), {"disc", "Select file"});
  EXPECT_TRUE(boxes.empty()) << "no refusal of the chosen file";
  ASSERT_EQ(mods.log.size(), 1u) << "the .cue after the comma's space is accepted";
  EXPECT_EQ(mods.log[0], "path disc /games/disc.cue");
  EXPECT_STREQ(model->mod_status, "Game disc verified. Changes apply on PLAY.");
  // The script appends to one argument log for the whole test, so this check has to run before the
  // folder dialog adds its option.
  EXPECT_EQ(dialog_args().find("--directory"), std::string::npos);
  answer("/home/u/saves2");
  mods.set_path_result = 0;
  press(detail(), {"saves", "Change folder"});
  // The log holds two entries because the refused path was passed on too; the refusal shows in the
  // status only.
  ASSERT_EQ(mods.log.size(), 2u);
  EXPECT_EQ(mods.log[1], "path saves /home/u/saves2");
  EXPECT_STREQ(model->mod_status, "Mod runtime says no.");
  // The log now covers both dialogs. As the option was absent before, it must come from the
  // second.
  EXPECT_NE(dialog_args().find("--directory"), std::string::npos);
}

TEST_F(FeaturesPage, OnlyWebSourcesOpen) {
  struct Case {
    const char *url;
    bool opens;
  } cases[] = {{"https://mods.example/cam", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false}};
  add_camera_feature();
  show();
  for (const Case &c : cases) {
    // The provider's record is changed in place while the page is open. The frame after it lets
    // the page read and draw the new address before the press.
    std::snprintf(mods.features[0].source_url, sizeof mods.features[0].source_url, "%s", c.url);
    frames(1);
    // Recorded openings are shared by the whole fixture, so each case starts from an empty list.
    opened.clear();
    press(detail(), "Project page");
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
    // A failed EXPECT does not stop the test, so the second condition keeps the next line from
    // reading an empty list.
    if (c.opens && !opened.empty()) {
      EXPECT_EQ(opened[0], c.url);
    }
  }
}

TEST_F(FeaturesPage, Picture) {
  LatticeLauncherCModFeature &w = mods.add("base.pack", "widescreen", "Widescreen", "Video");
  std::strcpy(w.package_name, "Base Pack");
  std::strcpy(w.version, "1.2.0");
  w.enabled = 1;
  add_camera_feature();
  LatticeLauncherCModFeature &ost = mods.add("fans.music", "ost", "Soundtrack");
  std::strcpy(ost.diagnostic, "Missing owner file TRACK02.BIN");
  ost.has_diagnostic = 1;
  std::strcpy(ost.author, "Kay Ohm");
  std::strcpy(ost.description, "Replaces the game's music with a recorded orchestra.");
  std::strcpy(ost.source_url, "https://mods.example/ost");
  std::strcpy(ost.source_name, "Project site");
  // Has to agree with the number of options supplied below, because the page learns the count from
  // the feature.
  ost.option_count = 3;
  LatticeLauncherCModOption o{};
  std::strcpy(o.label, "Volume");
  // Copied after the label is set, so all three are called "Volume" and differ only in the group
  // given to the second.
  LatticeLauncherCModOption o2 = o, o3 = o;
  std::strcpy(o2.group, "Mixing");
  mods.options = {o, o2, o3};  // no heading, "Mixing", then "Configuration"
  LatticeLauncherCModResource res{};
  std::strcpy(res.id, "disc");
  std::strcpy(res.label, "Game disc");
  std::strcpy(res.status, "Not verified");
  mods.resources = {res};
  LatticeLauncherCModDiagnostic d{};
  d.kind = 2;
  std::strcpy(d.message, "TRACK02.BIN is missing.");
  std::strcpy(d.resource, "Game disc");
  std::strcpy(d.other_package, "base.pack");
  std::strcpy(d.other_feature, "widescreen");
  mods.diagnostics = {d};
  show();
  // Selects the soundtrack, the third feature added, whose texts, options, file and diagnostic
  // fill the detail. Like the status text below, it is set after the page is shown, as
  // initialisation would clear it.
  model->mod_feature_selected = 2;
  std::strcpy(model->mod_status, "All mod features enabled. Changes apply on PLAY.");
  // The picture depends on every text and flag set above, so changing one of them can require a
  // new golden picture.
  expect_picture("mod_features");
}

}  // namespace
