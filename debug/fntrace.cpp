// The function-entry trace.
#include "debug/fntrace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/snapshot/boot_state.h"
#include "core/bus/memory.h"
#include "core/cpu/traps.h"
#include "debug/diag_frame.h"
#include "debug/parity_trace.h"
#include "core/psx_cycles.h"
#include "core/psx_game_code.h"
#include "core/services.h"
#include "ramcode/dirty_ram.h"
#include "core/env_switches.h"

extern "C" {
// Every dispatch that reaches the recorder passes through the same sequence: outside hooks run,
// the dispatch tail and stack moves are noted, the game's start is looked for, and last a filter
// decides whether a full entry goes into the large ring. The need mask holds one bit per
// interested party and lets the dispatcher skip the whole call when it is zero, so code that
// starts or stops watching must keep its bit current. The rings share one scheme, a growing
// sequence number masked by a power-of-two size.
FntraceEntry g_fntrace_ring[FNTRACE_RING_SIZE];
uint64_t g_fntrace_seq;
DispatchTailEntry g_disp_tail[DISP_TAIL_SIZE];
uint64_t g_disp_tail_seq;
StackDomainEntry g_spdom_ring[SPDOM_RING_SIZE];
uint64_t g_spdom_seq;
uint32_t g_fntrace_needs = FNTRACE_NEED_UNREAD;
}

namespace {

// The stack pointer last seen in a different 64 KiB block, not the last one seen; 0 means none
// yet.
uint32_t s_spdom_prev_sp;
uint32_t s_arm_targets[FNTRACE_ARM_MAX];
uint32_t s_arm_count;
bool s_arm_record_all;
// 0 means no entry is known, which turns automatic start detection off.
uint32_t s_game_entry_phys;
bool s_game_started;
// The flattened-bail count at the last check; a difference at a dispatch means new bails since.
uint64_t s_last_flat;

// The current thread control block: the word that guest word 0x108 points at. Read straight from
// RAM, and only when that pointer lies in RAM: a bus read of another region could have effects.
uint32_t current_tcb() {
  uint32_t p;
  std::memcpy(&p, g_psx_ram + 0x108, 4);
  if (p == 0) return 0;
  // Dropping the segment bits lets cached and uncached pointers name the same RAM: 0x8000E000 and
  // 0xA000E000 both become 0xE000.
  uint32_t phys = p & 0x1FFFFFFFu;
  if (phys >= 0x800000u) return 0;
  uint32_t tcb;
  // The mask folds the address into the RAM array and aligns it to a word, so the four-byte copy
  // stays inside.
  std::memcpy(&tcb, g_psx_ram + (phys & (PSX_RAM_MASK & ~3u)), 4);
  return tcb;
}

// Fits the CPU's own read function to the callback the parity trace takes; without a CPU or a
// reader the word reads as 0.
uint32_t parity_rw_cb(void *ctx, uint32_t addr) {
  CPUState *cpu = static_cast<CPUState *>(ctx);
  return cpu && cpu->read32 ? cpu->read32(addr) : 0;
}

void read_env() {
  // An environment reset drops the cached answer and raises the unread bit, so the next recorded
  // dispatch reads the switch again.
  psx_env_on_reset([] { g_fntrace_needs = (g_fntrace_needs & ~FNTRACE_NEED_ALL) | FNTRACE_NEED_UNREAD; });
  fntrace_need(FNTRACE_NEED_UNREAD, 0);
  fntrace_need(FNTRACE_NEED_ALL, psx_env_on(PSX_ENV_FNTRACE_ALL));
}

void update_armed() { fntrace_need(FNTRACE_NEED_ARMED, s_arm_count > 0 || s_arm_record_all); }

// The flag goes up before the actions run, so a nested call to either marking function returns at
// once and the actions happen once per game.
void game_started_actions(CPUState *cpu) {
  s_game_started = true;
  fntrace_need(FNTRACE_NEED_GAME, 0);
  dirty_ram_clear_image_baseline();
  memory_clear_low_boot_scratch();
  cdrom_notify_game_started();
  boot_state_trigger_capture(cpu);
}

// The entry address is compared without segment bits. Otherwise the first dispatch into the
// registered text image counts too, provided the text check accepts the target.
bool is_game_start(uint32_t target) {
  if ((target & 0x1FFFFFFFu) == s_game_entry_phys) return true;
  return dirty_ram_text_image_registered() && psx_game_address_in_text(target) && psx_game_text_native_ok(target);
}

bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';'; }

