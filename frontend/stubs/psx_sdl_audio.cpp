// Stand-in for frontend/psx_sdl_audio (the audio device and its pump) until it is built: no device, nothing pumped.
#include "frontend/stubs/pending_decls.h"

extern "C" {
uint32_t sdl_audio_device;
void sdl_audio_pump_midframe(void) {}
void psx_sdl_audio_clear(void) {}
void psx_sdl_audio_close(uint32_t) {}
}
