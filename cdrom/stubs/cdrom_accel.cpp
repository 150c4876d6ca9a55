// Stand-in for cdrom/cdrom_accel (load acceleration) until it is built: no post-load boost.
#include "core/snapshot_hooks.h"

extern "C" void cdrom_accelerate_after_savestate(void) {}
