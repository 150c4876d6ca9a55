/*
 * Builds a small guest machine around the real core: native functions stand at guest addresses,
 * and guest RAM holds the thread tables a test lays out. set_code fills s_table, and s_backend
 * hands that table to the dispatch routine, so the run loop finds a test's functions there. SetUp
 * empties the table, activates the backend and resets interrupt, fiber and BIOS state, so code,
 * thread blocks and switches must be set after it. preset_thread writes a context in the layout
 * the core restores from; fill, regs_of and differences then show whether registers survived.
 */
#include "tests/core/syscall/thread_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bios/bios_hle.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/psx_run.h"
#include "core/cpu/traps.h"
#include "debug/fntrace.h"
#include "tests/support/test_support.h"
#include "tests/support/switches.h"

namespace threads {

namespace {

constexpr uint32_t kMaxCode = 64;
DispatchTableEntry s_table[kMaxCode];

void dispatch(CPUState *cpu, uint32_t target) { psx_dispatch_impl(cpu, target, 0); }
void dispatch_call(CPUState *cpu, uint32_t target, uint32_t ret) { psx_dispatch_impl(cpu, target, ret); }

const PsxBiosImage kImage = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "THREADS", 0};
PsxBiosBackend s_backend = {&kImage, dispatch, dispatch_call, nullptr, 0, nullptr, nullptr, s_table, 0};

} // namespace

// Keeps the table sorted with one entry per key: a key already present just gets the new function.
// With keys 10 and 30 in the table, a new 20 moves 30 up one place and takes its slot.
void set_code(uint32_t addr, GuestFn fn) {
  const uint32_t key = psx_dispatch_key(addr);
  DispatchTableEntry *end = s_table + s_backend.dispatch_count;
  DispatchTableEntry *at = std::lower_bound(s_table, end, key, [](const DispatchTableEntry &e, uint32_t k) { return e.key < k; });
  if (at != end && at->key == key) {
    at->function = fn;
    return;
  }
  ASSERT_LT(s_backend.dispatch_count, kMaxCode);
  std::move_backward(at, end, end + 1);
  *at = DispatchTableEntry{key, fn};
  ++s_backend.dispatch_count;
}

Regs regs_of(const CPUState *cpu) {
  Regs r{};
  std::copy(cpu->gpr, cpu->gpr + 32, r.gpr);
  r.hi = cpu->hi;
  r.lo = cpu->lo;
  r.sr = cpu->cop0[PSX_COP0_SR];
  return r;
}

void fill(CPUState *cpu, uint32_t base) {
  for (uint32_t r = 1; r < 32; ++r)
    cpu->gpr[r] = base + r;
  cpu->hi = base + 0x100;
  cpu->lo = base + 0x200;
}

void change_thread_args(CPUState *cpu, uint32_t target, uint32_t ra) {
  cpu->gpr[4] = 3;
  cpu->gpr[5] = target;
  cpu->gpr[31] = ra;
}

std::string differences(const Regs &want, const Regs &got) {
  std::string out;
  char line[96];
  for (uint32_t r = 0; r < 32; ++r) {
    if (r == 26 || want.gpr[r] == got.gpr[r])
      continue;
    std::snprintf(line, sizeof line, " r%u %08X/%08X", r, want.gpr[r], got.gpr[r]);
    out += line;
  }
  auto one = [&](const char *name, uint32_t w, uint32_t g) {
    if (w != g) {
      std::snprintf(line, sizeof line, " %s %08X/%08X", name, w, g);
      out += line;
    }
  };
  one("hi", want.hi, got.hi);
  one("lo", want.lo, got.lo);
  one("sr", want.sr, got.sr);
  return out;
}

uint32_t peek(uint32_t addr) { return psx_read_word(addr); }
void poke(uint32_t addr, uint32_t value) { psx_write_word(addr, value); }

// A file that is absent or empty gives an empty string, so a comparison with the expected message
// fails instead of crashing.
std::string crash_line() {
  std::ifstream in(PSX_CRASH_FILE);
  std::string line;
  std::getline(in, line);
  return line;
}

void Machine::SetUp() {
  CoreTest::SetUp();
  testsupport::set_switch("PSX_HLE_SCHEDULER", nullptr);
  testsupport::set_switch("PSX_FIBER_STACK_KB", nullptr);
  testsupport::set_switch("PSX_BIOS_HLE", nullptr);
  testsupport::set_switch("PSX_BIOS_HLE_KEEP_INTRO", nullptr);
  // A count of 0 is enough to drop the previous test's code: set_code searches only the first
  // dispatch_count entries and overwrites the others as the table grows.
  s_backend.dispatch_count = 0;
  ASSERT_EQ(psx_bios_activate(&s_backend), 1);
  interrupts_init();
  psx_interrupt_delivery_reset_env();
  psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
  psx_fiber_reset();
  psx_bios_hle_reset();
  fntrace_set_game_range(0, 0);
  g_sched_return_tcb = 0;
  g_sched_escape = PsxSchedEscape{};
  cpu.cop0[PSX_COP0_SR] = kSrBoot;
}

void Machine::TearDown() {
  psx_fiber_reset();
  psx_bios_hle_reset();
  psx_irq_set_cause_ptr(nullptr);
}

void Machine::lay_threads(uint32_t n, uint32_t current) {
  poke(PSX_BIOS_PCB_POINTER, kPcb);
  poke(kPcb, current);
  poke(PSX_BIOS_TCB_ARRAY, kTcbArray);
  // The second word is the array's size in bytes, not a block count: four threads give 4 * 0xC0 =
  // 0x300, so the array ends at 0x80001300.
  poke(PSX_BIOS_TCB_ARRAY + 4, n * kTcbSize);
  for (uint32_t i = 0; i < n; ++i)
    poke(tcb(i), PSX_TCB_IN_USE);
}

// Register r lies at block + 8 + 4 * r, which puts r31 at +0x84, right before the resume pc at
// +0x88. The slot of r0 is left alone.
void Machine::preset_thread(uint32_t block, uint32_t base, uint32_t pc) {
  for (uint32_t r = 1; r < 32; ++r)
    poke(block + 8 + 4 * r, base + r);
  poke(block + 0x88, pc);
  poke(block + 0x8C, base + 0x100);
  poke(block + 0x90, base + 0x200);
  poke(block + 0x94, 0x404u); // kSrBoot pushed
  poke(block + 0x98, 0);
}

void Machine::use_scheduler(int on) {
  testsupport::set_switch("PSX_HLE_SCHEDULER", on ? "1" : "0");
  psx_fiber_reset();
}

int Machine::run(uint32_t pc) {
  cpu.pc = pc;
  return psx_scheduler_run(&cpu);
}

} // namespace threads
