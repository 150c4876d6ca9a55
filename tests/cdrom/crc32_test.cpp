// CRC-32 against its check value and zlib's crc32.
#include "cdrom/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = static_cast<uint8_t>(rng());
  return v;
}

uint32_t zlib_crc(const uint8_t *p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

TEST(Crc32, CheckValueAndEmptyInput) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(~crc32_update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
}

// Each test runs in a process of its own under ctest, so this is the first call there.
TEST(Crc32, FirstCallsFromManyThreadsSeeCompleteTables) {
  const auto buf = random_bytes(4096, 7);
  const uint32_t want = zlib_crc(buf.data(), buf.size());
  std::vector<uint32_t> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] { got[t] = crc32_compute(buf.data(), buf.size()); });
  for (auto &th : threads) th.join();
  for (uint32_t g : got) EXPECT_EQ(g, want);
}

TEST(Crc32, AgreesWithZlibOnRandomBuffersOfEveryShortLength) {
  for (size_t n = 0; n < 200; ++n) {
    const auto buf = random_bytes(n, static_cast<uint32_t>(n));
    EXPECT_EQ(crc32_compute(buf.data(), n), zlib_crc(buf.data(), n)) << "length " << n;
  }
  for (size_t n : {4095u, 4096u, 65537u, 2u << 20}) {
    const auto buf = random_bytes(n, static_cast<uint32_t>(n) ^ 0x5A5Au);
    EXPECT_EQ(crc32_compute(buf.data(), n), zlib_crc(buf.data(), n)) << "length " << n;
  }
}

TEST(Crc32, ChainedUpdatesAgreeAtEverySplit) {
  const auto buf = random_bytes(61, 3);
  const uint32_t whole = crc32_update(0xFFFFFFFFu, buf.data(), buf.size());
  for (size_t a = 0; a <= buf.size(); ++a) {
    EXPECT_EQ(crc32_update(crc32_update(0xFFFFFFFFu, buf.data(), a), buf.data() + a, buf.size() - a), whole)
        << "split at " << a;
    // Three pieces, the middle one shorter than 8 bytes.
    for (size_t m = 0; m < 8 && a + m <= buf.size(); ++m) {
      uint32_t c = crc32_update(0xFFFFFFFFu, buf.data(), a);
      c = crc32_update(c, buf.data() + a, m);
      c = crc32_update(c, buf.data() + a + m, buf.size() - a - m);
      EXPECT_EQ(c, whole) << "pieces " << a << "+" << m;
    }
  }
}

TEST(Crc32, UnalignedBuffersMatchAlignedCopies) {
  const auto src = random_bytes(1000, 11);
  std::vector<uint8_t> pad(src.size() + 16);
  for (size_t off = 0; off < 8; ++off) {
    std::memcpy(pad.data() + off, src.data(), src.size());
    EXPECT_EQ(crc32_compute(pad.data() + off, src.size()), crc32_compute(src.data(), src.size())) << "offset " << off;
  }
}

}  // namespace
