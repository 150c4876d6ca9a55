// The OpenGL renderer's native-wide framebuffers: up to four targets wider than the display, one
// per framebuffer base, into which every batch drawn into the upscaled VRAM is drawn again,
// translated so that the display's left edge lands after the left margin (backdrops stretched);
// cleared by rows or margins, filled in the centre from VRAM, and read back as ARGB.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"
#include "render/sw_renderer.h"

namespace glr {
namespace {

// Columns between the two margins: a width of 426 with margins of 53 leaves 320. Large margins can
// make it zero or negative, which callers test for.
int32_t centre_width() { return s_wide_w - 2 * s_wide_off; }

// Each object is tested on its own, so a slot that was only partly built can be released too.
void release_slot(int32_t i) {
  if (s_wide_fbo[i])
    gl.DeleteFramebuffers(1, &s_wide_fbo[i]);
  if (s_wide_tex[i])
    gl.DeleteTextures(1, &s_wide_tex[i]);
  if (s_wide_rb[i])
    gl.DeleteRenderbuffers(1, &s_wide_rb[i]);
  s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
  s_wide_base[i] = -1;
}

void release_all() {
  for (int32_t i = 0; i < kWideSlots; ++i)
    release_slot(i);
  // The current target's framebuffer has just been deleted, so its name must not be bound again.
  s_wide_cur = 0;
}

// The framebuffer of the base's slot, made in the first free slot when there is none; 0 when
// native wide is off, all four are taken or the framebuffer cannot be completed.
GLuint slot_fbo(int32_t base) {
  const int32_t found = wide_slot(base);
  if (found >= 0)
    return s_wide_fbo[found];
  if (s_wide_w <= 0)
    return 0;
  for (int32_t i = 0; i < kWideSlots; ++i) {
    // A zero framebuffer name marks a slot as free. The base is recorded at the very end, once the
    // framebuffer is complete.
    if (s_wide_fbo[i])
      continue;
    const int32_t w = s_wide_w * s_scale, h = 512 * s_scale;
    s_wide_tex[i] = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    gl.GenRenderbuffers(1, &s_wide_rb[i]);
    gl.BindRenderbuffer(GL_RENDERBUFFER, s_wide_rb[i]);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    s_wide_fbo[i] = build_fbo(s_wide_tex[i], s_wide_rb[i]);
    if (!s_wide_fbo[i]) {
      release_slot(i);
      return 0;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[i]);
    // New storage has undefined contents, and a clear obeys both the scissor and the stencil mask,
    // so both are opened to reach every pixel.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(0, 0, 0, 0);
    gl.ClearStencil(0);
    gl.StencilMask(0xFF);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s_wide_base[i] = base;
    return s_wide_fbo[i];
  }
  return 0;
}

// Rows y .. y + h - 1 (native) of the base's slot cleared to a 15-bit colour, in columns
// [x0, x1) of the scaled target.
void clear_columns(GLuint fbo, int32_t y, int32_t h, uint32_t c15, int32_t x0, int32_t x1) {
  const int32_t s = s_scale;
  // Rows are given in native units and cut to the target, whereas columns arrive already scaled.
  // At scale 2, y = 500 with h = 20 clears rows 1000 to 1023.
  const int32_t y0 = std::max(y * s, 0), y1 = std::min((y + h) * s, 512 * s);
  if (y0 >= y1 || x0 >= x1)
    return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(x0, y0, x1 - x0, y1 - y0);
  gl.ClearColor((float)(c15 & 31) / 31.0f, (float)(c15 >> 5 & 31) / 31.0f, (float)(c15 >> 10 & 31) / 31.0f,
                (c15 & 0x8000u) ? 1.0f : 0.0f);
  // The stencil follows bit 15 of the colour just as alpha does, so later mask checks see the
  // cleared pixels as masked or not.
  gl.ClearStencil((c15 & 0x8000u) ? 1 : 0);
  gl.StencilMask(0xFF);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// n rows of width w (scaled) from row y0 of the slot as 0xFFRRGGBB, row k at out + k x stride.
int32_t read_rows(int32_t slot, uint32_t *out, int32_t stride_bytes, int32_t y0, int32_t n) {
  // The order matters: pending drawing and CPU writes must reach the upscaled VRAM before the
  // centre is copied from it, and the copy must come before the read.
  flush_batches();
  flush_uploads();
  wide_centre_copy(slot);
  gl.Finish();
  const int32_t w = s_wide_w * s_scale;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL counts row length in pixels, and 0 means rows as wide as the area read. The stride must
  // therefore be a multiple of 4 bytes.
  gl.PixelStorei(GL_PACK_ROW_LENGTH, stride_bytes / 4 != w ? stride_bytes / 4 : 0);
  gl.ReadPixels(0, y0, w, n, GL_BGRA, GL_UNSIGNED_BYTE, out);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (int32_t k = 0; k < n; ++k) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + (size_t)k * (size_t)stride_bytes);
    // Alpha in the target carries the mask bit and not opacity, so it is forced to 255 for the
    // caller.
    for (int32_t x = 0; x < w; ++x)
      row[x] |= 0xFF000000u;
  }
  return w * n;
}

// Looks a slot up but doesn't make one, so reading a base that was never drawn fails where
// slot_fbo() would create a blank target.
bool readable(int32_t base, int32_t *slot) {
  if (!s_raster_ok || !s_ctx || s_wide_w <= 0)
    return false;
  *slot = wide_slot(base);
  return *slot >= 0;
}

} // namespace

