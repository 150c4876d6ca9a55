// The first-run setup wizard: its texts over a table of model set-ups, and in the window its entry
// and the progress modal, the toolchain page in both modes, the media page's roster, actions and
// endings, the browser hosted inside it, and a new user's whole path with the real generator.
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "tests/launcher/golden_picture.h"
#include "tests/launcher/setup_fixture.h"
#include "tests/launcher/wizard_window.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::set_env;

// ---- texts, no window ------------------------------------------------------------------------

TEST(WizardTexts, ConsoleKindBySubstring) {
  // Expected kinds as the table pins them: 1 for names holding "playstation", "psx" or "ps1", 2
  // for "gba" or "game boy advance", 3 for "snes" or "super nintendo", 0 for the rest. Case is
  // ignored, but the text must match exactly: "PS 1" with its space gives 0, and so does "GAME
  // BOY" without "Advance". Empty and null names are valid input and give 0.
  struct Case {
    const char *name;
    int kind;
  } cases[] = {{"PLAYSTATION", 1}, {"Sony PlayStation", 1}, {"pSx", 1},        {"My Ps1 game", 1},
               {"PS 1", 0},        {"PS2", 0},              {"Game Boy Advance", 2}, {"gba", 2},
               {"GAME BOY", 0},    {"Super Nintendo", 3},   {"SNES", 3},       {"Genesis", 0},
               {"", 0},            {nullptr, 0}};
  for (const Case &c : cases) EXPECT_EQ(wizard_console_kind(c.name), c.kind) << (c.name ? c.name : "null");
}

// A generate callback that succeeds at once: it hands the given disc back as the prepared one. By
// the callbacks' convention 1 means success and 0 failure, with the reason in the message buffer
// that is ignored here.
int32_t job_ok(const char *disc, char *out, size_t size, char *, size_t, LauncherJobProgressFn, void *) {
  std::snprintf(out, size, "%s", disc);
  return 1;
}
// The same for convert_dump, whose signature has no progress callback and no job pointer.
int32_t convert_ok(const char *in, char *out, size_t size, char *, size_t) {
  std::snprintf(out, size, "%s", in);
  return 1;
}

TEST(WizardTexts, NamesHeadingsAndIntroductions) {
  enum Host { kNone, kGenerate, kConvert };
  // Each row is one model set-up with the heading and introduction it must give. Host says which
  // callback is present, and the texts depend on the combination: a PlayStation with a generate
  // host gets the short text when forced and the "already generated" one when not, while a forced
  // SNES with the same host gets the ordinary "Rally needs a playable" text. The SNES rows never
  // mention a BIOS, even where one is offered.
  struct Case {
    const char *title, *noun, *system;
    bool forced, bios;
    Host host;
    const char *heading, *intro;
  } cases[] = {
      {nullptr, nullptr, "PLAYSTATION", true, true, kGenerate, "Setup required",
       "this game needs a ROM to launch. You must legally own the dumps."},
      {"", "", "Ps1", true, true, kGenerate, "Setup required",
       "this game needs a ROM to launch. You must legally own the dumps."},
      {"Rally", "Disc", "ps1", false, true, kGenerate, "Confirm BIOS and disc",
       "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style .cue with "
       "sibling .bin tracks so Rally can launch. Your previous disc/BIOS picks were cleared from settings."},
      {"Rally", "Disc", "GBA", false, true, kConvert, "Confirm BIOS and disc",
       "This build is already ready. Confirm a BIOS image and a playable Disc below \xE2\x80\x94 previous picks were "
       "cleared from settings."},
      {"Rally", "Disc", "psx", false, false, kConvert, "Confirm disc",
       "This build is already ready. Confirm a playable Disc below \xE2\x80\x94 the previous pick was cleared from "
       "settings."},
      {"Rally", "ROM", "Game Boy Advance", false, true, kNone, "Setup required",
       "Rally needs a Game Boy Advance BIOS dump and a playable ROM before you can launch. Pick both below (you must "
       "legally own these dumps)."},
      {"Rally", "Cart", "SNES", false, true, kNone, "Setup required",
       "Rally needs a playable Super Nintendo Cart before you can launch. Pick your file below (you must legally own "
       "this dump)."},
      {"Rally", "Cart", "snes", true, false, kGenerate, "Setup required",
       "Rally needs a playable Super Nintendo Cart before you can launch. Pick your file below (you must legally own "
       "this dump)."},
      {"Rally", "ROM", "", false, true, kNone, "Setup required",
       "Rally needs a BIOS image and a playable ROM before you can launch. Pick both below (you must legally own these "
       "dumps)."},
      {"Rally", "ROM", nullptr, false, false, kNone, "Setup required",
       "Rally needs a playable ROM before you can launch. Pick your file below (you must legally own this dump)."},
      {"Rally", "Disc", "PLAYSTATION", false, false, kNone, "Setup required",
       "Rally needs a playable Disc before you can launch. Pick your file below (you must legally own this dump)."},
  };
  // A fresh model for each row, so nothing set for one row can leak into the next. Whatever the
  // row does not name keeps the model's default, apart from the setup hooks, which are on for all
  // rows.
  for (const Case &c : cases) {
    launcher_test::Model mm;
    LauncherModel &m = mm.m;
    m.title = c.title;
    m.media_noun = c.noun;
    m.system_name = c.system;
    m.setup_hooks_present = true;
    m.setup_forced = c.forced;
    m.bios_select_offered = c.bios;
    m.generate = c.host == kGenerate ? job_ok : nullptr;
    m.convert_dump = c.host == kConvert ? convert_ok : nullptr;
    char intro[512];
    wizard_media_intro(&m, intro, sizeof intro);
    EXPECT_STREQ(wizard_media_heading(&m), c.heading) << c.intro;
    EXPECT_STREQ(intro, c.intro);
  }
  // The two fallbacks on their own: a null title reads as "this game" and a null noun as "ROM".
  // The second row of the table above shows that empty strings give the same words inside the
  // introduction.
  launcher_test::Model mm;
  mm.m.title = nullptr;
  mm.m.media_noun = nullptr;
  EXPECT_STREQ(wizard_game_name(&mm.m), "this game");
  EXPECT_STREQ(wizard_noun(&mm.m), "ROM");
  mm.m.title = "Rally";
  mm.m.media_noun = "Disc";
  EXPECT_STREQ(wizard_game_name(&mm.m), "Rally");
  EXPECT_STREQ(wizard_noun(&mm.m), "Disc");
}

