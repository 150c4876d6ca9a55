// The I/O area of the bus (physical 0x1F801000-0x1F803FFF): the registers without a device of
// their own (memory control, RAM size, I_STAT, I_MASK), the routing of every other register by
// address and width to its device, open-bus counting, and the I_MASK write with its ring.
#include <cstring>

#include "cdrom/cdrom.h"
#include "spu/spu.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/dma/dma.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory_internal.h"
#include "core/psx_cycles.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/mdec.h"
#include "ramcode/overlay_loader.h"

namespace {

constexpr uint32_t kMemCtrl = 0x1F801000u;  // memory control 1: 16 words of plain storage
constexpr uint32_t kSio0 = 0x1F801040u;
constexpr uint32_t kSio1 = 0x1F801050u;
constexpr uint32_t kRamSize = 0x1F801060u;  // memory control 2: plain storage
constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kIMask = 0x1F801074u;
constexpr uint32_t kDma = 0x1F801080u;      // through 0x1F8010FF
constexpr uint32_t kTimers = 0x1F801100u;   // through 0x1F80112F
constexpr uint32_t kCdrom = 0x1F801800u;    // through 0x1F801803
constexpr uint32_t kGp0 = 0x1F801810u;      // GP0 on stores, GPUREAD on loads
constexpr uint32_t kGp1 = 0x1F801814u;      // GP1 on stores, GPUSTAT on loads
constexpr uint32_t kMdecData = 0x1F801820u; // commands and parameters in, decoded data out
constexpr uint32_t kMdecCtrl = 0x1F801824u; // control in, status out
constexpr uint32_t kSpu = 0x1F801C00u;      // through 0x1F801FFF
constexpr uint32_t kExp2 = 0x1F802000u;     // expansion region 2, through 0x1F802FFF: nothing attached

constexpr uint32_t kIrqLines = 0x7FFu;      // I_STAT and I_MASK bits that take part in decisions
// The BIOS's GPU command routine stores from this pc; its word came from RAM at a0 - 4.
constexpr uint32_t kBiosGp0WriterPc = 0xBFC38B1Cu;

uint32_t s_mem_ctrl[16];
uint32_t s_ram_size;
// Last word written to the MDEC data port: narrow stores merge into it (reading the port would
// pop decoded data).
uint32_t s_mdec_data_last;

ImaskTraceEntry s_imask_trace[IMASK_TRACE_SIZE];
int32_t s_imask_trace_idx;
int32_t s_imask_trace_count;
uint32_t s_imask_bit7_set_count;
uint32_t s_imask_bit7_clear_count;

inline bool in(uint32_t p, uint32_t lo, uint32_t len) { return p - lo < len; }

// The lane of a register word that a narrow access at p selects.
inline unsigned lane_shift(uint32_t p, unsigned width) { return width == 1 ? 8u * (p & 3u) : 16u * ((p >> 1) & 1u); }
inline uint32_t lane_mask(uint32_t p, unsigned width) { return (width == 1 ? 0xFFu : 0xFFFFu) << lane_shift(p, width); }
inline uint32_t lane_of(uint32_t word, uint32_t p, unsigned width) {
  return (word >> lane_shift(p, width)) & (width == 1 ? 0xFFu : 0xFFFFu);
}
inline uint32_t lane_value(uint32_t value, uint32_t p, unsigned width) {
  return (value << lane_shift(p, width)) & lane_mask(p, width);
}
inline uint32_t merge(uint32_t word, uint32_t value, uint32_t p, unsigned width) {
  return (word & ~lane_mask(p, width)) | lane_value(value, p, width);
}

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
  if (in(p, kMemCtrl, 0x40))
    return w == 4 ? s_mem_ctrl[(p - kMemCtrl) >> 2] : lane_of(s_mem_ctrl[(p - kMemCtrl) >> 2], p, w);
  if (in(p, kSio0, 0x10))
    return w == 1 ? (sio_read(p & ~3u) & 0xFFu) : sio_read(p);
  if (in(p, kSio1, 0x10))
    return w == 1 ? open_read() : sio_read(p);
  if (in(p, kRamSize, 4))
    return w == 4 ? s_ram_size : lane_of(s_ram_size, p, w);
  if (in(p, kIStat, 4)) {
    sio_tick(0);
    return w == 4 ? i_stat : lane_of(i_stat, p, w);
  }
  if (in(p, kIMask, 4))
    return w == 4 ? i_mask : lane_of(i_mask, p, w);
  if (in(p, kDma, 0x80))
    return w == 4 ? dma_read(p) : lane_of(dma_read(p & ~3u), p, w);
  if (in(p, kTimers, 0x30))
    return w == 1 ? open_read() : timers_read(p);
  if (in(p, kCdrom, 4))
    return w == 2 ? open_read() : cdrom_read(p);
  if (in(p, kGp0, 8)) {
    if (w != 4 || (p != kGp0 && p != kGp1))
      return open_read();
    return p == kGp0 ? gpu_read_gpuread() : gpu_read_gpustat();
  }
  if (in(p, kMdecData, 8))
    return w == 4 ? mdec_read(p) : lane_of(mdec_read(p & ~3u), p, w);
  if (in(p, kSpu, 0x400))
    return w == 1 ? open_read() : spu_read(p);
  if (in(p, kExp2, 0x1000))
    return w == 2 ? open_read() : 0;
  return open_read();
}