// Drops the names without deleting the GL objects, so objects that are still alive would leak.
// release_all() is the one that deletes.
void wide_forget() {
  for (int32_t i = 0; i < kWideSlots; ++i) {
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
  }
  s_wide_w = s_wide_off = s_wide_cur_base = 0;
  s_wide_cur = 0;
  s_wide_suppress = 0;
}

// The framebuffer test matters as well as the base: free slots carry base -1 and would otherwise
// match a request for it.
int32_t wide_slot(int32_t base) {
  for (int32_t i = 0; i < kWideSlots; ++i)
    if (s_wide_fbo[i] && s_wide_base[i] == base)
      return i;
  return -1;
}

bool wide_mirror_wanted(float min_x, float max_x, bool fast_ok) {
  if (!s_wide_cur || s_ws_ablate == 1)
    return false;
  // In fast mode a primitive wholly inside the centre needn't be drawn again, as
  // wide_centre_copy() brings it over from VRAM. With base 0 and 320 centre columns, a right edge
  // of 319 is skipped, but 319.5 rounds up to 320 and is drawn.
  const int32_t c = centre_width();
  if (fast_ok && s_wide_fast && c > 0 && std::floor(min_x) >= (float)s_wide_cur_base &&
      std::ceil(max_x) < (float)(s_wide_cur_base + c))
    return false;
  return true;
}

int32_t wide_gate(const float *xs, int32_t n) {
  if (!g_ws_bd_stretch_on || s_wide_w < 1)
    return 0;
  if (s_ws_bd_phase_mode)
    return psx_ws_prim_in_backdrop();
  const int32_t c = centre_width();
  if (c <= 0 || psx_ws_prim_is_tagged())
    return 0;
  // Every vertex must lie within the display, widened by the threshold on both sides. With base 0,
  // 320 columns and a threshold of 8, x may run from -8 to 328, and one vertex outside refuses the
  // stretch.
  const float lo = (float)(s_wide_cur_base - s_ws_bd_phase_thresh);
  const float hi = (float)(s_wide_cur_base + c + s_ws_bd_phase_thresh);
  for (int32_t i = 0; i < n; ++i)
    if (xs[i] < lo || xs[i] > hi)
      return 0;
  return 1;
}

