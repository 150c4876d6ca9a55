// Guest address dispatch. Translated functions return here for every jump and call, so one
// iteration does nothing besides the trace hook, the lookup, the run and the escape check: no
// allocation, a binary search over the active backend's sorted table.
//
// The loop re-enters itself (interrupt handlers, native calls into guest code) and is left by
// non-local jumps to the run loop and to the interrupt safe point; its frame owns nothing.
#include "core/cpu/OpenBIOS_dispatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/traps.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_game_code.h"
#include "debug/debug_hooks.h"
#include "debug/fntrace.h"

extern "C" {
int32_t g_psx_dispatch_depth;
int32_t g_psx_call_bail;
uint64_t g_psx_bail_first;
uint64_t g_psx_bail_resolved;
uint64_t g_psx_bail_flattened;
uint64_t g_dispatch_static_hits;
uint32_t g_debug_current_func_addr;
PsxBiosHleHook g_psx_bios_hle_hook;
int32_t g_psx_cps_mode;
}

namespace {

PsxRamCodeHandler s_ram_code_handler; // RAM code execution, registered at bring-up

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kT0 = 8;
constexpr uint32_t kScratchLo = 0x1F800000u, kScratchHi = 0x1F8003FFu;

inline bool same_phys(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }
inline bool in_scratchpad(uint32_t a) { return a >= kScratchLo && a <= kScratchHi; }

// Binary search without data-dependent branches: jumps go everywhere, so a mispredicted probe
// would cost more than the probe itself.
const DispatchTableEntry *lower(const DispatchTableEntry *base, uint32_t n, uint32_t key) {
  while (n > 1) {
    const uint32_t half = n / 2;
    base = base[half].key <= key ? base + half : base;
    n -= half;
  }
  return base;
}

// The keys between a backend's last RAM key and its first ROM key have no entry: the game's text
// lies there, so its addresses miss the table without a search. Kept per table and size, which a
// backend built at run time (a test's) may change, and per shell-body table: the RAM its bodies
// span is where the key rule turns RAM addresses into ROM keys that have entries.
struct KeyGap {
  const DispatchTableEntry *table = nullptr;
  uint32_t count = 0;
  const PsxBiosShellBody *shells = nullptr;
  uint32_t shell_count = 0;
  uint32_t lo = 0, hi = 0;           // no entry for lo < key < hi
  uint32_t shell_lo = 0, shell_hi = 0; // [shell_lo, shell_hi): the RAM the shell's bodies span
};
KeyGap s_gap;

// Measures the gap and the shell's RAM of a backend's tables.
__attribute__((noinline)) void measure_gap(const PsxBiosBackend *b) {
  const DispatchTableEntry *t = b->dispatch_table;
  const uint32_t n = b->dispatch_count;
  const DispatchTableEntry *below = lower(t, n, PSX_RAM_SIZE - 1); // last key in RAM, or the first key
  s_gap.table = t;
  s_gap.count = n;
  s_gap.lo = below->key < PSX_RAM_SIZE ? below->key : 0;
  s_gap.hi = below->key >= PSX_RAM_SIZE ? below->key : below + 1 < t + n ? below[1].key : 0xFFFFFFFFu;
  s_gap.shells = b->shell_bodies;
  s_gap.shell_count = b->shell_body_count;
  s_gap.shell_lo = 0xFFFFFFFFu;
  s_gap.shell_hi = 0;
  for (uint32_t i = 0; s_gap.shells && i < s_gap.shell_count; ++i) {
    s_gap.shell_lo = std::min(s_gap.shell_lo, s_gap.shells[i].body_start);
    s_gap.shell_hi = std::max(s_gap.shell_hi, s_gap.shells[i].body_end);
  }
}

inline const KeyGap &gap_of(const PsxBiosBackend *b) {
  if (PSX_UNLIKELY(s_gap.table != b->dispatch_table || s_gap.count != b->dispatch_count ||
                   s_gap.shells != b->shell_bodies || s_gap.shell_count != b->shell_body_count))
    measure_gap(b);
  return s_gap;
}

PsxNativeFn find(const PsxBiosBackend *b, uint32_t key) {
  if (!b || !b->dispatch_count)
    return nullptr;
  const KeyGap &gap = gap_of(b);
  if (key > gap.lo && key < gap.hi)
    return nullptr;
  const DispatchTableEntry *e = lower(b->dispatch_table, b->dispatch_count, key);
  return e->key == key ? e->function : nullptr;
}

// True when the BIOS has no translated function for a target, told without its key rule: a RAM
// address in the key gap, outside the RAM the shell runs from (every ROM key with an entry that
// the rule gives a RAM address has a body there).
inline bool bios_has_none(const PsxBiosBackend *b, uint32_t target) {
  if (!b || !b->dispatch_count)
    return true;
  if ((target & 0x1F800000u) != 0)
    return false;
  const KeyGap &gap = gap_of(b);
  const uint32_t k = target & PSX_RAM_MASK;
  return k > gap.lo && k < gap.hi && (k < gap.shell_lo || k >= gap.shell_hi);
}

uint32_t key_of(const PsxBiosBackend *b, uint32_t target) {
  if (b && b->dispatch_key)
    return b->dispatch_key(target);
  return (target & 0x1F800000u) == 0 ? target & PSX_RAM_MASK : target & kPhysMask;
}

// The BIOS call vectors hold LUI t0, hi; ADDIU t0, t0, lo; JR t0; NOP: run them directly.
bool run_call_vector(CPUState *cpu, uint32_t target) {
  const uint32_t w0 = cpu->read32(target), w1 = cpu->read32(target + 4);
  const uint32_t w2 = cpu->read32(target + 8), w3 = cpu->read32(target + 12);
  if ((w0 >> 16) != 0x3C08u || (w1 >> 16) != 0x2508u || w2 != 0x01000008u || w3 != 0)
    return false;
  psx_icache_fetch(cpu, target);
  psx_cyc_step(cpu, 1u << kT0);
  psx_cyc_step(cpu, 1u << kT0);
  psx_cyc_step(cpu, 1u << kT0);
  psx_cyc_step(cpu, 0);
  cpu->gpr[kT0] = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);
  cpu->pc = cpu->gpr[kT0];
  return true;
}

