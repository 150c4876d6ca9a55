// The OpenGL renderer's VRAM coherence: CPU writes queued as rectangles and uploaded into the raw
// texture and the upscaled target, GPU drawing packed back into the raw texture before it is
// sampled, the CPU array read back before it is read, fills, copies, transfers and the 24-bit
// display band.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"
#include "render/render_backends.h"
#include "render/sw_renderer.h"

namespace glr {
namespace {

// Corners are inclusive. An invalid rectangle takes the new corners outright, because its old ones
// may be left over from an earlier round. A valid one becomes the bounding box of both, so it can
// cover texels that neither touched.
void merge_into(ValidRect &r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!r.valid) {
    r = {x0, y0, x1, y1, 1};
    return;
  }
  r.x0 = std::min(r.x0, x0);
  r.y0 = std::min(r.y0, y0);
  r.x1 = std::max(r.x1, x1);
  r.y1 = std::max(r.y1, y1);
}

// The area (x0, y0, w', h') split where it wraps past column 1023 and row 511.
template <class F> void split_wrapped(int32_t x0, int32_t y0, int32_t w, int32_t h, F &&each) {
  // Both ends are inclusive, and xw and yw are the last column and row of the wrapped part. With
  // x0 = 1000 and w = 100, xe is 1023 and xw is 75, so 24 columns lie before the edge and 76 after
  // it. A negative xw or yw means no wrap on that axis.
  const int32_t xe = std::min(x0 + w, 1024) - 1, ye = std::min(y0 + h, 512) - 1;
  const int32_t xw = x0 + w - 1025, yw = y0 + h - 513;
  each(x0, y0, xe, ye);
  if (xw >= 0)
    each(0, y0, xw, ye);
  if (yw >= 0)
    each(x0, 0, xe, yw);
  if (xw >= 0 && yw >= 0)
    each(0, 0, xw, yw);
}

// The event gets the coordinates as passed, while the queue gets the origin wrapped into VRAM. The
// size is capped at 1024 x 512 so that the wrapped pieces can't overlap the first one.
void queue_transfer(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0)
    return;
  coh_event(kCohUpload, x, y, x + w - 1, y + h - 1);
  split_wrapped(x & 1023, y & 511, std::min(w, 1024), std::min(h, 512),
                [](int32_t a, int32_t b, int32_t c, int32_t d) { queue_rect(a, b, c, d); });
}

// Two triangles as six x, y pairs in native VRAM units, with x1 and y1 being the edges just past
// the last texel. The vertex array and buffer stay bound for the draw that follows.
void upload_quad(float x0, float y0, float x1, float y1) {
  const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
  gl.BindVertexArray(s_blit_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
}

// Takes inclusive native corners, hence the + 1. At scale 4, columns 10 to 19 become a box 40
// pixels wide starting at 40.
void scissor_native(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t s = s_scale;
  gl.Scissor(x0 * s, y0 * s, (x1 - x0 + 1) * s, (y1 - y0 + 1) * s);
}

// Compares the display's current depth with the one stored at the last call, so each branch runs
// once per switch into or out of 24-bit display and not on every write.
void write_policy() {
  const int32_t d = gpu_display_is_depth24() ? 1 : 0;
  if (d && !s_depth24_skip_up) {
    if (s_raster_ok && s_gpu_dirty) {
      // In dual mode fills and copies also run in the software renderer, so the CPU array doesn't
      // depend on the GPU's copy and the flag is dropped without reading back.
      if (s_cpu_auth_dual || psx_services.psx_netplay_active())
        s_gpu_dirty = 0;
      else
        readback();
    }
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
  } else if (!d && s_depth24_skip_up) {
    if (s_raster_ok && s_d24_skip_fb.valid) {
      // Batches still pending came before this switch, so they are drawn first. Drawn later, they
      // would land on top of the cleared band.
      flush_batches();
      const ValidRect b = s_d24_skip_fb;
      gl.Enable(GL_SCISSOR_TEST);
      gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
      scissor_native(b.x0, b.y0, b.x1, b.y1);
      gl.StencilMask(0xFF);
      gl.ClearColor(0, 0, 0, 0);
      gl.ClearStencil(0);
      gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      // The raw texture takes the cleared band at the next pack (it joins the pack rectangle).
      gl.Disable(GL_SCISSOR_TEST);
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      merge_pack(b.x0, b.y0, b.x1, b.y1);
      mark_present_dirty(b.x0, b.y0, b.x1, b.y1);
      s_d24_skip_fb.valid = 0;
    }
    // Comes after the clear, so that rectangles queued while the band was being skipped are drawn
    // over the cleared area and aren't wiped by it.
    if (s_raster_ok)
      flush_uploads();
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
  }
  s_depth24_skip_up = d;
}

void band(int32_t &bx, int32_t &by, int32_t &bw, int32_t &bh) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  bx = (int32_t)(info.display_x & 1023);
  // A 24-bit pixel takes three bytes, one and a half 16-bit columns, and the + 1 rounds odd widths
  // up. A width of 320 gives 480 columns and 321 gives 482. The floors of 8 columns and 1 row keep
  // the band from being empty.
  bw = std::max(8, ((int32_t)info.width * 3 + 1) >> 1);
  by = (int32_t)(info.display_y & 511);
  bh = std::max(1, (int32_t)info.height);
}

