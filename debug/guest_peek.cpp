// Guest memory windows as hex, for reports composed on crash and freeze paths: no allocation,
// no locks.
#include "debug/guest_peek.h"

#include <cstdio>
#include <cstring>

#include "core/bus/memory.h"

extern "C" {

// Turns guest addresses into host pointers, picks the windows for the reports and prints them as
// JSON hex. guest_peek_windows only names addresses and lengths; guest_peek_append_json resolves
// an address through guest_peek_source, so an unreadable one still gives a piece, with len 0. The
// pointers lead straight into emulated memory, not to a copy.
int guest_peek_source(uint32_t a, int n, const uint8_t **src) {
  // Below the scratchpad the unsigned subtraction wraps to a huge value, so one compare tests both
  // ends.
  uint32_t scratch_off = (a & 0x1FFFFFFFu) - 0x1F800000u;
  if (scratch_off < 1024) {
    const uint8_t *sp = memory_get_scratchpad_ptr();
    if (!sp) return 0;
    *src = sp + scratch_off;
    int avail = (int)(1024 - scratch_off);
    return n < avail ? n : avail;
  }
  if ((a & 0x1F800000u) == 0) {
    uint32_t off = a & PSX_RAM_MASK;
    *src = g_psx_ram + off;
    int avail = (int)(PSX_RAM_SIZE - off);
    return n < avail ? n : avail;
  }
  return 0;
}

void guest_peek_windows(const CPUState *cpu, GuestPeekWindow out[GUEST_PEEK_WINDOWS]) {
  uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
  uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
  uint32_t target = 0;
  const uint8_t *src = nullptr;
  if (cpu && ra >= 8 && guest_peek_source(ra - 8, 4, &src) == 4) {
    uint32_t call;
    std::memcpy(&call, src, 4);
    // Word 0x0C008000 read at 0x80010000 has opcode 3 and gives target 0x80020000.
    if ((call >> 26) == 2 || (call >> 26) == 3) target = ((call << 2) & 0x0FFFFFFCu) | ((ra - 8) & 0xF0000000u);
  }
  out[0] = GuestPeekWindow{"ra", ra >= 32 ? ra - 32 : ra, 64};
  out[1] = GuestPeekWindow{"s0", s0 >= 16 ? s0 - 16 : s0, 48};
  out[2] = GuestPeekWindow{"jal_target", target, target ? 64 : 0};
  out[3] = GuestPeekWindow{"overlay_80165000", 0x80165000u, 64};
}

size_t guest_peek_append_json(char *buf, size_t pos, size_t size, const char *prefix, uint32_t addr, int n) {
  const uint8_t *src = nullptr;
  int len = n > 0 ? guest_peek_source(addr, n, &src) : 0;
  if (pos >= size) return pos;
  int head = std::snprintf(buf + pos, size - pos, "%s{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", prefix ? prefix : "",
                           addr, len);
  // Head, two digits a byte and the two closing characters: 36 + 8 + 2 = 46 for four bytes without
  // prefix.
  size_t need = head < 0 ? size : (size_t)head + 2 * (size_t)len + 2;
  if (pos + need + 1 > size) {
    // Ends the text at pos again, as the head was already printed there.
    buf[pos] = '\0';
    return pos;
  }
  static const char digits[] = "0123456789abcdef";
  char *o = buf + pos + head;
  for (int i = 0; i < len; ++i) {
    *o++ = digits[src[i] >> 4];
    *o++ = digits[src[i] & 15];
  }
  *o++ = '"';
  *o++ = '}';
  *o = '\0';
  return pos + need;
}
}
