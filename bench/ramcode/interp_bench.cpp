// Guest instructions per host second of one CPU-bound guest workload (pseudo-random data, CRC-32,
// shell sort, multiply and divide) run translated and run through the interpreter, and their
// ratio, measured in the same run. Both paths execute the same guest instructions; their count
// is the interpreter's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/ramcode/guest_run.h"

namespace {

constexpr uint32_t kRounds = 8;

guestrun::Image &image() {
  static guestrun::Image im = guestrun::load_image(RAMWORK_EXE, RAMWORK_SYM);
  return im;
}

CPUState fresh(bool interpret) {
  const guestrun::Image &im = image();
  guestrun::reset_machine();
  guestrun::place(im);
  uint32_t rounds = kRounds;
  std::memcpy(memory_get_ram_ptr() + (im.sym.at("rounds") & PSX_RAM_MASK), &rounds, 4);
  g_text_image_lo = im.t_addr & PSX_RAM_MASK;
  g_overlay_region_floor = 0x180000u;
  if (interpret) dirty_ram_mark_executable_range(im.t_addr & PSX_RAM_MASK, im.t_size);
  CPUState cpu = guestrun::bus_cpu();
  cpu.cop0[PSX_COP0_SR] = 0x00400000u;
  return cpu;
}

// Guest instructions of one run, counted by the interpreter.
uint64_t insns_per_run() {
  static uint64_t n = 0;
  if (n == 0) {
    CPUState cpu = fresh(true);
    const uint64_t before = g_dirty_ram_insns_run;
    guestrun::run_interpreted(cpu, image().pc0);
    n = g_dirty_ram_insns_run - before;
  }
  return n;
}

double s_rate[2]; // guest instructions per host second: translated, interpreted

void run(benchmark::State &state, bool interpret) {
  if (image().body.empty()) {
    state.SkipWithError("guest workload not found");
    return;
  }
  const uint64_t insns = insns_per_run();
  double seconds = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CPUState cpu = fresh(interpret);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t left = interpret ? guestrun::run_interpreted(cpu, image().pc0)
                                    : guestrun::run_translated(cpu, image().pc0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    if (left != 0 || cpu.gpr[2] != kRounds) state.SkipWithError("the workload did not complete");
    benchmark::DoNotOptimize(cpu.gpr[2]);
  }
  s_rate[interpret] = seconds > 0 ? double(insns) * double(runs) / seconds : 0;
  state.SetItemsProcessed(int64_t(insns * runs));
  state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns * runs), benchmark::Counter::kIsRate);
}

void BM_WorkloadTranslated(benchmark::State &state) { run(state, false); }
void BM_WorkloadInterpreted(benchmark::State &state) { run(state, true); }
BENCHMARK(BM_WorkloadTranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkloadInterpreted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  setenv("PSX_ICACHE", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s_rate[0] > 0 && s_rate[1] > 0)
    std::printf("workload %llu guest instructions: translated %.1f M/s, interpreted %.1f M/s, ratio %.2f\n",
                (unsigned long long)insns_per_run(), s_rate[0] / 1e6, s_rate[1] / 1e6, s_rate[0] / s_rate[1]);
  return 0;
}
