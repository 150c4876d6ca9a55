/*
 * Has the audio trace dump one tap to a WAV in a temporary folder, then reads it back and strips
 * the 44-byte header.
 */
#include "tests/support/audio_capture.h"

#include <cstring>

#include "debug/audio_trace.h"
#include "tests/support/test_support.h"

namespace testsupport {

std::vector<int16_t> trace_tap_frames(uint32_t tap, uint64_t from) {
  TempDir dir;
  const std::string path = dir.file("tap.wav");
  if (audio_trace_dump_wav(tap, path.c_str(), (int64_t)from, 0) <= 0)
    return {};
  const std::vector<uint8_t> bytes = read_file(path);
  if (bytes.size() < 44)
    return {};
  // Halving rounds down, so 49 bytes would give 2 samples.
  std::vector<int16_t> out((bytes.size() - 44) / 2);
  std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
  return out;
}

} // namespace testsupport
