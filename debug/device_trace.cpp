// The device-event trace.
#include "debug/device_trace.h"

#include <cstring>

#include "debug/diag_ring.h"
#include "debug/parity_trace.h"

namespace {

DeviceTraceEvent s_ring[DEVICE_TRACE_SIZE];
uint64_t s_seq;
bool s_armed;

}  // namespace

extern "C" {

void device_trace_arm(int on) { s_armed = on != 0; }
int device_trace_is_armed(void) { return s_armed; }
uint64_t device_trace_total(void) { return s_seq; }

void device_trace_reset(void) {
  // Slots past the count were not written since the last reset and are zero already.
  uint64_t used = s_seq < DEVICE_TRACE_SIZE ? s_seq : DEVICE_TRACE_SIZE;
  std::memset(s_ring, 0, (size_t)used * sizeof s_ring[0]);
  s_seq = 0;
}

uint32_t device_trace_note(uint32_t source, uint32_t value) {
  if (__builtin_expect(!s_armed, 1)) return 0;
  DeviceTraceEvent &e = s_ring[s_seq & (DEVICE_TRACE_SIZE - 1)];
  e.seq = s_seq;
  e.cycle = parity_host_cycle();
  e.frame = parity_host_frame();
  e.source = source;
  e.value = value;
  ++s_seq;
  return e.frame;
}

uint32_t device_trace_get(DeviceTraceEvent *out, uint32_t count) {
  return diag_ring_copy_last(out, count, s_ring, s_seq);
}

const char *device_source_str(uint32_t source) {
  static const char *const names[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                      "timer2", "sio0",   "sio1",  "spu",  "pio"};
  return source < sizeof names / sizeof names[0] ? names[source] : "?";
}
}
