/* The launcher's SHA-256 (FIPS 180-4), one-shot or over pieces, apart from the runtime's. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_SHA256_H
#define FERRULE_LAUNCHER_SHA256_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SHA-256 of len bytes into out, 32 bytes. */
void trellis_sha256_compute(const void *data, uint64_t len, uint8_t out[32]);

/* The same over pieces: init, update with each piece in order, final. */
typedef struct trellis_sha256_ctx {
  uint32_t state[8];
  uint64_t length; /* bytes fed */
  uint8_t block[64];
  uint32_t held;   /* bytes of block held */
} trellis_sha256_ctx;
void trellis_sha256_init(trellis_sha256_ctx *ctx);
void trellis_sha256_update(trellis_sha256_ctx *ctx, const void *data, uint64_t len);
void trellis_sha256_final(trellis_sha256_ctx *ctx, uint8_t out[32]);

#ifdef __cplusplus
}
#endif
#endif