// The dispatch tail and the stack-domain ring.
inline void record_tail(const CPUState *cpu, uint32_t target) {
  const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
  DispatchTailEntry &tail = g_disp_tail[g_disp_tail_seq & (DISP_TAIL_SIZE - 1)];
  tail.target = target;
  tail.ra = ra;
  tail.sp = sp;
  const uint64_t cycle = psx_cycle_count_now();
  ++g_disp_tail_seq;
  tail.cycle = cycle;

  // The XOR exceeds 0xFFFF exactly when the upper halves differ. 0x801FFF00 to 0x801FFE00 is
  // ordinary stack use, while 0x80010000 to 0x8000FFF0 counts as a move although only 16 bytes
  // apart.
  if (__builtin_expect((s_spdom_prev_sp ^ sp) > 0xFFFFu, 0)) {
    // The first stack pointer seen has nothing to be compared with, so it only sets the baseline.
    if (s_spdom_prev_sp != 0) {
      StackDomainEntry &d = g_spdom_ring[g_spdom_seq & (SPDOM_RING_SIZE - 1)];
      d.seq = g_spdom_seq;
      d.cycle = cycle;
      d.prev_sp = s_spdom_prev_sp;
      d.new_sp = sp;
      d.target = target;
      d.ra = ra;
      d.tcb = current_tcb();
      d.frame = diag_frame32();
      ++g_spdom_seq;
    }
    s_spdom_prev_sp = sp;
  }
}

// The last per records of a ring written again k times over, in order; shift(e, m) moves the
// copy of the m-th repeat.
template <class E, uint64_t N, class Shift>
void repeat_ring(E (&ring)[N], uint64_t &seq, uint64_t per, uint64_t k, Shift shift) {
  constexpr uint64_t kMaxPer = 128;
  // A period longer than the local copy, or than what has been recorded so far, is refused whole
  // and leaves the ring untouched.
  if (per == 0 || k == 0 || per > kMaxPer || per > N || seq < per)
    return;
  // The period is copied out first, because the writes below may run over the slots it came from.
  E period[kMaxPer];
  for (uint64_t i = 0; i < per; ++i)
    period[i] = ring[(seq - per + i) & (N - 1)];
  const uint64_t start = seq, end = seq + per * k;
  // Only the last N records can survive, so writing begins there and large k costs no more than
  // one ring's worth. With N = 128, per = 3, k = 100 and seq = 10, end is 310 and first is 182;
  // 172 records are skipped, so writing begins at record 1 of repeat 58.
  const uint64_t first = end - std::min(end - start, N);
  uint64_t i = (first - start) % per, m = (first - start) / per + 1; // record i of repeat m
  for (uint64_t x = first; x < end; ++x) {
    E e = period[i];
    shift(e, m);
    ring[x & (N - 1)] = e;
    if (++i == per) {
      i = 0;
      ++m;
    }
  }
  seq = end;
}

}  // namespace

extern "C" {

void fntrace_repeat_periods(uint64_t tail, uint64_t trace, uint64_t k, uint64_t cycles) {
  repeat_ring(g_disp_tail, g_disp_tail_seq, tail, k,
              [cycles](DispatchTailEntry &e, uint64_t m) { e.cycle += m * cycles; });
  // Function entries carry no cycle, so their copies are exact. A length of 0 leaves that ring
  // alone.
  repeat_ring(g_fntrace_ring, g_fntrace_seq, trace, k, [](FntraceEntry &, uint64_t) {});
}

// The registers are read after each hook: nothing but cpu and target is kept across the calls.
void fntrace_record(CPUState *cpu, uint32_t target) {
  if (__builtin_expect(g_fntrace_needs & FNTRACE_NEED_UNREAD, 0))
    read_env();
  psx_services.mod_runtime_on_dispatch(target);
  record_tail(cpu, target);
  psx_services.text_xlate_on_dispatch(cpu, target);
  if (__builtin_expect(parity_trace_is_armed(), 0))
    parity_trace_record(PARITY_DISPATCH, target, cpu->gpr[31], cpu->gpr[29], target, parity_rw_cb, cpu);
  const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];

  uint64_t flat = g_psx_bail_flattened;
  // However many bails were flattened since the last check, one record is made, with this
  // dispatch's registers.
  if (__builtin_expect(flat != s_last_flat, 0)) {
    s_last_flat = flat;
    psx_bail_record(g_debug_current_func_addr, sp, target, ra);
  }

  if (__builtin_expect(!s_game_started && s_game_entry_phys != 0, 0)) fntrace_maybe_mark_game_started(cpu, target);

  // A target in the first 64 bytes of physical memory freezes the log. The old state is saved
  // beforehand so that this very dispatch can still be recorded, and the ones after it are not.
  const bool was_frozen = g_insn_log_frozen != 0;
  if (__builtin_expect((target & 0x1FFFFFC0u) == 0, 0)) g_insn_log_frozen = 1;

  if (!(g_fntrace_needs & FNTRACE_NEED_ALL) && !s_arm_record_all) {
    bool armed = false;
    for (uint32_t i = 0; i < s_arm_count; ++i) {
      // The comparison is on the unmasked address: arming 0x00010000 does not catch a dispatch to
      // 0x80010000.
      if (s_arm_targets[i] == target) {
        armed = true;
        break;
      }
    }
    if (!armed) return;
  }
  if (was_frozen) return;

  FntraceEntry &e = g_fntrace_ring[g_fntrace_seq & (FNTRACE_RING_SIZE - 1)];
  ++g_fntrace_seq;
  e.frame = diag_frame32();
  e.target = target;
  e.ra = ra;
  e.a0 = cpu->gpr[4];
  e.a1 = cpu->gpr[5];
  e.a2 = cpu->gpr[6];
  e.a3 = cpu->gpr[7];
  e.s3 = cpu->gpr[19];
  e.sp = sp;
}

