// The other console profiles' features on real files: the multitap's visible players, Transfer
// Pak slots and their verdicts, the cartridge save's import and clearing with its backup, the
// game password in its save record or text file, the solar setters, MSU-1 and the display extras.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/test_support.h"

namespace {

using launcher_test::Model;
using Bytes = std::vector<uint8_t>;

// Drives the launcher model through its launcher_model_* functions and checks what they leave in
// the model, in its settings (t.s()) and in files on disk. Helpers set up the state: tpak_model
// builds a Model around a host callback, while SaveModel and PasswordModel each pair a Model with
// a temporary folder and the path it works on. The callback is a plain function, so it talks to
// its test through g_calls and g_verify_ok, which the test must reset. Steps that force a failure
// with chmod run only when root() is false.
bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Permission bits do not stop root, so a chmod meant to make a write or a read fail would have no
// effect under that user.
bool root() { return geteuid() == 0; }

// Without the multitap two players show; with it the count follows max_players up to 8.
TEST(Multitap, VisiblePlayersWithFourAndTwelve) {
  Model t;
  t.m.max_players = 4;
  t.s().multitap = 0;
  EXPECT_EQ(launcher_model_visible_player_count(&t.m), 2);
  launcher_model_toggle_multitap(&t.m);
  EXPECT_EQ(launcher_model_visible_player_count(&t.m), 4);
  // Players count from 0, so 3 is player 4. Hiding players 3 and 4 must pull the selection back to
  // the last visible one, index 1.
  t.m.selected_player = 3;
  launcher_model_toggle_multitap(&t.m);
  EXPECT_EQ(launcher_model_visible_player_count(&t.m), 2);
  EXPECT_EQ(t.m.selected_player, 1) << "player 4 selected: player 2 after";
  t.m.max_players = 12;
  // The multitap is off at this point, so this toggle turns it on: 12 players are offered and 8
  // are shown.
  launcher_model_toggle_multitap(&t.m);
  EXPECT_EQ(launcher_model_visible_player_count(&t.m), 8);
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
  // Another profile shows its players without a multitap.
  t.m.profile = &kSystemProfileN64;
  // With the setting at 0, the count of 4 below can come only from max_players.
  t.s().multitap = 0;
  t.m.max_players = 4;
  EXPECT_EQ(launcher_model_visible_player_count(&t.m), 4);
  EXPECT_EQ(launcher_model_multitap_available(&t.m), 0);
}

// ---- Transfer Pak ------------------------------------------------------------------------------

struct VerifyCall {
  // Copies of the callback's arguments, so a test can read them after the call has returned.
  std::string rom, save;
  // Kept apart from save, which holds "" both for a null pointer and for an empty string.
  bool save_null;
};
// One entry for each question put to the host, in order. Its size also numbers the titles, so a
// test that expects "POCKET 1" has to clear it first.
std::vector<VerifyCall> g_calls;
// The answer tpak_verify gives next; 0 is a refusal.
int32_t g_verify_ok = 1;
int32_t tpak_verify(const char *rom, const char *save, LatticeLauncherCTpakVerify *out) {
  // Recorded before the title is written, so the first call is titled "POCKET 1" and not "POCKET
  // 0".
  g_calls.push_back({rom, save ? save : "", save == nullptr});
  std::snprintf(out->title, sizeof out->title, "POCKET %zu", g_calls.size());
  out->cart_color = 2;
  // The title is filled in even on a refusal, so an empty verdict afterwards shows that the model
  // dropped it.
  return g_verify_ok;
}

// Starts from the ordinary product info and changes only the system, the slot count and the host's
// check.
Model tpak_model(int slots) {
  LatticeLauncherCGameInfo g = launcher_test::product_info();
  g.system_name = "NINTENDO 64";
  g.system_id = "n64";
  g.transfer_pak_slots = slots;
  g.verify_transfer_pak = tpak_verify;
  return Model(launcher_test::valid_settings(), g);
}

// Walks slot 1 through setting, refusing and clearing; the length of g_calls tells whether the
// model asked the host again.
TEST(TransferPak, VerdictsFollowEveryPathChange) {
  g_calls.clear();
  g_verify_ok = 1;
  Model t = tpak_model(2);
  ASSERT_EQ(t.m.tpak_slots, 2);
  launcher_model_set_tpak_rom(&t.m, 1, "/gb/red.gb");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].rom, "/gb/red.gb");
  EXPECT_TRUE(g_calls[0].save_null) << "an empty save path is passed as none";
  EXPECT_TRUE(t.m.tpak_verified[1]);
  EXPECT_STREQ(t.m.tpak_verdict[1].title, "POCKET 1");
  // Setting a cartridge also switches the slot on.
  EXPECT_EQ(t.s().tpak_enabled[1], 1);
  launcher_model_set_tpak_save(&t.m, 1, "/gb/red.sav");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].save, "/gb/red.sav");
  EXPECT_STREQ(t.m.tpak_verdict[1].title, "POCKET 2");
  // A host that refuses: the old verdict goes.
  g_verify_ok = 0;
  // Emptying the save path asks the host a third time. It writes "POCKET 3" but returns 0, so the
  // title must end up empty and not keep "POCKET 2".
  launcher_model_set_tpak_save(&t.m, 1, "");
  EXPECT_FALSE(t.m.tpak_verified[1]);
  EXPECT_STREQ(t.m.tpak_verdict[1].title, "");
  EXPECT_TRUE(g_calls.back().save_null);
  g_verify_ok = 1;
  // Gives the slot an accepted verdict and a save path again, so that clearing has something to
  // remove.
  launcher_model_set_tpak_save(&t.m, 1, "/gb/red.sav");
  launcher_model_clear_tpak(&t.m, 1);
  EXPECT_STREQ(t.s().tpak_rom_path[1], "");
  EXPECT_STREQ(t.s().tpak_save_path[1], "");
  EXPECT_EQ(t.s().tpak_enabled[1], 0);
  EXPECT_FALSE(t.m.tpak_verified[1]);
  // The count is taken after the clear, so the comparison covers just the save path set on a slot
  // with no cartridge.
  const size_t asked = g_calls.size();
  launcher_model_set_tpak_save(&t.m, 1, "/gb/x.sav");
  EXPECT_EQ(g_calls.size(), asked) << "no cartridge: the host is not asked";

  // Slot 2 with two slots, and a negative slot: nothing.
  launcher_model_set_tpak_rom(&t.m, 2, "/gb/blue.gb");
  // Two slots mean indices 0 and 1; both 2 and -1 fall outside.
  launcher_model_set_tpak_rom(&t.m, -1, "/gb/blue.gb");
  // The settings hold more slots than this host offers, so index 2 can be read to see that nothing
  // was written there.
  EXPECT_STREQ(t.s().tpak_rom_path[2], "");
  EXPECT_EQ(launcher_model_tpak_enabled(&t.m, 2), 0);
  // A path the field would cut is refused.
  launcher_model_set_tpak_rom(&t.m, 0, "/gb/green.gb");
  // A slash and 511 letters make 512 characters, one more than the field takes with its
  // terminator.
  const std::string too_long = "/" + std::string(511, 'g');
  launcher_model_set_tpak_rom(&t.m, 0, too_long.c_str());
  EXPECT_STREQ(t.s().tpak_rom_path[0], "/gb/green.gb");
  // The first 511 characters of the same text, the longest path accepted.
  launcher_model_set_tpak_rom(&t.m, 0, too_long.substr(0, 511).c_str());
  EXPECT_EQ(std::strlen(t.s().tpak_rom_path[0]), 511u) << "511 characters fit";
}

