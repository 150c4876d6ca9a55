// Rebuilding a 32 MiB image from a BPS patch made mostly of SourceCopy and TargetCopy actions,
// against CRC-32 over the same 32 MiB in the same run (the patch checks two such CRCs). It runs
// before Play starts, with the user waiting.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "cdrom/crc32.h"
#include "launcher/ips_patch.h"

namespace {

constexpr size_t kSize = 32u << 20;
constexpr size_t kChunk = 64u << 10;

void put_num(std::vector<uint8_t> &b, uint64_t v) {
  for (;;) {
    const uint8_t x = v & 0x7f;
    v >>= 7;
    if (v == 0) {
      b.push_back(0x80 | x);
      return;
    }
    b.push_back(x);
    --v;
  }
}

void put_le32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A source of noise, and a target of its chunks in another order, every fourth chunk a copy of
// an earlier target chunk and every sixteenth a short run of new bytes.
struct Fixture {
  std::vector<uint8_t> source, patch;
  Fixture() {
    std::mt19937 rng(7);
    source.resize(kSize);
    for (auto &b : source) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> target, actions;
    int64_t src_rel = 0, dst_rel = 0;
    const size_t chunks = kSize / kChunk;
    auto rel = [&](int64_t &at, int64_t to) {
      const int64_t d = to - at;
      put_num(actions, d < 0 ? (static_cast<uint64_t>(-d) << 1) | 1 : static_cast<uint64_t>(d) << 1);
      at = to;
    };
    for (size_t c = 0; c < chunks; ++c) {
      if (c % 16 == 15) {
        put_num(actions, ((kChunk - 1) << 2) | 1);
        for (size_t i = 0; i < kChunk; ++i) {
          const uint8_t b = static_cast<uint8_t>(rng());
          actions.push_back(b);
          target.push_back(b);
        }
      } else if (c % 4 == 3) {
        const int64_t from = static_cast<int64_t>((rng() % c) * kChunk);
        put_num(actions, ((kChunk - 1) << 2) | 3);
        rel(dst_rel, from);
        target.insert(target.end(), target.begin() + from, target.begin() + from + static_cast<int64_t>(kChunk));
        dst_rel += static_cast<int64_t>(kChunk);
      } else {
        const int64_t from = static_cast<int64_t>(((c * 7919) % chunks) * kChunk);
        put_num(actions, ((kChunk - 1) << 2) | 2);
        rel(src_rel, from);
        target.insert(target.end(), source.begin() + from, source.begin() + from + static_cast<int64_t>(kChunk));
        src_rel += static_cast<int64_t>(kChunk);
      }
    }
    patch = {'B', 'P', 'S', '1'};
    put_num(patch, source.size());
    put_num(patch, target.size());
    put_num(patch, 0);
    patch.insert(patch.end(), actions.begin(), actions.end());
    put_le32(patch, crc32_compute(source.data(), source.size()));
    put_le32(patch, crc32_compute(target.data(), target.size()));
    put_le32(patch, crc32_compute(patch.data(), patch.size()));
  }
};

const Fixture &fixture() {
  static const Fixture f;
  return f;
}

void BM_BpsApply32MiB(benchmark::State &state) {
  const Fixture &f = fixture();
  for (auto _ : state) {
    uint8_t *out = nullptr;
    size_t n = 0;
    if (!bps_apply(f.source.data(), f.source.size(), f.patch.data(), f.patch.size(), &out, &n)) {
      state.SkipWithError("the patch was rejected");
      return;
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Crc32Over32MiB(benchmark::State &state) {
  const Fixture &f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(f.source.data(), f.source.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// Wall time: the user waits for the whole rebuild, part of which runs on a second thread.
BENCHMARK(BM_BpsApply32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crc32Over32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
