// Reading back what reached the audio path: a tap of the audio trace, as interleaved stereo frames.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// The frames a tap of the audio trace recorded from running frame `from` on (through its WAV dump);
// empty when there are none.
std::vector<int16_t> trace_tap_frames(uint32_t tap, uint64_t from);

} // namespace testsupport
