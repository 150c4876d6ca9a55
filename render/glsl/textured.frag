#version 330
// Texels, CLUT entries and the STP bit straight from the raw 16-bit VRAM.
uniform usampler2D u_vram;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;
noperspective in vec2 v_uv;
smooth in vec2 v_uv_p;
noperspective in vec4 v_col;
flat in int v_persp;
flat in ivec2 v_page;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in int v_semi;
flat in ivec4 v_limits;
out vec4 frag;
out vec4 blend_factor;

uint vram_at(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

// Limits narrower than the page clamp the coordinate before it wraps, so that a filter tap left
// of texel 0 stays at texel 0 instead of wrapping to the far edge.
int limit(int t, int lo, int hi) { return hi - lo < 255 ? clamp(t, lo, hi) : clamp(t & 255, lo, hi); }

uint fetch(int iu, int iv) {
  int u, v;
  if (u_twin.x != 0 || u_twin.y != 0) {
    u = iu & 255;
    v = iv & 255;
    u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
    v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
  } else {
    u = limit(iu, v_limits.x, v_limits.z);
    v = limit(iv, v_limits.y, v_limits.w);
  }
  // One page read for every depth (4-bit: u >> 2, 8-bit: u >> 1, 15-bit: u), then the CLUT read
  // for the indexed depths: the same two reads whichever depth, which keeps a software driver's
  // shading from running all three paths.
  int shift = 2 - v_depth;
  uint p = vram_at(v_page.x + (u >> shift), v_page.y + v);
  int bits = 16 >> shift; // 4 or 8 for the indexed depths
  uint index = (p >> uint((u & ((1 << shift) - 1)) * bits)) & uint((1 << bits) - 1);
  uint entry = vram_at(v_clut.x + int(index), v_clut.y);
  return shift == 0 ? p : entry;
}

// The 5-bit channels of a texel.
vec3 colour_of(uint raw) { return vec3(float(raw & 31u), float((raw >> 5) & 31u), float((raw >> 10) & 31u)); }

void main() {
  vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
  vec3 colour;
  bool stp;
  if (u_filter == 0) {
    uint raw = fetch(int(floor(uv.x)), int(floor(uv.y)));
    if (raw == 0u)
      discard;
    colour = colour_of(raw);
    stp = (raw & 0x8000u) != 0u;
  } else {
    uv += u_shift;
    vec2 iuv = floor(uv);
    vec2 f = (uv - iuv) - 0.5;
    int sx = f.x < 0.0 ? -1 : 1;
    int sy = f.y < 0.0 ? -1 : 1;
    f = abs(f);
    int iu = int(iuv.x);
    int iv = int(iuv.y);
    uint c00 = fetch(iu, iv);
    if (c00 == 0u)
      discard;
    uint c10 = fetch(iu + sx, iv);
    uint c01 = fetch(iu, iv + sy);
    uint c11 = fetch(iu + sx, iv + sy);
    float w00 = (1.0 - f.x) * (1.0 - f.y);
    float w10 = c10 == 0u ? 0.0 : f.x * (1.0 - f.y);
    float w01 = c01 == 0u ? 0.0 : (1.0 - f.x) * f.y;
    float w11 = c11 == 0u ? 0.0 : f.x * f.y;
    float sum = w00 + w10 + w01 + w11;
    colour = (colour_of(c00) * w00 + colour_of(c10) * w10 + colour_of(c01) * w01 + colour_of(c11) * w11) / sum;
    float s = (float(c00 >> 15) * w00 + float(c10 >> 15) * w10 + float(c01 >> 15) * w01 + float(c11 >> 15) * w11) / sum;
    stp = s >= 0.5;
  }
  if (u_semipass == 1 && stp)
    discard;
  if (u_semipass == 2 && !stp)
    discard;
  // Modulation in the console's integers: (c x m) >> 7 of the 8-bit factor m, at most 31; then
  // each channel as the upscaled target holds 5-bit values, c x 8 / 255.
  if (v_raw == 0)
    colour = min(floor(colour * floor(v_col.rgb * 255.0 + 1.0 / 8192.0) / 128.0), vec3(31.0));
  colour *= 8.0 / 255.0;
  float factor = 0.0;
  if (u_semimode == 4 && v_semi != 0 && stp) {
    if (v_semi == 1) {
      factor = 0.5;
      colour *= 0.5;
    } else if (v_semi == 2) {
      factor = 1.0;
    } else if (v_semi == 4) {
      factor = 1.0;
      colour *= 0.25;
    }
  }
  frag = vec4(colour, (stp || u_maskset == 1) ? 1.0 : 0.0);
  blend_factor = vec4(0.0, 0.0, 0.0, factor);
}
