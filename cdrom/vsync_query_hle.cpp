// The native VSync(-1) query: the library routine's mode -1 path replayed instruction by
// instruction (registers, stack words, loads, cycle charges, cache fetches and interrupt checks),
// with the optional event horizon that moves a polling loop to the next device event while the
// drive loads.
#include "cdrom/vsync_query_hle.h"

#include <cstdio>

#include "cdrom/cdrom.h"
#include "core/exec_state.h"
#include "core/irq/interrupts.h"
#include "core/psx_abi.h"

namespace {

// Answers a guest call with a0 = -1 natively when the routine's pointer variables hold the
// expected hardware addresses, and otherwise returns 0 so that the caller runs the guest code.
// Both entry points lead to one check, which first may advance time to a device event and then
// replays the routine's effects on registers, stack and timing. Configuration, switches, site
// lists and counters are file-level state without locking.
constexpr uint32_t kGpuStat = 0x1F801814u;
constexpr uint32_t kTimer1Value = 0x1F801110u;
// Upper limit for one skip, in cycles. A longer distance is not shortened to this value; the skip
// is dropped.
constexpr uint32_t kHorizonMax = 1200000u;
constexpr int kMaxSites = 48;
// Indexes into cpu->gpr, using the MIPS register numbers.
enum { kV0 = 2, kV1 = 3, kA0 = 4, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31 };

uint32_t s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
uint32_t s_horizon_sites[kMaxSites], s_extra_horizon_sites[kMaxSites];
uint32_t s_horizon_site_count, s_extra_horizon_site_count;
uint64_t s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout;
uint64_t s_horizon_hits, s_horizon_cycles, s_extra_horizon_hits, s_extra_horizon_cycles;

bool listed(const uint32_t *list, uint32_t count, uint32_t addr) {
  for (uint32_t i = 0; i < count; i++)
    if (list[i] == addr)
      return true;
  return false;
}

void add_site(uint32_t *list, uint32_t &count, uint32_t addr) {
  // A full list drops further addresses silently, which keeps count within the array.
  if (addr == 0 || count >= (uint32_t)kMaxSites || listed(list, count, addr))
    return;
  list[count++] = addr;
}

// While a load runs, a poll from a registered site skips to the next device event.
void event_horizon(CPUState *cpu) {
  // The return address identifies the polling site: it is the address behind the guest's call, not
  // that of the call itself.
  const uint32_t ra = cpu->gpr[kRa];
  // An address in both lists counts as kind 1, so switching off the extra list does not stop it.
  const int kind = listed(s_horizon_sites, s_horizon_site_count, ra)             ? 1
                   : listed(s_extra_horizon_sites, s_extra_horizon_site_count, ra) ? 2
                                                                                  : 0;
  if (!s_horizon_enabled || !cdrom_load_in_progress())
    return;
  // The horizon_any switch admits every caller, including extra sites whose own switch is off.
  // Unlisted callers are then counted with the main list.
  if (!(s_horizon_any || kind == 1 || (kind == 2 && s_extra_horizon_enabled)))
    return;
  uint32_t d = cycles_to_next_event();
  // An event this near gives too small a skip, so the drive's next interrupt is tried instead.
  // With the next event 40 cycles away and the drive's interrupt 5000 away, d becomes 5000. A
  // drive distance under 65, or 0xFFFFFFFF, leaves time as it is.
  if (d <= 64) {
    d = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (d < 65 || d == 0xFFFFFFFFu)
      return;
  }
  if (d > kHorizonMax)
    return;
  psx_advance_cycles(d);
  if (kind == 2) {
    s_extra_horizon_hits++;
    s_extra_horizon_cycles += d;
  } else {
    s_horizon_hits++;
    s_horizon_cycles += d;
  }
}

void store(CPUState *cpu, uint32_t pc, uint32_t addr, uint32_t value) {
  // Set before the write, so that code reached from write32 already sees the guest address of this
  // store.
  g_debug_last_store_pc = pc;
  cpu->write32(addr, value);
}

// The guest routine's mode -1 path, offsets from func.
void replay(CPUState *cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
            uint32_t timer1_cache) {
  // Offsets in the trailing comments are guest instruction addresses relative to func. In the
  // masks, bit n corresponds to register n: 0x20020000 at +24 has bits 29 and 17, for sp and s1.
  // Instruction fetches are issued once per 16 bytes, the size of a cache line, at the first
  // instruction executed there. Calls must keep this order, because each one acts on the time and
  // registers left by the previous ones.
  uint32_t *r = cpu->gpr;
  psx_icache_fetch(cpu, func + 0);
  psx_cyc_step(cpu, 0x4);
  r[kV0] = 0x80090000u;
  r[kV0] = psx_cyc_load_word(cpu, gpustat_ptr, kV0, 0x4); // +4
  psx_cyc_step(cpu, 0x8);                                   // +8
  r[kV1] = 0x80090000u;
  r[kV1] = psx_cyc_load_word(cpu, timer1_ptr, kV1, 0x8); // +12
  psx_icache_fetch(cpu, func + 16);
  psx_cyc_step(cpu, 0x20000000u); // +16
  // Opens the 32-byte stack frame. The three saves below must use the lowered sp, and the reloads
  // at +304 to +312 read the same slots.
  r[kSp] -= 32;
  psx_cyc_step(cpu, 0xA0000000u); // +20
  store(cpu, func + 20, r[kSp] + 24, r[kRa]);
  psx_cyc_step(cpu, 0x20020000u); // +24
  store(cpu, func + 24, r[kSp] + 20, r[kS1]);
  psx_cyc_step(cpu, 0x20010000u); // +28
  store(cpu, func + 28, r[kSp] + 16, r[kS0]);
  psx_icache_fetch(cpu, func + 32);
  // The two hardware reads are charged for time only and their registers become 0. Neither value
  // reaches the caller: s0 is reloaded from the stack and v0 is overwritten at +68.
  psx_cyc_load_word_timing_only(cpu, kGpuStat, kS0, 0x4); // +32
  r[kS0] = 0;
  psx_cyc_load_word_timing_only(cpu, kTimer1Value, kV0, 0x8); // +36
  r[kV0] = 0;
  psx_cyc_step(cpu, 0x8); // +40
  r[kV1] = 0x80090000u;
  r[kV1] = psx_cyc_load_word(cpu, timer1_cache, kV1, 0x8); // +44
  psx_icache_fetch(cpu, func + 48);
  psx_cyc_step(cpu, 0x1); // +48
  psx_cyc_step(cpu, 0xC); // +52
  r[kV0] = r[kV0] - r[kV1];
  psx_cyc_step(cpu, 0x10);     // +56
  psx_cyc_step(cpu, 0x20004u); // +60
  // With v0 at 0 this is the negated cached value cut to 16 bits: a cache of 0x10 gives 0xFFF0. It
  // stays visible in s1 until the reload at +308, including during the interrupt checks.
  r[kS1] = r[kV0] & 0xFFFFu;
  psx_check_interrupts_at(cpu, func + 64);
  psx_icache_fetch(cpu, func + 64);
  psx_cyc_step(cpu, 0x4); // +64
  r[kV0] = 0x80090000u;
  // This word is the routine's result; no later step here writes v0.
  r[kV0] = psx_cyc_load_word(cpu, counter, kV0, 0x4); // +68
  psx_cyc_step(cpu, 0);                               // +72
  psx_cyc_step(cpu, 0x1);                             // +76
  // The path branches from +76 straight to the register restore at +304, so the offsets in between
  // are not charged.
  psx_check_interrupts_at(cpu, func + 304);
  psx_icache_fetch(cpu, func + 304);
  r[kRa] = psx_cyc_load_word(cpu, r[kSp] + 24, kRa, 0x20000000u); // +304
  r[kS1] = psx_cyc_load_word(cpu, r[kSp] + 20, kS1, 0x20000000u); // +308
  r[kS0] = psx_cyc_load_word(cpu, r[kSp] + 16, kS0, 0x20000000u); // +312
  psx_cyc_step(cpu, 0x20000000u);                                 // +316
  r[kSp] += 32;
  psx_icache_fetch(cpu, func + 320);
  psx_cyc_step(cpu, 0x80000001u); // +320
  psx_cyc_step(cpu, 0x1);         // +324
  // The check uses the reloaded return address, since that is where the guest continues.
  psx_check_interrupts_at(cpu, r[kRa]);
  cpu->pc = r[kRa];
}

int entry_check(CPUState *cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                uint32_t timer1_cache) {
  // Every call counted here ends in exactly one of handled or the three fallback counters, so
  // those four add up to s_calls. The mode counter also takes calls made while the replacement is
  // switched off.
  s_calls++;
  if (!s_enabled || cpu->gpr[kA0] != 0xFFFFFFFFu) {
    s_fallback_mode++;
    return 0;
  }
  if (g_precise_mode) {
    s_fallback_diagnostic++;
    return 0;
  }
  // The replay charges its hardware reads at fixed addresses, so it is valid only if the guest's
  // pointer variables hold those same addresses.
  if (cpu->read32(gpustat_ptr) != kGpuStat || cpu->read32(timer1_ptr) != kTimer1Value) {
    s_fallback_layout++;
    return 0;
  }
  s_handled++;
  // Runs before the replay so that the counter loaded at +68 reflects whatever the skipped time
  // changed.
  event_horizon(cpu);
  replay(cpu, func, counter, gpustat_ptr, timer1_ptr, timer1_cache);
  return 1;
}

} // namespace

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  s_cfg_func = func;
  s_cfg_counter = counter_addr;
  s_cfg_gpustat_ptr = gpustat_ptr_addr;
  s_cfg_timer1_ptr = timer1_ptr_addr;
  s_cfg_timer1_cache = timer1_cache_addr;
}

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc) {
  // Calls to other addresses leave before the entry check and appear in no counter.
  if (s_cfg_func == 0 || pc != s_cfg_func)
    return 0;
  return entry_check(cpu, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  return entry_check(cpu, func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr);
}

int psx_vsync_query_hle_set_enabled(int flag) { return s_enabled = flag != 0; }
int psx_vsync_query_hle_set_horizon_enabled(int flag) { return s_horizon_enabled = flag != 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int flag) { return s_extra_horizon_enabled = flag != 0; }
int psx_vsync_query_hle_set_horizon_any(int flag) { return s_horizon_any = flag != 0; }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr) {
  add_site(s_horizon_sites, s_horizon_site_count, addr);
}
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr) {
  add_site(s_extra_horizon_sites, s_extra_horizon_site_count, addr);
}

int psx_vsync_query_hle_stats_json(char *buf, int size) {
  typedef unsigned long long ull;
  // A size of zero or less writes nothing, and the result is still the full length needed. A
  // result of size or more means the text was cut.
  return std::snprintf(buf, size > 0 ? (size_t)size : 0,
                       "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                       "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                       "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                       "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                       s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (ull)s_calls,
                       (ull)s_handled, (ull)s_fallback_mode, (ull)s_fallback_diagnostic, (ull)s_fallback_layout,
                       s_horizon_site_count, (ull)s_horizon_hits, (ull)s_horizon_cycles, s_extra_horizon_site_count,
                       (ull)s_extra_horizon_hits, (ull)s_extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits_out, uint64_t *cycles_out) {
  if (hits_out)
    *hits_out = s_horizon_hits + s_extra_horizon_hits;
  if (cycles_out)
    *cycles_out = s_horizon_cycles + s_extra_horizon_cycles;
}

} // extern "C"