// The uniforms go to the program in use, so the caller must have bound the one these locations
// belong to. wide_end() has to follow with the same program to undo them.
void wide_begin(int32_t gate, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter) {
  const int32_t s = s_scale, w = s_wide_w, c = centre_width();
  if (s_ws_ablate != 3)
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_wide_cur);
  gl.Viewport(0, 0, w * s, 512 * s);
  gl.Enable(GL_SCISSOR_TEST);
  // Rows are limited to the drawing area but columns are not, so that drawing beyond the display's
  // sides reaches the margins. The max below keeps the height from going negative, which GL
  // rejects.
  const int32_t top = std::max(s_area_y1, 0) * s, bottom = (std::min(s_area_y2, 511) + 1) * s;
  gl.Scissor(0, top, w * s, std::max(0, bottom - top));
  // Moves the display's left edge to the end of the left margin. With a margin of 53 and base 320
  // the offset is -267, so x = 320 lands on 53.
  gl.Uniform1f(xoff, (float)(s_wide_off - s_wide_cur_base));
  gl.Uniform1f(xhalf, (float)w / 2.0f);
  float scale = 1.0f, centre = 0.0f;
  if (gate != 0 && g_ws_bd_stretch_on && w > 0 && c > 0) {
    // Without a set percentage the stretch is the full width over the centre: 426 / 320 is about
    // 1.33. Gate 2 is passed on as a negative scale, with its own percentage if one is set.
    const float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)w / (float)c;
    centre = (float)s_wide_cur_base + (float)c / 2.0f;
    scale = gate == 2 ? -(g_ws_tex_edge_pct > 0 ? (float)g_ws_tex_edge_pct / 100.0f : f) : f;
    ++s_bdg_applied;
  }
  gl.Uniform1f(xscale, scale);
  gl.Uniform1f(xcenter, centre);
}

// Puts back the values for drawing into VRAM: no offset, no stretch and half of its 1024 columns.
// The scissor box is not restored, so the next draw has to set its own.
void wide_end(GLint xoff, GLint xhalf, GLint xscale, GLint xcenter) {
  gl.Uniform1f(xscale, 1.0f);
  gl.Uniform1f(xcenter, 0.0f);
  gl.Uniform1f(xoff, 0.0f);
  gl.Uniform1f(xhalf, 512.0f);
  if (s_ws_ablate != 3)
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  const int32_t s = s_scale;
  gl.Viewport(0, 0, 1024 * s, 512 * s);
}

// Copies colour but not stencil, over all 512 rows. Batches must be flushed by the caller
// beforehand, or the copy misses them.
void wide_centre_copy(int32_t slot) {
  const int32_t c = centre_width(), s = s_scale, base = s_wide_base[slot];
  if (!s_wide_fast || s_wide_w <= 0 || c <= 0)
    return;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[slot]);
  // A framebuffer blit obeys the scissor, so a box left from earlier drawing would cut the copy.
  gl.Disable(GL_SCISSOR_TEST);
  gl.BlitFramebuffer(base * s, 0, (base + c) * s, 512 * s, s_wide_off * s, 0, (s_wide_off + c) * s, 512 * s,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// True when the rectangle spans every display column. With base 320 and 320 columns, x = 300 and w
// = 340 reach column 640 and just cover it.
bool wide_full_rect(int32_t x, int32_t w) {
  const int32_t c = centre_width();
  return s_wide_cur && c > 0 && x <= s_wide_cur_base && x + w - s_wide_cur_base >= c;
}

void wide_draw_full_rect(int32_t y, int32_t h, uint32_t c24, int32_t mode) {
  if (s_ws_ablate == 1)
    return;
  const int32_t s = s_scale, w = s_wide_w;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_wide_cur);
  gl.Viewport(0, 0, w * s, 512 * s);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(0, 0, w * s, 512 * s);
  apply_blend(mode);
  apply_mask_stencil(s_mask_set, s_mask_check);
  gl.UseProgram(s_geo_prog);
  // The quad is given in the wide target's own columns, 0 to w, so it needs no translation and
  // fills the margins too. Offset and half-width are put back after the draw for the VRAM passes.
  gl.Uniform1f(s_geo_uXoff, 0.0f);
  gl.Uniform1f(s_geo_uXhalf, (float)w / 2.0f);
  const float r = (float)(c24 & 255) / 255.0f, g = (float)(c24 >> 8 & 255) / 255.0f, b = (float)(c24 >> 16 & 255) / 255.0f;
  const float a = s_mask_set ? 1.0f : 0.0f, x1 = (float)w, y0 = (float)y, y1 = (float)(y + h);
  const FlatVertex v[6] = {{0, y0, r, g, b, a},  {x1, y0, r, g, b, a}, {0, y1, r, g, b, a},
                           {x1, y0, r, g, b, a}, {0, y1, r, g, b, a},  {x1, y1, r, g, b, a}};
  gl.BindVertexArray(s_geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
  gl.Uniform1f(s_geo_uXoff, 0.0f);
  gl.Uniform1f(s_geo_uXhalf, 512.0f);
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  end_draw();
}

void wide_rebuild_stencils() {
  for (int32_t i = 0; i < kWideSlots; ++i)
    if (s_wide_fbo[i])
      rebuild_stencil(s_wide_fbo[i], s_wide_w * s_scale, 512 * s_scale);
}

} // namespace glr

