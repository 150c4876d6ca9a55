// The scripted command lists of the golden VRAM pictures, their words and their sending by DMA;
// shared by the software renderer's golden test and the other renderers drawn against it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_widescreen.h"

namespace swtest {
namespace scenes {

using Words = std::vector<uint32_t>;

// The list as a DMA linked list of nodes of at most 200 words at RAM 10000h, sent on channel 2.
inline void send_by_dma(const Words &s) {
  uint8_t *ram = memory_get_ram_ptr();
  uint32_t at = 0x10000;
  const uint32_t first = at;
  for (size_t i = 0; i < s.size();) {
    const uint32_t n = (uint32_t)std::min<size_t>(200, s.size() - i);
    const uint32_t next = i + n < s.size() ? at + 4 + 4 * n : 0xFFFFFFu;
    const uint32_t header = n << 24 | next;
    std::memcpy(ram + at, &header, 4);
    std::memcpy(ram + at + 4, s.data() + i, 4 * n);
    at += 4 + 4 * n;
    i += n;
  }
  ASSERT_LT(at, 0x200000u);
  dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
  dma_write(DMA_REG_BASE + 0x20, first);
  dma_write(DMA_REG_BASE + 0x24, 0);
  dma_write(DMA_REG_BASE + 0x28, 0x01000401u);
  for (int i = 0; i < 1000000 && (dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_BUSY); ++i)
    dma_advance(64);
  ASSERT_EQ(dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_BUSY, 0u);
}

// ---- command words ---------------------------------------------------------------------------

inline uint32_t xy(int32_t x, int32_t y) { return ((uint32_t)y & 0xFFFFu) << 16 | ((uint32_t)x & 0xFFFFu); }
inline uint32_t rgb24(uint32_t r, uint32_t g, uint32_t b) { return b << 16 | g << 8 | r; }
inline uint32_t tc(int32_t u, int32_t v, uint32_t hi = 0) { return hi << 16 | (uint32_t)v << 8 | (uint32_t)u; }
inline uint32_t clut(uint32_t x, uint32_t y) { return y << 6 | x / 16; }
inline uint32_t c15(uint32_t r, uint32_t g, uint32_t b) { return b << 10 | g << 5 | r; }

inline void env(Words &s, int32_t l, int32_t t, int32_t r, int32_t b, int32_t ox, int32_t oy) {
  s.insert(s.end(), {0xE3000000u | (uint32_t)t << 10 | (uint32_t)l, 0xE4000000u | (uint32_t)b << 10 | (uint32_t)r,
                     0xE5000000u | ((uint32_t)oy & 0x7FFu) << 11 | ((uint32_t)ox & 0x7FFu)});
}

inline void upload(Words &s, int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<uint16_t> &px) {
  s.insert(s.end(), {0xA0000000u, xy(x, y), xy(w, h)});
  for (size_t i = 0; i < px.size(); i += 2)
    s.push_back((uint32_t)px[i] | (i + 1 < px.size() ? (uint32_t)px[i + 1] << 16 : 0u));
}

inline void fill(Words &s, uint32_t colour24, int32_t x, int32_t y, int32_t w, int32_t h) {
  s.insert(s.end(), {0x02000000u | colour24, xy(x, y), xy(w, h)});
}

// Textures: 16 x 16 texels of a 4-bit page at x 512, an 8-bit page at x 576 and a 15-bit page at
// x 640, with their CLUTs on rows 480 and 481.
inline void textures(Words &s) {
  std::vector<uint16_t> p4, p8, p15, clut4, clut8;
  for (int32_t v = 0; v < 16; ++v) {
    for (int32_t u = 0; u < 16; u += 4) {
      uint16_t w = 0;
      for (int32_t k = 0; k < 4; ++k)
        w |= (uint16_t)((((u + k) ^ v) & 15) << (4 * k));
      p4.push_back(w);
    }
    for (int32_t u = 0; u < 16; u += 2)
      p8.push_back((uint16_t)((u * 16 + v) | ((u + 1) * 16 + v) << 8));
    for (int32_t u = 0; u < 16; ++u)
      p15.push_back((uint16_t)(((u + v) % 3 == 0 ? 0x8000u : 0u) | c15((uint32_t)u * 2, (uint32_t)v * 2, 31)));
  }
  for (int32_t i = 0; i < 16; ++i)
    clut4.push_back(i == 0 ? 0 : (uint16_t)((i & 1 ? 0x8000u : 0u) | c15(31 - (uint32_t)i, (uint32_t)i * 2, 8)));
  for (int32_t i = 0; i < 256; ++i)
    clut8.push_back(i % 17 == 0 ? 0 : (uint16_t)c15((uint32_t)i & 31, (uint32_t)(i >> 3), 31 - ((uint32_t)i & 31)));
  upload(s, 512, 0, 4, 16, p4);
  upload(s, 576, 0, 8, 16, p8);
  upload(s, 640, 0, 16, 16, p15);
  upload(s, 0, 480, 16, 1, clut4);
  upload(s, 0, 481, 256, 1, clut8);
}

inline uint32_t page(uint32_t x64, uint32_t depth, uint32_t semi = 0) { return 0xE1000000u | depth << 7 | semi << 5 | x64; }

inline Words fills_scene() {
  Words s;
  fill(s, rgb24(255, 0, 0), 1008, 10, 32, 20);           // wraps at x 1024
  fill(s, rgb24(0, 255, 0), 17, 40, 1, 4);               // x 16, w 16
  fill(s, rgb24(0, 0, 255), 100, 500, 40, 20);           // wraps at y 512
  fill(s, rgb24(255, 255, 255), 200, 100, 0x3F5, 3);     // rounded to 1024: the whole row width
  env(s, 300, 300, 310, 310, 0, 0);
  s.insert(s.end(), {0xE6000002u});                      // mask check: fills ignore it and the area
  fill(s, rgb24(128, 64, 32), 288, 288, 48, 48);
  return s;
}

inline Words sprites_scene() {
  Words s;
  textures(s);
  env(s, 0, 0, 1023, 511, 0, 0);
  fill(s, rgb24(40, 40, 40), 0, 64, 320, 128);
  // 4-bit: 16 x 16, variable with modulation, 8 x 8, 1 x 1, raw.
  s.insert(s.end(), {page(8, 0), 0x7C808080u, xy(10, 70), tc(0, 0, clut(0, 480))});
  s.insert(s.end(), {0x64FF4020u, xy(30, 70), tc(2, 3, clut(0, 480)), xy(24, 20)});
  s.insert(s.end(), {0x74808080u, xy(60, 70), tc(4, 4, clut(0, 480))});
  s.insert(s.end(), {0x6C808080u, xy(70, 70), tc(5, 5, clut(0, 480))});
  s.insert(s.end(), {0x7D000000u, xy(80, 70), tc(0, 0, clut(0, 480))});
  // 8-bit and 15-bit pages.
  s.insert(s.end(), {page(9, 1), 0x7C808080u, xy(10, 100), tc(0, 0, clut(0, 481))});
  s.insert(s.end(), {page(10, 2), 0x7C808080u, xy(30, 100), tc(0, 0)});
  // Texture window: masks 31, offsets 1 x 8: the texture's bottom-right 8 x 8 tile, repeated.
  s.insert(s.end(), {0xE2000000u | 31u | 31u << 5 | 1u << 10 | 1u << 15, page(8, 0), 0x64808080u, xy(60, 100),
                     tc(0, 0, clut(0, 480)), xy(40, 24), 0xE2000000u});
  // Quads: an upright sprite, the same mirrored, and a scaled one.
  const uint32_t pg = (uint32_t)(10 | 2 << 7);
  s.insert(s.end(), {0x2C808080u, xy(110, 70), tc(0, 0), xy(126, 70), tc(16, 0, pg), xy(110, 86), tc(0, 16),
                     xy(126, 86), tc(16, 16)});
  s.insert(s.end(), {0x2C808080u, xy(130, 70), tc(15, 0), xy(146, 70), tc(0, 0, pg), xy(130, 86), tc(15, 16),
                     xy(146, 86), tc(0, 16)});
  s.insert(s.end(), {0x2C808080u, xy(150, 70), tc(0, 0), xy(182, 70), tc(16, 0, pg), xy(150, 102), tc(0, 16),
                     xy(182, 102), tc(16, 16)});
  // Drawing offset and clipping by the drawing area.
  env(s, 200, 64, 260, 90, 190, 60);
  s.insert(s.end(), {page(10, 2), 0x7C808080u, xy(2, 0), tc(0, 0), 0x7C808080u, xy(60, 20), tc(0, 0)});
  return s;
}

inline Words blend_scene() {
  Words s;
  textures(s);
  env(s, 0, 0, 1023, 511, 0, 0);
  for (int32_t i = 0; i < 8; ++i)
    fill(s, rgb24((uint32_t)i * 32, 128, 255 - (uint32_t)i * 32), 0, 128 + 16 * i, 256, 16);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    const int32_t x = 8 + 60 * (int32_t)mode;
    s.insert(s.end(), {page(10, 2, mode), 0x62C08040u, xy(x, 136), xy(24, 96)});
    s.insert(s.end(), {0x60C08040u, xy(x + 24, 136), xy(8, 96)}); // opaque beside it
    s.insert(s.end(), {0x7E808080u, xy(x + 34, 140), tc(0, 0)}); // texels with bit 15 blend
    s.insert(s.end(), {0x42FF00FFu, xy(x, 240), xy(x + 40, 250)});
  }
  return s;
}

inline Words mask_scene() {
  Words s;
  textures(s);
  env(s, 0, 0, 1023, 511, 0, 0);
  s.insert(s.end(), {0xE6000001u});
  fill(s, rgb24(0, 0, 80), 0, 200, 128, 64);                 // fills never set the bit
  s.insert(s.end(), {0x60FF0000u, xy(10, 210), xy(40, 40)}); // drawn with bit 15
  s.insert(s.end(), {0xE6000002u});                          // check only
  s.insert(s.end(), {0x6000FF00u, xy(30, 220), xy(40, 40)});
  s.insert(s.end(), {page(10, 2), 0x7C808080u, xy(20, 230), tc(0, 0)});
  s.insert(s.end(), {0x40FFFFFFu, xy(0, 215), xy(127, 245)});
  s.insert(s.end(), {0x80000000u, xy(40, 200), xy(5, 205), xy(60, 20)}); // a copy onto protected pixels
  s.insert(s.end(), {0xE6000003u});
  s.insert(s.end(), {0xA0000000u, xy(100, 210), xy(4, 2), 0x001F001Fu, 0x001F001Fu, 0x03E003E0u, 0x03E003E0u});
  return s;
}

inline Words lines_scene() {
  Words s;
  env(s, 0, 0, 1023, 511, 10, 300);
  s.insert(s.end(), {0x40FFFFFFu, xy(0, 0), xy(3, 1)});
  s.insert(s.end(), {0x500000FFu, xy(0, 4), 0x00FF0000u, xy(4, 4)}); // red 31 to blue: 0,7,15,23,31
  s.insert(s.end(), {0x5000FF00u, xy(0, 10), 0x000000FFu, xy(60, 50)});
  s.insert(s.end(), {0x40FFFF00u, xy(70, 60), xy(20, 5)});
  s.insert(s.end(), {0x48FFFFFFu, xy(100, 0), xy(140, 20), xy(100, 40), xy(100, 0), 0x55555555u});
  s.insert(s.end(), {0x5800FFFFu, xy(150, 0), 0x00FF00FFu, xy(190, 30), 0x0000FF00u, xy(150, 60), 0x55555555u});
  env(s, 20, 320, 60, 340, 10, 300);
  s.insert(s.end(), {0x40FF8000u, xy(0, 15), xy(70, 35)});  // clipped to the drawing area
  env(s, 0, 0, 1023, 511, 0, 0);
  s.insert(s.end(), {0x40FFFFFFu, xy(-1, 400), xy(1023, 400)}); // |dx| = 1024: dropped
  s.insert(s.end(), {0x40FFFFFFu, xy(0, 402), xy(1023, 402)});
  s.insert(s.end(), {0x42808080u, xy(0, 402), xy(1023, 402)}); // semi over itself
  return s;
}

inline Words copies_scene() {
  Words s;
  textures(s);
  env(s, 0, 0, 1023, 511, 0, 0);
  s.insert(s.end(), {0x80000000u, xy(640, 0), xy(100, 100), xy(16, 16)});
  s.insert(s.end(), {0x80000000u, xy(100, 100), xy(100, 101), xy(16, 8)}); // one row down over itself
  s.insert(s.end(), {0x80000000u, xy(640, 0), xy(200, 100), xy(16, 16)});
  s.insert(s.end(), {0x80000000u, xy(200, 100), xy(203, 100), xy(16, 16)}); // right over itself
  s.insert(s.end(), {0x80000000u, xy(640, 0), xy(300, 100), xy(16, 16)});
  s.insert(s.end(), {0x80000000u, xy(300, 100), xy(297, 97), xy(16, 16)}); // up-left over itself
  s.insert(s.end(), {0x80000000u, xy(640, 0), xy(1016, 508), xy(16, 16)}); // wraps both ways
  return s;
}

inline Words uv_scene() {
  Words s;
  textures(s);
  env(s, 0, 0, 1023, 511, 0, 0);
  fill(s, rgb24(0, 0, 0), 0, 300, 256, 100);
  s.insert(s.end(), {page(10, 2), 0x7C808080u, xy(10, 310), tc(0, 0)});
  s.insert(s.end(), {0x64808080u, xy(40, 310), tc(4, 4), xy(8, 8)});
  s.insert(s.end(), {page(8, 0), 0x64808080u, xy(60, 310), tc(0, 0, clut(0, 480)), xy(16, 16)});
  const uint32_t pg = (uint32_t)(10 | 2 << 7);
  s.insert(s.end(), {0x2C808080u, xy(90, 310), tc(0, 0), xy(138, 310), tc(16, 0, pg), xy(90, 358), tc(0, 16),
                     xy(138, 358), tc(16, 16)});
  s.insert(s.end(), {0x2C808080u, xy(150, 310), tc(15, 0), xy(198, 310), tc(0, 0, pg), xy(150, 358), tc(15, 15),
                     xy(198, 358), tc(0, 15)});
  return s;
}

// Triangles of the four kinds as the GPU sends them, quads that are not sprites, a strip and a
// fan drawn with an additive blend (a shared edge drawn twice would show brighter), dithering on
// (the renderer never dithers), mask, offset, clip and a zero-area textured triangle.
inline Words triangles_scene() {
  Words s;
  textures(s);
  env(s, 0, 0, 1023, 511, 0, 0);
  fill(s, rgb24(24, 24, 48), 0, 0, 512, 256);
  s.insert(s.end(), {0xE1000200u}); // dither on
  s.insert(s.end(), {0x20FF8000u, xy(10, 10), xy(60, 14), xy(22, 58)});
  s.insert(s.end(), {0x28204080u, xy(70, 10), xy(120, 20), xy(64, 50), xy(110, 62)});
  s.insert(s.end(), {0x300000FFu, xy(130, 10), 0x0000FF00u, xy(200, 30), 0x00FF0000u, xy(150, 70)});
  s.insert(s.end(), {0x38FFFFFFu, xy(210, 10), 0x00000000u, xy(260, 14), 0x000080FFu, xy(214, 60), 0x00FF8000u,
                     xy(270, 66)});
  // Textured: 4-bit with modulation, 8-bit raw, 15-bit semi (texels with bit 15 blend), repeated uv.
  const uint32_t c4 = clut(0, 480), c8 = clut(0, 481);
  const uint32_t p4 = 8u, p8 = 9u | 1u << 7, p15s = 10u | 2u << 7 | 1u << 5;
  s.insert(s.end(), {0x24C08040u, xy(10, 80), tc(0, 0, c4), xy(70, 90), tc(15, 0, p4), xy(16, 130), tc(0, 15)});
  s.insert(s.end(), {0x2D808080u, xy(80, 80), tc(0, 0, c8), xy(130, 76), tc(15, 0, p8), xy(84, 126), tc(0, 15),
                     xy(136, 124), tc(15, 15)});
  s.insert(s.end(), {0x2E808080u, xy(140, 80), tc(0, 0), xy(200, 84), tc(15, 0, p15s), xy(146, 134), tc(0, 15),
                     xy(196, 130), tc(15, 15)});
  // Shaded textured, and a quad of it whose texture is walked backwards.
  s.insert(s.end(), {0x34FF0000u, xy(210, 80), tc(0, 0, c4), 0x0000FF00u, xy(270, 86), tc(15, 0, p4), 0x00FFFFFFu,
                     xy(220, 136), tc(0, 15)});
  s.insert(s.end(), {0x3C808080u, xy(280, 80), tc(15, 15, c8), 0x00202020u, xy(340, 82), tc(0, 15, p8),
                     0x00FFFFFFu, xy(282, 130), tc(15, 0), 0x00808080u, xy(344, 134), tc(0, 0)});
  // A zero-area textured triangle draws nothing.
  s.insert(s.end(), {0x24808080u, xy(10, 140), tc(0, 0, c4), xy(30, 150), tc(15, 0, p4), xy(50, 160), tc(0, 15)});
  // A strip and a fan, additive: every pixel once.
  s.insert(s.end(), {0xE1000000u | 1u << 5, 0x22101010u, xy(10, 160), xy(40, 150), xy(20, 200)});
  s.insert(s.end(), {0x22101010u, xy(40, 150), xy(20, 200), xy(55, 190)});
  s.insert(s.end(), {0x22101010u, xy(40, 150), xy(55, 190), xy(70, 155)});
  s.insert(s.end(), {0x22101010u, xy(55, 190), xy(70, 155), xy(90, 205)});
  const int32_t ring[][2] = {{100, 150}, {130, 148}, {150, 170}, {140, 205}, {110, 210}, {95, 180}};
  for (int i = 0; i < 6; ++i)
    s.insert(s.end(), {0x22101010u, xy(122, 178), xy(ring[i][0], ring[i][1]), xy(ring[(i + 1) % 6][0],
                                                                                   ring[(i + 1) % 6][1])});
  // Mask: a set-bit triangle, then a check-bit triangle over it.
  s.insert(s.end(), {0xE1000000u, 0xE6000001u, 0x200000FFu, xy(170, 150), xy(230, 150), xy(170, 210)});
  s.insert(s.end(), {0xE6000002u, 0x2000FF00u, xy(180, 160), xy(250, 160), xy(250, 220)});
  s.insert(s.end(), {0xE6000000u});
  // Offset and clip.
  env(s, 260, 150, 330, 200, 250, 140);
  s.insert(s.end(), {0x30FF0000u, xy(0, 0), 0x000000FFu, xy(100, 20), 0x0000FF00u, xy(30, 90)});
  return s;
}

inline Words upscale_scene() {
  Words s = sprites_scene();
  const Words l = lines_scene(), c = copies_scene(), m = mask_scene();
  s.insert(s.end(), l.begin(), l.end());
  s.insert(s.end(), c.begin(), c.end());
  s.insert(s.end(), m.begin(), m.end());
  return s;
}

// The display and the widescreen engine for it: 320 x 240 at VRAM (0, 0), native wide at 16:9 on
// every frame, HUD corners shifted and full-width backdrops stretched; and everything off again.
inline void native_wide_on() {
  gpu_write_gp1(0x08000001u);                      // 320 wide
  gpu_write_gp1(0x06000000u | 0xC60u << 12 | 0x260u); // 2560 dots at divider 8
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x03000000u);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_nw_hud_corners(1);
  gpu_ws_set_nw_backdrop(1);
  gpu_ws_configure(16, 9, 0, 0, 2);
}
inline void native_wide_off() {
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_set_full_2d(0);
  gpu_ws_set_nw_hud_corners(0);
  gpu_ws_set_nw_backdrop(0);
}

