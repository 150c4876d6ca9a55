/* The window icon: the product's PNG looked up next to the program once per run, decoded and set
 * on the game window; and the whole-file image decoder that start-up also uses for bezel artwork.
 * Main thread. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_WINDOW_ICON_H
#define FERRULE_FRONTEND_PSX_WINDOW_ICON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* The icon file's path, empty when there is none. hint is the program's own path (argv[0]) and
 * may be null. Worked out on the first call only; the text stays valid for the whole run. */
const char *psx_window_icon_path(const char *hint);
/* Sets the window's icon from that file; nothing for a null window or on any failure. */
void psx_apply_window_icon(struct SDL_Window *window, const char *hint);

/* The steps of the lookup, for tests and tools: the folder to search, the first non-empty of the
 * program's folder (exe_path), APPIMAGE's folder, hint's folder, SDL's base path and "."; then the
 * first regular file of dir/assets/ferrule.png, dir/ferrule.png, dir/../assets/ferrule.png. Both
 * write a NUL-terminated path into out and return its length, 0 for none (or when it does not
 * fit). Null inputs count as absent. */
size_t psx_window_icon_base_dir(const char *exe_path, const char *appimage, const char *hint, char *out,
                                size_t size);
size_t psx_window_icon_find(const char *dir, char *out, size_t size);

/* Reads a whole image file and decodes it to 8-bit RGBA, rows top first: 1 with the pixels (free
 * them with psx_free_image) and their size, 0 when the file is missing, empty, unreadable, not an
 * image, or larger than 64 MiB (said on stderr with the file's name). */
int psx_decode_image_file(const char *path, uint8_t **rgba, int *width, int *height);
void psx_free_image(uint8_t *rgba);

#ifdef __cplusplus
}
#endif
#endif
