/* What the debug server's device commands look at, set up by the guest as a game does it: the
 * BIOS's event table (the table of tables' words 0x120 and 0x124) with four event control blocks,
 * an SPU voice keyed on over a sample it uploaded by hand, and one pad poll through the
 * controller port, byte by byte with each acknowledge taken. The pad's answers go to `pad_rx`
 * for the host to check; main returns 0 when every byte arrived. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))
#define IO16(a) (*(volatile u16 *)(0xBF800000u + (a)))
#define IO8(a) (*(volatile u8 *)(0xBF800000u + (a)))
#define RAM32(a) (*(volatile u32 *)(0x80000000u + (a)))

#define I_STAT 0x1070u
#define SIO_DATA 0x1040u
#define SIO_STAT 0x1044u
#define SIO_MODE 0x1048u
#define SIO_CTRL 0x104Au
#define SIO_BAUD 0x104Eu
#define SPU_VOICE(v, r) (0x1C00u + 16u * (v) + 2u * (r))
#define SPU_MAINVOL 0x1D80u
#define SPU_KON 0x1D88u
#define SPU_XFER_ADDR 0x1DA6u
#define SPU_XFER_FIFO 0x1DA8u
#define SPU_CNT 0x1DAAu

/* Four event control blocks of seven words: class, status, spec, mode, handler, two unused. */
u32 evcb[4][7];
u8 pad_rx[5];

static int sio_byte(u8 tx, u8 *rx) {
  IO8(SIO_DATA) = tx;
  for (int i = 0; i < 100000; ++i)
    if (IO16(SIO_STAT) & 2u) {
      *rx = IO8(SIO_DATA);
      /* The pad's acknowledge follows the byte; take its interrupt as a handler would. */
      for (int k = 0; k < 400; ++k)
        if (IO32(I_STAT) & 0x80u)
          break;
      IO32(I_STAT) = ~0x80u;
      IO16(SIO_CTRL) = 0x1013u;
      return 0;
    }
  return 1;
}

int main(void) {
  for (u32 i = 0; i < 4; ++i) {
    evcb[i][0] = 0xF0000001u + i; /* class */
    evcb[i][1] = 0x2000u;         /* status: enabled */
    evcb[i][2] = 0x20u << i;      /* spec */
    evcb[i][3] = 0x1000u;         /* mode: callback */
    evcb[i][4] = 0x80010000u + 0x100u * i;
  }
  RAM32(0x120) = (u32)evcb;
  RAM32(0x124) = sizeof evcb;

  /* One ADPCM block at SPU RAM 0x2000 that ends and repeats; voice 5 plays it. */
  IO16(SPU_CNT) = 0xC000u;
  IO16(SPU_XFER_ADDR) = 0x2000u / 8;
  IO16(SPU_XFER_FIFO) = 0x0300u;
  for (int i = 0; i < 7; ++i) IO16(SPU_XFER_FIFO) = 0x7777u;
  IO16(SPU_CNT) = 0xC010u; /* manual write */
  for (int i = 0; i < 1000 && (IO16(0x1DAEu) & 0x0400u); ++i) {
  }
  IO16(SPU_CNT) = 0xC000u;
  IO32(SPU_MAINVOL) = 0x3FFF3FFFu;
  IO32(SPU_VOICE(5, 0)) = 0x3FFF3FFFu;
  IO32(SPU_VOICE(5, 2)) = (0x2000u / 8) << 16 | 0x1000u; /* pitch 1.0, start 0x2000 */
  IO32(SPU_VOICE(5, 4)) = 0x4CCC00FFu;
  IO32(SPU_KON) = 1u << 5;

  /* The pad poll: select port 1, then 0x01 0x42 and three bytes more. */
  IO16(SIO_MODE) = 0x000Du;
  IO16(SIO_BAUD) = 0x0088u;
  IO16(SIO_CTRL) = 0x1003u;
  static const u8 poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
  int late = 0;
  for (int i = 0; i < 5; ++i) late |= sio_byte(poll[i], &pad_rx[i]);
  IO16(SIO_CTRL) = 0;
  return late;
}
