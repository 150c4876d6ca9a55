// BIOS high-level hooks: the kernel-call tier, boot skip and the call ring.
//
// The hook runs before every dispatch while either hook is on, so everything that is not a BIOS
// vector or the shell entry returns after two comparisons.
#include "core/bios/bios_hle.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/poll_skip.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "debug/fntrace.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kVecA0 = 0xA0u, kVecB0 = 0xB0u, kVecC0 = 0xC0u;
constexpr uint32_t kPcbPointer = 0xA0000108u; // the process control block: its first word is the current TCB
constexpr uint32_t kEventArray = 0xA0000120u; // event control blocks: address, then size in bytes
constexpr uint32_t kEventArraySize = 0xA0000124u;
constexpr uint32_t kT1 = 9, kV0 = 2, kA0 = 4, kRa = 31;

// One event control block, 28 bytes.
constexpr uint32_t kEvBlock = 28;
constexpr uint32_t kEvClass = 0, kEvStatus = 4, kEvSpec = 8, kEvMode = 12, kEvHandler = 16;
constexpr uint32_t kEvMaxBlocks = 4096;
constexpr uint32_t kStFree = 0, kStDisabled = 0x1000, kStEnabled = 0x2000, kStDelivered = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;
constexpr uint32_t kHandleBase = 0xF1000000u;

// B0 function numbers done natively.
enum : uint32_t { kDeliverEvent = 7, kOpenEvent = 8, kCloseEvent = 9, kTestEvent = 11, kEnableEvent = 12,
                  kDisableEvent = 13 };

bool s_call_hle_on;
bool s_boot_skip_on;
bool s_shell_skipped;

PsxHleRingEntry s_ring[PSX_HLE_RING_SIZE];
uint64_t s_ring_seq;
uint64_t s_last_hit; // the sequence number of the entry last written or folded into
uint64_t s_folds;    // repeats folded into an entry
constexpr uint64_t kFoldWindow = 8;

int32_t s_env_hle = -2, s_env_keep_intro = -2; // -2 unread, -1 unset, else the setting

void forget_switches() { s_env_hle = s_env_keep_intro = -2; }

int env_override(PsxEnvSwitch s, int32_t &cache, int configured) {
  if (cache == -2) {
    psx_env_on_reset(forget_switches);
    cache = psx_env(s) ? psx_env_on(s) : -1;
  }
  return cache >= 0 ? cache : (configured != 0);
}

// The call as it was made (the arguments before anything ran) and its result, laid out as the
// fields of a ring entry from vector to result.
struct Call {
  uint32_t vector, function, a[4], ra, result;
};
static_assert(sizeof(Call) == 8 * sizeof(uint32_t) &&
                  offsetof(PsxHleRingEntry, result) - offsetof(PsxHleRingEntry, vector) == 7 * sizeof(uint32_t),
              "a call is an entry's vector to result");

Call call_of(const CPUState *cpu, uint32_t vector, uint32_t function) {
  return Call{vector, function, {cpu->gpr[kA0], cpu->gpr[kA0 + 1], cpu->gpr[kA0 + 2], cpu->gpr[kA0 + 3]}, cpu->gpr[kRa], 0};
}

// A guest word as the CPU's read function returns it: inline when that is the bus's own.
inline uint32_t word(CPUState *cpu, uint32_t addr) {
  return PSX_LIKELY(cpu->read32 == psx_read_word) ? psx_read_word_inline(addr) : cpu->read32(addr);
}

uint32_t current_tcb(CPUState *cpu) {
  const uint32_t pcb = word(cpu, kPcbPointer);
  return (pcb && (pcb & kPhysMask) < PSX_RAM_SIZE) ? word(cpu, pcb) : 0u;
}

// What makes two records one call: the call with its result, the thread and the two flags.
struct CallKey {
  const Call &c;
  uint32_t tcb;
  uint8_t outcome, in_handler;
};

inline bool same_call(const PsxHleRingEntry &o, const CallKey &k) {
  return std::memcmp(&o.vector, &k.c, sizeof k.c) == 0 && o.tcb == k.tcb && o.outcome == k.outcome &&
         o.in_handler == k.in_handler;
}

void fold(PsxHleRingEntry &o, uint64_t now) {
  ++s_folds;
  ++o.repeat;
  o.last_cycle = now;
}

