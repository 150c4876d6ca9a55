// The interpreter on a guest loop of compares and branches (our widescreen site program) with
// every widescreen site list full (64 sites each, the program's own among them) against the same
// run with no lists, measured in the same run: the per-address answers and the lists' hashes keep
// the site queries off the instructions that are no sites.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "debug/diag_frame.h"
#include "gpu/gpu_widescreen.h"
#include "tests/ramcode/guest_run.h"
#include "tests/ramcode/ws_lists.h"

namespace {

constexpr uint32_t kLoops = 200000;

guestrun::Image &image() {
  static guestrun::Image im = guestrun::load_image(RAMWSCULL_EXE, RAMWSCULL_SYM);
  return im;
}

// 64 sites: the program's own site of the kind first, then addresses in its data.
std::vector<uint32_t> full_list(const char *kind) {
  std::vector<uint32_t> v{image().sym.at(std::string("ws_") + kind + "_0")};
  for (uint32_t k = 1; v.size() < 64; ++k) v.push_back(image().sym.at("results") + 0x10000u + 4 * k);
  return v;
}

void configure(bool full) {
  auto list = [&](const char *kind) { return full ? full_list(kind) : std::vector<uint32_t>{}; };
  guestrun::set_ws_address_lists(list);
  const auto keep = list("keep"), angle = list("angle"), bound = list("signed_x_bound"), cone = list("keep");
  const std::vector<uint32_t> words(64, 0x0085102Au), results(64, 1);
  gpu_ws_set_cull_keep_sites(keep.data(), words.data(), results.data(), (int32_t)keep.size());
  gpu_ws_set_angle_sites(angle.data(), words.data(), (int32_t)angle.size());
  gpu_ws_set_signed_x_bound_sites(bound.data(), words.data(), (int32_t)bound.size());
  gpu_ws_set_aspect_cone(cone.data(), words.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         (int32_t)cone.size(), 0, 0, 0, 0, nullptr, nullptr, nullptr);
  const auto backdrop = list("backdrop_x");
  psx_ws_set_backdrop_sites(backdrop.data(), full ? 16 : 0);
  gpu_ws_configure(16, 9, 0, 0, full ? 1 : 0);
  gpu_ws_set_full_2d(full ? 1 : 0);
}

CPUState fresh() { return guestrun::interpreted_start(image(), "loops", kLoops); }

double s_best[2]; // guest instructions per host second of the fastest run: no lists, full lists

// One run of the program interpreted; its guest instructions per host second.
double one_run(bool full) {
  configure(full);
  CPUState cpu = fresh();
  const uint64_t before = g_dirty_ram_insns_run;
  const auto t0 = std::chrono::steady_clock::now();
  const uint32_t left = guestrun::run_interpreted(cpu, image().pc0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(cpu.gpr[2]);
  configure(false);
  return left == 0 && seconds > 0 ? double(g_dirty_ram_insns_run - before) / seconds : 0;
}

// The two configurations alternate, so that both meet the same load of a shared machine; the
// fastest run of each is compared.
void BM_InterpretedFullListsAgainstNone(benchmark::State &state) {
  if (image().body.empty()) {
    state.SkipWithError("guest program not found");
    return;
  }
  for (auto _ : state) {
    for (int full = 0; full < 2; ++full) {
      const double rate = one_run(full != 0);
      if (rate == 0) state.SkipWithError("the program did not complete");
      if (rate > s_best[full]) s_best[full] = rate;
    }
  }
  state.counters["none_insns_per_s"] = s_best[0];
  state.counters["full_insns_per_s"] = s_best[1];
  state.counters["ratio"] = s_best[0] > 0 ? s_best[1] / s_best[0] : 0;
}
BENCHMARK(BM_InterpretedFullListsAgainstNone)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char **argv) {
  s_frame_count = 1000;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s_best[0] > 0 && s_best[1] > 0)
    std::printf("interpreter on compares and branches: no lists %.1f M/s, every list full %.1f M/s, ratio %.2f\n",
                s_best[0] / 1e6, s_best[1] / 1e6, s_best[1] / s_best[0]);
  return 0;
}
