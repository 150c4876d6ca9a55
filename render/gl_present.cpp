// The OpenGL renderer's presentation: the five presenters (VRAM, wide, CPU frame, blank, held
// frame), letterboxing, the bezel, the host's overlays, the screenshot before the swap, and the
// map of dirty 16 x 16 tiles that lets an unchanged picture skip its present.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/gl_host.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"
#include "render/render_backends.h"
#include "render/sw_renderer.h"

namespace glr {
namespace {

// One bit per 16 x 16 tile of the 1024 x 512 VRAM: the word is the tile row (32), the bit the tile
// column (64). A set bit means the tile changed since a present last cleared it.
uint64_t s_present_dirty[32];
// Rectangle of the last VRAM present; a present of another rectangle is drawn even when its tiles
// are unchanged.
int32_t s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
// Presents still to be drawn whatever the tiles say: set to 8 by gl_renderer_invalidate_present
// and counted down by settle, stopping at 0.
int32_t s_force_present_remaining = 0;
int32_t s_aspect_num = 4, s_aspect_den = 3;
int32_t s_fmv_filter_cfg = 0;
GLuint s_bezel_tex = 0;
// One texture serves every overlay image in turn, so images of different sizes make draw_overlay
// allocate it again.
GLuint s_osd_tex = 0;
int32_t s_osd_tw = 0, s_osd_th = 0;
// What s_hold_tex contains: 0 nothing, 1 a copy of the window with its bars, 2 a bare source
// rectangle that still needs letterboxing when drawn.
int32_t s_hold_kind = 0;
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int32_t s_hold_tw = 0, s_hold_th = 0;
int32_t s_hold_force_4_3 = 0, s_hold_linear = 0;

// Filters belong to the texture object, so this changes whichever texture is bound at the call;
// bind first.
void set_filter(bool linear) {
  const GLint f = linear ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// An RGBA8 texture of w x h (nearest, clamped), replacing *tex.
void alloc_rgba(GLuint &tex, int32_t w, int32_t h) {
  if (tex)
    gl.DeleteTextures(1, &tex);
  gl.GenTextures(1, &tex);
  gl.BindTexture(GL_TEXTURE_2D, tex);
  set_filter(false);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // No pixels are supplied, so the contents are undefined until the caller uploads or copies into
  // the texture, which is left bound.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// Scissor and colour mask limit glClear as well as draws, so state left over from drawing into
// VRAM would leave parts of the window untouched.
void plain_state() {
  gl.Disable(GL_BLEND);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_SCISSOR_TEST);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Uniforms go to the program in use, hence glUseProgram first. The v pair is ordered for the
// screen: images stored top row first pass v0 = 0 and v1 = 1.
void present_program(int32_t sharp, float u0, float v0, float u1, float v1) {
  gl.UseProgram(s_present_prog);
  gl.Uniform1i(s_present_uTex, 0);
  gl.Uniform1i(s_present_uSharp, sharp);
  gl.Uniform4f(s_present_uUvRect, u0, v0, u1, v1);
}

void draw_triangle() {
  gl.BindVertexArray(s_present_vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
}

// Tiles of the rectangle clamped to VRAM; false when nothing is left.
bool tile_span(int32_t x, int32_t y, int32_t w, int32_t h, int32_t &c0, int32_t &c1, int32_t &r0, int32_t &r1) {
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  // The last pixel is inclusive: x = 8, w = 320 ends at pixel 327, giving tile columns 0 to 20.
  const int32_t x1 = std::min(x + w - 1, 1023), y1 = std::min(y + h - 1, 511);
  if (w <= 0 || h <= 0 || x1 < x0 || y1 < y0)
    return false;
  c0 = x0 >> 4;
  c1 = x1 >> 4;
  r0 = y0 >> 4;
  r1 = y1 >> 4;
  return true;
}

uint64_t column_bits(int32_t c0, int32_t c1) {
  // Shifting a 64-bit value by 64 is undefined, so column 63 takes the full mask. For c0 = 2, c1 =
  // 4, hi is 0x1F and removing the low two bits leaves 0x1C.
  const uint64_t hi = c1 >= 63 ? ~0ull : (1ull << (c1 + 1)) - 1;
  return hi & ~((1ull << c0) - 1);
}

bool tiles_dirty(int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t c0, c1, r0, r1;
  if (!tile_span(x, y, w, h, c0, c1, r0, r1))
    return false;
  const uint64_t bits = column_bits(c0, c1);
  for (int32_t r = r0; r <= r1; ++r)
    if (s_present_dirty[r] & bits)
      return true;
  return false;
}

void clear_tiles(int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t c0, c1, r0, r1;
  if (!tile_span(x, y, w, h, c0, c1, r0, r1))
    return;
  const uint64_t bits = column_bits(c0, c1);
  for (int32_t r = r0; r <= r1; ++r)
    s_present_dirty[r] &= ~bits;
}

void set_all_dirty() {
  for (uint64_t &w : s_present_dirty)
    w = ~0ull;
}

// Nothing asks for a fresh frame besides changed VRAM.
bool nothing_forces() {
  // Each of these can require a new swap while VRAM stays the same: an overlay change, a cadence
  // that rests on vsync, or blending, which presents between guest frames.
  return gl_host.osd_needs_present() == 0 && gl_host.vsync_owns_cadence() == 0 && !blend_active();
}

// The hold texture at w x h (its framebuffer made again when it is replaced).
void size_hold(int32_t w, int32_t h) {
  if (s_hold_tex && s_hold_tw == w && s_hold_th == h)
    return;
  alloc_rgba(s_hold_tex, w, h);
  s_hold_tw = w;
  s_hold_th = h;
  // The framebuffer was attached to the replaced texture, so it goes too; the zero tells
  // hold_source to build another.
  if (s_hold_fbo)
    gl.DeleteFramebuffers(1, &s_hold_fbo);
  s_hold_fbo = 0;
}

// The back buffer copied into the held frame (kind 1).
void hold_window() {
  int32_t ww, wh;
  if (!window_size(ww, wh))
    return;
  size_hold(ww, wh);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindTexture(GL_TEXTURE_2D, s_hold_tex);
  // Reads the back buffer, whose contents are undefined after a swap, so this must run between
  // drawing and swapping. Row 0 of the copy is the window's bottom row.
  gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, ww, wh);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  s_hold_kind = 1;
}

// The source rectangle at scale s copied into the held frame (kind 2).
void hold_source(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, bool linear, bool force43) {
  const int32_t s = s_scale, tw = w * s, th = h * s;
  if (tw <= 0 || th <= 0)
    return;
  size_hold(tw, th);
  if (!s_hold_fbo) {
    gl.GenFramebuffers(1, &s_hold_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
  // Source and destination have equal size, so nearest filtering copies texels exactly. At scale
  // 4, a 320 x 240 rectangle at y = 240 is read from rows 960 to 1920 into a 1280 x 960 texture.
  gl.BlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  s_hold_kind = 2;
  // The copy has no bars, so the aspect and filter choices are kept to letterbox it later for
  // whatever size the window then has.
  s_hold_force_4_3 = force43;
  s_hold_linear = linear;
}

// One host image (ARGB words) drawn into (x, y, w, h) measured from the window's top, cut at the
// right and bottom edges.
void draw_overlay(const uint32_t *px, int32_t iw, int32_t ih, int32_t x, int32_t y, int32_t w, int32_t h,
                  int32_t ww, int32_t wh) {
  if (!px || iw <= 0 || ih <= 0)
    return;
  w = std::min(w, ww - x);
  h = std::min(h, wh - y);
  if (w <= 0 || h <= 0)
    return;
  if (!s_osd_tex || s_osd_tw != iw || s_osd_th != ih) {
    alloc_rgba(s_osd_tex, iw, ih);
    s_osd_tw = iw;
    s_osd_th = ih;
  }
  gl.BindTexture(GL_TEXTURE_2D, s_osd_tex);
  set_filter(false);
  // Pixel-store settings persist in the context, so an earlier upload's row length would otherwise
  // skew this image.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // BGRA with the reversed packed type reads each word as 0xAARRGGBB, blue in the lowest byte,
  // whatever the machine's byte order.
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iw, ih, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // GL measures the viewport from the bottom: in a 1080-pixel window, y = 16 and h = 64 become
  // 1000.
  gl.Viewport(x, wh - y - h, w, h);
  plain_state();
  present_program(0, 0.0f, 0.0f, 1.0f, 1.0f);
  gl.ActiveTexture(GL_TEXTURE0);
  draw_triangle();
  gl.BindTexture(GL_TEXTURE_2D, 0);
}

void draw_overlays() {
  int32_t ww, wh;
  if (!s_present_prog || !s_ctx || !window_size(ww, wh))
    return;
  int32_t k, margin;
  if (wh <= 479) {
    k = 1;
    margin = 8;
  } else if (wh > 4319) {
    k = 8;
    margin = 64;
  } else {
    // Overlays grow in whole steps of 480 lines so their pixels stay even: a 1080-line window
    // gives k = 2 and margin 16. The branches around this keep k between 1 and 8.
    k = wh / 480;
    margin = 8 * k;
  }
  const uint32_t *px = nullptr;
  int32_t w = 0, h = 0;
  if (gl_host.osd_image(&px, &w, &h) && px)
    draw_overlay(px, w, h, margin, margin, k * w, k * h, ww, wh);
  if (gl_host.osd_volume_image(&px, &w, &h) && px) {
    // Placed against the right margin, or at the left margin when the scaled image leaves no room
    // for one.
    const int32_t x = k * w + margin >= ww ? margin : ww - k * w - margin;
    const int32_t y = k * h >= wh ? margin : (wh - k * h) >> 1;
    draw_overlay(px, w, h, x, y, k * w, k * h, ww, wh);
  }
  if (gl_host.rewind_overlay_image(&px, &w, &h) && px && h > 0) {
    // The strip spans the window's width and scales in height with wh / 480: h = 48 at 1080 lines
    // gives 108. A result below 8 lines falls back to h; the 64-bit product cannot overflow.
    const int32_t rh = (int64_t)wh * h < 3840 ? h : (int32_t)((int64_t)wh * h / 480);
    // The slide value moves the strip up from the bottom edge: at 0 its top lies at wh, out of
    // view, and at 1 the whole strip shows.
    const int32_t y = wh - (int32_t)((float)rh * gl_host.rewind_slide() + 0.5f);
    draw_overlay(px, w, h, 0, y, ww, rh, ww, wh);
  }
  if (gl_host.savestate_menu_overlay_image(&px, &w, &h) && px)
    draw_overlay(px, w, h, 0, 0, ww, wh, ww, wh);
}

// The back buffer as a PNG file at the path the request names.
void take_screenshot() {
  char path[512];
  // From here on every way out reaches shot_done, so the host learns the result of each request it
  // handed over.
  if (!gl_host.shot_take(path, sizeof path))
    return;
  int32_t ww = 0, wh = 0;
  int ok = 0;
  const char *why = "window without size";
  if (window_size(ww, wh)) {
    const size_t row = (size_t)ww * 3;
    std::vector<uint8_t> back, rgb;
    try {
      back.resize(row * (size_t)wh);
      rgb.resize(row * (size_t)wh);
    } catch (const std::bad_alloc &) {
      // Either allocation may have failed; emptying back lets the single test below cover both.
      back.clear();
    }
    if (!back.empty()) {
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      // RGB rows are rarely a multiple of 4 bytes. At width 853 a row is 2559 bytes, which the
      // default alignment of 4 would pad to 2560, past what the buffer allows for.
      gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
      gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
      gl.ReadPixels(0, 0, ww, wh, GL_RGB, GL_UNSIGNED_BYTE, back.data());
      // glReadPixels returns the bottom row first while the PNG wants the top row first, so rows
      // are copied in reverse order.
      for (int32_t y = 0; y < wh; ++y)
        std::memcpy(&rgb[(size_t)y * row], &back[(size_t)(wh - 1 - y) * row], row);
      const int err = gl_host.png_save(path, rgb.data(), ww, wh);
      ok = err == 0;
      why = err == EEXIST ? "the file exists already" : std::strerror(err);
    } else {
      why = std::strerror(ENOMEM);
    }
  }
  if (!ok)
    std::fprintf(stderr, "ferrule: screenshot %s not written: %s\n", path, why);
  gl_host.shot_done(ok);
}

// The common end of the drawn presents: the record, the held copy of the window, the marks
// around the overlays, the screenshot and the swap.
void finish_present(uint8_t path, int32_t sx, int32_t sy, int32_t sw, int32_t sh, const Viewport &v) {
  present_record(path, sx, sy, sw, sh, v);
  // Held before the overlays are drawn: gl_renderer_present_hold_last draws the current overlays
  // itself, and a copy containing old ones would show both.
  hold_window();
  gl_host.latency_mark(2);
  overlays_shot_swap();
  gl_host.latency_mark(3);
  ++s_probe_swap;
}

// The start of the CPU-frame and blank presents: no blending, the whole window black.
void begin_unblended(int32_t &ww, int32_t &wh) {
  // These presents bypass the blending path, so its state is reset before the window is
  // overwritten.
  blend_reset();
  window_size(ww, wh);
  clear_window(ww, wh);
}

// One forced present used up; the kind of the last one.
void settle(int32_t path) {
  if (s_force_present_remaining > 0)
    --s_force_present_remaining;
  s_last_present_path = path;
}

} // namespace

// Fits by width first, then by height if that is too tall. For 1920 x 1080 at 4:3, fit is 1440,
// more than 1080, so the width becomes 1440 at x = 240. The 64-bit products avoid overflow.
Viewport letterbox(int32_t ww, int32_t wh, bool force43) {
  const int32_t n = force43 ? 4 : s_aspect_num, d = force43 ? 3 : s_aspect_den;
  const int32_t fit = (int32_t)((int64_t)ww * d / n);
  if (wh < fit) {
    const int32_t w = (int32_t)((int64_t)wh * n / d);
    return {(ww - w) / 2, 0, w, wh};
  }
  return {0, (wh - fit) >> 1, ww, fit};
}

// The outputs stay untouched when there is no window or SDL fails, so callers that ignore the
// result set them to 0 first. A zero-sized window also returns false, but with the outputs
// written.
bool window_size(int32_t &ww, int32_t &wh) {
  int w = 0, h = 0;
  if (!s_win || !SDL_GetWindowSizeInPixels(s_win, &w, &h))
    return false;
  ww = w;
  wh = h;
  return w > 0 && h > 0;
}

void clear_window(int32_t ww, int32_t wh) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  plain_state();
  gl.Viewport(0, 0, ww, wh);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
}

void draw_bezel(int32_t ww, int32_t wh) {
  if (!s_bezel_tex)
    return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Viewport(0, 0, ww, wh);
  plain_state();
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, s_bezel_tex);
  present_program(0, 0.0f, 0.0f, 1.0f, 1.0f);
  draw_triangle();
  gl.BindTexture(GL_TEXTURE_2D, 0);
}

void draw_source(GLuint tex, int32_t tw, int32_t th, int32_t x, int32_t y, int32_t w, int32_t h, bool linear,
                 const Viewport &v, bool flip) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Viewport(v.x, v.y, v.w, v.h);
  plain_state();
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, tex);
  set_filter(linear);
  // Coordinates run between the centres of the edge pixels, so linear filtering does not pull in
  // VRAM beside the rectangle. With x = 0, w = 320, tw = 1024, u goes from 0.5 / 1024 to 319.5 /
  // 1024.
  const float top = ((float)y + 0.5f) / (float)th, bottom = ((float)(y + h) - 0.5f) / (float)th;
  // flip is true for sources whose row 0 is the picture's top, such as VRAM, and false for window
  // copies, whose row 0 is the bottom.
  present_program(0, ((float)x + 0.5f) / (float)tw, flip ? top : bottom, ((float)(x + w) - 0.5f) / (float)tw,
                  flip ? bottom : top);
  draw_triangle();
  gl.BindTexture(GL_TEXTURE_2D, 0);
}

void overlays_shot_swap() {
  // The overlays come before the screenshot, so the PNG includes them, and the screenshot before
  // the swap, after which the back buffer is undefined.
  draw_overlays();
  gl_host.osd_present_done();
  if (s_ctx) {
    take_screenshot();
    SDL_GL_SwapWindow(s_win);
  }
}

// The corners are inclusive, unlike the x, y, w, h of the tile helpers. Parts outside VRAM are
// clamped off, and an empty rectangle marks nothing and is not counted.
void mark_present_dirty(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0)
    return;
  const uint64_t bits = column_bits(x0 >> 4, x1 >> 4);
  for (int32_t r = y0 >> 4; r <= y1 >> 4; ++r)
    s_present_dirty[r] |= bits;
  ++s_probe_dirty_marks;
}

