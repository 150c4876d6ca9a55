// Helpers shared by the SPU tests: register access by name, sound RAM filled through DMA and
// ADPCM blocks built in the test.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus/memory.h"
#include "spu/spu.h"

namespace spu_test {

constexpr uint32_t kVoice = 0x1F801C00;   // + 16v: vol l, vol r, pitch, start, adsr lo, adsr hi, adsr vol, repeat
constexpr uint32_t kMainVolL = 0x1F801D80, kMainVolR = 0x1F801D82;
constexpr uint32_t kRevVolL = 0x1F801D84, kRevVolR = 0x1F801D86;
constexpr uint32_t kKonLo = 0x1F801D88, kKonHi = 0x1F801D8A, kKoffLo = 0x1F801D8C, kKoffHi = 0x1F801D8E;
constexpr uint32_t kNonLo = 0x1F801D94, kEonLo = 0x1F801D98, kEonHi = 0x1F801D9A;
constexpr uint32_t kEndxLo = 0x1F801D9C, kEndxHi = 0x1F801D9E;
constexpr uint32_t kRevBase = 0x1F801DA2, kIrqAddr = 0x1F801DA4, kXferAddr = 0x1F801DA6, kXferData = 0x1F801DA8;
constexpr uint32_t kCtrl = 0x1F801DAA, kStat = 0x1F801DAE, kCdVolL = 0x1F801DB0, kCdVolR = 0x1F801DB2;
constexpr uint32_t kCurMainL = 0x1F801DB8, kCurMainR = 0x1F801DBA;
constexpr uint32_t kRevCfg = 0x1F801DC0; // + 2n: dAPF1, dAPF2, vIIR, vCOMB1..4, vWALL, vAPF1, vAPF2, mLSAME ...
constexpr uint32_t kCurVol = 0x1F801E00;

inline uint32_t voice_reg(uint32_t v, uint32_t r) { return kVoice + 16 * v + 2 * r; }
inline void w(uint32_t a, uint32_t v) { spu_write(a, v); }
inline uint32_t r(uint32_t a) { return spu_read(a); }

// One ADPCM block: header (shift | filter << 4), flags, and 28 nibbles (low nibble first).
inline std::vector<uint8_t> block(uint8_t header, uint8_t flags, const std::vector<int> &nibbles) {
  std::vector<uint8_t> b(16, 0);
  b[0] = header;
  b[1] = flags;
  for (size_t i = 0; i < nibbles.size() && i < 28; i++)
    b[2 + i / 2] |= (uint8_t)((nibbles[i] & 0xF) << ((i & 1) * 4));
  return b;
}

// Writes bytes into sound RAM at addr (a multiple of 8) through DMA channel 4's word port.
inline void dma_fill(uint32_t addr, const std::vector<uint8_t> &bytes) {
  w(kXferAddr, addr / 8);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4 && i + k < bytes.size(); k++)
      word |= (uint32_t)bytes[i + k] << (8 * k);
    spu_dma_write(word);
  }
}

inline std::vector<int16_t> render(int frames) {
  std::vector<int16_t> out(2 * (size_t)frames);
  spu_render(out.data(), frames);
  return out;
}

inline SpuVoiceState voice(int v) {
  SpuVoiceState s;
  spu_get_voice_state(v, &s);
  return s;
}

// A fresh SPU and interrupt status for every test.
class SpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spu_init();
    i_stat = 0;
  }
};

} // namespace spu_test
