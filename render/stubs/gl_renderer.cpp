// Stand-in for render/gl_renderer (the OpenGL renderer) until it is built: not available.
#include "render/render_backends.h"

#include <cstdio>

// Answers the OpenGL calls by doing nothing and, where there is a result, returning 0 or null, so
// callers take their path for an absent renderer. The null from the getter makes gr_set_backend
// choose the software table. gl_present.cpp defines gl_backend_get and several others too, so the
// two files cannot both go into one link.
extern "C" const GpuRenderBackend *gl_backend_get(void) { return nullptr; }
extern "C" void gl_renderer_set_wide_fast(int) {}
extern "C" void gl_renderer_set_swap_interval(int) {}

extern "C" {
void gl_renderer_set_cpu_auth_dual(int) {}
// Stays 0 even after gl_renderer_set_cpu_auth_dual(1), since that request is not stored.
int gl_renderer_cpu_auth_dual(void) { return 0; }
void gl_renderer_set_display_aspect(int, int) {}
int gl_renderer_interpolation_owns_cadence(void) { return 0; }
void gl_renderer_shutdown(void) {}
}

// No context can be made: start-up falls back to the software presenter.
extern "C" {
int gl_renderer_init_context(SDL_Window *) {
  std::puts("ferrule: OpenGL renderer not built; using the software presenter");
  return 0;
}
void gl_renderer_set_interpolation(int, double, int, double, int) {}
int gl_renderer_set_bezel(const uint8_t *, int, int) { return 0; }
void gl_renderer_present(const uint32_t *, int, int, int, int, int) {}
void gl_renderer_present_vram(int, int, int, int, int, int) {}
int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
void gl_renderer_present_blank(void) {}
int gl_renderer_present_hold_last(void) { return 0; }
void gl_renderer_sync_cpu(void) {}
void gl_renderer_flush_cpu_uploads(void) {}
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_set_interpolation_suspended(int) {}
void gl_renderer_restage_vram_after_savestate(void) {}
void gl_renderer_invalidate_present(void) {}
}
