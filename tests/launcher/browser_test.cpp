// The built-in file browser: its pattern test, the listing of a real folder with odd entries, the
// start folder, its buttons and fields in the window, the routing of an accepted file by kind,
// and the request that prefers the native dialog (a stand-in zenity) and falls back to the
// browser only when no dialog program exists.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tests/launcher/wizard_window.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::set_env;

TEST(BuiltinPickerMatches, PatternsByNameAlone) {
  struct Case {
    std::vector<std::string> patterns;
    const char *path;
    bool accepted;
  } cases[] = {
      {{}, "/d/README", true},
      {{"*.*"}, "/d/README", true},
      {{"*"}, "/d/README", true},
      {{""}, "/d/a.x", true},
      {{"*.cue"}, "/d/GAME.CUE", true},
      {{"*.CUE"}, "/d/game.cue", true},
      {{"*.cue"}, "/d/game.cue.bak", false},
      {{"*.cue"}, "/d/x.cue/inner.bin", false},  // the folder's name does not count
      {{"cue"}, "/d/cue", true},
      {{"cue"}, "/d/GAME.CUE", false},
      {{"*.cue;*.bin"}, "/d/a.bin", false},      // never split at ';'
      {{"*.cue,*.bin"}, "/d/a.bin", false},      // nor at ','
      {{"*.cue;*.bin"}, "/d/a.cue;*.bin", true},
      {{"a?c"}, "/d/abc", false},                // '?' is a plain character
      {{"*a*c"}, "/d/xabc", false},              // so is an inner '*'
      {{"*a*c"}, "/d/xa*c", true},
      {{"*.bin", "*.rom"}, "/d/SCPH1001.ROM", true},
      {{"*.bin", "*.rom"}, "/d/bios.img", false},
  };
  for (const Case &c : cases) {
    g_rom_picker.patterns = c.patterns;
    EXPECT_EQ(builtin_picker_matches(c.path), c.accepted) << c.path;
  }
  g_rom_picker = BuiltinPickerState{};
}

// A folder with the odd entries a user's has: upper-case and lower-case names, a folder with a
// file's name, a link to a folder, a broken link, a name that is not UTF-8 and names without dots.
struct OddFolder {
  testsupport::TempDir t;
  std::string d = t.path() + "/games";
  OddFolder() {
    fs::create_directories(d + "/x.cue");
    fs::create_directories(d + "/zdir");
    fs::create_directory_symlink(d + "/zdir", d + "/alink");
    fs::create_symlink(d + "/gone.cue", d + "/broken.cue");
    for (const char *f : {"GAME.CUE", "b.bin", "C.bin", "notes.txt", "README", "cue", "\xFF\xFE.bin"})
      testsupport::write_text(d + "/" + f, "x");
  }
  std::string operator/(const char *name) const { return d + "/" + name; }
};

struct Browser : launcher_test::WizardWindow {
  // Opens the browser of the kind with patterns in its own modal (no dialog program exists).
  void browse(int kind, std::vector<const char *> patterns, const char *description = nullptr) {
    request_file_picker(model.get(), kind, "Pick", patterns.empty() ? nullptr : patterns.data(),
                        int(patterns.size()), description, false);
    ASSERT_TRUE(g_rom_picker.open);
    frames(2);
  }
  const char *host() const {
    return g_rom_picker.kind == kPickBios            ? "Select BIOS file##builtin"
           : g_rom_picker.kind == kPickToolchainZip ? "Select toolchain zip##builtin"
                                                    : "Select game file##builtin";
  }
  void press_in(const char *label) { press(host(), label); }
  // Typed into a field: the text set, the field activated, Enter pressed.
  void type_enter(const char *field) {
    ImGuiWindow *w = window(host());
    ASSERT_NE(w, nullptr);
    ImGui::ActivateItemByID(ImHashStr(field, 0, w->ID));
    frames(2);
    for (const bool down : {true, false}) {
      launcher_test::push_key(p, SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, down);
      frames(2);
    }
  }
};