// The rest of the window, then a new entry; last is how far back the last hit lies.
__attribute__((noinline)) void record_new(const CallKey &k, uint64_t now, uint64_t back, uint64_t last) {
  for (uint64_t i = 1; i <= back; ++i) {
    if (i == last)
      continue;
    PsxHleRingEntry &o = s_ring[(s_ring_seq - i) % PSX_HLE_RING_SIZE];
    if (same_call(o, k)) {
      fold(o, now);
      s_last_hit = s_ring_seq - i;
      return;
    }
  }
  PsxHleRingEntry &e = s_ring[s_ring_seq % PSX_HLE_RING_SIZE];
  e = PsxHleRingEntry{};
  e.seq = s_ring_seq;
  e.first_cycle = e.last_cycle = now;
  std::memcpy(&e.vector, &k.c, sizeof k.c);
  e.repeat = 1;
  e.tcb = k.tcb;
  e.outcome = k.outcome;
  e.in_handler = k.in_handler;
  s_last_hit = s_ring_seq++;
}

inline void record(CPUState *cpu, const Call &c, uint8_t outcome) {
  const CallKey k{c, current_tcb(cpu), outcome, (uint8_t)(psx_get_in_exception() != 0)};
  const uint64_t now = psx_cycle_count_now();
  // No two entries of one window are equal (each was new against the window before it), so at
  // most one can match: the entry last folded into or written is tried first, as a poll loop
  // repeats one call.
  const uint64_t back = s_ring_seq < kFoldWindow ? s_ring_seq : kFoldWindow;
  const uint64_t last = s_ring_seq - s_last_hit;
  if (last >= 1 && last <= back) {
    PsxHleRingEntry &o = s_ring[s_last_hit % PSX_HLE_RING_SIZE];
    if (same_call(o, k)) {
      fold(o, now);
      return;
    }
  }
  record_new(k, now, back, last);
}

// A handler of a mode-0x1000 event, run as a call that returns to the DeliverEvent anchor.
void call_handler(CPUState *cpu, uint32_t handler) {
  const uint32_t anchor = psx_bios_image.deliver_event_anchor;
  if (!anchor)
    return;
  const uint32_t ra = cpu->gpr[kRa];
  const int32_t phase = g_exec_phase;
  cpu->gpr[kRa] = anchor;
  g_exec_phase = EXEC_PHASE_STATIC_CALL;
  psx_dispatch_call(cpu, handler, anchor);
  g_exec_phase = phase;
  cpu->gpr[kRa] = ra;
}

// The event functions. Returns v0 and sets the cycles they cost.
uint32_t kernel_call(CPUState *cpu, const Call &c, uint32_t base, uint32_t count, uint32_t &cycles) {
  auto block = [base](uint32_t i) { return base + kEvBlock * i; };
  const uint32_t index = c.a[0] & 0xFFFFu; // of a handle
  switch (c.function) {
  case kDeliverEvent:
    cycles = 36 + 12 * count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t b = block(i);
      if (word(cpu, b + kEvStatus) != kStEnabled || word(cpu, b + kEvClass) != c.a[0] ||
          word(cpu, b + kEvSpec) != c.a[1])
        continue;
      const uint32_t mode = word(cpu, b + kEvMode);
      if (mode == kModeMark) {
        cpu->write32(b + kEvStatus, kStDelivered);
      } else if (mode == kModeCall) {
        if (const uint32_t h = word(cpu, b + kEvHandler))
          call_handler(cpu, h);
      }
    }
    return 0;
  case kOpenEvent:
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t b = block(i);
      if (word(cpu, b + kEvStatus) != kStFree)
        continue;
      cpu->write32(b + kEvClass, c.a[0]);
      cpu->write32(b + kEvSpec, c.a[1]);
      cpu->write32(b + kEvMode, c.a[2]);
      cpu->write32(b + kEvHandler, c.a[3]);
      cpu->write32(b + kEvStatus, kStDisabled);
      cycles = 46 + 6 * i;
      return kHandleBase | i;
    }
    cycles = 40 + 6 * count;
    return 0xFFFFFFFFu;
  case kCloseEvent:
    cycles = 36;
    if (index >= count)
      return 0; // no such block
    cpu->write32(block(index) + kEvStatus, kStFree);
    return 1;
  case kTestEvent: {
    cycles = 40;
    if (index >= count)
      return 0;
    const uint32_t st = block(index) + kEvStatus;
    if (word(cpu, st) != kStDelivered)
      return 0;
    cpu->write32(st, kStEnabled);
    return 1;
  }
  case kEnableEvent:
  case kDisableEvent: {
    cycles = 40;
    if (index >= count)
      return 0;
    const uint32_t st = block(index) + kEvStatus;
    if (word(cpu, st) != 0)
      cpu->write32(st, c.function == kEnableEvent ? kStEnabled : kStDisabled);
    return 1;
  }
  default:
    return 0;
  }
}