void forget_presentation() {
  set_all_dirty();
  s_last_present_path = -1;
  // The names are dropped without delete calls, which suits objects that went with their context;
  // the zeros make the next use allocate again.
  s_bezel_tex = s_osd_tex = s_hold_tex = s_hold_fbo = 0;
  s_osd_tw = s_osd_th = s_hold_tw = s_hold_th = 0;
  s_hold_kind = 0;
  blend_forget();
}

} // namespace glr

using namespace glr;

extern "C" {

const GpuRenderBackend *gl_backend_get(void) { return &GL_BACKEND; }

void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }

void gl_renderer_set_display_aspect(int num, int den) {
  // letterbox divides by both numbers, so neither may be zero; anything not positive selects 4:3.
  if (num <= 0 || den <= 0) {
    num = 4;
    den = 3;
  }
  s_aspect_num = num;
  s_aspect_den = den;
}

void gl_renderer_set_fmv_filter(int filter) {
  if (filter >= 0 && filter <= 3)
    s_fmv_filter_cfg = filter;
}

// Replaces the bezel, or removes it when given no image, which counts as success. The old one is
// deleted before the context check, so a return of 0 leaves no bezel.
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height) {
  if (s_bezel_tex && s_ctx)
    gl.DeleteTextures(1, &s_bezel_tex);
  s_bezel_tex = 0;
  if (!rgba || width <= 0 || height <= 0)
    return 1;
  if (!s_ctx || !s_raster_ok)
    return 0;
  gl.GenTextures(1, &s_bezel_tex);
  gl.BindTexture(GL_TEXTURE_2D, s_bezel_tex);
  set_filter(true);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return 1;
}