TEST(WizardTexts, TrackImageWarningAndFinishHints) {
  // The expected value is the extension exactly as the path spells it, so ".BIN" stays in
  // capitals. Only the last extension counts: "game.bin.cue" gives no warning, and neither does
  // "/g/bin", which has no dot. On a system other than PlayStation a .bin is an ordinary game
  // file.
  struct Track {
    const char *system, *path;
    const char *warned;  // null: no warning
  } tracks[] = {{"PLAYSTATION", "/g/Game (Track 1).BIN", ".BIN"},
                {"PLAYSTATION", "/g/game.img", ".img"},
                {"PLAYSTATION", "/g/game.cue", nullptr},
                {"PLAYSTATION", "/g/game.bin.cue", nullptr},
                {"PLAYSTATION", "/g/bin", nullptr},
                {"SNES", "/g/game.bin", nullptr}};
  for (const Track &c : tracks) {
    launcher_test::Model mm;
    mm.m.system_name = c.system;
    mm.m.rom_set = true;
    std::strcpy(mm.m.rom_path, c.path);
    const char *got = wizard_track_image_ext(&mm.m);
    EXPECT_STREQ(got ? got : "(none)", c.warned ? c.warned : "(none)") << c.path;
    // The path stays in place and only the flag goes down, which shows that rom_set decides and
    // not the text left in rom_path.
    mm.m.rom_set = false;
    EXPECT_EQ(wizard_track_image_ext(&mm.m), nullptr) << "no game file, no warning";
  }
  // The first reason that applies.
  launcher_test::Model mm;
  LauncherModel &m = mm.m;
  m.media_noun = "Disc";
  // Several blockers are set up together, and each step below removes just the one that was
  // reported. This pins the order as well as the texts: missing disc, running job, BIOS, then disc
  // layout. A new reason needs its own place in this chain.
  m.job_running = true;
  m.bios_select_offered = true;
  m.bios_verified = false;
  char why[96];
  wizard_finish_hint(&m, why, sizeof why);
  EXPECT_STREQ(why, "Select a Disc first");
  m.rom_set = true;
  std::strcpy(m.rom_path, "/g/game.cue");
  wizard_finish_hint(&m, why, sizeof why);
  EXPECT_STREQ(why, "Wait for the current job to finish");
  m.job_running = false;
  wizard_finish_hint(&m, why, sizeof why);
  EXPECT_STREQ(why, "BIOS check required");
  m.bios_verified = true;
  // The layout verdict comes into play with netplay available. It is set only after the BIOS is
  // verified, so the hint can move on to it as the last reason; once it is accepted the hint is an
  // empty string.
  m.netplay_available = true;
  m.disc_verdict.netplay_ok = 0;
  wizard_finish_hint(&m, why, sizeof why);
  EXPECT_STREQ(why, "Disc mount / track layout not accepted");
  m.disc_verdict.netplay_ok = 1;
  wizard_finish_hint(&m, why, sizeof why);
  EXPECT_STREQ(why, "");
}

// ---- in the window -----------------------------------------------------------------------------

launcher_test::Gate *g_gate;
// What gated_toolchain was called with. The callbacks are plain function pointers and cannot
// capture the fixture, so they report through globals; -1 means not called yet.
int g_toolchain_mode = -1;
std::string g_toolchain_zip;
// Reports progress before it stops at the gate. Once a test's wait_arrived returns, the 0.5 and
// the message have already been handed over, so checking them a few frames later does not depend
// on timing.
int32_t gated_job(const char *disc, char *out, size_t size, char *, size_t, LauncherJobProgressFn progress, void *job) {
  progress(job, 0.5f, "Halfway there");
  if (g_gate) g_gate->arrive_and_wait();
  std::snprintf(out, size, "%s", disc);
  return 1;
}
// Stores its arguments before it arrives at the gate, so a test may read both globals as soon as
// wait_arrived has returned. The tests below see mode 0 for an install from a zip and mode 2 for
// an update.
int32_t gated_toolchain(int32_t mode, const char *zip, char *, size_t, LauncherJobProgressFn, void *) {
  g_toolchain_mode = mode;
  g_toolchain_zip = zip ? zip : "";
  if (g_gate) g_gate->arrive_and_wait();
  return 1;
}
int32_t rebuild_ok(const char *, char *out, size_t size, char *, size_t, LauncherJobProgressFn, void *) {
  std::snprintf(out, size, "%s", "/nowhere/new-product");
  return 1;
}
// Together with update_v2 these choose the toolchain page's mode: not_ready gives the install
// form, while ready with an update on offer gives the update form.
int32_t not_ready() { return 0; }
int32_t ready() { return 1; }
int32_t update_v2(char *cur, size_t cs, char *latest, size_t ls) {
  std::snprintf(cur, cs, "v1");
  std::snprintf(latest, ls, "v2");
  return 1;
}

