// Stand-in for frontend/latency_ring (presentation telemetry) until it is built: records nothing.
#include "frontend/latency_ring.h"

extern "C" void latency_ring_set_present_mode(int) {}
