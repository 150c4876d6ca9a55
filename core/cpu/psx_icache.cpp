// The 4 KiB instruction cache (one tag word per instruction slot, holding the full address it
// caches), the multiply latency table and the ready-cycle bookkeeping of the multiply/divide
// unit and the GTE. Fetch costs and waits go through psx_advance_cycles: the batch is folded in
// first and the devices are serviced when due.
#include "core/cpu/psx_icache.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdlib>

#include "core/env_switches.h"
#include "core/snapshot/pst_cursor.h"
#include "core/psx_cycles.h"

extern "C" {
uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
int32_t g_psx_icache_active = -1;

// 14 cycles for 0-11 leading zeros of (x | 0x400), 10 for 12-20, 7 for 21-23.
extern const uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                           10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};

extern const uint8_t PSX_GTE_LAT_M1[64] = {
    /* 0x00 */ 14, 14, 0,  0,  0,  0,  7,  0,  0,  0,  0,  0,  5,  0,  0,  0,
    /* 0x10 */ 7,  7,  7,  18, 12, 0,  43, 0,  0,  0,  7,  16, 10, 0,  13, 0,
    /* 0x20 */ 29, 0,  0,  0,  0,  0,  0,  0,  4,  7,  16, 0,  0,  4,  5,  0,
    /* 0x30 */ 22, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  38,
};
}

// Lockstep shadow: 0 idle, 1 recorded, 2 replaying.
static int32_t s_icache_shadow_state;
static uint32_t s_icache_shadow_entry[PSX_ICACHE_WORDS];
static uint32_t s_icache_shadow_live[PSX_ICACHE_WORDS];

static uint64_t s_refills; // lines refilled: the tags changed

static constexpr uint32_t kInvalidTag = 1; // bit 0 or 1 set never matches an aligned address
static constexpr uint32_t kUncachedFetch = 4;

// The current cycle, the open batch included: GTE waits count every instruction since the command.
static inline uint64_t counter() { return psx_cyc_now(); }

extern "C" int psx_icache_enabled(void) {
  return !psx_env_starts_with(PSX_ENV_ICACHE, '0');
}

extern "C" void psx_icache_reset(void) {
  g_psx_icache_active = psx_icache_enabled();
  std::fill(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv), kInvalidTag);
}

static void icache_fetch(CPUState *cpu, uint32_t pc) {
  if (g_ls_replay_active && s_icache_shadow_state != 2)
    return;
  if (g_psx_icache_active < 0)
    g_psx_icache_active = psx_icache_enabled();
  if (!g_psx_icache_active)
    return;
  if (g_psx_icache_tv[(pc >> 2) & 0x3FFu] == pc)
    return;
  // A miss ends any load overlap.
  cpu->load_countdown[cpu->interlock_reg] = 0;
  cpu->interlock_reg = 0;
  if (pc > 0x9FFFFFFFu) { // KSEG1 and KSEG2: uncached, the tags are not touched
    psx_advance_cycles(kUncachedFetch);
    return;
  }
  // Refill the line: words w..3 valid, the words before w invalid.
  const uint32_t w = (pc >> 2) & 3u;
  const uint32_t line = pc & ~0xFu;
  uint32_t *tags = &g_psx_icache_tv[(pc >> 2) & 0x3FCu];
  ++s_refills;
  for (uint32_t slot = 0; slot < 4; ++slot) {
    uint32_t tag = line | (slot << 2) | 2u;
    tags[slot] = slot >= w ? tag & ~2u : tag;
  }
  psx_advance_cycles(7 - w);
}

extern "C" {
uint64_t psx_icache_refills(void) { return s_refills; }
void psx_icache_repeat_refills(uint64_t n) { s_refills += n; }

void psx_icache_fetch_miss(CPUState *cpu, uint32_t pc) { icache_fetch(cpu, pc); }
void psx_icache_fetch_fn(CPUState *cpu, uint32_t pc) { icache_fetch(cpu, pc); }

int psx_icache_shadow_record_begin(void) {
  if (s_icache_shadow_state != 0)
    return 0;
  std::copy(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv), s_icache_shadow_entry);
  s_icache_shadow_state = 1;
  return 1;
}

int psx_icache_shadow_replay_begin(void) {
  if (s_icache_shadow_state != 1)
    return 0;
  std::copy(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv), s_icache_shadow_live);
  std::copy(std::begin(s_icache_shadow_entry), std::end(s_icache_shadow_entry), g_psx_icache_tv);
  s_icache_shadow_state = 2;
  return 1;
}

void psx_icache_shadow_replay_end(void) {
  if (s_icache_shadow_state != 2)
    return;
  std::copy(std::begin(s_icache_shadow_live), std::end(s_icache_shadow_live), g_psx_icache_tv);
  s_icache_shadow_state = 0;
}

void psx_icache_shadow_abort(void) {
  if (s_icache_shadow_state == 2)
    std::copy(std::begin(s_icache_shadow_live), std::end(s_icache_shadow_live), g_psx_icache_tv);
  s_icache_shadow_state = 0;
}

// ---- GTE ----------------------------------------------------------------------------------------

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3Fu]; }

void psx_gte_stall(CPUState *cpu) {
  const uint64_t now = counter();
  if (now < cpu->gte_ready_cycle)
    psx_advance_cycles((uint32_t)(cpu->gte_ready_cycle - now));
}

void psx_gte_set(CPUState *cpu, uint32_t cycles) {
  psx_gte_stall(cpu);
  cpu->gte_ready_cycle = counter() + cycles;
}

// MFC2/CFC2: the wait for a running command becomes the move's load delay. interlock_reg is
// left as it is (the load paths zero it; this move does not).
void psx_gte_read(CPUState *cpu, uint32_t reg) {
  const uint64_t now = counter();
  if (now < cpu->gte_ready_cycle) {
    const uint32_t d = (uint32_t)(cpu->gte_ready_cycle - now);
    cpu->pending_load_delay = (int32_t)d;
    psx_advance_cycles(d);
  } else {
    cpu->pending_load_delay = 0;
  }
  cpu->pending_load_target = (uint8_t)reg;
}
}

extern "C" int psx_icache_snapshot_walk(PstCursor *c, int loading) {
  using Tags = std::array<uint32_t, PSX_ICACHE_WORDS>;
  Tags live;
  std::copy(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv), live.begin());
  auto walk = [](PstCursor *cur, int ld, Tags &tags) {
    for (uint32_t &t : tags)
      if (!pst_rw_u32(cur, ld, &t))
        return false;
    return !ld || pst_left(cur) == 0;
  };
  return pst_walk_all_or_nothing(c, loading, live, walk, [](Tags &next) {
    std::copy(next.begin(), next.end(), g_psx_icache_tv);
    return 1;
  });
}