// Verdicts on the shell's bodies, each kept until a guest store into the RAM the bodies span
// (g_shell_code_gen) or newly marked code (a transfer that loads code marks it).
struct Verdict {
  uint64_t shell_gen = 0; // g_shell_code_gen + 1 when decided; 0: not decided
  uint32_t code_gen = 0;
  bool intact = false;
};
struct ShellVerdicts {
  const PsxBiosShellBody *bodies = nullptr;
  uint32_t count = 0;
  std::vector<Verdict> of; // per body
};
ShellVerdicts s_shell;

// Takes a backend's shell bodies: no verdicts yet, and stores into the RAM they span watched.
__attribute__((noinline)) void take_shell_bodies(const PsxBiosShellBody *t, uint32_t n) {
  s_shell.bodies = t;
  s_shell.count = n;
  s_shell.of.assign(n, Verdict{});
  uint32_t lo = 0xFFFFFFFFu, hi = 0;
  for (uint32_t i = 0; i < n; ++i) {
    lo = std::min(lo, t[i].body_start);
    hi = std::max(hi, t[i].body_end);
  }
  shell_code_watch_set(lo, hi);
}

// True when RAM still holds the ROM's bytes of the shell function holding key.
bool shell_intact(const PsxBiosBackend *b, uint32_t key) {
  const PsxBiosShellBody *t = b->shell_bodies;
  const uint32_t n = t ? b->shell_body_count : 0;
  if (PSX_UNLIKELY(s_shell.bodies != t || s_shell.count != n))
    take_shell_bodies(t, n);
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (t[mid].key < key) {
      lo = mid + 1;
    } else if (t[mid].key > key) {
      hi = mid;
    } else {
      Verdict &v = s_shell.of[mid];
      const uint64_t gen = g_shell_code_gen + 1u;
      if (v.shell_gen == gen && v.code_gen == g_dirty_ram_code_gen)
        return v.intact;
      const PsxBiosShellBody &body = t[mid];
      const uint32_t len = body.body_end - body.body_start;
      const bool ok = body.body_start < body.body_end && body.body_end <= PSX_RAM_SIZE &&
                      body.rom_offset <= PSX_BIOS_SIZE && PSX_BIOS_SIZE - body.rom_offset >= len &&
                      std::memcmp(memory_get_ram_ptr() + body.body_start, memory_get_bios_ptr() + body.rom_offset,
                                  len) == 0;
      v = Verdict{gen, g_dirty_ram_code_gen, ok};
      return ok;
    }
  }
  return false; // no body: nothing says what RAM must hold
}

// A RAM address keyed by ROM: the RAM copy of the shell, which a loaded game may have overwritten.
inline bool keyed_from_rom_copy(uint32_t target, uint32_t key) {
  return (target & 0x1F800000u) == 0 && key >= PSX_RAM_SIZE;
}

