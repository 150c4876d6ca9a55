// CRC-32 of a 4 KiB, a 2 MiB (guest RAM) and a 3.5 MiB buffer (a frame record's share), ours as
// chosen at start-up, each of its two forms, and zlib's crc32 in the same run; GB is 10^9
// bytes a second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "cdrom/crc32.h"
#include "cdrom/crc32_forms.h"

namespace {

const std::vector<uint8_t> &noise() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> v(7u << 19);
    std::mt19937 rng(1);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return buf;
}

void rate(benchmark::State &state, size_t n) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(n);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["GB"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsRate);
}

template <typename Fn>
void run(benchmark::State &state, Fn fn) {
  const auto &buf = noise();
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(fn(buf.data(), n));
  rate(state, n);
}

void BM_Crc32Ours(benchmark::State &state) {
  run(state, [](const uint8_t *p, size_t n) { return crc32_compute(p, n); });
}

void BM_Crc32Table(benchmark::State &state) {
  run(state, [](const uint8_t *p, size_t n) { return ~crc32_update_table(0xFFFFFFFFu, p, n); });
}

void BM_Crc32Clmul(benchmark::State &state) {
  const Crc32Form form = crc32_clmul_form();
  if (!form) {
    state.SkipWithError("no PCLMULQDQ on this processor");
    return;
  }
  run(state, [form](const uint8_t *p, size_t n) { return ~form(0xFFFFFFFFu, p, n); });
}

void BM_Crc32Zlib(benchmark::State &state) {
  run(state, [](const uint8_t *p, size_t n) { return crc32(0L, p, static_cast<uInt>(n)); });
}

#define CRC_SIZES Arg(4096)->Arg(2 << 20)->Arg(7 << 19)
BENCHMARK(BM_Crc32Ours)->CRC_SIZES;
BENCHMARK(BM_Crc32Table)->CRC_SIZES;
BENCHMARK(BM_Crc32Clmul)->CRC_SIZES;
BENCHMARK(BM_Crc32Zlib)->CRC_SIZES;

}  // namespace
