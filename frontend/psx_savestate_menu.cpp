// The save-state menu's image: a 640 x 480 ARGB panel with the slot list, thumbnails and save
// times, drawn on the CPU with the built-in 8 x 8 font and cached until the open state, the
// selection or the slots change.
#include "frontend/psx_savestate_menu.h"

#include <cstdio>
#include <ctime>

#include "core/snapshot/savestate.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"

namespace {

// Composes the panel in one static buffer and hands out a pointer to it. Changes of state only
// raise s_dirty; the next psx_savestate_menu_overlay_image call with the menu open runs redraw,
// which reads the slots again and lowers the flag. Shapes and text all end in put, which clips to
// the panel. The buffer is rewritten in place, so a pointer handed out earlier shows the new
// picture after a redraw.
constexpr int kW = PSX_SAVESTATE_MENU_W, kH = PSX_SAVESTATE_MENU_H;
constexpr int kSlots = SAVESTATE_SLOTS;
constexpr int kThumbW = SAVESTATE_THUMB_W, kThumbH = SAVESTATE_THUMB_H;
constexpr int kBoxW = 136, kBoxH = 102; // a thumbnail's box on a card
constexpr int kHotkeySaveStateMenu = 6;

constexpr uint32_t kBackground = 0xFF0F1118, kBand = 0xFF171B25;
constexpr uint32_t kGold = 0xFFFFD24D, kMuted = 0xFFB8BDC8, kRange = 0xFF7F8796, kLabel = 0xFFE2E5EB;
constexpr uint32_t kCardOn = 0xFF2B2830, kCardOff = 0xFF191D27, kBorderOff = 0xFF303746;
constexpr uint32_t kBoxFill = 0xFF242A35, kBoxBorder = 0xFF3A4352, kBoxText = 0xFF707887;
constexpr uint32_t kTimeOn = 0xFFFFFFFF, kTimeOff = 0xFFB2B8C2;
constexpr uint32_t kDpad = 0xFFD7DCE6, kCross = 0xFF5FA8FF, kSquare = 0xFFFF7EB6, kCircle = 0xFFFF6B6B;

uint32_t s_panel[kW * kH];
int s_open;
int s_selected;
int s_dirty = 1;
uint32_t s_thumbs[kSlots][kThumbW * kThumbH];
int s_have_thumb[kSlots];

// Glyph of one character: 'a'..'z' as 'A'..'Z', 32..90 their own, everything else '?'.
const uint8_t *glyph(unsigned char c) {
  if (c >= 'a' && c <= 'z')
    c = (unsigned char)(c - 'a' + 'A');
  if (c < 32 || c > 90)
    c = '?';
  // The font table starts at the space, so 'a' becomes 'A' (65) and takes glyph 33.
  return FONT8X8.glyph[c - 32];
}

void put(int x, int y, uint32_t colour) {
  if (x >= 0 && y >= 0 && x < kW && y < kH)
    s_panel[y * kW + x] = colour;
}

void fill(int x0, int y0, int x1, int y1, uint32_t colour) { // inclusive corners
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      put(x, y, colour);
}

// Bit 0 of a glyph row is its leftmost pixel. At scale 2 a character is 16 pixels wide and font
// column 3 covers x + 6 and x + 7. Clear bits paint nothing, so the background shows through.
void draw_text_scaled(int x, int y, const char *text, uint32_t colour, int scale) {
  for (const char *p = text; *p; p++, x += 8 * scale) {
    const uint8_t *g = glyph((unsigned char)*p);
    for (int row = 0; row < 8; row++)
      for (int k = 0; k < 8; k++)
        if (g[row] >> k & 1)
          fill(x + k * scale, y + row * scale, x + k * scale + scale - 1, y + row * scale + scale - 1, colour);
  }
}

void draw_text(int x, int y, const char *text, uint32_t colour) { draw_text_scaled(x, y, text, colour, 1); }

// Takes a size, unlike fill with its inclusive corners: the last column is x + w - 1.
void stroke_rect(int x, int y, int w, int h, uint32_t colour) {
  for (int i = 0; i < w; i++) {
    put(x + i, y, colour);
    put(x + i, y + h - 1, colour);
  }
  for (int j = 0; j < h; j++) {
    put(x, y + j, colour);
    put(x + w - 1, y + j, colour);
  }
}

void draw_thumb_box(int slot, int top) {
  const int x0 = 146, y0 = top + 3;
  if (!s_have_thumb[slot]) {
    fill(x0, y0, x0 + kBoxW - 1, y0 + kBoxH - 1, kBoxFill);
    stroke_rect(x0, y0, kBoxW, kBoxH, kBoxBorder);
    draw_text(197, top + 46, "NEW", kBoxText);
    return;
  }
  const uint32_t *t = s_thumbs[slot];
  // Nearest-pixel scaling in integers: box column 68 of 136 reads source column kThumbW / 2. The
  // alpha bits are forced on, so the picture is opaque whatever was stored.
  for (int dy = 0; dy < kBoxH; dy++)
    for (int dx = 0; dx < kBoxW; dx++)
      put(x0 + dx, y0 + dy, t[(dy * kThumbH / kBoxH) * kThumbW + dx * kThumbW / kBoxW] | 0xFF000000u);
}

void draw_card(int slot, int top) {
  const bool on = slot == s_selected;
  fill(28, top, 611, top + 107, on ? kCardOn : kCardOff);
  stroke_rect(28, top, 611 - 28 + 1, 108, on ? kGold : kBorderOff);
  char text[32];
  std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
  draw_text(46, top + 18, text, on ? kGold : kLabel);
  draw_thumb_box(slot, top);
  int64_t mtime = 0;
  // The text follows the save time and the box follows the thumbnail read, so the two are decided
  // separately.
  if (savestate_slot_mtime(slot, &mtime)) {
    const std::time_t t = (std::time_t)mtime;
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  } else {
    std::snprintf(text, sizeof text, "NEW SLOT");
  }
  draw_text(306, top + 42, text, on ? kTimeOn : kTimeOff);
  if (on)
    draw_text(524, top + 82, "SELECT", kGold);
}

void draw_legend() {
  fill(39, 426, 43, 440, kDpad); // the d-pad: a plus in the 15 x 15 box at (34, 426)
  fill(34, 431, 48, 435, kDpad);
  draw_text(56, 428, "SLOT", kLabel);
  // Eleven 2 x 2 blocks along each diagonal make a 12 x 12 cross from (135, 427) to (146, 438).
  for (int k = 0; k <= 10; k++) { // cross
    fill(135 + k, 427 + k, 136 + k, 428 + k, kCross);
    fill(145 - k, 427 + k, 146 - k, 428 + k, kCross);
  }
  draw_text(156, 428, "LOAD", kLabel);
  // Two nested one-pixel outlines make a border two pixels thick.
  stroke_rect(233, 427, 13, 13, kSquare); // square
  stroke_rect(234, 428, 11, 11, kSquare);
  draw_text(254, 428, "SAVE", kLabel);
  for (int dy = -8; dy <= 8; dy++) // circle: a disc of radius 8 with the inner radius 5 cut out
    for (int dx = -8; dx <= 8; dx++)
      if (dx * dx + dy * dy <= 64)
        put(337 + dx, 433 + dy, dx * dx + dy * dy <= 25 ? kBand : kCircle);
  draw_text(352, 428, "BACK", kLabel);
  draw_text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kMuted);
}