bool native_function(uint32_t f) {
  return f == kDeliverEvent || f == kOpenEvent || f == kCloseEvent || f == kTestEvent || f == kEnableEvent ||
         f == kDisableEvent;
}

} // namespace

extern "C" {

PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHlePlanInput *in) {
  PsxBiosHlePlan p{};
  const bool k = in->kernel_hle != 0, f = in->fast_boot != 0;
  if (k) {
    p.kernel_hle_unavailable = !in->has_deliver_anchor;
    p.kernel_hle = !p.kernel_hle_unavailable;
    if (in->keep_intro && !f)
      return p;
  } else if (!f) {
    return p;
  }
  if (in->entry_pc_known) {
    p.boot_skip_unavailable = !in->has_shell_entry;
    p.boot_skip = !p.boot_skip_unavailable;
  }
  return p;
}

int psx_bios_hle_setting(int configured) { return env_override(PSX_ENV_BIOS_HLE, s_env_hle, configured); }

int psx_bios_hle_keep_intro_setting(int configured) {
  return env_override(PSX_ENV_BIOS_HLE_KEEP_INTRO, s_env_keep_intro, configured);
}

void psx_bios_hle_configure(int kernel_hle, int boot_skip) {
  s_call_hle_on = kernel_hle && psx_bios_image.deliver_event_anchor != 0;
  s_boot_skip_on = boot_skip && psx_bios_image.shell_entry != 0;
  g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
  s_shell_skipped = false;
}

uint32_t psx_bios_hle_enabled(void) { return s_call_hle_on; }

uint32_t psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }

const char *psx_bios_hle_backend_name(void) {
  return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }

namespace {

// A call through a vector, or an address that may be the shell's entry.
__attribute__((noinline)) int vector_or_shell(CPUState *cpu, uint32_t address) {
  if (address == kVecA0 || address == kVecC0) {
    record(cpu, call_of(cpu, address, cpu->gpr[kT1]), PSX_HLE_PASSED);
    return 0;
  }
  if (address == kVecB0) {
    Call c = call_of(cpu, address, cpu->gpr[kT1]);
    if (!s_call_hle_on) {
      record(cpu, c, PSX_HLE_PASSED);
      return 0;
    }
    const uint32_t base = word(cpu, kEventArray);
    const uint32_t count = word(cpu, kEventArraySize) / kEvBlock;
    if (!base || count < 1 || count > kEvMaxBlocks || !native_function(c.function)) {
      record(cpu, c, PSX_HLE_PASSED);
      return 0;
    }
    uint32_t cycles = 0;
    c.result = kernel_call(cpu, c, base, count, cycles);
    cpu->gpr[kV0] = c.result;
    psx_advance_cycles(cycles);
    record(cpu, c, PSX_HLE_HANDLED);
    if (c.function == kTestEvent && c.result == 0)
      psx_poll_skip_note(cpu);
    return 1;
  }
  const uint32_t shell = psx_bios_image.shell_entry;
  if (shell && address == (shell & kPhysMask) && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
    s_shell_skipped = true;
    cpu->gpr[kV0] = 0;
    record(cpu, call_of(cpu, shell, 0), PSX_HLE_SHELL_SKIPPED);
    return 1;
  }
  return 0;
}

} // namespace

int bios_hle_dispatch(CPUState *cpu, uint32_t address) {
  // Nearly every dispatch is neither: out with nothing saved.
  if (PSX_LIKELY(address > kVecC0 && address != (psx_bios_image.shell_entry & kPhysMask)))
    return 0;
  return vector_or_shell(cpu, address);
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRingEntry *psx_hle_ring_entry(uint64_t n) {
  if (n >= s_ring_seq || s_ring_seq - n > PSX_HLE_RING_SIZE)
    return nullptr;
  return &s_ring[n % PSX_HLE_RING_SIZE];
}

uint64_t psx_hle_ring_folds(void) { return s_folds; }

uint64_t psx_hle_ring_last_hit(void) { return s_last_hit; }

void psx_hle_ring_repeat_last(uint32_t n, uint64_t last_cycle) {
  if (!n || s_last_hit >= s_ring_seq)
    return;
  PsxHleRingEntry &o = s_ring[s_last_hit % PSX_HLE_RING_SIZE];
  o.repeat += n;
  o.last_cycle = last_cycle;
  s_folds += n;
}

void psx_bios_hle_reset(void) {
  s_call_hle_on = s_boot_skip_on = s_shell_skipped = false;
  g_psx_bios_hle_hook = nullptr;
  s_ring_seq = s_last_hit = s_folds = 0;
  s_env_hle = s_env_keep_intro = -2;
}
}
