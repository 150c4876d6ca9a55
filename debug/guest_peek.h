/* Windows of guest memory that the crash report and the freeze dumps show as hex: the bytes at a
 * guest address, and the windows around the CPU's return address. Reads without locks.
 * Compiles as C and C++. */
#ifndef FERRULE_DEBUG_GUEST_PEEK_H
#define FERRULE_DEBUG_GUEST_PEEK_H

#include <stddef.h>
#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes readable at guest address addr, at most n: in the scratchpad (up to its end), else in
 * RAM below 8 MiB (up to the end of RAM); 0 anywhere else. *src points at them. */
int guest_peek_source(uint32_t addr, int n, const uint8_t **src);

/* The return-address windows, in this order: "ra" (64 bytes from ra - 32), "s0" (48 bytes from
 * s0 - 16), "jal_target" (64 bytes at the target of the jump-and-link before ra, or 0 bytes at 0
 * when there is none), "overlay_80165000" (64 bytes at 0x80165000). ra and s0 are masked to a
 * word; a value too small to step back is used as it is; without a CPU both are 0. */
typedef struct GuestPeekWindow {
  const char *name;
  uint32_t addr;
  int len;
} GuestPeekWindow;
#define GUEST_PEEK_WINDOWS 4
void guest_peek_windows(const CPUState *cpu, GuestPeekWindow out[GUEST_PEEK_WINDOWS]);

/* Appends prefix and {"addr":"0x%08X","len":%d,"hex":"..."} (lowercase hex of the readable
 * bytes) at buf + pos. Returns the new position; the piece is dropped whole (pos returned) when
 * it does not fit in size with its terminating NUL. */
size_t guest_peek_append_json(char *buf, size_t pos, size_t size, const char *prefix, uint32_t addr, int len);

#ifdef __cplusplus
}
#endif
#endif
