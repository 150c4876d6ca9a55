#version 450
// Untextured fragment: the interpolated colour; alpha carries the mask bit.
layout(location = 0) noperspective in vec4 v_col;
layout(location = 0) out vec4 o_col;

void main() { o_col = v_col; }
