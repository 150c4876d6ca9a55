#version 330
// Textured vertices (80 bytes): uv affine and, with q > 0, perspective-correct.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
noperspective out vec2 v_uv;
smooth out vec2 v_uv_p;
noperspective out vec4 v_col;
flat out int v_persp;
flat out ivec2 v_page;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out int v_semi;
flat out ivec4 v_limits;

float stretch(float xb) {
  if (u_xscale < 0.0) {
    float k = -u_xscale;
    float h = u_xhalf / k;
    float l = u_xcenter - h;
    float r = u_xcenter + h;
    if (xb < l)
      return l + (xb - l) * k;
    if (xb > r)
      return r + (xb - r) * k;
    return xb;
  }
  return (xb - u_xcenter) * u_xscale + u_xcenter;
}

void main() {
  v_uv = a_uv;
  v_uv_p = a_uv;
  v_col = a_col;
  v_persp = a_q > 0.0 ? 1 : 0;
  v_page = ivec2(floor(a_tpage + 0.5));
  v_clut = ivec2(floor(a_clut + 0.5));
  v_depth = int(floor(a_depth + 0.5));
  v_raw = int(floor(a_raw + 0.5));
  v_semi = int(floor(a_semi + 0.5));
  v_limits = ivec4(floor(a_limits + 0.5));
  float xb = stretch(a_pos.x);
  vec2 ndc = vec2((xb + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0);
  float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
  gl_Position = vec4(ndc * w, 0.0, w);
}
