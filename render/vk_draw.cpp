// The Vulkan renderer's drawing slots: the drawing state the setters keep, triangles, lines and
// rectangles turned into vertices of the two batches, fills done on the CPU mirror and uploaded,
// and copies drawn through the scratch image with the blit ring.
//
// Colours go to the GPU on the upload scale: a 5-bit component c is the byte c << 3, as uploaded
// texels are, so blending a drawn colour with uploaded pixels works on one scale and packs back
// to 5 bits exactly.
#include <algorithm>
#include <cstring>

#include "render/sw_renderer.h"
#include "render/vk_internal.h"

// Drawing state kept between calls: the vkb_set_ functions write it, and each draw reads it when
// its vertices are queued, so a setter affects later draws only.
int s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw;
// One-shot state for the next triangle: precise positions (s_pc_) and perspective weights (s_pq_).
// The arrays are only read while their flag is set, so clearing the flag is enough to drop them.
int s_pc_valid, s_pq_valid;
float s_pc_x[3], s_pc_y[3], s_pq[3];

namespace {

constexpr int kVramW = 1024, kVramH = 512;

// Folds the switch and the mode into one value: -1 when off, otherwise 0 to 3.
int semi_value() { return s_semi_en ? s_semi_mode : -1; }

// Component 0 sits in the lowest five bits. The greatest component, 31, becomes 248 / 255, about
// 0.973, and not 1.0.
void c15_rgb(uint32_t c, float out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<float>(((c >> (5 * i)) & 31u) << 3) / 255.0f;
}

void c24_rgb(uint32_t c, float out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<float>((c >> (8 * i)) & 255u) / 255.0f;
}

// Every triangle call must end here, or its precise positions and weights would be applied to the
// next triangle as well.
void one_shot_done() { s_pc_valid = s_pq_valid = 0; }

// Packs x, y pairs by vertex. Only the drawn position becomes precise: colour planes and texel
// limits are still worked out from the integer xi, yi.
void positions(const int32_t xi[3], const int32_t yi[3], float xy[6]) {
  for (int i = 0; i < 3; ++i) {
    xy[2 * i] = s_pc_valid ? s_pc_x[i] : static_cast<float>(xi[i]);
    xy[2 * i + 1] = s_pc_valid ? s_pc_y[i] : static_cast<float>(yi[i]);
  }
}

// The console's planes of a triangle's three 8-bit components (sw_console_plane), by vertex, as
// fractions of 255.
void console_rgb(const int32_t xi[3], const int32_t yi[3], const uint32_t c24[3], float rgb[9]) {
  // One plane per component: k picks the byte of the colour, and the three results are scattered
  // so that rgb ends up grouped by vertex.
  for (int k = 0; k < 3; ++k) {
    const int32_t a[3] = {static_cast<int32_t>(c24[0] >> (8 * k) & 255u), static_cast<int32_t>(c24[1] >> (8 * k) & 255u),
                          static_cast<int32_t>(c24[2] >> (8 * k) & 255u)};
    float out[3];
    sw_console_plane(xi, yi, a, out);
    for (int i = 0; i < 3; ++i)
      rgb[3 * i + k] = out[i] / 255.0f;
  }
}

// c24: the colours are 24-bit (gouraud triangles: the console's planes), else 15-bit.
void geo_tri(const int32_t xi[3], const int32_t yi[3], const uint32_t c[3], bool c24) {
  vk_geo_key(semi_value(), s_mask_set, s_mask_check);
  float xy[6], rgb[9];
  positions(xi, yi, xy);
  if (c24)
    console_rgb(xi, yi, c, rgb);
  else
    for (int i = 0; i < 3; ++i)
      c15_rgb(c[i], rgb + 3 * i);
  vk_geo_triangle(xy, rgb);
  one_shot_done();
}

// Limits of one coordinate, inclusive, as the texel sampler takes them.
void block_limits(int lo, int hi, float *min_out, float *max_out) {
  // Coordinates wrap at 256, so a range within one block of 256 keeps its ends: 256..271 gives
  // 0..15. A range across a boundary, such as 250..260, wraps to 250..255 and 0..4, which one min
  // and max can't express, so the full 0..255 is allowed.
  if (lo >> 8 == hi >> 8) {
    *min_out = static_cast<float>(lo & 255);
    *max_out = static_cast<float>(hi & 255);
  } else {
    *min_out = 0.0f;
    *max_out = 255.0f;
  }
}

} // namespace

