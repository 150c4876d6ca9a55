// The watchdog's cost on the emulation: one CPU-bound guest workload of our own (pseudo-random
// data, CRC-32, shell sort, multiply and divide) run translated with the freeze heartbeat stopped,
// then with it running (once started it runs for the life of the process, so the stopped run goes
// first), in one run. Each workload run stands for a frame: the frame counter and the current
// function move on, as they do in a game that makes progress. The closing line gives the ratio;
// the heartbeat must stay within 1.02x. Its files go to a scratch folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "core/diag_context.h"
#include "debug/diag_frame.h"
#include "debug/freeze_heartbeat.h"
#include "tests/ramcode/guest_run.h"

namespace {

constexpr uint32_t kRounds = 8;

guestrun::Image &image() {
  static guestrun::Image im = guestrun::load_image(RAMWORK_EXE, RAMWORK_SYM);
  return im;
}

CPUState fresh() {
  const guestrun::Image &im = image();
  guestrun::reset_machine();
  guestrun::place(im);
  uint32_t rounds = kRounds;
  std::memcpy(memory_get_ram_ptr() + (im.sym.at("rounds") & PSX_RAM_MASK), &rounds, 4);
  CPUState cpu = guestrun::bus_cpu();
  cpu.cop0[PSX_COP0_SR] = 0x00400000u;
  return cpu;
}

double s_seconds_per_run[2];  // stopped, running

void run(benchmark::State &state, bool heartbeat) {
  if (image().body.empty()) {
    state.SkipWithError("guest workload not found");
    return;
  }
  if (heartbeat && !freeze_heartbeat_start("psx-bench")) {
    state.SkipWithError("the heartbeat thread did not start");
    return;
  }
  double seconds = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CPUState cpu = fresh();
    ++s_frame_count;
    g_debug_current_func_addr += 4;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t left = guestrun::run_translated(cpu, image().pc0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    if (left != 0 || cpu.gpr[2] != kRounds) state.SkipWithError("the workload did not complete");
    benchmark::DoNotOptimize(cpu.gpr[2]);
  }
  s_seconds_per_run[heartbeat] = runs ? seconds / double(runs) : 0;
  state.counters["ms_per_run"] = s_seconds_per_run[heartbeat] * 1e3;
}

void BM_WorkloadHeartbeatStopped(benchmark::State &state) { run(state, false); }
void BM_WorkloadHeartbeatRunning(benchmark::State &state) { run(state, true); }
BENCHMARK(BM_WorkloadHeartbeatStopped)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WorkloadHeartbeatRunning)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char **argv) {
  setenv("PSX_ICACHE", "1", 0);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ferrule-heartbeat-bench";
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s_seconds_per_run[0] > 0 && s_seconds_per_run[1] > 0)
    std::printf("workload with the heartbeat running: %.3f ms against %.3f ms stopped, %.3fx (at most 1.02x)\n",
                s_seconds_per_run[1] * 1e3, s_seconds_per_run[0] * 1e3, s_seconds_per_run[1] / s_seconds_per_run[0]);
  return 0;
}
