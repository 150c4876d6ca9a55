// The SPU's render cost: 24 keyed voices with ADSR envelopes and reverb on, rendered in
// VBlank-sized calls (735 frames) and in single-frame calls (the mid-frame pump's way). The
// "x_realtime" counter is 44,100 frames a second over the frames rendered per second; "digest" is
// the FNV-1a hash of a fixed second of output and the sound RAM after it (the same for any speed work).
#include <benchmark/benchmark.h>

#include <vector>

#include "spu/spu.h"

namespace {

void w(uint32_t a, uint32_t v) { spu_write(a, v); }

// 24 voices on looping ADPCM streams (filters 1-4) of different pitches and envelopes, all sent to
// the reverb.
void busy_spu() {
  spu_init();
  w(0x1F801DA6, 0x1000 / 8);
  for (uint32_t b = 0; b < 64; b++) {
    // Block header (shift 4, filter 1 + b % 4), flags (loop start at 0, end + repeat at 63).
    const uint32_t flags = b == 0 ? 0x04 : b == 63 ? 0x03 : 0x00;
    spu_dma_write((0x14u + 0x10u * (b % 4)) | flags << 8 | 0x7F3Au << 16);
    for (int i = 0; i < 3; i++)
      spu_dma_write(0x9E5C2B71u * (b + 1) + 0x3F1u * (uint32_t)i);
  }
  w(0x1F801DAA, 0xC080);
  w(0x1F801D80, 0x3FFF);
  w(0x1F801D82, 0x3FFF);
  w(0x1F801D84, 0x3000);
  w(0x1F801D86, 0x3000);
  const uint16_t hall[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
                             0x5280, 0x4EC0, 0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616,
                             0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305, 0x0462, 0x02B7,
                             0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000};
  for (uint32_t i = 0; i < 32; i++)
    w(0x1F801DC0 + 2 * i, hall[i]);
  w(0x1F801DA2, 0xE000);
  for (uint32_t v = 0; v < 24; v++) {
    const uint32_t r = 0x1F801C00 + 16 * v;
    w(r + 0, 0x0800);
    w(r + 2, 0x0800);
    w(r + 4, 0x0800 + 0x00A0 * v); // 22 kHz to 57 kHz sample rates, around the output rate
    w(r + 6, 0x1000 / 8);
    w(r + 8, 0x0A0F + 0x0100 * (v % 8));
    w(r + 10, 0x5FC8);
  }
  w(0x1F801D98, 0xFFFF);
  w(0x1F801D9A, 0x00FF);
  w(0x1F801D88, 0xFFFF);
  w(0x1F801D8A, 0x00FF);
}

// One second of the scene in calls of `frames_per_call`, hashed with the sound RAM it leaves.
uint32_t output_digest(int frames_per_call) {
  busy_spu();
  std::vector<int16_t> out(2 * (size_t)frames_per_call);
  uint32_t h = 2166136261u;
  auto eat = [&h](const void *p, size_t n) {
    for (size_t i = 0; i < n; i++)
      h = (h ^ static_cast<const uint8_t *>(p)[i]) * 16777619u;
  };
  for (int done = 0; done < 44100; done += frames_per_call) {
    spu_render(out.data(), frames_per_call);
    eat(out.data(), out.size() * sizeof out[0]);
  }
  eat(spu_get_ram_ptr(), spu_get_ram_bytes());
  return h;
}

void run(benchmark::State &state, int frames_per_call) {
  const uint32_t digest = output_digest(frames_per_call);
  busy_spu();
  std::vector<int16_t> out(2 * (size_t)frames_per_call);
  uint64_t frames = 0;
  for (auto _ : state) {
    spu_render(out.data(), frames_per_call);
    benchmark::DoNotOptimize(out.data());
    frames += (uint64_t)frames_per_call;
  }
  state.counters["x_realtime"] =
      benchmark::Counter((double)frames / 44100.0, benchmark::Counter::kIsRate);
  SpuDebugInfo d;
  spu_debug_info(&d);
  state.counters["active_voices"] = __builtin_popcount(d.active_mask);
  state.counters["digest"] = digest;
}

void BM_spu_render_vblank(benchmark::State &state) { run(state, 735); }
void BM_spu_render_single_frame(benchmark::State &state) { run(state, 1); }

BENCHMARK(BM_spu_render_vblank);
BENCHMARK(BM_spu_render_single_frame);

} // namespace

BENCHMARK_MAIN();
