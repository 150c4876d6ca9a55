// The archive installer's Deflate decoder over a 64 MiB level-6 stream of mixed content (text,
// runs, random bytes, a repeated binary table) against zlib's inflate of the same stream, in the
// same run: "x_zlib" is zlib's time over ours (the budget is at least 0.1).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The generator has a fixed seed, so one build produces the same bytes on each run. Segments of a
// random kind are appended until n is reached or passed.
Bytes mixed_content(size_t n) {
  static const char *const words[] = {"texture ", "sector ", "the ", "overlay ", "of ", "a ", "memory ", "card\n"};
  std::mt19937 rng(11);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    const uint32_t kind = rng() % 4, len = 4096 + rng() % 65536;
    for (uint32_t i = 0; i < len; ++i) {
      // i only paces the segment. A word moves it by its length plus the loop's own step, and a
      // run of 64 to 575 bytes moves it by 65, so run segments usually grow well past len.
      if (kind == 0) {
        const char *w = words[rng() % 8];
        b.insert(b.end(), w, w + std::strlen(w));
        i += (uint32_t)std::strlen(w);
      } else if (kind == 1) {
        b.insert(b.end(), 64 + rng() % 512, (uint8_t)rng());
        i += 64;
      } else if (kind == 2) {
        b.push_back((uint8_t)rng());
      } else {
        // The shift binds before the xor. The low byte repeats every 2048 steps of i, well inside
        // Deflate's 32 KiB window, so the encoder can find long matches.
        b.push_back((uint8_t)(i * 7 ^ i >> 3));
      }
    }
  }
  // The last segment usually overshoots n; this cuts it to the exact size.
  b.resize(n);
  return b;
}

Bytes deflate_raw(const Bytes &in) {
  z_stream z{};
  // Negative window bits select raw Deflate with no zlib header or checksum; zlib_inflate must
  // pass the same -15.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so a single Z_FINISH call can write the whole stream.
  Bytes out(deflateBound(&z, (uLong)in.size()));
  z.next_in = const_cast<Bytef *>(in.data());
  z.avail_in = (uInt)in.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The caller sizes out to the full decoded length beforehand, since one call must reach
// Z_STREAM_END.
bool zlib_inflate(const Bytes &stream, Bytes &out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = (uInt)stream.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

void BM_inflate_over_zlib(benchmark::State &state) {
  const Bytes input = mixed_content(64u << 20);
  const Bytes stream = deflate_raw(input);
  using clock = std::chrono::steady_clock;
  clock::duration ours{}, theirs{};
  for (auto _ : state) {
    Bytes out;
    const auto t0 = clock::now();
    const bool ok = FerruleV4::inflate_deflate(stream.data(), stream.size(), input.size(), out);
    const auto t1 = clock::now();
    // Allocated and zeroed before t2, so zlib's time excludes it, while out starts empty and is
    // filled within ours.
    Bytes ref(input.size());
    const auto t2 = clock::now();
    const bool zok = zlib_inflate(stream, ref);
    const auto t3 = clock::now();
    if (!ok || !zok || out != input)
      state.SkipWithError("decoded stream differs");
    ours += t1 - t0;
    theirs += t3 - t2;
  }
  const double ours_ms = std::chrono::duration<double, std::milli>(ours).count() / (double)state.iterations();
  const double zlib_ms = std::chrono::duration<double, std::milli>(theirs).count() / (double)state.iterations();
  state.counters["ours_ms"] = ours_ms;
  state.counters["zlib_ms"] = zlib_ms;
  // Higher is better: 100 ms for zlib against 400 ms for ours gives 0.25.
  state.counters["x_zlib"] = ours_ms > 0 ? zlib_ms / ours_ms : 0;
  state.counters["stream_mib"] = (double)stream.size() / (1 << 20);
}
BENCHMARK(BM_inflate_over_zlib)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
