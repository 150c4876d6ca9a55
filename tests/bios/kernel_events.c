/* Kernel events: the event control blocks behind the table of tables (word 0x120, size at 0x124)
 * and the B0 functions 07h-0Dh over them. A handle is 0xF1000000 | index; the functions that take
 * one use its low 16 bits and answer 0 for an index past the last block. */
#include "kernel.h"

#define RAM32(a) (*(volatile u32 *)(0x80000000u | (a)))

KEvcb k_events[K_EVENTS];

void k_events_init(void) {
  RAM32(K_TOT_EVCB) = (u32)k_events;
  RAM32(K_TOT_EVCB_SIZE) = sizeof k_events;
}

static u32 k_event_count(void) { return RAM32(K_TOT_EVCB_SIZE) / sizeof(KEvcb); }

/* The block of a handle; null past the last block. */
static volatile KEvcb *k_event(u32 handle) {
  const u32 i = handle & 0xFFFFu;
  if (i >= k_event_count())
    return 0;
  return (volatile KEvcb *)RAM32(K_TOT_EVCB) + i;
}

/* Every enabled block of the class and spec is marked delivered, or has its handler called. */
u32 k_deliver_event(u32 class_id, u32 spec) {
  const u32 n = k_event_count();
  volatile KEvcb *ev = (volatile KEvcb *)RAM32(K_TOT_EVCB);
  for (u32 i = 0; i < n; ++i) {
    if (ev[i].status != K_EV_ENABLED || ev[i].class_id != class_id || ev[i].spec != spec)
      continue;
    if (ev[i].mode == K_EV_MODE_MARK)
      ev[i].status = K_EV_DELIVERED;
    else if (ev[i].mode == K_EV_MODE_CALL && ev[i].handler)
      k_call_event_handler(ev[i].handler);
  }
  return 0;
}

u32 k_open_event(u32 class_id, u32 spec, u32 mode, u32 handler) {
  const u32 n = k_event_count();
  volatile KEvcb *ev = (volatile KEvcb *)RAM32(K_TOT_EVCB);
  for (u32 i = 0; i < n; ++i) {
    if (ev[i].status != K_EV_FREE)
      continue;
    ev[i].class_id = class_id;
    ev[i].spec = spec;
    ev[i].mode = mode;
    ev[i].handler = handler;
    ev[i].status = K_EV_DISABLED;
    return K_EVENT_HANDLE | i;
  }
  return 0xFFFFFFFFu;
}

u32 k_close_event(u32 handle) {
  volatile KEvcb *ev = k_event(handle);
  if (!ev)
    return 0;
  ev->status = K_EV_FREE;
  return 1;
}

/* Waits until the event is delivered and re-arms it; 0 at once for an event that is not enabled. */
u32 k_wait_event(u32 handle) {
  volatile KEvcb *ev = k_event(handle);
  if (!ev)
    return 0;
  for (;;) {
    const u32 s = ev->status;
    if (s == K_EV_DELIVERED)
      break;
    if (s != K_EV_ENABLED)
      return 0;
  }
  ev->status = K_EV_ENABLED;
  return 1;
}

u32 k_test_event(u32 handle) {
  volatile KEvcb *ev = k_event(handle);
  if (!ev || ev->status != K_EV_DELIVERED)
    return 0;
  ev->status = K_EV_ENABLED;
  return 1;
}

/* A block in use takes the new status; a free one stays free. */
static u32 k_set_event_status(u32 handle, u32 status) {
  volatile KEvcb *ev = k_event(handle);
  if (!ev)
    return 0;
  if (ev->status != K_EV_FREE)
    ev->status = status;
  return 1;
}

u32 k_enable_event(u32 handle) { return k_set_event_status(handle, K_EV_ENABLED); }

u32 k_disable_event(u32 handle) { return k_set_event_status(handle, K_EV_DISABLED); }
