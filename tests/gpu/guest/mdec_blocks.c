/* Two MDEC blocks the tests know pixel by pixel, sent through the data port the way a program
 * without DMA does it: the tables, a decode command and its words, then the output words read
 * back into `out`. main returns 0 when every wait for output ended. */
typedef unsigned int u32;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))
#define MDEC_DATA IO32(0x1820u)
#define MDEC_CTRL IO32(0x1824u)
#define OUT_EMPTY 0x80000000u

u32 out[32]; /* two 8-bit monochrome blocks of 64 bytes */
u32 failed;

static void fill_words(u32 command, u32 word, u32 count) {
  MDEC_DATA = command;
  for (u32 i = 0; i < count; ++i)
    MDEC_DATA = word;
}

static void read_block(u32 *dst) {
  for (u32 n = 0; MDEC_CTRL & OUT_EMPTY; ++n)
    if (n > 100000u) {
      failed = 1;
      return;
    }
  for (u32 i = 0; i < 16; ++i)
    dst[i] = MDEC_DATA;
}

int main(void) {
  MDEC_CTRL = 0x80000000u;                   /* reset */
  fill_words(0x40000000u, 0x03030303u, 16); /* every quantiser entry 3 */
  fill_words(0x60000000u, 0x80008000u, 32); /* every table entry 8000h */
  /* Signed 8-bit: padding, DC 341 at scale 8, AC 341 at scan 2, end. */
  MDEC_DATA = 0x2C000002u;
  MDEC_DATA = 0x2155FE00u;
  MDEC_DATA = 0xFE000555u;
  read_block(out);
  /* Unsigned 8-bit through 4000h on the diagonal, every quantiser entry 255: padding, DC 0 at
   * scale 63, AC 511 at scan 4 (run 3), end. */
  fill_words(0x40000000u, 0xFFFFFFFFu, 16);
  MDEC_DATA = 0x60000000u;
  for (u32 i = 0; i < 32; ++i) /* halfword 2i is entry (2i / 8, 2i % 8), halfword 2i + 1 the next */
    MDEC_DATA = ((2 * i) % 9 == 0 ? 0x4000u : 0) | ((2 * i + 1) % 9 == 0 ? 0x40000000u : 0);
  MDEC_DATA = 0x28000002u;
  MDEC_DATA = 0xFC00FE00u;
  MDEC_DATA = 0xFE000DFFu;
  read_block(out + 16);
  return (int)failed;
}
