// The audio trace: tap statistics, the event ring and the WAV dump read back sample-exact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug/audio_trace.h"
#include "tests/support/test_support.h"

namespace {

// Reads a little-endian word. Each byte is widened before its shift, since a byte of 80h or more
// shifted by 24 would not fit a signed int. The caller makes sure that four bytes are there.
uint32_t u32(const std::vector<uint8_t> &b, size_t off) {
  return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}

class AudioTrace : public ::testing::Test {
 protected:
  void SetUp() override { audio_trace_init(); }
  void TearDown() override {
    // The trace is shared by the whole process, so each test starts and leaves it empty. The WAV
    // test sets tap 2 to 48000 Hz, and the rate is put back explicitly.
    audio_trace_init();
    audio_trace_set_tap_rate(2, 44100);
  }
  // Samples are interleaved left and right, so the frame count is half the vector's size.
  static void push(uint32_t tap, const std::vector<int16_t> &frames) {
    audio_trace_pcm(tap, frames.data(), (int32_t)(frames.size() / 2));
  }
};

TEST_F(AudioTrace, PeakNonzeroAndAudibleCounts) {
  // Four frames: (0, 0), (256, -3), (-32768, 5) and (100, 257). A frame counts by its louder
  // channel, whatever the sign. The peak of 32768 does not fit an int16_t, so the magnitude has to
  // be taken in a wider type.
  push(0, {0, 0, 256, -3, -32768, 5, 100, 257});
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.frames[0], 4u);
  EXPECT_EQ(st.nonzero[0], 3u);
  EXPECT_EQ(st.audible[0], 2u);  // -32768 and 257; a louder channel of exactly 256 is not audible
  EXPECT_EQ(st.peak[0], 32768);
  EXPECT_EQ(st.frames[1], 0u);
  audio_trace_pcm(4, nullptr, 3);  // ignored: no tap, no frames
  audio_trace_pcm(1, nullptr, 3);
  EXPECT_EQ(audio_trace_tap_total(1), 0u);
  EXPECT_EQ(audio_trace_tap_total(9), 0u);
}

TEST_F(AudioTrace, EventsAndCounters) {
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.queue_lowater, 0u);  // nothing seen yet
  push(0, {1, 1, 2, 2});
  audio_trace_note_frame(77);
  // The second number is the queue level that feeds the high and low marks. The low mark must take
  // its first value from the first event: starting from 0 it would never rise to 4000.
  audio_trace_event(AUDIO_EV_RENDER, 735, 9000);
  audio_trace_event(AUDIO_EV_RENDER, 735, 4000);
  audio_trace_event(AUDIO_EV_SKIP, 40000, 0);
  audio_trace_event(AUDIO_EV_MUTE, 1764, 0);
  // A kind without a counter checked here still enters the ring and the total.
  audio_trace_event(11, 16, 0x1000);
  audio_trace_get_stats(&st);
  EXPECT_EQ(st.pump_calls, 2u);
  EXPECT_EQ(st.queue_hiwater, 9000u);
  EXPECT_EQ(st.queue_lowater, 4000u);
  EXPECT_EQ(st.pump_skips, 1u);
  EXPECT_EQ(st.mutes, 1u);
  EXPECT_EQ(st.events_total, 5u);
  AudioTraceEvent ev[8];
  ASSERT_EQ(audio_trace_events_get(ev, 8), 5u);
  // Events are stamped with the two frames pushed above and with the last frame number noted.
  EXPECT_EQ(ev[0].smp, 2u);
  EXPECT_EQ(ev[0].frame, 77u);
  EXPECT_EQ(ev[4].kind, 11);
  EXPECT_EQ(audio_trace_events_get(ev, 2), 2u);
  // With room for two of five events the newest two come back, oldest first: 3 and 4, counted from
  // 0.
  EXPECT_EQ(ev[0].seq, 3u);
}

TEST_F(AudioTrace, EventRingWraps) {
  for (uint32_t i = 0; i < AUDIO_TRACE_EVENTS + 7; ++i) audio_trace_event(AUDIO_EV_REG, 0x1F801C00, i);
  std::vector<AudioTraceEvent> ev(AUDIO_TRACE_EVENTS + 100);
  ASSERT_EQ(audio_trace_events_get(ev.data(), (uint32_t)ev.size()), AUDIO_TRACE_EVENTS);
  // Events 0 to 6 have been overwritten, so the oldest one left is number 7.
  EXPECT_EQ(ev[0].seq, 7u);
  EXPECT_EQ(ev[AUDIO_TRACE_EVENTS - 1].b, AUDIO_TRACE_EVENTS + 6);
}

