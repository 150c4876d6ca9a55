// Stand-in for ramcode/autocompile (the autocompile service) until it is built: never degraded.
#include "ramcode/autocompile.h"

extern "C" const char *autocompile_degraded_reason(void) { return nullptr; }


extern "C" void autocompile_shutdown(void) {}
