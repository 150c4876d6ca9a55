// The I/O area of the bus (physical 0x1F801000-0x1F803FFF): the registers without a device of
// their own (memory control, RAM size, expansion region 2 with its debug text port), the routing
// of every other register to the record of the device whose window holds it (the device applies
// its own width rules), and open-bus counting.
#include <array>
#include <cstdio>
#include <cstring>

#include "core/bus/memory_internal.h"
#include "core/cpu/poll_skip.h"
#include "core/device.h"
#include "core/psx_cycles.h"
#include "debug/debug_hooks.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"

namespace {

constexpr uint32_t kMemCtrl = 0x1F801000u;  // memory control 1: 16 words of plain storage
constexpr uint32_t kRamSize = 0x1F801060u;  // memory control 2: plain storage
constexpr uint32_t kExp2 = 0x1F802000u;     // expansion region 2, through 0x1F803FFF: nothing attached
constexpr uint32_t kDebugText = 0x1F802080u; // but the debug text port: a byte stored here is a character

// The values the BIOS writes first of all (the console comes up with every delay at its longest
// until it does): expansion 1 and 2 bases, 512 KiB 8-bit expansion 1 and ROM, the SPU, the
// CD-ROM, expansion 2 and 3 timings, COM_DELAY; 2 MiB of RAM.
constexpr std::array<uint32_t, 16> kBiosMemCtrl = {0x1F000000u, 0x1F802000u, 0x0013243Fu, 0x00003022u,
                                                   0x0013243Fu, 0x200931E1u, 0x00020843u, 0x00070777u,
                                                   0x00031125u};
constexpr uint32_t kBiosRamSize = 0x00000B88u;

std::array<uint32_t, 16> s_mem_ctrl = kBiosMemCtrl;
uint32_t s_ram_size = kBiosRamSize;

// The debug text port's line so far. A line goes to the log at its newline, or whole when it
// fills the buffer; carriage returns are dropped.
char s_text_line[256];
size_t s_text_len;

void text_flush() {
  std::fprintf(stderr, "ferrule bios: %.*s\n", (int)s_text_len, s_text_line);
  std::fflush(stderr);
  s_text_len = 0;
}

void text_put(uint8_t c) {
  if (c == '\n') {
    text_flush();
    return;
  }
  if (c == '\r')
    return;
  s_text_line[s_text_len++] = (char)c;
  if (s_text_len == sizeof s_text_line)
    text_flush();
}

inline bool in(uint32_t p, uint32_t lo, uint32_t len) { return p - lo < len; }

inline uint32_t open_read() {
  PSX_RELAXED_ADD(g_io_openbus_reads, 1u);
  return 0;
}
inline void open_write() { PSX_RELAXED_ADD(g_io_openbus_writes, 1u); }

void io_enter() {
  psx_devices_mmio_sync();
  PSX_RELAXED_ADD(g_mmio_access_count, 1u);
  PSX_RELAXED_ADD(g_shadow_mmio_hits, (uint64_t)(int64_t)g_shadow_mmio_watch);
}

uint32_t decode_read(uint32_t p, unsigned w) {
  if (const PsxDevice *d = psx_device_for_address(p))
    return d->read ? d->read(p, w) : open_read();
  if (in(p, kMemCtrl, 0x40))
    return w == 4 ? s_mem_ctrl[(p - kMemCtrl) >> 2] : psx_lane_of(s_mem_ctrl[(p - kMemCtrl) >> 2], p, w);
  if (in(p, kRamSize, 4))
    return w == 4 ? s_ram_size : psx_lane_of(s_ram_size, p, w);
  if (in(p, kExp2, 0x2000))
    return w == 4 ? 0xFFFFFFFFu : w == 2 ? 0xFFFFu : 0xFFu; // its pulled-up data lines
  return open_read();
}

void decode_write(uint32_t p, uint32_t v, unsigned w) {
  if (const PsxDevice *d = psx_device_for_address(p)) {
    if (d->write)
      d->write(p, v, w);
    else
      open_write();
    return;
  }
  // The memory control registers latch a narrow store's whole bus word.
  if (in(p, kMemCtrl, 0x40)) {
    s_mem_ctrl[(p - kMemCtrl) >> 2] = psx_bus_word(v, p, w);
    return;
  }
  if (in(p, kRamSize, 4)) {
    s_ram_size = psx_bus_word(v, p, w);
    return;
  }
  if (in(p, kExp2, 0x2000)) {
    if (w == 1 && p == kDebugText)
      text_put((uint8_t)v);
    return;
  }
  open_write();
}

} // namespace

namespace psxmem {

uint32_t io_read(uint32_t phys, unsigned width) {
  io_enter();
  const uint32_t v = decode_read(phys, width);
  if (g_psx_poll_io_watch)
    psx_poll_skip_io(phys, width, 0, v);
  if (PSX_UNLIKELY(g_bus_diag_hooks & BUS_DIAG_TRACE_HOOKS))
    debug_server_trace_mmio_read(phys, v, (int)width);
  return v;
}

void io_write(uint32_t phys, uint32_t value, unsigned width) {
  io_enter();
  if (PSX_UNLIKELY(g_bus_diag_hooks & BUS_DIAG_TRACE_HOOKS))
    debug_server_trace_mmio_write(phys, value, (int)width);
  if (g_psx_poll_io_watch)
    psx_poll_skip_io(phys, width, 1, value);
  decode_write(phys, value, width);
  psx_devices_mmio_written();
}

void io_reset() {
  s_mem_ctrl = kBiosMemCtrl;
  s_ram_size = kBiosRamSize;
  if (s_text_len)
    text_flush();
}

uint32_t memory_control(uint32_t offset) { return s_mem_ctrl[(offset & 0x3Fu) >> 2]; }

} // namespace psxmem

extern "C" {

uint32_t mmio_read32(uint32_t phys) { return psxmem::io_read(phys, 4); }

uint32_t psx_bus_open_read(void) { return open_read(); }
void psx_bus_open_write(void) { open_write(); }

} // extern "C"
