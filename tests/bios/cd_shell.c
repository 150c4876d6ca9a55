/* The CD shell of the stand-in BIOS: boots the disc's program like a console BIOS does. It drives
 * the drive through its ports (Init, Setmode, Setloc, ReadN, Pause) and takes every sector by DMA
 * channel 3, reads the volume descriptor and the root directory, takes the BOOT line of
 * SYSTEM.CNF, loads the PS-X EXE (text at t_addr, bss zeroed, sp and gp set) and calls its entry.
 * Every failure prints one "cdshell: ..." line and returns 1; every wait is bounded, so a broken
 * or missing disc ends the run instead of hanging it.
 *
 * The program may be loaded over the shell itself (a console's games reach past 0x80030000), so
 * the drive's driver, the load of the text and the call of the program are kernel code (k_*,
 * placed in the kernel copy with its data in kernel RAM): the shell checks the disc and the
 * header, leaves the boot in k_boot and returns; the kernel then runs k_after_shell. */
#include "bios.h"
#include "kernel.h"

typedef unsigned char u8;
typedef unsigned int u32;

#define IO8(a) (*(volatile u8 *)(a))
#define IO32(a) (*(volatile u32 *)(a))
#define CD_INDEX IO8(0xBF801800u) /* index (write), status (read) */
#define CD_REG1 IO8(0xBF801801u)  /* command (index 0), response */
#define CD_REG2 IO8(0xBF801802u)  /* parameter (index 0), interrupt enable (index 1) */
#define CD_REG3 IO8(0xBF801803u)  /* request (index 0), flags and acknowledge (index 1) */
#define DMA3_MADR IO32(0xBF8010B0u)
#define DMA3_BCR IO32(0xBF8010B4u)
#define DMA3_CHCR IO32(0xBF8010B8u)
#define DMA_DPCR IO32(0xBF8010F0u)

#define CHCR_START 0x01000000u   /* busy until the block is moved */
#define CHCR_TRIGGER 0x10000000u
#define STAT_RESPONSE 0x20u      /* status: response bytes waiting */

#define SECTOR 2048
#define WAIT_POLLS 4000000u      /* polls of one wait: a few emulated seconds */
#define EXE_LOW 0x80010000u      /* where a program may be loaded: up to the BIOS's stack */
#define EXE_HIGH 0x801F0000u
#define DIR_SECTORS 4            /* the root directory read at most */

enum { INT_DATA = 1, INT_COMPLETE = 2, INT_ACK = 3, INT_END = 4, INT_ERROR = 5 };

/* Sector buffers (bss: the kernel zeroes it). */
static u32 s_sector[SECTOR / 4];
static u32 s_dir[DIR_SECTORS * SECTOR / 4];

/* ---- the kernel's part: the drive, the load and the call ---------------------------------- */

static u8 k_response[16];
static int k_response_n;

/* The boot the shell leaves to the kernel. */
static struct {
  int pending;
  u32 lba, sectors, t_addr, b_addr, b_size, pc, sp, gp;
  char name[32];
} k_boot;

static const char k_msg_fail[] = "cdshell: %s\n";
static const char k_msg_no_answer[] = "cdshell: %s: no answer\n";
static const char k_msg_interrupt[] = "cdshell: %s: interrupt %d (status %x)\n";
static const char k_msg_sector[] = "cdshell: sector %u: interrupt %d instead of data\n";
static const char k_msg_dma[] = "DMA channel 3 did not finish";
static const char k_msg_booting[] = "cdshell: booting %s at %x\n";
static const char k_name_setloc[] = "Setloc";
static const char k_name_readn[] = "ReadN";
static const char k_name_pause[] = "Pause";

/* cd_exec.S: calls entry with sp (0: the current one) and gp; returns its result. */
extern int k_cd_exec(u32 entry, u32 sp, u32 gp);

static int k_fail(const char *what) {
  k_printf(k_msg_fail, what);
  return 1;
}

static u8 k_bcd(u32 v) { return (u8)((v / 10) << 4 | v % 10); }

/* Waits for an interrupt flag; takes the response and acknowledges. 0 on timeout, else the flag. */
static int k_wait_irq(void) {
  for (u32 n = 0; n < WAIT_POLLS; n++) {
    CD_INDEX = 1;
    const int flag = CD_REG3 & 7;
    if (flag == 0)
      continue;
    k_response_n = 0;
    while ((CD_INDEX & STAT_RESPONSE) && k_response_n < 16)
      k_response[k_response_n++] = CD_REG1;
    CD_INDEX = 1;
    CD_REG3 = 0x1F; /* acknowledge */
    return flag;
  }
  return 0;
}