// Base of all window tests. A test fills in info first and then calls open(), which builds the
// model from it. Jobs run on a worker thread, and the gate lets a test hold such a job at a known
// point while it draws frames.
struct Wizard : launcher_test::WizardWindow {
  launcher_test::CwdInTemp cwd;  // the sidecars that jobs persist land here
  launcher_test::Gate gate;
  // The globals outlive a single test, so they are reset here; otherwise a mode or zip recorded by
  // an earlier test could satisfy a later check.
  void SetUp() override {
    WizardWindow::SetUp();
    g_gate = &gate;
    g_toolchain_mode = -1;
    g_toolchain_zip.clear();
  }
  void TearDown() override {
    // A worker still at the gate is let go and its result taken.
    for (int i = 0; i < 4 && model->job_running; ++i) {
      // Also covers a test that stopped early at a failed ASSERT with its worker still held. The
      // loop is bounded, so a job that does not end cannot keep the teardown going for ever.
      gate.open_once();
      launcher_test::poll_until_done(*model);
    }
    // Only after the loop: a worker reads g_gate when it reaches the gate, and the gate itself is
    // a member that dies with the fixture. It must be down before the next test's SetUp puts its
    // own gate here.
    g_gate = nullptr;
    WizardWindow::TearDown();
  }
  // Returns 0 when the wizard does not exist or was not drawn, so a width check also fails if the
  // window is missing. The tests expect 640 for the wizard's own pages and 720 while it hosts the
  // browser.
  float wizard_width() {
    ImGuiWindow *w = window("First-run setup");
    return w && w->Active ? w->Size.x : 0;
  }
  // Frames until the job has ended and its result was published (bounded).
  void frames_until_idle() {
    for (int i = 0; i < 3000 && model->job_running; ++i) frame();
    // A failed ASSERT returns from this helper only and the calling test goes on, so callers still
    // check the state they need.
    ASSERT_FALSE(model->job_running);
    // Two more frames let the windows follow the published result, so a drawn() check after this
    // sees the modal gone.
    frames(2);
  }
  // Every file gets the same one-line cue sheet whatever its name, even one named like a BIOS. The
  // x.bin it refers to is not created. Returns the full path inside the temporary working folder.
  std::string real_file(const char *name) {
    const std::string path = cwd.file(name);
    testsupport::write_text(path, "FILE \"x.bin\" BINARY\n");
    return path;
  }
};

TEST_F(Wizard, NothingWithoutSetupHooksEvenWhileAJobRuns) {
  // The one switch under test. Both setup_open and job_running are raised below, and still neither
  // window may appear.
  info.setup_hooks_present = 0;
  open();
  model->setup_open = true;
  model->job_running = true;  // as a job's flag would read
  frames(3);
  EXPECT_FALSE(drawn("First-run setup"));
  EXPECT_FALSE(drawn("Setup progress"));
  // Must go down again: no job is behind the flag, and TearDown would otherwise open the gate and
  // wait for a result that does not come.
  model->job_running = false;
}

TEST_F(Wizard, AJobFromAPromptShowsTheProgressModalWithTheWizardClosed) {
  info.generate = gated_job;
  info.generate_offered = 1;
  open();
  launcher_model_set_rom(model.get(), real_file("game.cue").c_str());
  model->setup_open = false;
  frames(2);
  EXPECT_FALSE(drawn("First-run setup"));
  launcher_model_bios_play_generate(model.get());  // the "BIOS not ready to Play" way into generation
  ASSERT_TRUE(model->job_running);
  // The worker is now held inside the job, so the modal stays up for as many frames as the checks
  // need.
  ASSERT_TRUE(gate.wait_arrived(1));
  frames(3);
  EXPECT_TRUE(drawn("Setup progress"));
  EXPECT_FALSE(drawn("First-run setup"));
  EXPECT_FLOAT_EQ(window("Setup progress")->Size.x, 480);
  EXPECT_STREQ(model->job_message, "Halfway there") << "the job's progress reached the modal's model";
  EXPECT_FLOAT_EQ(model->job_progress, 0.5f);
  gate.open_once();
  frames_until_idle();
  EXPECT_FALSE(drawn("Setup progress"));
  EXPECT_FALSE(drawn("First-run setup"));
  EXPECT_TRUE(model->media_prepared);
}

