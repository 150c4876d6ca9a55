#version 330
noperspective in vec4 v_col;
out vec4 frag;
// The colour cut to the 8-bit step below, as the console cuts its interpolated colour (the
// small bias keeps exact steps from falling under).
void main() { frag = vec4(floor(v_col.rgb * 255.0 + 0.01) / 255.0, v_col.a); }
