// The save-state menu's image: its layout against goldens and hand-worked pixels (bands, cards,
// the visible window of three slots, thumbnails scaled from 128 x 96 into 136 x 102, the "NEW"
// box for a missing or damaged thumbnail file, the hotkey text cut at the image edge), and that
// a still menu reads no slot file between passes.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/snapshot/savestate.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/psx_savestate_menu.h"
#include "tests/app/golden_frame.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

constexpr int W = 640, H = 480;
constexpr uint32_t kBackground = 0xFF0F1118, kBand = 0xFF171B25, kGold = 0xFFFFD24D, kMuted = 0xFFB8BDC8;
constexpr uint32_t kCardOn = 0xFF2B2830, kCardOff = 0xFF191D27, kBorderOff = 0xFF303746;
constexpr uint32_t kBoxFill = 0xFF242A35, kBoxBorder = 0xFF3A4352, kLabel = 0xFFE2E5EB;
constexpr int64_t kSavedAt = 1700000000; // 2023-11-14 22:13:20 UTC

// The thumbnail test pattern: every pixel different, alpha 0 so the image must force it.
uint32_t thumb_pixel(int slot, int x, int y) { return (uint32_t)(x | y << 8 | slot << 16); }

std::vector<uint8_t> thumb_file(int slot) {
  std::vector<uint8_t> f;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; i++)
      f.push_back((uint8_t)(v >> (8 * i)));
  };
  word(SAVESTATE_THUMB_MAGIC);
  word(128);
  word(96);
  for (int y = 0; y < 96; y++)
    for (int x = 0; x < 128; x++)
      word(thumb_pixel(slot, x, y));
  return f;
}

struct MenuImage : testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    savestate_configure(dir.path().c_str(), 0x1234, 0x80010000, "", 0);
    host_keymap_load(nullptr);
    psx_savestate_menu_set_state(0, 0);
  }
  void TearDown() override {
    psx_savestate_menu_set_state(0, 0);
    host_keymap_load(nullptr);
  }
  std::string slot_file(int slot, const char *ext) {
    char path[600];
    EXPECT_EQ(savestate_slot_path(slot, path, sizeof path), 1);
    std::string p = path;
    return p.substr(0, p.size() - 4) + ext;
  }
  void saved(int slot) {
    const std::string p = slot_file(slot, ".pst");
    testsupport::write_text(p, "snapshot");
    const timeval times[2] = {{kSavedAt, 0}, {kSavedAt, 0}};
    ASSERT_EQ(utimes(p.c_str(), times), 0);
  }
  void thumb(int slot, const std::vector<uint8_t> &bytes) { testsupport::write_file(slot_file(slot, ".thumb"), bytes); }
  std::vector<uint32_t> image(int selected) {
    psx_savestate_menu_set_state(1, selected);
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    return px ? std::vector<uint32_t>(px, px + W * H) : std::vector<uint32_t>(W * H);
  }
  // The slots the goldens show: thumbnails in 1, 6 and 12, a saved slot without one (2), a
  // damaged thumbnail (5, short), the rest new.
  void golden_slots() {
    for (int s : {0, 1, 5, 11})
      saved(s);
    for (int s : {0, 5, 11})
      thumb(s, thumb_file(s));
    std::vector<uint8_t> shortened = thumb_file(4);
    shortened.resize(shortened.size() / 2);
    thumb(4, shortened);
  }
};

uint32_t at(const std::vector<uint32_t> &img, int x, int y) { return img[(size_t)y * W + x]; }

TEST_F(MenuImage, ClosedGivesNothingAndOpenGivesTheOpaqueImage) {
  const uint32_t *px = reinterpret_cast<const uint32_t *>(1);
  int w = 5, h = 5;
  EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
  EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  const std::vector<uint32_t> img = image(0);
  EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
  for (uint32_t p : img)
    ASSERT_EQ(p >> 24, 0xFFu) << "every pixel is opaque";
}

TEST_F(MenuImage, MatchesItsGoldensWithSlots1_6And12Selected) {
  golden_slots();
  for (int selected : {0, 5, 11}) {
    SCOPED_TRACE(selected);
    apptest::expect_golden(W, H, image(selected), "menu_slot" + std::to_string(selected + 1), "frontend/golden/");
  }
}

