/* Poll loops for the idle fast-forward: each waits for a VBlank with TestEvent. wait_plain polls
 * and nothing else, wait_status reads registers whose values hold between device events (GPUSTAT,
 * the interrupt status); the others also read a counter that ticks every cycle, store to RAM,
 * store to the scratchpad or count in a register each time round, so no two of their polls begin
 * alike. */
#include "bios.h"

#define T1_COUNT (*(volatile unsigned *)0x1F801110u)
#define SCRATCH (*(volatile unsigned *)0x1F800000u)
#define GPUSTAT (*(volatile unsigned *)0x1F801814u)
#define I_STAT (*(volatile unsigned *)0x1F801070u)

#ifndef ROUNDS
#define ROUNDS 3
#endif

volatile unsigned stored;

__attribute__((noinline)) void wait_plain(unsigned ev) {
  while (!TestEvent(ev)) {
  }
}

__attribute__((noinline)) unsigned wait_status(unsigned ev) {
  unsigned s = 0;
  while (!TestEvent(ev))
    s = GPUSTAT ^ I_STAT;
  return s;
}

__attribute__((noinline)) unsigned wait_timer(unsigned ev) {
  unsigned t = 0;
  while (!TestEvent(ev))
    t += T1_COUNT & 1u;
  return t;
}

__attribute__((noinline)) void wait_store(unsigned ev) {
  while (!TestEvent(ev))
    stored = stored + 1u;
}

__attribute__((noinline)) unsigned wait_scratch(unsigned ev) {
  unsigned n = 0;
  while (!TestEvent(ev))
    SCRATCH = ++n;
  return n;
}

__attribute__((noinline)) unsigned wait_count(unsigned ev) {
  unsigned n = 0;
  while (!TestEvent(ev))
    n++;
  return n;
}

int main(void) {
  const unsigned ev = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(ev);
  unsigned timer = 0, scratch = 0, count = 0, status = 0;
  for (int i = 0; i < ROUNDS; i++) {
    wait_plain(ev);
    status ^= wait_status(ev);
    timer += wait_timer(ev);
    wait_store(ev);
    scratch += wait_scratch(ev);
    count += wait_count(ev);
  }
  CloseEvent(ev);
  printf("poll: %u %u %u %u %08x\n", timer, stored, scratch, count, status);
  return 0;
}
