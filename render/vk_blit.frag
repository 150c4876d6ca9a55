#version 450
// Blit fragment: the source texel under this target pixel, exactly; STP is source alpha.
layout(set = 0, binding = 0) uniform sampler2D u_src;
layout(push_constant) uniform BlitPushConstants {
  float u_shift;
  int u_stp_pass; // 1 drops STP texels, 2 drops the others
  int u_maskset;
  int u_src_div;  // target pixels per source texel
  ivec2 u_src_off;
  layout(offset = 32) ivec4 dst_rect;
} pc;
layout(location = 0) out vec4 o_col;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) / pc.u_src_div + pc.u_src_off;
  vec4 s = texelFetch(u_src, p, 0);
  bool stp = s.a >= 0.5;
  if ((pc.u_stp_pass == 1 && stp) || (pc.u_stp_pass == 2 && !stp))
    discard;
  o_col = vec4(s.rgb, (stp || pc.u_maskset != 0) ? 1.0 : 0.0);
}
