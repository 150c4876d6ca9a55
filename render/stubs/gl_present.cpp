// Stand-ins for the OpenGL renderer's presentation (the picture in the window, frame blending,
// the bezel, held frames) until it is built. Until then the table is not offered: a request for
// the OpenGL renderer falls back to the software renderer and its presenter.
#include "render/render_backends.h"

extern "C" const GpuRenderBackend *gl_backend_get(void) { return nullptr; }
extern "C" void gl_renderer_set_wide_fast(int) {}

extern "C" {
void gl_renderer_set_display_aspect(int, int) {}
int gl_renderer_interpolation_owns_cadence(void) { return 0; }
void gl_renderer_set_interpolation(int, double, int, double, int) {}
int gl_renderer_set_bezel(const uint8_t *, int, int) { return 0; }
void gl_renderer_present(const uint32_t *, int, int, int, int, int) {}
void gl_renderer_present_vram(int, int, int, int, int, int) {}
int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
void gl_renderer_present_blank(void) {}
int gl_renderer_present_hold_last(void) { return 0; }
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_set_interpolation_suspended(int) {}
void gl_renderer_invalidate_present(void) {}
}
