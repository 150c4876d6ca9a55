// The memory-card slots on real card files in the console's format: the inspection through the
// host (here the core's own card summary), setting, toggling and creating a card, and the setup
// state initialisation works out (game file, cards, BIOS, wizard and toolchain page).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sio/memcard.h"
#include "setup_fixture.h"

using namespace launcher_test;

namespace {

// Copies the whole object representation, padding included, so equal results before and after a
// call show that no field of the model changed. Compare snapshots of one object only: two models
// with equal fields may still differ in their padding.
std::vector<uint8_t> bytes_of(const LauncherModel &m) {
  std::vector<uint8_t> v(sizeof m);
  std::memcpy(v.data(), &m, sizeof m);
  return v;
}

// The host's inspection, through the core's summary of the card file.
int32_t host_inspect(const char *path, LatticeLauncherCMemcard *out) {
  MemcardSummary s;
  // A null or empty path, a failing summary and a missing file all report 0 and leave the output
  // untouched. A file that exists but is no card goes on and reports 1, with the formatted flag
  // taken from the summary's validity.
  if (!path || !path[0] || memcard_summary_path(path, &s) != 0 || !s.exists)
    return 0;
  out->formatted = s.valid;
  out->used_blocks = s.used_blocks;
  // Entry 0 stands for block 1 and entry 14 for block 15, because block 0 of a card holds the
  // directory and no save.
  for (int i = 0; i < 15; ++i)
    out->block_used[i] = s.used[i];
  return 1;
}

// A formatted card with the given directory blocks (1..15) in use: their state byte is 0x51.
std::vector<uint8_t> card_with_saves(const std::string &path, std::initializer_list<int> blocks) {
  // The checks here are EXPECT and not ASSERT, because a fatal assertion needs a function that
  // returns void.
  EXPECT_EQ(trellis_memcard_format_file(path.c_str()), 0);
  std::vector<uint8_t> img = testsupport::read_file(path);
  EXPECT_EQ(img.size(), 131072u);
  // Directory frames are 128 bytes long and frame 0 is the card's header, so the entry of block b
  // starts at b * 128: block 1 at byte 128, block 15 at byte 1920. A number outside 1..15 would
  // mark a byte outside the directory entries.
  for (int b : blocks)
    img[b * 128] = 0x51;
  testsupport::write_file(path, img);
  return img;
}

// The plain product information has no inspection callback; with this one the model can read the
// flags and the block mask from the card files.
LatticeLauncherCGameInfo card_info() {
  LatticeLauncherCGameInfo g = product_info();
  g.inspect_memcard = host_inspect;
  return g;
}

}  // namespace

TEST(LauncherMemcards, InspectionGivesTheBlockMask) {
  testsupport::TempDir dir;
  const std::string path = dir.file("card1.mcd");
  card_with_saves(path, {1, 2, 15});
  Model md(valid_settings(), card_info());
  LauncherModel &m = md.m;
  launcher_model_set_memcard_path(&m, 0, path.c_str());
  // Block n sets bit n - 1: blocks 1, 2 and 15 give 0x0001 + 0x0002 + 0x4000 = 0x4003.
  EXPECT_EQ(m.card_block_mask[0], 0x4003);
  EXPECT_TRUE(m.card_inspected[0]);
  EXPECT_TRUE(m.card_formatted[0]);
  EXPECT_STREQ(m.settings.memcard_path[0], path.c_str());
  // An empty path clears the flags and keeps the mask shown before.
  launcher_model_set_memcard_path(&m, 0, nullptr);
  EXPECT_FALSE(m.card_inspected[0]);
  EXPECT_FALSE(m.card_formatted[0]);
  EXPECT_EQ(m.card_block_mask[0], 0x4003);
  // A file that is no card is inspected but not formatted.
  testsupport::write_text(dir.file("notes.txt"), "hello");
  // Slot 1 has shown no card yet, so its mask of 0 cannot be confused with the one slot 0 keeps.
  launcher_model_set_memcard_path(&m, 1, dir.file("notes.txt").c_str());
  EXPECT_TRUE(m.card_inspected[1]);
  EXPECT_FALSE(m.card_formatted[1]);
  EXPECT_EQ(m.card_block_mask[1], 0);
}

