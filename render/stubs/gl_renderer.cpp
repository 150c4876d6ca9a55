// Stand-in for render/gl_renderer (the OpenGL renderer) until it is built: not available.
#include "render/render_backends.h"

extern "C" const GpuRenderBackend *gl_backend_get(void) { return nullptr; }
extern "C" void gl_renderer_set_wide_fast(int) {}
extern "C" void gl_renderer_set_swap_interval(int) {}
