// Dispatch and the block-end safe point, the two things every translated jump and call goes
// through: one dispatch iteration over a table of the default BIOS's size (3995 keys) against the
// same function called directly, and the safe point's fast exits against an empty call.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"

namespace {

constexpr uint32_t kKeys = 3995;
std::vector<DispatchTableEntry> s_table;
std::vector<uint32_t> s_targets; // guest addresses visited in turn
uint32_t s_next;
uint32_t s_mask = 4095;          // 4096 random targets, or the first few of them

// A translated function's shape: entry, one instruction, the block end, the successor.
void step_fn(CPUState *cpu) {
  ++g_psx_cyc_bb_defer;
  cpu->pc = 0;
  psx_cyc_step(cpu, 0);
  const uint32_t next = s_targets[s_next++ & s_mask];
  if (--cpu->gpr[2] != 0) {
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, next);
    cpu->pc = next;
  }
  psx_cyc_bb_defer_end();
}

uint32_t bench_key(uint32_t target) {
  return (target & 0x1F800000u) == 0 ? target & 0x1FFFFFu : target & 0x1FFFFFFFu;
}
PsxNativeFn bench_find(uint32_t) { return nullptr; }
void bench_dispatch(CPUState *cpu, uint32_t target) { psx_dispatch_impl(cpu, target, 0); }
void bench_dispatch_call(CPUState *cpu, uint32_t target, uint32_t ret) { psx_dispatch_impl(cpu, target, ret); }

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0, 0, "", "BENCH", 1};
PsxBiosBackend s_backend;

void setup(CPUState &cpu) {
  if (s_table.empty()) {
    // 913 kernel keys in RAM past the kernel window (no code-integrity check), then ROM keys.
    for (uint32_t i = 0; i < 913; ++i)
      s_table.push_back({0x10000u + 0x20u * i, step_fn});
    for (uint32_t i = 913; i < kKeys; ++i)
      s_table.push_back({0x1FC00000u + 0x10u * (i - 913), step_fn});
    uint32_t x = 12345;
    for (uint32_t i = 0; i < 4096; ++i) {
      x = x * 1103515245u + 12345u;
      const uint32_t k = s_table[(x >> 8) % kKeys].key;
      s_targets.push_back(k >= 0x1FC00000u ? k | 0xA0000000u : k | 0x80000000u);
    }
    s_backend = {&kImage, bench_dispatch, bench_dispatch_call, nullptr, 0, bench_key, bench_find, s_table.data(),
                 kKeys};
  }
  psx_cycles_reset_for_boot();
  interrupts_init();
  psx_bios_activate(&s_backend);
  cpu = CPUState{};
  cpu.pending_load_target = PSX_NO_LOAD;
  memory_install_cpu_access(&cpu);
  cpu.cop0[PSX_COP0_SR] = 0x401;
}

constexpr uint32_t kChain = 4096;

// kChain dispatch iterations, each a binary search and one function: targets spread over the
// whole table (range 4096), or a loop over a few blocks (range 8).
void BM_dispatch_chain(benchmark::State &state) {
  CPUState cpu;
  setup(cpu);
  s_mask = (uint32_t)state.range(0) - 1;
  for (auto _ : state) {
    cpu.gpr[2] = kChain;
    psx_dispatch(&cpu, s_targets[0]);
  }
  s_mask = 4095;
  state.SetItemsProcessed(state.iterations() * kChain);
}

// The same functions called directly in a loop: what dispatch adds is the difference.
void BM_direct_chain(benchmark::State &state) {
  CPUState cpu;
  setup(cpu);
  PsxNativeFn fn = step_fn;
  benchmark::DoNotOptimize(fn);
  for (auto _ : state) {
    cpu.gpr[2] = kChain;
    do
      fn(&cpu);
    while (cpu.pc);
  }
  state.SetItemsProcessed(state.iterations() * kChain);
}

__attribute__((noinline)) void empty_call(CPUState *cpu, uint32_t pc) { benchmark::DoNotOptimize(cpu->pc = pc); }

void BM_empty_call(benchmark::State &state) {
  CPUState cpu;
  setup(cpu);
  for (auto _ : state)
    empty_call(&cpu, 0x80010000u);
}

// Nothing pending.
void BM_safe_point_idle(benchmark::State &state) {
  CPUState cpu;
  setup(cpu);
  for (auto _ : state)
    psx_check_interrupts_at(&cpu, 0x80010000u);
}

// VBlank pending, interrupts disabled in SR.
void BM_safe_point_masked(benchmark::State &state) {
  CPUState cpu;
  setup(cpu);
  i_mask = 1;
  i_stat = 1;
  cpu.cop0[PSX_COP0_SR] = 0x400;
  for (auto _ : state)
    psx_check_interrupts_at(&cpu, 0x80010000u);
  i_stat = i_mask = 0;
}

} // namespace

BENCHMARK(BM_dispatch_chain)->Arg(4096)->Arg(8);
BENCHMARK(BM_direct_chain);
BENCHMARK(BM_empty_call);
BENCHMARK(BM_safe_point_idle);
BENCHMARK(BM_safe_point_masked);
BENCHMARK_MAIN();
