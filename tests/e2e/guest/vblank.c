/* Counts VBlanks through the BIOS's VBlank event while a register check runs: every VBlank
 * interrupt lands in the middle of code that holds a known value in every register. */
#include "bios.h"

#define FRAMES 8
#define BURST 1000 /* iterations of one check; a burst lasts well under a frame */

/* Fills the registers with patterns and checks them `iterations` times; 0, or the number of the
 * first register found changed (32 hi, 33 lo). */
unsigned regcheck_burst(unsigned iterations);

int main(void) {
  const unsigned ev = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(ev);
  unsigned seen = 0, bursts = 0, bad = 0;
  while (seen < FRAMES) {
    const unsigned r = regcheck_burst(BURST);
    if (r && !bad)
      bad = r;
    ++bursts;
    if (TestEvent(ev))
      ++seen;
  }
  printf("vblank: %u events in %u bursts, first changed register %u\n", seen, bursts, bad);
  CloseEvent(ev);
  return 0;
}
