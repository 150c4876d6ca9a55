/* Scenes for the console's drawing rules, one per run: the host sets `scene` before the program
 * starts (see the enum). Each draws through GP0 words the way a game sends them and leaves its
 * picture in VRAM; main returns 0 when every wait ended.
 *   GOURAUD   a large shaded triangle and a shaded quad, undithered
 *   QUAD_UV   textured quads 1 to 16 pixels wide whose u runs over one texel fewer or more than
 *             their width (or exactly as wide, mirrored), one row a quad
 *   LINES     a one-colour polyline by the data port and the same by DMA (ordering table), a
 *             shaded polyline, and a one-colour line dithered
 *   CLUT      sprites of a 4-bit page as their CLUT changes in VRAM, the CLUT cache emptied by
 *             GP0(01h) and GP1(01h), and at 8 bits
 *   CLIP      rectangles the drawing area cuts on every side, flat and textured (texel (u, v) of
 *             the 15-bit page at 640 is red u, green v, blue 9)
 *   DITHER    a dithered shaded quad over a PAL display whose ranges give 320 x 264 */
typedef unsigned int u32;
typedef unsigned short u16;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))
#define GP0 IO32(0x1810u)
#define GP1 IO32(0x1814u)
#define DPCR IO32(0x10F0u)
#define MADR(ch) IO32(0x1080u + 16u * (ch))
#define BCR(ch) IO32(0x1084u + 16u * (ch))
#define CHCR(ch) IO32(0x1088u + 16u * (ch))
#define BUSY 0x01000000u

enum { RULE_GOURAUD, RULE_QUAD_UV, RULE_LINES, RULE_CLUT, RULE_CLIP, RULE_DITHER };

volatile u32 scene = 0xFFFFFFFFu; /* set by the host (initialised: not cleared with .bss) */
u32 failed;

static u32 xy(int x, int y) { return (u32)(y & 0xFFFF) << 16 | (u32)(x & 0xFFFF); }

static void fill(u32 x, u32 y, u32 w, u32 h, u32 colour) {
  GP0 = 0x02000000u | colour;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
}

/* A CPU-to-VRAM upload of w x h pixels (w x h even) by CPU stores. */
static void upload(u32 x, u32 y, u32 w, u32 h, const u16 *px) {
  GP0 = 0xA0000000u;
  GP0 = y << 16 | x;
  GP0 = h << 16 | w;
  for (u32 i = 0; i < w * h; i += 2)
    GP0 = px[i] | (u32)px[i + 1] << 16;
}

static void area(u32 l, u32 t, u32 r, u32 b) {
  GP0 = 0xE3000000u | t << 10 | l;
  GP0 = 0xE4000000u | b << 10 | r;
}

static void draw_env(void) {
  area(0, 0, 1023, 511);
  GP0 = 0xE5000000u; /* offset 0, 0 */
  GP0 = 0xE1000000u; /* draw mode: page 0, no dither */
}

/* ---- shaded triangles and quads ----------------------------------------------------------------- */

static void scene_gouraud(void) {
  draw_env();
  fill(0, 0, 320, 256, 0);
  /* A large triangle whose colours change at odd rates in every direction. */
  GP0 = 0x30000000u | 0x100000u | 0x0003u;  /* red 3, green 0, blue 16 */
  GP0 = xy(7, 5);
  GP0 = 0x00D0F1u;                          /* red 241, green 208 */
  GP0 = xy(301, 37);
  GP0 = 0xFF1C40u;                          /* red 64, green 28, blue 255 */
  GP0 = xy(33, 203);
  /* A shaded quad: two triangles (vertices 1-3, then 2-4), each its own planes. */
  GP0 = 0x38000000u | 0x0000FFu;
  GP0 = xy(180, 120);
  GP0 = 0x00FF00u;
  GP0 = xy(290, 131);
  GP0 = 0xFF0000u;
  GP0 = xy(171, 240);
  GP0 = 0x808080u;
  GP0 = xy(300, 250);
}

/* ---- textured quads and their texture coordinates --------------------------------------------- */

static u16 tex15[32 * 32];

