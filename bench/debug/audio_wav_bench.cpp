// The audio_wav command over a full tap (4,194,304 frames, 16 MiB of samples) against one plain
// write of the same 16 MiB to the same folder, in one run. The game waits while a dump is
// written; the closing line gives the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "debug/audio_trace.h"
#include "debug/debug_server_cmd.h"
#include "platform/platform.h"

namespace {

// Kept outside the benchmarks so that main can print the ratio after both have run; each holds the
// time of the last iteration.
double s_dump_ms, s_plain_ms;
std::vector<int16_t> s_pcm;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void fill_tap() {
  audio_trace_init();
  audio_trace_set_tap_rate(0, 44100);
  // Two 16-bit samples per frame: 4,194,304 x 2 x 2 bytes = 16 MiB.
  s_pcm.resize(2 * (size_t)AUDIO_TRACE_TAP_FRAMES);
  // Takes bits 16 to 31 of the product as a signed sample: i = 1 gives 0x9E37, stored as -25033.
  for (size_t i = 0; i < s_pcm.size(); ++i) s_pcm[i] = (int16_t)(i * 2654435761u >> 16);
  audio_trace_pcm(0, s_pcm.data(), (int32_t)AUDIO_TRACE_TAP_FRAMES);
}

void BM_AudioWavFullTap(benchmark::State &state) {
  const DebugCommandFn wav = debug_server_find_command("audio_wav");
  for (auto _ : state) {
    const double t0 = now_ms();
    wav(1, "{\"cmd\":\"audio_wav\",\"id\":1,\"path\":\"bench_tap.wav\"}");
    s_dump_ms = now_ms() - t0;
  }
  state.counters["dump_ms"] = s_dump_ms;
}

void BM_PlainWrite16MiB(benchmark::State &state) {
  for (auto _ : state) {
    const double t0 = now_ms();
    FILE *f = std::fopen("bench_plain.bin", "wb");
    if (f) {
      std::fwrite(s_pcm.data(), 1, s_pcm.size() * 2, f);
      // Closing inside the timed span counts the flush of stdio's buffer.
      std::fclose(f);
    }
    s_plain_ms = now_ms() - t0;
  }
  state.counters["write_ms"] = s_plain_ms;
}

BENCHMARK(BM_AudioWavFullTap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite16MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  char dir[512];
  // The benchmarks use bare file names, so the working folder must change before they run.
  if (!plat_make_temp_dir("ferrule-wavbench-", dir, sizeof dir) || chdir(dir) != 0) return 1;
  fill_tap();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A plain time of zero, as when a filter leaves that benchmark out, prints 0.00x instead of
  // dividing by zero.
  std::printf("audio_wav of a full tap / plain write of 16 MiB: %.2fx (%.1f ms / %.1f ms)\n",
              s_plain_ms > 0 ? s_dump_ms / s_plain_ms : 0.0, s_dump_ms, s_plain_ms);
  // These names are relative, so removal comes before leaving the folder, and rmdir needs it
  // empty.
  std::remove("bench_tap.wav");
  std::remove("bench_plain.bin");
  (void)!chdir("/");
  rmdir(dir);
  return 0;
}
