// Stand-in for render/gl_renderer (the OpenGL renderer) until it is built: not available.
#include "render/render_backends.h"

extern "C" const GpuRenderBackend *gl_backend_get(void) { return nullptr; }
extern "C" void gl_renderer_set_wide_fast(int) {}
extern "C" void gl_renderer_set_swap_interval(int) {}

extern "C" {
void gl_renderer_set_cpu_auth_dual(int) {}
int gl_renderer_cpu_auth_dual(void) { return 0; }
void gl_renderer_set_display_aspect(int, int) {}
int gl_renderer_interpolation_owns_cadence(void) { return 0; }
void gl_renderer_shutdown(void) {}
}
