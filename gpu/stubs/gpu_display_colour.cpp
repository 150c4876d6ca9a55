// Stand-in for gpu/gpu_display_colour (screen colour models, perspective texturing) until it is built: raw colours.
#include <cstdint>

extern "C" {
void gpu_texture_correction_set(int) {}
void gpu_set_screen_kind(int) {}
}
