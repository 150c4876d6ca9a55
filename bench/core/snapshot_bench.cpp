// Snapshots of a busy machine (RAM, VRAM and SPU RAM full of noise, every device touched): a raw
// save and load as the determinism self-check takes them, and a compressed slot save to a file.
// Each reports its time as a fraction of an NTSC frame (564,480 cycles at 33.8688 MHz).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/busy_machine.h"
#include "cdrom/cdrom.h"
#include "core/snapshot/boot_state.h"
#include "core/bus/memory.h"
#include "core/machine.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "spu/spu.h"

namespace {

constexpr double kFrameNs = 564480.0 / 33.8688e6 * 1e9;
constexpr uint32_t kEntry = 0x80010000u;

CPUState s_cpu;
uint32_t s_checksum;
std::string s_dir;

void busy_machine() {
  static bool up = false;
  if (up)
    return;
  up = true;
  s_dir = benchsupport::busy_machine_up(&s_cpu, kEntry);
  s_checksum = memory_get_bios_checksum();
}

// stderr off while the loop runs: every load reports its timing there.
struct QuietStderr {
  int saved = dup(2);
  QuietStderr() {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved, 2);
    close(saved);
  }
};

void report(benchmark::State &state, uint64_t ns) {
  state.counters["frame_fraction"] = (double)ns / (double)state.iterations() / kFrameNs;
}

using Saver = int (*)(CPUState *, uint32_t, uint32_t, uint8_t **, uint64_t *);

void save_into_buffers(benchmark::State &state, Saver save) {
  busy_machine();
  uint64_t ns = 0;
  for (auto _ : state) {
    uint8_t *p = nullptr;
    uint64_t n = 0;
    const uint64_t t0 = plat_time_ns();
    save(&s_cpu, s_checksum, kEntry, &p, &n);
    ns += plat_time_ns() - t0;
    std::free(p);
  }
  report(state, ns);
}

void BM_snapshot_raw_save(benchmark::State &state) { save_into_buffers(state, boot_state_save_buffer_raw); }
void BM_snapshot_compressed_buffer(benchmark::State &state) { save_into_buffers(state, boot_state_save_buffer); }

void BM_snapshot_raw_load(benchmark::State &state) {
  busy_machine();
  uint8_t *p = nullptr;
  uint64_t n = 0;
  boot_state_save_buffer_raw(&s_cpu, s_checksum, kEntry, &p, &n);
  QuietStderr quiet;
  uint64_t ns = 0;
  for (auto _ : state) {
    const uint64_t t0 = plat_time_ns();
    if (!boot_state_load_buffer(p, n, s_checksum, kEntry, &s_cpu))
      state.SkipWithError("load refused");
    ns += plat_time_ns() - t0;
  }
  std::free(p);
  report(state, ns);
}

void BM_snapshot_slot_save(benchmark::State &state) {
  busy_machine();
  const std::string path = s_dir + "/state_80010000_slot03.pst";
  uint64_t ns = 0;
  for (auto _ : state) {
    const uint64_t t0 = plat_time_ns();
    if (!boot_state_save(&s_cpu, s_checksum, kEntry, path.c_str()))
      state.SkipWithError("save failed");
    ns += plat_time_ns() - t0;
  }
  report(state, ns);
}

BENCHMARK(BM_snapshot_raw_save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_snapshot_raw_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_snapshot_compressed_buffer)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_snapshot_slot_save)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
