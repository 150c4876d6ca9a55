// Stand-in for render/sw_renderer (the software renderer) until it is built: draws nothing; pixel
// reads, writes and transfers go to the VRAM array it was given.
#include <cstring>

#include "render/render_backends.h"

namespace {

// The caller's array, borrowed and not copied, so it must outlive its use here. It is null until
// init runs, so gr_init comes before any pixel read, write or transfer.
uint16_t *s_vram;
int32_t s_scale = 1, s_filter;
// Left, top, right, bottom, the last two inclusive: the start value covers all 1024 by 512 pixels.
// It is kept only so that get_area can give it back.
int32_t s_area[4] = {0, 0, 1023, 511};

// Wraps both coordinates, so any pair lands inside the 1024 by 512 array. The cast to unsigned
// makes negative values wrap too: px(-1, 512) is column 1023 of row 0, index 1023.
uint16_t &px(int32_t x, int32_t y) { return s_vram[((uint32_t)y & 511u) * 1024u + ((uint32_t)x & 1023u)]; }

// Resets the draw area but leaves scale and filter alone, so settings made before a second init
// survive it.
void init(uint16_t *vram) {
  s_vram = vram;
  s_area[0] = s_area[1] = 0;
  s_area[2] = 1023;
  s_area[3] = 511;
}
// Clamps to 1..4, then stores and returns the clamped value: 0 gives 1 and 8 gives 4.
int32_t set_scale(int32_t s) { return s_scale = s < 1 ? 1 : s > 4 ? 4 : s; }
int32_t scale() { return s_scale; }
int32_t set_texture_filter(int32_t on) { return s_filter = on != 0; }
int32_t texture_filter() { return s_filter; }
void set_semi(int32_t, int32_t) {}
void set_mask(int32_t, int32_t) {}
void set_window(uint32_t) {}
void set_modulation(int32_t, int32_t, int32_t, int32_t) {}
int32_t precise(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t perspective(int32_t, float, float, float) { return 0; }
int32_t fill(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t flat_tri(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t gouraud_tri(int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t tex_tri(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                int32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
int32_t shaded_tex_tri(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                       int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {
  return 0;
}
int32_t flat_rect(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t tex_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t tex_rect_scaled(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                        uint32_t) {
  return 0;
}
int32_t line(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t shaded_line(int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t display(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t vram_write(int32_t x, int32_t y, uint32_t p) {
  px(x, y) = (uint16_t)p;
  return 1;
}
uint16_t vram_read(int32_t x, int32_t y) { return px(x, y); }
int32_t transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src) {
  for (int32_t r = 0; r < h; ++r, src += w) {
    // A row that stays within columns 0 to 1023 is contiguous and can be copied whole. At x =
    // 1020, w = 8 the sum is 1028, so the loop below goes pixel by pixel and px puts the last four
    // in columns 0 to 3. Rows past 511 wrap either way, because px is asked anew for each row.
    if (x >= 0 && x + w <= 1024) {
      std::memcpy(&px(x, y + r), src, (size_t)w * sizeof(uint16_t));
      continue;
    }
    for (int32_t c = 0; c < w; ++c)
      px(x + c, y + r) = src[c];
  }
  return 1;
}
void transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      dst[(size_t)r * (size_t)w + (size_t)c] = px(x + c, y + r);
}
int32_t set_area(int32_t l, int32_t t, int32_t r, int32_t b) {
  s_area[0] = l;
  s_area[1] = t;
  s_area[2] = r;
  s_area[3] = b;
  return 1;
}
int32_t get_area(int32_t *l, int32_t *t, int32_t *r, int32_t *b) {
  *l = s_area[0];
  *t = s_area[1];
  *r = s_area[2];
  *b = s_area[3];
  return 1;
}
void set_offset(int32_t, int32_t) {}
void wide_configure(int32_t, int32_t) {}
int32_t wide_set_target(int32_t) { return 0; }
void wide_disable_target() {}
int32_t wide_clear(int32_t, int32_t, int32_t, uint32_t) { return 0; }
void wide_clear_margins(int32_t, int32_t, int32_t, uint32_t, int32_t) {}
int32_t wide_display(uint32_t *, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t wide_dump(uint32_t *, int32_t, int32_t *, int32_t *, int32_t) { return 0; }

} // namespace

// Filled by position, and some slots share a signature (fill, flat_rect and line), so a swapped
// pair would still compile. display serves both slot 23 and slot 24. The list ends at slot 38, and
// the two members after it are initialised to null.
extern "C" const GpuRenderBackend SW_BACKEND = {
    "software",     init,         set_scale,      scale,         set_texture_filter, texture_filter,
    set_semi,       set_mask,     set_window,     set_modulation, precise,           perspective,
    fill,           copy,         flat_tri,       gouraud_tri,   tex_tri,            shaded_tex_tri,
    flat_rect,      tex_rect,     tex_rect_scaled, line,         shaded_line,        display,
    display,        vram_write,   vram_read,      transfer_in,   transfer_out,       set_area,
    get_area,       set_offset,   wide_configure, wide_set_target, wide_disable_target, wide_clear,
    wide_clear_margins, wide_display, wide_dump};
