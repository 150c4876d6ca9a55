/* What the OpenGL renderer's presentation asks of the host frontend above it: the overlay images,
 * the screenshot request and its PNG file, the frame-blending schedule, the clock and the latency
 * marks. One record of function pointers that the frontend connects (gl_host_connect in
 * frontend/gl_host_fill.cpp) before the first present; until then each entry keeps its default:
 * no overlays, no screenshot, no schedule (no blended presents), SDL's clock. Main thread.
 * Compiles as C and C++. */
#ifndef FERRULE_RENDER_GL_HOST_H
#define FERRULE_RENDER_GL_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlHostServices {
  int (*osd_needs_present)(void);
  /* Overlay images: 32-bit ARGB pixels, rows top first; 0 when not shown. */
  int (*osd_image)(const uint32_t **pixels, int *width, int *height);
  int (*osd_volume_image)(const uint32_t **pixels, int *width, int *height);
  int (*rewind_overlay_image)(const uint32_t **pixels, int *width, int *height);
  float (*rewind_slide)(void);
  int (*savestate_menu_overlay_image)(const uint32_t **pixels, int *width, int *height);
  int (*osd_present_done)(void);
  int (*vsync_owns_cadence)(void);
  void (*latency_mark)(int stage);
  /* The pending screenshot's path (1) and its result; the PNG file of tightly packed RGB rows
   * written as a new file (0, else an errno value). */
  int (*shot_take)(char *buf, int size);
  void (*shot_done)(int ok);
  int (*png_save)(const char *path, const uint8_t *rgb, int width, int height);
  /* The blending schedule of one guest interval, in counter ticks. */
  void (*schedule_reset)(void);
  int (*schedule_begin)(uint64_t now, uint64_t ticks_per_second, double guest_hz, double display_hz);
  int (*schedule_next)(uint64_t now, uint64_t *when, float *alpha);
  uint64_t (*schedule_end)(void);
  /* The clock blended presents wait on. */
  uint64_t (*perf_counter)(void);
  uint64_t (*perf_frequency)(void);
  void (*sleep_ms)(unsigned ms);
} GlHostServices;

extern GlHostServices gl_host;
extern const GlHostServices gl_host_default;

/* frontend/gl_host_fill.cpp: the frontend's functions in every entry. */
void gl_host_connect(void);

#ifdef __cplusplus
}
#endif
#endif
