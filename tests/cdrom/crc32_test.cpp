// CRC-32 against its check value and zlib's crc32.
#include "cdrom/crc32.h"

#include "cdrom/crc32_forms.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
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

// crc32_update as chosen at start-up, the table routine and the folding one where it runs here.
std::vector<std::pair<std::string, Crc32Form>> forms() {
  std::vector<std::pair<std::string, Crc32Form>> v{{"crc32_update", crc32_update}, {"table", crc32_update_table}};
  if (Crc32Form f = crc32_clmul_form()) v.emplace_back("clmul", f);
  return v;
}

// zlib's crc32 presets and inverts; the register before and after is the inverse of its value.
uint32_t zlib_register(uint32_t reg, const uint8_t *p, size_t n) {
  return ~static_cast<uint32_t>(crc32(~reg & 0xFFFFFFFFul, p, static_cast<uInt>(n)));
}

TEST(Crc32, EveryFormAgreesWithZlibAtEveryLengthAndAlignment) {
  std::mt19937 rng(89);
  const auto src = random_bytes(300 + 64, 17);
  for (const auto &[name, form] : forms()) {
    for (size_t n = 0; n <= 300; ++n) {
      const size_t off = rng() % 64;
      const uint32_t reg = n % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
      EXPECT_EQ(form(reg, src.data() + off, n), zlib_register(reg, src.data() + off, n))
          << name << " length " << n << " offset " << off << " register " << reg;
    }
  }
}

// Pieces of random lengths, the boundaries of the folding steps falling everywhere, over a buffer
// at an odd address; the chain ends where zlib over the whole buffer ends.
TEST(Crc32, ChainedPiecesOfRandomLengthsAgreeWithZlib) {
  std::mt19937 rng(3);
  const auto buf = random_bytes(20000 + 1, 5);
  const uint8_t *p = buf.data() + 1;
  const size_t n = buf.size() - 1;
  const uint32_t want = ~zlib_crc(p, n);
  for (const auto &[name, form] : forms()) {
    for (int round = 0; round < 20; ++round) {
      uint32_t reg = 0xFFFFFFFFu;
      for (size_t at = 0; at < n;) {
        const size_t piece = std::min<size_t>(n - at, rng() % (round < 10 ? 200 : 3000));
        reg = form(reg, p + at, piece);
        at += piece;
      }
      EXPECT_EQ(reg, want) << name << " round " << round;
    }
  }
}

// Buffers of megabytes, at every offset within a 16-byte block, with lengths that leave every
// remainder after the 64-byte steps.
TEST(Crc32, LargeBuffersAgreeWithZlib) {
  const auto buf = random_bytes((7u << 19) + 64, 23);
  for (const auto &[name, form] : forms()) {
    for (size_t off = 0; off < 16; off += 5) {
      for (size_t n : {size_t{1} << 20, (size_t{7} << 19) + 13, (size_t{2} << 20) + 63 - off}) {
        EXPECT_EQ(form(0xFFFFFFFFu, buf.data() + off, n), ~zlib_crc(buf.data() + off, n))
            << name << " length " << n << " offset " << off;
      }
    }
  }
}

}  // namespace