TEST(LauncherMemcards, OnlySlotsZeroAndOne) {
  Model md(valid_settings(), card_info());
  // One snapshot covers the three calls that follow, whose slot numbers lie on both sides of the
  // valid range. Each of them must leave every byte of the model as it was.
  const std::vector<uint8_t> before = bytes_of(md.m);
  launcher_model_set_memcard_path(&md.m, 2, "/c/card3.mcd");
  launcher_model_toggle_memcard(&md.m, 2);
  launcher_model_new_memcard(&md.m, -1, "/c/card0.mcd");
  EXPECT_EQ(bytes_of(md.m), before);
  // The settings start with both cards enabled, so the first toggle gives 0 and the second gives 1
  // again. This also shows that the unchanged bytes above come from the slot number and not from a
  // toggle without effect.
  launcher_model_toggle_memcard(&md.m, 1);
  EXPECT_EQ(md.m.settings.memcard_enabled[1], 0);
  launcher_model_toggle_memcard(&md.m, 1);
  EXPECT_EQ(md.m.settings.memcard_enabled[1], 1);
}

TEST(LauncherMemcards, NewCard) {
  testsupport::TempDir dir;
  const std::string fresh = dir.file("new.mcd");
  // No inspection callback: the path is still stored and the card marked created.
  Model bare(valid_settings(), product_info());
  launcher_model_new_memcard(&bare.m, 1, fresh.c_str());
  EXPECT_STREQ(bare.m.settings.memcard_path[1], fresh.c_str());
  EXPECT_TRUE(bare.m.card_created[1]);
  EXPECT_FALSE(bare.m.card_inspected[1]);
  // The full card of 128 KiB is on disk although nothing could inspect it, so creating the file
  // does not depend on the callback.
  EXPECT_EQ(std::filesystem::file_size(fresh), 131072u);

  Model md(valid_settings(), card_info());
  LauncherModel &m = md.m;
  const std::string fresh2 = dir.file("new2.mcd");
  launcher_model_new_memcard(&m, 0, fresh2.c_str());
  EXPECT_TRUE(m.card_created[0]);
  EXPECT_TRUE(m.card_formatted[0]);
  // A fresh card is formatted with no block in use. The inspection therefore ran on the new file,
  // and its mask is empty.
  EXPECT_EQ(m.card_block_mask[0], 0);
  // Setting a path afterwards clears the created mark.
  launcher_model_set_memcard_path(&m, 0, fresh2.c_str());
  // The path is the very one just created, so the mark goes even when the text of the path stays
  // the same.
  EXPECT_FALSE(m.card_created[0]);

  // A path that cannot be written changes nothing.
  const std::vector<uint8_t> before = bytes_of(m);
  launcher_model_new_memcard(&m, 0, dir.file("no/such/folder/card.mcd").c_str());
  launcher_model_new_memcard(&m, 0, "");
  EXPECT_EQ(bytes_of(m), before);
}