// Finds the texels a triangle may sample, as limits[0], [1] for the least u, v and limits[2], [3]
// for the greatest. It may also change the caller's u and v: a coordinate that falls along its
// axis is moved up by one.
void vk_tri_uv_limits(const int32_t x[3], const int32_t y[3], int32_t u[3], int32_t v[3], float limits[4]) {
  // Twice the signed area; its sign is the winding. Zero means the vertices lie on one line, so
  // there is no gradient and the range stays untrimmed. The products are taken in 64 bits.
  const int64_t d = int64_t(y[2] - y[0]) * (x[1] - x[0]) - int64_t(y[1] - y[0]) * (x[2] - x[0]);
  int32_t *coord[2] = {u, v};
  for (int k = 0; k < 2; ++k) {
    int32_t *c = coord[k];
    int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    if (d != 0) {
      // gx and gy are the coordinate's change per pixel in x and in y, each multiplied by d.
      // Leaving out the division keeps them exact, so the comparisons with zero below are
      // reliable.
      const int64_t gx = int64_t(c[0]) * (y[1] - y[2]) + int64_t(c[1]) * (y[2] - y[0]) + int64_t(c[2]) * (y[0] - y[1]);
      const int64_t gy = int64_t(c[0]) * (x[2] - x[1]) + int64_t(c[1]) * (x[0] - x[2]) + int64_t(c[2]) * (x[1] - x[0]);
      // The ends are trimmed only when the coordinate runs along exactly one screen axis, as in
      // half of an upright rectangle. For a rotated or constant mapping lo and hi stay as they
      // are.
      if ((gx != 0) != (gy != 0)) {
        const int64_t g = gx != 0 ? gx : gy;
        // The true gradient is g / d, so it is positive when both have the same sign, whatever the
        // winding.
        const bool increasing = (g > 0) == (d > 0);
        if (lo < hi) {
          // The far edge isn't drawn, so its coordinate must not be sampled. Rising 0 to 16 over
          // 16 pixels gives 0..15. Falling 16 to 0 gives 1..16, and the vertices become 17 and 1:
          // the first pixel's centre then interpolates to 16.5, inside texel 16, where the
          // unshifted vertices would give 15.5.
          if (increasing) {
            --hi;
          } else {
            ++lo;
            for (int i = 0; i < 3; ++i)
              ++c[i];
          }
        }
      }
    }
    block_limits(lo, hi, &limits[k], &limits[k + 2]);
  }
}

// The same trimming for one axis of a rectangle, from its two end coordinates. Ends 0 and 16 give
// limits 0..15; mirrored ends 16 and 0 give 1..16 and are themselves moved to 17 and 1. Equal ends
// are left alone and give a single texel.
void vk_rect_uv_limits(int32_t *a0, int32_t *a1, float *min_out, float *max_out) {
  int lo = std::min(*a0, *a1), hi = std::max(*a0, *a1);
  if (*a1 > *a0 && lo < hi)
    --hi;
  else if (*a1 < *a0 && lo < hi)
    ++lo;
  block_limits(lo, hi, min_out, max_out);
  if (*a1 < *a0) {
    ++*a0;
    ++*a1;
  }
}

