/* The shell of the boot test: prints through all three call vectors, takes two system calls
 * through the BIOS's exception handler and returns 3. */
#include "bios.h"

int main(void) {
  printf("shell: hello from %s\n", "the shell");
  b0_puts("shell: b0 puts");
  putchar('!');
  putchar('\n');
  const unsigned first = SystemCall0();
  const unsigned second = SystemCall0();
  printf("shell: system calls %u %u\n", first, second);
  const unsigned old = ChangeClearRCnt(1, 7);
  const unsigned now = ChangeClearRCnt(1, 0);
  printf("shell: c0 %u %u\n", old, now);
  printf("shell: %d %x %08X\n", -42, 0xbeefu, 0x12ABu);
  return 3;
}
