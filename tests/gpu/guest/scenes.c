/* Scenes the GPU tests know pixel by pixel, one per run: the host sets `scene` before the program
 * starts (see the enum). Every scene draws through GP0 words the way a game sends them and leaves
 * its picture in VRAM and its display set through GP1; main returns 0 when every wait ended. */
typedef unsigned int u32;
typedef unsigned short u16;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))

#define GP0 IO32(0x1810u)
#define GP1 IO32(0x1814u)
#define I_STAT IO32(0x1070u)
#define DPCR IO32(0x10F0u)
#define MADR(ch) IO32(0x1080u + 16u * (ch))
#define BCR(ch) IO32(0x1084u + 16u * (ch))
#define CHCR(ch) IO32(0x1088u + 16u * (ch))
#define CD_INDEX (*(volatile unsigned char *)0xBF801800u)
#define CD_REG1 (*(volatile unsigned char *)0xBF801801u)
#define CD_REG2 (*(volatile unsigned char *)0xBF801802u)
#define CD_REG3 (*(volatile unsigned char *)0xBF801803u)
#define BUSY 0x01000000u
#define DPCR_ENABLE(ch) (8u << (4u * (ch)))

enum { SCENE_RECTS, SCENE_LINES, SCENE_DISPLAY24, SCENE_RANGES, SCENE_CUBE, SCENE_CD_FRAME };

volatile u32 scene = 0xFFFFFFFFu;     /* set by the host (initialised: not cleared with .bss) */
volatile u32 frame_lba = 0xFFFFFFFFu; /* SCENE_CD_FRAME: FRAME.BIN's first sector, set by the host */
u32 failed;                       /* a wait that never ended */

static u32 rgb24(u32 r5, u32 g5, u32 b5) { return r5 << 3 | g5 << 11 | b5 << 19; }

static void wait_gpu_dma(void) {
  for (u32 n = 0; CHCR(2) & BUSY; ++n)
    if (n > 1000000u) {
      failed = 1;
      return;
    }
}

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

static void draw_env(void) {
  GP0 = 0xE3000000u;                      /* area 0, 0 */
  GP0 = 0xE4000000u | 511u << 10 | 1023u; /* to 1023, 511 */
  GP0 = 0xE5000000u;                      /* offset 0, 0 */
}

static void display(u32 mode, u32 x1, u32 x2, u32 y1, u32 y2, u32 vx, u32 vy) {
  GP1 = 0x08000000u | mode;
  GP1 = 0x06000000u | x1 | x2 << 12;
  GP1 = 0x07000000u | y1 | y2 << 10;
  GP1 = 0x05000000u | vy << 10 | vx;
  GP1 = 0x03000000u;
}

static void wait_vblank(void) {
  I_STAT = ~1u;
  for (u32 n = 0; !(I_STAT & 1u); ++n)
    if (n > 10000000u) {
      failed = 1;
      return;
    }
}

/* ---- rectangles: flips and small sprites ---------------------------------------------------- */

static u16 tex15[16 * 16];
static u16 tex4[4 * 16];
static u16 clut[16];

/* E1h: page x (64 units), 15-bit or 4-bit, and the flip bits 12 (x) and 13 (y). */
static void draw_mode(u32 page_x, u32 depth, u32 flip_x, u32 flip_y) {
  GP0 = 0xE1000000u | page_x | depth << 7 | flip_x << 12 | flip_y << 13;
}

/* A raw textured rectangle of the given opcode (64h variable, 6Ch 1x1, 74h 8x8, 7Ch 16x16). */
static void sprite(u32 op, u32 x, u32 y, u32 u, u32 v, u32 clut_word, u32 w, u32 h) {
  GP0 = (op | 1u) << 24 | 0x808080u;
  GP0 = y << 16 | x;
  GP0 = clut_word << 16 | v << 8 | u;
  if (op == 0x64u)
    GP0 = h << 16 | w;
}

