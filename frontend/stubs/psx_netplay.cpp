// Stand-in for frontend/psx_netplay until it is built: no session.
#include "frontend/psx_netplay.h"

extern "C" {
int psx_netplay_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
void psx_netplay_poll_snap(CPUState *, uint32_t) {}
}
