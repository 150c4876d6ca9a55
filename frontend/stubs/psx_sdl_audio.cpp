// Stand-in for frontend/psx_sdl_audio (the audio device and pump) until it is built: no device;
// the pump renders nothing and notes its call (as a render event of the audio trace too).
#include "frontend/psx_sdl_audio.h"

#include "debug/audio_trace.h"
#include "frontend/stubs/stub_calls.h"

struct RabState {
  int unused;
};

extern "C" {
uint32_t sdl_audio_device;
int16_t sdl_audio_buf[2048 * 2];
RabState s_drc;
bool s_drc_ready;
int s_audio_gate;
int sdl_audio_fadein_left;
int g_audio_unmute_resync;

void sdl_audio_pump(bool sink) {
  frontend_stub_note(sink ? "audio_pump(sink)" : "audio_pump");
  audio_trace_event(AUDIO_EV_RENDER, 0, 0);
}
bool audio_legacy_mode(void) { return false; }
int psx_sdl_audio_queue(uint32_t, const void *, uint32_t) { return -1; }
void psx_sdl_audio_lock(uint32_t) {}
void psx_sdl_audio_unlock(uint32_t) {}
void rab_push(RabState *, const int16_t *, int) { frontend_stub_note("rab_push"); }
}
