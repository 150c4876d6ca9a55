/* Sound set up as a game does it: DMA channels 4 and 2 armed through CHCR and started by the DPCR
 * store that enables them, SPU registers written with word stores and read back as half-words and
 * words, then two voices keyed on with a word-written envelope over the block DMA brought in. The
 * results go to `result` (see the indices below) for the host to check; main returns 0 when every
 * wait ended. */
typedef unsigned int u32;
typedef unsigned short u16;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))
#define IO16(a) (*(volatile u16 *)(0xBF800000u + (a)))

#define DPCR 0x10F0u
#define MADR(ch) (0x1080u + 16u * (ch))
#define BCR(ch) (0x1084u + 16u * (ch))
#define CHCR(ch) (0x1088u + 16u * (ch))
#define GP1 0x1814u
#define SPU_VOICE(v, r) (0x1C00u + 16u * (v) + 2u * (r))
#define SPU_MAINVOL 0x1D80u
#define SPU_REVVOL 0x1D84u
#define SPU_KON 0x1D88u
#define SPU_KOFF 0x1D8Cu
#define SPU_XFER_ADDR 0x1DA6u
#define SPU_CNT 0x1DAAu
#define SPU_STAT 0x1DAEu
#define SPU_REV_APF 0x1DC0u  /* dAPF1, dAPF2 */
#define SPU_REV_SAME 0x1DD4u /* mLSAME, mRSAME */

enum {
  R_CH4_CHCR,     /* channel 4's CHCR once the wait ended */
  R_CH2_CHCR,     /* channel 2's */
  R_HALVES,       /* 5 pairs: the half-words at a and a + 2 after the word store to a */
  R_WORDS = R_HALVES + 10, /* the same 5 registers read as words */
  R_COUNT = R_WORDS + 5
};
u32 result[R_COUNT];

/* Two ADPCM blocks for SPU RAM 0x1000 (shift 0, filter 0, every nibble 7: a constant 0x7000): the
 * first marks the loop start, the second ends the block and repeats from there. */
u32 sample[8] = {
    0x77770400u, 0x77777777u, 0x77777777u, 0x77777777u,
    0x77770300u, 0x77777777u, 0x77777777u, 0x77777777u,
};
/* A fill of 16 x 2 pixels at (64, 32) with (0xF8, 0x08, 0x80). */
u32 fill_cmd[4] = {0x028008F8u, 0x00200040u, 0x00020010u, 0};

/* The registers written by word stores (address, word). */
static const u32 stores[5][2] = {
    {SPU_VOICE(2, 0), 0x2AAA1555u},  /* voice 2 volume left, right */
    {SPU_VOICE(2, 4), 0x4CCC20FFu},  /* voice 2 ADSR low, high */
    {SPU_REVVOL, 0x3000D000u},       /* reverb output volume left, right */
    {SPU_REV_APF, 0x01230456u},      /* reverb dAPF1, dAPF2 */
    {SPU_REV_SAME, 0x0E000D00u},     /* reverb mLSAME, mRSAME */
};

/* Arms channel ch (RAM to the device, block mode) through CHCR while DPCR disables it, then
 * starts it by enabling it along with the channels in `enabled`; 1 when it never ended. */
static int start_by_dpcr(int ch, const u32 *madr, u32 bcr, u32 enabled) {
  IO32(MADR(ch)) = (u32)madr;
  IO32(BCR(ch)) = bcr;
  IO32(CHCR(ch)) = 0x01000201u;
  IO32(DPCR) = 0x07654321u | enabled | 8u << (4 * ch);
  for (int i = 0; i < 200000; ++i)
    if (!(IO32(CHCR(ch)) & 0x01000000u))
      return 0;
  return 1;
}

int main(void) {
  int late = 0;
  IO32(DPCR) = 0x07654321u; /* every channel disabled */

  /* Channel 4: 2 blocks of 4 words to SPU RAM 0x1000. */
  IO16(SPU_CNT) = 0xC000u;
  IO16(SPU_XFER_ADDR) = 0x1000u / 8;
  IO16(SPU_CNT) = 0xC020u; /* DMA write */
  late |= start_by_dpcr(4, sample, 0x00020004u, 0);
  result[R_CH4_CHCR] = IO32(CHCR(4));
  IO16(SPU_CNT) = 0xC000u;

  /* Channel 2: one block of 3 words to GP0. */
  IO32(GP1) = 0x04000002u; /* DMA direction: CPU to GP0 */
  late |= start_by_dpcr(2, fill_cmd, 0x00010003u, 0x00080000u);
  result[R_CH2_CHCR] = IO32(CHCR(2));

  for (int i = 0; i < 5; ++i) {
    IO32(stores[i][0]) = stores[i][1];
    result[R_HALVES + 2 * i] = IO16(stores[i][0]);
    result[R_HALVES + 2 * i + 1] = IO16(stores[i][0] + 2);
    result[R_WORDS + i] = IO32(stores[i][0]);
  }

  /* Voices 0 and 1 over the block: 0 heard on the left only, 1 on the right only. */
  IO32(SPU_MAINVOL) = 0x3FFF3FFFu;
  for (u32 v = 0; v < 2; ++v) {
    IO32(SPU_VOICE(v, 0)) = v == 0 ? 0x00003FFFu : 0x3FFF0000u;
    IO32(SPU_VOICE(v, 2)) = (0x1000u / 8) << 16 | 0x1000u; /* pitch 1.0, start 0x1000 */
    IO32(SPU_VOICE(v, 4)) = 0x4CCC00FFu; /* fastest attack, sustain at the top, then falling */
    IO16(SPU_VOICE(v, 7)) = 0x1000u / 8;
  }
  IO32(SPU_KOFF) = 0x00FF0000u; /* voices 16-23 off */
  IO32(SPU_KON) = 0x00000003u;
  return late;
}
