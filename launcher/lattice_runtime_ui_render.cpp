// The overlay's software renderer: a dimmed frame, a centred panel with header, list and footer,
// drawn in place into 0xAARRGGBB pixels with a 5x7 bitmap font. Nothing is allocated.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lattice_runtime_ui.h"
#include "launcher/lattice_runtime_ui_internal.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// SSE2 belongs to the x86-64 baseline, so no runtime check is needed. Builds without it run the
// scalar loops alone; builds with it use them for the last pixels of a row. Both paths must give
// identical pixels.
#define LATTICE_UI_SSE2 1
#endif

namespace lattice_ui {
namespace {

// "01110 10001 ..." (top row first, leftmost pixel first) as the 35-bit mask: row r is bits
// 5r..5r+4, bit 4 of a row its leftmost pixel.
constexpr uint64_t G(const char *rows) {
  // Characters other than 0 and 1 are skipped without moving the column, so the spaces between
  // rows are just for reading. The leading "01110" of a glyph lands in bits 0 to 4 as 14.
  uint64_t mask = 0;
  int row = 0, col = 0;
  for (const char *p = rows; *p; ++p) {
    if (*p != '0' && *p != '1')
      continue;
    // The leftmost pixel takes the highest bit of its row: row 0, column 2 sets bit 2, and row 6,
    // column 0 sets bit 34, the top of the mask. The 64-bit one is needed because such shifts pass
    // 31.
    if (*p == '1')
      mask |= 1ull << (5 * row + (4 - col));
    if (++col == 5) {
      col = 0;
      ++row;
    }
  }
  return mask;
}

// Fills the holes of the table below and stands in for characters outside it, so a lookup cannot
// come back empty.
constexpr uint64_t kFallback = G("01110 10001 00010 00100 00100 00000 00100");

// Characters 32 to 95.
constexpr uint64_t kFont[64] = {
    G("00000 00000 00000 00000 00000 00000 00000"),  // space
    G("00100 00100 00100 00100 00100 00000 00100"),  // !
    kFallback,                                       // "
    G("01010 01010 11111 01010 11111 01010 01010"),  // #
    kFallback,                                       // $
    G("11000 11001 00010 00100 01000 10011 00011"),  // %
    kFallback,                                       // &
    G("00100 00100 01000 00000 00000 00000 00000"),  // '
    G("00010 00100 01000 01000 01000 00100 00010"),  // (
    G("01000 00100 00010 00010 00010 00100 01000"),  // )
    kFallback,                                       // *
    G("00000 00100 00100 11111 00100 00100 00000"),  // +
    G("00000 00000 00000 00000 01100 00100 01000"),  // ,
    G("00000 00000 00000 11111 00000 00000 00000"),  // -
    G("00000 00000 00000 00000 00000 01100 01100"),  // .
    G("00000 00001 00010 00100 01000 10000 00000"),  // /
    G("01110 10001 10011 10101 11001 10001 01110"),  // 0
    G("00100 01100 00100 00100 00100 00100 01110"),  // 1
    G("01110 10001 00001 00010 00100 01000 11111"),  // 2
    G("11111 00010 00100 00010 00001 10001 01110"),  // 3
    G("00010 00110 01010 10010 11111 00010 00010"),  // 4
    G("11111 10000 11110 00001 00001 10001 01110"),  // 5
    G("00110 01000 10000 11110 10001 10001 01110"),  // 6
    G("11111 00001 00010 00100 01000 01000 01000"),  // 7
    G("01110 10001 10001 01110 10001 10001 01110"),  // 8
    G("01110 10001 10001 01111 00001 00010 01100"),  // 9
    G("00000 01100 01100 00000 01100 01100 00000"),  // :
    kFallback,                                       // ;
    G("00010 00100 01000 10000 01000 00100 00010"),  // <
    G("00000 00000 11111 00000 11111 00000 00000"),  // =
    G("01000 00100 00010 00001 00010 00100 01000"),  // >
    G("01110 10001 00001 00010 00100 00000 00100"),  // ?
    kFallback,                                       // @
    G("01110 10001 10001 11111 10001 10001 10001"),  // A
    G("11110 10001 10001 11110 10001 10001 11110"),  // B
    G("01110 10001 10000 10000 10000 10001 01110"),  // C
    G("11100 10010 10001 10001 10001 10010 11100"),  // D
    G("11111 10000 10000 11110 10000 10000 11111"),  // E
    G("11111 10000 10000 11110 10000 10000 10000"),  // F
    G("01110 10001 10000 10111 10001 10001 01111"),  // G
    G("10001 10001 10001 11111 10001 10001 10001"),  // H
    G("01110 00100 00100 00100 00100 00100 01110"),  // I
    G("00111 00010 00010 00010 00010 10010 01100"),  // J
    G("10001 10010 10100 11000 10100 10010 10001"),  // K
    G("10000 10000 10000 10000 10000 10000 11111"),  // L
    G("10001 11011 10101 10101 10001 10001 10001"),  // M
    G("10001 10001 11001 10101 10011 10001 10001"),  // N
    G("01110 10001 10001 10001 10001 10001 01110"),  // O
    G("11110 10001 10001 11110 10000 10000 10000"),  // P
    G("01110 10001 10001 10001 10101 10010 01101"),  // Q
    G("11110 10001 10001 11110 10100 10010 10001"),  // R
    G("01111 10000 10000 01110 00001 00001 11110"),  // S
    G("11111 00100 00100 00100 00100 00100 00100"),  // T
    G("10001 10001 10001 10001 10001 10001 01110"),  // U
    G("10001 10001 10001 10001 10001 01010 00100"),  // V
    G("10001 10001 10001 10101 10101 10101 01010"),  // W
    G("10001 10001 01010 00100 01010 10001 10001"),  // X
    G("10001 10001 10001 01010 00100 00100 00100"),  // Y
    G("11111 00001 00010 00100 01000 10000 11111"),  // Z
    G("01110 01000 01000 01000 01000 01000 01110"),  // [
    kFallback,                                       // backslash
    G("01110 00010 00010 00010 00010 00010 01110"),  // ]
    kFallback,                                       // ^
    G("00000 00000 00000 00000 00000 00000 11111"),  // _
};

constexpr uint32_t kOpaque = 0xFF000000u;

// The stride counts bytes, so the pointer moves as bytes before it becomes a pixel pointer again.
// Widening both factors first keeps a large frame from overflowing int; y must already be clipped
// to zero or more.
uint32_t *row_at(uint32_t *pixels, int stride, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * (size_t)stride);
}

// The row may start at any pixel, hence the unaligned store. A count that is not a multiple of
// four leaves its last one to three pixels to the scalar loop; zero or less writes nothing.
void fill_row(uint32_t *row, int n, uint32_t argb) {
  int i = 0;
#ifdef LATTICE_UI_SSE2
  const __m128i v = _mm_set1_epi32((int)argb);
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), v);
#endif
  for (; i < n; ++i)
    row[i] = argb;
}