void mark_band() {
  int32_t bx, by, bw, bh;
  band(bx, by, bw, bh);
  // The band is cut at the VRAM edge and not wrapped. Successive bands are merged, so a display
  // that flips between two buffers ends up with one box around both.
  merge_into(s_d24_skip_fb, bx, by, std::min(bx + bw - 1, 1023), std::min(by + bh - 1, 511));
}

} // namespace

// Adds to the area that pack() will convert. A rectangle that is still inverted after clamping is
// dropped, which is how a primitive lying beside the drawing area adds nothing.
void merge_pack(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::clamp(x0, 0, 1023);
  x1 = std::clamp(x1, 0, 1023);
  y0 = std::clamp(y0, 0, 511);
  y1 = std::clamp(y1, 0, 511);
  if (x1 < x0 || y1 < y0)
    return;
  merge_into(s_pack_dirty, x0, y0, x1, y1);
}

// Needs n to be at least 1, since the first vertex seeds the bounds. The primitive's bounding box
// is cut to the drawing area, so the pack rectangle grows by no more than what could have been
// drawn.
void record_drawn(const int32_t *xs, const int32_t *ys, int32_t n) {
  ++s_count.primitives;
  int32_t lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
  for (int32_t i = 1; i < n; ++i) {
    lx = std::min(lx, xs[i]);
    hx = std::max(hx, xs[i]);
    ly = std::min(ly, ys[i]);
    hy = std::max(hy, ys[i]);
  }
  // The box grows by one column and one row here, so the packed area errs on the large side.
  if (s_pc_valid) {
    ++hx;
    ++hy;
  }
  ++s_scene_prims;
  merge_pack(std::max(lx, s_area_x1), std::max(ly, s_area_y1), std::min(hx, s_area_x2), std::min(hy, s_area_y2));
  coh_event(kCohDraw, std::max(lx, s_area_x1), std::max(ly, s_area_y1), std::min(hx, s_area_x2),
            std::min(hy, s_area_y2));
  // In dual mode the CPU array stays authoritative, so GPU drawing doesn't mark it stale.
  if (!s_cpu_auth_dual)
    s_gpu_dirty = 1;
}

