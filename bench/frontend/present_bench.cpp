// The CPU side of a software present of a 640 x 480 frame: the display readout into the staging
// buffer and the texture update, on the renderer the software presenter makes for a 640 x 480
// window (SDL's OpenGL renderer under Xvfb; SDL_VIDEO_DRIVER=dummy gives its software renderer).
// x_real_time is how many such presents fit in one 59.94 Hz frame of CPU time (the process's, so
// that a loaded machine's waiting does not count and the driver's own threads do); the target is
// 30 or more. wall_ms_per_present is the elapsed time, for comparison.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "gpu/gpu.h"
#include "render/gpu_render_backend.h"

namespace {

constexpr double kFrameMs = 1000.0 / 59.94;

// A 640 x 480 interlaced 15-bit display over a VRAM of varied pixels.
bool set_up(benchmark::State &state, GpuDisplayInfo *info) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError((std::string("no video (set DISPLAY or SDL_VIDEO_DRIVER): ") + SDL_GetError()).c_str());
    return false;
  }
  sdl_window = SDL_CreateWindow("ferrule present bench", 640, 480, 0);
  g_video_scale = 1;
  g_video_aa = 0;
  gr_set_backend(0);
  gpu_init();
  uint16_t *v = gpu_get_vram();
  for (uint32_t i = 0; i < 1024u * 512u; ++i)
    v[i] = (uint16_t)(i * 2654435761u >> 17);
  gpu_write_gp1(0x06000000u | 608u | (608u + 2552u) << 12);
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);
  gpu_write_gp1(0x08000027u);  // 640 wide, 480 interlaced
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x03000000u);
  gpu_get_display_info(info);
  if (!sdl_window || ensure_sw_sdl_present() != 0 || info->width != 640 || info->height != 480) {
    state.SkipWithError("no software presenter for a 640 x 480 display");
    return false;
  }
  state.SetLabel(SDL_GetRendererName(sdl_renderer));
  return true;
}

void tear_down() {
  host_present_release();
  if (sdl_window)
    SDL_DestroyWindow(sdl_window);
  sdl_window = nullptr;
  SDL_Quit();
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

void report(benchmark::State &state, std::chrono::steady_clock::duration spent, double cpu) {
  const double n = (double)state.iterations();
  state.counters["wall_ms_per_present"] = std::chrono::duration<double, std::milli>(spent).count() / n;
  state.counters["cpu_ms_per_present"] = cpu / n;
  state.counters["x_real_time"] = kFrameMs / (cpu / n);
}

void run(benchmark::State &state, bool upload) {
  GpuDisplayInfo info{};
  if (!set_up(state, &info))
    return;
  uint32_t pitch = 0, rows = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_ms();
  for (auto _ : state) {
    present_stage_cpu(&info, 1, info.width, &pitch, &rows);
    if (upload)
      present_upload_texture(pitch, rows);
    benchmark::DoNotOptimize(sdl_pixel_buf[pitch * rows - 1]);
  }
  report(state, std::chrono::steady_clock::now() - t0, cpu_ms() - c0);
  tear_down();
}

void BM_PresentReadout(benchmark::State &state) { run(state, false); }
void BM_PresentReadoutAndTextureUpdate(benchmark::State &state) { run(state, true); }

BENCHMARK(BM_PresentReadout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentReadoutAndTextureUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