TEST_F(Wizard, ToolchainPageDownloadOrZip) {
  info.toolchain_managed = 1;
  info.toolchain_is_ready = not_ready;
  info.ensure_toolchain = gated_toolchain;
  open();
  ASSERT_TRUE(model->setup_open);
  ASSERT_EQ(model->setup_page, 0);
  frames(2);
  EXPECT_FLOAT_EQ(wizard_width(), 640);
  // Download on (the default): no zip row, Next enabled.
  ASSERT_TRUE(model->toolchain_auto_download);
  // Sets the dialog's answer for the rest of the test. The first press must not reach it, which
  // the missing args.log proves; the later press, with the row showing, gets this same path.
  dialog_answers(cwd.file("tc.zip"));
  press_wizard("Browse zip\xE2\x80\xA6##tc");
  EXPECT_FALSE(fs::exists(dir.file("args.log"))) << "the zip row is hidden";
  // Off without a zip: Next disabled.
  press_wizard("Download latest portable toolchain##tc");
  ASSERT_FALSE(model->toolchain_auto_download);
  // Pressing a disabled button has no effect and reports nothing, so the checks look at what a
  // start would have changed: the running flag and the error text.
  press_wizard("Next##tc_next");
  EXPECT_FALSE(model->job_running);
  EXPECT_STREQ(model->job_error, "") << "a disabled Next starts nothing";
  // The zip through the native dialog.
  testsupport::write_text(cwd.file("tc.zip"), "PK");
  press_wizard("Browse zip\xE2\x80\xA6##tc");
  EXPECT_NE(dialog_args().find("Select cmake-clang-v1 toolchain zip"), std::string::npos);
  EXPECT_STREQ(model->toolchain_zip_path, cwd.file("tc.zip").c_str());
  // Switching download on clears the error; off again keeps the zip.
  std::strcpy(model->job_error, "old error");
  press_wizard("Download latest portable toolchain##tc");
  EXPECT_STREQ(model->job_error, "");
  press_wizard("Download latest portable toolchain##tc");
  press_wizard("Next##tc_next");
  ASSERT_TRUE(model->job_running);
  EXPECT_STREQ(model->job_title, "Installing build tools\xE2\x80\xA6");
  ASSERT_TRUE(gate.wait_arrived(1));
  frames(2);
  EXPECT_TRUE(drawn("Setup progress"));
  EXPECT_FALSE(drawn("First-run setup"));
  // Safe to read here because the worker stored both values before it arrived at the gate.
  EXPECT_EQ(g_toolchain_mode, 0);
  EXPECT_EQ(g_toolchain_zip, cwd.file("tc.zip"));
  gate.open_once();
  frames_until_idle();
  EXPECT_EQ(model->setup_page, 1) << "on to the media page";
  EXPECT_TRUE(drawn("First-run setup"));
  EXPECT_STREQ(model->job_message, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
  // Quit.
  press_wizard("Quit");
  // Quit ends with exit code 2, distinct from the 3 that a relaunch after a rebuild gives.
  EXPECT_EQ(model->exit_code, 2);
}

TEST_F(Wizard, UpdateModeSkipThenBackReturnsToIt) {
  info.toolchain_managed = 1;
  info.toolchain_is_ready = ready;
  // An offered update opens page 0 even though the toolchain is already ready.
  info.toolchain_update_available = update_v2;
  info.ensure_toolchain = gated_toolchain;
  open();
  ASSERT_EQ(model->setup_page, 0);
  frames(2);
  press_wizard("Skip for now##tc_skip");
  EXPECT_EQ(model->setup_page, 1);
  EXPECT_TRUE(model->toolchain_update_skipped);
  press_wizard("Back");
  EXPECT_EQ(model->setup_page, 0);
  // Back has to take the skip back as well, so that the page comes up in update mode again. The
  // press below relies on it: ImGui hashes the whole label, "##" part included, so
  // "Update##tc_next" is a different button from "Next##tc_next".
  EXPECT_FALSE(model->toolchain_update_skipped);
  EXPECT_STREQ(model->job_message, "") << "Back clears the messages";
  // In update mode again: its button starts the update.
  press_wizard("Update##tc_next");
  ASSERT_TRUE(model->job_running);
  EXPECT_STREQ(model->job_title, "Updating build tools\xE2\x80\xA6");
  ASSERT_TRUE(gate.wait_arrived(1));
  EXPECT_EQ(g_toolchain_mode, 2);
  gate.open_once();
  frames_until_idle();
}

TEST_F(Wizard, RosterFindsTheOtherDiscs) {
  const std::string d = cwd.path();
  // Static because the entries point into these strings and the launcher is still alive in
  // TearDown, after the test's locals are gone. Each string gets its final value before its
  // c_str() is taken, since a later assignment could leave that pointer stale.
  static std::string defaults[3];
  static LatticeLauncherCDiscEntry discs[3];
  for (int i = 0; i < 3; ++i) {
    // Default paths that do not exist, so all three slots start out unlocated. Disc numbers count
    // from 1 while slots count from 0: slot 0 is Disc 1.
    defaults[i] = "/nowhere/Game (Disc " + std::to_string(i + 1) + ").cue";
    discs[i] = {i + 1, nullptr, defaults[i].c_str()};
  }
  info.discs = discs;
  info.disc_count = 3;
  open();
  frames(2);
  ImGuiWindow *w = window("First-run setup");
  ASSERT_TRUE(drawn("First-run setup"));
  ASSERT_NE(child(w, "##setup_discs"), nullptr);
  // None located: disabled.
  press_wizard("Find other discs");
  EXPECT_STREQ(model->job_message, "");
  // Slot 1 through its Browse (no dialog program: the browser inside the wizard).
  for (int i = 1; i <= 3; ++i) real_file(("Game (Disc " + std::to_string(i) + ").cue").c_str());
  // The browser starts in HOME, so the entry for Disc 1 is in its first listing.
  set_env("HOME", d.c_str());
  const int slot = 0;
  ImGuiWindow *list = child(w, "##setup_discs");
  // Rebuilds the button's ImGui ID by hand: the slot number is hashed with the list's ID as seed,
  // as PushID(int) does, and the label is then hashed with that result. The rows share the label
  // "Browse", so the slot is what tells them apart. A change of the row's ID scope in the wizard
  // must be repeated here. The activation takes effect on the next frame.
  ImGui::ActivateItemByID(ImHashStr("Browse", 0, ImHashData(&slot, sizeof slot, list->ID)));
  frames(2);
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.hosted_in_wizard);
  EXPECT_EQ(g_rom_picker.kind, kPickDiscSlot);
  EXPECT_EQ(g_disc_slot_target, 0);
  EXPECT_STREQ(g_rom_picker.title, "Select Disc 1 (.cue/.bin/.img/.iso/.chd/.car)");
  EXPECT_FLOAT_EQ(wizard_width(), 720);
  press_entry("First-run setup", "Game (Disc 1).cue", d + "/Game (Disc 1).cue");
  EXPECT_STREQ(g_rom_picker.file, (d + "/Game (Disc 1).cue").c_str()) << g_rom_picker.error;
  press_wizard("Use selected file");
  EXPECT_STREQ(g_rom_picker.error, "");
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 1);
  frames(1);
  EXPECT_FLOAT_EQ(wizard_width(), 640);
  // Disc 1 is now known, and its two siblings lie in the same folder under names that differ only
  // in the number. One located plus two found makes the three ready discs checked below.
  press_wizard("Find other discs");
  EXPECT_STREQ(model->job_message, "Located 2 more disc image(s).");
  EXPECT_EQ(launcher_model_discs_ready_count(model.get()), 3);
  // All located: disabled again.
  model->job_message[0] = 0;
  press_wizard("Find other discs");
  EXPECT_STREQ(model->job_message, "");
}