TEST(BuiltinPickerListing, FoldersFirstThenFoldedNamesAndNoBrokenLinks) {
  OddFolder f;
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> want;  // a trailing '/' marks a folder
  } cases[] = {
      {{"*.cue", "*.bin"}, {"alink/", "x.cue/", "zdir/", "b.bin", "C.bin", "GAME.CUE", "\xFF\xFE.bin"}},
      {{"cue"}, {"alink/", "x.cue/", "zdir/", "cue"}},
      {{"*.*"}, {"alink/", "x.cue/", "zdir/", "b.bin", "C.bin", "cue", "GAME.CUE", "notes.txt", "README", "\xFF\xFE.bin"}},
      {{}, {"alink/", "x.cue/", "zdir/", "b.bin", "C.bin", "cue", "GAME.CUE", "notes.txt", "README", "\xFF\xFE.bin"}},
  };
  for (const Case &c : cases) {
    g_rom_picker.patterns = c.patterns;
    std::vector<PickerEntry> got;
    ASSERT_TRUE(builtin_picker_list(f.d.c_str(), got));
    std::vector<std::string> names;
    for (const PickerEntry &e : got) {
      names.push_back(e.path.filename().string() + (e.is_directory ? "/" : ""));
      EXPECT_EQ(e.path.string(), f / e.path.filename().string().c_str());
    }
    EXPECT_EQ(names, c.want) << (c.patterns.empty() ? "no patterns" : c.patterns[0]);
  }
  std::vector<PickerEntry> none;
  EXPECT_FALSE(builtin_picker_list((f.d + "/missing").c_str(), none));
  EXPECT_FALSE(builtin_picker_list((f / "README").c_str(), none)) << "a file is no folder";
  g_rom_picker = BuiltinPickerState{};
}

TEST_F(Browser, ANativeDialogNeverOpensTheBrowser) {
  open();
  model->setup_open = false;
  OddFolder f;
  dialog_answers("");  // cancelled
  const char *const cues[] = {"*.cue"};
  request_file_picker(model.get(), kPickGameFile, "Pick a disc", cues, 1, "Discs", false);
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_NE(dialog_args().find("Pick a disc"), std::string::npos);
  dialog_answers(f / "README");  // refused by the dialog's own check
  request_file_picker(model.get(), kPickGameFile, "Pick a disc", cues, 1, "Discs", false);
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_FALSE(model->rom_set);
  EXPECT_EQ(launcher_test::g_wizard_boxes.size(), 1u) << "the dialog's own warning";
  dialog_answers(f / "GAME.CUE");
  request_file_picker(model.get(), kPickGameFile, "Pick a disc", cues, 1, "Discs", false);
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_STREQ(model->rom_path, (f / "GAME.CUE").c_str());
  // The dialog program missing: the browser, in its own modal.
  no_dialog();
  request_file_picker(model.get(), kPickGameFile, "Pick a disc", cues, 1, "Discs", false);
  EXPECT_TRUE(g_rom_picker.open);
  EXPECT_FALSE(g_rom_picker.hosted_in_wizard);
  frames(2);
  EXPECT_TRUE(drawn("Select game file##builtin"));
}