// floor(v / 255) for v up to 255 * 255.
inline uint32_t div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

// One blend step: the constant colour at alpha over each pixel.
struct Blend {
  // The colour's share, alpha times channel, is worked out once here, and a pixel adds inv times
  // its old channel. With alpha within 0 to 255 the sum is at most 255 * 255 = 65025, which fits
  // the 16-bit lanes below.
  uint32_t inv, ab, ag, ar;
#ifdef LATTICE_UI_SSE2
  __m128i vinv, vac;
#endif
  Blend(uint32_t rgb, int alpha)
      : inv(255u - (uint32_t)alpha), ab((uint32_t)alpha * (rgb & 0xFF)), ag((uint32_t)alpha * ((rgb >> 8) & 0xFF)),
        ar((uint32_t)alpha * ((rgb >> 16) & 0xFF)) {
#ifdef LATTICE_UI_SSE2
    // Values above 32767 turn negative as short but keep their 16 bits, and the low multiply, the
    // add and the logical shift treat those bits as unsigned.
    vinv = _mm_set1_epi16((short)inv);
    // Lane order follows the bytes of a little-endian 0xAARRGGBB pixel. The alpha lane adds zero
    // because blend_row overwrites that byte afterwards.
    vac = _mm_setr_epi16((short)ab, (short)ag, (short)ar, 0, (short)ab, (short)ag, (short)ar, 0);
#endif
  }
  // Black at alpha 130 over a channel of 255 gives inv = 125 and 125 * 255 = 31875; div255
  // computes (31875 + 1 + 124) >> 8 = 125.
  uint32_t pixel(uint32_t p) const {
    const uint32_t b = div255(ab + inv * (p & 0xFF));
    const uint32_t g = div255(ag + inv * ((p >> 8) & 0xFF));
    const uint32_t r = div255(ar + inv * ((p >> 16) & 0xFF));
    return kOpaque | r << 16 | g << 8 | b;
  }
#ifdef LATTICE_UI_SSE2
  // Eight 16-bit channels (two pixels, B G R A each).
  __m128i lanes(__m128i v) const {
    v = _mm_add_epi16(_mm_mullo_epi16(v, vinv), vac);
    // The same formula as div255, lane by lane. The largest intermediate is 65025 + 1 + 254 =
    // 65280, so the 16-bit adds do not wrap.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
  }
#endif
};

