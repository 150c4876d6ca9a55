// The SPU's render cost: 24 keyed voices with ADSR envelopes and reverb on, rendered in
// VBlank-sized calls (735 frames) and in single-frame calls (the mid-frame pump's way). The
// "x_realtime" counter is 44,100 frames a second over the frames rendered per second; "digest" is
// the FNV-1a hash of a fixed second of output and the sound RAM after it (the same for any speed work).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/spu/busy_spu.h"
#include "spu/spu.h"

namespace {

// One second of the scene in calls of `frames_per_call`, hashed with the sound RAM it leaves.
uint32_t output_digest(int frames_per_call) {
  bench_spu::busy_spu();
  std::vector<int16_t> out(2 * (size_t)frames_per_call);
  uint32_t h = 2166136261u;
  auto eat = [&h](const void *p, size_t n) {
    for (size_t i = 0; i < n; i++)
      h = (h ^ static_cast<const uint8_t *>(p)[i]) * 16777619u;
  };
  for (int done = 0; done < 44100; done += frames_per_call) {
    spu_render(out.data(), frames_per_call);
    eat(out.data(), out.size() * sizeof out[0]);
  }
  eat(spu_get_ram_ptr(), spu_get_ram_bytes());
  return h;
}

void run(benchmark::State &state, int frames_per_call) {
  const uint32_t digest = output_digest(frames_per_call);
  bench_spu::busy_spu();
  std::vector<int16_t> out(2 * (size_t)frames_per_call);
  uint64_t frames = 0;
  for (auto _ : state) {
    spu_render(out.data(), frames_per_call);
    benchmark::DoNotOptimize(out.data());
    frames += (uint64_t)frames_per_call;
  }
  state.counters["x_realtime"] =
      benchmark::Counter((double)frames / 44100.0, benchmark::Counter::kIsRate);
  SpuDebugInfo d;
  spu_debug_info(&d);
  state.counters["active_voices"] = __builtin_popcount(d.active_mask);
  state.counters["digest"] = digest;
}

void BM_spu_render_vblank(benchmark::State &state) { run(state, 735); }
void BM_spu_render_single_frame(benchmark::State &state) { run(state, 1); }

BENCHMARK(BM_spu_render_vblank);
BENCHMARK(BM_spu_render_single_frame);

} // namespace

BENCHMARK_MAIN();
