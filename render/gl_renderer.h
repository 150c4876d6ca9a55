/* The OpenGL renderer: GL_BACKEND (the renderer operations table on top of the software
 * renderer), its context, and the coherence of the three copies of VRAM (the GPU core's array,
 * the raw 16-bit texture primitives sample, the upscaled target they draw into). The host-facing
 * operations are declared in render/render_backends.h; this header adds the table itself and the
 * counters and probes the diagnostics and the tests read. Compiles as C and C++. */
#ifndef FERRULE_RENDER_GL_RENDERER_H
#define FERRULE_RENDER_GL_RENDERER_H

#include <stdint.h>

#include "render/gpu_render_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const GpuRenderBackend GL_BACKEND; /* "opengl" */

/* The read-back condition alone, and the queued CPU uploads drawn (both batches first). */
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);

/* 1 while programs, targets and buffers are built. */
int32_t gl_renderer_pipeline_ready(void);

/* Counters since the last context creation. */
typedef struct GlRendererCounters {
  uint64_t flat_draws;     /* flat batch flushes (one draw call each) */
  uint64_t tex_batches;    /* textured batches drawn */
  uint64_t tex_draw_calls; /* textured draw calls (passes) */
  uint64_t batch_reason[7];
  uint64_t packs;
  uint64_t readbacks;
  uint64_t upload_flushes;
  uint64_t upload_rects;   /* rectangles drawn by upload flushes */
  uint64_t stencil_rebuilds;
  uint64_t primitives;
} GlRendererCounters;
void gl_renderer_counters(GlRendererCounters *out);

/* The queued CPU-write rectangles (x0, y0, x1, y1 inclusive each), up to cap; returns how many
 * are queued. */
int32_t gl_renderer_queued_uploads(int32_t (*rects)[4], int32_t cap);
/* The pack rectangle (x0, y0, x1, y1); 0 when none is pending. */
int32_t gl_renderer_pack_rect(int32_t rect[4]);
/* The GPU copy holds drawing the CPU array lacks. */
int32_t gl_renderer_gpu_dirty(void);
/* Vertices in the flat and textured batches. */
int32_t gl_renderer_batched_vertices(int32_t *flat, int32_t *textured);
/* The texture-coordinate limits the next textured triangle would get (lo, hi per axis, after
 * the offsets): out = u min, v min, u max, v max; offsets the amount each t grew by (0 or 1). */
void gl_triangle_uv_limits(const int32_t x[3], const int32_t y[3], const int32_t u[3], const int32_t v[3],
                           int32_t out[4], int32_t offsets[2]);
void gl_rect_uv_limits(int32_t u0, int32_t v0, int32_t u1, int32_t v1, int32_t out[4], int32_t offsets[2]);
/* The upscaled target's pixel (x, y) in target pixels as RGBA8 and its stencil byte. */
uint32_t gl_renderer_peek_hr(int32_t x, int32_t y, uint8_t *stencil);

/* Test hook: a replacement for one GLSL source by its file name ("textured.frag"), null to
 * restore; takes effect at the next context creation. */
void gl_renderer_override_source(const char *name, const char *source);

#ifdef __cplusplus
}
#endif
#endif
