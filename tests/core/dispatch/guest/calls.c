/* The shell of the call-mode run: calls_run with the word the test leaves at 0x80100000 (1: end
 * at an address nobody can run), then the results on the text ring. */
#include "bios.h"

extern unsigned calls_result[4];
unsigned calls_run(unsigned fatal);

int main(void) {
  const unsigned fatal = *(volatile unsigned *)0x80100000u;
  calls_run(fatal);
  printf("calls: %u %u %u\n", calls_result[0], calls_result[1], calls_result[2]);
  return 0;
}
