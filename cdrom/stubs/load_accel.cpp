// Stand-in for the rest of load acceleration (warm CD routes, the post-load boost, the forced re-insert) until it is
// built: no route is served, no boost, no re-insert.
#include <cstdint>

#include "cdrom/cdrom.h"

extern "C" {
void cdrom_register_warm_route(uint32_t, const uint32_t *, int, int) {}
void cdrom_accelerate_after_savestate(void) {}
void cdrom_savestate_boost_vblank(void) {}
int cdrom_savestate_cd_wait_active(void) { return 0; }
void debug_force_cd_reinsert(void) {}
}
