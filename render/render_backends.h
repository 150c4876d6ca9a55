/* The three renderers' tables: the software table is the default and the fallback; the OpenGL
 * and Vulkan getters give none when that renderer is not available. Compiles as C and C++. */
#ifndef FERRULE_RENDER_RENDER_BACKENDS_H
#define FERRULE_RENDER_RENDER_BACKENDS_H

#include "render/gpu_render_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const GpuRenderBackend SW_BACKEND; /* "software" */
const GpuRenderBackend *gl_backend_get(void); /* "opengl", or null */
const GpuRenderBackend *vk_backend_get(void); /* "vulkan", or null */

/* The OpenGL renderer's native-wide fast path (non-zero: on). */
void gl_renderer_set_wide_fast(int on);

/* The present mode pushed by the host's cadence rule: 0 no vsync, else the swap interval. */
void gl_renderer_set_swap_interval(int interval);
void vk_renderer_set_present_mode(int mode);
/* The OpenGL present aspect (non-positive values reset it to 4:3). */
void gl_renderer_set_display_aspect(int num, int den);
/* A GL context exists and frame blending is on and not suspended: it paces presents itself. */
int gl_renderer_interpolation_owns_cadence(void);

#ifdef __cplusplus
}
#endif
#endif
