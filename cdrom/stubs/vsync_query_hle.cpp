// Stand-in for cdrom/vsync_query_hle (the VSync-query replacement) until it is built: sites are dropped.
#include "cdrom/vsync_query_hle.h"

extern "C" void psx_vsync_query_hle_add_event_horizon_site(uint32_t) {}
extern "C" void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t) {}
