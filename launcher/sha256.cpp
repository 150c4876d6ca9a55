// The launcher's SHA-256: one buffer at once, or pieces through a context; the working words live on the stack.
#include "launcher/sha256.h"

#include <cstring>

#include "launcher/sha_blocks.h"

// Computes SHA-256 digests with portable rounds, or through the SHA instructions when the
// processor has them. Init loads the starting state, update gathers input into 64-byte blocks, and
// final pads and writes the digest; the shared feed and finish templates are handed sha256_blocks
// to run the rounds. A context needs init before its first update and again after final, which
// leaves the padding mixed into the state. The table is aligned to 16 bytes because the
// SHA-instruction path reads it with aligned loads.
alignas(16) const uint32_t launcher_sha::kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

// s must stay within 1 to 31, since a shift by 32 is undefined.
uint32_t ror(uint32_t v, unsigned s) { return (v >> s) | (v << (32u - s)); }

void sha256_block(uint32_t st[8], const uint8_t *p) {
  uint32_t w[64];
  for (int t = 0; t < 64; ++t) {
    if (t < 16) {
      w[t] = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
      p += 4;
    } else {
      // Later words mix those 2, 7, 15 and 16 places back: w[16] comes from w[14], w[9], w[1] and
      // w[0].
      w[t] = (ror(w[t - 2], 17) ^ ror(w[t - 2], 19) ^ (w[t - 2] >> 10)) + w[t - 7] +
             (ror(w[t - 15], 7) ^ ror(w[t - 15], 18) ^ (w[t - 15] >> 3)) + w[t - 16];
    }
  }
  uint32_t v[8];
  std::memcpy(v, st, sizeof v);
  for (int t = 0; t < 64; ++t) {
    const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    const uint32_t t1 = v[7] + (ror(v[4], 6) ^ ror(v[4], 11) ^ ror(v[4], 25)) + ch + launcher_sha::kSha256K[t] + w[t];
    const uint32_t t2 = (ror(v[0], 2) ^ ror(v[0], 13) ^ ror(v[0], 22)) + maj;
    // The shift moves the old d into v[4], so adding t1 there gives the new e. Both sums must be
    // taken before it, as they read the unshifted words.
    std::memmove(v + 1, v, 7 * sizeof v[0]);
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) st[i] += v[i];
}

// Whole blocks of p through the state: the processor's SHA instructions when it has them.
void sha256_blocks(uint32_t st[8], const uint8_t *p, uint64_t blocks) {
  // feed passes a count of 0 when a piece holds no whole block.
  if (blocks && launcher_sha::sha_ni_available()) {
    launcher_sha::sha256_blocks_ni(st, p, blocks);
    return;
  }
  for (; blocks; --blocks, p += 64) sha256_block(st, p);
}

}  // namespace

extern "C" void trellis_sha256_init(trellis_sha256_ctx *ctx) {
  static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->state, kInit, sizeof kInit);
  ctx->length = 0;
  ctx->held = 0;
}

extern "C" void trellis_sha256_update(trellis_sha256_ctx *ctx, const void *data, uint64_t len) {
  launcher_sha::feed(ctx, data, len, sha256_blocks);
}

extern "C" void trellis_sha256_final(trellis_sha256_ctx *ctx, uint8_t out[32]) {
  launcher_sha::finish(ctx, out, 32, sha256_blocks);
}

extern "C" void trellis_sha256_compute(const void *data, uint64_t len, uint8_t out[32]) {
  trellis_sha256_ctx ctx;
  trellis_sha256_init(&ctx);
  trellis_sha256_update(&ctx, data, len);
  trellis_sha256_final(&ctx, out);
}