void fntrace_need(uint32_t bit, int on) {
  // Flattened bails seen while nothing was recorded are not recorded late.
  if (on && __atomic_load_n(&g_fntrace_needs, __ATOMIC_RELAXED) == 0)
    s_last_flat = g_psx_bail_flattened;
  // Text translation may load its tables on another thread.
  if (on)
    __atomic_fetch_or(&g_fntrace_needs, bit, __ATOMIC_RELAXED);
  else
    __atomic_fetch_and(&g_fntrace_needs, ~bit, __ATOMIC_RELAXED);
}

// Setting a range also forgets an earlier start, so detection begins anew for the next game.
void fntrace_set_game_range(uint32_t entry_pc, uint32_t) {
  s_game_entry_phys = entry_pc & 0x1FFFFFFFu;
  s_game_started = false;
  fntrace_need(FNTRACE_NEED_GAME, s_game_entry_phys != 0);
}

int fntrace_is_game_started(void) { return s_game_started; }

void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t pc) {
  if (s_game_started || s_game_entry_phys == 0) return;
  if (is_game_start(pc)) game_started_actions(cpu);
}

// Unlike the conditional form, this needs no known entry address.
void fntrace_mark_game_started(CPUState *cpu) {
  if (!s_game_started) game_started_actions(cpu);
}

// Duplicates are ignored, and so is a new address once 32 are armed. The record-all request leaves
// the list in place, so both can be in force together.
void fntrace_arm(uint32_t addr) {
  if (addr == 0) {
    s_arm_count = 0;
    s_arm_record_all = false;
    std::memset(s_arm_targets, 0, sizeof s_arm_targets);
  } else if (addr == 0xFFFFFFFFu) {
    s_arm_record_all = true;
  } else if (std::find(s_arm_targets, s_arm_targets + s_arm_count, addr) == s_arm_targets + s_arm_count &&
             s_arm_count < FNTRACE_ARM_MAX) {
    s_arm_targets[s_arm_count++] = addr;
  }
  update_armed();
}

void fntrace_arm_clear(void) { fntrace_arm(0); }
uint32_t fntrace_arm_count(void) { return s_arm_count; }
// Past the end the result is 0, which can never be an armed address because arming 0 clears the
// list.
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }

void fntrace_arm_from_env(const char *name) {
  const char *v = name ? std::getenv(name) : nullptr;
  if (!v || !v[0]) return;
  const char *p = v;
  for (;;) {
    while (*p && is_separator(*p)) ++p;
    if (!*p) return;
    // The comparisons stop at the first mismatch, so a token of one or two letters at the end is
    // not read past its terminator.
    if (std::tolower((unsigned char)p[0]) == 'a' && std::tolower((unsigned char)p[1]) == 'l' &&
        std::tolower((unsigned char)p[2]) == 'l' && (p[3] == '\0' || is_separator(p[3]))) {
      s_arm_record_all = true;
      update_armed();
      p += 3;
      continue;
    }
    char *end = nullptr;
    // Base 0 takes 0x as hexadecimal and a leading 0 as octal, so 010 arms address 8.
    unsigned long value = std::strtoul(p, &end, 0);
    if (end == p) {
      // Not a number: skip the token.
      while (*p && !is_separator(*p)) ++p;
      continue;
    }
    p = end;
    // Tokens apply from left to right, and a 0 wipes what came before it: "0x80010000 0
    // 0x80020000" leaves only the last address armed.
    fntrace_arm((uint32_t)value);
  }
}

// Only the count restarts; old entries stay in the ring until overwritten, so readers must go by
// the count.
void fntrace_clear(void) { g_fntrace_seq = 0; }
}