// The stored value has three states: 1 is on, -1 is off, and 0 follows the cartridge. A toggle
// writes the explicit opposite of what is in effect: 0 with a cartridge counts as on and becomes
// -1, because writing 0 would leave it on.
TEST(TransferPak, EnabledRuleAndToggle) {
  Model t = tpak_model(4);
  struct {
    int stored;
    bool cart;
    // enabled is what the model reports before the toggle, after_toggle the raw setting it stores.
    int enabled, after_toggle;
  } cases[] = {
      {0, true, 1, -1}, {0, false, 0, 1}, {1, false, 1, -1}, {-1, true, 0, 1}, {1, true, 1, -1},
  };
  for (const auto &c : cases) {
    // Written straight into the settings, because launcher_model_set_tpak_rom would also set the
    // enabled value that the case is about.
    std::strcpy(t.s().tpak_rom_path[3], c.cart ? "/gb/a.gb" : "");
    t.s().tpak_enabled[3] = c.stored;
    EXPECT_EQ(launcher_model_tpak_enabled(&t.m, 3), c.enabled) << c.stored << c.cart;
    launcher_model_toggle_tpak(&t.m, 3);
    EXPECT_EQ(t.s().tpak_enabled[3], c.after_toggle) << c.stored << c.cart;
  }
  // A cartridge with 0, toggled twice: -1, then 1.
  t.s().tpak_enabled[3] = 0;
  std::strcpy(t.s().tpak_rom_path[3], "/gb/a.gb");
  launcher_model_toggle_tpak(&t.m, 3);
  launcher_model_toggle_tpak(&t.m, 3);
  EXPECT_EQ(t.s().tpak_enabled[3], 1);
}