static void scene_rects(void) {
  for (u32 v = 0; v < 16; ++v)
    for (u32 u = 0; u < 16; ++u)
      tex15[v * 16 + u] = (u16)((u + 1) | (v + 1) << 5 | 5u << 10);
  /* 4-bit texel (u, v) is index (u + v) & 15; entry i of the CLUT is (i + 1, 31 - i, 10). */
  for (u32 v = 0; v < 16; ++v)
    for (u32 q = 0; q < 4; ++q) {
      u32 word = 0;
      for (u32 n = 0; n < 4; ++n)
        word |= ((4 * q + n + v) & 15u) << (4 * n);
      tex4[v * 4 + q] = (u16)word;
    }
  for (u32 i = 0; i < 16; ++i)
    clut[i] = (u16)((i + 1) | (31 - i) << 5 | 10u << 10);
  draw_env();
  fill(0, 0, 320, 240, 0);
  upload(640, 0, 16, 16, tex15);
  upload(704, 0, 4, 16, tex4);
  upload(0, 480, 16, 1, clut);
  const u32 clut_word = 480u << 6; /* x 0, y 480 */

  draw_mode(10, 2, 0, 0);
  sprite(0x64, 8, 8, 0, 0, 0, 16, 16);
  draw_mode(10, 2, 1, 0);
  sprite(0x64, 32, 8, 15, 0, 0, 16, 16);
  draw_mode(10, 2, 0, 1);
  sprite(0x64, 56, 8, 0, 15, 0, 16, 16);
  draw_mode(10, 2, 1, 1);
  sprite(0x64, 80, 8, 15, 15, 0, 16, 16);
  draw_mode(10, 2, 1, 0);
  sprite(0x64, 104, 8, 0, 0, 0, 16, 16); /* from u 0 leftwards: 0, 255, 254, ... */

  draw_mode(11, 0, 0, 0);
  sprite(0x7C, 8, 40, 0, 0, clut_word, 0, 0);
  draw_mode(11, 0, 1, 1);
  sprite(0x74, 32, 40, 7, 7, clut_word, 0, 0);
  draw_mode(11, 0, 1, 0);
  sprite(0x6C, 48, 40, 3, 2, clut_word, 0, 0);
  sprite(0x7C, 64, 40, 15, 0, clut_word, 0, 0);
  sprite(0x64, 88, 40, 9, 4, clut_word, 5, 3);
  draw_mode(11, 0, 0, 1);
  sprite(0x74, 100, 40, 0, 9, clut_word, 0, 0);
  draw_mode(0, 0, 0, 0);
  display(1, 0x260, 0xC60, 16, 256, 0, 0);
}

/* ---- lines in the eight octants --------------------------------------------------------------- */

static void scene_lines(void) {
  draw_env();
  fill(0, 0, 320, 240, 0);
  /* Cell c starts at (40 + 80 (c % 4), 60 + 120 (c / 4)); the major extent 30, the minor 11. */
  for (u32 c = 0; c < 8; ++c) {
    const int x0 = 40 + 80 * (int)(c % 4), y0 = 60 + 120 * (int)(c / 4);
    const int major = 30, minor = 11;
    const int sx = (c & 1) ? -1 : 1, sy = (c & 2) ? -1 : 1;
    const int dx = (c & 4) ? sx * minor : sx * major, dy = (c & 4) ? sy * major : sy * minor;
    GP0 = 0x40000000u | rgb24(c + 1, 31 - c, 3 * c);
    GP0 = (u32)y0 << 16 | (u32)x0;
    GP0 = (u32)(y0 + dy) << 16 | (u32)(x0 + dx);
  }
  display(1, 0x260, 0xC60, 16, 256, 0, 0);
}

/* ---- displays ---------------------------------------------------------------------------------- */

/* 24-bit 640 x 480 interlaced from VRAM (0, 0): cells of 64 halfwords by 16 rows, cell (i, j)
 * holding the 15-bit value (i + 1) | (j + 1) << 5 | ((i + j) & 31) << 10. */
static void scene_display24(void) {
  draw_env();
  for (u32 j = 0; j < 30; ++j)
    for (u32 i = 0; i < 15; ++i)
      fill(64 * i, 16 * j, 64, 16, rgb24(i + 1, j + 1, (i + j) & 31u));
  display(0x37, 0x260, 0xC60, 16, 256, 0, 0);
}

/* 15-bit PAL, 320 x 264 by its ranges, from VRAM (320, 8): cells of 32 x 8, cell (i, j) holding
 * (i + 1) | ((j & 15) + 1) << 5 | 7 << 10. */
