#version 450
// Textured fragment: PS1 texel rules over the raw 16-bit VRAM (4/8-bit CLUT or 15-bit direct
// texels, texture window or primitive limits), transparent texel 0, STP passes, modulation.
layout(location = 0) noperspective in vec2 v_uv;
layout(location = 1) smooth in vec2 v_uvp;
layout(location = 2) noperspective in vec4 v_col;
layout(location = 3) flat in ivec2 v_tpage;
layout(location = 4) flat in ivec2 v_clut;
layout(location = 5) flat in int v_depth;
layout(location = 6) flat in int v_raw;
layout(location = 7) flat in ivec4 v_limits;
layout(location = 8) flat in int v_persp;
layout(set = 0, binding = 0) uniform usampler2D u_vram;
layout(push_constant) uniform TexPushConstants {
  float u_shift;
  float u_xoff;
  float u_xhalf;
  int u_semipass; // 0 all texels, 1 STP clear only, 2 STP set only
  int u_maskset;
  int u_filter;   // 1 bilinear
  layout(offset = 32) ivec4 u_twin; // mask x, mask y, offset x, offset y (units of 8 texels)
} pc;
layout(location = 0) out vec4 o_col;

uint vram_at(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

uint texel(ivec2 t) {
  int u = t.x & 255;
  int v = t.y & 255;
  if (pc.u_twin.x != 0 || pc.u_twin.y != 0) {
    u = (u & ~(pc.u_twin.x * 8)) | ((pc.u_twin.z & pc.u_twin.x) * 8);
    v = (v & ~(pc.u_twin.y * 8)) | ((pc.u_twin.w & pc.u_twin.y) * 8);
  } else {
    u = clamp(u, v_limits.x, v_limits.z);
    v = clamp(v, v_limits.y, v_limits.w);
  }
  if (v_depth == 0) {
    uint hw = vram_at(v_tpage.x + u / 4, v_tpage.y + v);
    int index = int((hw >> uint((u & 3) * 4)) & 15u);
    return vram_at(v_clut.x + index, v_clut.y);
  }
  if (v_depth == 1) {
    uint hw = vram_at(v_tpage.x + u / 2, v_tpage.y + v);
    int index = int((hw >> uint((u & 1) * 8)) & 255u);
    return vram_at(v_clut.x + index, v_clut.y);
  }
  return vram_at(v_tpage.x + u, v_tpage.y + v);
}

// Texel components in 5-bit units.
vec3 colour_of(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }

void main() {
  vec2 uv = v_persp != 0 ? v_uvp : v_uv;
  vec3 colour;
  bool stp;
  if (pc.u_filter == 0) {
    uint t = texel(ivec2(floor(uv)));
    if (t == 0u)
      discard;
    colour = colour_of(t);
    stp = (t & 0x8000u) != 0u;
  } else {
    uv += vec2(pc.u_shift);
    vec2 base = floor(uv);
    vec2 f = uv - base - 0.5;
    ivec2 b = ivec2(base);
    ivec2 step = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
    vec2 a = abs(f);
    uint t0 = texel(b);
    if (t0 == 0u)
      discard;
    uint t1 = texel(b + ivec2(step.x, 0));
    uint t2 = texel(b + ivec2(0, step.y));
    uint t3 = texel(b + step);
    float w0 = (1.0 - a.x) * (1.0 - a.y);
    float w1 = t1 == 0u ? 0.0 : a.x * (1.0 - a.y);
    float w2 = t2 == 0u ? 0.0 : (1.0 - a.x) * a.y;
    float w3 = t3 == 0u ? 0.0 : a.x * a.y;
    float sum = w0 + w1 + w2 + w3;
    colour = (colour_of(t0) * w0 + colour_of(t1) * w1 + colour_of(t2) * w2 + colour_of(t3) * w3) / sum;
    float s = (float(t0 >> 15) * w0 + float(t1 >> 15) * w1 + float(t2 >> 15) * w2 + float(t3 >> 15) * w3) / sum;
    stp = s >= 0.5;
  }
  if ((pc.u_semipass == 1 && stp) || (pc.u_semipass == 2 && !stp))
    discard;
  // Modulation as the GPU does it: texel times colour byte over 128, at most 31. Written on the
  // upload scale (c << 3), so the pack pass returns c exactly.
  if (v_raw == 0)
    colour = min(floor(colour * floor(v_col.rgb * 255.0 + 1.0 / 8192.0) / 128.0), vec3(31.0));
  o_col = vec4(colour * 8.0 / 255.0, (stp || pc.u_maskset == 1) ? 1.0 : 0.0);
}
