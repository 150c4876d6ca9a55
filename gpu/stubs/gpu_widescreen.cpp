// Stand-in for gpu/gpu_widescreen (the widescreen engine's frame state) until it is built: projections are not counted.
#include <cstdint>

extern "C" void psx_ws_note_gte_project(uint32_t) {}
