// Fills, VRAM-to-VRAM copies, single pixels and CPU transfers, keeping the upscaled shadow in step
// with native VRAM. None of them blend or look at the drawing area.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/sw_renderer.h"

namespace {

// Moves 16-bit pixels into, out of and within a 1024 x 512 VRAM whose coordinates wrap on both
// axes, and marks the rows it writes as dirty. When the shadow g_hr exists, a write also updates
// the matching blocks there: fills and CPU writes make a block one flat value, while a copy
// carries the source block's own pixels along. Only the copy applies the mask-check and mask-set
// bits. Reads and outgoing transfers take native pixels and never consult the shadow.
inline uint16_t &native(int32_t x, int32_t y) { return g_vram[((uint32_t)y & 511u) * 1024u + ((uint32_t)x & 1023u)]; }

// The shadow block of native pixel (x, y): s x s pixels from (s x, s y). x and y are wrapped,
// so a block never crosses the shadow's edge.
inline uint16_t *block_at(int32_t x, int32_t y) { return g_hr + (size_t)(g_scale * y) * (size_t)g_hr_w + (size_t)(g_scale * x); }

// Does not test g_hr or wrap its coordinates, so callers do both first.
inline void shadow_block(int32_t x, int32_t y, uint16_t value) {
  uint16_t *b = block_at(x, y);
  for (int32_t r = 0; r < g_scale; ++r, b += g_hr_w)
    for (int32_t c = 0; c < g_scale; ++c)
      b[c] = value;
}

// Every native pixel becomes its block: after a whole-VRAM upload.
void rebuild_shadow() {
  const int32_t s = g_scale;
  uint16_t *line = static_cast<uint16_t *>(std::malloc((size_t)g_hr_w * sizeof(uint16_t)));
  for (int32_t y = 0; y < 512; ++y) {
    const uint16_t *src = g_vram + y * 1024;
    // Without the line buffer the same result is built one block at a time, more slowly.
    if (!line) {
      for (int32_t x = 0; x < 1024; ++x)
        shadow_block(x, y, src[x]);
      continue;
    }
    // Widens the row once, then copies it s times below. At s = 2, pixel 3 fills line[6] and
    // line[7].
    for (int32_t x = 0; x < 1024; ++x)
      for (int32_t c = 0; c < s; ++c)
        line[s * x + c] = src[x];
    for (int32_t r = 0; r < s; ++r)
      std::memcpy(g_hr + (size_t)(s * y + r) * (size_t)g_hr_w, line, (size_t)g_hr_w * sizeof(uint16_t));
  }
  std::free(line);
}

} // namespace

extern "C" {

int32_t sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  x &= 1023;
  y &= 511;
  const uint16_t v = (uint16_t)colour;
  if (w > 0 && h > 0) {
    for (int32_t i = 0; i < h; ++i) {
      uint16_t *row = g_vram + ((y + i) & 511) * 1024;
      if (x + w <= 1024) {
        for (int32_t j = 0; j < w; ++j)
          row[x + j] = v;
      } else {
        for (int32_t j = 0; j < w; ++j)
          row[(x + j) & 1023] = v;
      }
    }
  }
  gpu_vram_dirty_mark_rect(x, y, w, h);
  const int32_t s = g_scale;
  if (g_hr && w > 0 && h > 0) {
    // Columns s x .. s (x + w) - 1 modulo the width: at most two runs per row.
    const int32_t c0 = s * x, n = s * w < g_hr_w ? s * w : g_hr_w;
    // The run up to the right edge; the rest restarts at column 0. With s = 2, a shadow 2048 wide,
    // x = 1000 and w = 40: c0 = 2000, n = 80, first = 48, leaving 32 for the row's start.
    const int32_t first = c0 + n <= g_hr_w ? n : g_hr_w - c0;
    for (int32_t r = s * y; r < s * (y + h); ++r) {
      uint16_t *row = g_hr + (size_t)(r % g_hr_h) * (size_t)g_hr_w;
      std::fill_n(row + c0, first, v);
      std::fill_n(row, n - first, v);
    }
  }
  return 1;
}