// The second blend, when given, goes over the first, as two fills in a row would.
void blend_row(uint32_t *row, int n, const Blend &first, const Blend *second) {
  int i = 0;
#ifdef LATTICE_UI_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32((int)kOpaque);
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
    // Interleaving with zero widens the bytes to 16-bit channels: lo holds the first two pixels,
    // hi the other two.
    __m128i lo = first.lanes(_mm_unpacklo_epi8(p, zero));
    __m128i hi = first.lanes(_mm_unpackhi_epi8(p, zero));
    // After the first step the lanes again hold values up to 255, so the second step can take them
    // directly, without packing and reloading. The rounding still happens after each step, which
    // keeps the result equal to two separate fills.
    if (second) {
      lo = second->lanes(lo);
      hi = second->lanes(hi);
    }
    // The pack cannot saturate since the lanes are at most 255. The OR replaces the alpha byte,
    // which went through the blend and holds no useful value.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
  }
#endif
  for (; i < n; ++i)
    row[i] = second ? second->pixel(first.pixel(row[i])) : first.pixel(row[i]);
}

// Folds the text alone to upper case, so the prefix must be given in upper case. A text shorter
// than the prefix fails at its terminating zero and is not read beyond it.
bool starts_with_ci(const char *text, const char *prefix) {
  for (; *prefix; ++prefix, ++text) {
    char c = *text;
    if (c >= 'a' && c <= 'z')
      c = (char)(c - 'a' + 'A');
    if (c != *prefix)
      return false;
  }
  return true;
}

}  // namespace

uint64_t glyph(unsigned char c) {
  if (c >= 'a' && c <= 'z')
    c = (unsigned char)(c - 'a' + 'A');
  // The table starts at the space, so 'A' (65) reads entry 33. Control characters and codes from
  // 96 up, apart from the folded letters, get the fallback.
  if (c >= 32 && c <= 95)
    return kFont[c - 32];
  return kFallback;
}

int text_width(const char *text, int scale) {
  int n = 0;
  // Bytes of 128 and above are left out because draw_text skips them too; counting them would
  // shift right-aligned text. Null measures 0, and "abc" at scale 2 measures 36, with the gap
  // after the last letter included.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); p && *p; ++p)
    n += *p < 128;
  return 6 * scale * n;
}

void rect(uint32_t *pixels, int width, int height, int stride, int x, int y, int w, int h, uint32_t rgb,
          int alpha) {
  if (w <= 0 || h <= 0)
    return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // The sum is made in 64 bits so that a large x plus w cannot overflow before it is cut to the
  // frame.
  const int x1 = (int)std::min<long long>((long long)x + w, width);
  const int y1 = (int)std::min<long long>((long long)y + h, height);
  if (x0 >= x1 || y0 >= y1)
    return;
  rgb &= 0xFFFFFFu;
  for (int yy = y0; yy < y1; ++yy) {
    uint32_t *row = row_at(pixels, stride, yy) + x0;
    // An alpha above 255 counts as opaque and a negative one as 0. Alpha 0 still rewrites the
    // pixels: the colours stay and the alpha byte becomes 0xFF.
    if (alpha >= 255)
      fill_row(row, x1 - x0, kOpaque | rgb);
    else
      blend_row(row, x1 - x0, Blend(rgb, std::max(alpha, 0)), nullptr);
  }
}

