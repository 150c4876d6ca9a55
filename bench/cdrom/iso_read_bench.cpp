// Sequential iso_read_raw_sector over a cue/BIN, against the drive's fastest instant load
// (4,096 sectors a frame, about 67,700 sectors a second): the counter "x_instant_load" is the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/cdrom/bench_disc.h"
#include "cdrom/iso_reader_c.h"

namespace {

constexpr uint32_t kSectors = 16384;  // 38.5 MB of raw sectors
constexpr double kInstantLoadPerSecond = 67700.0;

void BM_IsoReadRawSequential(benchmark::State &state) {
  static const benchdisc::Disc disc(benchdisc::synced_sector(0x5A), kSectors);
  IsoHandle *h = iso_open(disc.cue.c_str());
  if (!h) {
    state.SkipWithError("cannot open the benchmark disc");
    return;
  }
  std::vector<uint8_t> buf(2352);
  uint32_t lba = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(iso_read_raw_sector(h, lba, buf.data(), 2352));
    if (++lba == kSectors) lba = 0;
  }
  iso_close(h);
  state.counters["sectors_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_instant_load"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / kInstantLoadPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IsoReadRawSequential);

}  // namespace
