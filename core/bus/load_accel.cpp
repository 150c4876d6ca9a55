// Timed loads of every region and width: issue cycle, load-delay scoreboard, the region's
// latency charged at once, optional poll-proof cycles, then the read through the bus.
#include "core/bus/load_accel.h"

#include <cstdlib>
#include <cstring>

#include "core/dma/dma.h"
#include "core/bus/memory.h"
#include "core/bus/memory_internal.h"
#include "core/env_switches.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"

extern "C" {
int32_t g_psx_load_delay = -1;
}

static int32_t s_mmio_wait = -1;  // PSX_MMIO_WAIT, -1 until read
static int32_t s_poll_proof = -1; // PSX_POLL_PROOF, -1 until read

static constexpr uint32_t kUnpipelined = 2; // extra cycles of a load when none was pending

// The settings made from the switches, forgotten by psx_env_reset.
static void forget_switches() {
  g_psx_load_delay = -1;
  s_mmio_wait = -1;
  s_poll_proof = -1;
}

extern "C" uint32_t psx_load_delay_enabled(void) {
  if (g_psx_load_delay < 0) {
    psx_env_on_reset(forget_switches);
    g_psx_load_delay = psx_env_starts_with(PSX_ENV_LOAD_DELAY, '0') ? 0 : 1;
  }
  return (uint32_t)g_psx_load_delay;
}

extern "C" int psx_mmio_wait_enabled(void) {
  if (s_mmio_wait < 0) {
    psx_env_on_reset(forget_switches);
    s_mmio_wait = psx_env_starts_with(PSX_ENV_MMIO_WAIT, '0') ? 0 : 1;
  }
  return s_mmio_wait;
}

extern "C" uint32_t psx_poll_proof_cycles(void) {
  if (s_poll_proof < 0) {
    psx_env_on_reset(forget_switches);
    const char *v = psx_env(PSX_ENV_POLL_PROOF);
    int n = (v && *v) ? std::atoi(v) : 0;
    s_poll_proof = n > 0 ? n : 0;
  }
  return (uint32_t)s_poll_proof;
}

extern "C" void psx_load_accel_reset_env(void) {
  psx_env_reset();
  forget_switches();
}

static inline bool is_kseg2(uint32_t addr) { return addr > 0xBFFFFFFFu; }
static inline bool is_ram(uint32_t addr) { return !is_kseg2(addr) && (addr & 0x1FFFFFFFu) < 0x800000u; }
static inline bool is_scratchpad(uint32_t addr) {
  const uint32_t p = addr & 0x1FFFFFFFu;
  return !is_kseg2(addr) && p >= 0x1F800000u && p <= 0x1F8003FFu;
}

// ---- bus regions with their own delay/size registers (memory control) -------------------------

namespace {

struct BusRegion {
  uint32_t lo, hi;     // physical addresses
  uint32_t delay_size; // its register's offset in memory control (1F801000h)
};
constexpr BusRegion kBusRegions[] = {
    {0x1F000000u, 0x1F800000u, 0x08}, // expansion 1
    {0x1F802000u, 0x1F803000u, 0x1C}, // expansion 2
    {0x1FA00000u, 0x1FC00000u, 0x0C}, // expansion 3
    {0x1FC00000u, 0x1FC80000u, 0x10}, // BIOS ROM
};
constexpr uint32_t kComDelay = 0x20;

// One access of `bytes` over the region's bus (8 or 16 bits wide): the first transfer, then the
// sequential ones, each from the register's read delay and the COM_DELAY periods it selects.
uint32_t access_cycles(uint32_t delay_size, uint32_t com, uint32_t bytes) {
  const int32_t access = (int32_t)((delay_size >> 4) & 0xFu);
  const int32_t com0 = (int32_t)(com & 0xFu), com2 = (int32_t)((com >> 8) & 0xFu), com3 = (int32_t)((com >> 12) & 0xFu);
  int32_t first = 0, seq = 0, min = 0;
  if (delay_size & 0x100u) { // recovery period
    first += com0 - 1;
    seq += com0 - 1;
  }
  if (delay_size & 0x400u) { // floating period
    first += com2;
    seq += com2;
  }
  if (delay_size & 0x800u) // pre-strobe period
    min = com3;
  if (first < 6)
    first += 1;
  first += access + 2;
  seq += access + 2;
  first = first < min + 6 ? min + 6 : first;
  seq = seq < min + 2 ? min + 2 : seq;
  const uint32_t bus = (delay_size & 0x1000u) ? 2u : 1u, transfers = bytes > bus ? bytes / bus : 1u;
  return (uint32_t)first + (uint32_t)seq * (transfers - 1);
}

} // namespace

