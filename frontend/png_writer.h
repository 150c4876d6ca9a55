/* The PNG writer of screenshots: 8-bit RGB, one IDAT of stored (uncompressed) deflate blocks. */
#ifndef FERRULE_FRONTEND_PNG_WRITER_H
#define FERRULE_FRONTEND_PNG_WRITER_H

#include <cstdint>
#include <cstdio>
#include <vector>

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
