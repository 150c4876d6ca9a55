// Sound output's two hot paths. rab_pull at 48,000 Hz from a 44,100 Hz producer, in 512-frame
// device requests (the producer's pushes of what each pull used are included): "x_realtime" is
// output frames a second over 48,000. The mid-frame pump: one SPU frame (24 voices, reverb)
// rendered and pushed into the resampler under the stream lock per 768 guest cycles, with a real
// SDL3 device (the dummy driver) pulling on its thread: "x_realtime" is frames a second over 44,100.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <vector>

#include "bench/spu/busy_spu.h"
#include "core/psx_abi.h"
#include "frontend/audio_resampler.h"
#include "frontend/psx_sdl_audio.h"

namespace {

void BM_rab_pull_48k(benchmark::State &state) {
  RabConfig c;
  rab_config_defaults(&c);
  c.in_rate = 44100;
  c.out_rate = 48000;
  RabState st{};
  rab_init(&st, &c);
  std::vector<int16_t> in(2 * 12000), out(2 * 512);
  for (size_t i = 0; i < in.size() / 2; i++)
    in[2 * i] = in[2 * i + 1] = (int16_t)(12000 * std::sin(i * 0.0712));
  rab_push(&st, in.data(), 8000); // primed at 181 ms
  uint64_t frames = 0;
  size_t at = 0;
  for (auto _ : state) {
    const double before = st.read_pos;
    rab_pull(&st, out.data(), 512);
    benchmark::DoNotOptimize(out.data());
    const int used = (int)(std::floor(st.read_pos) - std::floor(before));
    if (at + (size_t)used > in.size() / 2)
      at = 0;
    rab_push(&st, in.data() + 2 * at, used);
    at += (size_t)used;
    frames += 512;
  }
  state.counters["x_realtime"] = benchmark::Counter((double)frames / 48000.0, benchmark::Counter::kIsRate);
  state.counters["starved"] = (double)st.stats.starved_frames;
  rab_free(&st);
}
BENCHMARK(BM_rab_pull_48k);

void BM_midframe_pump(benchmark::State &state) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  bench_spu::busy_spu();
  if (!psx_audio_startup(false)) {
    state.SkipWithError("no audio device");
    return;
  }
  uint64_t frames = 0;
  for (auto _ : state) {
    psx_cycle_count += AUDIO_CYCLES_PER_FRAME;
    sdl_audio_pump_midframe();
    frames++;
  }
  state.counters["x_realtime"] = benchmark::Counter((double)frames / 44100.0, benchmark::Counter::kIsRate);
  psx_audio_shutdown();
}
BENCHMARK(BM_midframe_pump);

} // namespace

BENCHMARK_MAIN();
