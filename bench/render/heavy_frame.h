// The heavy 3D frame of the renderer benchmarks: its 8-bit texture and its 2,000 triangles.
#pragma once

#include <cstdint>
#include <vector>

namespace heavy {

// An 8-bit page at x 576 (128 words x 256 rows) and a 256-entry CLUT on row 481.
inline void prepare_texture8(uint16_t *vram) {
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t w = 0; w < 128; ++w)
      vram[v * 1024 + 576 + w] = (uint16_t)((v * 3 + w * 11) * 0x0101u + v);
  for (uint32_t i = 1; i < 256; ++i)
    vram[481 * 1024 + i] = (uint16_t)(((i * 5) & 31u) | ((i * 3) & 31u) << 5 | ((31 - i) & 31u) << 10);
}

// Two layers of a 25 x 20 grid of cells over 320 x 240, each cell two triangles, the vertices
// nudged off the grid so no edge is axis-aligned: 2,000 triangles, every pixel covered twice.
struct Tri {
  int32_t x[3], y[3], u[3], v[3];
  uint32_t c[3];
};

inline std::vector<Tri> heavy_triangles() {
  std::vector<Tri> tris;
  const auto gx = [](int32_t i, int32_t j) { return i * 320 / 25 + ((i > 0 && i < 25) ? (j * 7 % 5) - 2 : 0); };
  const auto gy = [](int32_t i, int32_t j) { return j * 12 + ((j > 0 && j < 20) ? (i * 5 % 5) - 2 : 0); };
  for (int32_t layer = 0; layer < 2; ++layer)
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 25; ++i) {
        const int32_t px[4] = {gx(i, j), gx(i + 1, j), gx(i, j + 1), gx(i + 1, j + 1)};
        const int32_t py[4] = {gy(i, j), gy(i + 1, j), gy(i, j + 1), gy(i + 1, j + 1)};
        const int32_t u0 = (i * 9 + layer * 40) & 127, v0 = (j * 11 + layer * 70) & 127;
        const int32_t pu[4] = {u0, u0 + 24, u0, u0 + 24}, pv[4] = {v0, v0, v0 + 20, v0 + 20};
        const uint32_t pc[4] = {0x808080u, 0x40A0FFu, 0xFF6020u, 0x9090C0u};
        const int32_t corner[2][3] = {{0, 1, 2}, {1, 2, 3}};
        for (const auto &k : corner) {
          Tri t;
          for (int32_t n = 0; n < 3; ++n) {
            t.x[n] = px[k[n]];
            t.y[n] = py[k[n]];
            t.u[n] = pu[k[n]];
            t.v[n] = pv[k[n]];
            t.c[n] = pc[(k[n] + layer) & 3];
          }
          tris.push_back(t);
        }
      }
  return tris;
}

} // namespace heavy
