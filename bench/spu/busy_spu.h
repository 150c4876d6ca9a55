// The SPU scene the benchmarks share: 24 keyed voices with ADSR envelopes, all sent to the reverb.
#pragma once

#include <cstdint>

#include "spu/spu.h"

namespace bench_spu {

inline void w(uint32_t a, uint32_t v) { spu_write(a, v); }

// 24 voices on looping ADPCM streams (filters 1-4) of different pitches and envelopes, all sent to
// the reverb.
inline void busy_spu() {
  spu_init();
  w(0x1F801DA6, 0x1000 / 8);
  for (uint32_t b = 0; b < 64; b++) {
    // Block header (shift 4, filter 1 + b % 4), flags (loop start at 0, end + repeat at 63).
    const uint32_t flags = b == 0 ? 0x04 : b == 63 ? 0x03 : 0x00;
    spu_dma_write((0x14u + 0x10u * (b % 4)) | flags << 8 | 0x7F3Au << 16);
    for (int i = 0; i < 3; i++)
      spu_dma_write(0x9E5C2B71u * (b + 1) + 0x3F1u * (uint32_t)i);
  }
  w(0x1F801DAA, 0xC080);
  w(0x1F801D80, 0x3FFF);
  w(0x1F801D82, 0x3FFF);
  w(0x1F801D84, 0x3000);
  w(0x1F801D86, 0x3000);
  const uint16_t hall[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
                             0x5280, 0x4EC0, 0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616,
                             0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305, 0x0462, 0x02B7,
                             0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000};
  for (uint32_t i = 0; i < 32; i++)
    w(0x1F801DC0 + 2 * i, hall[i]);
  w(0x1F801DA2, 0xE000);
  for (uint32_t v = 0; v < 24; v++) {
    const uint32_t r = 0x1F801C00 + 16 * v;
    w(r + 0, 0x0800);
    w(r + 2, 0x0800);
    w(r + 4, 0x0800 + 0x00A0 * v); // 22 kHz to 57 kHz sample rates, around the output rate
    w(r + 6, 0x1000 / 8);
    w(r + 8, 0x0A0F + 0x0100 * (v % 8));
    w(r + 10, 0x5FC8);
  }
  w(0x1F801D98, 0xFFFF);
  w(0x1F801D9A, 0x00FF);
  w(0x1F801D88, 0xFFFF);
  w(0x1F801D8A, 0x00FF);
}

} // namespace bench_spu
