// CRC-32 of a 2 MiB buffer (the size of guest RAM), ours against zlib's crc32 in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "cdrom/crc32.h"

namespace {

const std::vector<uint8_t> &ram_sized_buffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> v(2u << 20);
    std::mt19937 rng(1);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return buf;
}

void BM_Crc32Ours(benchmark::State &state) {
  const auto &buf = ram_sized_buffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(buf.data(), buf.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Crc32Ours);

void BM_Crc32Zlib(benchmark::State &state) {
  const auto &buf = ram_sized_buffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, buf.data(), static_cast<uInt>(buf.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Crc32Zlib);

}  // namespace


