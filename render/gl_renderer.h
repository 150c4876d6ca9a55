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

/* ---- presentation ---- */
/* 1 when the pipeline is ready, w, h > 0 and a 16 x 16 tile of the rectangle (clamped to VRAM)
 * changed since it was last presented. */
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
int gl_renderer_has_bezel(void);
/* Presents that may not be skipped any more (8 after an invalidation). */
int32_t gl_renderer_forced_presents(void);

/* ---- frame blending ---- */
void gl_renderer_interpolation_diag(uint32_t *enabled, uint32_t *suspended, int32_t *valid, double *host_hz,
                                    uint64_t *rate_bits, uint64_t *swaps);

/* ---- diagnostics ---- */
typedef struct GlPresentRecord {
  uint32_t frame;
  uint32_t ticks;
  uint8_t path; /* 0 vram, 1 wide, 2 cpu, 3 blank, 4 interp */
  uint8_t window_probe[3];
  int16_t gl_error;
  int16_t source[4];
  int16_t viewport[4];
  uint8_t source_probe[3];
  uint8_t source_probe_taken;
} GlPresentRecord;
typedef struct GlCoherenceRecord {
  uint32_t frame;
  uint8_t kind; /* 1 flush, 2 fill, 3 copy_src, 4 copy, 5 draw, 6 pack, 7 ensure, 8 present, 9 upload,
                   10 peek, 11 diff */
  int16_t rect[4];
} GlCoherenceRecord;
uint64_t gl_renderer_pres_total(void);
int32_t gl_renderer_pres_get(uint64_t index, GlPresentRecord *out);
uint64_t gl_renderer_coh_total(void);
int32_t gl_renderer_coh_get(uint64_t index, GlCoherenceRecord *out);
void gl_renderer_present_probe_reset(void);
/* Each given counter written and zeroed; forced is the count of unskippable presents left. */
void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *marks, int32_t *forced);
/* Upload flushes, rectangles, pixels, conversion, texture-upload and draw ticks. */
void gl_renderer_runtime_diag(uint64_t out[6]);
void gl_renderer_batch_diag(uint64_t out[8]);
uint64_t gl_renderer_perf_prim_split(double *textured_share);
void gl_renderer_diag(int32_t *gpu_newer, int32_t uploads[5], int32_t pack_rect[5]);
/* The raw GPU VRAM of a rectangle inside VRAM, rows of w pixels; 0 when refused. */
int32_t gl_renderer_fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *out);
/* Both copies of VRAM compared pixel by pixel: 0 without a pipeline, else samples + 1. */
int32_t gl_renderer_vram_diff(uint32_t *mismatches, int32_t box[4], int32_t positions[8][2], uint32_t values[8]);
/* Frame times of a window of frames (-1 all, 1 native-wide 16:9, 0 4:3), in milliseconds unless
 * named otherwise: the sample count, or 0 with the record zeroed. No per-frame GPU timing is kept,
 * so it reports no samples. */
typedef struct GlPerfAggregate {
  double total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg;
  double scene_gpu_ms_avg, scene_gpu_ms_max, present_gpu_ms_avg, present_gpu_ms_max;
  double prims_avg;                            /* primitives per frame */
  double mirror_gpu_ms_avg, mirror_gpu_ms_max; /* native-wide mirror passes */
  double mirror_passes_avg;
  double cpu_flush_ms_avg, cpu_wide_ms_avg;
  double batches_avg, wide_sets_avg, fbo_creates_avg; /* per frame */
} GlPerfAggregate;
int32_t gl_renderer_perf_aggregate(int32_t window, GlPerfAggregate *out);
void gl_renderer_set_ws_ablate(int32_t mode);
int32_t gl_renderer_get_ws_ablate(void);

/* Test hook: a replacement for one GLSL source by its file name ("textured.frag"), null to
 * restore; takes effect at the next context creation. */
void gl_renderer_override_source(const char *name, const char *source);

#ifdef __cplusplus
}
#endif
#endif
