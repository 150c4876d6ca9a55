// The debug server's screenshot of a 640 x 480 display against reading the same pixels alone:
// the command reads every pixel with gpu_display_pixel_rgb, encodes the PNG and writes it through
// a temporary file in the working folder. The closing line gives the ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/debug/ratio_reporter.h"
#include "debug/debug_server_cmd.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "render/gpu_render_backend.h"

namespace {

// The software renderer over a fresh GPU showing 640 x 480 interlaced 15-bit pixels at (0, 0).
void display_640x480() {
  static bool done = false;
  if (done) return;
  done = true;
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);
  gpu_write_gp1(0x08000027u);
  gpu_write_gp1(0x03000000u);
  uint16_t *vram = gpu_get_vram();
  for (uint32_t i = 0; i < 1024u * 512u; ++i) vram[i] = (uint16_t)(i * 2654435761u >> 17);
}

void BM_ReadPixels(benchmark::State &state) {
  display_640x480();
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  std::vector<uint8_t> rgb((size_t)d.width * d.height * 3);
  for (auto _ : state) {
    uint8_t *p = rgb.data();
    for (uint32_t y = 0; y < d.height; ++y)
      for (uint32_t x = 0; x < d.width; ++x, p += 3) gpu_display_pixel_rgb(&d, x, y, &p[0], &p[1], &p[2]);
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ScreenshotFile(benchmark::State &state) {
  display_640x480();
  const DebugCommandFn shot = debug_server_find_command("screenshot_file");
  if (!shot) {
    state.SkipWithError("no screenshot_file command");
    return;
  }
  for (auto _ : state) shot(1, R"({"cmd":"screenshot_file","path":"bench_shot.png"})");
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenshotFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // The picture goes to a folder of its own, removed at the end.
  char dir[] = "/tmp/ferrule-shot-bench-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({{"BM_ScreenshotFile", "BM_ReadPixels"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove("bench_shot.png");
  if (chdir("/") == 0) rmdir(dir);
  return 0;
}