using namespace glr;

extern "C" {

void glb_wide_configure(int32_t width, int32_t margin) {
  if (s_raster_ok) {
    // Batches still pending belong to the targets as they are now, so they are drawn before any
    // target is deleted.
    flush_textured();
    // Targets are sized by the width, so a new width drops them all and slot_fbo() makes new ones
    // on demand. A change of margin alone keeps them with their contents.
    if (width <= 0 || width != s_wide_w)
      release_all();
  }
  if (width <= 0) {
    s_wide_w = s_wide_off = 0;
    return;
  }
  s_wide_w = width;
  s_wide_off = margin;
}

int32_t glb_wide_set_target(int32_t fb_x) {
  if (!s_raster_ok) {
    s_wide_cur = 0;
    return 0;
  }
  // Pending batches were meant for the previous target and must be drawn before it changes.
  flush_textured();
  // With no slot to be had this is 0, which also makes wide_mirror_wanted() refuse until another
  // target is set.
  s_wide_cur = slot_fbo(fb_x);
  s_wide_cur_base = fb_x;
  return s_wide_cur != 0;
}

void glb_wide_disable_target(void) {
  if (s_raster_ok)
    flush_textured();
  s_wide_cur = 0;
}

int32_t glb_wide_clear(int32_t fb_x, int32_t y, int32_t h, uint32_t c15) {
  if (!s_raster_ok || s_ws_ablate == 1)
    return 0;
  // The clear takes effect at once, so older batches go first or they would be drawn over it. The
  // slot is made here if the base has none yet.
  flush_textured();
  const GLuint fbo = slot_fbo(fb_x);
  if (!fbo)
    return 0;
  clear_columns(fbo, y, h, c15, 0, s_wide_w * s_scale);
  return 1;
}

void glb_wide_clear_margins(int32_t fb_x, int32_t y, int32_t h, uint32_t c15, int32_t which) {
  if (!s_raster_ok || s_ws_ablate == 1 || s_wide_off <= 0)
    return;
  flush_textured();
  const GLuint fbo = slot_fbo(fb_x);
  const int32_t m = s_wide_off * s_scale, w = s_wide_w * s_scale;
  // Margins that meet or overlap leave no centre between them, so nothing is cleared.
  if (!fbo || 2 * m >= w)
    return;
  // Bit 0 selects the left margin and bit 1 the right. At scale 1, width 426 and margin 53, these
  // are columns 0 to 52 and 373 to 425.
  if (which & 1)
    clear_columns(fbo, y, h, c15, 0, m);
  if (which & 2)
    clear_columns(fbo, y, h, c15, w - m, w);
}

int32_t glb_render_wide_display(uint32_t *out, int32_t stride_bytes, int32_t fb_x, int32_t y, int32_t h) {
  int32_t slot;
  if (!out || !readable(fb_x, &slot))
    return 0;
  // Rows are cut at the bottom of the target. At scale 2, y = 480 with h = 64 starts at row 960
  // and yields 64 rows instead of 128. The return value counts pixels, with 0 for nothing read.
  const int32_t s = s_scale, y0 = std::max(y * s, 0), n = std::min(h * s, 512 * s - y0);
  if (n <= 0)
    return 0;
  return read_rows(slot, out, stride_bytes, y0, n);
}

int32_t glb_wide_dump_full(uint32_t *out, int32_t capacity, int32_t *out_w, int32_t *out_h, int32_t fb_x) {
  int32_t slot;
  if (!out || !readable(fb_x, &slot))
    return 0;
  // Never more rows than the capacity holds (none without a capacity).
  const int32_t w = s_wide_w * s_scale, full = 512 * s_scale;
  // Capacity is counted in pixels, and a partial row is left out. With rows of 852 pixels, a
  // capacity of 100000 gives 117 rows. The size outputs stay untouched when the call returns 0.
  const int32_t rows = (int32_t)std::min<int64_t>(full, capacity > 0 ? capacity / w : 0);
  if (rows <= 0)
    return 0;
  if (out_w)
    *out_w = w;
  if (out_h)
    *out_h = rows;
  return read_rows(slot, out, w * 4, 0, rows);
}

int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

} // extern "C"