TEST(LauncherMemcards, NewOverACardWithSavesLeavesItWhole) {
  testsupport::TempDir dir;
  const std::string saves = dir.file("saves.mcd");
  const std::vector<uint8_t> img = card_with_saves(saves, {1, 3});
  Model md(valid_settings(), card_info());
  LauncherModel &m = md.m;
  // The slot first gets a different path, so that storing the refused one would show up in the
  // byte comparison.
  launcher_model_set_memcard_path(&m, 0, dir.file("other.mcd").c_str());
  const std::vector<uint8_t> before = bytes_of(m);
  ::testing::internal::CaptureStderr();
  launcher_model_new_memcard(&m, 0, saves.c_str());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The file is compared byte for byte with the image written at the start: the refusal must come
  // before anything is written to the card.
  EXPECT_EQ(testsupport::read_file(saves), img);
  EXPECT_EQ(bytes_of(m), before);
  EXPECT_NE(err.find(saves), std::string::npos) << err;
  // The refusal is told in exactly one line on standard error, and that line names the card.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// ---- What initialisation adds for setup -------------------------------------------------------

TEST(LauncherSetupInit, GameFileCardsBiosWizardAndToolchain) {
  testsupport::TempDir dir;
  const std::string game = dir.file("game.cue"), card = dir.file("card1.mcd");
  testsupport::write_text(game, "FILE");
  card_with_saves(card, {2});
  // Every row gets both toolchain callbacks. Only the managed row may act on them, so the other
  // rows show that a callback answering 0 is ignored there.
  static int32_t (*const ready)() = [] { return 0; };
  static const char *(*const note)() = [] { return "Removed a broken toolchain."; };
  struct {
    const char *what;
    const char *game;
    bool hooks, managed, required;
    bool open;
    int32_t page;
    const char *message;
  } cases[] = {
      {"no setup hooks", nullptr, false, false, false, false, 1, ""},
      {"no game file", nullptr, true, false, false, true, 1, ""},
      {"a game file that does not open", "/nowhere/x.cue", true, false, false, true, 1, ""},
      {"a game file, nothing required", "GAME", true, false, false, false, 1, ""},
      {"the host requires setup", "GAME", true, false, true, true, 1, ""},
      {"a managed toolchain that is not ready", nullptr, true, true, false, true, 0, "Removed a broken toolchain."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LatticeLauncherCGameInfo g = card_info();
    g.setup_hooks_present = c.hooks;
    g.toolchain_managed = c.managed;
    g.toolchain_is_ready = ready;
    g.toolchain_repair_note = note;
    g.setup_required = c.required;
    LatticeLauncherCSettings s = valid_settings();
    std::snprintf(s.memcard_path[0], sizeof s.memcard_path[0], "%s", card.c_str());
    LauncherModel m;
    // GAME marks the file in the temporary folder, whose path is not known when the table is
    // written. Other values, null included, go to the initialisation as they are.
    const char *initial = c.game && std::string(c.game) == "GAME" ? game.c_str() : c.game;
    launcher_model_init(&m, &s, &g, initial);
    // The path is kept even when the file does not open; that case shows in the setup being open,
    // not in an empty path.
    EXPECT_STREQ(m.rom_path, initial ? initial : "");
    // The card has block 2 in use, which is bit 1. Slot 1 has an empty path and so stays
    // uninspected.
    EXPECT_EQ(m.card_block_mask[0], 0x0002);
    EXPECT_TRUE(m.card_inspected[0]);
    EXPECT_FALSE(m.card_inspected[1]);
    EXPECT_TRUE(m.bios_verified);
    EXPECT_STREQ(m.bios_message, "Using OpenBIOS.");
    EXPECT_EQ(m.setup_open, c.open);
    EXPECT_EQ(m.setup_page, c.page);
    // An unmanaged toolchain counts as ready without asking the callback. The managed one takes
    // the callback's 0, which also selects page 0 and shows the repair note.
    EXPECT_EQ(m.toolchain_is_ready, !c.managed);
    EXPECT_STREQ(m.job_message, c.message);
  }
}

TEST(LauncherSetupInit, AToolchainUpdateOpensTheToolchainPage) {
  static int32_t (*const ready)() = [] { return 1; };
  // The callback fills two buffers, first the current and then the latest version, each with its
  // own size, and returns 1 to report an update.
  static int32_t (*const update)(char *, size_t, char *, size_t) = [](char *c, size_t cs, char *l, size_t ls) {
    std::snprintf(c, cs, "18.1.0");
    std::snprintf(l, ls, "19.1.2");
    return 1;
  };
  LatticeLauncherCGameInfo g = setup_info();
  g.toolchain_managed = 1;
  g.toolchain_is_ready = ready;
  g.toolchain_update_available = update;
  LauncherModel m;
  LatticeLauncherCSettings s = valid_settings();
  launcher_model_init(&m, &s, &g, nullptr);
  EXPECT_TRUE(m.toolchain_is_ready);
  EXPECT_TRUE(m.toolchain_update_offered);
  EXPECT_STREQ(m.toolchain_current, "18.1.0");
  EXPECT_STREQ(m.toolchain_latest, "19.1.2");
  // The toolchain is ready here, so the offered update alone must bring up page 0.
  EXPECT_TRUE(m.setup_open);
  EXPECT_EQ(m.setup_page, 0);
}