namespace {

// The common textured triangle: limits computed unless given (rectangles), then queued. A
// triangle by the console's rules (unfiltered, without perspective weights) takes u, v and, with
// c24, the colours as the console's planes (sw_console_plane), and the texels between the
// vertices' least and greatest; otherwise the colours (rgb) take half a unit, as those planes do.
void tex_tri(const int32_t xi[3], const int32_t yi[3], int32_t u[3], int32_t v[3], const float rgb_in[9], int raw,
             uint32_t clut_x, uint32_t clut_y, uint32_t texpage, const float *given_limits,
             const uint32_t *c24 = nullptr) {
  // The one-shot state isn't cleared here; the triangle callers do that after the call, so it is
  // dropped on this early return too.
  if (!s_ready)
    return;
  float limits[4];
  const bool console = !given_limits && !s_texfilter && !s_pq_valid;
  float uvp[2][3], rgb[9];
  // This is the colour used when no plane is computed; console_rgb below overwrites it when c24 is
  // given.
  for (int i = 0; i < 9; ++i)
    rgb[i] = rgb_in[i] + 0.5f / 255.0f;
  if (console) {
    sw_console_plane(xi, yi, u, uvp[0]);
    sw_console_plane(xi, yi, v, uvp[1]);
    if (c24)
      console_rgb(xi, yi, c24, rgb);
  }
  if (given_limits) {
    std::memcpy(limits, given_limits, sizeof limits);
  } else if (console) {
    // Unlike vk_tri_uv_limits, this trims neither end and leaves u and v unshifted, because the
    // planes already supply the coordinates to interpolate.
    block_limits(std::min({u[0], u[1], u[2]}), std::max({u[0], u[1], u[2]}), &limits[0], &limits[2]);
    block_limits(std::min({v[0], v[1], v[2]}), std::max({v[0], v[1], v[2]}), &limits[1], &limits[3]);
  } else {
    vk_tri_uv_limits(xi, yi, u, v, limits);
  }
  float xy[6];
  positions(xi, yi, xy);
  VkTexVertex t[3]{};
  // Bits 7 and 8 select the depth, with 3 treated as 2. For texpage 0x195 the field is 3, so depth
  // is 2; the low four bits are 5, so the page starts at x = 320; bit 4 is set, so y = 256.
  const int depth = std::min<int>((texpage >> 7) & 3u, 2);
  for (int i = 0; i < 3; ++i) {
    t[i].pos[0] = xy[2 * i];
    t[i].pos[1] = xy[2 * i + 1];
    t[i].uv[0] = console ? uvp[0][i] : static_cast<float>(u[i]);
    t[i].uv[1] = console ? uvp[1][i] : static_cast<float>(v[i]);
    t[i].col[0] = rgb[3 * i];
    t[i].col[1] = rgb[3 * i + 1];
    t[i].col[2] = rgb[3 * i + 2];
    t[i].col[3] = 1.0f;
    t[i].tpage[0] = static_cast<float>(64 * (texpage & 15u));
    t[i].tpage[1] = (texpage & 16u) ? 256.0f : 0.0f;
    t[i].clut[0] = static_cast<float>(clut_x);
    t[i].clut[1] = static_cast<float>(clut_y);
    t[i].depth = static_cast<float>(depth);
    t[i].raw = raw ? 1.0f : 0.0f;
    std::memcpy(t[i].limits, limits, sizeof limits);
    // Weights are accepted only when all three are above zero, so 0 can't be confused with a real
    // one and marks a triangle without perspective.
    t[i].q = s_pq_valid ? s_pq[i] : 0.0f;
  }
  const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
  vk_tex_triangle(t, semi_value(), s_mask_set, s_mask_check, twin);
}

// Gives all three vertices the same colour from the last vkb_set_color_modulation call; the values
// are not clamped.
void mod_rgb(float rgb[9]) {
  for (int i = 0; i < 3; ++i) {
    rgb[3 * i] = static_cast<float>(s_mod_r) / 255.0f;
    rgb[3 * i + 1] = static_cast<float>(s_mod_g) / 255.0f;
    rgb[3 * i + 2] = static_cast<float>(s_mod_b) / 255.0f;
  }
}

// Draws a rectangle as two triangles that share the diagonal from top right to bottom left. An
// empty or negative size draws nothing.
void tex_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
              uint32_t clut_x, uint32_t clut_y, uint32_t texpage) {
  if (w <= 0 || h <= 0)
    return;
  float limits[4];
  // Done once for the whole rectangle before it is split, so both halves share the same limits and
  // the same shifted ends. Separate shifts could make the halves disagree along the diagonal.
  vk_rect_uv_limits(&u0, &u1, &limits[0], &limits[2]);
  vk_rect_uv_limits(&v0, &v1, &limits[1], &limits[3]);
  float rgb[9];
  mod_rgb(rgb);
  // Rectangles never take the precise or perspective state of a triangle.
  const int pc = s_pc_valid, pq = s_pq_valid;
  // Saved above and put back at the end, so state set for a coming triangle survives a rectangle
  // drawn in between.
  s_pc_valid = s_pq_valid = 0;
  const int32_t x1[3] = {x, x + w, x}, y1[3] = {y, y, y + h};
  int32_t ua[3] = {u0, u1, u0}, va[3] = {v0, v0, v1};
  tex_tri(x1, y1, ua, va, rgb, s_mod_raw, clut_x, clut_y, texpage, limits);
  const int32_t x2[3] = {x + w, x, x + w}, y2[3] = {y, y + h, y + h};
  int32_t ub[3] = {u1, u0, u1}, vb[3] = {v0, v1, v1};
  tex_tri(x2, y2, ub, vb, rgb, s_mod_raw, clut_x, clut_y, texpage, limits);
  s_pc_valid = pc;
  s_pq_valid = pq;
}

} // namespace

