/* Two BIOS threads that hand control to each other with ChangeThread: the boot thread (A) and a
 * thread of its own (B), which waits for a VBlank in each round, so that interrupts strike while
 * it runs. Each keeps its own locals across the switches; B's code finally runs out, which returns
 * control to A. */
#include "bios.h"

#define ROUNDS 4

static unsigned char stack_b[4096] __attribute__((aligned(16)));
static volatile unsigned shared;
static unsigned handle_b;
static unsigned vblank;

static void thread_b(void) {
  unsigned mine = 0xB0B0;
  for (unsigned i = 0; i < ROUNDS; ++i) {
    WaitEvent(vblank);
    printf("B%u ", i);
    shared = shared * 3u + 2u;
    mine += i;
    const unsigned r = ChangeThread(MAIN_THREAD);
    if (r != 1)
      printf("(B got %u) ", r);
  }
  printf("B-end %x\n", mine);
}

int main(void) {
  unsigned mine = 0xA0A0;
  vblank = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(vblank);
  handle_b = OpenThread(thread_b, (unsigned)(stack_b + sizeof stack_b - 16), 0);
  printf("threads: opened %x\n", handle_b);
  for (unsigned i = 0; i < ROUNDS; ++i) {
    printf("A%u ", i);
    shared = shared * 5u + 1u;
    mine += 2u * i;
    const unsigned r = ChangeThread(handle_b);
    if (r != 1)
      printf("(A got %u) ", r);
  }
  printf("\n");
  ChangeThread(handle_b); /* B's loop ends and its code runs out */
  printf("threads: back in A %x, shared %x\n", mine, shared);
  const unsigned closed = CloseThread(handle_b);
  const unsigned reopened = OpenThread(thread_b, 0, 0);
  printf("threads: close %u, reopened %x\n", closed, reopened);
  return 0;
}
