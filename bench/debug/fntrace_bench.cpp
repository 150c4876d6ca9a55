// The cost of the diagnostics on the hot paths: a dispatch loop without the function-entry trace,
// with it and nothing armed (every run), and with every dispatch recorded; and the bus-side
// recorders while they are off. The closing lines give each cost as a ratio to its baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/debug/ratio_reporter.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "debug/card_trace.h"
#include "debug/device_trace.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"

namespace {

constexpr int kFunctions = 4096;
constexpr int kDispatches = 1024;  // per iteration

struct Entry {
  uint32_t addr;
  void (*fn)(CPUState *);
};

// A translated function's smallest shape: leave the successor and return.
__attribute__((noinline)) void leaf(CPUState *cpu) { cpu->pc = cpu->gpr[31]; }

struct Machine {
  std::vector<Entry> table;
  std::vector<uint32_t> targets;
  CPUState cpu{};
  Machine() {
    for (int i = 0; i < kFunctions; ++i) table.push_back({0x80010000u + 0x40u * (uint32_t)i, leaf});
    uint32_t x = 12345;
    for (int i = 0; i < kDispatches; ++i) {
      x = x * 1103515245u + 12345u;
      targets.push_back(table[(x >> 8) % kFunctions].addr);
    }
    cpu.read32 = psx_read_word;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80010000u;
  }
  // The dispatcher's lookup: a binary search of the sorted table, then the call.
  void run(uint32_t target) {
    auto it = std::lower_bound(table.begin(), table.end(), target,
                               [](const Entry &e, uint32_t t) { return e.addr < t; });
    it->fn(&cpu);
  }
};

template <bool kTrace>
void dispatch_loop(benchmark::State &state) {
  Machine m;
  for (auto _ : state) {
    for (uint32_t t : m.targets) {
      if (kTrace) fntrace_record(&m.cpu, t);
      m.run(t);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDispatches);
}

void BM_Dispatch_NoTrace(benchmark::State &state) { dispatch_loop<false>(state); }

void BM_Dispatch_TraceOff(benchmark::State &state) {
  fntrace_arm_clear();
  dispatch_loop<true>(state);
}

void BM_Dispatch_TraceAll(benchmark::State &state) {
  fntrace_arm(0xFFFFFFFFu);
  dispatch_loop<true>(state);
  fntrace_arm_clear();
  fntrace_clear();
}

// RAM stores without the recorders, and as the bus makes them: the recorders it feeds are called
// only while their hook bit is set (all off here).
template <bool kHooks>
void store_loop(benchmark::State &state) {
  parity_trace_arm(0);
  device_trace_arm(0);
  card_data_writes_reset();
  uint32_t v = 0;
  for (auto _ : state) {
    for (uint32_t off = 0; off < 4096; off += 4) {
      uint32_t value = v++;
      __builtin_memcpy(g_psx_ram + off, &value, 4);
      if (kHooks && __builtin_expect(g_bus_diag_hooks != 0, 0)) {
        if (g_bus_diag_hooks & BUS_DIAG_PARITY_WRITES) parity_trace_note_write(off, 4, 0x80010000u);
        if (g_bus_diag_hooks & BUS_DIAG_CARD_WRITES) benchmark::DoNotOptimize(card_data_writes_check(off, value, 4));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_Store_NoHooks(benchmark::State &state) { store_loop<false>(state); }
void BM_Store_HooksOff(benchmark::State &state) { store_loop<true>(state); }

BENCHMARK(BM_Dispatch_NoTrace);
BENCHMARK(BM_Dispatch_TraceOff);
BENCHMARK(BM_Dispatch_TraceAll);
BENCHMARK(BM_Store_NoHooks);
BENCHMARK(BM_Store_HooksOff);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({{"BM_Dispatch_TraceOff", "BM_Dispatch_NoTrace"},
                          {"BM_Dispatch_TraceAll", "BM_Dispatch_NoTrace"},
                          {"BM_Store_HooksOff", "BM_Store_NoHooks"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
