/* VBlank waits as games write them: a handler the BIOS calls at each VBlank bumps a counter in
 * RAM, and wait_counter polls that word until it changes; wait_event polls TestEvent on a second
 * event of the same VBlank. Each round waits a whole frame each way. */
#include "bios.h"

#ifndef ROUNDS
#define ROUNDS 4
#endif

volatile unsigned vsync_count;

static void on_vblank(void) { vsync_count = vsync_count + 1u; }

__attribute__((noinline)) unsigned wait_counter(void) {
  const unsigned old = vsync_count;
  while (vsync_count == old) {
  }
  return vsync_count;
}

__attribute__((noinline)) void wait_event(unsigned ev) {
  while (!TestEvent(ev)) {
  }
}

int main(void) {
  const unsigned counter = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_CALL, on_vblank);
  const unsigned mark = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(counter);
  EnableEvent(mark);
  unsigned seen = 0;
  for (int i = 0; i < ROUNDS; i++) {
    seen += wait_counter();
    TestEvent(mark); /* the VBlank the counter changed at marked it too */
    wait_event(mark);
  }
  CloseEvent(mark);
  CloseEvent(counter);
  printf("vsync: %u %u\n", vsync_count, seen);
  return 0;
}