// ---- cartridge save ---------------------------------------------------------------------------

struct SaveModel {
  // Members are built in this order and destroyed in reverse: save needs dir, and the model goes
  // before the path it was given.
  testsupport::TempDir dir;
  std::string save;
  Model t;
  // Names the save but does not create it; a test that needs an old save writes it first.
  SaveModel() : save(dir.file("game.srm")) {
    t.m.has_sram = true;
    t.m.sram_path = save.c_str();
  }
};

// An import first copies the existing save to ".bak" and only then replaces it, so each failure
// below must leave the old bytes in place.
TEST(CartridgeSave, ImportKeepsABackup) {
  {
    // No save yet: the file is copied, no backup made.
    SaveModel s;
    testsupport::write_text(s.dir.file("new.sav"), "NEW");
    // The import works without an existing save, and the missing ".bak" shows that no empty backup
    // is made.
    launcher_model_import_sram(&s.t.m, s.dir.file("new.sav").c_str());
    EXPECT_EQ(testsupport::read_text(s.save), "NEW");
    EXPECT_FALSE(exists(s.save + ".bak"));
  }
  {
    SaveModel s;
    testsupport::write_text(s.save, "OLD");
    testsupport::write_text(s.dir.file("new.sav"), "NEWER");
    launcher_model_import_sram(&s.t.m, s.dir.file("new.sav").c_str());
    EXPECT_EQ(testsupport::read_text(s.save), "NEWER");
    EXPECT_EQ(testsupport::read_text(s.save + ".bak"), "OLD");
    // Onto itself: the save keeps its bytes.
    launcher_model_import_sram(&s.t.m, s.save.c_str());
    EXPECT_EQ(testsupport::read_text(s.save), "NEWER");
    // A file that cannot be read changes nothing.
    testing::internal::CaptureStderr();
    // The source fails before the save is touched, and the one message names the path that could
    // not be read.
    launcher_model_import_sram(&s.t.m, s.dir.file("missing.sav").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: cannot read " + s.dir.file("missing.sav") + "\n");
    EXPECT_EQ(testsupport::read_text(s.save), "NEWER");
    // Empty arguments do nothing.
    launcher_model_import_sram(&s.t.m, "");
    launcher_model_import_sram(nullptr, s.save.c_str());
  }
  if (!root()) {
    // A folder that takes no new file: the backup fails and the old save stays as it was.
    SaveModel s;
    testsupport::TempDir other;
    testsupport::write_text(s.save, "OLD");
    testsupport::write_text(other.file("new.sav"), "NEW");
    // With 0555 the folder takes no new name, so ".bak" cannot be created, yet game.srm itself
    // could still be overwritten. That the save still reads "OLD" therefore shows that a failed
    // backup stops the import.
    chmod(s.dir.path().c_str(), 0555);
    testing::internal::CaptureStderr();
    launcher_model_import_sram(&s.t.m, other.file("new.sav").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // Write permission comes back before the checks, so the temporary folder can be removed
    // whatever they find.
    chmod(s.dir.path().c_str(), 0755);
    EXPECT_EQ(err, "launcher: cannot back up " + s.save + " to " + s.save + ".bak\n");
    EXPECT_EQ(testsupport::read_text(s.save), "OLD");
  }
}

// Clearing keeps the same backup as an import, then removes the save itself.
TEST(CartridgeSave, ClearBacksUpThenDeletes) {
  SaveModel s;
  launcher_model_clear_sram(&s.t.m);
  EXPECT_FALSE(exists(s.save + ".bak")) << "no save: nothing to do";
  testsupport::write_text(s.save, "OLD");
  if (!root()) {
    chmod(s.dir.path().c_str(), 0555);
    testing::internal::CaptureStderr();
    launcher_model_clear_sram(&s.t.m);
    // Ends the capture and drops the text; the wording is not checked here.
    testing::internal::GetCapturedStderr();
    chmod(s.dir.path().c_str(), 0755);
    EXPECT_EQ(testsupport::read_text(s.save), "OLD") << "no backup, no delete";
  }
  // The same call with the folder writable again: the save goes and its bytes stay in ".bak".
  launcher_model_clear_sram(&s.t.m);
  EXPECT_FALSE(exists(s.save));
  EXPECT_EQ(testsupport::read_text(s.save + ".bak"), "OLD");
}

// ---- game password ----------------------------------------------------------------------------

// The record for 1234-5678-1234; its check byte worked by hand from the rule: 86.
Bytes record(uint8_t version = 1, uint8_t first = 1, uint8_t check = 86) {
  // Seven tag letters, a zero and the version make 9 bytes; 12 digits and the check byte bring the
  // record to 22, the length the tests below slice by.
  Bytes r = {'Z', 'O', 'L', 'P', 'A', 'S', 'S', 0, version};
  // Digits are stored as the values 1 to 8, not as characters.
  const uint8_t d[12] = {first, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  r.insert(r.end(), d, d + 12);
  r.push_back(check);
  return r;
}

// As in SaveModel, the path lives beside the model and outlasts it. size and offset describe the
// save file and where the record sits in it; a size of 0 leaves the default.
struct PasswordModel {
  testsupport::TempDir dir;
  std::string save;
  Model t;
  PasswordModel(int size, int offset) : save(dir.file("game.sav")) {
    t.m.password_save_path = save.c_str();
    t.m.password_save_size = size;
    t.m.password_save_offset = offset;
  }
};

// Dashes, spaces, tabs and a newline are skipped, and what remains must be twelve acceptable
// digits. A digit too few or too many, a 0, a letter or one changed last digit refuses the whole
// text.
TEST(GamePassword, WhichTextsAreTaken) {
  struct {
    const char *text;
    bool taken;
  } cases[] = {
      {"1234-5678-1234", true},      {"123456781234", true},         {" 1234 5678\t1234\n", true},
      {"1234-5678-123", false},      {"1234-5678-1239", false},      {"1234 5678 1234 1", false},
      {"0234-5678-1234", false},     {"1234-5678-1234x", false},     {"", false},
  };
  for (const auto &c : cases) {
    // A new folder for each case, so the file's existence shows what this text did and not an
    // earlier one.
    PasswordModel p(0, 0);
    launcher_model_password_commit(&p.t.m, c.text);
    EXPECT_EQ(exists(p.save), c.taken) << c.text;
    // The text shown is rebuilt with dashes however it was typed, and stays empty after a refusal.
    EXPECT_STREQ(p.t.m.password_text, c.taken ? "1234-5678-1234" : "") << c.text;
    if (c.taken) {
      const Bytes f = testsupport::read_file(p.save);
      // A fatal check, because the slice of 22 bytes below would run past the end of a shorter
      // file.
      ASSERT_EQ(f.size(), 2048u) << "a new file of the default size";
      EXPECT_EQ(Bytes(f.begin(), f.begin() + 22), record()) << c.text;
    }
  }
  PasswordModel p(0, 0);
  launcher_model_password_commit(&p.t.m, nullptr);
  EXPECT_FALSE(exists(p.save));
}

// The save is grown when the record lies past its end and is never cut, and only the record's 22
// bytes are replaced.
TEST(GamePassword, TheRecordGoesIntoTheSaveKeepingTheRest) {
  PasswordModel p(0, 4096);
  Bytes old(100);
  // The value wraps past 255, but 100 steps of one give no value twice, so a shifted or
  // overwritten byte would show.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(0xA0 + i);
  testsupport::write_file(p.save, old);
  launcher_model_password_commit(&p.t.m, "1234-5678-1234");
  const Bytes f = testsupport::read_file(p.save);
  // 4096 bytes before the record plus its 22.
  ASSERT_EQ(f.size(), 4118u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 100), old);
  // The gap between the old end and the record, 4096 - 100 = 3996 bytes, is filled with zeros.
  EXPECT_EQ(Bytes(f.begin() + 100, f.begin() + 4096), Bytes(3996, 0));
  EXPECT_EQ(Bytes(f.begin() + 4096, f.end()), record());
  EXPECT_STREQ(p.t.m.password_text, "1234-5678-1234");

  // A save longer than needed keeps its length and its bytes around the record.
  PasswordModel q(64, 8);
  // The file has 200 bytes where the host gave a size of 64; it must not be cut to that size.
  testsupport::write_file(q.save, Bytes(200, 0x77));
  launcher_model_password_commit(&q.t.m, "123456781234");
  const Bytes g = testsupport::read_file(q.save);
  ASSERT_EQ(g.size(), 200u);
  EXPECT_EQ(Bytes(g.begin(), g.begin() + 8), Bytes(8, 0x77));
  // The record covers bytes 8 to 29, which leaves 200 - 30 = 170 after it.
  EXPECT_EQ(Bytes(g.begin() + 30, g.end()), Bytes(170, 0x77));

  if (!root()) {
    // A save that is there but cannot be read is not grown or rewritten.
    PasswordModel r(0, 0);
    testsupport::write_file(r.save, Bytes(10, 1));
    // Mode 0200 allows writing but not reading, so a commit that ignored the failed read could
    // still replace the contents.
    chmod(r.save.c_str(), 0200);
    testing::internal::CaptureStderr();
    launcher_model_password_commit(&r.t.m, "1234-5678-1234");
    testing::internal::GetCapturedStderr();
    // Reading is allowed again so that the check can see the bytes.
    chmod(r.save.c_str(), 0644);
    EXPECT_EQ(testsupport::read_file(r.save), Bytes(10, 1));
  }
}

// Each bad record departs from the good one in one respect. For digit 0 the check byte is adjusted
// too, 86 ^ 1 ^ 0 = 87, so the digit itself is what fails; the same 87 with the first digit left
// at 1 is the wrong check byte.
TEST(GamePassword, ARecordFailingAnyCheckReadsEmpty) {
  struct {
    const char *name;
    Bytes rec;
    const char *want;
  } cases[] = {
      {"good", record(), "1234-5678-1234"},
      {"version 2", record(2), ""},
      {"digit 0", record(1, 0, 86 ^ 1 ^ 0), ""},
      {"wrong check byte", record(1, 1, 87), ""},
      {"cut short", [] { Bytes r = record(); r.pop_back(); return r; }(), ""},
      {"another tag", [] { Bytes r = record(); r[0] = 'X'; return r; }(), ""},
  };
  for (const auto &c : cases) {
    PasswordModel p(0, 16);
    // Filler before the record, so a reload that ignored the offset of 16 would not find the tag.
    Bytes f(16, 0xEE);
    f.insert(f.end(), c.rec.begin(), c.rec.end());
    testsupport::write_file(p.save, f);
    launcher_model_password_reload(&p.t.m);
    EXPECT_STREQ(p.t.m.password_text, c.want) << c.name;
  }
}

// With a text file the password is free text: its first line is read without the line ending, and
// a commit writes the text with one newline.
TEST(GamePassword, TheTextFileAndTheStart) {
  testsupport::TempDir dir;
  const std::string path = dir.file("password.txt");
  testsupport::write_text(path, "SECRET\r\nsecond line\n");
  LatticeLauncherCGameInfo g = launcher_test::product_info();
  // Set before the Model is built, since the password is read during construction.
  g.password_text_path = path.c_str();
  Model t(launcher_test::valid_settings(), g);
  EXPECT_STREQ(t.m.password_text, "SECRET") << "read at the start";
  // Text that the record's digit rules would refuse is taken here.
  launcher_model_password_commit(&t.m, "any text 9");
  EXPECT_EQ(testsupport::read_text(path), "any text 9\n");
  EXPECT_STREQ(t.m.password_text, "any text 9");
  testsupport::write_text(path, "");
  launcher_model_password_reload(&t.m);
  EXPECT_STREQ(t.m.password_text, "");
  // Longer than the model's text holds; the reload keeps the first 127 characters.
  testsupport::write_text(path, std::string(200, 'p'));
  launcher_model_password_reload(&t.m);
  EXPECT_EQ(std::strlen(t.m.password_text), 127u);
}

// ---- solar sensor, MSU-1, display extras -------------------------------------------------------------

TEST(SolarSensor, TrimsClampsAndOffers) {
  // Texts are trimmed and then cut to their field, numbers are brought into range, and while the
  // sensor is not offered the zip is ignored.
  Model t;
  t.m.solar_offered = false;
  launcher_model_set_solar_zip(&t.m, "12345");
  EXPECT_STREQ(t.s().solar_zip, "") << "not offered";
  t.m.solar_offered = true;
  launcher_model_set_solar_zip(&t.m, " \t90210 \t");
  EXPECT_STREQ(t.s().solar_zip, "90210");
  // Twenty letters are cut to the first 15, A to O, and not refused as an overlong path is.
  launcher_model_set_solar_zip(&t.m, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(t.s().solar_zip, "ABCDEFGHIJKLMNO");
  launcher_model_set_solar_zip(&t.m, nullptr);
  EXPECT_STREQ(t.s().solar_zip, "");
  // The leading spaces go first, then seven characters are kept, so the space after "united"
  // survives: it was inside the text when the ends were trimmed.
  launcher_model_set_solar_country(&t.m, "  united kingdom ");
  EXPECT_STREQ(t.s().solar_country, "united ");
  // Each case pairs a setter with the settings field it writes, so one loop covers all three
  // setters.
  struct {
    void (*set)(LauncherModel *, int32_t);
    int32_t LatticeLauncherCSettings::*field;
    // The full sun value stays within 300 to 1200 and the manual step within 0 to 8; a source of 5
    // is stored as 1.
    int32_t in, want;
  } cases[] = {
      {launcher_model_set_solar_full_sun, &LatticeLauncherCSettings::solar_full_sun, 100, 300},
      {launcher_model_set_solar_full_sun, &LatticeLauncherCSettings::solar_full_sun, 5000, 1200},
      {launcher_model_set_solar_full_sun, &LatticeLauncherCSettings::solar_full_sun, 900, 900},
      {launcher_model_set_solar_manual_step, &LatticeLauncherCSettings::solar_manual_step, 9, 8},
      {launcher_model_set_solar_manual_step, &LatticeLauncherCSettings::solar_manual_step, -1, 0},
      {launcher_model_set_solar_source, &LatticeLauncherCSettings::solar_source, 5, 1},
      {launcher_model_set_solar_source, &LatticeLauncherCSettings::solar_source, 0, 0},
  };
  for (const auto &c : cases) {
    c.set(&t.m, c.in);
    EXPECT_EQ(t.s().*c.field, c.want) << c.in;
  }
}

// Each toggle is tried before and after its offer flag is set, so the zeros come from the missing
// offer and not from a toggle that does nothing.
TEST(Msu1AndDisplayExtras, OfferedOnlyAndPathsKept) {
  Model t;
  launcher_model_toggle_msu1(&t.m);
  launcher_model_toggle_integer_scale(&t.m);
  launcher_model_toggle_hdpack(&t.m);
  EXPECT_EQ(t.s().msu1_enabled, 0);
  EXPECT_EQ(t.s().integer_scale, 0);
  EXPECT_EQ(t.s().hdpack_enabled, 0);
  t.m.msu1_offered = t.m.integer_scale_offered = t.m.hdpack_offered = true;
  launcher_model_toggle_msu1(&t.m);
  launcher_model_toggle_integer_scale(&t.m);
  launcher_model_toggle_hdpack(&t.m);
  EXPECT_EQ(t.s().msu1_enabled, 1);
  EXPECT_EQ(t.s().integer_scale, 1);
  EXPECT_EQ(t.s().hdpack_enabled, 1);
  launcher_model_set_msu1_dir(&t.m, "/music");
  launcher_model_set_hdpack_dir(&t.m, "/hd");
  // One character more than the longest path taken: both setters keep the earlier folder and do
  // not store a cut one.
  const std::string too_long(512, 'x');
  launcher_model_set_msu1_dir(&t.m, too_long.c_str());
  launcher_model_set_hdpack_dir(&t.m, too_long.c_str());
  EXPECT_STREQ(t.s().msu1_dir, "/music");
  EXPECT_STREQ(t.s().hdpack_dir, "/hd");
  t.m.zapper_offered = true;
  // These two switches live in the model and not in the settings; they start on so that one toggle
  // must turn them off.
  t.m.zapper_mouse = t.m.zapper_crosshair = true;
  launcher_model_toggle_zapper_mouse(&t.m);
  launcher_model_toggle_zapper_crosshair(&t.m);
  EXPECT_FALSE(t.m.zapper_mouse);
  EXPECT_FALSE(t.m.zapper_crosshair);
}

}  // namespace
