#version 330
// Keeps the fragments whose alpha (the mask bit) is set; the stencil does the rest.
uniform sampler2D u_src;
out vec4 frag;
void main() {
  vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy), 0);
  if (c.a < 0.5)
    discard;
  frag = vec4(0.0);
}
