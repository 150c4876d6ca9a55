/* The shell of the product's boot test: prints a line, leaves a marker on its stack and ends the
 * run (a jump to address 0 ends the top-level dispatch), so that the product reaches its exit
 * trace. */
#include "bios.h"

int main(void) {
  volatile unsigned marker[4] = {0x5AFE0001u, 0x5AFE0002u, 0x5AFE0003u, 0x5AFE0004u};
  printf("shell: ending the run %x\n", marker[0]);
  __asm__ volatile(".set push\n.set noreorder\njr $zero\nnop\n.set pop\n" ::: "memory");
  return marker[1];
}
