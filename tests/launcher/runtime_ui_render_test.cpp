// The overlay's software renderer: blending, the font, palettes, the layout at several frame
// sizes, value texts, scrolling, the status countdown, clipping, and golden frames per palette.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/lattice_runtime_ui_internal.h"
#include "runtime_ui_host.h"
#include "tests/app/golden_frame.h"

using namespace runtime_ui_test;

namespace {

constexpr uint32_t kGuard = 0x5A5A5A5Au;

// A frame with guard pixels right of each row and guard rows above and below.
struct Frame {
  int w, h, stride_px;
  std::vector<uint32_t> store;
  Frame(int width, int height, int extra = 4) : w(width), h(height), stride_px(width + extra) {
    store.assign((size_t)stride_px * (size_t)(h + 2), kGuard);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        at(x, y) = bg(x, y);
  }
  // A picture with alpha 0, so every pixel the renderer writes shows.
  static uint32_t bg(int x, int y) { return (uint32_t)((x * 7) & 0xFF) << 16 | (uint32_t)((y * 5) & 0xFF) << 8 | 0x40; }
  uint32_t *pixels() { return store.data() + stride_px; }
  uint32_t &at(int x, int y) { return store[(size_t)(y + 1) * (size_t)stride_px + (size_t)x]; }
  void render(LatticeRuntimeUi *ui) { lattice_runtime_ui_render_argb8888(ui, pixels(), w, h, stride_px * 4); }
  std::vector<uint32_t> visible() {
    std::vector<uint32_t> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        v.push_back(at(x, y));
    return v;
  }
};

// The documented blend, channel by channel.
uint32_t blend(uint32_t rgb, int a, uint32_t old) {
  uint32_t out = 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    const uint32_t c = (rgb >> sh) & 0xFF, o = (old >> sh) & 0xFF;
    out |= ((a * c + (255 - a) * o) / 255) << sh;
  }
  return out;
}
uint32_t dimmed(uint32_t old) { return blend(0, 130, old); }

// Every set pixel of every glyph of text drawn at x, y in colour.
bool has_text(Frame &f, int x, int y, int s, uint32_t rgb, const char *text) {
  for (const char *p = text; *p; ++p, x += 6 * s) {
    const uint64_t m = lattice_ui::glyph((unsigned char)*p);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (m >> (5 * r + 4 - c) & 1)
          for (int dy = 0; dy < s; ++dy)
            for (int dx = 0; dx < s; ++dx)
              if (f.at(x + c * s + dx, y + r * s + dy) != (0xFF000000u | rgb))
                return false;
  }
  return true;
}

bool colour_in(Frame &f, int x0, int y0, int x1, int y1, uint32_t rgb) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (f.at(x, y) == (0xFF000000u | rgb))
        return true;
  return false;
}

struct Overlay {
  Host host;
  std::vector<LatticeRuntimeUiItem> items;
  LatticeRuntimeUi *ui = nullptr;
  ~Overlay() { lattice_runtime_ui_destroy(ui); }
  void make(const char *platform = "PSX", const char *subtitle = nullptr) {
    LatticeRuntimeUiDesc d = host.desc(items.data(), items.size(), platform);
    d.subtitle = subtitle;
    ui = lattice_runtime_ui_create(&d);
    lattice_runtime_ui_open(ui);
  }
};