/* An answer other than the one expected ends the boot. */
static int k_answered(int flag, int want, const char *what) {
  if (flag == want)
    return 1;
  if (flag == 0)
    k_printf(k_msg_no_answer, what);
  else
    k_printf(k_msg_interrupt, what, flag, k_response[0]);
  return 0;
}

/* One command with its parameters; expects the first response INT3. */
static int k_command(u8 cmd, const u8 *params, int n, const char *what) {
  CD_INDEX = 0;
  for (int i = 0; i < n; i++)
    CD_REG2 = params[i];
  CD_REG1 = cmd;
  return k_answered(k_wait_irq(), INT_ACK, what);
}

/* A command whose second response (INT2) ends it. */
static int k_command2(u8 cmd, const char *what) {
  return k_command(cmd, 0, 0, what) && k_answered(k_wait_irq(), INT_COMPLETE, what);
}

static int k_setloc(u32 lba) {
  const u32 a = lba + 150;
  u8 p[3];
  p[0] = k_bcd(a / 4500);
  p[1] = k_bcd(a / 75 % 60);
  p[2] = k_bcd(a % 75);
  return k_command(0x02, p, 3, k_name_setloc);
}

/* Moves the current sector's 2048 bytes to dst by DMA channel 3. */
static int k_dma_sector(u32 *dst) {
  CD_INDEX = 0;
  CD_REG3 = 0x80; /* want data */
  DMA3_MADR = (u32)dst & 0x1FFFFCu;
  DMA3_BCR = 1u << 16 | (SECTOR / 4);
  DMA3_CHCR = CHCR_START | CHCR_TRIGGER;
  for (u32 n = 0; n < WAIT_POLLS; n++) {
    if (!(DMA3_CHCR & CHCR_START)) {
      CD_INDEX = 0;
      CD_REG3 = 0x00;
      return 1;
    }
  }
  return 0;
}

/* Reads count sectors from lba to dst in one stream, then pauses. 0 on success. */
static int k_read_sectors(u32 lba, u32 *dst, u32 count) {
  if (!k_setloc(lba) || !k_command(0x06, 0, 0, k_name_readn))
    return 1;
  for (u32 i = 0; i < count; i++) {
    const int flag = k_wait_irq();
    if (flag != INT_DATA) {
      k_printf(k_msg_sector, lba + i, flag);
      return 1;
    }
    if (!k_dma_sector(dst + i * (SECTOR / 4)))
      return k_fail(k_msg_dma);
  }
  return k_command2(0x09, k_name_pause) ? 0 : 1;
}

/* After the shell: loads the text the shell left in k_boot (it may cover the shell), zeroes the
 * bss and calls the program; its result is the boot's. Without a boot, the shell's result. */
int k_after_shell(int status) {
  if (!k_boot.pending)
    return status;
  k_boot.pending = 0;
  if (k_read_sectors(k_boot.lba, (u32 *)k_boot.t_addr, k_boot.sectors))
    return 1;
  for (u32 a = k_boot.b_addr; a < k_boot.b_addr + k_boot.b_size; a += 4)
    *(volatile u32 *)a = 0;
  k_printf(k_msg_booting, k_boot.name, k_boot.pc);
  return k_cd_exec(k_boot.pc, k_boot.sp, k_boot.gp);
}

/* ---- the shell: the disc, SYSTEM.CNF and the EXE header ------------------------------------ */

static int fail(const char *what) {
  printf("cdshell: %s\n", what);
  return 1;
}

static u32 le32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }
static int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

/* A directory entry's name, up to ';', equals name (no case). */
static int name_is(const u8 *rec, const char *name) {
  const int len = rec[32];
  int i = 0;
  for (; i < len && rec[33 + i] != ';'; i++)
    if (!name[i] || upper(rec[33 + i]) != upper(name[i]))
      return 0;
  return name[i] == 0;
}

/* Finds name in the root directory (len bytes in s_dir); its extent and size. */
static int find_file(u32 len, const char *name, u32 *lba, u32 *size) {
  const u8 *d = (const u8 *)s_dir;
  u32 at = 0;
  while (at < len) {
    const u32 rec = d[at];
    if (rec == 0) { /* the rest of this sector is empty */
      at = (at / SECTOR + 1) * SECTOR;
      continue;
    }
    if (rec < 34 || at + rec > len)
      break;
    if (name_is(d + at, name)) {
      *lba = le32(d + at + 2);
      *size = le32(d + at + 10);
      return 1;
    }
    at += rec;
  }
  return 0;
}