// Rows go top to bottom, each read whole before it is written, so overlap within a row is
// harmless. Overlap between rows shows: copying to the same columns one row down, unmasked,
// repeats the first row h times.
int32_t sw_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h) {
  const int32_t s = g_scale;
  uint16_t *blocks = nullptr;
  if (g_hr && w > 0)
    blocks = static_cast<uint16_t *>(std::malloc((size_t)s * (size_t)s * (size_t)w * sizeof(uint16_t)));
  uint16_t line[1024];
  if (w > 1024)
    w = 1024; // the row buffer's limit; the GPU core never sends more
  const uint16_t set = g_mask_set_bit ? 0x8000u : 0u;
  for (int32_t n = 0; n < h; ++n) {
    const int32_t sr = (src_y + n) & 511, dr = (dst_y + n) & 511;
    if ((blocks || !g_hr) && !g_mask_check_bit && (src_x & 1023) + w <= 1024 && (dst_x & 1023) + w <= 1024) {
      // Neither segment wraps and nothing is protected: the row, and each of its shadow rows, moves
      // as one block (a move reads all of its source before it writes).
      const auto move = [set](uint16_t *d, const uint16_t *from, size_t n) {
        // The mask bit is added after the move, on the destination only, since the two ranges may
        // overlap.
        std::memmove(d, from, n * sizeof(uint16_t));
        if (set)
          for (size_t j = 0; j < n; ++j)
            d[j] = (uint16_t)(d[j] | set);
      };
      move(g_vram + dr * 1024 + (dst_x & 1023), g_vram + sr * 1024 + (src_x & 1023), (size_t)w);
      if (g_hr)
        for (int32_t r = 0; r < s; ++r)
          move(block_at(dst_x & 1023, dr) + (size_t)r * (size_t)g_hr_w,
               block_at(src_x & 1023, sr) + (size_t)r * (size_t)g_hr_w, (size_t)s * (size_t)w);
      if (g_psx_vram_dirty_tracking)
        gpu_vram_dirty_mark_row_impl((uint32_t)dr);
      continue;
    }
    // Gathers the whole row, wrapping each column, before any pixel of it can be overwritten.
    for (int32_t j = 0; j < w; ++j)
      line[j] = native(src_x + j, sr);
    // Pixel j's block takes s * s consecutive entries: at s = 2, j = 3, r = 1, c = 0 is entry 14.
    if (blocks)
      for (int32_t j = 0; j < w; ++j) {
        const int32_t sc = (src_x + j) & 1023;
        const uint16_t *b = block_at(sc, sr);
        for (int32_t r = 0; r < s; ++r, b += g_hr_w)
          for (int32_t c = 0; c < s; ++c)
            blocks[(size_t)j * s * s + r * s + c] = b[c];
      }
    for (int32_t j = 0; j < w; ++j) {
      const int32_t dc = (dst_x + j) & 1023;
      uint16_t &d = native(dc, dr);
      // The destination's native bit 15 decides for the whole block: a protected pixel keeps its
      // shadow too.
      if (g_mask_check_bit && (d & 0x8000u))
        continue;
      d = (uint16_t)(line[j] | set);
      if (blocks) {
        uint16_t *b = block_at(dc, dr);
        for (int32_t r = 0; r < s; ++r, b += g_hr_w)
          for (int32_t c = 0; c < s; ++c)
            b[c] = (uint16_t)(blocks[(size_t)j * s * s + r * s + c] | set);
      }
    }
    if (g_psx_vram_dirty_tracking)
      gpu_vram_dirty_mark_row_impl((uint32_t)dr);
  }
  std::free(blocks);
  return 1;
}

// Stores the value as given, ignoring both mask settings. Wrapping comes first because the shadow
// and dirty calls use the same x and y.
int32_t sw_vram_write(int32_t x, int32_t y, uint32_t value) {
  x &= 1023;
  y &= 511;
  native(x, y) = (uint16_t)value;
  if (g_psx_vram_dirty_tracking)
    gpu_vram_dirty_mark_row_impl((uint32_t)y);
  if (g_hr)
    shadow_block(x, y, (uint16_t)value);
  return 1;
}

uint16_t sw_vram_read(int32_t x, int32_t y) { return native(x, y); }

// src is w * h pixels packed without row padding. Returns 0, with nothing written, for a null
// pointer or an empty size.
int32_t sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src) {
  if (!src || !g_vram || w <= 0 || h <= 0)
    return 0;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    // src may be VRAM itself; then only the dirty marks and the shadow need bringing up to date.
    if (src != g_vram)
      std::memcpy(g_vram, src, (size_t)1024 * 512 * sizeof(uint16_t));
    gpu_vram_dirty_mark_all();
    if (g_hr)
      rebuild_shadow();
    return 1;
  }
  const int32_t wx = x & 1023, wy = y & 511;
  // Whole rows can move only when nothing wraps and there is no shadow to expand into.
  if (!g_hr && wx + w <= 1024 && wy + h <= 512) {
    for (int32_t i = 0; i < h; ++i)
      std::memmove(g_vram + (wy + i) * 1024 + wx, src + (size_t)i * (size_t)w, (size_t)w * sizeof(uint16_t));
    gpu_vram_dirty_mark_rect(wx, wy, w, h);
    return 1;
  }
  for (int32_t i = 0; i < h; ++i) {
    const int32_t dy = (y + i) & 511;
    for (int32_t j = 0; j < w; ++j) {
      const int32_t dx = (x + j) & 1023;
      const uint16_t p = src[(size_t)i * (size_t)w + (size_t)j];
      g_vram[dy * 1024 + dx] = p;
      if (g_hr)
        shadow_block(dx, dy, p);
    }
    if (g_psx_vram_dirty_tracking)
      gpu_vram_dirty_mark_row_impl((uint32_t)dy);
  }
  return 1;
}

// dst must have room for w * h pixels; it is left untouched when the size is empty.
void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
  if (!dst || !g_vram || w <= 0 || h <= 0)
    return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    if (dst != g_vram)
      std::memcpy(dst, g_vram, (size_t)1024 * 512 * sizeof(uint16_t));
    return;
  }
  const int32_t wx = x & 1023, wy = y & 511;
  if (wx + w <= 1024 && wy + h <= 512) {
    for (int32_t i = 0; i < h; ++i)
      std::memcpy(dst + (size_t)i * (size_t)w, g_vram + (wy + i) * 1024 + wx, (size_t)w * sizeof(uint16_t));
    return;
  }
  // Wraps pixel by pixel: x = 1020 with w = 8 reads columns 1020 to 1023, then 0 to 3.
  for (int32_t i = 0; i < h; ++i)
    for (int32_t j = 0; j < w; ++j)
      dst[(size_t)i * (size_t)w + (size_t)j] = native(x + j, y + i);
}

} // extern "C"