void redraw() {
  fill(0, 0, kW - 1, kH - 1, kBackground);
  fill(0, 0, kW - 1, 45, kBand);
  fill(0, 410, kW - 1, kH - 1, kBand);
  draw_text_scaled(24, 14, "SAVE STATES", kGold, 2);
  char label[32];
  const char *l = host_keymap_label(kHotkeySaveStateMenu, label, sizeof label);
  // A null or empty label falls back to F7.
  char text[48];
  std::snprintf(text, sizeof text, "%s MENU", l && *l ? l : "F7");
  draw_text(432, 18, text, kMuted);

  // Thumbnails are read for every slot, not just the three on show, so one redraw costs a read per
  // slot.
  for (int slot = 0; slot < kSlots; slot++)
    s_have_thumb[slot] = savestate_read_thumb(slot, s_thumbs[slot], kThumbW, kThumbH) ? 1 : 0;

  // The selected slot takes the middle card except at the ends of the list: index 2 gives first 1
  // and the range 02-04, while index 0 keeps first 0 and is the top card.
  int first = s_selected - 1;
  first = first < 0 ? 0 : (first > kSlots - 3 ? kSlots - 3 : first);
  if (const char *off = savestate_unavailable(); off[0]) {
    // The slots cannot be used in this run: say why where the range would be.
    char line[81];
    // The text is cut to 80 characters; starting at x 24, 77 of them fit and put drops the rest.
    std::snprintf(line, sizeof line, "SAVE STATES ARE OFF: %s", off);
    draw_text(24, 42, line, kGold);
  } else {
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, kSlots);
    draw_text(24, 42, text, kRange);
  }
  // Cards are 108 high and 114 apart, which leaves gaps of 6; the third ends at row 393, above the
  // band at 410.
  for (int i = 0; i < 3; i++)
    draw_card(first + i, 58 + 114 * i);
  draw_legend();
  s_dirty = 0;
}

} // namespace

extern "C" {

void psx_savestate_menu_set_state(int open, int slot) {
  // Any nonzero open becomes 1 so that the comparison below sees real changes only; repeating the
  // same state keeps the cached image. A slot of -1 selects 0.
  open = open ? 1 : 0;
  slot = slot < 0 ? 0 : (slot >= kSlots ? kSlots - 1 : slot);
  if (open != s_open || slot != s_selected)
    s_dirty = 1;
  s_open = open;
  s_selected = slot;
}

// Raised while the menu is closed, the flag waits for the first image asked for once it is open.
void psx_savestate_menu_note_slots_changed(void) { s_dirty = 1; }

int psx_savestate_menu_needs_present(void) { return s_open; }

int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels)
      *pixels = nullptr;
    if (width)
      *width = 0;
    if (height)
      *height = 0;
    return 0;
  }
  if (s_dirty)
    redraw();
  if (pixels)
    *pixels = s_panel;
  if (width)
    *width = kW;
  if (height)
    *height = kH;
  return 1;
}

} // extern "C"
