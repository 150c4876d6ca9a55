// One frame record of the determinism self-check (every state digest of a busy machine: RAM,
// VRAM and SPU RAM full of noise) against one raw in-memory snapshot save of the same machine,
// timed alternately in one run on the thread's CPU clock. record_to_save is their ratio; windows
// compute a record on every recorded and replayed frame, so it must stay small (at most 2).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "bench/busy_machine.h"
#include "core/bus/memory.h"
#include "core/snapshot/boot_state.h"
#include "debug/state_digest.h"

namespace {

constexpr uint32_t kEntry = 0x80010000u;

CPUState s_cpu;
uint32_t s_checksum;

void busy_machine() {
  static bool up = false;
  if (up)
    return;
  up = true;
  benchsupport::busy_machine_up(&s_cpu, kEntry);
  s_checksum = memory_get_bios_checksum();
}

// The digests of one frame record, as the self-check takes them.
uint32_t frame_record() {
  CPUState copy = s_cpu;
  copy.pc = 0;
  CoreDigestParts c;
  netplay_core_digest_parts(&copy, &c);
  SioDigestParts s;
  netplay_sio_digest_parts(&s);
  return c.core ^ netplay_av_digest() ^ netplay_aux_digest() ^ netplay_cdrom_digest() ^ netplay_spad_digest() ^
         netplay_dma_digest() ^ s.part[0] ^ s.part[3];
}

// The thread's CPU time: the shared machine's load stays out of the ratio.
uint64_t thread_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t raw_save() {
  uint8_t *p = nullptr;
  uint64_t n = 0;
  boot_state_save_buffer_raw(&s_cpu, s_checksum, kEntry, &p, &n);
  std::free(p);
  return n;
}

void BM_frame_record_vs_raw_save(benchmark::State &state) {
  busy_machine();
  frame_record(); // the payload buffers grown once, as after a window's first frame
  uint64_t record_ns = 0, save_ns = 0;
  for (auto _ : state) {
    uint64_t t0 = thread_ns();
    benchmark::DoNotOptimize(frame_record());
    record_ns += thread_ns() - t0;
    t0 = thread_ns();
    benchmark::DoNotOptimize(raw_save());
    save_ns += thread_ns() - t0;
  }
  const double n = (double)state.iterations();
  state.counters["record_ms"] = (double)record_ns / n / 1e6;
  state.counters["raw_save_ms"] = (double)save_ns / n / 1e6;
  state.counters["record_to_save"] = save_ns ? (double)record_ns / (double)save_ns : 0.0;
}

BENCHMARK(BM_frame_record_vs_raw_save)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
