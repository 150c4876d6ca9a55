#version 330
// Untextured vertices in native VRAM pixels onto the upscaled target (or a wide one).
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
noperspective out vec4 v_col;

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
  v_col = a_col;
  float xb = stretch(a_pos.x);
  gl_Position = vec4((xb + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
