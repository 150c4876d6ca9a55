// One heavy guest frame fed word by word through gpu_write_gp0: 3,000 shaded textured quads of
// 16 x 16 (two triangles each) and a 256 x 240 upload. Reports guest frames per host second and
// the ratio to the console's 60. Into the software table: the whole frame, the quads alone, the
// upload alone, and the whole frame with a drawing area that clips every quad. Into an empty
// table (every operation returns at once), the decoding with no drawing: the whole frame, the
// quads alone and the upload alone. Then the frame into the empty table as one block
// (gpu_write_gp0_words, the path of a DMA block transfer) and from RAM through DMA channel 2 (a
// linked list and a block). The frame with the packet ring and census on and off. In the same
// run, the floor of any word-by-word port: the same stream into functions that only keep the
// word, two calls a word as the bus makes them, and one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_widescreen.h"
#include "render/gpu_render_backend.h"

namespace {

std::vector<uint32_t> heavy_frame(bool quads = true, bool upload = true, bool clipped = false) {
  std::vector<uint32_t> w;
  w.reserve(3000 * 12 + 3 + 256 * 240 / 2 + 8);
  // Drawing area 0,0 - 319,239, or one pixel at 1023,511 that no quad reaches.
  const uint32_t area_tl = clipped ? 0xE3000000u | 511u << 10 | 1023u : 0xE3000000u;
  const uint32_t area_br = clipped ? 0xE4000000u | 511u << 10 | 1023u : 0xE4000000u | (239u << 10) | 319u;
  w.insert(w.end(), {0xE1000200u, area_tl, area_br, 0xE5000000u});
  for (uint32_t i = 0; quads && i < 3000; ++i) {
    const uint32_t x = i % 300, y = (i / 300) * 20;
    w.push_back(0x3C808080u);                       // shaded textured quad, colour of vertex 0
    w.push_back(y << 16 | x);                       // vertex 0
    w.push_back(0x7C000000u | 0x0000u);             // CLUT, u v
    w.push_back(0x00406080u);                       // colour 1
    w.push_back(y << 16 | (x + 16));                // vertex 1
    w.push_back(0x00080000u | 0x000Fu);             // texture page, u v
    w.push_back(0x00806040u);                       // colour 2
    w.push_back((y + 16) << 16 | x);                // vertex 2
    w.push_back(0x0F00u);                           // u v
    w.push_back(0x00FFFFFFu);                       // colour 3
    w.push_back((y + 16) << 16 | (x + 16));         // vertex 3
    w.push_back(0x0F0Fu);                           // u v
  }
  if (!upload)
    return w;
  w.insert(w.end(), {0xA0000000u, (256u << 16) | 512u, (240u << 16) | 256u});
  for (uint32_t i = 0; i < 256 * 240 / 2; ++i)
    w.push_back(i * 0x00010001u);
  return w;
}

// The empty renderer: every slot a function that does nothing.
uint16_t *s_empty_vram;
void e_init(uint16_t *vram) { s_empty_vram = vram; }
int32_t e_int(int32_t) { return 1; }
int32_t e_none() { return 1; }
void e_semi(int32_t, int32_t) {}
void e_window(uint32_t) {}
void e_mod(int32_t, int32_t, int32_t, int32_t) {}
int32_t e_precise(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t e_persp(int32_t, float, float, float) { return 0; }
int32_t e_rect(int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t e_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t e_ftri(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t e_gtri(int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t e_ttri(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
int32_t e_sttri(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t,
                int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) {
  return 0;
}
int32_t e_trect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t e_trects(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                 uint32_t) {
  return 0;
}
int32_t e_sline(int32_t, int32_t, uint32_t, int32_t, int32_t, uint32_t) { return 0; }
int32_t e_display(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t e_vwrite(int32_t, int32_t, uint32_t) { return 0; }
uint16_t e_vread(int32_t x, int32_t y) { return s_empty_vram[((uint32_t)y & 511u) * 1024u + ((uint32_t)x & 1023u)]; }
int32_t e_tin(int32_t, int32_t, int32_t, int32_t, const uint16_t *) { return 0; }
void e_tout(int32_t, int32_t, int32_t, int32_t, uint16_t *) {}
int32_t e_area(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t e_get_area(int32_t *l, int32_t *t, int32_t *r, int32_t *b) {
  *l = *t = *r = *b = 0;
  return 0;
}
void e_offset(int32_t, int32_t) {}
const GpuRenderBackend kEmptyBackend = {
    "empty",  e_init,   e_int,    e_none,  e_int,    e_none,    e_semi,    e_semi,  e_window, e_mod,
    e_precise, e_persp, e_rect,   e_copy,  e_ftri,   e_gtri,    e_ttri,    e_sttri, e_rect,   e_trect,
    e_trects, e_rect,   e_sline, e_display, e_display, e_vwrite, e_vread, e_tin,
    e_tout,   e_area,   e_get_area, e_offset, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void HeavyFrameDecode(benchmark::State &state) {
  const int64_t kind = state.range(0);
  if (kind >= 4)
    g_b = &kEmptyBackend;
  else
    gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  const std::vector<uint32_t> frame = heavy_frame(kind != 2 && kind != 6, kind != 1 && kind != 5, kind == 3);
  for (auto _ : state) {
    if (kind == 7) {
      gpu_set_gp0_source(0x1F801810u); // every word of a CPU store loop names the port
      for (const uint32_t word : frame)
        gpu_write_gp0(word);
    } else {
      for (const uint32_t word : frame) {
        gpu_set_gp0_source(0x1F801810u);
        gpu_write_gp0(word);
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["words_per_frame"] = (double)frame.size();
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
  if (kind >= 4)
    gr_set_backend(GPU_RENDER_SOFTWARE);
}
// Software table: 0 the whole frame, 1 the quads alone, 2 the upload alone, 3 the whole frame
// with every quad clipped away. Empty table: 4 the whole frame, 5 the quads alone, 6 the upload
// alone, 7 the whole frame with the source set once (one call a word).
BENCHMARK(HeavyFrameDecode)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The diagnostics that are on by default, the GP0 packet ring and the widescreen census, on the
// heavy frame into the software table: 0 both on (the default), 1 both off.
void HeavyFrameDiagnostics(benchmark::State &state) {
  const bool on = state.range(0) == 0;
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  gpu_gp0_ring_set(on);
  gpu_ws_census_set(on);
  const std::vector<uint32_t> frame = heavy_frame();
  for (auto _ : state) {
    for (const uint32_t word : frame) {
      gpu_set_gp0_source(0x1F801810u);
      gpu_write_gp0(word);
    }
    benchmark::ClobberMemory();
  }
  gpu_gp0_ring_set(1);
  gpu_ws_census_set(1);
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(HeavyFrameDiagnostics)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The same frame handed over as one DMA block would: gpu_write_gp0_words. 0 the whole frame into
// the empty table, 1 the upload alone into the software table.
void HeavyFrameBlock(benchmark::State &state) {
  const int64_t kind = state.range(0);
  if (kind == 0)
    g_b = &kEmptyBackend;
  else
    gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  const std::vector<uint32_t> frame = heavy_frame(kind == 0);
  for (auto _ : state) {
    gpu_write_gp0_words(frame.data(), (uint32_t)frame.size(), 0x00100000u);
    benchmark::ClobberMemory();
  }
  state.counters["words_per_frame"] = (double)frame.size();
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
  gr_set_backend(GPU_RENDER_SOFTWARE);
}
BENCHMARK(HeavyFrameBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same frame from RAM through DMA channel 2, as a game sends it, into the empty table: the
// environment and the quads as a linked list of one node per quad, then the upload as one block.
void HeavyFrameDma(benchmark::State &state) {
  g_b = &kEmptyBackend;
  gpu_init();
  dma_set_devices(nullptr);
  dma_init();
  psx_cycles_reset_for_boot();
  const std::vector<uint32_t> quads = heavy_frame(true, false), upload = heavy_frame(false, true);
  uint8_t *ram = memory_get_ram_ptr();
  auto poke = [ram](uint32_t addr, uint32_t v) { std::memcpy(ram + addr, &v, 4); };
  constexpr uint32_t kList = 0x10000u, kNode = 13 * 4, kUpload = 0x100000u;
  const uint32_t nodes = (uint32_t)(quads.size() - 4) / 12;
  poke(kList, 4u << 24 | (kList + 20)); // the environment words
  for (uint32_t i = 0; i < 4; ++i)
    poke(kList + 4 + 4 * i, quads[i]);
  for (uint32_t n = 0; n < nodes; ++n) {
    const uint32_t at = kList + 20 + n * kNode;
    poke(at, 12u << 24 | (n + 1 < nodes ? at + kNode : 0xFFFFFFu));
    for (uint32_t i = 0; i < 12; ++i)
      poke(at + 4 + 4 * i, quads[4 + n * 12 + i]);
  }
  std::memcpy(ram + kUpload, upload.data() + 4, (upload.size() - 4) * 4);
  auto run = [](uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(DMA_REG_BASE + 0x20, madr);
    dma_write(DMA_REG_BASE + 0x24, bcr);
    dma_write(DMA_REG_BASE + 0x28, chcr);
    while (dma_read(DMA_REG_BASE + 0x28) & 0x01000000u)
      dma_advance(256);
  };
  dma_write(DMA_REG_DPCR, 0x08888888u);
  for (auto _ : state) {
    run(kList, 0, 0x01000401u);                                     // linked list
    run(kUpload, (uint32_t)(upload.size() - 4), 0x01000001u);       // one block
    benchmark::ClobberMemory();
  }
  state.counters["words_per_frame"] = (double)(quads.size() + upload.size() - 4);
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
  gr_set_backend(GPU_RENDER_SOFTWARE);
}
BENCHMARK(HeavyFrameDma)->Unit(benchmark::kMillisecond);

uint32_t s_sink[16];
uint32_t s_sink_at, s_sink_source, s_sink_last;
// noipa: the calls stay although nothing reads what they keep.
__attribute__((noipa)) void floor_source(uint32_t a) { s_sink_source = a; }
__attribute__((noipa)) void floor_word(uint32_t w) { s_sink[s_sink_at++ & 15u] = w; }
__attribute__((noipa)) void floor_last_word(uint32_t w) { s_sink_last = w; }

// 0: two calls a word, as the bus makes them (source, then the word, kept in a ring). 1: the
// word alone. 2: two calls, the word stored in one place (no count carried from word to word).
void HeavyFrameCallFloor(benchmark::State &state) {
  const int64_t kind = state.range(0);
  const std::vector<uint32_t> frame = heavy_frame();
  for (auto _ : state) {
    if (kind == 0) {
      for (const uint32_t word : frame) {
        floor_source(0x1F801810u);
        floor_word(word);
      }
    } else if (kind == 1) {
      for (const uint32_t word : frame)
        floor_word(word);
    } else {
      for (const uint32_t word : frame) {
        floor_source(0x1F801810u);
        floor_last_word(word);
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(HeavyFrameCallFloor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
