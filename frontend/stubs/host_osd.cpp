// Stand-in for frontend/host_osd (the on-screen display) until it is built: only the volume, 100 at start.
#include "frontend/host_osd.h"

namespace {
int s_volume = 100;
}

extern "C" {
int host_volume_get(void) { return s_volume; }
void host_volume_set(int v) { s_volume = v < 0 ? 0 : v > 100 ? 100 : v; }
}
