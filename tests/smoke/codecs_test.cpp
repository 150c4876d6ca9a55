// zlib, zstd and fmt as the product links them.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <vector>

namespace {

// Compresses and restores one deterministic 100000-byte buffer through zlib and zstd, and formats
// a hexadecimal string with fmt. Both round trips size their output with the library's bound
// function and compare the result with the input byte for byte.
std::vector<uint8_t> sample() {
  std::vector<uint8_t> v(100000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (uint8_t)((i * 7) ^ (i >> 5));
  return v;
}

TEST(Codecs, ZlibLevelOneRoundTrips) {
  auto in = sample();
  // Passed in as the buffer's capacity and overwritten with the compressed length, which is what
  // uncompress must be given rather than the size of the vector.
  uLongf clen = compressBound(in.size());
  std::vector<uint8_t> c(clen);
  ASSERT_EQ(compress2(c.data(), &clen, in.data(), in.size(), 1), Z_OK);
  std::vector<uint8_t> out(in.size());
  uLongf olen = out.size();
  ASSERT_EQ(uncompress(out.data(), &olen, c.data(), clen), Z_OK);
  EXPECT_EQ(olen, in.size());
  EXPECT_EQ(out, in);
}

TEST(Codecs, ZstdRoundTrips) {
  auto in = sample();
  std::vector<uint8_t> c(ZSTD_compressBound(in.size()));
  size_t clen = ZSTD_compress(c.data(), c.size(), in.data(), in.size(), 3);
  ASSERT_FALSE(ZSTD_isError(clen));
  std::vector<uint8_t> out(in.size());
  size_t olen = ZSTD_decompress(out.data(), out.size(), c.data(), clen);
  ASSERT_FALSE(ZSTD_isError(olen));
  EXPECT_EQ(out, in);
}

TEST(Codecs, FmtFormatsHex) {
  EXPECT_EQ(fmt::format("0x{:08X} {}", 0xBFC00000u, "ok"), "0xBFC00000 ok");
}

}  // namespace
