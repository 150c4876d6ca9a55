/* A program on the test disc that loads code from the disc and runs it for ever: it reads the file
 * OVL.BIN (found in the root directory) to 0x80100000 through the drive's ports and DMA channel 3,
 * then calls its first function over and over, so that the runtime can capture it, compile it and
 * run the later calls natively. The running sum and the call count go to words the test can read. */
typedef unsigned char u8;
typedef unsigned int u32;

int printf(const char *fmt, ...);

#define IO8(a) (*(volatile u8 *)(a))
#define IO32(a) (*(volatile u32 *)(a))
#define CD_INDEX IO8(0xBF801800u)
#define CD_REG1 IO8(0xBF801801u)
#define CD_REG2 IO8(0xBF801802u)
#define CD_REG3 IO8(0xBF801803u)
#define DMA3_MADR IO32(0xBF8010B0u)
#define DMA3_BCR IO32(0xBF8010B4u)
#define DMA3_CHCR IO32(0xBF8010B8u)
#define SECTOR 2048
#define WAIT_POLLS 4000000u
#define OVL_ADDR 0x80100000u

volatile u32 g_cdloop_sum;
volatile u32 g_cdloop_calls;
static u32 s_sector[SECTOR / 4];

static int wait_irq(void) {
  for (u32 n = 0; n < WAIT_POLLS; n++) {
    CD_INDEX = 1;
    const int flag = CD_REG3 & 7;
    if (flag == 0)
      continue;
    CD_INDEX = 0;
    while (CD_INDEX & 0x20)
      (void)CD_REG1;
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    return flag;
  }
  return 0;
}

static int command(u8 cmd, const u8 *params, int n) {
  CD_INDEX = 0;
  for (int i = 0; i < n; i++)
    CD_REG2 = params[i];
  CD_REG1 = cmd;
  return wait_irq() == 3;
}

static u8 bcd(u32 v) { return (u8)((v / 10) << 4 | v % 10); }

/* Reads count sectors from lba to dst; 0 on success. */
static int read_sectors(u32 lba, u32 *dst, u32 count) {
  const u32 a = lba + 150;
  const u8 loc[3] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
  if (!command(0x02, loc, 3) || !command(0x06, 0, 0))
    return 1;
  for (u32 i = 0; i < count; i++) {
    if (wait_irq() != 1)
      return 1;
    CD_INDEX = 0;
    CD_REG3 = 0x80;
    DMA3_MADR = (u32)(dst + i * (SECTOR / 4)) & 0x1FFFFCu;
    DMA3_BCR = 1u << 16 | (SECTOR / 4);
    DMA3_CHCR = 0x11000000u;
    u32 n = 0;
    while ((DMA3_CHCR & 0x01000000u) && n < WAIT_POLLS)
      n++;
    CD_INDEX = 0;
    CD_REG3 = 0x00;
  }
  return command(0x09, 0, 0) && wait_irq() == 2 ? 0 : 1;
}

static u32 le32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

/* The LBA and size of a root-directory file; 0 when it is not there. */
static int find_file(const char *name, u32 *lba, u32 *size) {
  if (read_sectors(16, s_sector, 1))
    return 0;
  const u32 root = le32((const u8 *)s_sector + 156 + 2);
  if (read_sectors(root, s_sector, 1))
    return 0;
  const u8 *p = (const u8 *)s_sector, *end = p + SECTOR;
  while (p < end && p[0]) {
    const u8 *id = p + 33;
    int i = 0;
    while (name[i] && i < p[32] && id[i] == (u8)name[i])
      i++;
    if (!name[i] && (i == p[32] || id[i] == ';')) {
      *lba = le32(p + 2);
      *size = le32(p + 10);
      return 1;
    }
    p += p[0];
  }
  return 0;
}

int main(void) {
  u32 lba, size;
  if (!find_file("OVL.BIN", &lba, &size) || read_sectors(lba, (u32 *)OVL_ADDR, (size + SECTOR - 1) / SECTOR)) {
    printf("cdloop: cannot load OVL.BIN\n");
    return 1;
  }
  printf("cdloop: running\n");
  u32 (*work)(u32) = (u32(*)(u32))OVL_ADDR;
  u32 sum = 0;
  for (u32 n = 0;; n++) {
    sum += work(n);
    g_cdloop_sum = sum;
    g_cdloop_calls = n + 1;
  }
  return 0;
}
