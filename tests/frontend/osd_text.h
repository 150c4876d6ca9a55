// The text the on-screen display shows now, read back from its image glyph by glyph (a cell that
// matches no glyph reads as '\x7f'); empty when nothing is shown.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "frontend/host_osd.h"

inline std::string osd_shown_text() {
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  if (!host_osd_image(&px, &w, &h) || !px || h != 24)
    return "";
  std::string text;
  for (int i = 0; i < (w - 8) / 16; ++i) {
    uint8_t rows[8] = {};
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (px[(4 + 2 * r) * w + 16 * i + 4 + 2 * k] == 0xFFFFFFFFu)
          rows[r] = uint8_t(rows[r] | 1u << k);
    char c = '\x7f';
    for (int g = 0; g < 95; ++g)
      if (std::memcmp(FONT8X8.glyph[g], rows, 8) == 0) {
        c = char(0x20 + g);
        break;
      }
    text += c;
  }
  return text;
}