// Queue entries hold corners but no pixels, as the flush reads the CPU array when it runs.
// Merging, reordering or overlapping entries therefore can't bring back old data and costs at most
// repeated work. The corners are cut at the far edges only, so callers must pass origins that
// aren't negative.
void queue_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0)
    return;
  for (int32_t i = 0; i < s_up_nrects; ++i) {
    Rect &r = s_up_rects[i];
    if (x0 >= r.x0 && y0 >= r.y0 && x1 <= r.x1 && y1 <= r.y1)
      return;
    // The first queued entry that the new rectangle covers is replaced. Later entries it also
    // covers stay queued and are simply uploaded again.
    if (r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1) {
      r = {x0, y0, x1, y1, 1};
      return;
    }
    // With the same rows and columns that overlap or touch, the union is an exact rectangle. A
    // queued 0 to 15 and a new 16 to 31 become 0 to 31, as 16 <= 15 + 1. A run of single-pixel
    // writes along a row thus stays one entry.
    if (y0 == r.y0 && y1 == r.y1 && x0 <= r.x1 + 1 && x1 >= r.x0 - 1) {
      r.x0 = std::min(r.x0, x0);
      r.x1 = std::max(r.x1, x1);
      return;
    }
    if (x0 == r.x0 && x1 == r.x1 && y0 <= r.y1 + 1 && y1 >= r.y0 - 1) {
      r.y0 = std::min(r.y0, y0);
      r.y1 = std::max(r.y1, y1);
      return;
    }
  }
  // With the GL raster path up, a flush empties the queue and the new rectangle starts it afresh.
  // Without it flush_uploads() would return early and free nothing, so all entries collapse into
  // one bounding box and no written area is lost.
  if (s_up_nrects == kUploadRects) {
    if (s_raster_ok) {
      flush_uploads();
    } else {
      Rect b{x0, y0, x1, y1, 1};
      for (int32_t i = 0; i < s_up_nrects; ++i) {
        b.x0 = std::min(b.x0, s_up_rects[i].x0);
        b.y0 = std::min(b.y0, s_up_rects[i].y0);
        b.x1 = std::max(b.x1, s_up_rects[i].x1);
        b.y1 = std::max(b.y1, s_up_rects[i].y1);
      }
      s_up_rects[0] = b;
      s_up_nrects = 1;
      return;
    }
  }
  s_up_rects[s_up_nrects++] = {x0, y0, x1, y1, 1};
}

void flush_uploads() {
  // Runs before the early return, so a call with nothing queued still draws the pending batches.
  // The fill and copy below rely on this to keep their order. Batches also have to go first
  // because the queued writes must land on top of them.
  flush_batches();
  if (!s_raster_ok || !s_up_nrects || !s_vram)
    return;
  const int32_t n = s_up_nrects;
  Rect rects[kUploadRects];
  std::copy(s_up_rects, s_up_rects + n, rects);
  s_up_nrects = 0;
  ++s_count.upload_flushes;
  s_count.upload_rects += (uint64_t)n;
  const bool perf = perf_diag_on();
  const uint64_t t0 = perf ? SDL_GetPerformanceCounter() : 0;
  uint64_t conv_ticks = 0;
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int32_t i = 0; i < n; ++i) {
    const Rect &r = rects[i];
    const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    coh_event(kCohFlush, r.x0, r.y0, r.x1, r.y1);
    if (perf) {
      s_rt_up_diag[2] += (uint64_t)w * (uint64_t)h;
    }
    const uint64_t c0 = perf ? SDL_GetPerformanceCounter() : 0;
    // Filled from the start for each rectangle, so it must hold the largest one: the full VRAM
    // queued after a savestate takes 1024 x 512 x 4 bytes.
    uint8_t *o = s_conv;
    for (int32_t y = r.y0; y <= r.y1; ++y)
      for (int32_t x = r.x0; x <= r.x1; ++x) {
        // Five-bit channels are multiplied by 8, so 31 becomes 248 and not 255. Bit 15 goes to
        // alpha: 0x7FFF gives 248, 248, 248, 0 and 0xFFFF the same colour with alpha 255.
        const uint16_t p = s_vram[y * 1024 + x];
        *o++ = (uint8_t)((p & 31) * 8);
        *o++ = (uint8_t)((p >> 5 & 31) * 8);
        *o++ = (uint8_t)((p >> 10 & 31) * 8);
        *o++ = (p & 0x8000) ? 255 : 0;
      }
    if (perf)
      conv_ticks += SDL_GetPerformanceCounter() - c0;
    gl.BindTexture(GL_TEXTURE_2D, s_up_tex);
    // The converted pixels are tightly packed, while the raw upload below reads straight out of
    // the CPU array, whose rows are 1024 texels apart. The row length therefore has to be switched
    // twice per rectangle.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
    gl.BindTexture(GL_TEXTURE_2D, s_raw_tex);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                     s_vram + r.y0 * 1024 + r.x0);
  }
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  const uint64_t t1 = perf ? SDL_GetPerformanceCounter() : 0;
  const int32_t s = s_scale;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  gl.Viewport(0, 0, 1024 * s, 512 * s);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.UseProgram(s_blit_prog);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, s_up_tex);
  gl.Uniform1i(s_uBlitMaskset, 0);
  // The source is at native size and the target is s times larger, hence the divisor.
  // glb_copy_rect passes 1 because its source is already at the target's scale.
  gl.Uniform1i(s_uBlitSrcDiv, s);
  gl.Uniform2i(s_uBlitSrcOff, 0, 0);
  gl.Enable(GL_STENCIL_TEST);
  gl.StencilMask(1);
  gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  // Each quad is drawn twice, the first pass writing stencil 0 and the second writing 1. GL_ALWAYS
  // lets both pass whatever the stencil holds, so CPU writes ignore the mask check that copies
  // obey.
  for (int32_t i = 0; i < n; ++i) {
    const Rect &r = rects[i];
    scissor_native(r.x0, r.y0, r.x1, r.y1);
    upload_quad((float)r.x0, (float)r.y0, (float)(r.x1 + 1), (float)(r.y1 + 1));
    gl.StencilFunc(GL_ALWAYS, 0, 1);
    gl.Uniform1i(s_uBlitPass, 1);
    gl.DrawArrays(GL_TRIANGLES, 0, 6);
    gl.StencilFunc(GL_ALWAYS, 1, 1);
    gl.Uniform1i(s_uBlitPass, 2);
    gl.DrawArrays(GL_TRIANGLES, 0, 6);
  }
  gl.BindTexture(GL_TEXTURE_2D, 0);
  end_draw();
  // In order: flushes, rectangles, texels, ticks spent converting, ticks spent on the rest of the
  // texture uploads, and ticks spent issuing the draws. These are CPU-side times, since GL may run
  // the work later.
  if (perf) {
    s_rt_up_diag[0] += 1;
    s_rt_up_diag[1] += (uint64_t)n;
    s_rt_up_diag[3] += conv_ticks;
    s_rt_up_diag[4] += t1 - t0 - conv_ticks;
    s_rt_up_diag[5] += SDL_GetPerformanceCounter() - t1;
  }
}

