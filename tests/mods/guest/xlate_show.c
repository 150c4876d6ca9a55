/* A game's text calls and a picture upload, for the text translation: show() is handed two
 * Shift-JIS texts in a0 and a1 and prints the bytes it finds behind each pointer; then a 2 x 2
 * picture goes to VRAM by CPU stores and is read back through GPUREAD. The texts live in the
 * shell's read-only data, which the kernel copies into RAM. */
#include "bios.h"

#define REG(a) (*(volatile unsigned *)(a))
#define GP0 REG(0x1F801810u)
#define GP1 REG(0x1F801814u)

/* "konnichiwa" in hiragana, nul-ended; "tarou" in katakana, ended by FF FF. */
static const unsigned char kGreeting[] = {0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD, 0x00};
static const unsigned char kName[] = {0x83, 0x5E, 0x83, 0x8D, 0x83, 0x45, 0xFF, 0xFF};

static void print_bytes(const char *reg, const unsigned char *p) {
  printf("xlate: %s", reg);
  for (int i = 0; i < 40; ++i) {
    printf(" %02x", p[i]);
    if (p[i] == 0x00)
      break;
    if (p[i] == 0xFF && p[i + 1] == 0xFF) {
      printf(" ff");
      break;
    }
  }
  printf("\n");
}

__attribute__((noinline)) void show(const unsigned char *a, const unsigned char *b) {
  print_bytes("a0", a);
  print_bytes("a1", b);
}

int main(void) {
  show(kGreeting, kName);
  show(kGreeting, kName); /* a second call: the same texts again */

  GP1 = 0x00000000u;
  GP0 = 0xA0000000u;
  GP0 = (32u << 16) | 64u;
  GP0 = (2u << 16) | 2u;
  GP0 = 0x00020001u;
  GP0 = 0x00040003u;
  GP0 = 0xC0000000u;
  GP0 = (32u << 16) | 64u;
  GP0 = (2u << 16) | 2u;
  const unsigned r0 = GP0, r1 = GP0;
  printf("xlate: vram %08x %08x\n", r0, r1);
  return 0;
}
