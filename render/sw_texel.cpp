// The CLUT cache, the bilinear texture filter and the limits that keep its taps inside a
// primitive's texels.
#include <cmath>

#include "render/sw_renderer.h"

namespace {

constexpr uint32_t kNoClut = 0xFFFFFFFFu;
// The palette the CLUT cache holds: the CLUT field (x / 16 in bits 0-5, y in bits 6-14) and the
// depth in bits 16-17; kNoClut when empty.
uint32_t s_clut_key = kNoClut;

// The neighbouring tap (+1 past the texel centre, else -1) and its weight: the distance from the
// centre in 1/256 texel, at most 128.
inline void neighbour(int32_t f, int32_t *step, int32_t *weight) {
  *step = f >= 128 ? 1 : -1;
  const int32_t w = f >= 128 ? f - 128 : 128 - f;
  *weight = w > 128 ? 128 : w;
}

inline int32_t clamp_tap(int32_t t, int32_t lo, int32_t hi) { return t < lo ? lo : t > hi ? hi : t; }

// Stores one axis's limits: not clamped when the span crosses a 256-texel boundary.
void store_axis(int32_t axis, int32_t lo, int32_t hi) {
  if ((lo >> 8) == (hi >> 8)) {
    g_uv_lim[axis] = lo & 255;
    g_uv_lim[axis + 2] = hi & 255;
  } else {
    g_uv_lim[axis] = 0;
    g_uv_lim[axis + 2] = 255;
  }
}

// lo..hi narrowed by one texel on the far side of the direction the texture runs.
void axis_by_sign(int32_t axis, int32_t lo, int32_t hi, int64_t sign) {
  if (lo < hi) {
    if (sign > 0)
      --hi;
    else if (sign < 0)
      ++lo;
  }
  store_axis(axis, lo, hi);
}

void axis_span(int32_t axis, int32_t a, int32_t b) {
  axis_by_sign(axis, a < b ? a : b, a < b ? b : a, (int64_t)b - a);
}

} // namespace

extern "C" {

uint16_t sw_clut[256];

const uint16_t *sw_clut_use(uint32_t texpage, uint32_t clut_x, uint32_t clut_y) {
  const uint32_t depth = (texpage >> 7) & 3u;
  if (depth >= 2)
    return sw_clut;
  const uint32_t key = ((clut_x >> 4) & 63u) | (clut_y & 511u) << 6 | depth << 16;
  if (key == s_clut_key)
    return sw_clut;
  s_clut_key = key;
  const uint16_t *row = g_vram + (clut_y & 511u) * 1024u;
  const uint32_t x = clut_x & 1023u, n = depth ? 256u : 16u;
  for (uint32_t i = 0; i < n; ++i)
    sw_clut[i] = row[(x + i) & 1023u];
  return sw_clut;
}

void sw_clut_invalidate(void) { s_clut_key = kNoClut; }

void sw_clear_cache(void) { sw_clut_invalidate(); }

uint16_t texel_fetch_bilinear(float u, float v, uint32_t texpage) {
  const int32_t iu = (int32_t)std::floor(u), iv = (int32_t)std::floor(v);
  const int32_t fu = (int32_t)((u - (float)iu) * 256.0f), fv = (int32_t)((v - (float)iv) * 256.0f);
  int32_t step_u, step_v, wx, wy;
  neighbour(fu, &step_u, &wx);
  neighbour(fv, &step_v, &wy);
  int32_t u0 = iu & 255, u1 = (iu + step_u) & 255, v0 = iv & 255, v1 = (iv + step_v) & 255;
  if (!(g_tw_mask_x | g_tw_mask_y)) {
    u0 = clamp_tap(u0, g_uv_lim[0], g_uv_lim[2]);
    u1 = clamp_tap(u1, g_uv_lim[0], g_uv_lim[2]);
    v0 = clamp_tap(v0, g_uv_lim[1], g_uv_lim[3]);
    v1 = clamp_tap(v1, g_uv_lim[1], g_uv_lim[3]);
  }
  const uint32_t t00 = texel_fetch(u0, v0, texpage);
  if (!t00)
    return 0;
  const uint32_t taps[4] = {t00, texel_fetch(u1, v0, texpage),
                            texel_fetch(u0, v1, texpage),
                            texel_fetch(u1, v1, texpage)};
  const int32_t weight[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
  int32_t total = 0, masked = 0, sum[3] = {0, 0, 0};
  for (int32_t i = 0; i < 4; ++i) {
    if (!taps[i])
      continue;
    total += weight[i];
    if (taps[i] & 0x8000u)
      masked += weight[i];
    for (int32_t c = 0; c < 3; ++c)
      sum[c] += (int32_t)((taps[i] >> (5 * c)) & 31u) * weight[i];
  }
  // The sample's own tap has weight (256 - wx)(256 - wy) >= 128 * 128, so total > 0.
  uint32_t out = 0;
  for (int32_t c = 0; c < 3; ++c)
    out |= (uint32_t)(sum[c] / total) << (5 * c);
  if (2 * masked >= total)
    out |= 0x8000u;
  return (uint16_t)out;
}

void sw_uv_lim_rect(int32_t u0, int32_t v0, int32_t w, int32_t h) {
  axis_span(0, u0, u0 + w);
  axis_span(1, v0, v0 + h);
}

void sw_uv_lim_scaled(int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
  axis_span(0, u0, u1);
  axis_span(1, v0, v1);
}

void sw_uv_lim_triangle(const int32_t x[3], const int32_t y[3], const int32_t u[3], const int32_t v[3]) {
  const int32_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  const int32_t *c[2] = {u, v};
  for (int32_t axis = 0; axis < 2; ++axis) {
    const int32_t *t = c[axis];
    int32_t lo = t[0], hi = t[0];
    for (int32_t i = 1; i < 3; ++i) {
      lo = t[i] < lo ? t[i] : lo;
      hi = t[i] > hi ? t[i] : hi;
    }
    const int64_t gx = (int64_t)t[0] * (y[1] - y[2]) + (int64_t)t[1] * (y[2] - y[0]) + (int64_t)t[2] * (y[0] - y[1]);
    const int64_t gy = (int64_t)t[0] * (x[2] - x[1]) + (int64_t)t[1] * (x[0] - x[2]) + (int64_t)t[2] * (x[1] - x[0]);
    int64_t sign = gx == 0 ? gy : gy == 0 ? gx : 0;
    if (area < 0)
      sign = -sign;
    axis_by_sign(axis, lo, hi, sign);
  }
}

} // extern "C"