// The translated function of a key, none for a kernel key whose RAM copy no longer matches the
// ROM, nor for a RAM copy of the shell that no longer holds the shell or that is to be interpreted.
PsxNativeFn native_of(const PsxBiosBackend *b, uint32_t target, uint32_t key) {
  PsxNativeFn fn = find(b, key);
  if (!fn)
    return nullptr;
  if (key >= psx_bios_image.kernel_window_start && key < psx_bios_image.kernel_window_end &&
      !psx_kernel_bless_dispatchable(key))
    return nullptr;
  if (PSX_UNLIKELY(keyed_from_rom_copy(target, key)) &&
      (dirty_ram_shell_window_interpreted(target & PSX_RAM_MASK) || !shell_intact(b, key)))
    return nullptr;
  return fn;
}

// Code nothing translated may run for is left to RAM code execution: marking its page as code
// written at run time is what sends it there.
void leave_to_ram_code(uint32_t target) {
  const uint32_t offset = target & kPhysMask & PSX_RAM_MASK;
  if (!dirty_ram_is_dirty(offset))
    dirty_ram_mark_executable_range(offset, 4);
}

// The game's translated function at a target, none where the text image guard says RAM no longer
// holds the code it was translated from; such code is left to RAM code execution.
PsxGameCodeFn game_native_of(uint32_t target) {
  int refused = 0;
  PsxGameCodeFn fn = psx_game_native_find(target, &refused);
  if (PSX_UNLIKELY(refused))
    leave_to_ram_code(target);
  return fn;
}

// Runs one translated function (the BIOS's or the game's) found under key.
inline void run_native(CPUState *cpu, uint32_t target, uint32_t key, PsxNativeFn fn) {
  g_debug_current_func_addr = key;
  debug_server_trace_dispatch(key);
  cpu->pc = target; // a piece or resume point's function finds its label from the address
  fn(cpu);
  ++g_dispatch_static_hits;
}

// The translated functions last found for targets, direct-mapped. One stays right while the
// backend and its table are the same, no code was newly marked and the text image guard's
// verdicts can not have changed (g_text_guard_gen), nor the shell's RAM copy (g_shell_code_gen):
// nothing that chose it (the tables, the key rule, the game's guard, the shell's verdict) can have
// changed. Not kept: kernel keys (the kernel bless counts every native run), nor the call vectors
// (run_call_vector reads their words first).
struct HotTarget {
  uint32_t target = 0;
  uint32_t key = 0;
  PsxNativeFn fn = nullptr; // null: empty
  uint64_t text_gen = 0;
  uint64_t shell_gen = 0;
  uint32_t code_gen = 0;
  uint32_t count = 0;
  const PsxBiosBackend *backend = nullptr;
  const DispatchTableEntry *table = nullptr;
};
constexpr uint32_t kHotSlots = 256;
HotTarget s_hot[kHotSlots];

inline HotTarget &hot_slot(uint32_t target) { return s_hot[(target >> 2) & (kHotSlots - 1)]; }

inline uint32_t count_of(const PsxBiosBackend *b) { return b ? b->dispatch_count : 0; }
inline const DispatchTableEntry *table_of(const PsxBiosBackend *b) { return b ? b->dispatch_table : nullptr; }

inline bool is_call_vector(uint32_t phys) { return phys == 0xA0u || phys == 0xB0u || phys == 0xC0u; }

inline void remember(uint32_t target, uint32_t key, PsxNativeFn fn, const PsxBiosBackend *b) {
  if (is_call_vector(target & kPhysMask))
    return;
  hot_slot(target) =
      HotTarget{target, key, fn, g_text_guard_gen, g_shell_code_gen, g_dirty_ram_code_gen, count_of(b), b, table_of(b)};
}