int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }

int32_t gl_renderer_forced_presents(void) { return s_force_present_remaining; }

void gl_renderer_invalidate_present(void) {
  // -1 matches no present kind, which rules out the skip in gl_renderer_present_vram. Clearing the
  // hold kind makes gl_renderer_present_hold_last return 0 until another frame is held.
  s_last_present_path = -1;
  s_force_present_remaining = 8;
  s_hold_kind = 0;
  blend_reset();
  set_all_dirty();
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
  // Only looks at the tiles: it clears nothing and ignores forced presents, overlays and blending,
  // which gl_renderer_present_vram weighs itself.
  return s_raster_ok && w > 0 && h > 0 && tiles_dirty(x, y, w, h) ? 1 : 0;
}

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force43) {
  if (!s_ctx || !s_raster_ok)
    return;
  flush_uploads();
  // The skip needs the window to show this same rectangle already, so the last present must have
  // been of kind 0: a wide, CPU or blank present replaced the picture even if VRAM did not change.
  if (s_force_present_remaining < 1 && s_last_present_path == 0 && x == s_last_dx && y == s_last_dy &&
      w == s_last_dw && h == s_last_dh && !tiles_dirty(x, y, w, h) && nothing_forces()) {
    ++s_probe_skip;
    present_snapshot();
    return;
  }
  present_snapshot();
  int32_t ww = 0, wh = 0;
  window_size(ww, wh);
  const Viewport v = letterbox(ww, wh, force43 != 0);
  // A picture filling the window covers every pixel, so clearing and drawing the bezel are needed
  // only when bars remain.
  const bool boxed = v.w != ww || v.h != wh;
  if (blend_active() && w > 0 && h > 0) {
    blend_capture(s_hr_fbo, x, y, w, h, linear != 0, force43 != 0, 0);
    // Holds the unblended source as kind 2; the other branch holds the finished window through
    // finish_present.
    hold_source(s_hr_fbo, x, y, w, h, linear != 0, force43 != 0);
    blend_present();
  } else {
    if (boxed) {
      clear_window(ww, wh);
      draw_bezel(ww, wh);
    }
    draw_source(s_hr_tex, 1024, 512, x, y, w, h, linear != 0, v, true);
    finish_present(0, x, y, w, h, v);
    coh_event(kCohPresent, x, y, x + w - 1, y + h - 1);
  }
  clear_tiles(x, y, w, h);
  settle(0);
  s_last_dx = x;
  s_last_dy = y;
  s_last_dw = w;
  s_last_dh = h;
}