// I_STAT acknowledge: bits 0-10 that are 0 in the written value (outside the lane: 1) clear.
void istat_ack(uint32_t written) {
  const uint32_t before = i_stat;
  i_stat = before & (written | ~kIrqLines);
  if ((before & 1u) && !(i_stat & 1u))
    PSX_RELAXED_ADD(g_vblank_ack_count, 1u);
  psx_irq_refresh_cause_ip2();
}

void decode_write(uint32_t p, uint32_t v, unsigned w) {
  if (in(p, kMemCtrl, 0x40)) {
    uint32_t &r = s_mem_ctrl[(p - kMemCtrl) >> 2];
    r = w == 4 ? v : merge(r, v, p, w);
    return;
  }
  if (in(p, kSio0, 0x20)) {
    if (w == 4)
      sio_write(p, v);
    else if (w == 2)
      sio_write(p, v & 0xFFFFu);
    else
      sio_write(p & ~3u, v & 0xFFu);
    return;
  }
  if (in(p, kRamSize, 4)) {
    s_ram_size = w == 4 ? v : merge(s_ram_size, v, p, w);
    return;
  }
  if (in(p, kIStat, 4)) {
    istat_ack(w == 4 ? v : (lane_value(v, p, w) | ~lane_mask(p, w)));
    return;
  }
  if (in(p, kIMask, 4)) {
    if (w == 4)
      interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
    else
      interrupt_write_mask_masked(lane_value(v, p, w), lane_mask(p, w), (uint8_t)(8 * w));
    return;
  }
  if (in(p, kDma, 0x80)) {
    if (w == 4)
      dma_write(p, v);
    else
      dma_write_masked(p & ~3u, lane_value(v, p, w), lane_mask(p, w));
    return;
  }
  if (in(p, kTimers, 0x30)) {
    if (w == 4)
      timers_write(p, v);
    else if (w == 2)
      timers_write(p, v & 0xFFFFu);
    else
      timers_write(p & ~3u, merge(timers_read(p & ~3u), v, p, 1));
    return;
  }
  if (in(p, kCdrom, 4)) {
    if (w == 2)
      open_write();
    else
      cdrom_write(p, w == 4 ? v : (v & 0xFFu));
    return;
  }
  if (in(p, kGp0, 8)) {
    if (w != 4 || (p != kGp0 && p != kGp1)) {
      open_write();
    } else if (p == kGp0) {
      uint32_t source = kGp0;
      if (g_debug_last_store_pc == kBiosGp0WriterPc && debug_cpu_ptr)
        source = (debug_cpu_ptr->gpr[4] - 4u) & 0x1FFFFCu;
      gpu_set_gp0_source(source);
      gpu_write_gp0(v);
    } else {
      gpu_write_gp1(v);
    }
    return;
  }
  if (in(p, kMdecData, 8)) {
    const uint32_t reg = p & ~3u;
    uint32_t word = v;
    if (w != 4)
      word = merge(reg == kMdecData ? s_mdec_data_last : mdec_read(kMdecCtrl), v, p, w);
    if (reg == kMdecData)
      s_mdec_data_last = word;
    mdec_write(reg, word);
    return;
  }
  if (in(p, kSpu, 0x400)) {
    if (w == 1)
      open_write();
    else
      spu_write(p, w == 4 ? v : (v & 0xFFFFu));
    return;
  }
  if (in(p, kExp2, 0x1000)) {
    if (w == 2)
      open_write();
    return;
  }
  open_write();
}

} // namespace

