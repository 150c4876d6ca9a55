// Host time per guest instruction of translated code: straight-line blocks of steps and RAM
// loads through the calling convention's inline helpers, with warm instruction-cache lines.
#include <benchmark/benchmark.h>

#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/cpu/psx_icache.h"

extern "C" uint32_t bench_block(CPUState *cpu);
extern "C" uint32_t bench_block_steps(CPUState *cpu);

namespace {

constexpr int kInstructionsPerBlock = 64;

CPUState make_cpu() {
  psx_cycles_reset_for_boot();
  psx_icache_reset();
  CPUState cpu{};
  cpu.pending_load_target = 32;
  cpu.last_load_target = 32;
  cpu.gpr[4] = 0x80001000;
  cpu.gpr[29] = 0x801FFF00;
  return cpu;
}

void run(benchmark::State &state, uint32_t (*block)(CPUState *)) {
  CPUState cpu = make_cpu();
  block(&cpu);  // warm the cache lines
  const uint64_t cycles_before = psx_get_cycle_count();
  for (auto _ : state)
    benchmark::DoNotOptimize(block(&cpu));
  const double insns = double(state.iterations()) * kInstructionsPerBlock;
  state.SetItemsProcessed(int64_t(insns));
  // Host seconds per guest instruction (printed with its SI prefix, e.g. "2.1ns").
  state.counters["time_per_insn"] = benchmark::Counter(insns, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["guest_cycles_per_insn"] = double(psx_get_cycle_count() - cycles_before) / insns;
}

void BM_StraightLineStepsAndLoads(benchmark::State &state) { run(state, bench_block); }
void BM_StraightLineSteps(benchmark::State &state) { run(state, bench_block_steps); }

BENCHMARK(BM_StraightLineStepsAndLoads);
BENCHMARK(BM_StraightLineSteps);

}  // namespace

BENCHMARK_MAIN();
