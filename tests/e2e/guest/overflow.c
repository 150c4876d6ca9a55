/* The shell of the overflow test: a signed ADD that overflows raises the overflow exception to
 * the BIOS's handler, which counts it and resumes after the instruction; the ADDU beside it
 * wraps. */
#include "bios.h"

unsigned ovf_add(unsigned a, unsigned b, unsigned *wrapped); /* overflow.S */

int main(void) {
  unsigned wrapped = 0, sum = 0;
  const unsigned kept = ovf_add(0x7FFFFFFFu, 1u, &wrapped);
  const unsigned fine = ovf_add(2u, 3u, &sum);
  printf("overflow: %x %x %u\n", kept, wrapped, fine);
  return 0;
}