// Returns 0 with nothing drawn when there is no context, no wide target or no slot for this base,
// and 1 once presented.
int gl_renderer_present_wide_fbo(int base, int y, int h, int linear) {
  if (!s_ctx || !s_raster_ok || s_wide_w <= 0)
    return 0;
  const int32_t slot = wide_slot(base), w = s_wide_w;
  if (slot < 0)
    return 0;
  flush_batches();
  flush_uploads();
  present_snapshot();
  int32_t ww = 0, wh = 0;
  window_size(ww, wh);
  const Viewport v = letterbox(ww, wh, false);
  // This copies display columns out of the upscaled VRAM, so the pending batches and uploads are
  // flushed before it, and the picture is drawn after it.
  wide_centre_copy(slot);
  if (blend_active() && h > 0) {
    blend_capture(s_wide_fbo[slot], 0, y, w, h, linear != 0, false, 1);
    hold_source(s_wide_fbo[slot], 0, y, w, h, linear != 0, false);
    blend_present();
  } else {
    if (v.w != ww || v.h != wh)
      clear_window(ww, wh);
    draw_source(s_wide_tex[slot], w, 512, 0, y, w, h, linear != 0, v, true);
    finish_present(1, base, y, w, h, v);
    coh_event(kCohPresent, 0, y, w - 1, y + h - 1);
  }
  // Clears whole rows, including columns outside this framebuffer. The next VRAM present is drawn
  // regardless, since settle records kind 1.
  for (int32_t r = std::max(y, 0) >> 4; r <= std::min(y + h - 1, 511) >> 4; ++r)
    s_present_dirty[r] = 0;
  settle(1);
  return 1;
}

