/* The drive's way to the disc image reader: plain functions over an opaque handle. Every read
 * that succeeds passes the sector through the mod runtime's disc patching. They return 1 or 0
 * (or a null handle) and never print. Compiles as C and C++. */
#ifndef FERRULE_CDROM_ISO_READER_C_H
#define FERRULE_CDROM_ISO_READER_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IsoHandle IsoHandle; /* a PS1::ISOReader */

/* Null when the image cannot be opened. */
IsoHandle *iso_open(const char *path);
/* 2048 user-data bytes into buffer. */
int iso_read_sector(IsoHandle *h, uint32_t lba, uint8_t *buffer);
/* 2352 raw bytes into buffer, which holds buffer_len >= 2352 bytes; 0 on a cooked image. */
int iso_read_raw_sector(IsoHandle *h, uint32_t lba, uint8_t *buffer, int buffer_len);
/* The 12-byte Q record; *synthesised is 1 for a record built from the table of contents. */
int iso_read_subq(IsoHandle *h, uint32_t lba, uint8_t *buffer, int buffer_len, int *synthesised);
uint32_t iso_sector_count(IsoHandle *h);
/* 1 for a null handle. */
int iso_track_count(IsoHandle *h);
/* 0 for a null handle or a track not in the table of contents. */
uint32_t iso_track_start_lba(IsoHandle *h, int32_t track);
uint32_t iso_track_pregap_lba(IsoHandle *h, int32_t track);
int iso_track_is_audio(IsoHandle *h, int32_t track);
void iso_close(IsoHandle *h);

#ifdef __cplusplus
}
#endif
#endif