void draw_text(uint32_t *pixels, int width, int height, int stride, int x, int y, int scale, uint32_t rgb,
               const char *text, int right_limit) {
  if (!text)
    return;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    if (*p >= 128)
      continue;
    // The limit applies to the five-column cell without its gap, so a character may end exactly on
    // it: at scale 1 and limit 100, x = 95 still draws and x = 96 ends the text.
    if (x + 5 * scale > right_limit)
      return;
    const uint64_t mask = glyph(*p);
    for (int r = 0; r < 7; ++r) {
      const uint32_t bits = (uint32_t)(mask >> (5 * r)) & 31u;
      if (!bits)
        continue;
      // Column 0 tests bit 4, the leftmost pixel as G stored it. The squares go through rect,
      // which clips text that hangs over the frame's edge.
      for (int c = 0; c < 5; ++c)
        if (bits & (16u >> c))
          rect(pixels, width, height, stride, x + c * scale, y + r * scale, scale, scale, rgb, 255);
    }
    x += 6 * scale;
  }
}

void dim_under_panel(uint32_t *pixels, int width, int height, int stride, int px, int py, int pw, int ph,
                     uint32_t panel) {
  // A channel of 200 dims to 125 * 200 / 255 = 98; a panel channel of 40 over it gives (238 * 40 +
  // 17 * 98) / 255 = 43.
  const Blend dim(0x000000, 130), fill(panel & 0xFFFFFFu, 238);
  // x1 is clamped no lower than x0, so the three spans below have no negative length and cover the
  // row exactly once, even for a panel partly outside the frame.
  const int x0 = std::clamp(px, 0, width), x1 = std::clamp(px + std::max(pw, 0), x0, width);
  for (int y = 0; y < height; ++y) {
    uint32_t *row = row_at(pixels, stride, y);
    if (y < py || y >= py + ph || x0 == x1) {
      blend_row(row, width, dim, nullptr);
      continue;
    }
    blend_row(row, x0, dim, nullptr);
    blend_row(row + x0, x1 - x0, dim, &fill);
    blend_row(row + x1, width - x1, dim, nullptr);
  }
}

Palette palette_for(const char *platform) {
  struct Entry {
    const char *prefix;
    Palette p;
  };
  // The first matching prefix wins, so "GBA" and "GBC" must stand before "GB", which would match
  // them as well.
  static const Entry kPalettes[] = {
      {"PS", {0x283147, 0x202C45, 0x2D7CFF, 0x121725, 0x7D89A2, 0xE8EBF5}},
      {"GBA", {0x342F52, 0x292545, 0x766CF0, 0x17152A, 0x8582A4, 0xEBEAF4}},
      {"GBC", {0x3B2943, 0x2D1F34, 0x9A5CFF, 0x1A121D, 0x97899E, 0xEEEAF0}},
      {"GB", {0x2D381F, 0x232C18, 0x9A5CFF, 0x141A0F, 0x8A9279, 0xE9ECDF}},
      {"GE", {0x25344B, 0x1F2C43, 0x16A1E6, 0x111725, 0x7E8AA3, 0xE9ECF5}},
      {"NDS", {0x343B44, 0x212A30, 0x5392EC, 0x13151A, 0x8E97A2, 0xEBEFF4}},
      {"N64", {0x34363B, 0x2C2E34, 0x3473DF, 0x181A1D, 0x898E97, 0xECEDF0}},
      {"NES", {0x33373C, 0x2C2F36, 0xE43127, 0x181B1E, 0x898E95, 0xEBEBED}},
  };
  // Serves a null platform and names that match no prefix, such as "snes".
  static const Palette kDefault = {0x2B3550, 0x242F46, 0x9A5CFF, 0x131A28, 0x8690A8, 0xEBEDF6};
  if (platform)
    for (const Entry &e : kPalettes)
      if (starts_with_ci(platform, e.prefix))
        return e.p;
  return kDefault;
}

}  // namespace lattice_ui