static void scene_ranges(void) {
  draw_env();
  for (u32 j = 0; j < 34; ++j)
    for (u32 i = 0; i < 10; ++i)
      fill(320 + 32 * i, 8 * j, 32, 8, rgb24(i + 1, (j & 15u) + 1, 7));
  display(0x09, 0x270, 0xC70, 0x23, 0x23 + 264, 320, 8);
}

/* ---- a cube turned by the GTE, drawn through an ordering table --------------------------------- */

#define OT_LEN 32
static u32 ot[OT_LEN];
static u32 packets[6][6];

/* Corner n of the cube of half-size 64: bit 0 x, bit 1 y, bit 2 z (set: +64). */
static int corner(u32 n, u32 axis) { return (n >> axis) & 1u ? 64 : -64; }
/* The six faces, corners in the order a quad takes them (two rows of two). */
static const unsigned char kFaces[6][4] = {
    {0, 1, 2, 3}, /* -z: red */
    {1, 5, 3, 7}, /* +x: green */
    {5, 4, 7, 6}, /* +z: blue */
    {4, 0, 6, 2}, /* -x: yellow */
    {4, 5, 0, 1}, /* -y: cyan */
    {2, 3, 6, 7}, /* +y: magenta */
};
static const u32 kFaceColour[6] = {0x0000F8u, 0x00F800u, 0xF80000u, 0x00F8F8u, 0xF8F800u, 0xF800F8u};

