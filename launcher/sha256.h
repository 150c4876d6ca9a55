/* The launcher's one-shot SHA-256 (FIPS 180-4), apart from the runtime's. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_SHA256_H
#define FERRULE_LAUNCHER_SHA256_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SHA-256 of len bytes into out, 32 bytes. */
void trellis_sha256_compute(const void *data, uint64_t len, uint8_t out[32]);

#ifdef __cplusplus
}
#endif
#endif
