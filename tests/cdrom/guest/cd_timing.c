/* A timing probe of the CD-ROM drive as a game sees it: with interrupts off it polls the
 * interrupt flag register, timing each command from the byte written to its first response and
 * from there to its second, with root counter 2 at the system clock (read often enough that its
 * 16-bit wraps are all counted). The cycles and status bytes go into `t` and `stat` in the order
 * of the enum; main returns the number of waits that timed out. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define IO8(a) (*(volatile u8 *)(0xBF800000u + (a)))
#define IO16(a) (*(volatile u16 *)(0xBF800000u + (a)))
#define CD_INDEX IO8(0x1800u)
#define CD_REG1 IO8(0x1801u)
#define CD_REG2 IO8(0x1802u)
#define CD_REG3 IO8(0x1803u)
#define T2_COUNT IO16(0x1120u)
#define T2_MODE IO16(0x1124u)

enum {
  GETLOCL_FLAG,      /* GetlocL before any sector: the interrupt and its second byte */
  GETLOCL_CODE,
  NOP_FIRST,         /* motor running */
  INIT_FIRST,
  GETID_SECOND,
  PAUSE_SINGLE,      /* Pause of a read, first to second response */
  PAUSE_IDLE,        /* Pause with nothing to stop */
  PAUSE_DOUBLE,
  STOP_SINGLE,
  STOP_IDLE,         /* Stop with the motor already off */
  NOP_STOPPED,       /* the first Nop after Stop */
  STOP_DOUBLE,
  SEEK_NEAR,         /* SeekL 4 sectors ahead of the head (LBA 81 after a read of LBA 80) */
  SEEK_MID,          /* SeekL 20,000 sectors on */
  SEEK_FAR,          /* SeekL 200,000 sectors on */
  SEEK_SPIN,         /* SeekL 4 sectors ahead with the motor off */
  SEEK_STAT,         /* the status byte of a finished SeekL */
  COUNT
};

u32 t[COUNT];
u32 stat[COUNT];
u32 failed;

static u32 s_last, s_clock;

/* Cycles since the probe started; called at least once every 65,536 cycles. */
static u32 now(void) {
  const u32 c = T2_COUNT;
  s_clock += (c - s_last) & 0xFFFFu;
  s_last = c;
  return s_clock;
}

static u8 flag(void) {
  CD_INDEX = 1;
  return CD_REG3 & 7;
}

static u8 resp[16];

/* Waits for an interrupt flag; reads the response and acknowledges. 0 on timeout. */
static u8 wait_irq(void) {
  const u32 start = now();
  for (;;) {
    const u8 f = flag();
    if (f) {
      int n = 0;
      while ((CD_INDEX & 0x20) && n < 16)
        resp[n++] = CD_REG1;
      CD_INDEX = 1;
      CD_REG3 = 0x1F;
      return f;
    }
    if (now() - start > 60000000u) {
      failed++;
      return 0;
    }
  }
}

static void send(u8 cmd, const u8 *params, int n) {
  CD_INDEX = 0;
  for (int i = 0; i < n; i++)
    CD_REG2 = params[i];
  CD_REG1 = cmd;
}

/* A command and its first response; the cycles from the command byte to it. */
static u32 first(u8 cmd, const u8 *params, int n) {
  const u32 t0 = now();
  send(cmd, params, n);
  wait_irq();
  return now() - t0;
}

/* After a first response: the cycles to the second. */
static u32 second(void) {
  const u32 t0 = now();
  wait_irq();
  return now() - t0;
}

static u8 bcd(u32 v) { return (u8)((v / 10) << 4 | v % 10); }

static void setloc(u32 lba) {
  const u32 a = lba + 150;
  u8 p[3];
  p[0] = bcd(a / 4500);
  p[1] = bcd(a / 75 % 60);
  p[2] = bcd(a % 75);
  first(0x02, p, 3);
}

static void setmode(u8 mode) { first(0x0E, &mode, 1); }

/* Starts a read at lba and takes n data-ready interrupts. */
static void read_sectors(u32 lba, int n) {
  setloc(lba);
  first(0x06, 0, 0);
  for (int i = 0; i < n; i++)
    wait_irq();
}

static u32 seek_to(u32 lba) {
  setloc(lba);
  first(0x15, 0, 0);
  return second();
}

int main(void) {
  T2_MODE = 0; /* system clock, free running */
  s_last = T2_COUNT;

  send(0x10, 0, 0); /* GetlocL: the interrupt number from the first poll that sees one */
  for (u32 i = 0; i < 2000000u && !(t[GETLOCL_FLAG] = flag()); i++)
    now();
  wait_irq();
  stat[GETLOCL_FLAG] = resp[0];
  t[GETLOCL_CODE] = resp[1];

  t[NOP_FIRST] = first(0x01, 0, 0);
  stat[NOP_FIRST] = resp[0];
  t[INIT_FIRST] = first(0x0A, 0, 0);
  second();
  first(0x1A, 0, 0);
  t[GETID_SECOND] = second();

  setmode(0x00);
  read_sectors(16, 3);
  first(0x09, 0, 0);
  t[PAUSE_SINGLE] = second();
  first(0x09, 0, 0);
  t[PAUSE_IDLE] = second();

  setmode(0x80);
  read_sectors(40, 3);
  first(0x09, 0, 0);
  t[PAUSE_DOUBLE] = second();

  setmode(0x00);
  read_sectors(60, 2);
  first(0x08, 0, 0);
  t[STOP_SINGLE] = second();
  first(0x08, 0, 0);
  t[STOP_IDLE] = second();
  t[NOP_STOPPED] = first(0x01, 0, 0);

  setmode(0x80);
  read_sectors(60, 2);
  first(0x08, 0, 0);
  t[STOP_DOUBLE] = second();

  setmode(0x00);
  read_sectors(80, 1);
  first(0x09, 0, 0);
  second();
  t[SEEK_NEAR] = seek_to(81 + 4);
  stat[SEEK_STAT] = resp[0];
  t[SEEK_MID] = seek_to(85 + 20000);
  t[SEEK_FAR] = seek_to(20085 + 200000);
  first(0x08, 0, 0);
  second();
  t[SEEK_SPIN] = seek_to(4);
  return (int)failed;
}
