/* The PNG writer of screenshots and buffer dumps: 8-bit RGB, one IDAT of stored (uncompressed)
 * deflate blocks. The frontend's screenshots and the debug server's pictures both write through it. */
#ifndef FERRULE_DEBUG_PNG_WRITER_H
#define FERRULE_DEBUG_PNG_WRITER_H

#include <cstdint>
#include <cstdio>
#include <vector>

/* The 8 bytes every PNG file begins with. */
extern const uint8_t kPngSignature[8];

/* Writes one chunk to an open binary file: the big-endian length, the 4 type bytes, the data
 * (none for length 0) and the CRC-32 of type and data. 1 when every byte was written, else 0. */
int png_chunk(std::FILE *file, const char type[4], const uint8_t *data, uint32_t length);

/* The zlib stream of raw bytes as PNG image data: header 78 01, stored deflate blocks of at most
 * 65535 bytes (the last one marked final), then the big-endian Adler-32 of the raw bytes. 0,
 * EINVAL for no bytes or a stream too large for one chunk, ENOMEM when it could not be held. */
int png_zlib_stored(const uint8_t *raw, uint64_t size, std::vector<uint8_t> &out);

/* The 13 IHDR bytes of a width x height 8-bit truecolour picture without interlacing. */
void png_ihdr_rgb(uint32_t width, uint32_t height, uint8_t out[13]);

/* The whole PNG file of a width x height image of tightly packed R, G, B bytes: 0, EINVAL for no
 * pixels or a non-positive or too large size (the stream must fit one chunk), ENOMEM when a
 * buffer could not be allocated. */
int png_encode_rgb(const uint8_t *pixels, int width, int height, std::vector<uint8_t> &out);

/* Writes the image to an open binary file: 1 when every byte was written and flushed, else 0. */
int png_write_rgb(std::FILE *file, const uint8_t *pixels, int width, int height);

/* Writes the image as a new file at path, through a temporary file beside it that takes the name
 * only once complete; an existing file is never replaced. 0 on success, else an errno value
 * (EEXIST when the name is taken, EINVAL for a bad size, ENOMEM for a failed allocation). */
int png_save_rgb(const char *path, const uint8_t *pixels, int width, int height);

#endif
