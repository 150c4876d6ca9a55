// Root counters and DMA at the scheduler's service points, and the cost of a word moved: MDEC
// input handed over in whole runs of RAM against the same words one at a time through the bus.
#include <benchmark/benchmark.h>

#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/timers/timers.h"

namespace {

constexpr uint32_t kChcr = DMA_REG_BASE + 8;
constexpr uint32_t kAllEnabled = DMA_DPCR_RESET | 0x08888888u;

// Counters as a game sets them: dot clock free-running, h-blank counting, system clock / 8 with a
// target interrupt; serviced every horizontal line.
void BM_timers_advance_line(benchmark::State &state) {
  timers_init();
  timers_write(0x1F801104u, 0x0100);
  timers_write(0x1F801114u, 0x0100);
  timers_write(0x1F801128u, 0x4000);
  timers_write(0x1F801124u, 0x0258);
  for (auto _ : state) {
    timers_advance(2146);
    benchmark::DoNotOptimize(timers_cycles_to_irq(0x70));
  }
}

// A service with no transfer in flight.
void BM_dma_advance_idle(benchmark::State &state) {
  dma_init();
  for (auto _ : state) {
    dma_advance(2146);
    benchmark::DoNotOptimize(dma_cycles_to_internal_event());
  }
}

// An MDEC that takes every word it is given.
DmaDeviceTable sink_devices() {
  DmaDeviceTable t = dma_real_devices;
  t.mdec_dma_write_ready = [] { return 1; };
  t.mdec_dma_write_words = [](const uint32_t *w, uint32_t n) {
    benchmark::DoNotOptimize(w);
    return n;
  };
  t.mdec_dma_write_word = [](uint32_t w) { benchmark::DoNotOptimize(w); };
  return t;
}

// One 0x8000-word MDEC input transfer at once; step_back moves it word by word through the bus.
void run_mdec_in(benchmark::State &state, bool step_back) {
  static const DmaDeviceTable devices = sink_devices();
  dma_set_devices(&devices);
  dma_init();
  dma_write(DMA_REG_DPCR, kAllEnabled);
  const uint32_t words = 0x8000;
  for (auto _ : state) {
    dma_write(DMA_REG_BASE, step_back ? 0x1FFFFC : 0x100000);
    dma_write(DMA_REG_BASE + 4, 0x00100800u); // 0x800 words x 16 blocks
    dma_write(kChcr, DMA_CHCR_BUSY | (1u << 9) | DMA_CHCR_FROM_RAM | (step_back ? DMA_CHCR_STEP_BACK : 0));
    dma_advance(words);
  }
  state.SetItemsProcessed((int64_t)state.iterations() * words);
  dma_set_devices(nullptr);
}
void BM_mdec_in_runs(benchmark::State &st) { run_mdec_in(st, false); }
void BM_mdec_in_words(benchmark::State &st) { run_mdec_in(st, true); }

// A 1024-word GPU block transfer through the bus to GP0.
void BM_gpu_block(benchmark::State &state) {
  dma_init();
  dma_write(DMA_REG_DPCR, kAllEnabled);
  for (auto _ : state) {
    dma_write(DMA_REG_BASE + 0x20, 0x10000);
    dma_write(DMA_REG_BASE + 0x24, 0x00100040u);
    dma_write(DMA_REG_BASE + 0x28, DMA_CHCR_BUSY | (1u << 9) | DMA_CHCR_FROM_RAM);
    dma_advance(1024);
  }
  state.SetItemsProcessed((int64_t)state.iterations() * 1024);
}

// Clearing a 4096-entry ordering table.
void BM_otc_clear(benchmark::State &state) {
  dma_init();
  dma_write(DMA_REG_DPCR, kAllEnabled);
  for (auto _ : state) {
    dma_write(DMA_REG_BASE + 0x60, 0x14000);
    dma_write(DMA_REG_BASE + 0x64, 0x1000);
    dma_write(DMA_REG_BASE + 0x68, DMA_CHCR_BUSY | DMA_CHCR_STEP_BACK);
  }
  state.SetItemsProcessed((int64_t)state.iterations() * 0x1000);
}

} // namespace

BENCHMARK(BM_timers_advance_line);
BENCHMARK(BM_dma_advance_idle);
BENCHMARK(BM_mdec_in_runs);
BENCHMARK(BM_mdec_in_words);
BENCHMARK(BM_gpu_block);
BENCHMARK(BM_otc_clear);
BENCHMARK_MAIN();
