// The watchdog's cost on the emulation: one CPU-bound guest workload of our own (pseudo-random
// data, CRC-32, shell sort, multiply and divide) run translated with the freeze heartbeat thread
// running and with its beats held back, in alternating blocks of about one beat period each, so
// that the load of a shared machine falls on both alike. Each workload run stands for a frame:
// the frame counter and the current function move on, as they do in a game that makes progress.
// The closing line gives the ratio; the heartbeat must stay within 1.02x. Its files go to a
// scratch folder.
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
constexpr int kBlockRuns = 50;  // runs of one block (a few ms each)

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

double s_seconds[2];  // beats held back, running
uint64_t s_runs[2];

// One block of workload runs; false when a run did not complete.
bool block(bool running) {
  freeze_heartbeat_test_pause(running ? 0 : 1);
  for (int i = 0; i < kBlockRuns; ++i) {
    CPUState cpu = fresh();
    ++s_frame_count;
    g_debug_current_func_addr += 4;
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t left = guestrun::run_translated(cpu, image().pc0);
    s_seconds[running] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++s_runs[running];
    if (left != 0 || cpu.gpr[2] != kRounds) return false;
    benchmark::DoNotOptimize(cpu.gpr[2]);
  }
  return true;
}

void BM_WorkloadHeartbeatRunningAgainstHeld(benchmark::State &state) {
  if (image().body.empty()) {
    state.SkipWithError("guest workload not found");
    return;
  }
  if (!freeze_heartbeat_start("psx-bench")) {
    state.SkipWithError("the heartbeat thread did not start");
    return;
  }
  for (auto _ : state) {
    if (!block(false) || !block(true)) {
      state.SkipWithError("the workload did not complete");
      break;
    }
  }
  freeze_heartbeat_test_pause(1);
  const double held = s_runs[0] ? s_seconds[0] / double(s_runs[0]) : 0;
  const double running = s_runs[1] ? s_seconds[1] / double(s_runs[1]) : 0;
  state.counters["held_ms_per_run"] = held * 1e3;
  state.counters["running_ms_per_run"] = running * 1e3;
  state.counters["ratio"] = held > 0 ? running / held : 0;
}
BENCHMARK(BM_WorkloadHeartbeatRunningAgainstHeld)->Unit(benchmark::kMillisecond)->MinTime(6.0);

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
  if (s_runs[0] && s_runs[1]) {
    const double held = s_seconds[0] / double(s_runs[0]), running = s_seconds[1] / double(s_runs[1]);
    std::printf("workload with the heartbeat running: %.3f ms against %.3f ms with its beats held, %.3fx (at most "
                "1.02x)\n",
                running * 1e3, held * 1e3, running / held);
  }
  return 0;
}
