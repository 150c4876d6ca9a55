/* The launcher's SHA-1 (FIPS 180-4), one-shot or over pieces, and its text form. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_SHA1_H
#define FERRULE_LAUNCHER_SHA1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SHA-1 of len bytes into out, 20 bytes. */
void trellis_sha1_compute(const void *data, uint64_t len, uint8_t out[20]);

/* The same over pieces: init, update with each piece in order, final. */
typedef struct trellis_sha1_ctx {
  uint32_t state[5];
  uint64_t length; /* bytes fed */
  uint8_t block[64];
  uint32_t held;   /* bytes of block held */
} trellis_sha1_ctx;
void trellis_sha1_init(trellis_sha1_ctx *ctx);
void trellis_sha1_update(trellis_sha1_ctx *ctx, const void *data, uint64_t len);
void trellis_sha1_final(trellis_sha1_ctx *ctx, uint8_t out[20]);
/* 40 lower-case hexadecimal digits and a NUL into text, which holds 41 bytes. */
void trellis_sha1_hex(const uint8_t digest[20], char text[41]);

#ifdef __cplusplus
}
#endif
#endif
