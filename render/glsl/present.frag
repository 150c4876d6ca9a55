#version 330
// 0: the texture's own filter; 1: sharp bilinear; 2: Catmull-Rom from nine bilinear taps.
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
in vec2 v_uv;
out vec4 frag;

vec4 sharp_bilinear() {
  vec2 scale = max(u_sharp_scale, vec2(1.0));
  vec2 t = v_uv * u_tex_size;
  vec2 tf = floor(t);
  vec2 cd = (t - tf) - 0.5;
  vec2 band = 0.5 - 0.5 / scale;
  vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
  vec2 uv = (tf + f) / u_tex_size;
  uv = clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
  return texture(u_tex, uv);
}

vec4 bicubic() {
  vec2 sp = v_uv * u_tex_size;
  vec2 t1 = floor(sp - 0.5) + 0.5;
  vec2 f = sp - t1;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (-0.5 + 0.5 * f);
  vec2 w12 = w1 + w2;
  vec2 t0 = (t1 - 1.0) / u_tex_size;
  vec2 t12 = (t1 + w2 / w12) / u_tex_size;
  vec2 t3 = (t1 + 2.0) / u_tex_size;
  vec4 c = vec4(0.0);
  c += texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y;
  c += texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y;
  c += texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y;
  c += texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y;
  c += texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y;
  c += texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y;
  c += texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y;
  c += texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y;
  c += texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;
  return c;
}

void main() {
  if (u_sharp == 1)
    frag = sharp_bilinear();
  else if (u_sharp == 2)
    frag = bicubic();
  else
    frag = texture(u_tex, v_uv);
}
