// Stand-in for render/vk_renderer (the Vulkan renderer) until it is built: not available.
#include "render/render_backends.h"

extern "C" const GpuRenderBackend *vk_backend_get(void) { return nullptr; }
extern "C" void vk_renderer_set_present_mode(int) {}


extern "C" void vk_renderer_shutdown(void) {}
