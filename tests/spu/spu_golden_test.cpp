// Golden audio: scripted register sequences, with sound RAM filled by DMA, render PCM that is
// compared by hash with WAV files under tests/spu/golden/. FERRULE_WRITE_GOLDEN=1 (re)writes them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "spu_fixture.h"
#include "tests/support/test_support.h"

using namespace spu_test;

namespace {

std::vector<uint8_t> wav(const std::vector<int16_t> &pcm) {
  const uint32_t data = (uint32_t)(pcm.size() * 2);
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; i++)
      out.push_back((uint8_t)(v >> (8 * i)));
  };
  auto tag = [&](const char *t) {
    for (int i = 0; i < 4; i++)
      out.push_back((uint8_t)t[i]);
  };
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);          // PCM
  put(2, 2);          // stereo
  put(44100, 4);
  put(44100 * 4, 4);  // bytes a second
  put(4, 2);          // bytes a frame
  put(16, 2);
  tag("data");
  put(data, 4);
  for (int16_t s : pcm)
    put((uint16_t)s, 2);
  return out;
}

uint64_t fnv1a(const std::vector<uint8_t> &b) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t x : b)
    h = (h ^ x) * 0x100000001B3ull;
  return h;
}

// An ADPCM stream of n blocks for a tone: filter 0, shift 0 nibbles of a sine; the last block ends
// and repeats back to the stream's block `loop` (or stops with loop < 0).
std::vector<uint8_t> tone(int n, double cycles_per_block, int loop, int shift = 0) {
  std::vector<uint8_t> out;
  for (int b = 0; b < n; b++) {
    std::vector<int> nib(28);
    for (int i = 0; i < 28; i++)
      nib[i] = (int)std::lround(7.0 * std::sin(2 * M_PI * cycles_per_block * (b * 28 + i) / 28.0));
    uint8_t flags = 0;
    if (b == loop)
      flags |= 0x04;
    if (b == n - 1)
      flags |= loop >= 0 ? 0x03 : 0x01;
    const std::vector<uint8_t> blk = block((uint8_t)shift, flags, nib);
    out.insert(out.end(), blk.begin(), blk.end());
  }
  return out;
}

class SpuGolden : public SpuTest {
 protected:
  void check(const std::string &name, const std::vector<int16_t> &pcm) {
    const std::string path = testsupport::test_data("spu/golden/" + name + ".wav");
    const std::vector<uint8_t> got = wav(pcm);
    const char *write = std::getenv("FERRULE_WRITE_GOLDEN");
    if (write && std::string(write) == "1") {
      testsupport::write_file(path, got);
      std::printf("wrote %s\n", path.c_str());
      return;
    }
    std::vector<uint8_t> want;
    try {
      want = testsupport::read_file(path);
    } catch (...) {
      FAIL() << path << " is missing; run with FERRULE_WRITE_GOLDEN=1 to write it";
    }
    EXPECT_EQ(fnv1a(got), fnv1a(want)) << name << ": rendered audio differs from " << path;
  }
  // Renders frames in VBlank-sized calls (735) with per-call register scripts.
  std::vector<int16_t> run(int calls, const std::function<void(int)> &script) {
    std::vector<int16_t> pcm;
    for (int c = 0; c < calls; c++) {
      script(c);
      const std::vector<int16_t> part = render(735);
      pcm.insert(pcm.end(), part.begin(), part.end());
    }
    return pcm;
  }
  void voice_setup(uint32_t v, uint32_t addr, uint16_t vol_l, uint16_t vol_r, uint16_t pitch, uint16_t lo,
                   uint16_t hi) {
    w(voice_reg(v, 0), vol_l);
    w(voice_reg(v, 1), vol_r);
    w(voice_reg(v, 2), pitch);
    w(voice_reg(v, 3), addr / 8);
    w(voice_reg(v, 4), lo);
    w(voice_reg(v, 5), hi);
  }
};

TEST_F(SpuGolden, VoicesEnvelopesAndSweeps) {
  dma_fill(0x1000, tone(8, 1.0, 2));
  dma_fill(0x2000, tone(4, 0.5, -1, 1));
  dma_fill(0x3000, tone(16, 0.25, 0));
  const std::vector<int16_t> pcm = run(12, [&](int c) {
    if (c == 0) {
      w(kCtrl, 0x8000);
      w(kMainVolL, 0x3FFF);
      w(kMainVolR, 0x3000);
      voice_setup(0, 0x1000, 0x2000, 0x0C00, 0x1000, 0x8A0A, 0x5FC8); // exponential attack, sustain down
      voice_setup(1, 0x2000, 0x1800, 0x3800, 0x0C00, 0x0F0F, 0x0000);
      voice_setup(2, 0x3000, 0xC000 | 0x20, 0x2000, 0x2000, 0x2A04, 0xC4A5); // swept left volume
      w(kKonLo, 0x0007);
    }
    if (c == 3) {
      w(kKoffLo, 0x0001); // voice 0 releases
      voice_setup(3, 0x1000, 0x1400, 0x1400, 0x1800, 0x0005, 0x0003);
      w(kKonLo, 0x0008);
    }
    if (c == 6)
      w(kMainVolL, 0x8000 | 0x2000 | 0x18); // main left sweeps down
    if (c == 8)
      w(kKoffLo, 0x000E);
  });
  check("voices_envelopes", pcm);
}