static void scene_quad_uv(void) {
  draw_env();
  fill(0, 0, 320, 256, 0);
  /* A 15-bit texture at x 640: texel (u, v) is red u + 1 (u < 31), green v + 1, blue 9. */
  for (u32 v = 0; v < 4; ++v)
    for (u32 u = 0; u < 32; ++u)
      tex15[v * 32 + u] = (u16)((u + 1) | (v + 1) << 5 | 9u << 10);
  upload(640, 0, 32, 4, tex15);
  const u32 page = 10u | 2u << 7;
  /* Row 2w: a quad w wide, u from 0 to w - 1; row 2w + 1: from 0 to w + 1; x 40: u from w to 0. */
  for (u32 w = 1; w <= 16; ++w) {
    for (u32 k = 0; k < 3; ++k) {
      const u32 y = 8u * w, x = 4u + 48u * k;
      const u32 u0 = k == 2 ? w : 0u, u1 = k == 0 ? w - 1u : k == 1 ? w + 1u : 0u;
      GP0 = 0x2D808080u; /* textured quad, raw */
      GP0 = xy((int)x, (int)y);
      GP0 = 0u << 16 | 0u << 8 | u0;
      GP0 = xy((int)(x + w), (int)y);
      GP0 = page << 16 | 0u << 8 | u1;
      GP0 = xy((int)x, (int)y + 4);
      GP0 = 3u << 8 | u0;
      GP0 = xy((int)(x + w), (int)y + 4);
      GP0 = 3u << 8 | u1;
    }
  }
}

/* ---- lines ---------------------------------------------------------------------------------------- */

static u32 ot_line[8];

static void scene_lines(void) {
  draw_env();
  fill(0, 0, 320, 256, 0);
  /* One colour through the port: five vertices, climbing and falling, ended by 55555555h. */
  GP0 = 0x48F8F8F8u;
  GP0 = xy(10, 10);
  GP0 = xy(50, 30);
  GP0 = xy(90, 10);
  GP0 = xy(60, 40);
  GP0 = xy(10, 38);
  GP0 = 0x55555555u;
  /* The same 50 rows lower, yellow, by DMA channel 2: one ordering-table node of seven words. */
  ot_line[0] = 7u << 24 | 0xFFFFFFu;
  ot_line[1] = 0x4800F8F8u;
  ot_line[2] = xy(10, 60);
  ot_line[3] = xy(50, 80);
  ot_line[4] = xy(90, 60);
  ot_line[5] = xy(60, 90);
  ot_line[6] = xy(10, 88);
  ot_line[7] = 0x50005000u;
  DPCR = DPCR | 0x800u;
  GP1 = 0x04000002u;
  MADR(2) = (u32)ot_line;
  BCR(2) = 0;
  CHCR(2) = 0x01000401u;
  for (u32 n = 0; CHCR(2) & BUSY; ++n)
    if (n > 1000000u) {
      failed = 1;
      return;
    }
  /* Shaded, colours between vertices. */
  GP0 = 0x580000FFu;
  GP0 = xy(120, 10);
  GP0 = 0x0000FF00u;
  GP0 = xy(200, 45);
  GP0 = 0x00FF0000u;
  GP0 = xy(130, 90);
  GP0 = 0x55555555u;
  /* One colour, red 100, dithered by the draw mode. */
  GP0 = 0xE1000200u;
  GP0 = 0x40000064u;
  GP0 = xy(10, 120);
  GP0 = xy(210, 127);
  GP0 = 0xE1000000u;
}

/* ---- the CLUT cache -------------------------------------------------------------------------------- */

static u16 tex4[4 * 16];
static u16 tex8[8 * 16];
static u16 entry[2];

/* A 16 x 16 raw sprite (7Dh) at x of the 4-bit page at 704 or the 8-bit page at 768. */
static void sprite(u32 x, u32 clut_x, u32 depth) {
  GP0 = 0xE1000000u | (depth ? 12u | 1u << 7 : 11u);
  GP0 = 0x7D000000u;
  GP0 = xy((int)x, 0);
  GP0 = (480u << 6 | clut_x / 16u) << 16;
}

/* CLUT entry 1 of the CLUT at (clut_x, 480) set in VRAM to c. */
static void set_entry(u32 clut_x, u16 c) {
  entry[0] = c;
  entry[1] = c;
  upload(clut_x + 1u, 480, 2, 1, entry);
}