TEST_F(Browser, WhereItStarts) {
  OddFolder f;
  open();
  model->setup_open = false;
  const std::string bios = f / "b.bin";
  launcher_model_set_bios_path(model.get(), bios.c_str());
  ASSERT_STREQ(model->settings.bios_path, bios.c_str());
  request_bios_picker(model.get(), "Pick a BIOS", false);
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_STREQ(g_rom_picker.folder, f.d.c_str()) << "the BIOS file's folder";
  EXPECT_STREQ(g_rom_picker.file, bios.c_str()) << "with the file chosen";
  EXPECT_TRUE(g_rom_picker.focus_file_field);
  EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(g_rom_picker.description, "BIOS image (.bin .rom)");
  EXPECT_STREQ(g_rom_picker.title, "Pick a BIOS");

  // The kinds' fallbacks in order: the disc hint (game file only), the AppImage's folder, HOME,
  // the working folder.
  const std::string here = fs::current_path().string();
  struct Case {
    int kind;
    const char *hint, *appimage, *home;
    std::string folder, file;
    const char *title;
  } cases[] = {
      {kPickGameFile, "GAME.CUE", nullptr, nullptr, f.d, f / "GAME.CUE", "Select game file"},
      {kPickDiscSlot, "GAME.CUE", nullptr, "zdir", f / "zdir", "", "Select game file"},
      {kPickGameFile, "x.cue", "x.cue/app.AppImage", "zdir", f / "x.cue", "", "Select game file"},
      {kPickGameFile, nullptr, "missing/app.AppImage", "zdir", f / "zdir", "", "Select game file"},
      {kPickToolchainZip, nullptr, nullptr, "zdir", f / "zdir", "", "Select toolchain zip"},
      {kPickBios, nullptr, nullptr, "zdir", f / "zdir", "", "Select BIOS file"},
      {kPickBios, nullptr, nullptr, "missing", here, "", "Select BIOS file"},
      {kPickBios, nullptr, nullptr, nullptr, here, "", "Select BIOS file"},
  };
  model->settings.bios_path[0] = 0;
  for (const Case &c : cases) {
    set_env("LATTICE_DISC_HINT", c.hint ? (f / c.hint).c_str() : nullptr);
    set_env("LATTICE_APPIMAGE_PATH", c.appimage ? (f / c.appimage).c_str() : nullptr);
    set_env("HOME", c.home ? (f / c.home).c_str() : nullptr);
    std::strcpy(g_rom_picker.file, "half-typed");
    open_builtin_file_picker(model.get(), c.kind, "", nullptr, 0, nullptr, false);
    EXPECT_EQ(g_rom_picker.folder, c.folder) << c.kind << " " << (c.home ? c.home : "-");
    EXPECT_EQ(g_rom_picker.file, c.file) << c.kind;
    EXPECT_STREQ(g_rom_picker.title, c.title);
    EXPECT_EQ(g_rom_picker.kind, c.kind);
  }
}

TEST_F(Browser, FoldersUpHomeAndTheListing) {
  OddFolder f;
  set_env("HOME", (f / "zdir").c_str());
  open();
  model->setup_open = false;
  browse(kPickGameFile, {"*.cue"}, "Discs");
  EXPECT_STREQ(g_rom_picker.folder, (f / "zdir").c_str());
  // A folder typed and committed.
  std::strcpy(g_rom_picker.folder, (f / "nowhere").c_str());
  type_enter("##builtin_picker_directory");
  EXPECT_STREQ(g_rom_picker.error, "That folder does not exist or cannot be opened.");
  EXPECT_STREQ(g_rom_picker.folder, (f / "nowhere").c_str()) << "the typed text stays";
  std::strcpy(g_rom_picker.folder, f.d.c_str());
  type_enter("##builtin_picker_directory");
  EXPECT_STREQ(g_rom_picker.error, "");
  // A linked folder opens as a folder; a file row fills the file field.
  press_entry(host(), "[Folder] alink", f / "alink");
  EXPECT_STREQ(g_rom_picker.folder, (f / "alink").c_str());
  press_in("Up");
  EXPECT_STREQ(g_rom_picker.folder, f.d.c_str());
  press_entry(host(), "GAME.CUE", f / "GAME.CUE");
  EXPECT_STREQ(g_rom_picker.file, (f / "GAME.CUE").c_str());
  press_in("Home");
  EXPECT_STREQ(g_rom_picker.folder, (f / "zdir").c_str());
  EXPECT_STREQ(g_rom_picker.file, "") << "a folder change clears the file";
  // Up at the root changes nothing.
  std::strcpy(g_rom_picker.folder, "/");
  std::strcpy(g_rom_picker.file, (f / "GAME.CUE").c_str());
  frames(1);
  press_in("Up");
  EXPECT_STREQ(g_rom_picker.folder, "/");
  EXPECT_STREQ(g_rom_picker.file, (f / "GAME.CUE").c_str());
  // A folder that vanishes under the browser (root enters any folder: a vanished one stands in
  // for one that cannot be read).
  fs::create_directories(f / "soon_gone");
  std::strcpy(g_rom_picker.folder, (f / "soon_gone").c_str());
  frames(2);
  EXPECT_STREQ(g_rom_picker.error, "");
  fs::remove(f / "soon_gone");
  frames(2);
  EXPECT_STREQ(g_rom_picker.error, "Unable to open this folder.");
  // A folder that opens again (typed on without Enter, or chosen) takes the note away.
  std::strcpy(g_rom_picker.folder, f.d.c_str());
  frames(2);
  EXPECT_STREQ(g_rom_picker.error, "") << "a stale note under a listing";
  // Cancel closes its own modal and routes nothing.
  press_in("Cancel");
  EXPECT_FALSE(g_rom_picker.open);
  frames(1);
  EXPECT_FALSE(drawn("Select game file##builtin"));
  EXPECT_FALSE(model->rom_set);
}

