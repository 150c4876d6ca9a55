// A libFuzzer target over the SPU's snapshot section: a section of a busy SPU, damaged by the
// input's patches (byte 0: their count; then offset low, offset high, value each), is offered to
// the load; the rest of the input is a script of register writes, transfers and render calls run
// on whatever the load left. A refused section must leave the state as it was. Built with clang
// and the sanitizers apart from the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spu/spu.h"

// The two services of the core the SPU calls.
extern "C" void psx_irq_raise(uint32_t, uint32_t) {}
extern "C" uint64_t psx_get_cycle_count(void) { return 0; }

namespace {

void w(uint32_t a, uint32_t v) { spu_write(a, v); }

// A voice on every ADPCM filter, reverb, noise and IRQ on: every path a section can steer.
void busy() {
  spu_init();
  w(0x1F801DA6, 0x1000 / 8);
  for (uint32_t b = 0; b < 16; b++) {
    const uint32_t flags = b == 0 ? 0x04 : b == 15 ? 0x03 : 0x00;
    spu_dma_write((0x10u * (b % 6) + b % 14) | flags << 8 | 0x7F3Au << 16);
    for (int i = 0; i < 3; i++)
      spu_dma_write(0x9E5C2B71u * (b + 1) + 0x3F1u * (uint32_t)i);
  }
  w(0x1F801DAA, 0xC0C5 | 0x3F00);
  w(0x1F801DA2, 0xF000);
  for (uint32_t i = 0; i < 32; i++)
    w(0x1F801DC0 + 2 * i, 0x0123 * (i + 1));
  for (uint32_t v = 0; v < 24; v++) {
    const uint32_t r = 0x1F801C00 + 16 * v;
    w(r + 0, v & 1 ? 0xC000 | v : 0x2000);
    w(r + 4, 0x0400 * (v % 16));
    w(r + 6, 0x1000 / 8);
    w(r + 8, 0x8A0A + v);
  }
  w(0x1F801D94, 0x0F0F);
  w(0x1F801D88, 0xFFFF);
  w(0x1F801D8A, 0x00FF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> good;
  if (good.empty()) {
    busy();
    int16_t warm[2 * 64];
    spu_render(warm, 64);
    good.resize(spu_snapshot_bytes());
    spu_snapshot_write(good.data());
  }
  std::vector<uint8_t> sec(good);
  size_t at = 0;
  const size_t patches = size ? data[at++] % 65 : 0;
  for (size_t p = 0; p < patches && at + 3 <= size; p++, at += 3)
    sec[((size_t)data[at] | (size_t)data[at + 1] << 8) % sec.size()] = data[at + 2];
  if (!spu_snapshot_read(good.data(), good.size()))
    __builtin_trap();
  std::vector<uint8_t> before(sec.size());
  spu_snapshot_write(before.data());
  if (!spu_snapshot_read(sec.data(), sec.size())) {
    std::vector<uint8_t> after(sec.size());
    spu_snapshot_write(after.data());
    if (after != before)
      __builtin_trap(); // a refused section changed the state
    return 0;
  }
  int16_t out[2 * 300];
  for (size_t i = at; i + 3 <= size; i += 3) {
    const uint32_t op = data[i] % 6, arg = (uint32_t)data[i + 1] | (uint32_t)data[i + 2] << 8;
    switch (op) {
    case 0: spu_render(out, 1 + (int)(arg % 300)); break;
    case 1: w(0x1F801C00 + 2 * (arg % 256), arg * 0x9E37u); break;
    case 2: spu_dma_write(arg * 0x10001u); break;
    case 3: (void)spu_dma_read(); break;
    case 4: w(0x1F801DA8, arg); break;
    default: {
      SpuVoiceState vs;
      spu_get_voice_state((int)(arg % 26), &vs);
      uint32_t d[3];
      spu_snapshot_part_digests(d);
    }
    }
  }
  spu_render(out, 300);
  return 0;
}