// Reverb, a noise voice and CD input with unequal volumes; the CD-reverb bit is set for calls 3-5
// only and CD audio is heard from call 2. The script's variants show that the golden sees each part:
// the noise voice silenced, the CD volumes swapped, the CD-reverb bit always set.
TEST_F(SpuGolden, ReverbNoiseAndCdInput) {
  enum Variant { kAsWritten, kNoNoise, kCdVolumesSwapped, kCdReverbAlways };
  std::vector<int16_t> cd(2 * 44100 / 10);
  for (size_t i = 0; i < cd.size() / 2; i++) {
    cd[2 * i] = (int16_t)std::lround(6000 * std::sin(2 * M_PI * 440.0 * (double)i / 44100));
    cd[2 * i + 1] = (int16_t)std::lround(6000 * std::sin(2 * M_PI * 660.0 * (double)i / 44100));
  }
  // A small hall: work area at 0x70000 (mBASE 0xE000), displacements in 8-byte units.
  const uint16_t hall[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
                             0x5280, 0x4EC0, 0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616,
                             0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305, 0x0462, 0x02B7,
                             0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000};
  auto script = [&](Variant variant) {
    spu_init();
    dma_fill(0x1000, tone(8, 1.0, 0));
    dma_fill(0x1100, tone(4, 2.0, 0, 2));
    // Noise clock shift 12, step 5: the generator shifts about every fifth frame.
    const uint16_t noise = 0x3100;
    auto ctrl = [&](uint16_t bits) {
      if (variant == kCdReverbAlways && (bits & 0x0001))
        bits |= 0x0004;
      w(kCtrl, 0x8000 | noise | bits);
    };
    return run(12, [&](int c) {
      if (c == 0) {
        ctrl(0x0080);
        w(kMainVolL, 0x3FFF);
        w(kMainVolR, 0x3FFF);
        w(kRevVolL, 0x3000);
        w(kRevVolR, 0x3000);
        w(kCdVolL, variant == kCdVolumesSwapped ? 0x2400 : 0x5000);
        w(kCdVolR, variant == kCdVolumesSwapped ? 0x5000 : 0x2400);
        w(kRevBase, 0xE000);
        for (uint32_t i = 0; i < 32; i++)
          w(kRevCfg + 2 * i, hall[i]);
        voice_setup(0, 0x1000, 0x2800, 0x2000, 0x1000, 0x0F0F, 0x0010);
        voice_setup(4, 0x1100, 0x1000, 0x1800, 0x1400, 0x4F0F, 0x0010);
        const uint16_t noise_vol = variant == kNoNoise ? 0 : 0x0C00;
        voice_setup(9, 0x1100, noise_vol, noise_vol / 2, 0x1000, 0x000F, 0x0010); // noise
        w(kNonLo, 0x0200);
        w(kEonLo, 0x0011);
        w(kKonLo, 0x0211);
      }
      if (c == 1)
        spu_cd_audio_push(cd.data(), (int)(cd.size() / 2));
      if (c == 2)
        ctrl(0x0080 | 0x0001); // CD heard, dry only
      if (c == 3)
        ctrl(0x0080 | 0x0005); // and into the reverb
      if (c == 5)
        w(kKoffLo, 0x0211); // the tail of the reverb remains
      if (c == 6)
        ctrl(0x0080 | 0x0001); // CD dry again
      if (c == 9)
        ctrl(0x0001); // reverb writes stop; its output continues from the work area
    });
  };
  const std::vector<int16_t> pcm = script(kAsWritten);
  check("reverb_noise_cd", pcm);
  EXPECT_NE(script(kNoNoise), pcm) << "the noise voice is heard";
  EXPECT_NE(script(kCdVolumesSwapped), pcm) << "each CD volume acts on its own side";
  EXPECT_NE(script(kCdReverbAlways), pcm) << "the CD-reverb bit decides the CD's reverb send";
}

} // namespace
