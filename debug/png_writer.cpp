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

// The running Adler-32 sums (a, b) advanced over n bytes.
void adler_update(uint32_t &a, uint32_t &b, const uint8_t *p, uint64_t n) {
  while (n > 0) {
    uint64_t run = n < kAdlerRun ? n : kAdlerRun;
    n -= run;
    // Sixteen bytes at a time: b grows by 16 a and the bytes weighted 16 down to 1.
    for (; run >= 16; run -= 16, p += 16) {
      uint32_t sum = 0, weighted = 0;
      for (uint32_t i = 0; i < 16; ++i) {
        sum += p[i];
        weighted += (16 - i) * p[i];
      }
      b += 16 * a + weighted;
      a += sum;
    }
    for (; run > 0; --run, ++p) {
      a += *p;
      b += a;
    }
    a %= kAdlerMod;
    b %= kAdlerMod;
  }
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

// Bytes of the zlib stream of raw_size bytes in stored blocks; 0 when it cannot be one chunk.
uint64_t stored_size(uint64_t raw_size) {
  const uint64_t blocks = (raw_size + kBlockMax - 1) / kBlockMax;
  const uint64_t size = raw_size + 5 * blocks + 6;
  return raw_size == 0 || size > kChunkMax ? 0 : size;
}

// Writes the zlib stream at dst (stored_size bytes): header, blocks and Adler-32. copy(at, n, to)
// puts raw bytes at .. at + n - 1 at to.
template <typename Copy>
void put_stored(uint8_t *dst, uint64_t raw_size, Copy copy) {
  *dst++ = 0x78;
  *dst++ = 0x01;
  uint32_t a = 1, b = 0;
  for (uint64_t at = 0; at < raw_size; at += kBlockMax) {
    const uint32_t len = uint32_t(raw_size - at < kBlockMax ? raw_size - at : kBlockMax);
    const uint16_t nlen = uint16_t(len ^ 0xFFFFu);
    dst[0] = at + len == raw_size ? 1 : 0;  // final flag, block type 0 (stored)
    dst[1] = uint8_t(len);
    dst[2] = uint8_t(len >> 8);
    dst[3] = uint8_t(nlen);
    dst[4] = uint8_t(nlen >> 8);
    dst += 5;
    copy(at, len, dst);
    adler_update(a, b, dst, len);
    dst += len;
  }
  put_be32(dst, (b << 16) | a);
}

// Writes one chunk at p around data already in place at p + 8; returns the end.
uint8_t *seal_chunk(uint8_t *p, const char type[4], uint32_t len) {
  put_be32(p, len);
  std::memcpy(p + 4, type, 4);
  return put_be32(p + 8 + len, chunk_crc(type, p + 8, len));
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
  const uint64_t size = raw ? stored_size(raw_size) : 0;
  if (size == 0) return EINVAL;
  try {
    z.resize(size);
  } catch (const std::bad_alloc &) {
    z.clear();
    return ENOMEM;
  }
  put_stored(z.data(), raw_size, [raw](uint64_t at, uint32_t n, uint8_t *to) { std::memcpy(to, raw + at, n); });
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
  const uint64_t row = 3 * uint64_t(width), line = row + 1;  // a line: filter byte and row
  const uint64_t raw_size = uint64_t(height) * line;
  const uint64_t z_size = stored_size(raw_size);
  if (z_size == 0) return EINVAL;
  // The whole file at once: signature, IHDR, IDAT and IEND, the stream written in place.
  try {
    out.resize(8 + 25 + 12 + z_size + 12);
  } catch (const std::bad_alloc &) {
    out.clear();
    return ENOMEM;
  }
  uint8_t *p = out.data();
  std::memcpy(p, kPngSignature, 8);
  p += 8;
  png_ihdr_rgb(uint32_t(width), uint32_t(height), p + 8);
  p = seal_chunk(p, "IHDR", 13);
  put_stored(p + 8, raw_size, [pixels, row, line](uint64_t at, uint32_t n, uint8_t *to) {
    // Raw bytes at .. at + n - 1: each line a filter byte 0 (none) and the row's pixels.
    while (n > 0) {
      const uint64_t y = at / line, x = at % line;
      if (x == 0) {
        *to++ = 0;
        ++at;
        --n;
        continue;
      }
      const uint32_t take = uint32_t(line - x < n ? line - x : n);
      std::memcpy(to, pixels + y * row + (x - 1), take);
      to += take;
      at += take;
      n -= take;
    }
  });
  p = seal_chunk(p, "IDAT", uint32_t(z_size));
  seal_chunk(p, "IEND", 0);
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
