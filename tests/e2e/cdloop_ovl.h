// OVL.BIN of the autocompile disc: the function cdloop loads from the disc and calls for ever.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace e2e {

// work(n): s = n; for (i = 0; i < 64; i++) s = s * 33 + i; return s; in 2,048 bytes.
inline std::vector<uint8_t> cdloop_overlay() {
  static const uint32_t work[] = {0x00801021, 0x24080000, 0x24090040, 0x00025140, 0x01421021, 0x00481021,
                                  0x25080001, 0x1509FFFB, 0x00000000, 0x03E00008, 0x00000000};
  std::vector<uint8_t> ovl(2048, 0);
  std::memcpy(ovl.data(), work, sizeof work);
  return ovl;
}

}  // namespace e2e