TEST_F(Browser, AcceptRoutesByKindAndRefusesWrongFiles) {
  OddFolder f;
  static const LatticeLauncherCDiscEntry discs[] = {{1, "Disc 1", "/nowhere/d1.cue"}, {2, "Disc 2", "/nowhere/d2.cue"}};
  info.discs = discs;
  info.disc_count = 2;
  open();
  model->setup_open = false;
  struct Case {
    int kind;
    std::vector<const char *> patterns;
    const char *typed;
    const char *error;  // null: accepted
  } cases[] = {
      {kPickBios, {"*.bin", "*.rom"}, "notes.txt", "Select an existing BIOS image (.bin / .rom)."},
      {kPickBios, {"*.bin", "*.rom"}, "missing.bin", "Select an existing BIOS image (.bin / .rom)."},
      {kPickToolchainZip, {"*.zip"}, "zdir", "Select an existing toolchain .zip archive."},
      {kPickGameFile, {"*.cue"}, "b.bin", "Select an existing file matching this game's file types."},
      {kPickDiscSlot, {"*.cue"}, "x.cue", "Select an existing file matching this game's file types."},
      {kPickBios, {"*.bin", "*.rom"}, "C.bin", nullptr},
      {kPickToolchainZip, {}, "notes.txt", nullptr},
      {kPickGameFile, {"*.cue"}, "GAME.CUE", nullptr},
  };
  for (const Case &c : cases) {
    browse(c.kind, c.patterns);
    std::strcpy(g_rom_picker.file, (f / c.typed).c_str());
    std::strcpy(model->job_error, "old error");
    press_in("Use selected file");
    if (c.error) {
      EXPECT_TRUE(g_rom_picker.open) << c.typed;
      EXPECT_STREQ(g_rom_picker.error, c.error) << c.typed;
      press_in("Cancel");
      continue;
    }
    EXPECT_FALSE(g_rom_picker.open) << c.typed;
    frames(1);
    EXPECT_FALSE(drawn(host()));
    if (c.kind == kPickBios) {
      EXPECT_STREQ(model->settings.bios_path, (f / c.typed).c_str());
    }
    if (c.kind == kPickToolchainZip) {
      EXPECT_STREQ(model->toolchain_zip_path, (f / c.typed).c_str());
      EXPECT_STREQ(model->job_error, "") << "a chosen zip clears the error";
    }
    if (c.kind == kPickGameFile) {
      EXPECT_STREQ(model->rom_path, (f / c.typed).c_str());
    }
  }
  EXPECT_STREQ(model->settings.bios_path, (f / "C.bin").c_str()) << "nothing refused was routed";
  // A disc without a target slot changes nothing; with one, that slot takes it.
  const std::string d2 = f / "GAME.CUE";
  const std::string slot0 = launcher_model_disc_path(model.get(), 0);
  for (const int target : {-1, 1}) {
    g_disc_slot_target = target;
    browse(kPickDiscSlot, {"*.cue"});
    std::strcpy(g_rom_picker.file, d2.c_str());
    press_in("Use selected file");
    EXPECT_FALSE(g_rom_picker.open);
    EXPECT_EQ(g_disc_slot_target, -1);
    EXPECT_STREQ(launcher_model_disc_path(model.get(), 1), target < 0 ? "/nowhere/d2.cue" : d2.c_str());
    EXPECT_EQ(launcher_model_disc_path(model.get(), 0), slot0);
  }
}

}  // namespace
