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

// Counts in the cycles timers_advance banked (before the state is read or changed outside the
// counters' own code), and drops them (the state is replaced: a reset or a snapshot load).
extern "C" void timers_settle(void);
extern "C" void timers_owed_forget(void);
