// Presentation set-up, after machine bring-up and unless headless: SDL video and game
// controllers, the controller configuration, the audio device, the window, the renderer with its
// software fallback, the staging buffer and texture, and the line that says how frames are paced.
// And its teardown at the end of the run.
#include "app/presentation_setup.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/startup.h"
#include "debug/audio_trace.h"
#include "frontend/host_game_menu.h"
#include "frontend/controller_map.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_input.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_savestate_menu.h"
#include "frontend/psx_sdl_audio.h"
#include "frontend/psx_window_icon.h"
#include "render/gl_host.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"
#include "render/vk_present_hooks.h"

namespace {

constexpr int kMinWindowW = 640;
constexpr int kDefaultWindowW = 1280;

double guest_rate() { return g_frame_period_ms > 0.0 ? 1000.0 / g_frame_period_ms : 0.0; }

void set_hints() {
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "1", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

// Window flags for the requested renderer.
SDL_WindowFlags window_flags(bool with_api) {
  SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
  if (with_api && g_video_renderer == 1)
    flags |= SDL_WINDOW_OPENGL;
  if (with_api && g_video_renderer == 2)
    flags |= SDL_WINDOW_VULKAN;
  if (g_fullscreen == 1 || g_fullscreen == 2)
    flags |= SDL_WINDOW_FULLSCREEN;
  return flags;
}

// The window; one for OpenGL or Vulkan first, and when the system cannot make that (no GL or
// Vulkan driver), a plain one that the software presenter can still draw into.
bool create_window(const std::string &title, const char *argv0, bool *api_window) {
  int uw = 0, uh = 0;
  SDL_Rect usable{};
  const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
  const bool known = primary && SDL_GetDisplayUsableBounds(primary, &usable);
  if (known) {
    uw = usable.w;
    uh = usable.h;
  }
  const WindowSize size = presentation_window_size(g_video_win_w, g_video_aspect_num, g_video_aspect_den, known, uw, uh);
  const char *name = title.c_str();
  *api_window = g_video_renderer == 1 || g_video_renderer == 2;
  sdl_window = SDL_CreateWindow(name, size.w, size.h, window_flags(true));
  if (!sdl_window && *api_window) {
    std::fprintf(stderr, "ferrule: %s window could not be made (%s); presenting in software\n",
                 g_video_renderer == 1 ? "OpenGL" : "Vulkan", SDL_GetError());
    *api_window = false;
    sdl_window = SDL_CreateWindow(name, size.w, size.h, window_flags(false));
  }
  if (!sdl_window) {
    std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
    return false;
  }
  psx_apply_window_icon(sdl_window, argv0);
  if (!(g_fullscreen == 1 || g_fullscreen == 2) && !g_video_win_w_explicit)
    SDL_MaximizeWindow(sdl_window);
  return true;
}

void measure_host_refresh() {
  SDL_DisplayID display = SDL_GetDisplayForWindow(sdl_window);
  if (!display)
    display = SDL_GetPrimaryDisplay();
  const SDL_DisplayMode *mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
  if (!mode)
    return;
  const std::string line = presentation_follow_host_refresh(mode->refresh_rate);
  std::fputs(line.c_str(), stdout);
}

bool netplay_present_flag() { return s_netplay_gl_present || s_netplay_sim_native_scale; }

// The bezel artwork of the path a mod chose, read and decoded whole; a failure is said and start-up
// goes on without it.
void load_bezel(const char *path) {
  uint8_t *rgba = nullptr;
  int w = 0, h = 0;
  if (!psx_decode_image_file(path, &rgba, &w, &h)) {
    std::printf("ferrule: bezel artwork not loaded: %s\n", path);
    return;
  }
  gl_renderer_set_bezel(rgba, w, h);
  psx_free_image(rgba);
  std::printf("ferrule: bezel artwork %dx%d from %s\n", w, h, path);
}

// explicit_gl: the command line asked for OpenGL, which then runs on any driver; otherwise a
// driver that rasterises on the CPU gives way to the software renderer.
void start_opengl(bool netplay, bool explicit_gl) {
  gl_host_connect();
  gl_renderer_set_refuse_software_driver(!explicit_gl);
  gl_renderer_set_swap_interval(present_effective_swap_interval());
  // No context when the table was not offered (the selection said so): the software fallback.
  g_gl_active = gr_backend() == GPU_RENDER_OPENGL && gl_renderer_init_context(sdl_window) ? 1 : 0;
  if (g_gl_active && g_bezel_path[0])
    load_bezel(g_bezel_path);
  if (g_gl_active && (netplay || s_netplay_gl_present)) {
    gl_renderer_set_cpu_auth_dual(1);
    g_gl_fbo_present = 1;
    s_netplay_gl_present = 1;
    s_netplay_sim_native_scale = 1;
  } else if (g_gl_active) {
    if (!netplay_present_flag())
      g_video_scale = gr_scale();
  } else {
    // Software fallback; the context creation said why.
    gr_set_backend(GPU_RENDER_SOFTWARE);
    gl_renderer_set_cpu_auth_dual(0);
    g_gl_fbo_present = 0;
    s_netplay_gl_present = 0;
    if (netplay) {
      gr_set_scale(1);
      s_netplay_sim_native_scale = 1;
    } else if (!netplay_present_flag()) {
      g_video_scale = gr_scale();
    }
  }
  gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps,
                                g_frame_period_ms > 0.0 ? guest_rate() : 59.94, g_frame_interpolation_blend);
}

void start_vulkan() {
  // A Vulkan context presents only for the Vulkan table; without it the software presenter does.
  if (gr_backend() != GPU_RENDER_VULKAN) {
    gr_set_backend(GPU_RENDER_SOFTWARE);
    if (!netplay_present_flag())
      g_video_scale = gr_scale();
    return;
  }
  vk_renderer_set_present_mode(present_effective_swap_interval());
  // The presenters draw the host's overlays themselves.
  const VkPresentHooks hooks{host_osd_image,   host_osd_volume_image, psx_rewind_overlay_image,
                             host_modal_overlay_image, psx_rewind_slide, host_osd_present_done};
  vk_renderer_set_present_hooks(&hooks);
  g_vk_active = vk_renderer_init_context(sdl_window) ? 1 : 0;
  if (!g_vk_active)
    gr_set_backend(GPU_RENDER_SOFTWARE);
  if (!netplay_present_flag())
    g_video_scale = gr_scale();
}

// A renderer whose window could not be made for its API: the software table, as after a failed
// context.
void fall_back_without_api_window() {
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gl_renderer_set_cpu_auth_dual(0);
  g_gl_fbo_present = 0;
  s_netplay_gl_present = 0;
  if (!netplay_present_flag())
    g_video_scale = gr_scale();
}

}  // namespace