// Runs the code at one target; cpu->pc holds the successor afterwards.
void run_one(CPUState *cpu, uint32_t target, uint32_t ret) {
  const uint32_t phys = target & kPhysMask;
  if (PSX_UNLIKELY(g_psx_bios_hle_hook != nullptr) && g_psx_bios_hle_hook(cpu, phys)) {
    cpu->pc = cpu->gpr[31];
    return;
  }
  const PsxBiosBackend *b = psx_bios_active;
  const HotTarget &hot = hot_slot(target);
  if (hot.target == target && hot.text_gen == g_text_guard_gen && hot.shell_gen == g_shell_code_gen &&
      hot.code_gen == g_dirty_ram_code_gen && hot.backend == b && hot.fn && hot.count == count_of(b) && hot.table == table_of(b)) {
    run_native(cpu, target, hot.key, hot.fn); // never a call vector: those are not kept
    return;
  }
  if (PSX_UNLIKELY(is_call_vector(phys)) && run_call_vector(cpu, target))
    return;
  if (!bios_has_none(b, target)) {
    const uint32_t key = key_of(b, target);
    if (PsxNativeFn fn = native_of(b, target, key)) {
      if (key - psx_bios_image.kernel_window_start >=
          psx_bios_image.kernel_window_end - psx_bios_image.kernel_window_start)
        remember(target, key, fn, b);
      run_native(cpu, target, key, fn);
      return;
    }
  }
  if (PsxGameCodeFn game = game_native_of(target)) {
    remember(target, phys & PSX_RAM_MASK, game, b);
    run_native(cpu, target, phys & PSX_RAM_MASK, game);
    return;
  }
  const uint32_t key = key_of(b, target);
  if (PSX_UNLIKELY(keyed_from_rom_copy(target, key)) && find(b, key))
    leave_to_ram_code(target); // the shell's RAM copy holds other code now
  if (!s_ram_code_handler || !s_ram_code_handler(cpu, target, ret))
    psx_dispatch_miss(cpu, target, key, ret);
}

} // namespace

extern "C" {

void psx_dispatch_set_ram_code_handler(PsxRamCodeHandler handler) { s_ram_code_handler = handler; }

uint32_t psx_dispatch_key(uint32_t target) { return key_of(psx_bios_active, target); }

int psx_dispatch_native_at(uint32_t target) {
  const PsxBiosBackend *b = psx_bios_active;
  return native_of(b, target, key_of(b, target)) != nullptr || game_native_of(target) != nullptr;
}

void psx_dispatch(CPUState *cpu, uint32_t target) {
  const PsxBiosBackend *b = psx_bios_active;
  if (b && b->dispatch)
    b->dispatch(cpu, target);
}

void psx_dispatch_call(CPUState *cpu, uint32_t target, uint32_t ret) {
  const PsxBiosBackend *b = psx_bios_active;
  if (b && b->dispatch_call)
    b->dispatch_call(cpu, target, ret);
}

void psx_dispatch_impl(CPUState *cpu, uint32_t target, uint32_t ret) {
  const int32_t d = g_psx_dispatch_depth++; // 0: the outermost level
  const uint32_t sp0 = cpu->gpr[29];
  for (;;) {
    // One test while nothing watches dispatches: a low vector still freezes the instruction log.
    if (PSX_UNLIKELY(g_fntrace_needs | ((target & 0x1FFFFFC0u) == 0)))
      fntrace_record(cpu, target);
    cpu->pc = 0;
    run_one(cpu, target, ret);
    if (PSX_UNLIKELY(g_rfe_escape_pending | g_psx_call_bail)) { // one test for both, in their order
      if (g_rfe_escape_pending)
        psx_rfe_escape_check(cpu);
      if (g_psx_call_bail) {
        if (ret && same_phys(cpu->pc, ret) && cpu->gpr[29] == sp0) {
          g_psx_call_bail = 0;
          ++g_psx_bail_resolved;
          break; // call mode reached its return
        }
        if (d > 0) {
          --g_psx_dispatch_depth;
          return; // the bail passes outward
        }
        g_psx_call_bail = 0;
        ++g_psx_bail_flattened;
      }
    }

    target = cpu->pc;
    if (PSX_LIKELY(target != 0 && target != ret))
      continue; // ret is 0 in dispatch mode
    if (target == 0) {
      if (!ret) {
        --g_psx_dispatch_depth;
        if (d == 0)
          psx_check_interrupts(cpu);
        return;
      }
      // Call mode and no successor: the callee returned to ra.
      target = cpu->gpr[31];
      if (cpu->gpr[29] == sp0 && same_phys(target, ret)) {
        break; // call mode reached its return
      }
      g_psx_call_bail = 1;
      cpu->pc = target;
      ++g_psx_bail_first;
      if (d > 0) {
        --g_psx_dispatch_depth;
        return;
      }
      g_psx_call_bail = 0;
      ++g_psx_bail_flattened;
      continue;
    }
    // Call mode at its return address: the same stack, or the callee switched between the
    // scratchpad and another stack.
    const uint32_t sp = cpu->gpr[29];
    if (sp == sp0 || (in_scratchpad(sp0) != in_scratchpad(sp) && same_phys(cpu->gpr[31], ret))) {
      break; // call mode reached its return
    }
  }
  --g_psx_dispatch_depth;
  cpu->pc = 0;
  if (d == 0) {
    psx_check_interrupts_at(cpu, ret);
    if (same_phys(cpu->pc, ret))
      cpu->pc = 0;
  }
}
}