void vkb_set_semi_transparency(int32_t on, int32_t mode) {
  s_semi_en = on != 0;
  s_semi_mode = mode & 3;
}

void vkb_set_mask_bits(int32_t set, int32_t check) {
  s_mask_set = set != 0;
  s_mask_check = check != 0;
}

// Unpacks four 5-bit fields from the lowest bit up: mask x, mask y, offset x, offset y. Bits above
// the twentieth are ignored.
void vkb_set_texture_window(uint32_t word) {
  s_tw_mask_x = static_cast<int>(word & 31u);
  s_tw_mask_y = static_cast<int>((word >> 5) & 31u);
  s_tw_off_x = static_cast<int>((word >> 10) & 31u);
  s_tw_off_y = static_cast<int>((word >> 15) & 31u);
}

void vkb_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw) {
  s_mod_r = r;
  s_mod_g = g;
  s_mod_b = b;
  s_mod_raw = raw != 0;
}

// The coordinates are 16.16 fixed point: 98304 becomes 1.5. Call this right before the triangle it
// belongs to, since that triangle uses it up.
int32_t vkb_set_precise_triangle(int32_t on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  s_pc_valid = on != 0;
  if (s_pc_valid) {
    const float k = 1.0f / 65536.0f;
    s_pc_x[0] = static_cast<float>(x0) * k;
    s_pc_x[1] = static_cast<float>(x1) * k;
    s_pc_x[2] = static_cast<float>(x2) * k;
    s_pc_y[0] = static_cast<float>(y0) * k;
    s_pc_y[1] = static_cast<float>(y1) * k;
    s_pc_y[2] = static_cast<float>(y2) * k;
  }
  return 0;
}

// A single weight that is zero, negative or not a number turns perspective off for the whole
// triangle here. The software renderer gets the arguments unfiltered.
int32_t vkb_set_perspective_triangle(int32_t on, float q0, float q1, float q2) {
  s_pq_valid = on && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
  s_pq[0] = q0;
  s_pq[1] = q1;
  s_pq[2] = q2;
  sw_set_perspective_triangle(on, q0, q1, q2);
  return 0;
}

// The fill is made on the CPU mirror even without a Vulkan context; only the upload of the
// rectangle depends on one.
int32_t vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15) {
  sw_fill_rect(x, y, w, h, c15);
  if (s_ctx_ok)
    up_add_transfer(x, y, w, h);
  return 0;
}

