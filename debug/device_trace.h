/* The device-event trace: every interrupt request with its line and detail. Off unless armed.
 * Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEVICE_TRACE_H
#define FERRULE_DEBUG_DEVICE_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEVICE_TRACE_SIZE 1048576u

typedef struct DeviceTraceEvent {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t source; /* interrupt line: 0 vblank ... 10 pio */
  uint32_t value;  /* the detail given with the request */
} DeviceTraceEvent;

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_reset(void);
/* When armed, appends an event and returns its frame; 0 when not armed. */
uint32_t device_trace_note(uint32_t source, uint32_t value);
/* Copies the last min(total, ring size, count) events, oldest first; returns how many. */
uint32_t device_trace_get(DeviceTraceEvent *out, uint32_t count);
const char *device_source_str(uint32_t source);

#ifdef __cplusplus
}
#endif
#endif
