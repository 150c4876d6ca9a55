// Stand-in for the post-load boost and the forced re-insert of cdrom/cdrom_speed until they are
// built: no boost, no re-insert.
#include "cdrom/cdrom.h"

extern "C" {
void cdrom_savestate_boost_vblank(void) {}
int cdrom_savestate_cd_wait_active(void) { return 0; }
void debug_force_cd_reinsert(void) {}
}