// Doesn't flush batches itself, so a caller that needs pending drawing included must flush first,
// as readback() does.
void pack() {
  if (!s_pack_dirty.valid)
    return;
  s_pack_dirty.valid = 0;
  ++s_count.packs;
  // Clearing the flag above leaves the corners intact, so this copy still holds the area to
  // convert.
  const ValidRect r = s_pack_dirty;
  coh_event(kCohPack, r.x0, r.y0, r.x1, r.y1);
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
  gl.Viewport(0, 0, 1024, 512);
  gl.Enable(GL_SCISSOR_TEST);
  // The raw texture is at native size, so these corners aren't scaled. The scissor is what
  // confines the draw to the dirty area, as the three vertices come without any buffer.
  gl.Scissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_STENCIL_TEST);
  gl.UseProgram(s_pack_prog);
  gl.Uniform1i(s_uPackScale, s_scale);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, s_hr_tex);
  gl.BindVertexArray(s_empty_vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  end_draw();
}

// The read replaces the whole CPU array. Queued CPU writes are uploaded first or they would be
// overwritten with older texels, and pack() brings GPU drawing into the raw texture that is read.
void readback() {
  flush_batches();
  if (s_raster_ok) {
    flush_uploads();
    pack();
  }
  ++s_count.readbacks;
  coh_event(kCohEnsure, 0, 0, 1023, 511);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.ReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_vram);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  s_gpu_dirty = 0;
}

// Called before the CPU array is read. It costs nothing unless the GPU has drawn since the last
// readback.
void readback_condition() {
  if (!s_raster_ok || !s_gpu_dirty)
    return;
  if (s_cpu_auth_dual || psx_services.psx_netplay_active())
    s_gpu_dirty = 0;
  else
    readback();
}

// Forgets pending work without any GL call. The GPU-dirty flag and the 24-bit band state are left
// as they are.
void reset_coherence() {
  s_pack_dirty.valid = 0;
  s_up_nrects = 0;
}

void band_clear() { s_d24_skip_fb = ValidRect{}; }

} // namespace glr

using namespace glr;

