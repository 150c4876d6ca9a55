#version 450
// Untextured fragment: the interpolated colour cut to 8 bits (the console's planes come with half
// their last unit added, which keeps floating-point error from falling under a step), then to the
// 5 bits the console writes, as c x 8 / 255; alpha carries the mask bit.
layout(location = 0) noperspective in vec4 v_col;
layout(location = 0) out vec4 o_col;

void main() { o_col = vec4(floor(floor(v_col.rgb * 255.0 + 1.0 / 8192.0) / 8.0) * (8.0 / 255.0), v_col.a); }
