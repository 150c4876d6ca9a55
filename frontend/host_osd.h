/* The on-screen display: a timed message, the status line and the volume bar, rasterised into ARGB
 * images with the built-in 8x8 font, and the host volume. The software presenter has them drawn
 * onto its SDL renderer; the OpenGL and Vulkan presenters take the images and draw them themselves.
 * Times are SDL milliseconds compared by signed 32-bit difference, so a wrap does not matter.
 * Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_OSD_H
#define FERRULE_FRONTEND_HOST_OSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;
struct SDL_Texture;

/* Shows text (at most 63 characters) for ms milliseconds (2000 when ms <= 0); null or empty text
 * is ignored. */
void host_osd_push(const char *text, int ms);
/* Shows the status line and returns the length kept; null or empty text hides it and returns
 * whether it was shown. */
int host_osd_set_status(const char *text);
/* Shows the volume bar at percent (clamped to 0..100) for ms milliseconds (2000 when ms <= 0). */
void host_osd_show_volume(int percent, int ms);

/* The host output volume, 0..100 [100]. */
int host_volume_get(void);
/* Sets it, clamped, without showing the bar. */
void host_volume_set(int v);
/* Changes the volume by delta (clamped), shows the bar for 2000 ms, returns the new volume. */
int host_volume_adjust(int delta);

/* 1 while a present is needed even if the picture did not change: an overlay is shown, or one
 * more present is due to remove an overlay that just expired. */
int host_osd_needs_present(void);
/* The text image (message, else status line), (16n + 8) x 24 ARGB, rows top first: 1, or 0 with
 * null and zeros when neither is shown. Any output may be null. */
int host_osd_image(const uint32_t **pixels, int *width, int *height);
/* The 32 x 240 volume bar while it is shown, else 0 with null and zeros. */
int host_osd_volume_image(const uint32_t **pixels, int *width, int *height);
/* After a present: whether a message, status line or volume bar is active; cancels the pending
 * clearing present when none is. */
int host_osd_present_done(void);

/* Draws every overlay (text, volume bar, rewind view, save-state menu) onto a software presenter's
 * renderer, in its logical size when it has one, else its output size. */
void host_osd_draw_sdl(struct SDL_Renderer *renderer);
/* Renders text into the shared text image. */
void rasterize_text(const char *text);
/* Uploads a w x h ARGB image into the cached texture of the given slots (made again when missing,
 * of another size or of another renderer) and draws it at (x, y), draw_w x draw_h (the image size
 * when not positive). */
void sdl_blit_argb(struct SDL_Renderer *renderer, struct SDL_Texture **tex, int *tex_w, int *tex_h,
                   const uint32_t *pixels, int w, int h, int x, int y, int draw_w, int draw_h);

/* Replaces the millisecond clock (SDL's tick count by default; null restores it). For tests. */
void host_osd_set_clock(uint32_t (*now_ms)(void));

/* The built-in font: 95 glyphs for 0x20..0x7E; byte r of a glyph is pixel row r (top first), bit k
 * is column k (bit 0 leftmost). */
typedef struct HostOsdFont {
  uint8_t glyph[95][8];
} HostOsdFont;
extern const HostOsdFont FONT8X8;

#ifdef __cplusplus
}
#endif
#endif
