/*
 * Turns RGB pictures into the halfword streams and command words that the tests feed to the MDEC.
 * encode_picture cuts out macroblocks, encode_macroblock splits each into Cr, Cb and four Y
 * blocks, and encode_block appends the codes to one shared vector, so call order is stream order.
 * The result has no header until decode_command wraps it. The decoder must already hold the cosine
 * table and the same quantiser tables and scale used here.
 */
#include "tests/gpu/mdec_stream.h"

#include <algorithm>
#include <cmath>

namespace mdecstream {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Scan position to linear index, as the decoder reads it.
constexpr uint8_t kZigzag[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                                 33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                                 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                                 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

double basis(int f, int p) { return (f == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * p + 1) * f * kPi / 16.0); }

// The first halfword goes in the low half of each word.
std::vector<uint32_t> pack(uint32_t command, const std::vector<uint16_t> &h) {
  std::vector<uint32_t> w{command};
  for (size_t i = 0; i < h.size(); i += 2)
    w.push_back(h[i] | (uint32_t)(i + 1 < h.size() ? h[i + 1] : kEnd) << 16);
  return w;
}

// Masking keeps v as ten-bit two's complement: code(2, -3) is 0800h | 3FDh = BFDh.
uint16_t code(int run, int v) { return (uint16_t)(run << 10 | (v & 0x3FF)); }

} // namespace

std::vector<uint32_t> idct_table_command() {
  std::vector<uint16_t> h;
  for (int f = 0; f < 8; ++f)
    for (int p = 0; p < 8; ++p)
      h.push_back((uint16_t)(int16_t)std::lround(std::min(32767.0, 32768.0 * basis(f, p))));
  return pack(0x60000000u, h);
}

std::vector<uint32_t> quant_command(const uint8_t *luma, const uint8_t *chroma) {
  std::vector<uint16_t> h;
  for (int i = 0; i < 64; i += 2)
    h.push_back((uint16_t)(luma[i] | luma[i + 1] << 8));
  if (chroma)
    for (int i = 0; i < 64; i += 2)
      h.push_back((uint16_t)(chroma[i] | chroma[i + 1] << 8));
  return pack(0x40000000u | (chroma ? 1u : 0u), h);
}

std::vector<uint32_t> decode_command(const std::vector<uint16_t> &h, uint32_t depth, bool is_signed, bool bit15) {
  // Rounds up to match pack's padding: 5 halfwords make 3 words. The count must fit 16 bits or it
  // spills into the flag bits.
  const uint32_t words = (uint32_t)(h.size() + 1) / 2;
  return pack(0x20000000u | depth << 27 | (is_signed ? 1u << 26 : 0) | (bit15 ? 1u << 25 : 0) | words, h);
}

// Entries of q and scale are divisors, so they must be nonzero; scale must also fit six bits.
void encode_block(const int *s, const uint8_t *q, uint32_t scale, std::vector<uint16_t> &out) {
  // Coefficient (u, v) at linear index u * 8 + v: u the horizontal frequency, v the vertical.
  double x[64];
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k)
          sum += s[j * 8 + k] * basis(u, k) * basis(v, j);
      x[u * 8 + v] = sum / 4.0;
    }
  // Stopping at -511 keeps a DC word at scale 63 from equalling kEnd, which is code(63, -512).
  auto clamp = [](long v) { return (int)std::max(-511L, std::min(511L, v)); };
  out.push_back(code((int)scale, clamp(std::lround(x[0] / q[0]))));
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    // Inverts the decoder's (v * q * scale + 4) >> 3: x 30 with q 2 and scale 3 gives 240 / 6 =
    // 40, which decodes to 30.
    const int v = clamp(std::lround(8.0 * x[kZigzag[k]] / (q[k] * (double)scale)));
    if (!v) {
      ++run;
      continue;
    }
    out.push_back(code(run, v));
    run = 0;
  }
  // Trailing zeros are never written; the end code stands for them.
  out.push_back(kEnd);
}

void encode_macroblock(const uint8_t *rgb, const uint8_t *ql, const uint8_t *qc, uint32_t scale,
                       std::vector<uint16_t> &out) {
  double yy[256], cb[256], cr[256];
  for (int i = 0; i < 256; ++i) {
    const double r = rgb[i * 3] - 128.0, g = rgb[i * 3 + 1] - 128.0, b = rgb[i * 3 + 2] - 128.0;
    yy[i] = 0.299 * r + 0.587 * g + 0.114 * b;
    cb[i] = (b - yy[i]) / 1.772;
    cr[i] = (r - yy[i]) / 1.402;
  }
  auto sub = [](const double *c, int *dst) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Top left of a 2x2 square in 16-pixel rows: x 1, y 1 averages 34, 35, 50 and 51.
        const int i = y * 32 + x * 2;
        dst[y * 8 + x] = (int)std::lround((c[i] + c[i + 1] + c[i + 16] + c[i + 17]) / 4.0);
      }
  };
  int blk[64];
  sub(cr, blk);
  encode_block(blk, qc, scale, out);
  sub(cb, blk);
  encode_block(blk, qc, scale, out);
  for (int quarter = 0; quarter < 4; ++quarter) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        blk[y * 8 + x] = (int)std::lround(yy[((quarter >> 1) * 8 + y) * 16 + (quarter & 1) * 8 + x]);
    encode_block(blk, ql, scale, out);
  }
}

std::vector<uint16_t> encode_picture(const std::vector<uint8_t> &rgb, int width, int height, const uint8_t *ql,
                                     const uint8_t *qc, uint32_t scale) {
  std::vector<uint16_t> out;
  uint8_t mb[768];
  for (int mx = 0; mx < width; mx += 16)
    for (int my = 0; my < height; my += 16) {
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          for (int c = 0; c < 3; ++c)
            mb[(y * 16 + x) * 3 + c] = rgb[((size_t)(my + y) * width + mx + x) * 3 + c];
      encode_macroblock(mb, ql, qc, scale, out);
    }
  return out;
}

}  // namespace mdecstream