static void scene_clut(void) {
  draw_env();
  fill(0, 0, 320, 256, 0);
  for (u32 i = 0; i < 4 * 16; ++i)
    tex4[i] = 0x1111u; /* every texel index 1 */
  for (u32 i = 0; i < 8 * 16; ++i)
    tex8[i] = 0x0101u;
  upload(704, 0, 4, 16, tex4);
  upload(768, 0, 8, 16, tex8);
  set_entry(0, 0x001F);   /* CLUT A entry 1 red */
  set_entry(16, 0x7C00);  /* CLUT B entry 1 blue */
  sprite(0, 0, 0);        /* red */
  set_entry(0, 0x03E0);   /* A now green in VRAM */
  sprite(20, 0, 0);       /* still red: the cache holds A */
  sprite(40, 16, 0);      /* blue: B loaded */
  sprite(60, 0, 0);       /* green: A loaded again */
  set_entry(0, 0x7FFF);   /* white */
  GP0 = 0x01000000u;      /* clear cache */
  sprite(80, 0, 0);       /* white */
  set_entry(0, 0x03FF);   /* yellow */
  sprite(100, 0, 1);      /* yellow: the same CLUT at 8 bits loads it */
  set_entry(0, 0x7FE0);   /* cyan */
  GP0 = 0xE1000000u | 10u | 2u << 7;
  GP0 = 0x7D000000u;      /* a 15-bit sprite leaves the cache */
  GP0 = xy(300, 200);
  GP0 = 0;
  sprite(120, 0, 1);      /* yellow still */
  GP0 = 0x25000000u;      /* a raw 8-bit triangle with the same CLUT: yellow */
  GP0 = xy(140, 0);
  GP0 = (480u << 6) << 16;
  GP0 = xy(156, 0);
  GP0 = (12u | 1u << 7) << 16;
  GP0 = xy(140, 16);
  GP0 = 0;
  GP1 = 0x01000000u;      /* command buffer reset: the cache too */
  sprite(160, 0, 1);      /* cyan */
}

/* ---- rectangles cut by the drawing area ------------------------------------------------------------ */

static void scene_clip(void) {
  draw_env();
  fill(0, 0, 320, 256, 0);
  for (u32 v = 0; v < 32; ++v)
    for (u32 u = 0; u < 32; ++u)
      tex15[v * 32 + u] = (u16)(u | v << 5 | 9u << 10);
  upload(640, 0, 32, 32, tex15);
  area(20, 20, 59, 49);
  GP0 = 0x60F800F8u; /* flat, magenta: 10, 10, 60 x 50 */
  GP0 = xy(10, 10);
  GP0 = 50u << 16 | 60u;
  area(100, 20, 119, 39);
  GP0 = 0xE1000000u | 10u | 2u << 7;
  GP0 = 0x65000000u; /* textured, raw: 95, 15, 30 x 30 from texel (0, 0) */
  GP0 = xy(95, 15);
  GP0 = 0u;
  GP0 = 30u << 16 | 30u;
  area(0, 0, 1023, 511);
}

/* ---- a dithered gradient on a PAL display ------------------------------------------------------------ */

static void scene_dither(void) {
  draw_env();
  fill(0, 0, 320, 264, 0);
  GP0 = 0xE1000200u;
  GP0 = 0x38000000u; /* black at the top left */
  GP0 = xy(0, 0);
  GP0 = 0x0000FFu; /* red at the top right */
  GP0 = xy(320, 0);
  GP0 = 0x00FF00u; /* green at the bottom left */
  GP0 = xy(0, 264);
  GP0 = 0xFFFF00u; /* cyan at the bottom right */
  GP0 = xy(320, 264);
  GP0 = 0xE1000000u;
  GP1 = 0x08000009u; /* 320 wide, PAL */
  GP1 = 0x06000000u | 0x270u | 0xC70u << 12;
  GP1 = 0x07000000u | 0x23u | (0x23u + 264u) << 10;
  GP1 = 0x05000000u;
  GP1 = 0x03000000u;
}

int main(void) {
  GP1 = 0x00000000u;
  DPCR = 0x07654321u; /* the reset priorities, every channel off */
  switch (scene) {
  case RULE_GOURAUD: scene_gouraud(); break;
  case RULE_QUAD_UV: scene_quad_uv(); break;
  case RULE_LINES: scene_lines(); break;
  case RULE_CLUT: scene_clut(); break;
  case RULE_CLIP: scene_clip(); break;
  case RULE_DITHER: scene_dither(); break;
  default: failed = 1; break;
  }
  return (int)failed;
}
