// A small reference XA-ADPCM encoder for tests: 16-bit PCM into the 18 sound groups of a Mode 2
// Form 2 sector, each sound unit with the filter and range that fit it best.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// Encoder history per channel (newest first), carried from sector to sector like the decoder's.
struct XaEncoderState {
  int32_t hist_l[2] = {0, 0};
  int32_t hist_r[2] = {0, 0};
};

// A raw 2,352-byte sector: sync, header (minute, second, sector of lba + 150, mode 2), the
// subheader twice (file, channel, submode 0x64 = audio, real-time, form 2; coding), and the
// groups encoded from pcm (interleaved left/right when stereo): 4,032 mono or 2,016 stereo
// frames, padded with zeros when short. coding: bit 0 stereo, bit 2 18,900 Hz.
std::vector<uint8_t> xa_encode_sector(XaEncoderState &st, const int16_t *pcm, size_t frames, bool stereo,
                                      uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding);

} // namespace testsupport