/* The file name of SYSTEM.CNF's BOOT line ("BOOT = cdrom:\PSX.EXE;1") into out. */
static int boot_name(const u8 *cnf, u32 len, char *out, int max) {
  for (u32 i = 0; i + 4 <= len; i++) {
    if (!(upper(cnf[i]) == 'B' && upper(cnf[i + 1]) == 'O' && upper(cnf[i + 2]) == 'O' && upper(cnf[i + 3]) == 'T'))
      continue;
    u32 p = i + 4;
    while (p < len && (cnf[p] == ' ' || cnf[p] == '\t'))
      p++;
    if (p >= len || cnf[p] != '=')
      continue;
    p++;
    while (p < len && (cnf[p] == ' ' || cnf[p] == '\t'))
      p++;
    const char *dev = "cdrom:";
    for (int k = 0; dev[k]; k++, p++)
      if (p >= len || upper(cnf[p]) != upper(dev[k]))
        return 0;
    while (p < len && cnf[p] == '\\')
      p++;
    int n = 0;
    while (p < len && cnf[p] != ';' && cnf[p] > ' ' && n < max - 1)
      out[n++] = (char)cnf[p++];
    out[n] = 0;
    return n > 0;
  }
  return 0;
}

int main(void) {
  DMA_DPCR |= 0x8000u; /* channel 3 on */
  CD_INDEX = 1;
  CD_REG2 = 0x1F; /* every drive interrupt flag enabled (the shell polls them) */
  CD_REG3 = 0x1F;
  if (!k_command2(0x0A, "Init"))
    return 1;
  const u8 mode = 0x80; /* double speed, 2048-byte sectors */
  if (!k_command(0x0E, &mode, 1, "Setmode"))
    return 1;

  if (k_read_sectors(16, s_sector, 1))
    return 1;
  const u8 *pvd = (const u8 *)s_sector;
  if (pvd[0] != 1 || pvd[1] != 'C' || pvd[2] != 'D' || pvd[3] != '0' || pvd[4] != '0' || pvd[5] != '1')
    return fail("no ISO 9660 volume descriptor at sector 16");
  const u32 root = le32(pvd + 156 + 2);
  u32 root_len = le32(pvd + 156 + 10);
  if (root_len > DIR_SECTORS * SECTOR)
    root_len = DIR_SECTORS * SECTOR;
  if (k_read_sectors(root, s_dir, (root_len + SECTOR - 1) / SECTOR))
    return 1;

  u32 lba, size;
  if (!find_file(root_len, "SYSTEM.CNF", &lba, &size))
    return fail("no SYSTEM.CNF in the root directory");
  if (k_read_sectors(lba, s_sector, 1))
    return 1;
  char exe[32];
  if (!boot_name((const u8 *)s_sector, size < SECTOR ? size : SECTOR, exe, sizeof exe))
    return fail("SYSTEM.CNF has no BOOT = cdrom: line");
  if (!find_file(root_len, exe, &lba, &size)) {
    printf("cdshell: %s is not on the disc\n", exe);
    return 1;
  }

  if (k_read_sectors(lba, s_sector, 1))
    return 1;
  const u8 *h = (const u8 *)s_sector;
  const char *magic = "PS-X EXE";
  for (int i = 0; i < 8; i++)
    if (h[i] != (u8)magic[i])
      return fail("the boot file is not a PS-X EXE");
  const u32 pc = le32(h + 0x10), gp = le32(h + 0x14), t_addr = le32(h + 0x18), t_size = le32(h + 0x1C);
  const u32 b_addr = le32(h + 0x28), b_size = le32(h + 0x2C), s_addr = le32(h + 0x30), s_size = le32(h + 0x34);
  if (t_size == 0 || t_size % SECTOR || t_addr < EXE_LOW || t_addr > EXE_HIGH || EXE_HIGH - t_addr < t_size ||
      pc < t_addr || pc >= t_addr + t_size)
    return fail("the EXE header's text does not fit in RAM between 80010000 and 801F0000");
  if ((size + SECTOR - 1) / SECTOR < 1 + t_size / SECTOR)
    return fail("the EXE file is shorter than its header says");
  if (b_size && (b_addr < EXE_LOW || b_addr > EXE_HIGH || EXE_HIGH - b_addr < b_size))
    return fail("the EXE header's bss does not fit in RAM between 80010000 and 801F0000");
  k_boot.lba = lba + 1;
  k_boot.sectors = t_size / SECTOR;
  k_boot.t_addr = t_addr;
  k_boot.b_addr = b_addr;
  k_boot.b_size = b_size;
  k_boot.pc = pc;
  k_boot.sp = s_addr ? s_addr + s_size : 0;
  k_boot.gp = gp;
  for (u32 i = 0; i < sizeof k_boot.name; i++)
    k_boot.name[i] = exe[i];
  k_boot.pending = 1;
  return 0;
}
