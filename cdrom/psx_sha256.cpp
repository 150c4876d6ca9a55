// SHA-256 of FIPS 180-4.
#include "cdrom/psx_sha256.h"

#include <cstring>

namespace {

// Turns input of any length into a 32-byte digest, working in 64-byte blocks. Init loads the start
// values, update hashes each full block and keeps the remainder in the context, and final pads
// that remainder, hashes it and writes out the state. Final changes the state, so a context needs
// init again before it takes another message.
constexpr uint32_t kInit[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                               0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

constexpr uint32_t kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into h. Words are assembled byte by byte, most significant first, so
// block needs no alignment and the host's byte order does not matter.
void compress(uint32_t h[8], const uint8_t *block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  // Each word depends on those 2, 7, 15 and 16 places back, so the loop must run upwards from the
  // 16 message words.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from k back to a so that each variable is copied before it is overwritten; e
    // must take the old d before d receives c.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the previous state, instead of replacing it, chains this block to those before it.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

}  // namespace

extern "C" void psx_sha256_init(psx_sha256_ctx *ctx) {
  std::memcpy(ctx->state, kInit, sizeof kInit);
  ctx->total = 0;
  ctx->buffered = 0;
}

extern "C" void psx_sha256_update(psx_sha256_ctx *ctx, const void *data, uint64_t len) {
  if (len == 0) return;
  const auto *p = static_cast<const uint8_t *>(data);
  ctx->total += len;
  if (ctx->buffered) {
    // With 60 bytes held and 10 given, take is 4: the full block is hashed and the other 6 bytes
    // end up in the buffer.
    const uint64_t take = len < 64 - ctx->buffered ? len : 64 - ctx->buffered;
    std::memcpy(ctx->buffer + ctx->buffered, p, take);
    ctx->buffered += take;
    p += take;
    len -= take;
    if (ctx->buffered < 64) return;
    compress(ctx->state, ctx->buffer);
    ctx->buffered = 0;
  }
  for (; len >= 64; len -= 64, p += 64) compress(ctx->state, p);
  if (len) std::memcpy(ctx->buffer, p, len);
  ctx->buffered = len;
}

extern "C" void psx_sha256_final(psx_sha256_ctx *ctx, uint8_t out[32]) {
  uint8_t pad[128] = {};
  const uint64_t n = ctx->buffered;
  std::memcpy(pad, ctx->buffer, n);
  pad[n] = 0x80;
  // The 0x80 marker and the 8 length bytes must fit behind the data. With n = 55 they end exactly
  // at byte 64; with n = 56 a second block is needed and the length fills bytes 120 to 127.
  const size_t blocks = n <= 55 ? 1 : 2;
  const uint64_t bits = ctx->total * 8;
  for (int i = 0; i < 8; ++i) pad[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) compress(ctx->state, pad + 64 * b);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(ctx->state[i] >> (24 - 8 * j));
}

extern "C" void psx_sha256_compute(const void *data, uint64_t len, uint8_t out[32]) {
  psx_sha256_ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, data, len);
  psx_sha256_final(&ctx, out);
}