TEST_F(AudioTrace, WavReadsBackSampleExact) {
  testsupport::TempDir dir;
  std::vector<int16_t> frames;
  // The channels follow different slopes, so swapped channels or a shift by one frame would show
  // in the comparison.
  for (int i = 0; i < 3000; ++i) {
    frames.push_back((int16_t)(i * 11 - 16000));
    frames.push_back((int16_t)(-i * 7 + 12345));
  }
  push(2, frames);
  // Set after the samples went in: the header carries the rate at the time of the dump.
  audio_trace_set_tap_rate(2, 48000);
  std::string path = dir.file("tap2.wav");
  ASSERT_EQ(audio_trace_dump_wav(2, path.c_str(), -1, 0), 3000);
  std::vector<uint8_t> b = testsupport::read_file(path);
  ASSERT_EQ(b.size(), 44u + 4 * 3000);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte start: 12044 - 8 = 12036.
  EXPECT_EQ(u32(b, 4), 36u + 4 * 3000);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(b, 24), 48000u);
  EXPECT_EQ(u32(b, 28), 48000u * 4);
  EXPECT_EQ(u32(b, 40), 4u * 3000);
  EXPECT_EQ(std::memcmp(b.data() + 44, frames.data(), 4 * 3000), 0);
  // A window of frames 100..109.
  ASSERT_EQ(audio_trace_dump_wav(2, path.c_str(), 100, 10), 10);
  b = testsupport::read_file(path);
  ASSERT_EQ(b.size(), 44u + 40);
  // Frame 100 starts at sample 200, and ten frames take 40 bytes.
  EXPECT_EQ(std::memcmp(b.data() + 44, frames.data() + 200, 40), 0);
}

TEST_F(AudioTrace, WavWindowRules) {
  testsupport::TempDir dir;
  std::string path = dir.file("t.wav");
  EXPECT_EQ(audio_trace_dump_wav(0, path.c_str(), -1, 0), -1);  // an empty tap
  push(0, std::vector<int16_t>(200, 3));
  // The tap holds 100 frames. A max of 0 means no limit, a larger one is cut to what is left (60
  // from frame 40), and a start at 100 is already past the end.
  struct Case {
    uint32_t tap;
    const char *path;
    int64_t start;
    uint64_t max;
    int64_t result;
  } cases[] = {
      {0, path.c_str(), -1, 0, 100},   {0, path.c_str(), -1, 30, 30},  {0, path.c_str(), 40, 0, 60},
      {0, path.c_str(), 40, 1000, 60}, {0, path.c_str(), 100, 0, -1},  {0, path.c_str(), 250, 0, -1},
      {4, path.c_str(), -1, 0, -1},    {0, "", -1, 0, -1},             {0, nullptr, -1, 0, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(audio_trace_dump_wav(c.tap, c.path, c.start, c.max), c.result) << c.start << " " << c.max;
  // A folder that does not exist, and a device that refuses the data.
  EXPECT_EQ(audio_trace_dump_wav(0, dir.file("none/t.wav").c_str(), -1, 0), -1);
  // Linux opens /dev/full normally and fails the writes, so the dump has to notice errors after
  // the open.
  EXPECT_EQ(audio_trace_dump_wav(0, "/dev/full", -1, 0), -1);
}

TEST_F(AudioTrace, OldFramesMoveTheStartUp) {
  testsupport::TempDir dir;
  std::string path = dir.file("big.wav");
  std::vector<int16_t> block(2 * 65536);
  for (size_t i = 0; i < block.size(); ++i) block[i] = (int16_t)i;
  for (int i = 0; i < 65; ++i) push(3, block);  // 65 * 65536 frames: more than the tap holds
  uint64_t total = audio_trace_tap_total(3);
  EXPECT_EQ(total, 65u * 65536);
  // Frame 0 is long overwritten; the dump starts at the oldest held frame instead of failing, and
  // still delivers all 16.
  ASSERT_EQ(audio_trace_dump_wav(3, path.c_str(), 0, 16), 16);
  std::vector<uint8_t> b = testsupport::read_file(path);
  // The oldest held frame is total - capacity = 65536: frame 0 of a block.
  EXPECT_EQ(std::memcmp(b.data() + 44, block.data(), 64), 0);
  ASSERT_EQ(audio_trace_dump_wav(3, path.c_str(), -1, 0), (int64_t)AUDIO_TRACE_TAP_FRAMES);
  audio_trace_init();
  EXPECT_EQ(audio_trace_tap_total(3), 0u);
  EXPECT_EQ(audio_trace_tap_rate(3), 44100);
  // A tap that does not exist reports the default rate.
  EXPECT_EQ(audio_trace_tap_rate(7), 44100);
}

}  // namespace
