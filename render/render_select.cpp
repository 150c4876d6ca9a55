// The choice of the current renderer table.
#include <cstdio>

#include "render/gpu_render_backend.h"
#include "render/render_backends.h"

extern "C" {

const GpuRenderBackend *g_b = &SW_BACKEND;
int32_t g_effective = GPU_RENDER_SOFTWARE;

void gr_set_backend(int32_t kind) {
  if (kind == GPU_RENDER_OPENGL || kind == GPU_RENDER_VULKAN) {
    const bool gl = kind == GPU_RENDER_OPENGL;
    const GpuRenderBackend *b = gl ? gl_backend_get() : vk_backend_get();
    if (b) {
      g_b = b;
      g_effective = kind;
      std::printf("ferrule: renderer = %s (%s)\n", gl ? "opengl" : "vulkan", b->name);
      return;
    }
    std::printf("ferrule: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
                gl ? "opengl" : "vulkan");
  }
  // Reached for kind 0, for an unknown kind and after a getter gave null, so a failed request also
  // drops a renderer that was current before.
  g_b = &SW_BACKEND;
  g_effective = GPU_RENDER_SOFTWARE;
}

int32_t gr_backend(void) { return g_effective; }

// Looks only at whether the slot is filled and does not call it, so a switch of table can change
// the answer.
int32_t gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

} // extern "C"