using namespace lattice_ui;

namespace {

// Carries the frame and the scale s through the drawing calls. Text applies s itself, while fill
// takes coordinates that are already scaled.
struct Canvas {
  uint32_t *px;
  int w, h, stride, s;
  void fill(int x, int y, int rw, int rh, uint32_t rgb, int alpha) const {
    rect(px, w, h, stride, x, y, rw, rh, rgb, alpha);
  }
  void text(int x, int y, uint32_t rgb, const char *t, int limit) const {
    draw_text(px, w, h, stride, x, y, s, rgb, t, limit);
  }
};

// The value column of an item row; out holds decimal values.
const char *value_text(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem &item, char *out, size_t size) {
  if (item.kind == LATTICE_RUNTIME_UI_ACTION)
    return ">";
  int v = 0;
  if (!lattice_runtime_ui_current_value(ui, &item, &v))
    return "?";
  if (item.kind == LATTICE_RUNTIME_UI_TOGGLE)
    return v ? "On" : "Off";
  if (item.kind == LATTICE_RUNTIME_UI_CHOICE && item.choice_labels) {
    // Without an explicit count the labels cover the range from min to max: 2 to 5 means four. The
    // 64-bit arithmetic keeps extreme limits from overflowing.
    const long long c = item.choice_count ? (long long)item.choice_count
                                          : (long long)item.max - (long long)item.min + 1;
    // With a value list, label k belongs to value k and the first match wins. Without one, the
    // label index is the distance from min, so value 3 with min 1 reads label 2.
    if (item.choice_values) {
      for (long long k = 0; k < c; ++k)
        if (item.choice_values[k] == v)
          return item.choice_labels[k] ? item.choice_labels[k] : "?";
      return "?";
    }
    const long long k = (long long)v - item.min;
    return k >= 0 && k < c && item.choice_labels[k] ? item.choice_labels[k] : "?";
  }
  // This is the one path that returns the caller's buffer, so the result lives no longer than that
  // buffer. The longest int, "-2147483648", needs 12 bytes.
  std::snprintf(out, size, "%d", v);
  return out;
}

}  // namespace

