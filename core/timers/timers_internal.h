// The root counters' state, shared by the counters (timers.cpp) and their snapshot walk
// (timers_snapshot.cpp). C++ only; not part of the module's interface.
#pragma once

#include <cstdint>

#include "core/timers/timers.h"

struct TimersState {
  RootCounter counter[3];
  uint32_t frac[3]; // cycles banked towards the next tick of a divided clock
};
extern TimersState timers_state;