extern "C" uint32_t psx_bus_access_cycles(uint32_t addr, uint32_t width) {
  if (is_kseg2(addr) || !psx_mmio_wait_enabled())
    return 0;
  const uint32_t p = addr & 0x1FFFFFFFu;
  if (p < 0x1F000000u || (p >= 0x1F800000u && p < 0x1F802000u) || p >= 0x1FC80000u)
    return 0;
  if (p - 0x1F000000u < psxmem::mod_memory_used())
    return 0; // the mod memory is ours, not a device on the bus
  for (const BusRegion &r : kBusRegions)
    if (p >= r.lo && p < r.hi)
      return access_cycles(psxmem::memory_control(r.delay_size), psxmem::memory_control(kComDelay), width);
  return 0;
}

extern "C" uint32_t psx_load_latency(uint32_t addr, uint32_t width) {
  const uint32_t p = addr & 0x1FFFFFFFu;
  if (is_kseg2(addr))
    return 2;
  if (p < 0x800000u)
    return 5;
  if (const uint32_t whole = psx_bus_access_cycles(addr, width))
    return whole - 1;
  if (p < 0x1F801000u || p > 0x1F802FFFu)
    return 2; // mod memory, 0x1F803000 and above, unmapped
  if (!psx_mmio_wait_enabled())
    return 2;
  if (p >= 0x1F801C00u && p <= 0x1F801FFFu) // SPU
    return width == PSX_LOAD_WORD ? 38 : 18;
  if (p >= 0x1F801800u && p <= 0x1F80180Fu) // CD-ROM
    return width == PSX_LOAD_WORD ? 26 : width == PSX_LOAD_HALF ? 14 : 8;
  if ((p >= 0x1F801810u && p <= 0x1F801817u) ||  // GPU
      (p >= 0x1F801820u && p <= 0x1F801827u) ||  // MDEC
      (p >= 0x1F801000u && p <= 0x1F801023u) ||  // memory control
      (p >= 0x1F801040u && p <= 0x1F80105Fu) ||  // serial ports
      (p >= 0x1F801070u && p <= 0x1F801077u) ||  // interrupt controller
      (p >= 0x1F801080u && p <= 0x1F80113Fu))    // DMA and root counters
    return 3;
  return 2;
}

static inline void poll_proof(uint32_t addr) {
  if (!is_ram(addr) || g_ls_replay_active)
    return;
  if (uint32_t n = psx_poll_proof_cycles())
    psx_advance_cycles(n);
}

// The timing of a load of `width` bytes into `target`; nothing when the model is off.
static void timed_load(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask, uint32_t width) {
  if (!psx_load_delay_enabled())
    return;
  psx_cyc_issue(cpu);
  psx_cyc_clear_named(cpu, mask);
  // Retire the pending load: the previous load's overlap window is dropped.
  const uint32_t pending = cpu->pending_load_target;
  const uint32_t retired = pending == target ? 0u : pending;
  cpu->load_countdown[retired] = (uint8_t)cpu->pending_load_delay;
  cpu->last_load_target = (uint8_t)retired;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
  cpu->load_countdown[cpu->interlock_reg | (retired & 31u)] = 0;
  cpu->interlock_reg = 0;
  if (is_scratchpad(addr)) {
    cpu->pending_load_delay = 0;
    cpu->pending_load_target = (uint8_t)target;
    return;
  }
  if (const uint32_t whole = psx_bus_access_cycles(addr, width)) {
    // A bus region: the CPU waits for the whole access, past the issue cycle.
    cpu->pending_load_delay = 0;
    psx_advance_cycles(whole - 1);
    cpu->pending_load_target = (uint8_t)target;
    return;
  }
  const uint32_t latency = psx_load_latency(addr, width);
  cpu->pending_load_delay = (int32_t)latency;
  psx_advance_cycles(latency + (retired == PSX_NO_LOAD ? kUnpipelined : 0u));
  cpu->pending_load_target = (uint8_t)target;
  poll_proof(addr);
}