int32_t vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  if (!s_ctx_ok || w <= 0 || h <= 0)
    return 0;
  // Uploads and draws still queued must reach the image first, or the copy would read the source
  // as it was before them.
  flush_cpu_upload();
  flush_tex_batch();
  flush_geometry();
  // Origins wrap into the 1024 by 512 area, while the size is cut at whichever edge comes first.
  // With sx = 1000 and w = 64, only 24 columns are copied.
  sx &= kVramW - 1;
  dx &= kVramW - 1;
  sy &= kVramH - 1;
  dy &= kVramH - 1;
  w = std::min({w, kVramW - sx, kVramW - dx});
  h = std::min({h, kVramH - sy, kVramH - dy});
  if (w < 1 || h < 1)
    return 0;
  ++s_perf_cur.copy;
  const int S = s_scale;
  // The source goes to the scratch image first and is drawn back from there, so the image being
  // drawn to is never sampled, even when source and destination overlap.
  if (s_ready) {
    VkCommandBuffer cb = vk_work_cb();
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region{};
    region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // The scratch copy keeps the source's own coordinates, which is why the offset in the push
    // constants is simply source minus destination.
    region.srcOffset = region.dstOffset = {sx * S, sy * S, 0};
    region.extent = {static_cast<uint32_t>(w * S), static_cast<uint32_t>(h * S), 1};
    p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    ++s_perf_cur.blit;
    // The call takes the address of cb, so everything after it must use cb as it stands on return.
    VkDescriptorSet set = vk_blit_set(&cb, s_scratch_view);
    // Both layout changes come before begin_geo_pass, as Vulkan doesn't allow such transitions
    // within a render pass.
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    const VkViewport vp{0.0f, 0.0f, static_cast<float>(kVramW * S), static_cast<float>(kVramH * S), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    // The viewport spans the whole scaled image so that positions map as usual; the scissor is
    // what confines writing to the destination.
    const VkRect2D sc{{dx * S, dy * S}, {static_cast<uint32_t>(w * S), static_cast<uint32_t>(h * S)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
    BlitPushConstants pc{};
    pc.u_shift = vk_u_shift();
    pc.u_maskset = s_mask_set;
    pc.u_src_div = 1;
    // In scaled pixels, added to a destination pixel to find its source. With sx = 100, dx = 300
    // and scale 2 the offset is -400, so destination pixel 600 reads pixel 200.
    pc.u_src_off[0] = (sx - dx) * S;
    pc.u_src_off[1] = (sy - dy) * S;
    pc.dst_rect[0] = dx;
    pc.dst_rect[1] = dy;
    pc.dst_rect[2] = dx + w;
    pc.dst_rect[3] = dy + h;
    const int check = s_mask_check, set_bit = s_mask_set;
    // The stencil reference is fixed for a draw, so the rectangle is drawn in two passes. With the
    // check off, both use stencil mode 0 and the reference differs: the set bit for pass 1, always
    // 1 for pass 2. With it on, the reference is 0 and the mode decides: pass 1 uses 2 if the set
    // bit is on, else 1, and pass 2 uses 2.
    const struct {
      int pass, stencil;
      uint32_t ref;
    } passes[2] = {{1, check ? (set_bit ? 2 : 1) : 0, check ? 0u : static_cast<uint32_t>(set_bit)},
                   {2, check ? 2 : 0, check ? 0u : 1u}};
    for (const auto &p : passes) {
      VkPipeline pipe = get_pipeline(2, 0, p.stencil, 0);
      // A missing pipeline drops only its own pass; the render pass must still be ended below.
      if (!pipe)
        continue;
      pc.u_stp_pass = p.pass;
      p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
      p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, p.ref);
      p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                           &pc);
      // Six vertices make the two triangles of a quad. No vertex buffer is bound for them; the
      // rectangle travels in the push constants.
      p_vkCmdDraw(cb, 6, 1, 0, 0);
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
    // The corners are inclusive, hence the - 1, and unscaled, unlike the scissor.
    vk_pack_join(dx, dy, dx + w - 1, dy + h - 1);
    s_gpu_dirty = 1;
  }
  // The mirror is held at one entry per unscaled pixel, 1024 to a row, so the scale plays no part
  // here.
  if (s_vram)
    for (int32_t row = 0; row < h; ++row)
      for (int32_t col = 0; col < w; ++col)
        s_vram[(dy + row) * kVramW + dx + col] = s_vram[(sy + row) * kVramW + sx + col];
  return 0;
}

int32_t vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c15) {
  const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const uint32_t c[3] = {c15, c15, c15};
  geo_tri(x, y, c, false);
  return 0;
}

int32_t vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1, int32_t x2,
                                  int32_t y2, uint32_t c2) {
  const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const uint32_t c[3] = {c0, c1, c2};
  geo_tri(x, y, c, true);
  return 0;
}

int32_t vkb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                   int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t clut_x,
                                   uint32_t clut_y, uint32_t texpage) {
  const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  // Local arrays, because tex_tri may shift the coordinates it is given.
  int32_t u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  float rgb[9];
  mod_rgb(rgb);
  tex_tri(x, y, u, v, rgb, s_mod_raw, clut_x, clut_y, texpage, nullptr);
  one_shot_done();
  return 0;
}

int32_t vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                          int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                          int32_t u2, int32_t v2, uint32_t c2, uint32_t clut_x, uint32_t clut_y,
                                          uint32_t texpage, int32_t raw) {
  const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  int32_t u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  float rgb[9];
  // Both forms of the colours are passed on: rgb serves filtered or perspective triangles, and the
  // packed c is used for the console's planes. Here raw comes from the argument, not from
  // s_mod_raw.
  c24_rgb(c0, rgb);
  c24_rgb(c1, rgb + 3);
  c24_rgb(c2, rgb + 6);
  const uint32_t c[3] = {c0, c1, c2};
  tex_tri(x, y, u, v, rgb, raw != 0, clut_x, clut_y, texpage, nullptr, c);
  one_shot_done();
  return 0;
}

