// MDEC decoding of a 320 x 240 15-bit movie frame of our own encoding (300 macroblocks), fed and
// drained through the DMA block calls, with the SIMD forms and with the scalar rules. Reports
// frames per host second, the real-time factor at 30 frames a guest second, and "digest", the
// FNV-1a hash of the frame's output words (the same for both paths and for any speed work).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gpu/mdec.h"
#include "gpu/mdec_state.h"
#include "tests/gpu/mdec_stream.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

std::vector<uint32_t> movie_frame() {
  std::vector<uint8_t> rgb((size_t)kWidth * kHeight * 3);
  uint32_t x = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int i = 0; i < kWidth; ++i) {
      x = x * 1664525u + 1013904223u;
      uint8_t *p = &rgb[((size_t)y * kWidth + i) * 3];
      p[0] = (uint8_t)(i * 255 / kWidth + (x >> 28));
      p[1] = (uint8_t)(y * 255 / kHeight + ((x >> 24) & 15));
      p[2] = (uint8_t)(((i ^ y) & 32) ? 200 : 60);
    }
  std::vector<uint8_t> q(64);
  for (int i = 0; i < 64; ++i)
    q[i] = (uint8_t)(2 + i / 4);
  return mdecstream::decode_command(mdecstream::encode_picture(rgb, kWidth, kHeight, q.data(), q.data(), 2), 3);
}

void setup_tables() {
  std::vector<uint8_t> q(64);
  for (int i = 0; i < 64; ++i)
    q[i] = (uint8_t)(2 + i / 4);
  for (const std::vector<uint32_t> &cmd : {mdecstream::quant_command(q.data(), nullptr), mdecstream::idct_table_command()})
    mdec_dma_write_words(cmd.data(), (uint32_t)cmd.size());
}

void decode_frames(benchmark::State &state, bool scalar) {
  mdec_init();
  mdec_use_scalar(scalar);
  setup_tables();
  const std::vector<uint32_t> frame = movie_frame();
  std::vector<uint32_t> out((size_t)kWidth * kHeight / 2);
  for (auto _ : state) {
    mdec_dma_write_words(frame.data(), (uint32_t)frame.size());
    benchmark::DoNotOptimize(mdec_dma_read_words(out.data(), (uint32_t)out.size()));
  }
  mdec_use_scalar(false);
  uint32_t h = 2166136261u;
  for (uint32_t w : out)
    for (int i = 0; i < 4; ++i)
      h = (h ^ ((w >> (8 * i)) & 0xFF)) * 16777619u;
  state.counters["digest"] = h;
  state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() / 30.0, benchmark::Counter::kIsRate);
}

void BM_MdecMovieFrameSimd(benchmark::State &state) { decode_frames(state, false); }
void BM_MdecMovieFrameScalar(benchmark::State &state) { decode_frames(state, true); }
BENCHMARK(BM_MdecMovieFrameSimd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdecMovieFrameScalar)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
