// Hashing an overlay payload as a scan does it: the whole file read and fingerprinted, against
// SHA-256 over the same bytes already in memory. One run each over a 64 MiB file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "cdrom/psx_sha256.h"
#include "mods/mod_packages_internal.h"

namespace {

constexpr size_t kPayloadSize = 64u << 20;

const std::vector<uint8_t> &payload() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(kPayloadSize);
    std::mt19937 rng(75);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return bytes;
}

// The payload on disk, removed at exit.
struct PayloadFile {
  std::filesystem::path path;
  PayloadFile() {
    path = std::filesystem::temp_directory_path() / ("ferrule_mods_bench_" + std::to_string(getpid()) + ".bin");
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(payload().data(), 1, payload().size(), f) != payload().size()) std::abort();
    std::fclose(f);
  }
  ~PayloadFile() { std::filesystem::remove(path); }
};

const std::filesystem::path &payload_path() {
  static const PayloadFile file;
  return file.path;
}

void BM_ReadFileAndFingerprint(benchmark::State &state) {
  const auto &path = payload_path();
  std::vector<uint8_t> bytes;  // released after the timed run, as the caller keeps the payload
  for (auto _ : state) {
    if (!FerruleV4::read_file(path, bytes)) state.SkipWithError("read_file failed");
    benchmark::DoNotOptimize(
        FerruleV4::fingerprint_text(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayloadSize));
}
BENCHMARK(BM_ReadFileAndFingerprint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Sha256InMemory(benchmark::State &state) {
  const auto &bytes = payload();
  uint8_t digest[32];
  for (auto _ : state) {
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayloadSize));
}
BENCHMARK(BM_Sha256InMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
