/* A game's text drawing, often: a function that draws each byte of a Shift-JIS text as an 8 x 8
 * glyph into a small frame in RAM, called for two texts in turn many times (the first has a
 * translation in the benchmark's tables, the second is captured). For the translation's cost
 * against the same run without it. */
#include "bios.h"

static const unsigned char kGreeting[] = {0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD, 0x00};
static const unsigned char kMenu[] = {0x83, 0x81, 0x83, 0x6A, 0x83, 0x85, 0x81, 0x5B, 0x00};
static unsigned char s_frame[64 * 64];

__attribute__((noinline)) unsigned draw_text(const unsigned char *s, unsigned x, unsigned y) {
  unsigned sum = 0;
  for (; s[0] != 0x00 && !(s[0] == 0xFF && s[1] == 0xFF); ++s, x += 8) {
    const unsigned g = s[0];
    for (unsigned r = 0; r < 8; ++r)
      for (unsigned c = 0; c < 8; ++c)
        s_frame[((y + r) & 63u) * 64u + ((x + c) & 63u)] = (unsigned char)((g >> c) & 1u);
    sum += g;
  }
  return sum;
}

int main(void) {
  unsigned total = 0;
  for (unsigned i = 0; i < 4000; ++i) {
    total += draw_text(kGreeting, i & 31u, 0);
    total += draw_text(kMenu, 0, 8);
  }
  for (unsigned i = 0; i < sizeof s_frame; ++i)
    total += s_frame[i] << (i & 7u);
  printf("work: %08x\n", total);
  return 0;
}
