// PNG files of RGB pictures without compression: the signature, IHDR, one IDAT holding a zlib
// stream of stored deflate blocks, and IEND.
#include "debug/png_writer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "cdrom/crc32.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kBlockMax = 65535;  // bytes of one stored deflate block
constexpr uint32_t kAdlerMod = 65521;
constexpr uint32_t kAdlerRun = 5552;  // bytes the sums take before they must be reduced
constexpr uint64_t kChunkMax = 0x7FFFFFFFu;

void put_be32(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

uint32_t adler32(const uint8_t *p, uint64_t n) {
  uint32_t a = 1, b = 0;
  while (n > 0) {
    const uint64_t run = n < kAdlerRun ? n : kAdlerRun;
    for (uint64_t i = 0; i < run; ++i) {
      a += p[i];
      b += a;
    }
    a %= kAdlerMod;
    b %= kAdlerMod;
    p += run;
    n -= run;
  }
  return (b << 16) | a;
}

uint8_t *put_be32(uint8_t *p, uint32_t x) {
  p[0] = uint8_t(x >> 24);
  p[1] = uint8_t(x >> 16);
  p[2] = uint8_t(x >> 8);
  p[3] = uint8_t(x);
  return p + 4;
}

// The CRC-32 of a chunk: over its type and data, not its length.
uint32_t chunk_crc(const char type[4], const uint8_t *data, uint32_t len) {
  uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
  if (len) crc = crc32_update(crc, data, len);
  return ~crc;
}

// Appends one chunk: length, type, data and the CRC of type and data.
void put_chunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *data, uint32_t len) {
  put_be32(out, len);
  out.insert(out.end(), type, type + 4);
  if (len) out.insert(out.end(), data, data + len);
  put_be32(out, chunk_crc(type, data, len));
}

}  // namespace

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

int png_chunk(std::FILE *file, const char type[4], const uint8_t *data, uint32_t length) {
  if (!file || !type || (length && !data)) return 0;
  uint8_t head[8], tail[4];
  put_be32(head, length);
  std::memcpy(head + 4, type, 4);
  put_be32(tail, chunk_crc(type, data, length));
  return std::fwrite(head, 1, sizeof head, file) == sizeof head &&
         (length == 0 || std::fwrite(data, 1, length, file) == length) &&
         std::fwrite(tail, 1, sizeof tail, file) == sizeof tail;
}

int png_zlib_stored(const uint8_t *raw, uint64_t raw_size, std::vector<uint8_t> &z) {
  if (!raw || raw_size == 0) return EINVAL;
  const uint64_t blocks = (raw_size + kBlockMax - 1) / kBlockMax;
  const uint64_t stream_size = raw_size + 5 * blocks + 6;
  if (stream_size > kChunkMax) return EINVAL;
  try {
    z.clear();
    z.reserve(stream_size);
    z.push_back(0x78);
    z.push_back(0x01);
    for (uint64_t at = 0; at < raw_size; at += kBlockMax) {
      const uint32_t len = uint32_t(raw_size - at < kBlockMax ? raw_size - at : kBlockMax);
      const uint16_t nlen = uint16_t(len ^ 0xFFFFu);
      z.push_back(at + len == raw_size ? 1 : 0);  // final flag, block type 0 (stored)
      z.push_back(uint8_t(len));
      z.push_back(uint8_t(len >> 8));
      z.push_back(uint8_t(nlen));
      z.push_back(uint8_t(nlen >> 8));
      z.insert(z.end(), raw + at, raw + at + len);
    }
    put_be32(z, adler32(raw, raw_size));
  } catch (const std::bad_alloc &) {
    z.clear();
    return ENOMEM;
  }
  return 0;
}

void png_ihdr_rgb(uint32_t width, uint32_t height, uint8_t out[13]) {
  uint8_t *p = put_be32(out, width);
  p = put_be32(p, height);
  p[0] = 8;  // bits per channel
  p[1] = 2;  // truecolour
  p[2] = 0;  // deflate
  p[3] = 0;  // the five-filter set
  p[4] = 0;  // no interlace
}

int png_encode_rgb(const uint8_t *pixels, int width, int height, std::vector<uint8_t> &out) {
  if (!pixels || width <= 0 || height <= 0) return EINVAL;
  const uint64_t row = 3 * uint64_t(width);
  const uint64_t raw_size = uint64_t(height) * (row + 1);
  const uint64_t blocks = (raw_size + kBlockMax - 1) / kBlockMax;
  if (raw_size + 5 * blocks + 6 > kChunkMax) return EINVAL;
  try {
    std::vector<uint8_t> z;
    {
      std::vector<uint8_t> raw(raw_size);
      uint8_t *dst = raw.data();
      for (int y = 0; y < height; ++y) {
        *dst++ = 0;  // filter: none
        std::memcpy(dst, pixels + uint64_t(y) * row, row);
        dst += row;
      }
      if (const int err = png_zlib_stored(raw.data(), raw_size, z)) return err;
    }
    out.clear();
    out.reserve(8 + 25 + 12 + z.size() + 12);
    out.insert(out.end(), kPngSignature, kPngSignature + 8);
    uint8_t ihdr[13];
    png_ihdr_rgb(uint32_t(width), uint32_t(height), ihdr);
    put_chunk(out, "IHDR", ihdr, sizeof ihdr);
    put_chunk(out, "IDAT", z.data(), uint32_t(z.size()));
    put_chunk(out, "IEND", nullptr, 0);
  } catch (const std::bad_alloc &) {
    out.clear();
    return ENOMEM;
  }
  return 0;
}

int png_write_rgb(std::FILE *file, const uint8_t *pixels, int width, int height) {
  std::vector<uint8_t> png;
  if (!file || png_encode_rgb(pixels, width, height, png) != 0) return 0;
  return std::fwrite(png.data(), 1, png.size(), file) == png.size() && std::fflush(file) == 0;
}

int png_save_rgb(const char *path, const uint8_t *pixels, int width, int height) {
  if (!path || !*path) return EINVAL;
  std::vector<uint8_t> png;
  if (const int err = png_encode_rgb(pixels, width, height, png)) return err;
  return plat_write_file_new(path, png.data(), png.size());
}