extern "C" {

int32_t glb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15) {
  // In dual mode the software renderer fills as well and the GL path carries on below. Without the
  // GL raster path the software fill is the whole job.
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_fill_rect(x, y, w, h, c15);
    if (!s_raster_ok)
      return 0;
  }
  if (w <= 0 || h <= 0)
    return 0;
  // The clear takes effect at once, so older batches and uploads must be drawn before it or they
  // would cover the fill.
  flush_uploads();
  const int32_t s = s_scale;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  gl.Viewport(0, 0, 1024 * s, 512 * s);
  gl.Enable(GL_SCISSOR_TEST);
  // Channels as primitives and uploads hold them (c x 8 / 255), so that blending over a fill
  // gives the console's sums.
  gl.ClearColor(unit8(c15 & 31), unit8(c15 >> 5 & 31), unit8(c15 >> 10 & 31), 0.0f);
  gl.ClearStencil(0);
  // A GL clear obeys the stencil write mask, so all bits are opened here. The fill leaves stencil
  // and alpha at 0 whatever bit 15 of the colour holds.
  gl.StencilMask(0xFF);
  split_wrapped(x & 1023, y & 511, std::min(w, 1024), std::min(h, 512),
                [](int32_t a, int32_t b, int32_t c, int32_t d) {
                  scissor_native(a, b, c, d);
                  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                  merge_pack(a, b, c, d);
                  coh_event(kCohFill, a, b, c, d);
                });
  gl.Disable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!s_cpu_auth_dual)
    s_gpu_dirty = 1;
  return 0;
}

int32_t glb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!s_raster_ok)
      return 0;
  }
  if (w < 1 || h < 1)
    return 0;
  flush_uploads();
  // Copies are cut at the VRAM edges and not wrapped: sx = 1000 with w = 100 copies 24 columns. A
  // negative origin is moved to 0 without shortening the size.
  sx = std::max(sx, 0);
  sy = std::max(sy, 0);
  dx = std::max(dx, 0);
  dy = std::max(dy, 0);
  w = std::min({w, 1024 - sx, 1024 - dx});
  h = std::min({h, 512 - sy, 512 - dy});
  if (w < 1 || h < 1)
    return 0;
  const int32_t s = s_scale;
  coh_event(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
  coh_event(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
  // The source goes through a scratch target because sampling a texture while drawing into it is
  // undefined in GL. It also makes overlapping source and destination areas work.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
  gl.BlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, sx * s, sy * s, (sx + w) * s, (sy + h) * s,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  gl.Viewport(0, 0, 1024 * s, 512 * s);
  gl.Enable(GL_SCISSOR_TEST);
  scissor_native(dx, dy, dx + w - 1, dy + h - 1);
  gl.Disable(GL_BLEND);
  gl.UseProgram(s_blit_prog);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, s_scratch_tex);
  gl.Uniform1i(s_uBlitMaskset, s_mask_set);
  gl.Uniform1i(s_uBlitSrcDiv, 1);
  // Added to a destination pixel, this gives its source pixel. With sx = 100, dx = 300 and scale 2
  // the offset is -400, so pixel 600 reads pixel 200.
  gl.Uniform2i(s_uBlitSrcOff, (sx - dx) * s, (sy - dy) * s);
  upload_quad((float)dx, (float)dy, (float)(dx + w), (float)(dy + h));
  apply_mask_stencil(s_mask_set, s_mask_check);
  gl.Uniform1i(s_uBlitPass, 1);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
  apply_stp_stencil();
  gl.Uniform1i(s_uBlitPass, 2);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  end_draw();
  merge_pack(dx, dy, std::min(dx + w - 1, 1023), dy + h - 1);
  if (!s_cpu_auth_dual)
    s_gpu_dirty = 1;
  return 0;
}

int32_t glb_vram_write(int32_t x, int32_t y, uint32_t pixel) {
  sw_vram_write(x, y, pixel);
  write_policy();
  coh_event(kCohUpload, x & 1023, y & 511, x & 1023, y & 511);
  queue_rect(x & 1023, y & 511, x & 1023, y & 511);
  return 0;
}

