// Stand-in for frontend/host_osd (the on-screen display) until it is built: draws nothing, keeps
// the volume and notes each message.
#include "frontend/host_osd.h"

#include <algorithm>
#include <string>

#include "frontend/stubs/stub_calls.h"

namespace {
int s_volume = 100;
}

extern "C" {
void host_osd_push(const char *text, int) {
  if (text && *text)
    frontend_stub_note((std::string("osd:") + text).c_str());
}
int host_osd_set_status(const char *text) { return text && *text ? (int)std::string(text).size() : 0; }
int host_volume_get(void) { return s_volume; }
void host_volume_set(int v) { s_volume = std::clamp(v, 0, 100); }
int host_volume_adjust(int delta) {
  host_volume_set(s_volume + delta);
  return s_volume;
}
void host_osd_draw_sdl(SDL_Renderer *) {}
int host_osd_present_done(void) { return 0; }
}
