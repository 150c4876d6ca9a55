// Stand-in for render/sw_triangles (triangle rasterisation) until it is built: draws nothing, but
// consumes the one-shot sub-pixel vertices and perspective weights as every triangle does.
#include "render/sw_renderer.h"

namespace {
int32_t consume() {
  g_precise_valid = 0;
  g_perspective_valid = 0;
  return 1;
}
} // namespace

extern "C" {
int32_t sw_draw_flat_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) { return consume(); }
int32_t sw_draw_gouraud_triangle(int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t) {
  return consume();
}
int32_t sw_draw_textured_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t) {
  return consume();
}
int32_t sw_draw_shaded_textured_triangle(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t,
                                         int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                                         uint32_t, uint32_t, int32_t) {
  return consume();
}
}