#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r "\n\tnop" ::"r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r "\n\tnop" ::"r"(v))
#define MFC2(r)                                                                                                       \
  ({                                                                                                                  \
    u32 _v;                                                                                                           \
    __asm__ volatile("nop\n\tnop\n\tmfc2 %0, $" #r "\n\tnop" : "=r"(_v));                                           \
    _v;                                                                                                               \
  })
#define RTPS() __asm__ volatile("nop\n\tnop\n\tcop2 0x0180001\n\tnop\n\tnop")
#define AVSZ4() __asm__ volatile("nop\n\tnop\n\tcop2 0x168002E\n\tnop\n\tnop")

/* Rotation by t quarter turns about y: entries 0 or +-1.0 (4096), so every product is exact. */
static void set_rotation(u32 t) {
  static const int kCos[4] = {4096, 0, -4096, 0}, kSin[4] = {0, 4096, 0, -4096};
  const int c = kCos[t & 3u], s = kSin[t & 3u];
  CTC2((u32)(c & 0xFFFF), 0);                  /* R11, R12 = 0 */
  CTC2((u32)(s & 0xFFFF), 1);                  /* R13 = s, R21 = 0 */
  CTC2(4096u, 2);                              /* R22 = 1.0, R23 = 0 */
  CTC2((u32)(-s & 0xFFFF), 3);                 /* R31 = -s, R32 = 0 */
  CTC2((u32)(c & 0xFFFF), 4);                  /* R33 = c */
}

static void dma_start(u32 ch, u32 chcr) {
  DPCR &= ~DPCR_ENABLE(ch);
  CHCR(ch) = chcr;         /* armed, the channel still disabled */
  DPCR |= DPCR_ENABLE(ch); /* and enabled: the transfer starts */
}

static void draw_cube(u32 t) {
  set_rotation(t);
  /* The ordering table cleared by channel 6 from its last entry down. */
  MADR(6) = (u32)&ot[OT_LEN - 1];
  BCR(6) = OT_LEN;
  dma_start(6, 0x11000002u);
  for (u32 n = 0; CHCR(6) & BUSY; ++n)
    if (n > 1000000u) {
      failed = 1;
      return;
    }
  for (u32 f = 0; f < 6; ++f) {
    u32 *p = packets[f];
    p[1] = 0x28000000u | kFaceColour[f];
    for (u32 k = 0; k < 4; ++k) {
      const u32 n = kFaces[f][k];
      MTC2((u32)(corner(n, 0) & 0xFFFF) | (u32)corner(n, 1) << 16, 0);
      MTC2((u32)corner(n, 2), 1);
      RTPS();
      p[2 + k] = MFC2(14); /* SXY2 */
    }
    AVSZ4();
    u32 z = MFC2(7); /* OTZ */
    if (z >= OT_LEN)
      z = OT_LEN - 1;
    p[0] = 5u << 24 | (ot[z] & 0xFFFFFFu);
    ot[z] = (ot[z] & 0xFF000000u) | ((u32)p & 0xFFFFFFu);
  }
  fill(0, 0, 320, 240, 0);
  GP1 = 0x04000002u;
  MADR(2) = (u32)&ot[OT_LEN - 1];
  BCR(2) = 0;
  dma_start(2, 0x01000401u);
  wait_gpu_dma();
}

static void scene_cube(void) {
  draw_env();
  GP0 = 0xE4000000u | 239u << 10 | 319u;
  /* Centre (160.5, 120.5): a coordinate the division rounds a hair either way stays in its pixel. */
  CTC2((160u << 16) | 0x8000u, 24);
  CTC2((120u << 16) | 0x8000u, 25);
  CTC2(256u, 26); /* H: the near face (z 256) is drawn at its size */
  CTC2(0u, 5);
  CTC2(0u, 6);
  CTC2(320u, 7);  /* the cube's centre 320 ahead */
  CTC2(64u, 30);  /* ZSF4: OTZ = (sum of four SZ) / 64 */
  display(1, 0x260, 0xC60, 16, 256, 0, 0);
  for (u32 t = 0; t < 6; ++t) {
    draw_cube(t);
    wait_vblank();
  }
}

/* ---- a frame streamed from the disc ----------------------------------------------------------- */

static u32 sectors[2][512];

static u32 bcd(u32 v) { return v / 10u * 16u + v % 10u; }

/* Waits for the controller's interrupt, returns its type (1-5) and acknowledges it. */
static u32 cd_wait_irq(void) {
  CD_INDEX = 1;
  for (u32 n = 0; n < 20000000u; ++n) {
    const u32 t = CD_REG3 & 7u;
    if (t) {
      CD_REG3 = 0x1F; /* acknowledge */
      CD_INDEX = 0;
      return t;
    }
  }
  failed = 1;
  return 0;
}

static u32 cd_command(u32 cmd, const unsigned char *params, u32 n) {
  CD_INDEX = 0;
  for (u32 i = 0; i < n; ++i)
    CD_REG2 = params[i];
  CD_INDEX = 0;
  CD_REG1 = (unsigned char)cmd;
  return cd_wait_irq();
}

static void scene_cd_frame(void) {
  /* FRAME.BIN: two sectors, 64 x 32 15-bit pixels, put at VRAM (0, 0) and shown 64 wide. */
  CD_INDEX = 1;
  CD_REG2 = 0x1F; /* enable every interrupt of the controller */
  CD_REG3 = 0x1F; /* and acknowledge any pending */
  const u32 msf = frame_lba + 150u;
  const unsigned char loc[3] = {(unsigned char)bcd(msf / 4500u), (unsigned char)bcd(msf / 75u % 60u),
                                (unsigned char)bcd(msf % 75u)};
  const unsigned char mode = 0x80; /* double speed, 2048-byte sectors */
  cd_command(0x0E, &mode, 1);      /* Setmode */
  cd_command(0x02, loc, 3);        /* Setloc */
  if (cd_command(0x06, 0, 0) != 3) /* ReadN: the first answer acknowledges */
    failed = 1;
  for (u32 s = 0; s < 2; ++s) {
    if (cd_wait_irq() != 1) { /* a sector is ready */
      failed = 1;
      return;
    }
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* want data */
    MADR(3) = (u32)sectors[s];
    BCR(3) = 1u << 16 | 512u;
    dma_start(3, 0x11000000u); /* as the SDK's sector reader: armed, then enabled */
    for (u32 n = 0; CHCR(3) & BUSY; ++n)
      if (n > 1000000u) {
        failed = 1;
        return;
      }
  }
  cd_command(0x09, 0, 0); /* Pause */
  draw_env();
  fill(0, 0, 320, 240, 0);
  upload(0, 0, 64, 32, (const u16 *)sectors);
  display(0, 0x200, 0x200 + 64 * 10, 16, 16 + 32, 0, 0);
}

int main(void) {
  GP1 = 0x00000000u;
  DPCR = 0x07654321u; /* the reset priorities, every channel off */
  switch (scene) {
  case SCENE_RECTS: scene_rects(); break;
  case SCENE_LINES: scene_lines(); break;
  case SCENE_DISPLAY24: scene_display24(); break;
  case SCENE_RANGES: scene_ranges(); break;
  case SCENE_CUBE: scene_cube(); break;
  case SCENE_CD_FRAME: scene_cd_frame(); break;
  default: failed = 1; break;
  }
  return (int)failed;
}
