// Stand-in for the teardown of app/main (shutdown_runtime) until start-up's teardown is built.
#include <cstdio>

#include "frontend/startup_hooks.h"

extern "C" void shutdown_runtime(void) { std::fflush(nullptr); }
