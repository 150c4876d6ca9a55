#version 450
// Untextured vertex: VRAM pixel position to clip space; the colour is not perspective-corrected.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
layout(push_constant) uniform GeoPushConstants {
  float u_shift; // 0.5 / scale - 1/64
  float u_xoff;  // horizontal translation, VRAM pixels
  float u_xhalf; // half the target width, VRAM pixels
} pc;
layout(location = 0) noperspective out vec4 v_col;

void main() {
  v_col = a_col;
  gl_Position = vec4((a_pos.x + pc.u_shift + pc.u_xoff) / pc.u_xhalf - 1.0, (a_pos.y + pc.u_shift) / 256.0 - 1.0,
                     0.0, 1.0);
}