TEST_F(Wizard, ConvertOnlyHostAsksTheNativeDialogDirectly) {
  info.setup_forced = 1;
  info.setup_required = 1;
  // A conversion callback and no generate callback: with this host the button asks for the disc
  // itself instead of working on one that was picked before.
  info.convert_raw_dump = convert_ok;
  open();
  frames(2);
  ASSERT_TRUE(drawn("First-run setup"));
  dialog_answers("");
  press_wizard("Prepare disc\xE2\x80\xA6");
  EXPECT_NE(dialog_args().find("Select disc (.cue/.bin/.car)"), std::string::npos);
  EXPECT_FALSE(model->job_running);
  // No dialog program: no browser either.
  no_dialog();
  press_wizard("Prepare disc\xE2\x80\xA6");
  EXPECT_FALSE(g_rom_picker.open);
  // A chosen disc is prepared, and the forced setup then ends by itself.
  const std::string disc = real_file("game.cue");
  dialog_answers(disc);
  press_wizard("Prepare disc\xE2\x80\xA6");
  frames_until_idle();
  EXPECT_TRUE(model->media_prepared);
  EXPECT_STREQ(model->rom_path, disc.c_str());
  EXPECT_FALSE(model->setup_open) << "finished by itself";
  EXPECT_FALSE(drawn("First-run setup"));
}

TEST_F(Wizard, ForcedSetupDoesNotFinishItselfUnderARelaunch) {
  info.setup_forced = 1;
  info.setup_required = 1;
  info.generate = job_ok;
  info.generate_offered = 1;
  info.rebuild = rebuild_ok;
  info.rebuild_offered = 1;
  info.relaunch_after_rebuild = 1;
  open();
  launcher_model_set_rom(model.get(), real_file("game.cue").c_str());
  frames(2);
  press_wizard("Generate & rebuild\xE2\x80\xA6");
  // frame() returns false once the launcher wants to leave its loop, which is the expected way
  // out; the count only keeps a failure from hanging.
  for (int i = 0; i < 3000 && frame(); ++i) {
  }
  EXPECT_EQ(model->exit_code, 3);
  EXPECT_TRUE(model->media_prepared);
  // Finishing was possible, so the wizard still being open shows that the self-finish was held
  // back for the relaunch and not that some requirement was missing.
  EXPECT_TRUE(launcher_model_can_finish_setup(model.get()));
  EXPECT_TRUE(model->setup_open) << "the relaunch ends the loop with the wizard still open";
}

