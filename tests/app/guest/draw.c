/* The drawing program on the end-to-end disc: it sets the display through GP1, uploads a 4-bit
 * texture and its CLUT by CPU-to-VRAM transfers, clears an ordering table by DMA channel 6, links
 * a fill, Gouraud and textured triangles, a semi-transparent sprite and lines into it, draws it
 * through DMA channel 2, waits two VBlanks and returns. FRAMES (a build define) repeats the
 * drawing for that many frames, a VBlank apart. */
#include "bios.h"

#define REG(a) (*(volatile unsigned *)(a))
#define GP0 REG(0x1F801810u)
#define GP1 REG(0x1F801814u)
#define DPCR REG(0x1F8010F0u)
#define I_MASK REG(0x1F801074u)
#define DMA_GPU 0x1F8010A0u
#define DMA_OTC 0x1F8010E0u

#ifndef FRAMES
#define FRAMES 1
#endif

void dma_run(unsigned base, unsigned madr, unsigned bcr, unsigned chcr);

#define OT_LEN 8
#define TEX_X 640
#define CLUT_X 0
#define CLUT_Y 480
#define PAGE (TEX_X / 64) /* 4-bit, semi-transparency mode 0 (B/2 + F/2) */
#define CLUT_ID ((CLUT_X / 16) | (CLUT_Y << 6))

static unsigned ot[OT_LEN];
static unsigned packets[96];
static unsigned used;

static unsigned xy(int x, int y) { return ((unsigned)y & 0xFFFFu) << 16 | ((unsigned)x & 0xFFFFu); }

/* A packet of n words at depth z: its header links to what the entry linked to. */
static unsigned *add(int z, const unsigned *words, unsigned n) {
  unsigned *p = &packets[used];
  used += n + 1;
  p[0] = n << 24 | (ot[z] & 0xFFFFFFu);
  for (unsigned i = 0; i < n; i++)
    p[1 + i] = words[i];
  ot[z] = (unsigned)p & 0xFFFFFFu;
  return p;
}

static void upload_by_cpu(int x, int y, int w, int h, const unsigned *words) {
  GP0 = 0x01000000u; /* clear the texture cache */
  GP0 = 0xA0000000u;
  GP0 = xy(x, y);
  GP0 = xy(w, h);
  for (int i = 0; i < w * h / 2; i++)
    GP0 = words[i];
}

/* Entry 0 is 0 (see-through); 1-7 opaque, 8-15 semi-transparent (bit 15). */
static unsigned clut_colour(unsigned i) {
  if (i == 0)
    return 0;
  return (i & 8u ? 0x8000u : 0u) | (i * 2u) << 10 | (31u - i * 2u) << 5 | 31u;
}

static void upload_texture(void) {
  static unsigned tex[16 * 16 / 8];
  for (int y = 0; y < 16; y++)
    for (int hx = 0; hx < 2; hx++) {
      unsigned w = 0;
      for (int i = 0; i < 8; i++) {
        const int x = hx * 8 + i;
        /* A ring of index 0 (see-through) around a checker of the other fifteen. */
        const int edge = x == 0 || y == 0 || x == 15 || y == 15;
        const unsigned index = edge ? 0u : 1u + (unsigned)(((x >> 2) + (y >> 2)) & 1) * 8u + (unsigned)(x & 7);
        w |= (index > 15 ? 15 : index) << (4 * i);
      }
      tex[y * 2 + hx] = w;
    }
  upload_by_cpu(TEX_X, 0, 4, 16, tex);

  static unsigned clut[8];
  for (unsigned i = 0; i < 8; i++)
    clut[i] = clut_colour(2 * i + 1) << 16 | clut_colour(2 * i);
  upload_by_cpu(CLUT_X, CLUT_Y, 16, 1, clut);
}

static void set_display(void) {
  GP1 = 0x00000000u;                          /* reset */
  GP1 = 0x08000001u;                          /* 320 x 240, NTSC, 15-bit, not interlaced */
  GP1 = 0x05000000u;                          /* display area starts at VRAM (0, 0) */
  GP1 = 0x06000000u | (0xC60u << 12) | 0x260u; /* horizontal range: 320 pixels */
  GP1 = 0x07000000u | (0x100u << 10) | 0x010u; /* vertical range: 240 lines */
  GP1 = 0x03000000u;                          /* display on */
}

static void build(unsigned frame) {
  used = 0;
  /* Clear the ordering table: the channel writes it backwards, each entry linking to the one
   * below, the first one the end marker. */
  dma_run(DMA_OTC, (unsigned)&ot[OT_LEN - 1], OT_LEN, 0x11000002u);

  /* Drawn from the deepest entry down. */
  const unsigned env[] = {0xE1000400u | PAGE, 0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u};
  add(7, env, 4);
  const unsigned fill[] = {0x02203040u, xy(0, 0), xy(320, 240)};
  add(6, fill, 3);
  const int d = (int)(frame & 7u);
  const unsigned gouraud[] = {0x300000FFu, xy(20 + d, 30), 0x0000FF00u, xy(150, 20), 0x00FF0000u, xy(60, 200)};
  add(5, gouraud, 6);
  const unsigned textured[] = {0x24808080u, xy(170, 40), CLUT_ID << 16 | 0x0000u, xy(300, 60),
                               (unsigned)PAGE << 16 | 0x000Fu, xy(190, 180), 0x0F00u};
  add(4, textured, 7);
  const unsigned sprite[] = {0x66808080u, xy(120, 110), CLUT_ID << 16 | 0x0000u, xy(16, 16)};
  add(3, sprite, 4);
  const unsigned sprite2[] = {0x66606060u, xy(136, 118), CLUT_ID << 16 | 0x0000u, xy(16, 16)};
  add(3, sprite2, 4);
  const unsigned line[] = {0x40FFFFFFu, xy(10, 220), xy(310, 225)};
  add(2, line, 3);
  const unsigned shaded[] = {0x50FF00FFu, xy(310, 10), 0x0000FFFFu, xy(200, 230)};
  add(1, shaded, 4);
  const unsigned poly[] = {0x48FFFF00u, xy(30, 10), xy(100, 12), xy(110, 90), 0x55555555u};
  add(1, poly, 5);
}

static void draw(void) {
  GP1 = 0x04000002u; /* DMA to GP0 */
  dma_run(DMA_GPU, (unsigned)&ot[OT_LEN - 1], 0, 0x01000401u);
}

int main(void) {
  /* A BIOS may start the program inside a critical section with the VBlank interrupt masked
   * (OpenBIOS does): take the interrupt that delivers the VBlank event, and leave the section. */
  I_MASK |= 1u;
  ExitCriticalSection();
  set_display();
  DPCR |= 0x08000800u; /* channels 2 and 6 */
  upload_texture();

  const unsigned ev = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  EnableEvent(ev);
  for (unsigned frame = 0; frame < FRAMES; frame++) {
    build(FRAMES > 1 ? frame : 0);
    draw();
    while (!TestEvent(ev)) {
    }
  }
  while (!TestEvent(ev)) {
  }
  CloseEvent(ev);
  printf("draw: %u packet words\n", used);
  return 0;
}