WindowSize presentation_window_size(int configured_w, int num, int den, bool bounds_known, int uw, int uh) {
  if (num <= 0 || den <= 0) {
    num = 4;
    den = 3;
  }
  const int W = configured_w;
  int width;
  if (bounds_known && uw > 0) {
    width = W <= 0 ? uw : std::max(kMinWindowW, W);
    if (uh > 0) {
      width = std::min(width, uw);
      if ((long long)width * den / num > uh)
        width = (int)((long long)uh * num / den);
    } else if (W <= 0) {
      width = kDefaultWindowW;
    }
  } else {
    width = W > 0 ? std::max(kMinWindowW, W) : kDefaultWindowW;
  }
  return {width, (int)((long long)width * den / num)};
}

std::string presentation_follow_host_refresh(double hz) {
  if (!(hz > 0.0))
    return {};
  g_host_refresh_hz = hz;
  const double g = guest_rate();
  char line[160];
  if (g_frame_period_ms > 0.0 && std::fabs(hz - g) <= 0.02 * g) {
    g_frame_period_ms = 1000.0 / hz;
    std::snprintf(line, sizeof line, "ferrule: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", hz,
                  g_frame_period_ms);
  } else {
    std::snprintf(line, sizeof line, "ferrule: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                  hz, g);
  }
  return line;
}

std::string presentation_cadence_line() {
  char line[200];
  if (present_vsync_owns_cadence())
    std::snprintf(line, sizeof line,
                  "ferrule: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                  g_host_refresh_hz, g_frame_period_ms);
  else if (!(g_frame_period_ms > 0.0))
    std::snprintf(line, sizeof line, "ferrule: present cadence: uncapped (no pacer, no vsync)\n");
  else if (!g_video_vsync || g_frame_interpolation || g_netplay_vsync_forced_off)
    std::snprintf(line, sizeof line, "ferrule: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
  else if (g_host_refresh_hz > 0.0)
    std::snprintf(line, sizeof line,
                  "ferrule: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                  g_frame_period_ms, g_host_refresh_hz);
  else
    std::snprintf(line, sizeof line,
                  "ferrule: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                  "unknown)\n",
                  g_frame_period_ms);
  return line;
}

int presentation_set_up(Startup &s) {
  set_hints();
  const SDL_InitFlags want = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD;
  if ((SDL_WasInit(want) & want) != want && !SDL_Init(want)) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
    std::fputs("ferrule: no window can open here; --headless runs without one (README: Running headless)\n", stderr);
    return 1;
  }
  if (const int status = psx_sdl_register_builtin_gamepad_mappings())
    g_builtin_gamepad_mapping_status = status;
  load_input_config(s.argv0);
  // The dead zones were applied with player 1's settings at bring-up.
  refresh_player_devices();
  audio_trace_init();
  psx_audio_startup(false);  // the device, the resampler and the mid-frame pump

  if (g_video_renderer == 1) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  }
  bool api_window = false;
  if (!create_window(s.cfg.window_title, s.argv0, &api_window))
    return 1;
  measure_host_refresh();

  if (!api_window && (g_video_renderer == 1 || g_video_renderer == 2))
    fall_back_without_api_window();
  else if (g_video_renderer == 1)
    start_opengl(s.net.enabled != 0, s.request.renderer_override == 1);
  else if (g_video_renderer == 2)
    start_vulkan();

  latency_ring_set_backend(g_vk_active ? "vulkan" : g_gl_active ? "opengl" : "software");
  latency_ring_set_present_mode(present_effective_swap_interval());

  const bool software = !g_gl_active && !g_vk_active;
  if (software && !present_create_renderer()) {
    std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
    return 1;
  }
  if (!present_alloc_staging()) {
    std::fprintf(stderr, "failed to allocate %dx staging buffer\n", present_scale());
    return 1;
  }
  if (software && !present_create_texture()) {
    std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
    return 1;
  }
  std::fputs(presentation_cadence_line().c_str(), stdout);
  return 0;
}

void presentation_tear_down() {
  if (g_gl_active)
    gl_renderer_shutdown();
  if (g_vk_active)
    vk_renderer_shutdown();
  g_gl_active = g_vk_active = 0;
  host_present_release();  // the texture, then the SDL renderer, and the staging buffer
  if (sdl_window)
    SDL_DestroyWindow(sdl_window);
  sdl_window = nullptr;
}
