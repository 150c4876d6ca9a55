#version 330
noperspective in vec4 v_col;
out vec4 frag;
// The colour cut to 8 bits with half a step added, as the console cuts its interpolated colour,
// then to the 5 bits it writes (and blends), held as c x 8 / 255 as the textured pixels are.
void main() { frag = vec4(floor(floor(v_col.rgb * 255.0 + 0.5) / 8.0) * (8.0 / 255.0), v_col.a); }
