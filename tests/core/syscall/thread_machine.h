// A machine for the system-call, BIOS-thread and BIOS-hook tests: the real bus, cycle counter,
// dispatch routine, run loop and safe point, with guest code given as native functions of the
// translated-code shape (a table keyed by guest address in a backend of its own) and the BIOS's
// thread and event tables laid in RAM by the test.
#pragma once

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/psx_abi.h"
#include "tests/core/core_fixture.h"

namespace threads {

// Where the tests lay the BIOS's tables.
constexpr uint32_t kPcb = 0x80000200u;      // process control block: its first word is the current TCB
constexpr uint32_t kTcbArray = 0x80001000u; // thread control blocks
constexpr uint32_t kTcbSize = 0xC0u;
constexpr uint32_t kMaxThreads = 40;
constexpr uint32_t tcb(uint32_t i) { return kTcbArray + kTcbSize * i; }

constexpr uint32_t kSrBoot = 0x401u; // interrupts on, controller line unmasked
constexpr uint32_t kSentinel = 0x80000048u;

using GuestFn = void (*)(CPUState *cpu);

// Guest code at addr (any segment) runs fn; a test's table is cleared by the fixture.
void set_code(uint32_t addr, GuestFn fn);

// Registers, hi, lo and SR of the CPU.
struct Regs {
  uint32_t gpr[32];
  uint32_t hi, lo, sr;
};
Regs regs_of(const CPUState *cpu);
// Every register r (1-31) = base + r; hi and lo from base too.
void fill(CPUState *cpu, uint32_t base);
// Sets up a ChangeThread system call to target that resumes at ra.
void change_thread_args(CPUState *cpu, uint32_t target, uint32_t ra);
// Differences between two register sets, k0 left out (restores load it with the resume pc).
std::string differences(const Regs &want, const Regs &got);

uint32_t peek(uint32_t addr);
void poke(uint32_t addr, uint32_t value);
// The first line of psx_crash.txt in the working folder.
std::string crash_line();

using testsupport::FreshProcessDeathTests;

class Machine : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A TCB array of n blocks (all in use unless the test changes them), the process control block,
  // and the current thread.
  void lay_threads(uint32_t n, uint32_t current);
  // A thread's saved context: registers base + r, resume pc, SR as saved (pushed).
  void preset_thread(uint32_t block, uint32_t base, uint32_t pc);
  // Scheduler on (1) or threads on fibers (0), as PSX_HLE_SCHEDULER sets it.
  void use_scheduler(int on);
  // Runs the guest through the run loop from pc.
  int run(uint32_t pc);
};

} // namespace threads