// Whether a byte or LWC2 read must go through the bus rather than straight to RAM.
static inline bool read_through_bus(uint32_t addr) {
  return g_ls_mode || g_ls_replay_active || g_dma_exec_depth > 0 || is_kseg2(addr) || g_ds_recording ||
         g_ram_read_watch_active || (addr & 0x1FFFFFFFu) >= 0x800000u;
}

extern "C" {

uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  timed_load(cpu, addr, target, mask, PSX_LOAD_WORD);
  return psx_read_word(addr);
}

uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  timed_load(cpu, addr, target, mask, PSX_LOAD_HALF);
  return psx_read_half(addr);
}

uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  timed_load(cpu, addr, target, mask, PSX_LOAD_BYTE);
  if (read_through_bus(addr))
    return psx_read_byte(addr);
  return g_psx_ram[addr & PSX_RAM_MASK];
}

uint32_t psx_cyc_load_byte_counted(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask, uint32_t room,
                                   uint32_t *value) {
  if (!psx_load_delay_enabled() || !is_ram(addr) || read_through_bus(addr) || psx_cyc_slow_mode() ||
      psx_in_device_service || psx_poll_proof_cycles() != 0)
    return ~0u;
  const uint32_t issue = cpu->load_countdown[cpu->interlock_reg] ? 0u : 1u;
  const uint32_t pending = cpu->pending_load_target;
  const uint32_t retired = pending == target ? 0u : pending;
  const uint32_t latency = psx_load_latency(addr, PSX_LOAD_BYTE) + (retired == PSX_NO_LOAD ? kUnpipelined : 0u);
  if (issue + latency >= room)
    return ~0u;
  if (!issue)
    --cpu->load_countdown[cpu->interlock_reg];
  psx_cyc_clear_named(cpu, mask);
  cpu->load_countdown[retired] = (uint8_t)cpu->pending_load_delay;
  cpu->last_load_target = (uint8_t)retired;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
  cpu->load_countdown[cpu->interlock_reg | (retired & 31u)] = 0;
  cpu->interlock_reg = 0;
  cpu->pending_load_delay = (int32_t)psx_load_latency(addr, PSX_LOAD_BYTE);
  cpu->pending_load_target = (uint8_t)target;
  *value = g_psx_ram[addr & PSX_RAM_MASK];
  return issue + latency;
}

void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  timed_load(cpu, addr, target, mask, PSX_LOAD_WORD);
}

uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t addr) {
  cpu->load_countdown[cpu->interlock_reg] = 0;
  cpu->interlock_reg = 0;
  if (is_scratchpad(addr)) {
    cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
    cpu->pending_load_delay = 0;
  } else {
    const uint32_t latency = psx_load_latency(addr, PSX_LOAD_WORD) - 1;
    cpu->pending_load_delay = (int32_t)latency;
    psx_advance_cycles(latency + (cpu->last_load_target == PSX_NO_LOAD ? kUnpipelined : 0u));
    cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
    poll_proof(addr);
  }
  const uint32_t off = addr & PSX_RAM_MASK;
  if (read_through_bus(addr) || off > PSX_RAM_SIZE - 4)
    return psx_read_word(addr);
  uint32_t v;
  std::memcpy(&v, g_psx_ram + off, sizeof v);
  return v;
}

} // extern "C"
