// Native overlay shards, in one run:
// - load_one_dll of a shard of 100 functions written by the generator's shard mode and built with
//   gcc, against a plain dlopen of the same library with a look-up of its 100 functions and its
//   ABI word (registering should stay small beside loading: at most 2x);
// - validating a candidate of 4 KiB on the page-generation fast path, against a full CRC-32 of
//   the same 4 KiB (dispatch pays the check on every call: at least 20x cheaper).
// Each load uses its own copy of the library, so every iteration really maps a file.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ramcode/bench_tool.h"
#include "platform/platform.h"
#include "ramcode/overlay_shards.h"
#include "tests/ramcode/machine.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kBase = 0x80100000u;
constexpr int kFuncs = 100;
constexpr uint32_t kFuncBytes = 32;
constexpr int kCopies = 300;

struct Cache {
  std::string root, dir;
  std::vector<std::string> libs;  // copies of the one shard, each with its manifest
  std::string error;
};

using benchtool::run_tool;

// 100 small leaf functions in RAM: a load, arithmetic, a store and the return.
void place_code() {
  uint8_t *ram = memory_get_ram_ptr();
  for (int f = 0; f < kFuncs; ++f) {
    const uint32_t words[8] = {0x8C880000u, 0x25080001u | (uint32_t)f, 0x00084080u, 0xAC880004u,
                               0x01051021u, 0x03E00008u, 0x00000000u, 0x00000000u};
    std::memcpy(ram + ((kBase + f * kFuncBytes) & PSX_RAM_MASK), words, sizeof words);
  }
}

Cache &cache() {
  static Cache c = [] {
    Cache k;
    char tmpl[] = "/tmp/ferrule-shard-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      k.error = "no temporary folder";
      return k;
    }
    k.root = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(cache().root, ec);
    });
    overlay_cache_configure(k.root.c_str(), "BENCH", 1);
    overlay_cache_dir_create("gcc");
    char dir[OVERLAY_PATH_CAP];
    overlay_cache_dir("gcc", dir, sizeof dir);
    k.dir = dir;
    place_code();
    const std::string img = k.root + "/image.bin";
    std::ofstream(img, std::ios::binary)
        .write(reinterpret_cast<const char *>(memory_get_ram_ptr() + (kBase & PSX_RAM_MASK)), kFuncs * kFuncBytes);
    std::vector<std::string> args = {FERRULE_PYTHON, FERRULE_GENERATOR, "shard", "--image", img, "--base", "80100000",
                                     "--stem", "shard", "--out", k.root};
    for (int f = 0; f < kFuncs; ++f) {
      char spec[32];
      snprintf(spec, sizeof spec, "%08X+%X", kBase + f * kFuncBytes, kFuncBytes);
      args.push_back("--func");
      args.push_back(spec);
    }
    if (run_tool(args) != 0) {
      k.error = "the shard mode failed";
      return k;
    }
    const std::string so = k.root + "/shard.so";
    if (run_tool({FERRULE_GCC, "-shared", "-fPIC", "-O2", "-I", FERRULE_SOURCE_DIR, "-o", so, k.root + "/shard.c"}) != 0) {
      k.error = "gcc failed";
      return k;
    }
    for (int i = 0; i < kCopies; ++i) {
      char name[64];
      snprintf(name, sizeof name, "/00100000_00000000_%08X", i);
      const std::string base = k.dir + name;
      fs::copy_file(so, base + ".so");
      fs::copy_file(k.root + "/shard.ranges", base + ".ranges");
      chmod((base + ".so").c_str(), 0644);
      chmod((base + ".ranges").c_str(), 0644);
      k.libs.push_back(base + ".so");
    }
    return k;
  }();
  return c;
}

void fresh_loader(const Cache &k) {
  overlay_shards_reset();
  overlay_cache_configure(k.root.c_str(), "BENCH", 1);
  overlay_callbacks_fill();
}

void BM_LoadOneDll(benchmark::State &state) {
  Cache &k = cache();
  if (!k.error.empty()) {
    state.SkipWithError(k.error.c_str());
    return;
  }
  guestrun::reset_machine();
  place_code();
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_loader(k);
    const std::string &lib = k.libs[next++ % k.libs.size()];
    state.ResumeTiming();
    const int n = load_one_dll(lib.c_str(), nullptr);
    benchmark::DoNotOptimize(n);
    if (n != kFuncs) state.SkipWithError(overlay_loader_last_msg());
  }
}

void BM_PlainDlopen(benchmark::State &state) {
  Cache &k = cache();
  if (!k.error.empty()) {
    state.SkipWithError(k.error.c_str());
    return;
  }
  size_t next = kCopies / 2;  // copies the other benchmark has not mapped yet
  for (auto _ : state) {
    const std::string &lib = k.libs[next++ % k.libs.size()];
    plat_dynlib *h = plat_dynlib_open(lib.c_str(), nullptr, 0);
    int found = plat_dynlib_symbol(h, "overlay_abi") != nullptr;
    for (int f = 0; f < kFuncs; ++f) {
      char name[16];
      snprintf(name, sizeof name, "func_%08X", kBase + f * kFuncBytes);
      found += plat_dynlib_symbol(h, name) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    state.PauseTiming();
    plat_dynlib_close(h);
    state.ResumeTiming();
  }
}

int32_t page_candidate() {
  guestrun::reset_machine();
  overlay_shards_reset();
  overlay_cache_configure("", "BENCH", 1);
  for (uint32_t a = 0; a < 4096; a += 4) std::memcpy(memory_get_ram_ptr() + 0x120000u + a, &a, 4);
  OverlayManifestEntry e{};
  e.entry = 0x80120000u;
  e.nranges = 1;
  e.range_start[0] = 0x80120000u;
  e.range_len[0] = 4096;
  e.crc = overlay_crc32_ranges(e.range_start, e.range_len, 1);
  return overlay_candidate_register(&e, nullptr, 0, 2);
}

void BM_ValidateFastPath(benchmark::State &state) {
  const int32_t c = page_candidate();
  for (auto _ : state) benchmark::DoNotOptimize(overlay_candidate_validate(c, 1));
  if (s_rehashes != 0) state.SkipWithError("left the fast path");
}

void BM_FullCrc4K(benchmark::State &state) {
  const int32_t c = page_candidate();
  for (auto _ : state) benchmark::DoNotOptimize(overlay_crc32_ranges(s_cand[c].range_start, s_cand[c].range_len, 1));
}

BENCHMARK(BM_LoadOneDll)->Iterations(kCopies / 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDlopen)->Iterations(kCopies / 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateFastPath);
BENCHMARK(BM_FullCrc4K);

}  // namespace

BENCHMARK_MAIN();
