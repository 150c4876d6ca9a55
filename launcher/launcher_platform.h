/* The launcher's window glue: the SDL window with its OpenGL context, pictures as textures, the
 * gamepads, the file pickers and the automation script. Launcher thread only. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

/* ---- window ------------------------------------------------------------------------------- */
typedef struct LauncherPlatform {
  void *window;     /* SDL_Window*, null when closed */
  void *gl_context; /* SDL_GLContext, null when closed */
  int window_width, window_height; /* window coordinates */
  int pixel_width, pixel_height;   /* drawable pixels */
  float display_scale;             /* 1.0 when SDL reports 0 or less */
  unsigned char close_requested;   /* set by the interface loop when the window is asked to close */
} LauncherPlatform;

/* SDL with video, gamepad and sensor, and an OpenGL 3.3 core window fitted to the screen. */
int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height);
void launcher_platform_set_icon(LauncherPlatform *p, const char *path);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_present(LauncherPlatform *p);
/* Also shuts SDL down unless the host asked to keep it. */
void launcher_platform_close(LauncherPlatform *p);
void launcher_platform_set_quit_sdl(int quit);
/* The window size that opening asks SDL for: requested, fitted into the usable area less a
 * 64-pixel margin, with floors of 820 by 600 where the room allows. */
void launcher_platform_fit_size(int usable_w, int usable_h, int *width, int *height);

/* ---- images ------------------------------------------------------------------------------- */
typedef struct LauncherTexture {
  uint32_t id; /* OpenGL texture name, 0 for none */
  int width, height;
} LauncherTexture;

/* RGBA pixels, rows top to bottom, or null; free with launcher_image_free. */
unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(unsigned char *pixels);
LauncherTexture launcher_texture_load(const char *path);
/* Pixels within tolerance (largest channel difference) of the top-left colour become transparent. */
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *t);

/* ---- gamepads ----------------------------------------------------------------------------- */
typedef struct LauncherGamepadInfo {
  uint32_t id;
  char name[64];
  char guid[40];
  int gyro_valid;
  float gyro_z;
} LauncherGamepadInfo;

/* Lists up to min(n, 8) connected pads, keeping them open; reads the gyroscope when gyro is set. */
int launcher_input_poll(LauncherGamepadInfo *out, int n, int gyro);
uint32_t launcher_input_gamepad_button_mask(uint32_t id);
/* No button down and every axis within -7999..7999; also true for a pad that is not open. */
bool launcher_input_gamepad_at_rest(uint32_t id);
void launcher_input_shutdown(void);

/* ---- file pickers ------------------------------------------------------------------------- */
bool launcher_native_file_picker_available(void);
bool launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *buf,
                        size_t size);
/* 1 chosen and accepted, 0 cancelled or refused, -1 no buffer or no dialog could be shown. */
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buf, size_t size);
bool launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                             char *buf, size_t size);
bool launcher_pick_folder(const char *title, char *buf, size_t size);
bool launcher_pick_rom(char *buf, size_t size);
/* Whether a chosen path passes an open dialog's patterns ("*", "*.*", "*.ext"). */
bool launcher_path_matches_patterns(const char *path, const char *const *patterns, int count);

/* ---- automation script (LNG_SCRIPT) --------------------------------------------------------- */
void launcher_debug_init(void);
bool launcher_debug_active(void);
void launcher_debug_step(LauncherPlatform *p, LauncherModel *m);
/* The read framebuffer's lower-left width x height pixels as a PNG, top row first. */
bool launcher_capture_png(const char *path, int width, int height);

/* ---- UDP ports (launcher_platform_udp.cpp) ----------------------------------------------- */
/* Starts the socket layer the first time; 0 then, non-zero once started (nothing to start here). */
int lng_net_startup(void);
/* One UDP socket bound to 0.0.0.0:port and closed again at once: 1 bound, 0 the bind failed,
 * -1 no socket could be made. No socket option is set. */
int launcher_platform_udp_bind_probe(int port);

#ifdef __cplusplus
}
#endif
