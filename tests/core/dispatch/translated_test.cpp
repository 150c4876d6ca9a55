// The stand-in BIOS translated by the generator around guest/calls.S and booted through the run
// loop: it boots at 0xBFC00000, takes VBlank interrupts through its handler and RFE, and its shell
// is called into by native code in call mode (the test's high-level hook stands for that native
// code), with a callee that loses its return; a last jump where nothing can run ends the process
// in the fatal report.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bios/bios_hle.h"
#include "core/dma/dma.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "core/cpu/psx_icache.h"
#include "core/cpu/psx_run.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "core/cpu/traps.h"
#include "ramcode/dirty_ram.h"
#include "tests/core/dispatch/hand_bios.h"
#include "tests/support/test_support.h"
#include "tests/support/switches.h"

namespace {

std::map<std::string, uint32_t> symbols() { return testsupport::read_symbols(DISPATCH_BIOS_SYM); }

uint32_t ram_word(uint32_t addr) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + (addr & PSX_RAM_MASK), 4);
  return v;
}

struct Run {
  uint32_t native_call, callee_plain, callee_scratch, callee_bail, calls_result, idle;
  uint32_t scratch_sp;   // the callee's stack pointer when call 2 returned
  int vblanks;
  int idle_vblanks;
} s_run;

// The native code that calls guest functions: it takes every call of native_call.
int native_hook(CPUState *cpu, uint32_t phys) {
  if (phys != (s_run.native_call & 0x1FFFFFFFu))
    return 0;
  const uint32_t ret = cpu->gpr[31];
  switch (cpu->gpr[4]) {
  case 1:
    psx_dispatch_call(cpu, s_run.callee_plain, ret);
    break;
  case 2: {
    const uint32_t sp = cpu->gpr[29];
    psx_dispatch_call(cpu, s_run.callee_scratch, ret);
    s_run.scratch_sp = cpu->gpr[29];
    cpu->gpr[29] = sp;
    break;
  }
  default:
    psx_dispatch_call(cpu, s_run.callee_bail, ret);
    break;
  }
  return 1;
}

// At every VBlank: end the run a few VBlanks after the shell has returned to the idle loop.
void on_vblank() {
  ++s_run.vblanks;
  if (psx_last_irq_check_pc() == s_run.idle && ++s_run.idle_vblanks >= 2)
    psx_request_return_to_lobby();
  if (s_run.vblanks > 120)
    psx_request_return_to_lobby();
}

// Brings the machine up as start-up does and runs it; fatal leaves 1 for the shell at 0x80100000.
int boot_and_run(CPUState &cpu, bool fatal) {
  const auto syms = symbols();
  s_run = Run{};
  s_run.native_call = syms.at("native_call");
  s_run.callee_plain = syms.at("callee_plain");
  s_run.callee_scratch = syms.at("callee_scratch");
  s_run.callee_bail = syms.at("callee_bail");
  s_run.calls_result = syms.at("calls_result");
  s_run.idle = syms.at("k_idle");

  psx_cycles_reset_for_boot();
  g_psx_dispatch_depth = 0;
  if (!psx_bios_activate(psx_bios_find("SIDispatch")))
    return -1;
  memory_init(DISPATCH_BIOS_ROM);
  dma_init();
  timers_init();
  interrupts_init();
  sio_init();
  psx_set_midframe_audio_pump(on_vblank);
  std::memset(&cpu, 0, sizeof cpu);
  psx_icache_reset();
  cpu.pending_load_target = PSX_NO_LOAD;
  memory_install_cpu_access(&cpu);
  cpu.pc = 0xBFC00000u;
  cpu.cop0[PSX_COP0_SR] = 0x00400000u;
  memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
  psx_write_word(0x80100000u, fatal ? 1 : 0);
  g_psx_bios_hle_hook = native_hook;
  g_psx_bail_first = g_psx_bail_resolved = g_psx_bail_flattened = 0;
  const int result = psx_scheduler_run(&cpu);
  g_psx_bios_hle_hook = nullptr;
  psx_set_midframe_audio_pump(nullptr);
  memory_set_sr_ptr(nullptr);
  psx_irq_set_cause_ptr(nullptr);
  return result;
}

class TranslatedBios : public ::testing::Test, public handbios::FreshProcessDeathTests {
 protected:
  void SetUp() override {
    testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    psx_traps_reset();
    psx_interrupt_delivery_reset_env();
  }
  void TearDown() override { psx_bios_activate(&handbios::Hand_psx_bios_backend); }
  CPUState cpu{};
};

TEST_F(TranslatedBios, BootsTakesInterruptsAndRunsCallModeWithABail) {
  const uint64_t interpreted = g_dirty_window_dispatches;
  ASSERT_EQ(boot_and_run(cpu, false), 4); // ended by the VBlank hook's request
  EXPECT_LE(s_run.vblanks, 120) << "the shell never returned to the idle loop";
  EXPECT_GT(g_irq_deliver_count, 0u);
  EXPECT_GT(g_vblank_deliver_count, 0u);
  EXPECT_EQ(g_dirty_window_dispatches, interpreted) << "everything ran as translated code";
  EXPECT_EQ(ram_word(s_run.calls_result + 0), 11u); // a plain call returned
  EXPECT_EQ(ram_word(s_run.calls_result + 4), 22u); // a return on the scratchpad stack counted
  EXPECT_EQ(s_run.scratch_sp, 0x1F8003F0u);
  EXPECT_EQ(ram_word(s_run.calls_result + 12) >> 20, 0x801u); // the caller's stack again
  EXPECT_EQ(ram_word(s_run.calls_result + 8), 33u); // the lost return went on at ra
  EXPECT_EQ(g_psx_bail_first, 1u);
  EXPECT_EQ(g_psx_bail_flattened, 1u);
  EXPECT_EQ(g_psx_bail_resolved, 0u);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(psx_get_in_exception(), 0u);
}

TEST_F(TranslatedBios, AnAddressNobodyCanRunEndsInTheFatalReportWithFailFast) {
  testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1");
  psx_traps_reset();
  std::remove(PSX_CRASH_FILE);
  EXPECT_EXIT(boot_and_run(cpu, true), testing::ExitedWithCode(1), "");
  const std::string text = testsupport::read_text(PSX_CRASH_FILE);
  EXPECT_EQ(text.rfind("FAIL-FAST unknown dispatch: addr=0xBFC7F000 phys=0x1FC7F000 ", 0), 0u) << text;
}

} // namespace
