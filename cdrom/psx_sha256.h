/* SHA-256 (FIPS 180-4): an incremental context and a one-shot form. Compiles as C and C++. */
#ifndef FERRULE_CDROM_PSX_SHA256_H
#define FERRULE_CDROM_PSX_SHA256_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Owned by the caller; spent by psx_sha256_final, restarted by psx_sha256_init. */
typedef struct psx_sha256_ctx {
  uint32_t state[8];   /* working hash values H0..H7 */
  uint64_t total;      /* bytes fed so far */
  uint8_t buffer[64];  /* partial block */
  uint64_t buffered;   /* valid bytes in buffer, 0..63 between calls */
} psx_sha256_ctx;

void psx_sha256_init(psx_sha256_ctx *ctx);
void psx_sha256_update(psx_sha256_ctx *ctx, const void *data, uint64_t len);
/* Writes the 32 digest bytes; the context is not reset. */
void psx_sha256_final(psx_sha256_ctx *ctx, uint8_t out[32]);
void psx_sha256_compute(const void *data, uint64_t len, uint8_t out[32]);

#ifdef __cplusplus
}
#endif
#endif
