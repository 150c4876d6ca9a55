/* The patch engine: IPS, IPS32 and BPS applied to a game file in memory. Pure functions; the
 * output buffer is allocated with malloc and belongs to the caller (free it with free), and a
 * failed apply frees what it allocated and leaves *out untouched. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_IPS_PATCH_H
#define FERRULE_LAUNCHER_IPS_PATCH_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 0 unknown (or shorter than 4 bytes), 1 IPS "PATCH", 2 IPS32 "IPS32", 3 BPS "BPS1"; the IPS
 * headers only in patches longer than 4 bytes. */
int ips_detect_format(const void *patch, size_t size);
/* IPS or IPS32 by header; the image grows where a record writes past its end. */
bool ips_apply(const void *source, size_t source_size, const void *patch, size_t patch_size, uint8_t **out,
               size_t *out_size);
/* BPS with its source, target and patch CRC-32s checked. */
bool bps_apply(const void *source, size_t source_size, const void *patch, size_t patch_size, uint8_t **out,
               size_t *out_size);
/* BPS for "BPS1", else IPS or IPS32 by header; anything else fails. */
bool rom_patch_apply(const void *source, size_t source_size, const void *patch, size_t patch_size, uint8_t **out,
                     size_t *out_size);

#ifdef __cplusplus
}
#endif
#endif
