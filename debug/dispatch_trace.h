/* Records of guest dispatches that nobody could run, for the run report and the debug commands.
 * Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DISPATCH_TRACE_H
#define FERRULE_DEBUG_DISPATCH_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UnknownDispatchRecord {
  uint64_t seq;
  uint32_t addr;  /* the dispatched guest address */
  uint32_t phys;  /* addr & 0x1FFFFFFF */
  uint32_t ra, a0, a1;
  uint32_t frame; /* low 32 bits of the frame counter */
} UnknownDispatchRecord;

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
/* Copies the record in slot index & 0xFFFF. */
void crash_trace_unknown_get(UnknownDispatchRecord *out, uint32_t index);
uint64_t crash_trace_unknown_seq_get(void);
/* Distinct physical addresses counted in the hit table. */
int crash_trace_unknown_unique_get(void);

#ifdef __cplusplus
}
#endif
#endif
