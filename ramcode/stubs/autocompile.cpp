// Stand-in for ramcode/autocompile (the autocompile service) until it is built: never degraded.
#include "ramcode/autocompile.h"

extern "C" const char *autocompile_degraded_reason(void) { return nullptr; }

#include "app/stubs/pending_decls.h"

extern "C" void autocompile_shutdown(void) {}