int32_t glb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *pixels) {
  sw_vram_transfer_in(x, y, w, h, pixels);
  write_policy();
  // During 24-bit display a large transfer may be a picture for the screen. Transfers of at most
  // 256 x 256 skip these tests and are queued as usual.
  if (s_depth24_skip_up && gpu_display_is_depth24() && w > 0 && h > 0 && (w > 256 || h > 256)) {
    int32_t bx, by, bw, bh;
    band(bx, by, bw, bh);
    const int32_t x1 = x & 1023, y1 = y & 511;
    const bool overlap = x1 < bx + bw && bx < x1 + w && y1 < by + bh && by < y1 + h;
    // For a 320 x 240 display the band is 480 x 240, so a picture is 232 to 256 rows high and at
    // least 360 columns wide, or covers at least 57600 texels.
    const bool picture = (h >= bh - 8 && h <= bh + 16 && w >= bw * 3 / 4) || w * h >= bw * bh / 2;
    if (overlap && picture) {
      // A transfer of all VRAM is uploaded even so, and the recorded area restarts from the
      // current band. Other pictures stay in the CPU array and just mark the band.
      if (w >= 1024 && h >= 512) {
        queue_transfer(x, y, w, h);
        s_d24_skip_fb.valid = 0;
      }
      if (gpu_display_is_depth24())
        mark_band();
      return 0;
    }
  }
  queue_transfer(x, y, w, h);
  return 0;
}

// This and the three functions below answer from the CPU array through the software renderer, so
// GPU drawing has to be brought back first.
uint16_t glb_vram_read(int32_t x, int32_t y) {
  readback_condition();
  return sw_vram_read(x, y);
}

void glb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
  readback_condition();
  sw_vram_transfer_out(x, y, w, h, dst);
}

int32_t glb_render_display(uint32_t *out, int32_t stride, int32_t vx, int32_t vy, int32_t w, int32_t h) {
  readback_condition();
  return sw_render_display(out, stride, vx, vy, w, h);
}

int32_t glb_render_display_hires(uint32_t *out, int32_t stride, int32_t vx, int32_t vy, int32_t w, int32_t h) {
  readback_condition();
  return sw_render_display_hires(out, stride, vx, vy, w, h);
}

void gl_renderer_sync_cpu(void) { readback_condition(); }

void gl_renderer_flush_cpu_uploads(void) {
  if (s_raster_ok)
    flush_uploads();
}

void gl_renderer_set_cpu_auth_dual(int on) {
  s_cpu_auth_dual = on != 0;
  // A flag left set would let a later readback replace the CPU array, which is now the authority.
  if (s_cpu_auth_dual)
    s_gpu_dirty = 0;
}

int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_restage_vram_after_savestate(void) {
  if (!s_raster_ok || !s_vram)
    return;
  // One full-size rectangle replaces whatever was queued, and the flush uploads it at once.
  // Batches still pending are drawn first by that flush and then covered.
  s_up_nrects = 0;
  band_clear();
  s_depth24_skip_up = 0;
  queue_rect(0, 0, 1023, 511);
  flush_uploads();
  // The flag is set by hand so that the next write doesn't look like a switch into 24-bit display.
  // The band is marked so that it is cleared when that display ends.
  if (gpu_display_is_depth24()) {
    s_depth24_skip_up = 1;
    mark_band();
  }
  if (s_cpu_auth_dual)
    s_gpu_dirty = 0;
}

// Copies out at most cap entries but returns the full count, so the result can exceed cap. Corners
// are inclusive.
int32_t gl_renderer_queued_uploads(int32_t (*rects)[4], int32_t cap) {
  for (int32_t i = 0; i < s_up_nrects && i < cap; ++i) {
    rects[i][0] = s_up_rects[i].x0;
    rects[i][1] = s_up_rects[i].y0;
    rects[i][2] = s_up_rects[i].x1;
    rects[i][3] = s_up_rects[i].y1;
  }
  return s_up_nrects;
}

// The corners are written even when nothing is pending and may then be stale. The return value
// tells whether they count.
int32_t gl_renderer_pack_rect(int32_t rect[4]) {
  rect[0] = s_pack_dirty.x0;
  rect[1] = s_pack_dirty.y0;
  rect[2] = s_pack_dirty.x1;
  rect[3] = s_pack_dirty.y1;
  return s_pack_dirty.valid;
}

int32_t gl_renderer_gpu_dirty(void) { return s_gpu_dirty; }

} // extern "C"
