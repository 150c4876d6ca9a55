// Stand-in for core/boot_state (snapshot format) until it is built: no boot capture is ever armed.
#include "core/boot_state.h"

extern "C" void boot_state_trigger_capture(CPUState *) {}
