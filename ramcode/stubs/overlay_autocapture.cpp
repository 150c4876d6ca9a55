// Stand-in for ramcode/overlay_autocapture (periodic autocapture) until it is built: captures nothing.
#include "ramcode/overlay_autocapture.h"

extern "C" void overlay_autocapture_tick(void) {}
