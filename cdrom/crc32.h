/* CRC-32 as zlib, PNG and ISO-HDLC framing compute it (reflected polynomial 0xEDB88320), the one
 * checksum routine of the whole system. */
#ifndef FERRULE_CDROM_CRC32_H
#define FERRULE_CDROM_CRC32_H

#include <cstddef>
#include <cstdint>

/* Advances a running register over size bytes. Neither presets nor inverts: start with 0xFFFFFFFF,
 * chain the returned values, and invert the last one for the CRC-32. size 0 returns crc. */
uint32_t crc32_update(uint32_t crc, const void *data, uint64_t size);

/* The CRC-32 of one buffer, the same value as zlib's crc32; 0 for an empty buffer. */
uint32_t crc32_compute(const void *data, uint64_t size);

#endif
