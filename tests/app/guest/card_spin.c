/* The shell of the signal test: saves one card frame, then keeps running until the process is
 * told to stop. */
#include "bios.h"
#include "card_save.h"

int main(void) {
  const unsigned char end = card_save_frame();
  printf("shell: card saved, end byte %x\n", end);
  for (;;) {
  }
  return 0;
}
