// The PNG writer's pieces, checked byte by byte against values worked from the PNG and zlib
// formats, and whole pictures decoded again by stb_image.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "debug/png_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Everything written to a temporary file by fn.
template <typename Fn>
Bytes written(Fn fn) {
  std::FILE *f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  EXPECT_EQ(fn(f), 1);
  const long n = std::ftell(f);
  std::rewind(f);
  Bytes b(n > 0 ? (size_t)n : 0);
  EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
  return b;
}

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The data of the first chunk of that type in a whole PNG file.
Bytes chunk_data(const Bytes &png, const char *type) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = be32(&png[at]);
    if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == type)
      return Bytes(png.begin() + long(at) + 8, png.begin() + long(at) + 8 + len);
    at += 12 + len;
  }
  return {};
}

TEST(PngChunk, AnEmptyIendChunkCarriesTheStandardCrc) {
  const Bytes b = written([](std::FILE *f) { return png_chunk(f, "IEND", nullptr, 0); });
  EXPECT_EQ(b, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngChunk, LengthTypeDataAndCrcOfTypeAndData) {
  // The CRC covers the type and the data, not the length: zlib's crc32 of "IDAT" 00.
  const uint8_t data[1] = {0};
  const Bytes b = written([&](std::FILE *f) { return png_chunk(f, "IDAT", data, 1); });
  ASSERT_EQ(b.size(), 13u);
  EXPECT_EQ(be32(&b[0]), 1u);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), "IDAT");
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(be32(&b[9]), 0x28387DE8u);
}

TEST(PngChunk, AFailedWriteIsReported) {
  std::FILE *full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);  // every write reaches the device at once
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(png_chunk(full, "IDAT", data, 4), 0);
  std::fclose(full);
  EXPECT_EQ(png_chunk(nullptr, "IEND", nullptr, 0), 0);
}

TEST(PngZlib, OneByOnePictureIsOneStoredBlockOfFourBytes) {
  const uint8_t px[3] = {0x12, 0x34, 0x56};
  Bytes png;
  ASSERT_EQ(png_encode_rgb(px, 1, 1, png), 0);
  // Filter byte 0 and the pixel; Adler-32: a = 1 + 0x12 + 0x34 + 0x56 = 0x9D, b = 1 + 0x13 + 0x47 + 0x9D = 0xF8.
  EXPECT_EQ(chunk_data(png, "IDAT"),
            (Bytes{0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x00, 0xF8, 0x00, 0x9D}));
  EXPECT_EQ(chunk_data(png, "IHDR"), (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), Bytes(kPngSignature, kPngSignature + 8));
  EXPECT_EQ(Bytes(png.end() - 12, png.end()), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngZlib, BlocksSplitAfter65535Bytes) {
  struct Case {
    size_t raw;
    std::vector<std::pair<int, uint32_t>> blocks;  // final flag, length
  } cases[] = {
      {65535, {{1, 65535}}},
      {65536, {{0, 65535}, {1, 1}}},
      {2 * 65535 + 7, {{0, 65535}, {0, 65535}, {1, 7}}},
  };
  for (const Case &c : cases) {
    Bytes raw(c.raw, 0xFF);  // Adler-32 of n bytes of 0xFF, reduced as it goes, checked below
    Bytes z;
    ASSERT_EQ(png_zlib_stored(raw.data(), raw.size(), z), 0);
    ASSERT_EQ(z.size(), 2 + 5 * c.blocks.size() + c.raw + 4) << c.raw;
    size_t at = 2;
    for (const auto &[final, len] : c.blocks) {
      EXPECT_EQ(z[at], final) << c.raw;
      EXPECT_EQ(z[at + 1] | z[at + 2] << 8, (int)len) << c.raw;
      EXPECT_EQ((z[at + 3] | z[at + 4] << 8) ^ 0xFFFF, (int)len) << c.raw;
      at += 5 + len;
    }
    uint64_t a = 1, b = 0;
    for (size_t i = 0; i < c.raw; ++i) {
      a = (a + 0xFF) % 65521;
      b = (b + a) % 65521;
    }
    EXPECT_EQ(be32(&z[at]), uint32_t(b << 16 | a)) << c.raw;
  }
}

TEST(PngZlib, EmptyPicturesAreRefused) {
  const uint8_t px[12] = {};
  Bytes out;
  EXPECT_EQ(png_encode_rgb(px, 4, 0, out), EINVAL) << "a height of 0 has no image data";
  EXPECT_EQ(png_encode_rgb(px, 0, 1, out), EINVAL);
  EXPECT_EQ(png_zlib_stored(px, 0, out), EINVAL);
}

TEST(PngRoundTrip, StbImageDecodesThePixelsExactly) {
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 3}, {85, 256}, {640, 480}};
  for (const auto &[w, h] : sizes) {
    Bytes rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 2654435761u >> 13);
    Bytes png;
    ASSERT_EQ(png_encode_rgb(rgb.data(), w, h, png), 0);
    int dw = 0, dh = 0, comp = 0;
    uint8_t *dec = stbi_load_from_memory(png.data(), (int)png.size(), &dw, &dh, &comp, 3);
    ASSERT_NE(dec, nullptr) << stbi_failure_reason() << " " << w << "x" << h;
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(comp, 3);
    EXPECT_EQ(Bytes(dec, dec + rgb.size()), rgb) << w << "x" << h;
    stbi_image_free(dec);
  }
}

}  // namespace
