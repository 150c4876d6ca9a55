// CRC-32: carry-less multiplication folding where the processor has PCLMULQDQ, else slice-by-8
// over tables built on the first call.
#include "cdrom/crc32.h"

#include <atomic>
#include <mutex>

#include "cdrom/crc32_forms.h"

#if defined(__x86_64__) || defined(__i386__)
#define CRC32_HAVE_CLMUL 1 // compiled for the processors that have it, chosen at run time
#include <cpuid.h>
#include <immintrin.h>
#endif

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

uint32_t crc32_update_table(uint32_t crc, const void *data, uint64_t size) {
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

#ifdef CRC32_HAVE_CLMUL

namespace {

#define CRC32_CLMUL __attribute__((target("pclmul,sse2")))

// x^n mod P with bit i the coefficient of x^i (P = x^32 + 04C11DB7h).
constexpr uint32_t xpow_mod(uint32_t n) {
  uint32_t r = 1;
  for (uint32_t i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}

constexpr uint32_t reflect32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// The multiplier that moves a reflected 64-bit half n bits further on: x^(n - 32) mod P, reflected
// and shifted left once, since a product of two reflected operands comes out one bit low. The
// product then stands for the half times x^n, congruent modulo P and below 96 bits.
constexpr uint64_t fold_key(uint32_t n) { return static_cast<uint64_t>(reflect32(xpow_mod(n - 32))) << 1; }

// A 128-bit block holds its first 64 message bits (the high-order half of the polynomial) in the
// low qword. Moving the block d bits on moves that half d + 64 bits and the other d bits.
constexpr uint64_t kBy512Lo = fold_key(512 + 64), kBy512Hi = fold_key(512);
constexpr uint64_t kBy128Lo = fold_key(128 + 64), kBy128Hi = fold_key(128);

CRC32_CLMUL inline __m128i load128(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// x moved on by the distance keys stand for, plus the next block.
CRC32_CLMUL inline __m128i fold(__m128i x, __m128i keys, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, keys, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, keys, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

constexpr uint64_t kClmulMin = 64;

// Four running 16-byte blocks, each moved on 64 bytes a step, then folded into one: its 16 bytes
// are a message whose CRC register from 0 is the register over everything folded so far.
CRC32_CLMUL uint32_t update_clmul(uint32_t crc, const void *data, uint64_t size) {
  if (size < kClmulMin) return crc32_update_table(crc, data, size);
  const auto *p = static_cast<const uint8_t *>(data);
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
  p += 64;
  size -= 64;
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kBy512Hi), static_cast<long long>(kBy512Lo));
  for (; size >= 64; size -= 64, p += 64) {
    x0 = fold(x0, by512, load128(p));
    x1 = fold(x1, by512, load128(p + 16));
    x2 = fold(x2, by512, load128(p + 32));
    x3 = fold(x3, by512, load128(p + 48));
  }
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kBy128Hi), static_cast<long long>(kBy128Lo));
  __m128i x = fold(fold(fold(x0, by128, x1), by128, x2), by128, x3);
  for (; size >= 16; size -= 16, p += 16) x = fold(x, by128, load128(p));
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(folded), x);
  return crc32_update_table(crc32_update_table(0, folded, 16), p, size);
}

bool have_clmul() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2);
}

}  // namespace

Crc32Form crc32_clmul_form() {
  static const Crc32Form form = have_clmul() ? update_clmul : nullptr;
  return form;
}

uint32_t crc32_update(uint32_t crc, const void *data, uint64_t size) {
  static const Crc32Form form = crc32_clmul_form() ? crc32_clmul_form() : crc32_update_table;
  return form(crc, data, size);
}

#else

Crc32Form crc32_clmul_form() { return nullptr; }

uint32_t crc32_update(uint32_t crc, const void *data, uint64_t size) { return crc32_update_table(crc, data, size); }

#endif

uint32_t crc32_compute(const void *data, uint64_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }
