#version 330
// The upscaled pixel at the top-left sub-position back to 16 bits.
uniform sampler2D u_hr;
uniform int u_scale;
out uint frag;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 c = texelFetch(u_hr, p * u_scale, 0);
  uvec3 n = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
  frag = n.r | (n.g << 5u) | (n.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
