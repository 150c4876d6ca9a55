#version 330
noperspective in vec4 v_col;
out vec4 frag;
// The colour cut to 8 bits (the console's planes come with half their last unit added, which
// keeps floating-point error from falling under a step), then to the 5 bits the console writes
// (and blends), held as c x 8 / 255 as the textured pixels are.
void main() { frag = vec4(floor(floor(v_col.rgb * 255.0 + 1.0 / 8192.0) / 8.0) * (8.0 / 255.0), v_col.a); }
