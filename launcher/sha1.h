/* The launcher's one-shot SHA-1 (FIPS 180-4) and its text form. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_SHA1_H
#define FERRULE_LAUNCHER_SHA1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SHA-1 of len bytes into out, 20 bytes. */
void trellis_sha1_compute(const void *data, uint64_t len, uint8_t out[20]);
/* 40 lower-case hexadecimal digits and a NUL into text, which holds 41 bytes. */
void trellis_sha1_hex(const uint8_t digest[20], char text[41]);

#ifdef __cplusplus
}
#endif
#endif
