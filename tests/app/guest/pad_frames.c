/* A program that plays for FRAMES frames (a build define), a VBlank apart: each frame it reads
 * pad 1 through the serial port as a game's pad library does (select, 0x01 0x42, then the ID and
 * two button bytes, each byte acknowledged), folds the buttons into a history and a running sum
 * in RAM, and draws a fill whose place and colour follow the frame and the buttons. */
#include "bios.h"

#define REG(a) (*(volatile unsigned *)(a))
#define GP0 REG(0x1F801810u)
#define GP1 REG(0x1F801814u)
#define I_MASK REG(0x1F801074u)
#define I_STAT REG(0x1F801070u)
#define JOY_DATA (*(volatile unsigned char *)0x1F801040u)
#define JOY_STAT (*(volatile unsigned short *)0x1F801044u)
#define JOY_MODE (*(volatile unsigned short *)0x1F801048u)
#define JOY_CTRL (*(volatile unsigned short *)0x1F80104Au)
#define JOY_BAUD (*(volatile unsigned short *)0x1F80104Eu)

#ifndef FRAMES
#define FRAMES 1600
#endif

/* What the frames leave in RAM: the button words of the last 256 frames, their running sum and
 * the frame number. */
volatile unsigned pad_history[256];
volatile unsigned pad_sum;
volatile unsigned pad_frame;

static unsigned char pad_xfer(unsigned char out, int want_ack) {
  JOY_DATA = out;
  while (!(JOY_STAT & 2u)) {
  }
  const unsigned char in = JOY_DATA;
  if (want_ack) {
    for (int n = 0; n < 2000 && !(I_STAT & 0x80u); ++n) {
    }
    I_STAT = ~0x80u;
    JOY_CTRL = 0x1013; /* acknowledge the port's interrupt */
  }
  return in;
}

/* The pad's button word, active low; 0xFFFF when nothing answers. */
static unsigned read_pad(void) {
  JOY_MODE = 0x000D;
  JOY_BAUD = 0x0088;
  JOY_CTRL = 0x1003; /* port 1 selected, transmit on */
  pad_xfer(0x01, 1);
  const unsigned char id = pad_xfer(0x42, 1);
  unsigned word = 0xFFFFu;
  if (pad_xfer(0x00, 1) == 0x5A && id != 0xFF) {
    const unsigned lo = pad_xfer(0x00, 1);
    const unsigned hi = pad_xfer(0x00, 0);
    word = hi << 8 | lo;
  }
  JOY_CTRL = 0;
  return word;
}

static void set_display(void) {
  GP1 = 0x00000000u;                           /* reset */
  GP1 = 0x08000001u;                           /* 320 x 240, NTSC, 15-bit, not interlaced */
  GP1 = 0x05000000u;                           /* display area starts at VRAM (0, 0) */
  GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* horizontal range: 320 pixels */
  GP1 = 0x07000000u | (0x100u << 10) | 0x010u; /* vertical range: 240 lines */
  GP1 = 0x03000000u;                           /* display on */
}

static void fill(unsigned colour, unsigned x, unsigned y, unsigned w, unsigned h) {
  GP0 = 0x02000000u | (colour & 0xFFFFFFu);
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
}

int main(void) {
  I_MASK |= 1u;
  ExitCriticalSection();
  set_display();
  const unsigned ev = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(ev);
  for (unsigned frame = 0; frame < FRAMES; frame++) {
    const unsigned pad = read_pad();
    pad_history[frame & 255u] = frame << 16 | pad;
    pad_sum = pad_sum * 31u + pad;
    pad_frame = frame;
    fill(0x102030u, 0, 0, 320, 240);
    fill(pad_sum ^ frame * 0x010203u, (frame * 7u) % 288u, (~pad & 0xFFu) % 208u, 32, 32);
    while (!TestEvent(ev)) {
    }
  }
  CloseEvent(ev);
  printf("pad_frames: sum %08x\n", pad_sum);
  return 0;
}