namespace psxmem {

uint32_t io_read(uint32_t phys, unsigned width) {
  io_enter();
  const uint32_t v = decode_read(phys, width);
  if (PSX_UNLIKELY(g_bus_diag_hooks & BUS_DIAG_TRACE_HOOKS))
    debug_server_trace_mmio_read(phys, v, (int)width);
  return v;
}

void io_write(uint32_t phys, uint32_t value, unsigned width) {
  io_enter();
  if (PSX_UNLIKELY(g_bus_diag_hooks & BUS_DIAG_TRACE_HOOKS))
    debug_server_trace_mmio_write(phys, value, (int)width);
  decode_write(phys, value, width);
  psx_devices_mmio_written();
}

void io_reset() {
  std::memset(s_mem_ctrl, 0, sizeof s_mem_ctrl);
  s_ram_size = 0;
  s_mdec_data_last = 0;
}

} // namespace psxmem

extern "C" {

uint32_t mmio_read32(uint32_t phys) { return psxmem::io_read(phys, 4); }

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint8_t width) {
  const uint32_t old = i_mask;
  uint32_t now = ((old & ~lane_mask) | (value & lane_mask)) & kIrqLines;
  uint8_t set = 0, cleared = 0;
  if (old & 0x80u) {
    if (!(now & 0x80u)) {
      // The serial port may keep its line enabled through a card transfer; it is then made pending.
      if (sio_card_should_hold_imask_bit7()) {
        now |= 0x80u;
        if (!(i_stat & 0x80u))
          i_stat |= 0x80u;
      } else {
        cleared = 1;
      }
    }
  } else {
    set = (now & 0x80u) ? 1 : 0;
  }
  i_mask = now;

  ImaskTraceEntry &e = s_imask_trace[s_imask_trace_idx];
  e.old_mask = old;
  e.new_mask = now;
  e.func = g_debug_current_func_addr;
  e.store_pc = g_debug_last_store_pc;
  e.width = width;
  e.bit7_set = set;
  e.bit7_cleared = cleared;
  e.in_exception = psx_get_in_exception() ? 1 : 0;
  if (set)
    ++s_imask_bit7_set_count;
  if (cleared)
    ++s_imask_bit7_clear_count;
  ++s_imask_trace_count;
  s_imask_trace_idx = (s_imask_trace_idx + 1) % (int32_t)IMASK_TRACE_SIZE;

  sio_card_handoff_on_imask(old, i_mask);
  psx_irq_refresh_cause_ip2();
}

const ImaskTraceEntry *memory_get_imask_trace(int32_t *index_out, int32_t *count_out) {
  if (index_out)
    *index_out = s_imask_trace_idx;
  if (count_out)
    *count_out = s_imask_trace_count;
  return s_imask_trace;
}

uint32_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }

} // extern "C"