TEST_F(Wizard, CancelInsideTheWizardReturnsToIt) {
  open();
  frames(2);
  ASSERT_TRUE(drawn("First-run setup"));
  press_wizard("Browse BIOS##setup");
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.hosted_in_wizard);
  EXPECT_EQ(g_rom_picker.kind, kPickBios);
  EXPECT_STREQ(g_rom_picker.title, "Select PlayStation BIOS (SCPH1001.BIN)");
  // The picker opens during one frame, and the wizard takes its new width when it is drawn again.
  // The same holds for the way back after Cancel.
  frames(1);
  EXPECT_FLOAT_EQ(wizard_width(), 720);
  EXPECT_FALSE(drawn("Select BIOS file##builtin")) << "not in a modal of its own";
  press_wizard("Cancel");
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_TRUE(model->setup_open);
  frames(1);
  EXPECT_FLOAT_EQ(wizard_width(), 640);
  // "Use OpenBIOS" goes back to the built-in BIOS; with none chosen it is disabled.
  const std::string bios = real_file("SCPH1001.BIN");
  // From here a dialog program answers, so the same button now sets the path directly instead of
  // opening the browser.
  dialog_answers(bios);
  press_wizard("Browse BIOS##setup");
  ASSERT_STREQ(model->settings.bios_path, bios.c_str());
  press_wizard("Use OpenBIOS##setup");
  EXPECT_STREQ(model->settings.bios_path, "");
  EXPECT_TRUE(model->bios_verified);
  EXPECT_TRUE(model->setup_open);
}

TEST_F(Wizard, ContinueToLauncherOnceTheDiscIsThere) {
  // With no BIOS choice offered, the disc is the one thing the button still waits for.
  info.bios_choice = 0;
  open();
  frames(2);
  press_wizard("Continue to launcher");
  EXPECT_TRUE(model->setup_open) << "disabled without a disc";
  dialog_answers(real_file("game.cue"));
  press_wizard("Browse Disc##setup");
  EXPECT_NE(dialog_args().find("Select Disc (.cue/.bin/.img/.iso/.chd/.car)"), std::string::npos);
  ASSERT_TRUE(model->rom_set);
  press_wizard("Continue to launcher");
  EXPECT_FALSE(model->setup_open);
  frames(1);
  EXPECT_FALSE(drawn("First-run setup"));
}

// ---- a new user's path, with the real generator ------------------------------------------------

// The project the generator works in, and what the host was told to persist.
std::string g_root, g_bios;
std::vector<std::pair<float, std::string>> g_progress_seen;

// Called by the launcher when a setup choice is to be kept. real_generate reads g_bios later, so
// the BIOS has to be chosen before generation starts; null is stored as an empty string.
int32_t persist(void *, const char *, const char *bios) {
  g_bios = bios ? bios : "";
  return 1;
}

// The generate callback of a host: the real generator over the disc and the chosen BIOS, its JSON
// progress lines handed on to the launcher.
int32_t real_generate(const char *disc, char *out, size_t out_size, char *msg, size_t msg_size,
                      LauncherJobProgressFn progress, void *job) {
  const std::string cli = std::string(FERRULE_SOURCE_DIR) + "/ferrule/ferrule_cli.py";
  const char *argv[] = {FERRULE_PYTHON, cli.c_str(), "generate", "--project-root", g_root.c_str(),
                        "--config", "game.toml", "--disc", disc, "--bios", g_bios.c_str(), "--json-progress", nullptr};
  plat_process_opts opts{};
  // The generator runs inside the project, which is what makes the relative "game.toml" in its
  // arguments resolve.
  opts.cwd = g_root.c_str();
  opts.capture_stdout = 1;
  // Errors arrive in the same stream as the progress lines, so the last line read can explain a
  // failure.
  opts.merge_stderr = 1;
  char err[256] = "";
  plat_process *p = plat_process_start(argv, &opts, err, sizeof err);
  if (!p) {
    std::snprintf(msg, msg_size, "%s", err);
    return 0;
  }
  // pending holds text that does not yet end in a newline, and last keeps the newest complete line
  // for the failure message.
  std::string pending, last;
  char buf[512];
  for (long n; (n = plat_process_read(p, buf, sizeof buf, -1)) > 0;) {
    pending.append(buf, size_t(n));
    // A read may end in the middle of a line or bring several. For example "{\"event\":\"ph" gives
    // no line yet, and the rest up to the newline completes it with the next read. The erase sits
    // in the loop's step so that the continue below consumes its line too; otherwise the same line
    // would be found again for ever.
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const std::string line = pending.substr(0, nl);
      last = line;
      // A plain text match, so the generator has to write its JSON without a space after the
      // colon.
      if (line.find("\"event\":\"phase\"") == std::string::npos)
        continue;
      const size_t pct = line.find("\"pct\":"), text = line.find("\"message\":");
      // The 6 skips "pct": with its quotes and colon, and the 10 below does so for "message":. A
      // line with "pct":0.25,"message":"Scan" thus hands on 0.25 and Scan. Without a pct field the
      // value is -1, meaning that no figure is known.
      const float f = pct == std::string::npos ? -1.0f : std::strtof(line.c_str() + pct + 6, nullptr);
      std::string message;
      if (text != std::string::npos) {
        const size_t a = line.find('"', text + 10), b = a == std::string::npos ? a : line.find('"', a + 1);
        if (b != std::string::npos) message = line.substr(a + 1, b - a - 1);
      }
      progress(job, f, message.c_str());
    }
  }
  // Starts as a failure, and a wait that fails sets it back to one, so only an exit status of 0
  // that was really collected counts as success.
  int status = 1;
  if (!plat_process_wait(p, -1, &status)) status = 1;
  plat_process_free(p);
  if (status != 0) {
    std::snprintf(msg, msg_size, "generate failed (%d): %s", status, last.c_str());
    return 0;
  }
  // The sources land in the project; the playable disc is still the one the user chose, so its
  // path is the result.
  std::snprintf(out, out_size, "%s", disc);
  return 1;
}

