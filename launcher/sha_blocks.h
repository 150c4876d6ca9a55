// What the launcher's SHA-256 and SHA-1 share: the processor's SHA instructions for whole
// 64-byte blocks when it has them (checked once), the SHA-256 round constants, and the feeding of
// pieces into 64-byte blocks with the closing padding (both digests pad alike).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace launcher_sha {

extern const uint32_t kSha256K[64];

// 1 when the processor has the SHA extensions (with SSSE3 and SSE4.1).
bool sha_ni_available();
// Run blocks of 64 bytes from p through the state; only when sha_ni_available().
void sha256_blocks_ni(uint32_t st[8], const uint8_t *p, size_t blocks);
void sha1_blocks_ni(uint32_t st[5], const uint8_t *p, size_t blocks);

// Feeds len bytes into ctx, running each whole block through blocks(state, p, count).
template <typename Ctx, typename Blocks> void feed(Ctx *ctx, const void *data, uint64_t len, Blocks blocks) {
  const auto *p = static_cast<const uint8_t *>(data);
  ctx->length += len;
  if (ctx->held) {
    const uint64_t take = std::min<uint64_t>(len, 64 - ctx->held);
    std::memcpy(ctx->block + ctx->held, p, take);
    ctx->held += static_cast<uint32_t>(take);
    p += take;
    len -= take;
    if (ctx->held < 64)
      return;
    blocks(ctx->state, ctx->block, 1);
    ctx->held = 0;
  }
  blocks(ctx->state, p, len / 64);
  p += len / 64 * 64;
  len %= 64;
  if (len)
    std::memcpy(ctx->block, p, len);
  ctx->held = static_cast<uint32_t>(len);
}

// The padding (0x80, zeros, the bit length big-endian) and the big-endian digest of out_len bytes.
template <typename Ctx, typename Blocks> void finish(Ctx *ctx, uint8_t *out, int out_len, Blocks blocks) {
  uint8_t tail[128] = {};
  const uint32_t left = ctx->held;
  std::memcpy(tail, ctx->block, left);
  tail[left] = 0x80;
  const unsigned end = left > 55 ? 128 : 64;
  for (unsigned i = 0; i < 8; ++i)
    tail[end - 1 - i] = static_cast<uint8_t>((ctx->length * 8) >> (8 * i));
  blocks(ctx->state, tail, end / 64);
  for (int i = 0; i < out_len; ++i)
    out[i] = static_cast<uint8_t>(ctx->state[i / 4] >> (24 - 8 * (i % 4)));
}

}  // namespace launcher_sha
