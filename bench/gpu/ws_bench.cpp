// The widescreen engine's cost. A 320 x 240 frame with geometry past the screen edges, a HUD and
// a full-width backdrop (240 flat and textured quads and rectangles), sent from RAM through DMA
// channel 2 into the software table at scale 1: in native-wide mode 2 at 16:9 (every primitive
// drawn into VRAM and into the 426-wide surface) against mode 0, in one run. And the UI squash's
// pre-pass over an ordering table of 2,048 sprite packets against the DMA transfer of the same
// list into the software table, which it precedes every frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/gpu/ws_scene.h"
#include "debug/diag_frame.h"

namespace {

using namespace wsbench;

void start_software() {
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gr_set_scale(1);
  start_machine();
}

// Arg 0: mode 0; arg 2: native wide at 16:9.
void WideFrameSoftware(benchmark::State &state) {
  start_software();
  gpu_ws_configure(16, 9, 0, 0, (int32_t)state.range(0));
  const uint32_t words = write_list(scene(), false);
  for (auto _ : state) {
    dma_list();
    ++s_frame_count;
    benchmark::ClobberMemory();
  }
  state.counters["words_per_frame"] = (double)words;
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  stop_machine();
}
BENCHMARK(WideFrameSoftware)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// 2,048 packets of one 8 x 8 textured sprite after one ordering-table entry, squashed at 16:9.
std::vector<std::vector<uint32_t>> sprite_table() {
  std::vector<std::vector<uint32_t>> p;
  for (int32_t i = 0; i < 2048; ++i)
    p.push_back({0x74808080u, xy((i * 8) % 320, 8 * ((i / 40) % 30)), 0x7C000000u});
  return p;
}

// Arg 0: the pre-pass alone; arg 1: the DMA transfer of the list (the pre-pass off).
void SquashPrepass(benchmark::State &state) {
  start_software();
  gpu_ws_configure(16, 9, 0, 0, 1);
  const uint32_t words = write_list(sprite_table(), true);
  const bool prepass = state.range(0) == 0;
  gpu_ws_set_auto_ui_squash(prepass ? 1 : 0);
  for (auto _ : state) {
    if (prepass)
      gpu_ws_prepass_linked_list(kList);
    else
      dma_list();
    benchmark::ClobberMemory();
  }
  state.counters["words"] = (double)words;
  stop_machine();
}
BENCHMARK(SquashPrepass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
