/* A probe of the root counters against the VBlank and of reads from the BIOS ROM, as a game
 * measures them. With interrupts off it waits for the VBlank flag in I_STAT, then counts one
 * counter's ticks over a whole field, reading it often enough that its 16-bit wraps are all
 * counted (and noting the largest value it read, for the modes that reset it); results go into
 * `ticks` and `top` in the order of the enum. The cycles of a ROM read of each width go into
 * `rom`: 256 reads timed by counter 2 against the same loop reading the scratchpad (one cycle a
 * read). main returns 0. */
typedef unsigned int u32;
typedef unsigned short u16;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))
#define IO16(a) (*(volatile u16 *)(0xBF800000u + (a)))
#define I_STAT IO32(0x1070u)
#define GP1 IO32(0x1814u)
#define T_COUNT(n) IO16(0x1100u + 16u * (n))
#define T_MODE(n) IO16(0x1104u + 16u * (n))

enum {
  SYSCLK,        /* counter 2, system clock */
  SYSCLK8,       /* counter 2, system clock / 8 */
  DOTS_320,      /* counter 0, dot clock at 320 pixels */
  HBLANKS,       /* counter 1, horizontal blanks */
  PAUSE_IN_HBL,  /* counter 0, system clock, paused during the horizontal blank */
  RESET_AT_HBL,  /* counter 0, reset at each horizontal blank: top is a line */
  ONLY_IN_HBL,   /* counter 0, reset at the blank and paused outside it: top is a blank */
  WAIT_FOR_VBL,  /* counter 1, system clock, held until a vertical blank: top before it, ticks
                    over the field after it */
  PAUSE_IN_VBL,  /* counter 1, horizontal blanks, paused during the vertical blank */
  RESET_AT_VBL,  /* counter 1, horizontal blanks, reset at the vertical blank */
  ONLY_IN_VBL,   /* counter 1, horizontal blanks, only during the vertical blank */
  STOPPED,       /* counter 2, synchronisation mode 0: stopped */
  PAL_SYSCLK,    /* PAL mode on this (NTSC) console: counter 2 */
  PAL_HBLANKS,   /* and counter 1's blanks */
  INTERLACED,    /* NTSC interlaced: counter 2 over two fields */
  COUNT
};

u32 ticks[COUNT];
u32 top[COUNT];

static u32 s_n, s_last, s_acc, s_top;

static void sample(void) {
  const u32 c = T_COUNT(s_n);
  s_acc += (c - s_last) & 0xFFFFu;
  s_last = c;
  if (c > s_top)
    s_top = c;
}

/* Waits for the next VBlank, sampling; the flag is acknowledged. */
static void wait_vblank(void) {
  I_STAT = ~1u;
  while (!(I_STAT & 1u))
    sample();
  I_STAT = ~1u;
}

/* Counter n in mode over `fields` whole fields, from one VBlank to another. */
static void measure(int slot, u32 n, u32 mode, u32 fields) {
  s_n = n;
  T_MODE(n) = (u16)mode;
  wait_vblank();
  s_last = T_COUNT(n);
  s_acc = 0;
  s_top = 0;
  for (u32 f = 0; f < fields; f++)
    wait_vblank();
  ticks[slot] = s_acc;
  top[slot] = s_top;
}

/* 32 turns of 8 independent loads of one kind from base; the system-clock cycles they took. */
#define LOADS(op, base)                                                                            \
  do {                                                                                             \
    T_MODE(2) = 0;                                                                                 \
    const u32 t0 = T_COUNT(2);                                                                     \
    for (u32 i = 0; i < 32; i++)                                                                   \
      __asm__ volatile(op " $8, 0(%0)\n\t" op " $9, 4(%0)\n\t" op " $10, 8(%0)\n\t"              \
                       op " $11, 12(%0)\n\t" op " $12, 16(%0)\n\t" op " $13, 20(%0)\n\t"          \
                       op " $14, 24(%0)\n\t" op " $15, 28(%0)\n\t"                                 \
                       :                                                                           \
                       : "r"(base)                                                                 \
                       : "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "memory");          \
    cycles = (T_COUNT(2) - t0) & 0xFFFFu;                                                          \
  } while (0)

enum { ROM_BYTE, ROM_HALF, ROM_WORD, ROM_COUNT };
u32 rom[ROM_COUNT];

static void rom_reads(void) {
  const void *rom_base = (const void *)0xBFC00000u, *pad = (const void *)0x1F800000u;
  u32 cycles, base;
  LOADS("lbu", pad);
  base = cycles;
  LOADS("lbu", rom_base);
  rom[ROM_BYTE] = (cycles - base) * 100 / 256 + 100; /* hundredths of a cycle */
  LOADS("lhu", pad);
  base = cycles;
  LOADS("lhu", rom_base);
  rom[ROM_HALF] = (cycles - base) * 100 / 256 + 100;
  LOADS("lw", pad);
  base = cycles;
  LOADS("lw", rom_base);
  rom[ROM_WORD] = (cycles - base) * 100 / 256 + 100;
}

int main(void) {
  rom_reads();
  GP1 = 0x08000000u; /* NTSC, 256 pixels, not interlaced */
  measure(SYSCLK, 2, 0x0000, 1);
  measure(SYSCLK8, 2, 0x0200, 1);
  GP1 = 0x08000001u; /* 320 pixels */
  measure(DOTS_320, 0, 0x0100, 1);
  GP1 = 0x08000000u;
  measure(HBLANKS, 1, 0x0100, 1);
  measure(PAUSE_IN_HBL, 0, 0x0001, 1);
  measure(RESET_AT_HBL, 0, 0x0003, 1);
  measure(ONLY_IN_HBL, 0, 0x0005, 1);
  /* Held: the mode written just after a VBlank, so the next one is a field away. */
  s_n = 1;
  wait_vblank();
  T_MODE(1) = 0x0007;
  s_last = T_COUNT(1);
  s_top = 0;
  for (u32 i = 0; i < 3000; i++)
    sample();
  top[WAIT_FOR_VBL] = s_top;
  wait_vblank();
  s_last = T_COUNT(1);
  s_acc = 0;
  wait_vblank();
  ticks[WAIT_FOR_VBL] = s_acc;
  measure(PAUSE_IN_VBL, 1, 0x0101, 1);
  measure(RESET_AT_VBL, 1, 0x0103, 1);
  measure(ONLY_IN_VBL, 1, 0x0105, 1);
  measure(STOPPED, 2, 0x0001, 1);
  GP1 = 0x08000008u; /* PAL mode: taken at the next field */
  wait_vblank();
  measure(PAL_SYSCLK, 2, 0x0000, 1);
  measure(PAL_HBLANKS, 1, 0x0100, 1);
  GP1 = 0x08000024u; /* NTSC, 480 lines interlaced */
  wait_vblank();
  measure(INTERLACED, 2, 0x0000, 2);
  GP1 = 0x08000000u;
  return 0;
}
