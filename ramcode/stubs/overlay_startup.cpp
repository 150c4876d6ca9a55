// Stand-in for ramcode/overlay_startup (the start-up overlay worker's work) until it is built: nothing to prepare.
#include <cstdint>

extern "C" void overlay_startup_work(void) {}