TEST_F(Wizard, ANewUsersPathWithTheRealGenerator) {
  g_root = dir.file("proj");
  fs::create_directories(g_root);
  testsupport::write_text(g_root + "/seeds.txt", "# none\n");
  testsupport::write_text(g_root + "/game.toml",
                          std::string("[game]\nname = \"Wizard\"\nid = \"WIZ\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n") +
                              "bios_config = \"" + WIZARD_E2E_PROFILE + "\"\nout_dir = \"generated\"\n" +
                              "out_stem = \"WizGame\"\n[runtime]\nbios_hle_keep_intro = true\n");
  // The disc in a folder of the user's, with a track file beside its sheet.
  const std::string games = cwd.file("games");
  fs::create_directories(games);
  for (const auto &e : fs::directory_iterator(fs::path(WIZARD_E2E_DISC).parent_path()))
    fs::copy_file(e.path(), games + "/" + e.path().filename().string());
  const std::string disc = games + "/" + fs::path(WIZARD_E2E_DISC).filename().string();
  // Cleared so that the later comparison proves the launcher passed the BIOS to persist during
  // this test.
  g_bios.clear();
  info.setup_forced = 1;
  info.setup_required = 1;
  info.generate = real_generate;
  info.generate_offered = 1;
  info.generate_progress_text = "Generating BIOS + game sources\xE2\x80\xA6";
  info.generate_done_text = "Sources generated.";
  info.persist_setup = persist;
  open();
  frames(2);
  ASSERT_TRUE(drawn("First-run setup"));
  // The BIOS through the native dialog.
  dialog_answers(WIZARD_E2E_ROM);
  press_wizard("Browse BIOS##setup");
  EXPECT_STREQ(model->settings.bios_path, WIZARD_E2E_ROM);
  EXPECT_TRUE(model->bios_verified);
  EXPECT_EQ(g_bios, WIZARD_E2E_ROM) << "persisted for the host";
  // The disc through the browser: no dialog program on this machine.
  no_dialog();
  set_env("HOME", games.c_str());
  press_wizard("Browse Disc##setup");
  ASSERT_TRUE(g_rom_picker.open);
  frames(1);
  const std::string name = fs::path(disc).filename().string();
  press_entry("First-run setup", name, disc);
  press_wizard("Use selected file");
  ASSERT_FALSE(g_rom_picker.open);
  EXPECT_STREQ(model->rom_path, disc.c_str());
  // Generate: the progress modal shows the generator's phases until the result is published.
  set_env("PATH", old_path.c_str());
  press_wizard("Prepare disc\xE2\x80\xA6");
  ASSERT_TRUE(model->job_running) << model->job_error << " " << model->rom_size_label;
  std::vector<std::string> messages;
  float last_progress = -1;
  bool modal_throughout = true, rising = true;
  for (int i = 0; i < 20000 && model->job_running; ++i) {
    frame();
    // The frame that ends the job also publishes its result and may finish the setup, so the modal
    // is no longer expected and the checks stop here.
    if (!model->job_running) break;
    modal_throughout = modal_throughout && drawn("Setup progress") && !drawn("First-run setup");
    // Neighbouring repeats collapse into one entry, since a phase usually lasts for many frames.
    if (messages.empty() || messages.back() != model->job_message) messages.push_back(model->job_message);
    // Phases without a figure come as -1 and are skipped, so 0.2, -1, 0.4 still counts as rising.
    // Equal values are allowed.
    if (model->job_progress >= 0) {
      rising = rising && model->job_progress >= last_progress;
      last_progress = model->job_progress;
    }
  }
  ASSERT_FALSE(model->job_running);
  EXPECT_STREQ(model->job_error, "");
  EXPECT_TRUE(modal_throughout);
  EXPECT_TRUE(rising);
  EXPECT_GE(messages.size(), 3u) << "the generator's phases reached the modal";
  EXPECT_GT(last_progress, 0.0f);
  // The name is made of out_dir and out_stem from the game.toml above, so this shows that the
  // generator read that file.
  EXPECT_TRUE(fs::is_regular_file(g_root + "/generated/WizGame_dispatch.c"));
  EXPECT_TRUE(model->media_prepared);
  EXPECT_FALSE(model->setup_open) << "the forced setup finished by itself";
  frames(2);
  EXPECT_FALSE(drawn("First-run setup"));
  EXPECT_FALSE(drawn("Setup progress"));
}

}  // namespace

// ---- reviewed pictures -------------------------------------------------------------------------

