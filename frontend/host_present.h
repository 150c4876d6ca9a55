/* Presentation: the present step at the end of the VBlank body (blank, native 4:3, native wide or
 * the widened canonical picture, handed to the active renderer or to the software presenter on
 * SDL's 2D renderer), the frozen presents of the rewind view and the netplay hold, and the
 * widescreen projection. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_PRESENT_H
#define FERRULE_FRONTEND_HOST_PRESENT_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Texture SDL_Texture;

/* One scale step of the staging buffer: 640 x 576 pixels of 4 bytes. */
#define HOST_STAGING_W 640
#define HOST_STAGING_H 576
#define HOST_STAGING_BYTES 1474560u
#define HOST_BLACK_PAD 2560 /* pixels of the black row under a short picture */

/* The software presenter's texture (640s x 576s, streaming; ARGB8888, or ABGR8888 on SDL's OpenGL
 * renderers, whose drivers take that byte order without converting) and the ARGB8888 staging buffer of
 * every renderer (s * s * HOST_STAGING_BYTES bytes; its size in sdl_pixel_buf_bytes). The window
 * and the SDL renderer are sdl_window and sdl_renderer (frontend/host_vblank.h). */
extern SDL_Texture *sdl_texture;
extern uint32_t *sdl_pixel_buf;
extern size_t sdl_pixel_buf_bytes;

/* The renderer that owns presentation; neither: the software presenter. */
extern int g_gl_active;
extern int g_vk_active;

/* The netplay presentation mode: the software raster is locked, OpenGL presents a CPU frame, the
 * simulation renders at native scale. Any of them makes the presentation scale 1. */
extern int s_netplay_sw_gpu_locked;
extern int s_netplay_gl_present;
extern int s_netplay_sim_native_scale;

/* Set by the snapshot-load hook: one present (and an OpenGL upload flush) after a load. */
extern int s_force_present_after_load;
/* The slow-present detector: presents that took over 250 ms; vsync given up after the third. */
extern unsigned g_present_slow_count;

/* The widescreen projection last applied: -1 = apply again, 0 plain 4:3, 1 widened, 2 native wide. */
extern int g_ws_projection_mode;
extern int g_ws_projection_num;
extern int g_ws_projection_den;
extern int g_netplay_local_viewport;
extern int g_netplay_local_viewport_aspect;

/* The presentation scale: 1 in the netplay presentation mode, else g_video_scale (at least 1). */
int present_scale(void);
/* Staging bytes for scale s (s * s * HOST_STAGING_BYTES). */
size_t present_staging_bytes(int scale);

/* The software presenter's pieces, each made once: the SDL renderer on sdl_window (first with the
 * "opengl" driver hint and vsync when the cadence rule gives a swap interval, then SDL's software
 * renderer without vsync) with its letterboxed logical presentation g_logical_w x (s * 480):
 * 1 or 2 for the attempt that worked, 0 when both failed; the texture: 1, or 0; the staging
 * buffer: 1, or 0. Nothing is printed; the callers say what failed. */
int present_create_renderer(void);
int present_create_texture(void);
int present_alloc_staging(void);

/* Presents this VBlank's picture with the on-screen display; 1 when it ran to its end, 0 when it
 * returned early. Creates the software presenter on demand. */
int host_present_step(void);
/* 0 when the software renderer, its texture and the staging buffer exist (creating what is
 * missing), -1 when one cannot be made (said on stderr) or there is no window. */
int ensure_sw_sdl_present(void);
/* The CPU staging of one frame into sdl_pixel_buf for path 1, 2 or 3 at the present width (the
 * display width but for path 2): the pixels per row and the rows staged; returns the path staged
 * (a native-wide picture the renderer cannot give, or wider than the buffer, becomes 3 at the
 * display width), -1 without a buffer. */
int present_stage_cpu(const GpuDisplayInfo *info, int path, uint32_t present_width, uint32_t *pitch, uint32_t *rows);
/* The staged rectangle into sdl_texture, and a black row under a picture shorter than it. */
void present_upload_texture(uint32_t pitch, uint32_t rows);
/* A 24-bit display as ARGB8888 rows of width pixels into buf (width x canvas height pixels). */
void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *buf, uint32_t width);

/* Presents the paused picture while the rewind view browses. */
void rewind_pause_present(void);
/* Presents the last picture again during a netplay hold, at most every 8..33 ms. */
void netplay_hold_last_present_tick(void);
/* One present, for the netplay timing samples. */
void netplay_note_present(void);
/* Moves the netplay present-gap samples (milliseconds, at most max) into out and empties them. */
int netplay_present_gaps_take(uint32_t *out, int max);
/* Switches presentation to the netplay mode (software raster, optionally OpenGL presentation). */
void psx_frontend_netplay_force_sw_gpu(void);

/* Applies the widescreen projection for the current display aspect. */
void refresh_widescreen_projection(void);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);

/* Destroys the software presenter's texture and renderer and frees the staging buffer (the
 * window is start-up's). */
void host_present_release(void);
/* After a snapshot load: the next VBlank presents a frame even while the display is off. */
void host_present_after_snapshot_load(void);
/* After a snapshot load: the 24-bit movie cut-over forgets its blank; with movie set, also the gap
 * it saw, and it takes prev_mdec as the last VBlank's movie state. */
void host_present_d24_after_load(int movie, int prev_mdec);

/* Tests: the present state as at start (the SDL objects are left alone). */
void host_present_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
#endif
