// The reference XA encoder: per sound unit, every filter and range is tried in closed loop (the
// decoder's own prediction) and the one with the smallest squared error is kept.
#include "tests/support/xa_encoder.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

const int32_t kK0[4] = {0, 60, 115, 98};
const int32_t kK1[4] = {0, 0, -52, -55};

uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

struct UnitChoice {
  uint8_t param = 0;
  uint8_t nibbles[28] = {};
  int32_t hist[2] = {0, 0};
  int64_t error = INT64_MAX;
};

// 28 samples (stride apart) on history h with one filter and range.
UnitChoice try_unit(const int16_t *src, size_t stride, const int32_t h[2], uint32_t filter, uint32_t range) {
  UnitChoice c;
  c.param = (uint8_t)(filter << 4 | range);
  c.error = 0;
  const int32_t shift = 12 - (int32_t)range;
  int32_t s1 = h[0], s2 = h[1];
  for (int j = 0; j < 28; j++) {
    const int32_t pred = (kK0[filter] * s1 + kK1[filter] * s2 + 32) >> 6;
    const int32_t want = src[j * stride] - pred;
    // The nibble whose scaled value is nearest to what is wanted.
    const int32_t step = 1 << shift;
    int32_t nib = (want + (want >= 0 ? step / 2 : -step / 2)) / step;
    nib = std::clamp(nib, -8, 7);
    const int32_t s = std::clamp(nib * step + pred, -32768, 32767);
    const int64_t e = (int64_t)(s - src[j * stride]);
    c.error += e * e;
    c.nibbles[j] = (uint8_t)(nib & 0xF);
    s2 = s1;
    s1 = s;
  }
  c.hist[0] = s1;
  c.hist[1] = s2;
  return c;
}

UnitChoice best_unit(const int16_t *src, size_t stride, int32_t h[2]) {
  UnitChoice best;
  for (uint32_t f = 0; f < 4; f++)
    for (uint32_t r = 0; r <= 12; r++) {
      UnitChoice c = try_unit(src, stride, h, f, r);
      if (c.error < best.error)
        best = c;
    }
  h[0] = best.hist[0];
  h[1] = best.hist[1];
  return best;
}

void put_unit(uint8_t *group, uint32_t u, const UnitChoice &c) {
  group[4 + u] = c.param;
  if (u < 4)
    group[u] = c.param;
  else
    group[8 + u] = c.param; // bytes 12-15 repeat units 4-7
  for (int j = 0; j < 28; j++)
    group[16 + u / 2 + 4 * j] |= (uint8_t)(c.nibbles[j] << (u & 1 ? 4 : 0));
}

} // namespace

std::vector<uint8_t> xa_encode_sector(XaEncoderState &st, const int16_t *pcm, size_t frames, bool stereo,
                                      uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding) {
  std::vector<uint8_t> s(2352, 0);
  s[0] = 0;
  std::memset(&s[1], 0xFF, 10);
  const uint32_t a = lba + 150;
  s[12] = bcd(a / 4500);
  s[13] = bcd(a / 75 % 60);
  s[14] = bcd(a % 75);
  s[15] = 2;
  const uint8_t sub[4] = {file, channel, 0x64, coding};
  std::memcpy(&s[16], sub, 4);
  std::memcpy(&s[20], sub, 4);
  const size_t want = stereo ? 2016 : 4032;
  std::vector<int16_t> src(want * 2, 0); // always two interleaved slots; mono uses the first
  for (size_t i = 0; i < std::min(frames, want); i++) {
    src[2 * i] = stereo ? pcm[2 * i] : pcm[i];
    src[2 * i + 1] = stereo ? pcm[2 * i + 1] : 0;
  }
  size_t at = 0;
  for (uint32_t g = 0; g < 18; g++) {
    uint8_t *group = &s[24 + 128 * g];
    for (uint32_t u = 0; u < 8; u++) {
      if (stereo) {
        const bool right = u & 1;
        put_unit(group, u, best_unit(&src[2 * at + right], 2, right ? st.hist_r : st.hist_l));
        if (right)
          at += 28;
      } else {
        put_unit(group, u, best_unit(&src[2 * at], 2, st.hist_l));
        at += 28;
      }
    }
  }
  return s;
}

} // namespace testsupport
