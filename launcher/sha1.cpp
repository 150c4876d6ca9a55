// The launcher's SHA-1: one buffer at once, or pieces through a context; the working words live on the stack.
#include "launcher/sha1.h"

#include <cstring>

#include "launcher/sha_blocks.h"

namespace {

// Computes SHA-1 by folding 64-byte blocks into five 32-bit words. One-shot and piecewise hashing
// share one path: init seeds the context, then the shared feed and finish helpers receive
// sha1_blocks as the function for whole blocks. Rotation counts must stay within 1 to 31, since
// shifting a 32-bit value by 32 is undefined.
uint32_t rol(uint32_t v, unsigned s) { return (v << s) | (v >> (32u - s)); }

void sha1_block(uint32_t st[5], const uint8_t *p) {
  uint32_t w[80];
  // Words are read big-endian whatever the host's order: bytes 61 62 63 80 give 0x61626380. The
  // casts keep a byte of 0x80 or more from overflowing a signed int.
  for (int t = 0; t < 16; ++t, p += 4)
    w[t] = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
  for (int t = 16; t < 80; ++t) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const uint32_t tmp = rol(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = tmp;
  }
  // The rounds' result is added to the incoming state modulo 2^32, so blocks must run in message
  // order.
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
  st[4] += e;
}

// Whole blocks of p through the state: the processor's SHA instructions when it has them.
void sha1_blocks(uint32_t st[5], const uint8_t *p, uint64_t blocks) {
  if (blocks && launcher_sha::sha_ni_available()) {
    launcher_sha::sha1_blocks_ni(st, p, blocks);
    return;
  }
  for (; blocks; --blocks, p += 64) sha1_block(st, p);
}

}  // namespace

extern "C" void trellis_sha1_init(trellis_sha1_ctx *ctx) {
  static const uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  std::memcpy(ctx->state, kInit, sizeof kInit);
  ctx->length = 0;
  // With no bytes held, whatever block contains is ignored and needs no clearing.
  ctx->held = 0;
}

extern "C" void trellis_sha1_update(trellis_sha1_ctx *ctx, const void *data, uint64_t len) {
  launcher_sha::feed(ctx, data, len, sha1_blocks);
}

extern "C" void trellis_sha1_final(trellis_sha1_ctx *ctx, uint8_t out[20]) {
  launcher_sha::finish(ctx, out, 20, sha1_blocks);
}

extern "C" void trellis_sha1_compute(const void *data, uint64_t len, uint8_t out[20]) {
  trellis_sha1_ctx ctx;
  trellis_sha1_init(&ctx);
  trellis_sha1_update(&ctx, data, len);
  trellis_sha1_final(&ctx, out);
}

extern "C" void trellis_sha1_hex(const uint8_t digest[20], char text[41]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    // The high half of the byte comes first: 0xa9 becomes "a9".
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  text[40] = '\0';
}
