// Stand-in for render/vk_renderer (the Vulkan renderer) until it is built: not available.
#include "render/render_backends.h"

#include <cstdio>

extern "C" const GpuRenderBackend *vk_backend_get(void) { return nullptr; }
extern "C" void vk_renderer_set_present_mode(int) {}


extern "C" void vk_renderer_shutdown(void) {}

// No instance can be made: start-up falls back to the software presenter.
extern "C" {
int vk_renderer_init_context(SDL_Window *) {
  std::puts("ferrule: vulkan: renderer not built; using the software presenter");
  return 0;
}
void vk_renderer_present_blank(void) {}
void vk_renderer_present_cpu(const uint32_t *, int, int, int) {}
void vk_renderer_present_vram(int, int, int, int, int) {}
int vk_renderer_present_wide(int, int, int, int) { return 0; }
}
extern "C" void vk_renderer_restage_vram_after_savestate(void) {}
