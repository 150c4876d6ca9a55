// Stand-in for cdrom/load_accel (warm CD routes of load acceleration) until it is built: no route is served.
#include <cstdint>

extern "C" void cdrom_register_warm_route(uint32_t, const uint32_t *, int, int) {}
