// The launcher's SDL window with its OpenGL 3.3 context: opening fitted to the screen, the icon,
// metrics, presentation and closing.
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_platform.h"

namespace {

// Opens and runs the launcher's single window through SDL, with each call working on the
// LauncherPlatform record the caller owns. Opening initialises SDL, fits the requested size to the
// usable screen area, then creates the window and its OpenGL context, and ends by filling in the
// metrics. The icon, present and metrics calls do nothing until the record holds a window. The
// flag below is shared by the failure paths of opening and by closing, and decides whether they
// also shut SDL down, so it has to be set before either of them runs.
bool s_quit_sdl = true;

SDL_Window *win(const LauncherPlatform *p) { return static_cast<SDL_Window *>(p->window); }

void quit_sdl_if_owned() {
  if (s_quit_sdl) SDL_Quit();
}

// The usable area: LNG_FORCE_USABLE_BOUNDS when it holds two positive numbers, else the primary
// display's usable bounds. False when there is none.
bool usable_area(int *w, int *h) {
  const char *forced = SDL_getenv("LNG_FORCE_USABLE_BOUNDS");
  int fw = 0, fh = 0;
  // Both numbers must parse and be positive, as in 1280x720; anything else falls through to the
  // display query.
  if (forced && forced[0] && std::sscanf(forced, "%dx%d", &fw, &fh) == 2 && fw > 0 && fh > 0) {
    *w = fw;
    *h = fh;
    return true;
  }
  SDL_Rect r{};
  if (SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &r) && r.w >= 1 && r.h >= 1) {
    *w = r.w;
    *h = r.h;
    return true;
  }
  return false;
}

}  // namespace

// Leaves a 64-pixel margin in each direction and shrinks by the smaller ratio, so the shape is
// kept until the minimums apply. A 1600x1200 request on a 1088x664 area has room for 1024x600: the
// scale is 0.5, giving 800x600, and the width is then raised to 820.
extern "C" void launcher_platform_fit_size(int usable_w, int usable_h, int *width, int *height) {
  const int req_w = *width, req_h = *height;
  const int room_w = usable_w - 64, room_h = usable_h - 64;
  if (room_w <= 0 || room_h <= 0 || (req_w <= room_w && req_h <= room_h)) return;
  const float s = std::min(static_cast<float>(room_w) / static_cast<float>(req_w),
                           static_cast<float>(room_h) / static_cast<float>(req_h));
  if (s >= 1.0f) return;
  const int scaled_w = static_cast<int>(static_cast<float>(req_w) * s);
  const int scaled_h = static_cast<int>(static_cast<float>(req_h) * s);
  // The 820 and 600 minimums apply only where the room can hold them; otherwise the scaled size
  // stands.
  int w = scaled_w < 820 && room_w >= 820 ? 820 : std::min(scaled_w, room_w);
  int h = scaled_h < 600 && room_h >= 600 ? 600 : std::min(scaled_h, room_h);
  *width = w ? w : req_w;
  *height = h ? h : req_h;
}

extern "C" void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

extern "C" void launcher_platform_refresh_metrics(LauncherPlatform *p) {
  if (!p || !p->window) return;
  SDL_GetWindowSize(win(p), &p->window_width, &p->window_height);
  SDL_GetWindowSizeInPixels(win(p), &p->pixel_width, &p->pixel_height);
  const float scale = SDL_GetWindowDisplayScale(win(p));
  // A failed query reports 0, which is replaced by 1 so that the stored scale stays positive.
  p->display_scale = scale > 0.0f ? scale : 1.0f;
}

extern "C" int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height) {
  if (!p) return 0;
  *p = LauncherPlatform{};
  launcher_boot_timing_mark("tre:platform_open:begin");
  SDL_SetMainReady();
  // Hints for the joystick drivers have to be in place before SDL_Init starts the gamepad
  // subsystem.
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  // The context attributes are read when the window and context are created, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  int usable_w = 0, usable_h = 0;
  if (width > 0 && height > 0 && usable_area(&usable_w, &usable_h))
    launcher_platform_fit_size(usable_w, usable_h, &width, &height);
  SDL_Window *window = SDL_CreateWindow(title ? title : "Launcher", width, height,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (!window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_sdl_if_owned();
    return 0;
  }
  p->window = window;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    // The error text is printed before the clean-up calls, which could replace it.
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    p->window = nullptr;
    quit_sdl_if_owned();
    return 0;
  }
  p->gl_context = context;
  SDL_GL_MakeCurrent(window, context);
  SDL_GL_SetSwapInterval(1);
  launcher_platform_refresh_metrics(p);
  launcher_boot_timing_mark("tre:platform_open:window+gl_ready");
  return 1;
}

extern "C" void launcher_platform_set_icon(LauncherPlatform *p, const char *path) {
  if (!p || !p->window || !path || !path[0]) return;
  int w = 0, h = 0;
  unsigned char *pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return;
  // The surface borrows the pixels instead of copying them, so they are freed only after it is
  // destroyed. The row pitch is four bytes per pixel.
  if (SDL_Surface *s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, pixels, w * 4)) {
    SDL_SetWindowIcon(win(p), s);
    SDL_DestroySurface(s);
  }
  launcher_image_free(pixels);
}

extern "C" void launcher_platform_present(LauncherPlatform *p) {
  if (!p || !p->window) return;
  SDL_GL_SwapWindow(win(p));
}

extern "C" void launcher_platform_close(LauncherPlatform *p) {
  if (!p) return;
  // The context goes before the window it was made for, and both pointers are cleared so that a
  // second close does not destroy them again.
  if (p->gl_context) SDL_GL_DestroyContext(static_cast<SDL_GLContext>(p->gl_context));
  p->gl_context = nullptr;
  if (p->window) SDL_DestroyWindow(win(p));
  p->window = nullptr;
  quit_sdl_if_owned();
}
