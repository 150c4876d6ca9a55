/* Drives the GPU as a game does: display set-up through GP1, uploads by CPU stores, by a DMA
 * block transfer and inside a DMA linked list, read back through GPUREAD by CPU loads and by DMA,
 * the information latch, the interrupt request, and GPUSTAT's field bit across VBlanks. */
#include "bios.h"

#define REG(a) (*(volatile unsigned *)(a))
#define GP0 REG(0x1F801810u)
#define GP1 REG(0x1F801814u)
#define I_STAT REG(0x1F801070u)
#define DPCR REG(0x1F8010F0u)
#define D2_MADR REG(0x1F8010A0u)
#define D2_BCR REG(0x1F8010A4u)
#define D2_CHCR REG(0x1F8010A8u)
#define BUSY 0x01000000u

static unsigned block[5];
static unsigned node0[5];
static unsigned node1[2];
static unsigned back[2];

static void dma2(const void *madr, unsigned bcr, unsigned chcr) {
  D2_MADR = (unsigned)madr;
  D2_BCR = bcr;
  D2_CHCR = chcr;
  while (D2_CHCR & BUSY) {
  }
}

static void read_rect(unsigned x, unsigned y, unsigned w, unsigned h) {
  GP0 = 0xC0000000u;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
}

int main(void) {
  GP1 = 0x00000000u;
  printf("gpu: reset %08x\n", GP1 & 0x7FFFFFFFu);
  GP1 = 0x08000001u; /* 320 wide */
  GP1 = 0x03000000u; /* display on */
  DPCR |= 0x800u;    /* channel 2 */

  /* By CPU stores, read back by CPU loads. */
  GP0 = 0xA0000000u;
  GP0 = (50u << 16) | 100u;
  GP0 = (1u << 16) | 4u;
  GP0 = 0x22221111u;
  GP0 = 0x44443333u;
  read_rect(100, 50, 4, 1);
  const unsigned r0 = GP0, r1 = GP0;
  printf("gpu: cpu %08x %08x\n", r0, r1);

  /* By a DMA block transfer (five blocks of one word), read back by DMA into RAM. */
  block[0] = 0xA0000000u;
  block[1] = (60u << 16) | 200u;
  block[2] = (2u << 16) | 2u;
  block[3] = 0x66665555u;
  block[4] = 0x88887777u;
  GP1 = 0x04000002u;
  dma2(block, (5u << 16) | 1u, 0x01000201u);
  GP1 = 0x04000003u;
  read_rect(200, 60, 2, 2);
  dma2(back, (2u << 16) | 1u, 0x01000200u);
  printf("gpu: dma %08x %08x\n", back[0], back[1]);

  /* Inside a linked list: an upload, then a drawing area in a node of its own. */
  node0[0] = 4u << 24 | ((unsigned)node1 & 0xFFFFFFu);
  node0[1] = 0xA0000000u;
  node0[2] = (70u << 16) | 300u;
  node0[3] = (1u << 16) | 2u;
  node0[4] = 0xAAAA9999u;
  node1[0] = 1u << 24 | 0xFFFFFFu;
  node1[1] = 0xE3000000u | (5u << 10) | 5u;
  GP1 = 0x04000002u;
  dma2(node0, 0, 0x01000401u);
  read_rect(300, 70, 2, 1);
  const unsigned r2 = GP0;
  GP1 = 0x10000003u;
  const unsigned area = GP0;
  GP1 = 0x10000007u;
  printf("gpu: list %08x area %x version %x\n", r2, area, GP0);

  /* The interrupt request and its acknowledge. */
  GP0 = 0x1F000000u;
  const unsigned flag = (GP1 >> 24) & 1u, line = (I_STAT >> 1) & 1u;
  GP1 = 0x02000000u;
  I_STAT = ~2u;
  printf("gpu: irq %u %u %u %u\n", flag, line, (GP1 >> 24) & 1u, (I_STAT >> 1) & 1u);

  /* The field bit changes at every VBlank. */
  const unsigned ev = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(ev);
  unsigned changes = 0;
  for (int frame = 0; frame < 4; ++frame) {
    while (!TestEvent(ev)) {
    }
    const unsigned a = GP1 >> 31;
    while (!TestEvent(ev)) {
    }
    changes += (GP1 >> 31) != a;
  }
  CloseEvent(ev);
  printf("gpu: field changes %u of 4\n", changes);
  return 0;
}
