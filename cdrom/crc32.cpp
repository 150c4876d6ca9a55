// CRC-32, slice-by-8 over tables built on the first call.
#include "cdrom/crc32.h"

#include <atomic>
#include <mutex>

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;  // reflected CRC-32 polynomial

uint32_t s_table[256];      // byte-wise table
uint32_t s_table8[8][256];  // slice-by-8 rows; row 0 is s_table
std::atomic<int> s_table_ready{0};
std::atomic<int> s_table8_ready{0};
std::mutex s_build_mtx;

void build_tables() {
  std::lock_guard<std::mutex> lock(s_build_mtx);
  if (!s_table_ready.load(std::memory_order_relaxed)) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPoly : c >> 1;
      s_table[i] = c;
    }
    s_table_ready.store(1, std::memory_order_release);
  }
  if (!s_table8_ready.load(std::memory_order_relaxed)) {
    for (int i = 0; i < 256; ++i) s_table8[0][i] = s_table[i];
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) {
        const uint32_t prev = s_table8[k - 1][i];
        s_table8[k][i] = (prev >> 8) ^ s_table[prev & 0xFFu];
      }
    s_table8_ready.store(1, std::memory_order_release);
  }
}

// Four bytes in memory order as a little-endian word, at any alignment.
inline uint32_t load_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void ensure_tables() {
  if (!s_table8_ready.load(std::memory_order_acquire)) build_tables();
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, uint64_t size) {
  if (size == 0) return crc;
  ensure_tables();
  const auto *p = static_cast<const uint8_t *>(data);
  // Eight independent lookups a step; the two words are read as bytes b0..b3 and b4..b7.
  auto step = [&p](uint32_t c) {
    const uint32_t lo = load_le32(p) ^ c;
    const uint32_t hi = load_le32(p + 4);
    p += 8;
    return s_table8[7][lo & 0xFFu] ^ s_table8[6][(lo >> 8) & 0xFFu] ^ s_table8[5][(lo >> 16) & 0xFFu] ^
           s_table8[4][lo >> 24] ^ s_table8[3][hi & 0xFFu] ^ s_table8[2][(hi >> 8) & 0xFFu] ^
           s_table8[1][(hi >> 16) & 0xFFu] ^ s_table8[0][hi >> 24];
  };
  for (; size >= 32; size -= 32) crc = step(step(step(step(crc))));
  for (; size >= 8; size -= 8) crc = step(crc);
  while (size--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFFu];
  return crc;
}

uint32_t crc32_compute(const void *data, uint64_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }
