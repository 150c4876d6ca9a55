/* The GP0 flood: a chain of 10,000 one-pixel rectangles sent through DMA channel 2 every frame,
 * a VBlank apart, for FRAMES frames (a build define): the load under which a ring of every GP0
 * command, or a census of every primitive, fills within seconds. */
#include "bios.h"

#define REG(a) (*(volatile unsigned *)(a))
#define GP1 REG(0x1F801814u)
#define DPCR REG(0x1F8010F0u)
#define I_MASK REG(0x1F801074u)
#define DMA_GPU 0x1F8010A0u

#ifndef FRAMES
#define FRAMES 3600
#endif
#define COMMANDS 10000

void dma_run(unsigned base, unsigned madr, unsigned bcr, unsigned chcr);

static unsigned packets[COMMANDS * 3];

int main(void) {
  I_MASK |= 1u;
  ExitCriticalSection();
  GP1 = 0x00000000u;                          /* reset */
  GP1 = 0x08000001u;                          /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x05000000u;                          /* display area at VRAM (0, 0) */
  GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* horizontal range: 320 pixels */
  GP1 = 0x07000000u | (0x100u << 10) | 0x010u; /* vertical range: 240 lines */
  GP1 = 0x03000000u;                          /* display on */
  DPCR |= 0x00000800u;                        /* channel 2 */

  /* Each packet: its header (two words, then the next packet or the end marker), a 1 x 1
   * rectangle of its own colour and its position. */
  for (unsigned i = 0; i < COMMANDS; i++) {
    unsigned *p = &packets[3 * i];
    const unsigned next = i + 1 < COMMANDS ? ((unsigned)&packets[3 * (i + 1)] & 0xFFFFFFu) : 0xFFFFFFu;
    p[0] = 2u << 24 | next;
    p[1] = 0x68000000u | (i * 0x010203u & 0xFFFFFFu);
    p[2] = ((i / 320u) % 240u) << 16 | (i % 320u);
  }

  const unsigned ev = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(ev);
  for (unsigned frame = 0; frame < FRAMES; frame++) {
    GP1 = 0x04000002u; /* DMA to GP0 */
    dma_run(DMA_GPU, (unsigned)packets, 0, 0x01000401u);
    while (!TestEvent(ev)) {
    }
  }
  CloseEvent(ev);
  return 0;
}
