#version 450
// Blit vertex: six corners of the destination rectangle, no vertex buffer.
layout(push_constant) uniform BlitPushConstants {
  float u_shift;
  int u_stp_pass;
  int u_maskset;
  int u_src_div;
  ivec2 u_src_off;
  layout(offset = 32) ivec4 dst_rect; // x0, y0, x1, y1 in VRAM pixels, end exclusive
} pc;

const vec2 kCorner[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));

void main() {
  vec2 k = kCorner[gl_VertexIndex];
  float x = k.x == 0.0 ? float(pc.dst_rect.x) : float(pc.dst_rect.z);
  float y = k.y == 0.0 ? float(pc.dst_rect.y) : float(pc.dst_rect.w);
  gl_Position = vec4((x + pc.u_shift) / 512.0 - 1.0, (y + pc.u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
