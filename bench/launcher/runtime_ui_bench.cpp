// One in-game settings overlay frame at 640x480 with a full item list, beside the full-frame dim
// pass alone on the same buffer, in the same run: "x_dim" is the frame's time over the dim's (the
// budget is 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "launcher/lattice_runtime_ui.h"
#include "launcher/lattice_runtime_ui_internal.h"

namespace {

int get_value(void *, const LatticeRuntimeUiItem *item, int *out) {
  *out = item->min + 1;
  return 1;
}
int set_value(void *, const LatticeRuntimeUiItem *, int) { return 1; }

void BM_overlay_frame_over_dim(benchmark::State &state) {
  constexpr int kW = 640, kH = 480;
  std::vector<uint32_t> frame((size_t)kW * kH);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = (uint32_t)(i * 2654435761u);
  LatticeRuntimeUiStandardDesc sd{};
  sd.base.title = "Settings";
  sd.base.subtitle = "Example Game";
  sd.base.get_value = get_value;
  sd.base.set_value = set_value;
  sd.base.platform = "PSX";
  sd.standard_items = 0x1FFFF;
  sd.view_modes = 6;
  LatticeRuntimeUi *ui = lattice_runtime_ui_create_standard(&sd);
  lattice_runtime_ui_open(ui);
  lattice_runtime_ui_enter_section(ui, 1);  // "Graphics": eight items with their values
  using clock = std::chrono::steady_clock;
  clock::duration overlay_time{}, dim_time{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    ui->status_frames = 2;  // the status line drawn too
    lattice_runtime_ui_render_argb8888(ui, frame.data(), kW, kH, kW * 4);
    benchmark::ClobberMemory();
    const auto t1 = clock::now();
    lattice_ui::rect(frame.data(), kW, kH, kW * 4, 0, 0, kW, kH, 0x000000, 130);
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    overlay_time += t1 - t0;
    dim_time += t2 - t1;
  }
  const double overlay_ns = std::chrono::duration<double, std::nano>(overlay_time).count();
  const double dim_ns = std::chrono::duration<double, std::nano>(dim_time).count();
  state.counters["overlay_us"] = overlay_ns / 1000.0 / (double)state.iterations();
  state.counters["dim_us"] = dim_ns / 1000.0 / (double)state.iterations();
  state.counters["x_dim"] = dim_ns > 0 ? overlay_ns / dim_ns : 0;
  lattice_runtime_ui_destroy(ui);
}
BENCHMARK(BM_overlay_frame_over_dim);

}  // namespace

BENCHMARK_MAIN();