extern "C" void lattice_runtime_ui_render_argb8888(LatticeRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                                   int stride) {
  // A closed overlay leaves both the frame and the status countdown untouched. The stride is
  // compared in 64 bits because width * 4 could overflow int.
  if (!ui || !ui->open || !pixels || width <= 0 || height <= 0 || (long long)stride < (long long)width * 4)
    return;
  // The scale grows by one per full 224 lines: a height of 447 still gives 1, and 448 gives 2.
  const int s = height < 224 ? 1 : height / 224;
  const Canvas cv{pixels, width, height, stride, s};
  const Palette pal = palette_for(ui->desc.platform);

  // The panel keeps at least 6 * s at either side. A 320 x 240 frame gives W = 244, X = 38, and
  // text columns from CL = 46 to CR = 274.
  const int W = std::min(244 * s, width - 12 * s);
  const int X = (width - W) / 2;
  const int top = 6 * s, bottom = height - 6 * s;
  const int CL = X + 8 * s, CR = X + W - 8 * s;

  if (W <= 0) {  // narrower than the margins: no panel, only the dim
    cv.fill(0, 0, width, height, 0x000000, 130);
    // The countdown must run on this early exit as well, or the status would outlast its frames.
    if (ui->status_frames > 0)
      --ui->status_frames;
    return;
  }
  // The dim and the panel in one pass over the frame.
  dim_under_panel(pixels, width, height, stride, X, top, W, bottom - top, pal.panel);
  cv.fill(X, top, W, s, pal.accent, 255);
  cv.fill(X, bottom - s, W, s, pal.accent, 255);
  cv.fill(X, top, s, bottom - top, pal.accent, 255);
  cv.fill(X + W - s, top, s, bottom - top, pal.accent, 255);

  // Header: the subtitle moves a line down when the two texts do not fit side by side.
  const char *title = ui->desc.title ? ui->desc.title : "Settings";
  const char *subtitle = ui->desc.subtitle;
  int shift = 0;
  cv.text(CL, 14 * s, pal.accent, title, CR);
  if (subtitle && subtitle[0]) {
    const int sw = text_width(subtitle, s);
    int sy = 14 * s;
    // W - 16 * s is the text width between CL and CR, and 4 * s the smallest gap. At W = 244 and s
    // = 1, an 8-letter title leaves room for 29 letters of subtitle (48 + 174 + 4 = 226 of 228); a
    // 30th moves it down.
    if (W - 16 * s < text_width(title, s) + sw + 4 * s) {
      sy = 24 * s;
      shift = 10 * s;
    }
    // Right-aligned, but a subtitle wider than the panel starts at CL and is cut at CR.
    cv.text(std::max(CL, CR - sw), sy, pal.secondary, subtitle, CR);
  }
  cv.fill(CL, 30 * s + shift, CR - CL, s, pal.separator, 255);

  // List.
  const int list_top = 38 * s + shift, pitch = 15 * s, LB = height - 34 * s;
  // At height 240, s = 1 and no shift, the list runs from 38 to 206 and holds 168 / 15 = 11 rows.
  // At least one row is kept however low the frame is.
  const int visible = std::max(1, (LB - list_top) / pitch);
  const bool items = ui->in_section != 0;
  const size_t count = items ? lattice_runtime_ui_section_item_count(ui, ui->current_section) : ui->section_count;
  const size_t selected = items ? ui->selection : ui->current_section;
  // Scrolls just far enough to keep the selection on the last visible row: selection 12 with 11
  // rows starts the list at 2.
  const size_t first = selected < (size_t)visible ? 0 : selected - (size_t)visible + 1;
  for (size_t row = first; row < count && row < first + (size_t)visible; ++row) {
    const int y = list_top + (int)(row - first) * pitch;
    const bool sel = row == selected;
    if (sel)
      cv.fill(X + 4 * s, y - 3 * s, W - 8 * s, pitch, pal.highlight, 255);
    if (!items) {
      cv.text(CL, y, sel ? pal.primary : pal.secondary, ui->section_names[row], CR - 12 * s);
      cv.text(CR - 5 * s, y, sel ? pal.accent : pal.secondary, ">", CR);
      continue;
    }
    const LatticeRuntimeUiItem *item = lattice_runtime_ui_section_item(ui, ui->current_section, row);
    if (!item)
      continue;
    char number[16];
    // The value may point into number, so it has to be drawn before this pass of the loop ends.
    const char *value = value_text(ui, *item, number, sizeof number);
    const int vx = CR - text_width(value, s);
    const bool lit = sel && lattice_runtime_ui_item_enabled(ui, item);
    // The value claims its width first and the label is cut 8 * s before it, so the two do not
    // overlap.
    cv.text(CL, y, lit ? pal.primary : pal.secondary, item->label, vx - 8 * s);
    cv.text(vx, y, lit ? pal.accent : pal.secondary, value, CR);
  }

  // Footer.
  cv.fill(CL, LB - 4 * s, CR - CL, s, pal.separator, 255);
  const char *footer = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
  if (items) {
    // The help follows the selected row. A null item or an empty help text keeps the key hints.
    const LatticeRuntimeUiItem *item = lattice_runtime_ui_section_item(ui, ui->current_section, ui->selection);
    if (item && item->help && item->help[0])
      footer = item->help;
  }
  cv.text(CL, LB + 3 * s, pal.secondary, footer, CR);

  // A draw uses up one frame of the status, so rendering changes ui: a count of 3 shows the text
  // in three renders.
  if (ui->status_frames > 0) {
    cv.text(CR - text_width(ui->status_text, s), height - 18 * s, pal.accent, ui->status_text, CR);
    --ui->status_frames;
  }
}
