// Stand-in for ramcode/autocompile (the autocompile service) until it is built: never degraded,
// nothing configured, every compile request refused.
#include "ramcode/autocompile.h"

extern "C" {
const char *autocompile_degraded_reason(void) { return nullptr; }
int autocompile_configured(void) { return 0; }
int autocompile_request(void) { return 0; }
int autocompile_busy(void) { return 0; }
void autocompile_poll_main(void) {}
void autocompile_shutdown(void) {}
}
