// The widescreen benchmarks' frame: a 320 x 240 scene with geometry past the screen edges, a HUD
// and a full-width backdrop (240 flat and textured quads and rectangles), written as a linked list
// into RAM and sent through DMA channel 2, on a display set up for the widescreen engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "gpu/gpu_widescreen.h"
#include "render/gpu_render_backend.h"

namespace wsbench {

constexpr uint32_t kList = 0x10000u;

inline uint32_t xy(int32_t x, int32_t y) { return ((uint32_t)y & 0x7FFu) << 16 | ((uint32_t)x & 0x7FFu); }

// The scene's packets, one a node.
inline std::vector<std::vector<uint32_t>> scene() {
  std::vector<std::vector<uint32_t>> p;
  p.push_back({0xE1000200u, 0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u});
  p.push_back({0x02000000u, xy(0, 0), xy(320, 240)});
  const uint32_t blue = 0x00A00000u;
  p.push_back({0x38000000u | blue, xy(0, 0), blue, xy(320, 0), blue, xy(0, 240), blue, xy(320, 240)});
  for (int32_t i = 0; i < 200; ++i) { // world quads, some past either edge
    const int32_t x = -60 + (i * 37) % 420, y = 20 + (i * 13) % 200;
    p.push_back({0x2C808080u, xy(x, y), 0x7C000000u, xy(x + 24, y), 0x00080000u, xy(x, y + 24), 0x1800u,
                 xy(x + 24, y + 24), 0x1818u});
  }
  for (int32_t i = 0; i < 38; ++i) // HUD digits along the top
    p.push_back({0x60FFFFFFu, xy(4 + 8 * i, 4), xy(6, 8)});
  return p;
}

// Writes the packets as a linked list at kList and returns its length in words.
inline uint32_t write_list(const std::vector<std::vector<uint32_t>> &packets, bool ordering_table) {
  uint8_t *ram = memory_get_ram_ptr();
  auto poke = [ram](uint32_t addr, uint32_t v) { std::memcpy(ram + addr, &v, 4); };
  uint32_t at = kList, words = 0;
  if (ordering_table) { // one empty entry first: the packets are in a slot
    poke(at, kList + 4);
    at += 4;
  }
  for (size_t n = 0; n < packets.size(); ++n) {
    const auto &pk = packets[n];
    const uint32_t next = n + 1 < packets.size() ? at + 4 + 4 * (uint32_t)pk.size() : 0xFFFFFFu;
    poke(at, (uint32_t)pk.size() << 24 | next);
    for (size_t i = 0; i < pk.size(); ++i)
      poke(at + 4 + 4 * (uint32_t)i, pk[i]);
    at += 4 + 4 * (uint32_t)pk.size();
    words += (uint32_t)pk.size();
  }
  return words;
}

inline void dma_list() {
  dma_write(DMA_REG_BASE + 0x20, kList);
  dma_write(DMA_REG_BASE + 0x24, 0);
  dma_write(DMA_REG_BASE + 0x28, 0x01000401u);
  while (dma_read(DMA_REG_BASE + 0x28) & 0x01000000u)
    dma_advance(256);
}

// The GPU over the current table, DMA, and a 320 x 240 display at VRAM (0, 0) with the HUD and
// backdrop options on.
inline void start_machine() {
  gpu_init();
  dma_set_devices(nullptr);
  dma_init();
  psx_cycles_reset_for_boot();
  dma_write(DMA_REG_DPCR, 0x08888888u);
  gpu_write_gp1(0x08000001u);
  gpu_write_gp1(0x06000000u | 0xC60u << 12 | 0x260u);
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x03000000u);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_nw_hud_corners(1);
  gpu_ws_set_nw_backdrop(1);
}

inline void stop_machine() {
  gpu_ws_configure(4, 3, 0, 0, 0);
  gpu_ws_set_full_2d(0);
  gpu_ws_set_nw_hud_corners(0);
  gpu_ws_set_nw_backdrop(0);
  gpu_ws_set_auto_ui_squash(0);
}

} // namespace wsbench
