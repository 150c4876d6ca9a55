/* One colour MDEC frame decoded twice, the two ways a program does it, each into VRAM:
 *   - by DMA: the command word through the data port, its parameters by channel 0 in 32-word
 *     blocks, the output by channel 1 one column of macroblocks at a time (16 pixels by the
 *     frame's height, laid out by the channel as 16 x 16 macroblocks) and each column uploaded
 *     at its x from VRAM row 0;
 *   - by the data port: the words written one by one, the output read whenever the status word
 *     shows some, its 8 x 8 blocks put in their place in the frame by the program, and the frame
 *     uploaded from VRAM row 256.
 * The host places the table commands and the decode command in RAM and sets the variables below
 * before the program starts. main returns 0 when every wait ended. */
typedef unsigned int u32;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))
#define GP0 IO32(0x1810u)
#define MDEC_DATA IO32(0x1820u)
#define MDEC_CTRL IO32(0x1824u)
#define DPCR IO32(0x10F0u)
#define MADR(ch) IO32(0x1080u + 16u * (ch))
#define BCR(ch) IO32(0x1084u + 16u * (ch))
#define CHCR(ch) IO32(0x1088u + 16u * (ch))
#define BUSY 0x01000000u
#define OUT_EMPTY 0x80000000u

/* Set by the host (initialised: not cleared with .bss). */
volatile u32 width = 0xFFFFFFFFu, height = 0xFFFFFFFFu; /* pixels, multiples of 16 */
volatile u32 bpp = 0xFFFFFFFFu;                          /* 2 (15-bit) or 3 (24-bit) */
volatile u32 tables_words = 0xFFFFFFFFu;                 /* words at TABLES */
volatile u32 decode_words = 0xFFFFFFFFu;                 /* words at DECODE: command, parameters */
u32 failed;

#define TABLES ((const u32 *)0x800F0000u)
#define DECODE ((const u32 *)0x80100000u)
#define COLUMN ((u32 *)0x80140000u)
#define FRAME ((u32 *)0x80180000u)

static void wait_idle(u32 ch) {
  for (u32 n = 0; CHCR(ch) & BUSY; ++n)
    if (n > 10000000u) {
      failed = 1;
      return;
    }
}

/* A w x h halfword rectangle (w x h even) from RAM to VRAM by CPU stores. */
static void upload(u32 x, u32 y, u32 w, u32 h, const u32 *words) {
  GP0 = 0xA0000000u;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
  for (u32 i = 0; i < w * h / 2; ++i)
    GP0 = words[i];
}

static void send_tables(void) {
  MDEC_CTRL = 0x80000000u; /* reset */
  MDEC_CTRL = 0x60000000u; /* data requests for channels 0 and 1 */
  for (u32 i = 0; i < tables_words; ++i)
    MDEC_DATA = TABLES[i];
}

static void by_dma(void) {
  const u32 column_words = 16u * height * bpp / 4u; /* one column of macroblocks */
  send_tables();
  DPCR = DPCR | 0x88u | 0x800u; /* channels 0, 1 and 2 on */
  MDEC_DATA = DECODE[0];
  MADR(0) = (u32)(DECODE + 1);
  BCR(0) = (decode_words - 1u) / 32u << 16 | 32u;
  CHCR(0) = 0x01000201u; /* from RAM, blocks */
  for (u32 x = 0; x < width; x += 16) {
    MADR(1) = (u32)COLUMN;
    BCR(1) = column_words / 32u << 16 | 32u;
    CHCR(1) = 0x01000200u; /* to RAM, blocks */
    wait_idle(1);
    upload(x * bpp / 2u, 0, 8u * bpp, height, COLUMN);
  }
  wait_idle(0);
}

/* The program's own layout of the data port's output: word k of the decode is word wi of row r
 * of block b (Y1, Y2, Y3, Y4) of macroblock m, the macroblocks going down the columns. */
static void place(u32 k, u32 word) {
  const u32 row_words = 2u * bpp, block_words = 8u * row_words, mb_words = 4u * block_words;
  const u32 m = k / mb_words, rest = k % mb_words, b = rest / block_words;
  const u32 r = rest % block_words / row_words, wi = rest % row_words;
  const u32 mbs_down = height / 16u, mx = m / mbs_down, my = m % mbs_down;
  const u32 y = my * 16u + (b >> 1) * 8u + r, x = mx * 16u + (b & 1u) * 8u;
  FRAME[(y * width + x) * bpp / 4u + wi] = word;
}

static void by_port(void) {
  send_tables();
  u32 k = 0;
  for (u32 i = 0; i < decode_words; ++i) {
    MDEC_DATA = DECODE[i];
    while (!(MDEC_CTRL & OUT_EMPTY))
      place(k++, MDEC_DATA);
  }
  upload(0, 256, width * bpp / 2u, height, FRAME);
}

int main(void) {
  by_dma();
  by_port();
  return (int)failed;
}
