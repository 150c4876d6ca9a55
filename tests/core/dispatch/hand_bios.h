// A hand-written BIOS backend with the address model of the default BIOS: a kernel copied from
// ROM offset 0x1E4D4 into RAM 0x500-0x4BA0 (keyed by RAM address) and a shell run from RAM
// 0x30000 (keyed by its ROM address 0x1FC0A500). Its functions have the shape of translated code
// (entry, resume pc, cycle depth, block ends through the safe point) with bodies that each test
// sets; a body that no test set records the run and stops. The fixture resets the machine around
// it: bus, cycle counter, interrupt controller and safe point, traps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/psx_bios_backend.h"

namespace handbios {

constexpr uint32_t kKernelStart = 0x500, kKernelEnd = 0x4BA0, kKernelRom = 0x1E4D4;
constexpr uint32_t kShellRam = 0x30000, kShellRom = 0xA500, kShellSize = 0x13D44;

// The keys of the hand-written table, sorted.
constexpr uint32_t kKeys[] = {
    0x00000540, 0x00000560, 0x00000580, 0x00001234, // kernel (RAM keys)
    0x00008100,
    0x00010000, 0x00010100, 0x00010200, 0x00010300, 0x00010400, 0x00010500, 0x00010600, 0x00010700,
    0x00010800, 0x00010900,                         // program text in RAM
    0x1FC00000, 0x1FC00100, 0x1FC00180, 0x1FC00200, // ROM
    0x1FC0A500, 0x1FC0A600,                         // the shell (ROM keys)
};
constexpr int kSlots = sizeof kKeys / sizeof kKeys[0];

// A function body: resume is the cpu->pc the function was entered with.
using Body = void (*)(CPUState *cpu, uint32_t resume);

// Sets the body of the function keyed `key` (which must be one of kKeys).
void set_body(uint32_t key, Body body);
// Runs of each key since the last reset, and the order of the last 64 runs.
int runs(uint32_t key);
extern uint32_t g_order[64];
extern int g_order_n;
// The resume pc of the last run of the key.
uint32_t last_resume(uint32_t key);

// Block end of translated code: folds the batch, calls the safe point with the successor and
// leaves the successor in cpu->pc.
void leave(CPUState *cpu, uint32_t next);

extern "C" const PsxBiosBackend Hand_psx_bios_backend;
extern "C" const PsxBiosImage Hand_psx_bios_image;

// Guest memory through the bus's RAM.
uint32_t peek(uint32_t addr);
void poke(uint32_t addr, uint32_t value);

// Death tests of these binaries run in a freshly started copy of the test binary.
class FreshProcessDeathTests {
 public:
  FreshProcessDeathTests() : old_(testing::FLAGS_gtest_death_test_style) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
  }
  ~FreshProcessDeathTests() { testing::FLAGS_gtest_death_test_style = old_; }

 private:
  std::string old_;
};

// A fresh machine with the hand-written backend active.
class Machine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Registers, SR and pc of a freshly started CPU; the bus's access functions.
  void reset_cpu();
  CPUState cpu{};
};

} // namespace handbios
