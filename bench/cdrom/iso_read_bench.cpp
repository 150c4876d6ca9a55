// Sequential iso_read_raw_sector over a cue/BIN, against the drive's fastest instant load
// (4,096 sectors a frame, about 67,700 sectors a second): the counter "x_instant_load" is the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/iso_reader_c.h"

namespace {

constexpr uint32_t kSectors = 16384;  // 38.5 MB of raw sectors
constexpr double kInstantLoadPerSecond = 67700.0;

struct Disc {
  std::string dir, cue;
  Disc() {
    char tmpl[] = "/tmp/ferrule-iso-bench-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::vector<uint8_t> sector(2352, 0x5A);
    sector[0] = 0;
    for (int i = 1; i <= 10; ++i) sector[i] = 0xFF;
    sector[11] = 0;
    FILE *f = std::fopen((dir + "/disc.bin").c_str(), "wb");
    for (uint32_t i = 0; f && i < kSectors; ++i) std::fwrite(sector.data(), 1, sector.size(), f);
    if (f) std::fclose(f);
    cue = dir + "/disc.cue";
    f = std::fopen(cue.c_str(), "w");
    if (f) {
      std::fputs("FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", f);
      std::fclose(f);
    }
  }
  ~Disc() {
    std::remove((dir + "/disc.bin").c_str());
    std::remove(cue.c_str());
    rmdir(dir.c_str());
  }
};

void BM_IsoReadRawSequential(benchmark::State &state) {
  static Disc disc;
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