// A 320 x 240 frame for native-wide mode at 16:9 (margin 53): a black fill, a full-width backdrop
// quad (shaded, one colour), a triangle reaching 40 pixels past the left edge, and three HUD
// rectangles on row 10 at x 10 (left third), 140 (centre) and 270 (right third).
inline Words native_wide_scene() {
  Words s;
  env(s, 0, 0, 319, 239, 0, 0);
  fill(s, 0, 0, 0, 320, 240);
  const uint32_t blue = rgb24(0, 0, 160);
  s.insert(s.end(), {0x38000000u | blue, xy(0, 0), blue, xy(320, 0), blue, xy(0, 240), blue, xy(320, 240)});
  s.insert(s.end(), {0x20000000u | rgb24(200, 0, 0), xy(-40, 120), xy(260, 100), xy(100, 230)});
  s.insert(s.end(), {0x60000000u | rgb24(0, 255, 0), xy(10, 10), xy(40, 16)});
  s.insert(s.end(), {0x60000000u | rgb24(255, 255, 255), xy(140, 10), xy(40, 16)});
  s.insert(s.end(), {0x60000000u | rgb24(255, 255, 0), xy(270, 10), xy(40, 16)});
  return s;
}

}  // namespace scenes

// The scenes and their sending without the inner namespace, as the Vulkan tests name them.
using namespace scenes;
inline void send_words(const Words &s) { send_by_dma(s); }
}  // namespace swtest