TEST(RuntimeUiRender, RectBlendsByTheRule) {
  // 259 pixels: the 16-byte path and the single-pixel tail both run.
  std::vector<uint32_t> row(259);
  for (size_t i = 0; i < row.size(); ++i)
    row[i] = (uint32_t)(i & 0xFF) << 16 | (uint32_t)((255 - i) & 0xFF) << 8 | (uint32_t)((i * 37) & 0xFF);
  const std::vector<uint32_t> old = row;
  for (const int a : {0, 1, 130, 238, 254}) {
    std::vector<uint32_t> r = old;
    lattice_ui::rect(r.data(), 259, 1, 259 * 4, 0, 0, 259, 1, 0x9A5CFF, a);
    for (size_t i = 0; i < r.size(); ++i)
      ASSERT_EQ(r[i], blend(0x9A5CFF, a, old[i])) << "alpha " << a << " pixel " << i;
  }
  // Worked by hand: 0xFF8040 dimmed at 130 is 125*255/255, 125*128/255, 125*64/255.
  uint32_t p = 0x00FF8040;
  lattice_ui::rect(&p, 1, 1, 4, 0, 0, 1, 1, 0, 130);
  EXPECT_EQ(p, 0xFF7D3E1Fu);
  // Opaque fill, clipping and empty rectangles.
  std::vector<uint32_t> b(6 * 3, 0);
  lattice_ui::rect(b.data(), 6, 3, 24, -2, 1, 5, 9, 0x123456, 255);
  lattice_ui::rect(b.data(), 6, 3, 24, 0, 0, 0, 3, 0xFFFFFF, 255);
  lattice_ui::rect(b.data(), 6, 3, 24, 0, 0, 3, -1, 0xFFFFFF, 255);
  const std::vector<uint32_t> want = {0, 0, 0, 0, 0, 0, 0xFF123456, 0xFF123456, 0xFF123456, 0, 0, 0,
                                      0xFF123456, 0xFF123456, 0xFF123456, 0, 0, 0};
  EXPECT_EQ(b, want);
}

