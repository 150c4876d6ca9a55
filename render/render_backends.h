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
int gl_renderer_get_wide_fast(void);
/* The Vulkan renderer's VRAM copied into the CPU copy (nothing while Vulkan does not run), and its
 * performance ring as a JSON array of the newest max records, oldest first; characters written. */
void vk_renderer_sync_cpu(void);
int vk_perf_json(char *buf, int size, int max);

/* The present mode pushed by the host's cadence rule: 0 no vsync, else the swap interval. */
void gl_renderer_set_swap_interval(int interval);
void vk_renderer_set_present_mode(int mode);
/* The OpenGL present aspect (non-positive values reset it to 4:3). */
void gl_renderer_set_display_aspect(int num, int den);
/* A GL context exists and frame blending is on and not suspended: it paces presents itself. */
int gl_renderer_interpolation_owns_cadence(void);

/* Start-up: a context (OpenGL) or an instance and swapchain (Vulkan) on the window; 1 when the
 * renderer can present, else 0 after its own message. */
typedef struct SDL_Window SDL_Window;
int gl_renderer_init_context(SDL_Window *window);
/* 1: the next OpenGL context is refused when the driver draws on the CPU (a software rasteriser
 * draws slower than the software renderer), with one line saying so; 0 (the start): any driver. */
void gl_renderer_set_refuse_software_driver(int on);
/* 1 when an OpenGL renderer string names a software rasteriser: llvmpipe, softpipe or swrast. */
int gl_renderer_name_is_software(const char *name);
int vk_renderer_init_context(SDL_Window *window);
/* Frame blending: on, the host refresh, presents per second (0: the refresh), the guest rate and
 * the blend mode. */
void gl_renderer_set_interpolation(int on, double host_hz, int fps, double guest_hz, int blend);
/* Bezel artwork as RGBA8 pixels; 0 without a context. */
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height);

/* The presenters the host's present step hands a frame to. */
void gl_renderer_present(const uint32_t *pixels, int width, int height, int linear, int force43, int crop);
void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force43);
int gl_renderer_present_wide_fbo(int x, int y, int height, int linear); /* 0: no wide frame buffer */
void gl_renderer_present_blank(void);
int gl_renderer_present_hold_last(void); /* 0: nothing held */
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_set_fmv_filter(int filter);
void gl_renderer_set_interpolation_suspended(int on);
void vk_renderer_present_blank(void);
void vk_renderer_present_cpu(const uint32_t *pixels, int width, int height, int crop);
void vk_renderer_present_vram(int x, int y, int width, int height, int linear);
int vk_renderer_present_wide(int x, int y, int height, int linear); /* 0: no wide surface */
/* Dual-raster mode (the software raster owns VRAM, OpenGL presents), the GPU copy of VRAM
 * uploaded again and the last frame forgotten (after a snapshot load or a mode change), and the
 * teardown of each renderer. */
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_invalidate_present(void);
/* The Vulkan renderer's VRAM uploaded again from the CPU copy after a snapshot load. */
void vk_renderer_restage_vram_after_savestate(void);
void gl_renderer_shutdown(void);
void vk_renderer_shutdown(void);

#ifdef __cplusplus
}
#endif
#endif
