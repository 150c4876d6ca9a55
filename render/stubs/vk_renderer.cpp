// Stand-in for render/vk_draw and render/vk_present (the Vulkan drawing operations and
// presenters) until they are built: the drawing slots do nothing, the presenters show nothing, and
// the getter gives no table, so start-up keeps the software renderer and presenter.
#include "render/render_backends.h"
#include "render/vk_internal.h"

// Keeps the Vulkan entry points callable while nothing is drawn. Since the getter returns null,
// gr_set_backend prints its message and takes the software table, so the gr_* forwarders do not
// reach the vkb_ functions. Those functions ignore their arguments and return 0 where there is a
// result, so no state builds up between calls and their order does not matter.
extern "C" const GpuRenderBackend *vk_backend_get(void) { return nullptr; }

void vkb_set_semi_transparency(int32_t, int32_t) {}
void vkb_set_mask_bits(int32_t, int32_t) {}
void vkb_set_texture_window(uint32_t) {}
void vkb_set_color_modulation(int32_t, int32_t, int32_t, int32_t) {}
int32_t vkb_set_precise_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t vkb_set_perspective_triangle(int32_t, float, float, float) { return 0; }
// The parameters match the slot of GpuRenderBackend, with c15 already widened to 32 bits, so the
// 16-bit type of the gr_* forwarder must not be copied here.
int32_t vkb_fill_rect(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t vkb_copy_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t vkb_draw_flat_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t vkb_draw_gouraud_triangle(int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t) {
  return 0;
}
int32_t vkb_draw_textured_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
int32_t vkb_draw_shaded_textured_triangle(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t,
                                          int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                                          uint32_t, uint32_t, int32_t) {
  return 0;
}
int32_t vkb_draw_flat_rect(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t vkb_draw_textured_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
int32_t vkb_draw_textured_rect_scaled(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                      uint32_t, uint32_t, uint32_t) {
  return 0;
}
int32_t vkb_draw_line(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t vkb_draw_shaded_line(int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t vkb_set_draw_area(int32_t, int32_t, int32_t, int32_t) { return 0; }
// None of the four outputs is written, so a caller that reads them afterwards finds whatever it
// put there itself.
int32_t vkb_get_draw_area(int32_t *, int32_t *, int32_t *, int32_t *) { return 0; }
void vkb_set_draw_offset(int32_t, int32_t) {}

extern "C" {
void vk_renderer_present_blank(void) {}
void vk_renderer_present_cpu(const uint32_t *, int, int, int) {}
void vk_renderer_present_vram(int, int, int, int, int) {}
// The 0 tells the present step that there is no wide surface, so the frame has to be shown another
// way.
int vk_renderer_present_wide(int, int, int, int) { return 0; }
}