TEST(RuntimeUiRender, OnePassDimAndPanelEqualsTwoFills) {
  struct Case {
    int x, y, w, h;
  } cases[] = {{6, 6, 244, 212}, {-3, 2, 20, 5}, {30, -4, 40, 100}, {3, 3, 0, 9}, {3, 3, 9, -1}};
  for (const Case &c : cases) {
    std::vector<uint32_t> a(37 * 21), b;
    for (size_t i = 0; i < a.size(); ++i)
      a[i] = (uint32_t)(i * 2654435761u);
    b = a;
    lattice_ui::rect(a.data(), 37, 21, 37 * 4, 0, 0, 37, 21, 0, 130);
    lattice_ui::rect(a.data(), 37, 21, 37 * 4, c.x, c.y, c.w, c.h, 0x121725, 238);
    lattice_ui::dim_under_panel(b.data(), 37, 21, 37 * 4, c.x, c.y, c.w, c.h, 0x121725);
    EXPECT_EQ(a, b) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

TEST(RuntimeUiRender, FontGlyphs) {
  // Rows top first; a row's leftmost pixel is bit 4.
  auto rows = [](const int (&r)[7]) {
    uint64_t m = 0;
    for (int i = 0; i < 7; ++i)
      m |= (uint64_t)r[i] << (5 * i);
    return m;
  };
  const uint64_t A = rows({0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001});
  const uint64_t Q = rows({0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b00000, 0b00100});
  const uint64_t F = rows({0b01110, 0b10001, 0b00010, 0b00100, 0b00100, 0b00000, 0b00100});
  EXPECT_EQ(lattice_ui::glyph(' '), 0u);
  EXPECT_EQ(lattice_ui::glyph('A'), A);
  EXPECT_EQ(lattice_ui::glyph('a'), A);
  EXPECT_EQ(lattice_ui::glyph('?'), Q);
  for (const unsigned char c : {'"', '$', '&', '*', ';', '@', '\\', '^', '`', '{', '~', '\t', '\x7f'})
    EXPECT_EQ(lattice_ui::glyph(c), F) << (int)c;
  EXPECT_NE(lattice_ui::glyph('?'), F);
  EXPECT_EQ(lattice_ui::text_width("Ab\xC3\xA9z", 2), 36);  // bytes of 128 and above take no room

  // Bytes above 127 draw nothing and take no room; drawing stops before a cell that would pass
  // the limit.
  Frame f(40, 10, 0);
  lattice_ui::draw_text(f.pixels(), 40, 10, 160, 1, 1, 1, 0xFFFFFF, "A\xC3\xA9" "AAAAAA", 24);
  EXPECT_TRUE(has_text(f, 1, 1, 1, 0xFFFFFF, "AAAA"));
  EXPECT_FALSE(colour_in(f, 24, 0, 40, 10, 0xFFFFFF));
}

TEST(RuntimeUiRender, PaletteWords) {
  struct Case {
    const char *platform;
    uint32_t accent, panel;
  } cases[] = {
      {"psx", 0x2D7CFF, 0x121725},  {"PS2", 0x2D7CFF, 0x121725},    {"gba", 0x766CF0, 0x17152A},
      {"gbc", 0x9A5CFF, 0x1A121D},  {"gb", 0x9A5CFF, 0x141A0F},     {"GBX", 0x9A5CFF, 0x141A0F},
      {"genesis", 0x16A1E6, 0x111725}, {"Nds", 0x5392EC, 0x13151A}, {"n64", 0x3473DF, 0x181A1D},
      {"nes", 0xE43127, 0x181B1E},  {"snes", 0x9A5CFF, 0x131A28},   {nullptr, 0x9A5CFF, 0x131A28},
      {"", 0x9A5CFF, 0x131A28},     {"N6", 0x9A5CFF, 0x131A28},
  };
  for (const Case &c : cases) {
    const lattice_ui::Palette p = lattice_ui::palette_for(c.platform);
    EXPECT_EQ(p.accent, c.accent) << (c.platform ? c.platform : "null");
    EXPECT_EQ(p.panel, c.panel) << (c.platform ? c.platform : "null");
  }
  const lattice_ui::Palette ps = lattice_ui::palette_for("PS");
  EXPECT_EQ(ps.separator, 0x283147u);
  EXPECT_EQ(ps.highlight, 0x202C45u);
  EXPECT_EQ(ps.secondary, 0x7D89A2u);
  EXPECT_EQ(ps.primary, 0xE8EBF5u);
}

TEST(RuntimeUiRender, LayoutAtFrameSizes) {
  struct Case {
    int w, h, s, W, X;
  } cases[] = {{256, 224, 1, 244, 6}, {640, 480, 2, 488, 76}, {200, 224, 1, 188, 6}, {256, 210, 1, 244, 6}};
  const uint32_t accent = 0x2D7CFF, sep = 0x283147, panel = 0x121725;
  for (const Case &c : cases) {
    Overlay o;
    o.items = {item("a", "Display", 0)};
    o.make();
    Frame f(c.w, c.h);
    f.render(o.ui);
    const int s = c.s, top = 6 * s, bottom = c.h - 6 * s, CL = c.X + 8 * s, CR = c.X + c.W - 8 * s;
    const int LB = c.h - 34 * s;
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(f.at(c.X - 1, 40), dimmed(Frame::bg(c.X - 1, 40)));
    EXPECT_EQ(f.at(c.X + c.W, 40), dimmed(Frame::bg(c.X + c.W, 40)));
    EXPECT_EQ(f.at(c.X, 40), 0xFF000000u | accent);
    EXPECT_EQ(f.at(c.X + c.W - 1, 40), 0xFF000000u | accent);
    EXPECT_EQ(f.at(c.X + 20, top + s - 1), 0xFF000000u | accent);
    EXPECT_EQ(f.at(c.X + 20, top + s), blend(panel, 238, dimmed(Frame::bg(c.X + 20, top + s))));
    EXPECT_EQ(f.at(c.X + 20, bottom - s), 0xFF000000u | accent);
    EXPECT_EQ(f.at(c.X + 20, bottom), dimmed(Frame::bg(c.X + 20, bottom)));
    EXPECT_TRUE(has_text(f, CL, 14 * s, s, accent, "Settings"));
    EXPECT_EQ(f.at(CL, 30 * s), 0xFF000000u | sep);
    EXPECT_EQ(f.at(CR - 1, 30 * s), 0xFF000000u | sep);
    EXPECT_NE(f.at(CR, 30 * s), 0xFF000000u | sep);
    EXPECT_EQ(f.at(CL, LB - 4 * s), 0xFF000000u | sep);
    // The section row: selected, so primary text on the highlight bar, with the accent ">".
    EXPECT_EQ(f.at(c.X + 4 * s, 35 * s), 0xFF202C45u);
    EXPECT_EQ(f.at(c.X + 4 * s, 50 * s - 1), 0xFF202C45u);
    EXPECT_NE(f.at(c.X + 4 * s, 50 * s), 0xFF202C45u);
    EXPECT_TRUE(has_text(f, CL, 38 * s, s, 0xE8EBF5, "Display"));
    EXPECT_TRUE(has_text(f, CR - 5 * s, 38 * s, s, accent, ">"));
    EXPECT_TRUE(has_text(f, CL, LB + 3 * s, s, 0x7D89A2, "UP/DOWN SELECT  LEFT/RIGHT"));
  }
}

TEST(RuntimeUiRender, UntouchedWhenClosedNullOrShortStride) {
  Overlay o;
  o.items = {item("a", "Display", 0)};
  o.make();
  Frame f(64, 32);
  const std::vector<uint32_t> before = f.store;
  lattice_runtime_ui_render_argb8888(o.ui, f.pixels(), 64, 32, 63 * 4);
  lattice_runtime_ui_render_argb8888(o.ui, nullptr, 64, 32, 68 * 4);
  lattice_runtime_ui_render_argb8888(o.ui, f.pixels(), 0, 32, 68 * 4);
  lattice_runtime_ui_render_argb8888(o.ui, f.pixels(), 64, -1, 68 * 4);
  lattice_runtime_ui_render_argb8888(nullptr, f.pixels(), 64, 32, 68 * 4);
  lattice_runtime_ui_close(o.ui);
  f.render(o.ui);
  EXPECT_EQ(f.store, before);
}

TEST(RuntimeUiRender, EveryWrittenPixelOpaqueAndNarrowFramesStayInside) {
  Overlay o;
  o.items = {item("a", "Display", 0), item("b", "Display", LATTICE_RUNTIME_UI_RANGE, 0, 9)};
  o.make("GB", "A subtitle");
  lattice_runtime_ui_enter_section(o.ui, 0);
  o.ui->status_frames = 5;
  std::strcpy(o.ui->status_text, "Saved");
  Frame f(256, 224);
  f.render(o.ui);
  for (const uint32_t p : f.visible())
    ASSERT_EQ(p >> 24, 0xFFu);

  // Eight pixels wide: the panel has no size, so only the dim lands and nothing outside the frame.
  for (const int w : {8, 1}) {
    Frame n(w, 224);
    n.render(o.ui);
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(n.at(x, y), dimmed(Frame::bg(x, y))) << w << " wide, " << x << "," << y;
    for (int y = -1; y <= 224; ++y)
      for (int x = w; x < n.stride_px; ++x)
        ASSERT_EQ(n.at(x, y), kGuard);
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(n.at(x, -1), kGuard);
      ASSERT_EQ(n.at(x, 224), kGuard);
    }
  }
  // Short frames keep every write inside too.
  for (const int h : {1, 30, 60}) {
    Frame n(256, h);
    n.render(o.ui);
    for (int x = 0; x < n.stride_px; ++x) {
      ASSERT_EQ(n.at(x, -1), kGuard);
      ASSERT_EQ(n.at(x, h), kGuard);
    }
  }
}

TEST(RuntimeUiRender, ValueTexts) {
  static const char *const kNames[] = {"Low", "High"};
  static const int kVals[] = {3, 9};
  Overlay o;
  o.items = {item("t", "S", LATTICE_RUNTIME_UI_TOGGLE), item("r", "S", LATTICE_RUNTIME_UI_RANGE, -50, 50),
             item("c", "S", LATTICE_RUNTIME_UI_CHOICE, 0, 1), item("v", "S", LATTICE_RUNTIME_UI_CHOICE),
             item("a", "S", LATTICE_RUNTIME_UI_ACTION), item("x", "S", LATTICE_RUNTIME_UI_TEXT)};
  o.items[2].choice_labels = kNames;
  o.items[3].choice_labels = kNames;
  o.items[3].choice_count = 2;
  o.items[3].choice_values = kVals;
  o.make();
  lattice_runtime_ui_enter_section(o.ui, 0);
  o.host.values = {{"t", 7}, {"r", -12}, {"c", 1}, {"v", 4}, {"x", 42}};
  o.host.disabled["t"] = false;
  Frame f(256, 224);
  f.render(o.ui);
  const int CR = 242, sec = 0x7D89A2, acc = 0x2D7CFF;
  auto row = [](int i) { return 38 + 15 * i; };
  EXPECT_TRUE(has_text(f, CR - 12, row(0), 1, acc, "On"));   // selected and enabled: accent
  EXPECT_TRUE(has_text(f, 14, row(0), 1, 0xE8EBF5, "t"));
  EXPECT_TRUE(has_text(f, CR - 18, row(1), 1, sec, "-12"));
  EXPECT_TRUE(has_text(f, CR - 24, row(2), 1, sec, "High"));
  EXPECT_TRUE(has_text(f, CR - 6, row(3), 1, sec, "?"));     // 4 is none of the values
  EXPECT_TRUE(has_text(f, CR - 6, row(4), 1, sec, ">"));
  EXPECT_TRUE(has_text(f, CR - 12, row(5), 1, sec, "42"));   // a text item shows its value

  // A selected but disabled item is drawn in secondary text; a failing read shows "?".
  o.host.disabled["t"] = true;
  o.host.fail_get = true;
  Frame g(256, 224);
  g.render(o.ui);
  EXPECT_TRUE(has_text(g, CR - 6, row(0), 1, sec, "?"));
  EXPECT_TRUE(has_text(g, 14, row(0), 1, sec, "t"));
  EXPECT_TRUE(has_text(g, CR - 6, row(1), 1, sec, "?"));
  EXPECT_TRUE(has_text(g, CR - 6, row(4), 1, sec, ">"));
}

TEST(RuntimeUiRender, ScrollingKeepsTheSelectionVisible) {
  Overlay o;
  std::vector<std::string> labels;
  for (int i = 0; i < 14; ++i)
    labels.push_back("ITEM " + std::to_string(i));
  for (int i = 0; i < 14; ++i) {
    o.items.push_back(item("k", "S", LATTICE_RUNTIME_UI_ACTION));
    o.items.back().label = labels[(size_t)i].c_str();
  }
  o.make();
  lattice_runtime_ui_enter_section(o.ui, 0);
  const int pri = 0xE8EBF5, sec = 0x7D89A2;
  // 210 high: the list runs from 38 to 176, nine rows.
  for (const auto &[selection, first] : std::vector<std::pair<size_t, int>>{{12, 4}, {8, 0}, {9, 1}, {13, 5}}) {
    o.ui->selection = selection;
    Frame f(256, 210);
    f.render(o.ui);
    SCOPED_TRACE(selection);
    const int shown_last = first + 8;
    EXPECT_TRUE(has_text(f, 14, 38, 1, first == (int)selection ? pri : sec, labels[(size_t)first].c_str()));
    EXPECT_TRUE(has_text(f, 14, 38 + 15 * 8, 1, shown_last == (int)selection ? pri : sec,
                         labels[(size_t)shown_last].c_str()));
    const int sel_y = 38 + 15 * ((int)selection - first);
    EXPECT_EQ(f.at(10, sel_y - 3), 0xFF202C45u);
    EXPECT_TRUE(has_text(f, 14, sel_y, 1, pri, labels[selection].c_str()));
    EXPECT_FALSE(colour_in(f, 14, 38 + 15 * 9, 200, 176 - 4, sec));  // no tenth row
  }
}

TEST(RuntimeUiRender, SavedStatusForExactlyNinetyFrames) {
  Overlay o;
  o.items = {item("r", "S", LATTICE_RUNTIME_UI_RANGE, 0, 10)};
  o.make();
  lattice_runtime_ui_enter_section(o.ui, 0);
  lattice_runtime_ui_handle_input(o.ui, LATTICE_RUNTIME_UI_RIGHT, 1, 0);
  for (int frame = 1; frame <= 91; ++frame) {
    Frame f(256, 224);
    f.render(o.ui);
    const bool shown = has_text(f, 242 - 30, 224 - 18, 1, 0x2D7CFF, "Saved");
    ASSERT_EQ(shown, frame <= 90) << "frame " << frame;
  }
  EXPECT_EQ(o.ui->status_frames, 0);
}

TEST(RuntimeUiRender, LongLabelCutAtAWholeGlyph) {
  Overlay o;
  o.items = {item("t", "S", LATTICE_RUNTIME_UI_TOGGLE)};
  const std::string label = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ";
  o.items[0].label = label.c_str();
  o.make();
  lattice_runtime_ui_enter_section(o.ui, 0);
  Frame f(256, 224);
  f.render(o.ui);
  // "Off" starts at 224; the label's limit is 216, so glyphs at 14 + 6k fit for k up to 32.
  EXPECT_TRUE(has_text(f, 14, 38, 1, 0xE8EBF5, label.substr(0, 33).c_str()));
  EXPECT_FALSE(colour_in(f, 212, 38, 224, 45, 0xE8EBF5));
  EXPECT_TRUE(has_text(f, 224, 38, 1, 0x2D7CFF, "Off"));
}

TEST(RuntimeUiRender, SubtitleMovesDownWhenItDoesNotFit) {
  for (const bool long_one : {false, true}) {
    Overlay o;
    o.items = {item("a", "Display", 0)};
    const char *sub = long_one ? "A GAME WITH A VERY VERY LONG NAME" : "GAME";
    o.make("PSX", sub);
    Frame f(256, 224);
    f.render(o.ui);
    const int sw = 6 * (int)std::strlen(sub);
    // "Settings" is 48 wide; 228 holds it beside 24 but not beside 198.
    const int y = long_one ? 24 : 14, shift = long_one ? 10 : 0;
    EXPECT_TRUE(has_text(f, 242 - sw, y, 1, 0x7D89A2, sub)) << sub;
    EXPECT_EQ(f.at(14, 30 + shift), 0xFF283147u) << sub;
    EXPECT_TRUE(has_text(f, 14, 38 + shift, 1, 0xE8EBF5, "Display")) << sub;
  }
}

// ---- golden frames -----------------------------------------------------------------------------

LatticeRuntimeUiStandardDesc golden_desc(Host &host, const char *platform) {
  LatticeRuntimeUiStandardDesc sd{};
  sd.base = host.desc(nullptr, 0, platform);
  sd.base.title = "Settings";
  sd.base.subtitle = "EXAMPLE GAME: THE LONG SUBTITLE";
  sd.standard_items = 0x1FFFF;
  sd.view_modes = 6;
  host.values = {{"display.window_scale", 3}, {"display.view_mode", 1}, {"display.widescreen_hud", 1},
                 {"audio.volume", 80}};
  return sd;
}

TEST(RuntimeUiRender, GoldenFramesPerPalette) {
  for (const char *platform : {"PSX", "GBA", "GBC", "GB", "GENESIS", "NDS", "N64", "NES", "SNES"}) {
    Host host;
    const LatticeRuntimeUiStandardDesc sd = golden_desc(host, platform);
    LatticeRuntimeUi *ui = lattice_runtime_ui_create_standard(&sd);
    ASSERT_NE(ui, nullptr);
    lattice_runtime_ui_open(ui);
    lattice_runtime_ui_handle_input(ui, LATTICE_RUNTIME_UI_DOWN, 1, 0);
    Frame sections(256, 224, 0);
    sections.render(ui);
    apptest::expect_golden(256, 224, sections.visible(), std::string("overlay_sections_") + platform,
                           "launcher/golden/");
    lattice_runtime_ui_handle_input(ui, LATTICE_RUNTIME_UI_UP, 1, 0);
    lattice_runtime_ui_handle_input(ui, LATTICE_RUNTIME_UI_ACCEPT, 1, 0);
    lattice_runtime_ui_handle_input(ui, LATTICE_RUNTIME_UI_DOWN, 1, 0);
    lattice_runtime_ui_handle_input(ui, LATTICE_RUNTIME_UI_RIGHT, 1, 0);  // window scale 3 to 4: "Saved"
    Frame list(256, 224, 0);
    list.render(ui);
    apptest::expect_golden(256, 224, list.visible(), std::string("overlay_items_") + platform, "launcher/golden/");
    lattice_runtime_ui_destroy(ui);
  }
  Host host;
  const LatticeRuntimeUiStandardDesc sd = golden_desc(host, "PSX");
  LatticeRuntimeUi *ui = lattice_runtime_ui_create_standard(&sd);
  lattice_runtime_ui_open(ui);
  lattice_runtime_ui_enter_section(ui, 1);
  lattice_runtime_ui_handle_input(ui, LATTICE_RUNTIME_UI_UP, 1, 0);
  Frame big(640, 480, 0);
  big.render(ui);
  apptest::expect_golden(640, 480, big.visible(), "overlay_items_640x480", "launcher/golden/");
  lattice_runtime_ui_destroy(ui);
}

}  // namespace
