// From reset to the drawing program's frame through OpenBIOS, translated from its image, beside
// the stand-in BIOS in the same run. Each run is a child copy of a test binary that runs the
// product's main headless on a disc of the program and writes the guest cycle count when it ends:
// the stand-in BIOS's run ends by itself once its shell has returned; OpenBIOS, once the program
// has returned, halts in its boot failure, and the child is sent Ctrl-C at its halt text.
// Reported: guest frames (cycles / 564,480) per host second from the first guest instruction to
// the exit, that as a multiple of real time (60 frames a second), and the guest frames of the run.
// Interpreted: OpenBIOS with its kernel's and shell's RAM copies run by the interpreter.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/app/child_run.h"

namespace {

using namespace benchapp;

constexpr double kFrameCycles = 564480;

// child: a test binary with a --boot-child mode (DIR DISC OUT [mode]) whose figures file starts
// with the guest cycle count at position `field`.
void run_boot(benchmark::State &state, const char *child, const char *mode, int field, const char *interrupt_at) {
  const std::string dir = std::filesystem::temp_directory_path() / "ferrule-openbios-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string disc =
      make_disc(dir, OPENBIOS_BENCH_EXE, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
  if (disc.empty()) {
    state.SkipWithError("discmaker.py failed");
    return;
  }
  std::vector<double> run_ms, frames;
  for (auto _ : state) {
    double at[kPhaseCount];
    int status = -1;
    const std::string out = dir + "/figures.bin";
    std::filesystem::remove(out);
    std::vector<std::string> args{child, "--boot-child", dir, disc, out};
    if (mode)
      args.push_back(mode);
    const double total = run_child(args, dir, at, &status, 600000, interrupt_at);
    std::ifstream in(out, std::ios::binary);
    double value = 0, cycles = -1;
    for (int i = 0; i <= field && in >> value; ++i)
      cycles = i == field ? value : cycles;
    if (status != 0 || at[kPhaseCount - 1] < 0 || cycles <= 0) {
      state.SkipWithError("the run failed");
      break;
    }
    run_ms.push_back(total - at[kPhaseCount - 1]);
    frames.push_back(cycles / kFrameCycles);
  }
  const double ms = median(run_ms), guest_frames = median(frames);
  const double fps = ms > 0 ? guest_frames * 1000.0 / ms : 0;
  state.counters["run_ms"] = ms;
  state.counters["guest_frames"] = guest_frames;
  state.counters["guest_fps"] = fps;
  state.counters["realtime_x"] = fps / 60.0;
  std::filesystem::remove_all(dir);
}

const char kHalting[] = "ferrule bios: === halting ===\n";

void BM_BootToFrameStandInBios(benchmark::State &state) { run_boot(state, STANDIN_FRAME_CHILD, nullptr, 1, nullptr); }
BENCHMARK(BM_BootToFrameStandInBios)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BootToFrameOpenBiosTranslated(benchmark::State &state) {
  run_boot(state, OPENBIOS_CHILD, "translated", 0, kHalting);
}
BENCHMARK(BM_BootToFrameOpenBiosTranslated)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BootToFrameOpenBiosInterpreted(benchmark::State &state) {
  run_boot(state, OPENBIOS_CHILD, "interpreted", 0, kHalting);
}
BENCHMARK(BM_BootToFrameOpenBiosInterpreted)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
