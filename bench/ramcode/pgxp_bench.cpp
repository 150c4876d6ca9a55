// What precise geometry costs on the road every 3D game takes. The interpreter on our polygon loop
// (LWC2, RTPT, NCLIP, SWC2, LW, SW) with tracking and CPU mode on against tracking off, and RTPT
// through gte_execute with the X narrowed to 3:4 and every vertex recorded in the geometry cache
// against plain RTPT. Each pair alternates in one run; the fastest run of each is compared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/gte/gte.h"
#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "tests/ramcode/guest_run.h"

namespace {

constexpr uint32_t kLoops = 20000;

guestrun::Image &image() {
  static guestrun::Image im = guestrun::load_image(RAMGTELOOP_EXE, RAMGTELOOP_SYM);
  return im;
}

CPUState fresh() {
  CPUState cpu = guestrun::interpreted_start(image(), "loops", kLoops);
  cpu.cop0[PSX_COP0_SR] |= 0x40000000u;  // coprocessor 2 usable
  return cpu;
}

template <class F> double best_of(double best, F &&f) {
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = f();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ok && s > 0 && (best == 0 || s < best) ? s : best;
}

double s_loop[2];  // seconds of the fastest interpreted run: tracking off, on
double s_rtpt[2];  // seconds of the fastest RTPT batch: plain, 3:4 with the cache

bool interpreted_run(bool tracking) {
  pgxp_set_cpu_mode(tracking);
  pgxp_set_enabled(tracking);
  CPUState cpu = fresh();
  const uint32_t left = guestrun::run_interpreted(cpu, image().pc0);
  benchmark::DoNotOptimize(cpu.gpr[2]);
  pgxp_set_enabled(0);
  pgxp_set_cpu_mode(0);
  return left == 0;
}

void BM_InterpretedTrackingAgainstOff(benchmark::State &state) {
  if (image().body.empty()) {
    state.SkipWithError("guest program not found");
    return;
  }
  for (auto _ : state)
    for (int on = 0; on < 2; ++on) s_loop[on] = best_of(s_loop[on], [&] { return interpreted_run(on != 0); });
  state.counters["ratio"] = s_loop[1] > 0 ? s_loop[0] / s_loop[1] : 0;
}
BENCHMARK(BM_InterpretedTrackingAgainstOff)->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr int kRtpts = 200000;

bool rtpt_batch(bool adjusted) {
  gte_set_display_aspect(adjusted ? 16 : 4, adjusted ? 9 : 3);
  gte_geometry_correction_set(adjusted);
  pgxp_set_enabled(0);  // the cache alone, as geometry correction without tracking
  CPUState cpu{};
  psx_cycles_reset_for_boot();
  gte_write_ctrl(&cpu, GTE_R11R12, 0x1000);
  gte_write_ctrl(&cpu, GTE_R22R23, 0x1000);
  gte_write_ctrl(&cpu, GTE_R33, 0x1000);
  gte_write_ctrl(&cpu, GTE_OFX, 160u << 16);
  gte_write_ctrl(&cpu, GTE_OFY, 120u << 16);
  gte_write_ctrl(&cpu, GTE_H, 300);
  for (int i = 0; i < kRtpts; ++i) {
    // A moving triangle, so that the cache sees many positions.
    const uint32_t d = (uint32_t)(i & 255);
    gte_write_data(&cpu, GTE_VXY0, (100 + d) | 50u << 16);
    gte_write_data(&cpu, GTE_VZ0, 1000 + d);
    gte_write_data(&cpu, GTE_VXY1, (uint32_t)(-60 + (int)d) & 0xFFFFu);
    gte_write_data(&cpu, GTE_VZ1, 1200);
    gte_write_data(&cpu, GTE_VXY2, 30u | (uint32_t)(-70 + (int)d) << 16);
    gte_write_data(&cpu, GTE_VZ2, 900 + d);
    cpu.gte_ready_cycle = 0;
    gte_execute(&cpu, 0x0280030);
  }
  benchmark::DoNotOptimize(cpu.gte_data[GTE_SXY2]);
  gte_set_display_aspect(4, 3);
  gte_geometry_correction_set(0);
  return true;
}

void BM_RtptAdjustedAgainstPlain(benchmark::State &state) {
  for (auto _ : state)
    for (int adj = 0; adj < 2; ++adj) s_rtpt[adj] = best_of(s_rtpt[adj], [&] { return rtpt_batch(adj != 0); });
  state.counters["ratio"] = s_rtpt[0] > 0 ? s_rtpt[1] / s_rtpt[0] : 0;
}
BENCHMARK(BM_RtptAdjustedAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s_loop[0] > 0 && s_loop[1] > 0)
    std::printf("interpreted polygon loop: tracking off %.2f ms, tracking and CPU mode on %.2f ms, speed %.2fx\n",
                s_loop[0] * 1e3, s_loop[1] * 1e3, s_loop[0] / s_loop[1]);
  if (s_rtpt[0] > 0 && s_rtpt[1] > 0)
    std::printf("%d RTPT: plain %.2f ms, 3:4 with the geometry cache %.2f ms, time %.2fx\n", kRtpts,
                s_rtpt[0] * 1e3, s_rtpt[1] * 1e3, s_rtpt[1] / s_rtpt[0]);
  return 0;
}