int32_t vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15) {
  const bool backdrop = vk_wide_backdrop(x, w);
  // Geometry queued earlier is sent off first, so that a backdrop rectangle gets a batch of its
  // own.
  if (backdrop) {
    flush_tex_batch();
    flush_geometry();
  }
  flush_cpu_upload();
  flush_tex_batch();
  vk_geo_key(semi_value(), s_mask_set, s_mask_check);
  // Set only after the flushes above, so it can't affect geometry queued before this rectangle.
  if (backdrop)
    s_geo_mirror_suppress = 1;
  if (!s_ready)
    return 0;
  float rgb[3];
  c15_rgb(c15, rgb);
  const float c[9] = {rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2]};
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), fx2 = static_cast<float>(x + w),
              fy2 = static_cast<float>(y + h);
  const float t1[6] = {fx, fy, fx2, fy, fx, fy2}, t2[6] = {fx2, fy, fx, fy2, fx2, fy2};
  vk_geo_triangle(t1, c);
  vk_geo_triangle(t2, c);
  if (backdrop) {
    // Sends the rectangle out at once, ahead of the extra backdrop drawing and before other
    // geometry can join its batch.
    flush_geometry();
    vk_wide_backdrop_draw(y, h, rgb);
  }
  return 0;
}

int32_t vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint32_t clut_x,
                               uint32_t clut_y, uint32_t texpage) {
  // One texel per pixel: the end coordinates are one past the last texel. With u = 8 and w = 16
  // the ends are 8 and 24, and the limits come out as 8..23.
  tex_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
  return 0;
}

int32_t vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                      int32_t v1, uint32_t clut_x, uint32_t clut_y, uint32_t texpage) {
  // The ends are free here, so the texture can be stretched, or mirrored by giving u1 below u0 or
  // v1 below v0.
  tex_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  return 0;
}

int32_t vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c24) {
  return vkb_draw_shaded_line(x0, y0, c24, x1, y1, c24);
}

// A line by the console's walk: each of its points a one-pixel square in its own 15-bit colour.
int32_t vkb_draw_shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1) {
  vk_geo_key(semi_value(), s_mask_set, s_mask_check);
  // Static, so the buffer is shared by all calls: two lines must not be drawn at the same time
  // from different threads.
  static SwLinePoint pts[SW_LINE_POINTS_MAX];
  const int32_t n = sw_line_points(x0, y0, c0, x1, y1, c1, pts, SW_LINE_POINTS_MAX);
  for (int32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(pts[i].x), y = static_cast<float>(pts[i].y);
    float rgb[9];
    c15_rgb(pts[i].c15, rgb);
    std::memcpy(rgb + 3, rgb, 3 * sizeof(float));
    std::memcpy(rgb + 6, rgb, 3 * sizeof(float));
    // The two halves of the square from (x, y) to (x + 1, y + 1). Precise positions are not
    // consulted for lines.
    const float a[6] = {x, y, x + 1.0f, y, x, y + 1.0f}, b[6] = {x + 1.0f, y, x, y + 1.0f, x + 1.0f, y + 1.0f};
    vk_geo_triangle(a, rgb);
    vk_geo_triangle(b, rgb);
  }
  return 0;
}

int32_t vkb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Setting the same area again returns early and so keeps the current batches growing.
  if (x1 == s_da_x1 && y1 == s_da_y1 && x2 == s_da_x2 && y2 == s_da_y2)
    return 0;
  // Queued primitives belong to the old area, so they must be flushed before the new limits are
  // stored.
  flush_tex_batch();
  flush_geometry();
  s_da_x1 = x1;
  s_da_y1 = y1;
  s_da_x2 = x2;
  s_da_y2 = y2;
  return 0;
}

// Any of the pointers may be null; that value is then skipped.
int32_t vkb_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2) {
  if (x1)
    *x1 = s_da_x1;
  if (y1)
    *y1 = s_da_y1;
  if (x2)
    *x2 = s_da_x2;
  if (y2)
    *y2 = s_da_y2;
  return 0;
}

// The offset is ignored: the drawing functions use their coordinates as given, so callers must
// have applied it already.
void vkb_set_draw_offset(int32_t, int32_t) {}