TEST_F(MenuImage, BandsCardsAndTheWindowOfThreeSlots) {
  struct Row {
    int selected, first; // the slot index selected and the first one shown
  } rows[] = {{0, 0}, {1, 0}, {5, 4}, {10, 9}, {11, 9}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.selected);
    const std::vector<uint32_t> img = image(r.selected);
    EXPECT_EQ(at(img, 0, 0), kBand);
    EXPECT_EQ(at(img, 639, 45), kBand);
    EXPECT_EQ(at(img, 0, 46), kBackground);
    EXPECT_EQ(at(img, 10, 409), kBackground);
    EXPECT_EQ(at(img, 639, 410), kBand);
    EXPECT_EQ(at(img, 639, 479), kBand);
    for (int i = 0; i < 3; i++) {
      const int top = 58 + 114 * i;
      const bool on = r.first + i == r.selected;
      EXPECT_EQ(at(img, 28, top), on ? kGold : kBorderOff);
      EXPECT_EQ(at(img, 611, top + 107), on ? kGold : kBorderOff);
      EXPECT_EQ(at(img, 27, top + 50), kBackground);
      EXPECT_EQ(at(img, 612, top + 50), kBackground);
      EXPECT_EQ(at(img, 29, top + 1), on ? kCardOn : kCardOff);
      EXPECT_EQ(at(img, 610, top + 106), on ? kCardOn : kCardOff);
      // No thumbnails: the box with its border, and "NEW".
      EXPECT_EQ(at(img, 146, top + 3), kBoxBorder);
      EXPECT_EQ(at(img, 281, top + 104), kBoxBorder);
      EXPECT_EQ(at(img, 147, top + 4), kBoxFill);
    }
  }
}

TEST_F(MenuImage, AThumbnailIsScaledNearestIntoItsBoxAndMadeOpaque) {
  saved(3);
  thumb(3, thumb_file(3));
  const std::vector<uint32_t> img = image(3); // slots 3..5 shown, slot index 3 in the middle row
  const int top = 58 + 114;
  int bad = 0;
  for (int dy = 0; dy < 102; dy++)
    for (int dx = 0; dx < 136; dx++)
      bad += at(img, 146 + dx, top + 3 + dy) != (thumb_pixel(3, dx * 128 / 136, dy * 96 / 102) | 0xFF000000u);
  EXPECT_EQ(bad, 0);
  // The worked corners: box (135, 101) takes thumbnail pixel (127, 95); box (17, 17) takes (16, 16).
  EXPECT_EQ(at(img, 146 + 135, top + 104), 0xFF035F7Fu);
  EXPECT_EQ(at(img, 146 + 17, top + 20), 0xFF031010u);
  EXPECT_EQ(at(img, 145, top + 3), kCardOn) << "nothing left of the box";
}

TEST_F(MenuImage, ADamagedThumbnailFileShowsTheNewBox) {
  std::vector<uint8_t> good = thumb_file(1);
  std::vector<uint8_t> shortened(good.begin(), good.end() - 1);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> narrow = good;
  narrow[4] = 127;
  std::vector<uint8_t> magic = good;
  magic[0] ^= 1;
  std::vector<uint8_t> header_only(good.begin(), good.begin() + 12);
  const std::vector<std::pair<const char *, std::vector<uint8_t>>> files = {
      {"one byte short", shortened}, {"one byte long", longer}, {"127 wide", narrow},
      {"wrong magic", magic},        {"header only", header_only}, {"empty", {}}};
  saved(1);
  for (const auto &[what, bytes] : files) {
    SCOPED_TRACE(what);
    thumb(1, bytes);
    psx_savestate_menu_note_slots_changed();
    const std::vector<uint32_t> img = image(1);
    const int top = 58 + 114;
    EXPECT_EQ(at(img, 146, top + 3), kBoxBorder);
    EXPECT_EQ(at(img, 150, top + 10), kBoxFill);
  }
  thumb(1, good);
  psx_savestate_menu_note_slots_changed();
  EXPECT_EQ(at(image(1), 150, 58 + 114 + 10), thumb_pixel(1, 4 * 128 / 136, 7 * 96 / 102) | 0xFF000000u);
}

