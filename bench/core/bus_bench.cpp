// Host time of guest loads and stores through the bus, as translated code makes them through the
// CPU context's access pointers, with every diagnostic off (and, for comparison, with the store
// hooks armed). Each figure is also given against a plain RAM store through a function pointer
// measured in the same run ("vs_plain_store").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"

namespace {

constexpr uint32_t kSpan = 0x1000; // addresses cycle through one 4 KiB page

// The least a store through the access pointer can do: the RAM bytes and nothing else.
__attribute__((noinline)) void plain_store(uint32_t addr, uint32_t value) {
  std::memcpy(g_psx_ram + (addr & PSX_RAM_MASK), &value, 4);
}

template <typename F> double ns_per_op(F &&f, int n) {
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
      f((uint32_t)i);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
  }
  return best;
}

double plain_store_ns() {
  static const double ns = [] {
    void (*volatile store)(uint32_t, uint32_t) = plain_store;
    return ns_per_op([&](uint32_t i) { store(0x80100000u + ((i * 4) & (kSpan - 1)), i); }, 1 << 22);
  }();
  return ns;
}

CPUState make_cpu() {
  psx_cycles_reset_for_boot();
  psx_devices_service_to_now();
  CPUState cpu{};
  cpu.pending_load_target = 32;
  cpu.last_load_target = 32;
  memory_install_cpu_access(&cpu);
  return cpu;
}

// Runs op(cpu, i) per iteration; reports the host time per access and the ratio to a plain store.
template <typename Op> void run(benchmark::State &state, Op op) {
  CPUState cpu = make_cpu();
  CPUState *volatile cp = &cpu; // the pointers are loaded from the context on every access
  uint32_t i = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    op(*cp, i);
    ++i;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["vs_plain_store"] = ns / plain_store_ns();
}

uint32_t ram_addr(uint32_t base, uint32_t i, uint32_t step) { return base + ((i * step) & (kSpan - 1)); }

void BM_PlainStoreBaseline(benchmark::State &state) {
  void (*volatile store)(uint32_t, uint32_t) = plain_store;
  run(state, [&](CPUState &, uint32_t i) { store(ram_addr(0x80100000u, i, 4), i); });
}

void BM_RamStoreWord(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { c.write32(ram_addr(0x80100000u, i, 4), i); });
}
void BM_RamStoreHalf(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { c.write16(ram_addr(0x80100000u, i, 2), i); });
}
void BM_RamStoreByte(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { c.write8(ram_addr(0x80100000u, i, 1), i); });
}
// The first 64 KiB: every store marks its page as code and checks the kernel verdicts.
void BM_RamStoreWordKernelArea(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { c.write32(ram_addr(0x80008000u, i, 4), i); });
}
// The store hooks armed (their owners then decide whether to record).
void BM_RamStoreWordDiagnosticsArmed(benchmark::State &state) {
  memory_set_diag_hook(BUS_DIAG_PARITY_WRITES | BUS_DIAG_CARD_WRITES | BUS_DIAG_TRACE_HOOKS, 1);
  run(state, [](CPUState &c, uint32_t i) { c.write32(ram_addr(0x80100000u, i, 4), i); });
  memory_set_diag_hook(BUS_DIAG_PARITY_WRITES | BUS_DIAG_CARD_WRITES | BUS_DIAG_TRACE_HOOKS, 0);
}
void BM_ScratchpadStoreWord(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { c.write32(0x1F800000u + ((i * 4) & 0x3FF), i); });
}
void BM_RamLoadWord(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { benchmark::DoNotOptimize(c.read32(ram_addr(0x80100000u, i, 4))); });
}
void BM_RamLoadByte(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { benchmark::DoNotOptimize(c.read8(ram_addr(0x80100000u, i, 1))); });
}
void BM_RomLoadWord(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t i) { benchmark::DoNotOptimize(c.read32(0xBFC00000u + ((i * 4) & 0xFFFF))); });
}
// A device register: the devices are caught up first.
void BM_IoLoadIStat(benchmark::State &state) {
  run(state, [](CPUState &c, uint32_t) { benchmark::DoNotOptimize(c.read32(0x1F801070u)); });
}

BENCHMARK(BM_PlainStoreBaseline);
BENCHMARK(BM_RamStoreWord);
BENCHMARK(BM_RamStoreHalf);
BENCHMARK(BM_RamStoreByte);
BENCHMARK(BM_RamStoreWordKernelArea);
BENCHMARK(BM_RamStoreWordDiagnosticsArmed);
BENCHMARK(BM_ScratchpadStoreWord);
BENCHMARK(BM_RamLoadWord);
BENCHMARK(BM_RamLoadByte);
BENCHMARK(BM_RomLoadWord);
BENCHMARK(BM_IoLoadIStat);

}  // namespace
