#version 330
// Temporal blend of two captures; mode 1 snaps to the nearer frame where the picture changed.
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
in vec2 v_uv;
out vec4 frag;
void main() {
  vec4 prev = texture(u_prev, v_uv);
  vec4 curr = texture(u_curr, v_uv);
  float a = u_alpha;
  if (u_blend_mode == 1) {
    vec3 d = abs(curr.rgb - prev.rgb);
    float change = max(d.r, max(d.g, d.b));
    float safe = 1.0 - smoothstep(0.08, 0.20, change);
    a = mix(step(0.5, u_alpha), u_alpha, safe);
  }
  frag = mix(prev, curr, a);
}