// Shown paths are fixed, so the files the pictures show live in a folder of a fixed name.
struct WizardPictures : Wizard {
  const std::string fixed = "/tmp/ferrule-wizard-pictures";
  void SetUp() override {
    Wizard::SetUp();
    // Clears what an interrupted run may have left; a stray file would show up in the browser's
    // picture.
    fs::remove_all(fixed);
    fs::create_directories(fixed + "/Saves");
    for (const char *f : {"Game (Disc 1).cue", "Game (Disc 1).bin", "SCPH1001.BIN", "readme.txt"})
      testsupport::write_text(fixed + "/" + f, "FILE \"Game (Disc 1).bin\" BINARY\n");
  }
  void TearDown() override {
    // The base class first, because it ends a worker that may still be using these files.
    Wizard::TearDown();
    fs::remove_all(fixed);
  }
  void open_still() {
    open();
    // A blinking cursor would make the picture depend on the moment it was taken. The setting
    // belongs to the ImGui context, so it comes after open() and again after every reopening.
    ImGui::GetIO().ConfigInputTextCursorBlink = false;
  }
  void expect_picture(const char *name) {
    // The backdrop's dimming fades in over real time: the picture is taken once it is complete.
    frames(2);
    // The number of frames is bounded, and the ASSERT below turns a fade that never completes into
    // a clear failure instead of a picture that differs slightly.
    for (int i = 0; i < 200 && ImGui::GetCurrentContext()->DimBgRatio < 1.0f; ++i) frame();
    ASSERT_GE(ImGui::GetCurrentContext()->DimBgRatio, 1.0f);
    launcher_test::expect_golden_picture(dir.path(), name, 5, [this] { frame(); });
  }
};

TEST_F(WizardPictures, ToolchainPageInstallAndUpdate) {
  info.toolchain_managed = 1;
  info.toolchain_is_ready = not_ready;
  info.ensure_toolchain = gated_toolchain;
  open_still();
  // Download off brings the zip row into the picture.
  model->toolchain_auto_download = false;
  expect_picture("wizard_toolchain_install");
  // info is read when the launcher opens, so the second form needs a close and a new open with the
  // changed callbacks.
  close();
  info.toolchain_is_ready = ready;
  info.toolchain_update_available = update_v2;
  open_still();
  expect_picture("wizard_toolchain_update");
}

TEST_F(WizardPictures, PlayStationMediaPageAndTheConfirmForm) {
  info.setup_forced = 1;
  info.setup_required = 1;
  info.generate = job_ok;
  info.generate_offered = 1;
  open_still();
  launcher_model_set_bios_path(model.get(), (fixed + "/SCPH1001.BIN").c_str());
  // The .bin rather than the .cue beside it: on a PlayStation this is the choice that
  // wizard_track_image_ext warns about.
  launcher_model_set_rom(model.get(), (fixed + "/Game (Disc 1).bin").c_str());
  expect_picture("wizard_psx_media");
  close();
  info.setup_forced = 0;
  info.setup_required = 0;
  open_still();
  // With setup neither forced nor required the wizard is opened by hand. The generate callback is
  // still set from above, which together with the unforced setup selects the "Confirm" texts.
  model->setup_open = true;
  expect_picture("wizard_confirm");
}

TEST_F(WizardPictures, TheProgressModalHalfway) {
  info.generate = gated_job;
  info.generate_offered = 1;
  open_still();
  launcher_model_set_rom(model.get(), (fixed + "/Game (Disc 1).cue").c_str());
  model->setup_open = false;
  frames(2);
  launcher_model_bios_play_generate(model.get());
  ASSERT_TRUE(model->job_running);
  ASSERT_TRUE(gate.wait_arrived(1));
  frames(3);
  ASSERT_STREQ(model->job_message, "Halfway there");
  // The job is held at the gate with its progress at 0.5, so the bar and the message stand still
  // while the picture is taken. It is released only afterwards.
  expect_picture("setup_progress");
  gate.open_once();
  frames_until_idle();
  EXPECT_FALSE(drawn("Setup progress"));
}

TEST_F(WizardPictures, RosterWithOneOfThreeLocated) {
  static std::string defaults[3];
  static LatticeLauncherCDiscEntry discs[3];
  for (int i = 0; i < 3; ++i) {
    // SetUp creates only the Disc 1 sheet in this folder, so that slot is located on opening
    // through its default path and the other two stay missing.
    defaults[i] = fixed + "/Game (Disc " + std::to_string(i + 1) + ").cue";
    discs[i] = {i + 1, nullptr, defaults[i].c_str()};
  }
  info.discs = discs;
  info.disc_count = 3;
  info.bios_choice = 0;
  open_still();
  ASSERT_EQ(launcher_model_discs_ready_count(model.get()), 1);
  expect_picture("wizard_roster");
}

TEST_F(WizardPictures, TheBrowserInTheWizardAndInItsOwnModal) {
  set_env("HOME", fixed.c_str());
  open_still();
  frames(2);
  press_wizard("Browse Disc##setup");
  ASSERT_TRUE(g_rom_picker.open);
  expect_picture("wizard_browser");
  press_wizard("Cancel");
  // With the wizard closed the same picker is no longer hosted there and comes up in a modal of
  // its own.
  model->setup_open = false;
  frames(2);
  const char *const cues[] = {"*.cue", "*.bin"};
  request_file_picker(model.get(), kPickGameFile, "Select Disc", cues, 2, "Disc image (.cue .bin)", false);
  ASSERT_TRUE(g_rom_picker.open);
  // Fills in the chosen file directly, so the picture shows the modal with a selection without
  // clicking an entry.
  std::snprintf(g_rom_picker.file, sizeof g_rom_picker.file, "%s", (fixed + "/Game (Disc 1).cue").c_str());
  expect_picture("browser_modal");
}
