// Stand-in for ramcode/ws_sites (widescreen site classification of RAM code) until it is built: no sites.
#include "ramcode/ws_sites.h"

extern "C" {
int32_t ws_cull_site(uint32_t) { return 0; }
int32_t ws_bltz_cull_site(uint32_t) { return 0; }
int32_t ws_backdrop_site(uint32_t, int32_t *value) {
  if (value) *value = 0;
  return 0;
}
}