TEST_F(MenuImage, AStillMenuReadsNoSlotFilesBetweenPasses) {
  saved(0);
  thumb(0, thumb_file(0));
  const std::vector<uint32_t> first = image(0);
  std::remove(slot_file(0, ".thumb").c_str());
  std::remove(slot_file(0, ".pst").c_str());
  EXPECT_EQ(image(0), first) << "no change of state: the cached image";
  psx_savestate_menu_set_state(0, 0);
  EXPECT_NE(image(0), first) << "closing and opening again draws it again";
  thumb(0, thumb_file(0));
  const std::vector<uint32_t> again = image(0);
  saved(0);
  psx_savestate_menu_note_slots_changed();
  EXPECT_NE(image(0), again) << "a save marks the slots changed";
}

// Glyph g of the built-in font drawn at (x, y): its set bits in colour, the rest in the band.
void expect_glyph(const std::vector<uint32_t> &img, int x, int y, char g, uint32_t colour) {
  const uint8_t *rows = FONT8X8.glyph[g - 32];
  for (int r = 0; r < 8; r++)
    for (int k = 0; k < 8 && x + k < W; k++)
      EXPECT_EQ(at(img, x + k, y + r), (rows[r] >> k & 1) ? colour : kBand) << g << " row " << r << " col " << k;
}

TEST_F(MenuImage, TheHotkeyTextIsUpperCasedAndCutAtTheRightEdge) {
  TempDir keys;
  testsupport::write_text(keys.file("keys.ini"), "[KeyMap]\nSaveStateMenu = Ctrl+Alt+Shift+Keypad Enter\n");
  host_keymap_load(keys.file("keys.ini").c_str());
  char label[64];
  ASSERT_STREQ(host_keymap_label(HOST_ACTION_SAVE_STATE_MENU, label, sizeof label), "Ctrl+Alt+Shift+KEYPAD ENTER");
  const std::vector<uint32_t> img = image(0);
  // "Ctrl+Alt+Shift+KEYPAD ENTER MENU" from x 432, 8 pixels a character: 't' is the second
  // character, drawn as 'T'; character 25 ('E' of ENTER) fills x 632..639 and the rest is cut.
  expect_glyph(img, 432 + 8, 18, 'T', kMuted);
  expect_glyph(img, 432 + 8 * 2, 18, 'R', kMuted);
  expect_glyph(img, 432 + 8 * 25, 18, 'E', kMuted);
  for (int r = 0; r < 8; r++)
    for (int x = 0; x < 24; x++)
      EXPECT_EQ(at(img, x, 19 + r), kBand) << "nothing wraps onto the next row";
}

TEST_F(MenuImage, TheLegendGlyphs) {
  const std::vector<uint32_t> img = image(0);
  EXPECT_EQ(at(img, 41, 426), 0xFFD7DCE6u); // the d-pad's vertical bar
  EXPECT_EQ(at(img, 34, 433), 0xFFD7DCE6u); // its horizontal bar
  EXPECT_EQ(at(img, 35, 427), kBand);       // a corner of its box stays footer
  EXPECT_EQ(at(img, 135, 427), 0xFF5FA8FFu); // the cross: 2 x 2 blocks along both diagonals
  EXPECT_EQ(at(img, 146, 428), 0xFF5FA8FFu);
  EXPECT_EQ(at(img, 140, 432), 0xFF5FA8FFu);
  EXPECT_EQ(at(img, 140, 428), kBand);
  EXPECT_EQ(at(img, 233, 427), 0xFFFF7EB6u); // the square's two outlines
  EXPECT_EQ(at(img, 234, 428), 0xFFFF7EB6u);
  EXPECT_EQ(at(img, 245, 439), 0xFFFF7EB6u);
  EXPECT_EQ(at(img, 239, 433), kBand);
  EXPECT_EQ(at(img, 337 + 8, 433), 0xFFFF6B6Bu); // the ring: 5 < r <= 8 painted
  EXPECT_EQ(at(img, 337 + 6, 433), 0xFFFF6B6Bu);
  EXPECT_EQ(at(img, 337 + 5, 433), kBand);
  EXPECT_EQ(at(img, 337, 433), kBand);
  EXPECT_EQ(at(img, 337 + 6, 433 + 6), kBand); // 72 > 64: outside
  expect_glyph(img, 56, 428, 'S', kLabel);
}

} // namespace
