// Stand-in for gpu/gpu_pgxp (perspective-correct texturing) until it is built: affine texturing only.
extern "C" void gpu_texture_correction_set(int) {}
