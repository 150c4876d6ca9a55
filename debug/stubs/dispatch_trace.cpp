// Stand-in for debug/dispatch_trace (unknown-dispatch records) until it is built: records nothing.
#include "debug/dispatch_trace.h"

#include <cstring>

extern "C" {
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void crash_trace_unknown_get(UnknownDispatchRecord *out, uint32_t) {
  if (out) std::memset(out, 0, sizeof *out);
}
uint64_t crash_trace_unknown_seq_get(void) { return 0; }
int crash_trace_unknown_unique_get(void) { return 0; }
}
