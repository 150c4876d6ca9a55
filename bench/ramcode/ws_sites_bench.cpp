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
  const auto bias = list("bias"), slti = list("slti"), range = list("range");
  gpu_ws_set_explicit_cull_sites(bias.data(), (int32_t)bias.size(), slti.data(), (int32_t)slti.size(), range.data(),
                                 (int32_t)range.size());
  const std::pair<void (*)(const uint32_t *, int32_t), const char *> lists[] = {
      {gpu_ws_set_slti_lower_cull_sites, "slti_lower"}, {gpu_ws_set_negsub_cull_sites, "negsub"},
      {gpu_ws_set_vxrange_cull_sites, "vxrange"},       {gpu_ws_set_depth_cull_sites, "depth"},
      {gpu_ws_set_plane_nx_sites, "plane_nx"},          {gpu_ws_set_xclip_load_sites, "xclip_load"}};
  for (const auto &[set, kind] : lists) {
    const auto v = list(kind);
    set(v.data(), (int32_t)v.size());
  }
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

CPUState fresh() {
  const guestrun::Image &im = image();
  guestrun::reset_machine();
  guestrun::place(im);
  const uint32_t loops = kLoops;
  std::memcpy(memory_get_ram_ptr() + (im.sym.at("loops") & PSX_RAM_MASK), &loops, 4);
  g_text_image_lo = im.t_addr & PSX_RAM_MASK;
  g_overlay_region_floor = 0x180000u;
  dirty_ram_mark_executable_range(im.t_addr & PSX_RAM_MASK, im.t_size);
  CPUState cpu = guestrun::bus_cpu();
  cpu.cop0[PSX_COP0_SR] = 0x00400000u;
  return cpu;
}

double s_rate[2]; // guest instructions per host second: no lists, full lists

void run(benchmark::State &state, bool full) {
  if (image().body.empty()) {
    state.SkipWithError("guest program not found");
    return;
  }
  configure(full);
  double seconds = 0;
  uint64_t insns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CPUState cpu = fresh();
    const uint64_t before = g_dirty_ram_insns_run;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t left = guestrun::run_interpreted(cpu, image().pc0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    insns += g_dirty_ram_insns_run - before;
    if (left != 0) state.SkipWithError("the program did not complete");
    benchmark::DoNotOptimize(cpu.gpr[2]);
  }
  configure(false);
  s_rate[full] = seconds > 0 ? double(insns) / seconds : 0;
  state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
}

void BM_InterpretedNoSiteLists(benchmark::State &state) { run(state, false); }
void BM_InterpretedFullSiteLists(benchmark::State &state) { run(state, true); }
BENCHMARK(BM_InterpretedNoSiteLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpretedFullSiteLists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  s_frame_count = 1000;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s_rate[0] > 0 && s_rate[1] > 0)
    std::printf("interpreter on compares and branches: no lists %.1f M/s, every list full %.1f M/s, ratio %.2f\n",
                s_rate[0] / 1e6, s_rate[1] / 1e6, s_rate[1] / s_rate[0]);
  return 0;
}
