// The capture store's share of the emulation thread, each against a plain copy measured in the
// same run:
// - a periodic capture's snapshot (allocation, the RAM and bitmap copies, the executed pages; no
//   file work, which the writer thread does) against allocating and copying the same 2.1 MiB;
// - the preserve hook before a CD-ROM sector lands on pages where nothing ran, against copying
//   the sector's 2048 bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bus/memory.h"
#include "debug/fntrace.h"
#include "ramcode/overlay_capture.h"

namespace {

constexpr size_t kBitmapBytes = 16384 * 4;
constexpr size_t kSnapshotBytes = 0x200000 + 2 * kBitmapBytes;
constexpr uint32_t kSector = 2048;

template <typename F>
double seconds_of(F &&f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double s_snapshot[2] = {1e9, 1e9}; // fastest: plain copy, capture snapshot
double s_hook[2] = {1e9, 1e9};     // fastest per call: sector copy, preserve hook

// The fastest baseline and measured time of the runs so far.
void keep_best(double best[2], double baseline, double measured) {
  best[0] = std::min(best[0], baseline);
  best[1] = std::min(best[1], measured);
}

void report(benchmark::State &state, const double best[2], const char *baseline, const char *measured, double scale) {
  state.counters[baseline] = best[0] * scale;
  state.counters[measured] = best[1] * scale;
  state.counters["ratio"] = best[1] / best[0];
}

void activate_store() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ferrule_capture_bench.json";
  overlay_capture_set_path(path.c_str());
  overlay_capture_set_enabled(1);
  CPUState cpu{};
  fntrace_set_game_range(0x80010000, 0);
  fntrace_mark_game_started(&cpu);
  const uint8_t block[4] = {1, 2, 3, 4};
  overlay_capture_on_dma(0x1F0000, 4, block);
  // Code ran elsewhere: the pages the hook looks at are clean.
  g_dirty_ram_exec_pc_bitmap[0x20000 >> 7] = 1;
}

void BM_SnapshotAgainstPlainCopy(benchmark::State &state) {
  activate_store();
  for (auto _ : state) {
    const double plain = seconds_of([] {
      auto *p = static_cast<uint8_t *>(std::malloc(kSnapshotBytes));
      std::memcpy(p, memory_get_ram_ptr(), 0x200000);
      std::memcpy(p + 0x200000, g_dirty_ram_dispatch_pc_bitmap, kBitmapBytes);
      std::memcpy(p + 0x200000 + kBitmapBytes, g_dirty_ram_exec_pc_bitmap, kBitmapBytes);
      benchmark::DoNotOptimize(p[12345]);
      std::free(p);
    });
    const double snap = seconds_of([] {
      OverlayCaptureSnapshot *s = capture_snapshot_create(0, 0x200000);
      benchmark::DoNotOptimize(s);
      capture_snapshot_free(s);
    });
    keep_best(s_snapshot, plain, snap);
  }
  report(state, s_snapshot, "plain_ms", "snapshot_ms", 1e3);
}
BENCHMARK(BM_SnapshotAgainstPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PreserveHookOverCleanPagesAgainstSectorCopy(benchmark::State &state) {
  activate_store();
  static uint8_t sector[kSector];
  constexpr int kCalls = 2000;
  for (auto _ : state) {
    const double copy = seconds_of([] {
      for (int i = 0; i < kCalls; ++i) {
        std::memcpy(memory_get_ram_ptr() + 0x100000 + (uint32_t)(i & 63) * kSector, sector, kSector);
        benchmark::ClobberMemory();
      }
    }) / kCalls;
    const double hook = seconds_of([] {
      for (int i = 0; i < kCalls; ++i) {
        overlay_capture_before_dma(0x100000 + (uint32_t)(i & 63) * kSector, kSector);
        benchmark::ClobberMemory();
      }
    }) / kCalls;
    keep_best(s_hook, copy, hook);
  }
  report(state, s_hook, "copy_ns", "hook_ns", 1e9);
}
BENCHMARK(BM_PreserveHookOverCleanPagesAgainstSectorCopy)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  overlay_capture_reset();
  if (s_snapshot[0] < 1e9)
    std::printf("capture snapshot %.3f ms against a plain 2.1 MiB copy %.3f ms: ratio %.2f (at most 1.5)\n",
                s_snapshot[1] * 1e3, s_snapshot[0] * 1e3, s_snapshot[1] / s_snapshot[0]);
  if (s_hook[0] < 1e9)
    std::printf("preserve hook over clean pages %.1f ns against a 2048-byte copy %.1f ns: ratio %.3f (at most 0.1)\n",
                s_hook[1] * 1e9, s_hook[0] * 1e9, s_hook[1] / s_hook[0]);
  return 0;
}
