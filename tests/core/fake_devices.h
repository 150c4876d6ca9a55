// Scripted devices for the scheduler tests: every neighbour the cycle counter calls, with events
// at chosen cycles and a log of every call, so the tests can check the catch-up step by step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

enum Device { Sio, Cdrom, Dma, Timers, Irq, Spu, kDeviceCount };

struct Call {
  std::string what;   // "sio_advance", "service", ...
  uint32_t n;         // cycles advanced (0 for calls without an argument)
  uint64_t at;        // the counter when the call was made
  bool operator==(const Call &) const = default;
};

struct State {
  // Absolute counter value of each device's next event; UINT64_MAX for none.
  uint64_t event_at[kDeviceCount];
  // Distances the idle skip sees with I_MASK (absolute cycles as above); UINT64_MAX for none.
  uint64_t dma_irq_at;
  std::vector<Call> log;
  bool log_service = true; // log interrupts_service_scheduled_events
  // Runs inside sio_advance, e.g. a device touching registers during its own advance.
  std::function<void()> on_sio_advance;
  int netplay = 0, selfcheck = 0, in_exception = 0;
  int resync_calls = 0;
};

State &state();
void reset();  // no events, empty log, every flag clear
uint32_t distance(uint64_t at);  // the u32 query answer for an absolute event cycle

}  // namespace fake