void gl_renderer_present(const uint32_t *pixels, int fw, int fh, int video, int force43, int crop) {
  if (!s_ctx)
    return;
  int32_t ww = 0, wh = 0;
  begin_unblended(ww, wh);
  Viewport v = letterbox(ww, wh, force43 != 0);
  // Frames under 192 lines are sized against a 240-line picture and centred instead of stretched.
  // With fh = 160 in a 960-pixel viewport, h is 640 and y moves by 160.
  if (fh >= 1 && fh <= 191) {
    const int64_t scaled = (int64_t)fh * v.h;
    const int32_t h = scaled >= 240 ? std::max<int32_t>(1, (int32_t)(scaled / 240)) : 1;
    v.y += (v.h - h) / 2;
    v.h = h;
  }
  float m = 1.0f;
  // Keeps the leftmost crop columns at an unchanged horizontal scale: 256 of 320 turns a
  // 1280-pixel viewport into 1024 and ends u near m = 0.8.
  if (crop > 0 && crop < fw) {
    v.w = std::max<int32_t>(1, (int32_t)((int64_t)crop * v.w / fw));
    m = (float)crop / (float)fw;
  }
  const int32_t filter = video ? s_fmv_filter_cfg : 0;
  gl.ActiveTexture(GL_TEXTURE0);
  // With null pixels nothing is uploaded and the texture from the last upload is drawn again.
  if (pixels && fw > 0 && fh > 0) {
    if (!s_present_tex || fw != s_present_w || fh != s_present_h) {
      alloc_rgba(s_present_tex, fw, fh);
      s_present_w = fw;
      s_present_h = fh;
    }
    gl.BindTexture(GL_TEXTURE_2D, s_present_tex);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fw, fh, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  }
  gl.BindTexture(GL_TEXTURE_2D, s_present_tex);
  set_filter(filter != 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Viewport(v.x, v.y, v.w, v.h);
  plain_state();
  const bool sized = fw > 0 && fh > 0;
  // Filter 0 is nearest and 1 linear; 2 and 3 are linear with the shader's sharp mode 1 or 2.
  // Frames that are not video use 0.
  const int32_t sharp = sized && filter >= 2 ? filter - 1 : 0;
  if (sized)
    present_program(sharp, 0.5f / (float)fw, 0.5f / (float)fh, m - 0.5f / (float)fw, 1.0f - 0.5f / (float)fh);
  else
    present_program(0, 0.0f, 0.0f, 1.0f, 1.0f);
  if (sharp) {
    gl.Uniform2f(s_present_uTexSize, (float)fw, (float)fh);
    gl.Uniform2f(s_present_uSharpScale, (float)v.w / (float)fw, (float)v.h / (float)fh);
  }
  draw_triangle();
  gl.BindTexture(GL_TEXTURE_2D, 0);
  finish_present(2, 0, 0, fw, fh, v);
  settle(2);
}

void gl_renderer_present_blank(void) {
  if (!s_ctx)
    return;
  int32_t ww = 0, wh = 0;
  begin_unblended(ww, wh);
  // finish_present also holds the black window, so a later held present shows black rather than
  // the picture before it.
  finish_present(3, 0, 0, 0, 0, Viewport{0, 0, ww, wh});
  settle(3);
}

// Shows the held frame again with fresh overlays, or returns 0 when nothing is held. It does not
// call settle, so the forced count and the last present kind stay as they were.
int gl_renderer_present_hold_last(void) {
  int32_t ww = 0, wh = 0;
  if (!s_ctx || !s_win || !s_hold_kind || !s_hold_tex || !window_size(ww, wh))
    return 0;
  const int32_t tw = s_hold_tw, th = s_hold_th;
  clear_window(ww, wh);
  if (s_hold_kind == 1) {
    Viewport v{0, 0, ww, wh};
    // Cross-multiplying compares the aspect ratios without rounding. If the window changed shape,
    // the copy is fitted inside: 1280 x 720 held, shown at 1000 x 1000, gives fw = 1777, too wide,
    // so fh = 562 at y = 219.
    if ((int64_t)tw * wh != (int64_t)th * ww) {
      const int32_t fw = std::max<int32_t>(1, (int32_t)((int64_t)tw * wh / th));
      if (fw <= ww) {
        v = {(ww - fw) / 2, 0, fw, wh};
      } else {
        const int32_t fh = std::max<int32_t>(1, (int32_t)((int64_t)th * ww / tw));
        v = {0, (wh - fh) / 2, ww, fh};
      }
    }
    draw_source(s_hold_tex, tw, th, 0, 0, tw, th, false, v, false);
  } else {
    const Viewport v = letterbox(ww, wh, s_hold_force_4_3 != 0);
    draw_source(s_hold_tex, tw, th, 0, 0, tw, th, s_hold_linear != 0, v, true);
    // The kind 2 frame stays held; the window copy goes to a texture of its own.
    const GLuint keep = s_hold_tex;
    // With the name zeroed, size_hold allocates a new window-sized texture and drops the old
    // framebuffer, and hold_window sets kind 1. The next held present therefore takes the branch
    // above, and the old texture can be deleted.
    s_hold_tex = 0;
    hold_window();
    gl.DeleteTextures(1, &keep);
  }
  gl_host.latency_mark(2);
  overlays_shot_swap();
  gl_host.latency_mark(3);
  ++s_probe_swap;
  return 1;
}

} // extern "C"
