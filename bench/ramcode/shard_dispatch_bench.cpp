// One guest function of our own (a leaf loop of about 11,000 instructions) called through the
// RAM-code dispatcher as a native shard the generator's shard mode writes, built with gcc and
// with tcc, and interpreted, against the same function translated into the program; in one run.
// Targets: the gcc shard at least 4x the interpreter and within 1.2x of the translation, the tcc
// shard at least 2x the interpreter.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Ramshard_funcs.h"
#include "bench/ramcode/bench_tool.h"
#include "platform/platform.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"
#include "tests/ramcode/guest_run.h"

namespace {

namespace fs = std::filesystem;
enum Way { kTranslated, kInterpreted, kGcc, kTcc, kWays };
const char *const kNames[kWays] = {"translated", "interpreted", "gcc shard", "tcc shard"};

guestrun::Image &image() {
  static guestrun::Image im = guestrun::load_image(SHARDWORK_EXE, SHARDWORK_SYM);
  return im;
}

using benchtool::run_tool;

// The shard libraries of the function, built once: gcc and tcc (empty when a step failed).
struct Shards {
  std::string root, lib[2], manifest;
};

Shards &shards() {
  static Shards s = [] {
    Shards k;
    char tmpl[] = "/tmp/ferrule-shard-dispatch-XXXXXX";
    if (!mkdtemp(tmpl)) return k;
    k.root = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(shards().root, ec);
    });
    const guestrun::Image &im = image();
    const uint32_t work = im.sym.at("work"), len = im.sym.at("work_end") - work;
    const std::string img = k.root + "/work.bin";
    std::ofstream(img, std::ios::binary)
        .write(reinterpret_cast<const char *>(im.body.data() + (work - im.t_addr)), len);
    char base[16], func[32];
    snprintf(base, sizeof base, "%08X", work);
    snprintf(func, sizeof func, "%08X+%X", work, len);
    if (run_tool({FERRULE_PYTHON, FERRULE_GENERATOR, "shard", "--image", img, "--base", base, "--func", func, "--stem",
                  "shard", "--out", k.root}) != 0)
      return k;
    k.manifest = k.root + "/shard.ranges";
    const char *cc[2] = {FERRULE_GCC, FERRULE_TCC};
    for (int t = 0; t < 2; ++t) {
      const std::string so = k.root + (t ? "/tcc.so" : "/gcc.so");
      if (run_tool({cc[t], "-shared", "-fPIC", "-O2", "-I", FERRULE_SOURCE_DIR, "-o", so, k.root + "/shard.c"}) == 0) {
        chmod(so.c_str(), 0644);
        fs::copy_file(k.manifest, so.substr(0, so.size() - 3) + ".ranges", fs::copy_options::overwrite_existing);
        k.lib[t] = so;
      }
    }
    return k;
  }();
  return s;
}

// The machine with the program placed; the loader holding only the way's shard.
CPUState fresh(Way way) {
  const guestrun::Image &im = image();
  guestrun::reset_machine();
  guestrun::place(im);
  std::memset(memory_get_ram_ptr() + (im.sym.at("table") & PSX_RAM_MASK), 0, 256);  // .bss
  g_text_image_lo = im.t_addr & PSX_RAM_MASK;
  g_overlay_region_floor = 0x10000u;
  overlay_shards_reset();
  if (way != kTranslated) dirty_ram_mark_executable_range(im.t_addr & PSX_RAM_MASK, im.t_size);
  if (way == kGcc || way == kTcc) {
    const Shards &s = shards();
    overlay_cache_configure(s.root.c_str(), "BENCH", 1);
    overlay_callbacks_fill();
    load_one_dll(s.lib[way - kGcc].c_str(), nullptr);
  }
  CPUState cpu = guestrun::bus_cpu();
  cpu.cop0[PSX_COP0_SR] = 0x00400000u;
  return cpu;
}

constexpr guestrun::Translation kShard{Ramshard_dispatch_key, Ramshard_dispatch_find};

uint32_t call(CPUState &cpu, Way way, uint32_t work) {
  cpu.gpr[4] = 12345;
  cpu.gpr[31] = 0;  // returning to 0 leaves no successor
  return way == kTranslated ? guestrun::run_translated(cpu, work, 1000000, kShard)
                            : guestrun::run_interpreted(cpu, work, 1000000);
}

double s_ns[kWays];  // host nanoseconds per call
uint32_t s_result[kWays];

void run(benchmark::State &state, Way way) {
  if (image().body.empty()) {
    state.SkipWithError("guest program not found");
    return;
  }
  if ((way == kGcc || way == kTcc) && shards().lib[way - kGcc].empty()) {
    state.SkipWithError("the shard was not built");
    return;
  }
  const uint32_t work = image().sym.at("work");
  CPUState cpu = fresh(way);
  uint64_t native0 = 0, native1 = 0;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, &native0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  // The first call from the program's start state: its result for the comparison of the ways.
  if (call(cpu, way, work) != 0) state.SkipWithError("the call did not return");
  s_result[way] = cpu.gpr[2];
  double seconds = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t left = call(cpu, way, work);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++calls;
    if (left != 0) state.SkipWithError("the call did not return");
    benchmark::DoNotOptimize(cpu.gpr[2]);
  }
  overlay_loader_get_counters(nullptr, nullptr, nullptr, &native1, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  if ((way == kGcc || way == kTcc) && native1 - native0 != calls + 1) state.SkipWithError("a call did not run native");
  s_ns[way] = calls ? seconds * 1e9 / double(calls) : 0;
  state.counters["ns_per_call"] = s_ns[way];
}

void BM_ShardWorkTranslated(benchmark::State &state) { run(state, kTranslated); }
void BM_ShardWorkInterpreted(benchmark::State &state) { run(state, kInterpreted); }
void BM_ShardWorkGccShard(benchmark::State &state) { run(state, kGcc); }
void BM_ShardWorkTccShard(benchmark::State &state) { run(state, kTcc); }
BENCHMARK(BM_ShardWorkTranslated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShardWorkInterpreted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShardWorkGccShard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShardWorkTccShard)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  setenv("PSX_ICACHE", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int w = 0; w < kWays; ++w)
    if (s_ns[w] > 0) std::printf("%-12s %10.2f us per call, result %08X\n", kNames[w], s_ns[w] / 1e3, s_result[w]);
  if (s_ns[kTranslated] > 0 && s_ns[kInterpreted] > 0 && s_ns[kGcc] > 0 && s_ns[kTcc] > 0)
    std::printf("gcc shard %.2fx the interpreter, %.2fx the translation's time; tcc shard %.2fx the interpreter\n",
                s_ns[kInterpreted] / s_ns[kGcc], s_ns[kGcc] / s_ns[kTranslated], s_ns[kInterpreted] / s_ns[kTcc]);
  return 0;
}
