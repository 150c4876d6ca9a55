/* The shell of the card flush at a returning run: saves one card frame and ends the run. */
#include "bios.h"
#include "card_save.h"

int main(void) {
  const unsigned char end = card_save_frame();
  printf("shell: card saved, end byte %x\n", end);
  __asm__ volatile(".set push\n.set noreorder\njr $zero\nnop\n.set pop\n" ::: "memory");
  return 0;
}
