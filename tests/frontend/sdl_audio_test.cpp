// The audio device and pump on real SDL3 (the dummy and disk drivers): frames due by the cycle
// counter, the stall cap, resyncs, the gate, fade-in and volume on the samples that reach the
// stream, the legacy queue's figures, the stream feed's pieces, and the resampler path end to end.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"
#include "core/env_switches.h"
#include "core/psx_abi.h"
#include "debug/audio_trace.h"
#include "frontend/host_osd.h"
#include "frontend/host_vblank.h"
#include "frontend/psx_sdl_audio.h"
#include "spu/spu.h"
#include "tests/support/audio_capture.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kCtrl = 0x1F801DAA, kMainVolL = 0x1F801D80, kMainVolR = 0x1F801D82;
constexpr uint32_t kCdVolL = 0x1F801DB0, kCdVolR = 0x1F801DB2;

uint64_t rendered() {
  SpuDebugInfo d;
  spu_debug_info(&d);
  return d.render_frames;
}

// The SPU plays its CD input at (nearly) full volume: whatever the test pushes is what it renders.
void spu_plays_cd() {
  spu_init();
  spu_write(kCtrl, 0x8001);
  spu_write(kMainVolL, 0x3FFF);
  spu_write(kMainVolR, 0x3FFF);
  spu_write(kCdVolL, 0x7FFF);
  spu_write(kCdVolR, 0x7FFF);
}

void push_cd_sine(int frames, double hz, double amp) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; i++) {
    const int16_t s = (int16_t)std::lrint(amp * std::sin(2 * M_PI * hz * i / 44100.0));
    v.push_back(s);
    v.push_back((int16_t)-s);
  }
  spu_cd_audio_push(v.data(), frames);
}

void push_cd_constant(int frames, int16_t l, int16_t r) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; i++) {
    v.push_back(l);
    v.push_back(r);
  }
  spu_cd_audio_push(v.data(), frames);
}

std::vector<int16_t> tap2_since(uint64_t from) { return testsupport::trace_tap_frames(2, from); }

struct Pump : testing::Test {
  void SetUp() override {
    unsetenv("FERRULE_AUDIO_LEGACY");
    psx_env_reset();
    psx_audio_shutdown();
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    psx_cycle_count = 1000000;
    g_psx_cyc_batch = 0;
    s_audio_gate = 0;
    sdl_audio_fadein_left = 0;
    g_audio_unmute_resync = 0;
    g_audio_cycle_resync = 0;
    g_turbo_audio_sink_frames = 0;
    host_volume_set(100);
    spu_plays_cd();
  }
  void TearDown() override {
    psx_audio_shutdown();
    unsetenv("FERRULE_AUDIO_LEGACY");
    psx_env_reset();
    host_volume_set(100);
  }
  // Advances the guest by cycles and pumps; returns the frames rendered.
  uint64_t pump(uint64_t cycles, bool sink = false) {
    const uint64_t before = rendered();
    psx_cycle_count += cycles;
    sdl_audio_pump(sink);
    return rendered() - before;
  }
};

TEST_F(Pump, FramesFollowTheCycleCounter) {
  EXPECT_EQ(pump(5000), 0u) << "the first pump only sets its baseline";
  EXPECT_EQ(pump(1536), 2u);
  EXPECT_EQ(pump(1535), 1u) << "767 cycles carried";
  EXPECT_EQ(pump(1), 1u) << "767 + 1 is a frame";
  EXPECT_EQ(pump(767), 0u);
  // A stall renders 2048 frames and forgets the rest, carry included.
  EXPECT_EQ(pump(768 * 5000 + 700), 2048u);
  EXPECT_EQ(pump(767), 0u);
  EXPECT_EQ(pump(1), 1u);
  // A resync restarts the baseline: nothing that pump, then frames from the new baseline.
  g_audio_cycle_resync = 1;
  EXPECT_EQ(pump(768 * 10), 0u);
  EXPECT_EQ(g_audio_cycle_resync, 0);
  EXPECT_EQ(g_audio_unmute_resync, 1) << "not the legacy path: a fresh starvation baseline";
  EXPECT_EQ(pump(768 * 3), 3u);
}

TEST_F(Pump, HeadlessStartupPumpsOnTheDiscardPath) {
  EXPECT_EQ(psx_audio_startup(true), 0);
  EXPECT_EQ(sdl_audio_device, 0u);
  EXPECT_FALSE(s_drc_ready);
  // The start-up call set the baseline; the SPU is clocked though nothing is heard.
  psx_cycle_count += 768 * 100;
  sdl_audio_pump_midframe();
  EXPECT_EQ(rendered(), 100u);
  double fill = -1;
  uint64_t under = 9;
  int legacy = 9, rate = 9;
  EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, &under, nullptr, nullptr, &legacy, &rate), 0);
  EXPECT_EQ(fill, 0.0);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, 0);
}

TEST_F(Pump, GateMutesOrSinksTheMidFrameHook) {
  pump(0);
  s_audio_gate = 1;
  psx_cycle_count += 768 * 10;
  sdl_audio_pump_midframe();
  EXPECT_EQ(rendered(), 0u) << "muted: nothing rendered";
  s_audio_gate = 2;
  sdl_audio_pump_midframe();
  EXPECT_EQ(rendered(), 10u) << "sink: the muted time is rendered then";
  EXPECT_EQ(g_turbo_audio_sink_frames, 10u);
  s_audio_gate = 0;
  EXPECT_EQ(pump(768 * 4), 4u);
  EXPECT_EQ(g_turbo_audio_sink_frames, 10u);
}

TEST_F(Pump, DeviceOpensAndTheCallbackPullsResampledFrames) {
  ASSERT_EQ(psx_audio_startup(false), 1) << SDL_GetError();
  EXPECT_NE(sdl_audio_device, 0u);
  EXPECT_TRUE(s_drc_ready);
  EXPECT_EQ(g_audio_host_rate, 44100);
  EXPECT_EQ(s_drc.capacity, 12382);
  push_cd_sine(44100, 1000, 12000);
  // Feed the SPU's output for a while in real time; the device thread drains it.
  const uint64_t tap2_before = audio_trace_tap_total(2);
  for (int i = 0; i < 60; i++) {
    pump(768 * 441); // 10 ms
    SDL_Delay(10);
  }
  double fill = 0, target = 0, corr = 1;
  uint64_t under = 1, over = 1;
  int legacy = 1, rate = 0;
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
  EXPECT_EQ(target, 180.0);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(over, 0u);
  EXPECT_GT(fill, 0.0);
  psx_sdl_audio_lock(sdl_audio_device);
  const RabStats s = s_drc.stats;
  psx_sdl_audio_unlock(sdl_audio_device);
  EXPECT_EQ(s.frames_pushed, 26460u);
  EXPECT_GT(s.frames_pulled, 4410u) << "the callback ran";
  EXPECT_GT(audio_trace_tap_total(2), tap2_before) << "what the device got is on tap 2";
  psx_audio_shutdown();
  EXPECT_EQ(sdl_audio_device, 0u);
  EXPECT_FALSE(s_drc_ready);
  EXPECT_EQ(s_drc.ring, nullptr);
}

// A looping ADPCM block (flags: loop start, end, repeat) of a square wave, 14 samples of 7 << 12
// then 14 of -7 << 12, halved shift times.
std::vector<uint32_t> square_block(uint32_t shift) {
  std::vector<uint8_t> b(16, 0);
  b[0] = (uint8_t)shift;
  b[1] = 7;
  for (int i = 0; i < 28; i++)
    b[2 + i / 2] |= (uint8_t)((i < 14 ? 0x7 : 0x9) << ((i & 1) * 4));
  std::vector<uint32_t> words(4);
  std::memcpy(words.data(), b.data(), 16);
  return words;
}

// A stereo sample as a game sets it up, through the SPU's register window with word stores: voice
// 0 plays the left channel's block on the left only, voice 1 the right's, at half its level, on
// the right only. Recorded by SDL's disk driver, both channels carry their sound.
TEST_F(Pump, StereoSampleRecordedByTheDiskDriverSoundsOnBothChannels) {
  testsupport::TempDir dir;
  const std::string raw = dir.file("out.raw");
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority("SDL_AUDIO_DISK_OUTPUT_FILE", raw.c_str(), SDL_HINT_OVERRIDE);
  spu_init();
  auto word = [](uint32_t a, uint32_t v) { spu_device.write(a, v, 4); };
  spu_device.write(kCtrl, 0xC000, 2);
  spu_device.write(0x1F801DA6, 0x1000 / 8, 2); // transfer address
  for (uint32_t shift : {0u, 1u})
    for (uint32_t w : square_block(shift))
      spu_dma_write(w);
  word(kMainVolL, 0x3FFF3FFFu);
  for (uint32_t v = 0; v < 2; v++) {
    const uint32_t reg = 0x1F801C00u + 16 * v;
    word(reg, v == 0 ? 0x00003FFFu : 0x3FFF0000u);    // volume left, right
    word(reg + 4, (0x1000u + 16 * v) / 8 << 16 | 0x1000u); // pitch 1.0, start address
    word(reg + 8, 0x0000000Fu);                        // fastest attack, held at the top
  }
  word(0x1F801D88u, 3); // key on voices 0 and 1
  ASSERT_EQ(psx_audio_startup(false), 1) << SDL_GetError();
  ASSERT_TRUE(s_drc_ready);
  for (int i = 0; i < 60; i++) {
    pump(768 * 441); // 10 ms
    SDL_Delay(10);
  }
  SDL_AudioSpec spec{};
  int frames = 0;
  ASSERT_TRUE(SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &frames)) << SDL_GetError();
  psx_audio_shutdown();
  ASSERT_EQ(spec.format, SDL_AUDIO_S16LE);
  ASSERT_EQ(spec.channels, 2);
  const std::vector<uint8_t> bytes = testsupport::read_file(raw);
  ASSERT_GT(bytes.size(), 4u * 4410) << "at least 100 ms recorded";
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  int peak[2] = {0, 0};
  for (size_t i = 0; i + 1 < pcm.size(); i += 2)
    for (int ch = 0; ch < 2; ch++)
      peak[ch] = std::max(peak[ch], std::abs((int)pcm[i + ch]));
  EXPECT_GT(peak[0], 8000) << "the left channel is silent";
  EXPECT_GT(peak[1], 4000) << "the right channel is silent";
  EXPECT_NEAR((double)peak[0] / std::max(peak[1], 1), 2.0, 0.3) << "the right block is half the left";
}

// Releasing fast-forward asks the resampling buffer to drop its surplus at its next block; a
// release without a fast-forward before it does not.
TEST_F(Pump, ReleasingFastForwardSettlesTheBuffer) {
  ASSERT_EQ(psx_audio_startup(false), 1) << SDL_GetError();
  ASSERT_TRUE(SDL_PauseAudioDevice(sdl_audio_device)) << "no pull takes the request away";
  int skip = 0, paced = 0;
  EXPECT_EQ(host_fast_forward_step(0, &skip, &paced), 0);
  EXPECT_EQ(s_drc.settle, 0);
  EXPECT_EQ(host_fast_forward_step(1, &skip, &paced), 1);
  EXPECT_EQ(s_drc.settle, 0) << "not while held";
  EXPECT_EQ(host_fast_forward_step(0, &skip, &paced), 0);
  EXPECT_EQ(s_drc.settle, 1);
  host_vblank_steps_reset();
}

TEST_F(Pump, NoDeviceSaysSoAndStillPumps) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_audio_startup(false), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ferrule: audio: "), std::string::npos) << err;
  EXPECT_NE(err.find("without sound"), std::string::npos) << err;
  EXPECT_EQ(pump(768 * 7), 7u);
}

TEST_F(Pump, FadeInAndVolumeOnTheSamplesThatLeave) {
  setenv("FERRULE_AUDIO_LEGACY", "1", 1);
  psx_env_reset();
  ASSERT_EQ(psx_audio_startup(false), 1);
  EXPECT_FALSE(s_drc_ready) << "legacy mode has no resampler";
  push_cd_constant(2000, 20000, -20000);
  // Reference: what the SPU gives for that input, volume 100, no fade.
  uint64_t from = audio_trace_tap_total(2);
  pump(768 * 100);
  const std::vector<int16_t> ref = tap2_since(from);
  ASSERT_EQ(ref.size(), 200u);
  const int16_t l = ref[198], r = ref[199];
  EXPECT_GT(l, 19000);
  // Volume 50 halves every sample (truncated toward zero).
  host_volume_set(50);
  from = audio_trace_tap_total(2);
  pump(768 * 100);
  std::vector<int16_t> out = tap2_since(from);
  ASSERT_EQ(out.size(), 200u);
  for (size_t i = 0; i < out.size(); i += 2) {
    ASSERT_EQ(out[i], l * 50 / 100);
    ASSERT_EQ(out[i + 1], r * 50 / 100);
  }
  // A fade 100 frames from its end ramps from 1 - 100/1764 toward 1 over the next 100 frames.
  host_volume_set(100);
  sdl_audio_fadein_left = 100;
  from = audio_trace_tap_total(2);
  pump(768 * 150);
  out = tap2_since(from);
  ASSERT_EQ(out.size(), 300u);
  EXPECT_EQ(sdl_audio_fadein_left, 0);
  for (int i = 0; i < 100; i++) {
    const double g0 = 1 - 100.0 / 1764, g = g0 + i * (1 - g0) / 100;
    ASSERT_EQ(out[2 * i], (int16_t)(l * g)) << i;
    ASSERT_EQ(out[2 * i + 1], (int16_t)(r * g)) << i;
  }
  EXPECT_EQ(out[200], l);
  EXPECT_EQ(out[299], r);
}

TEST_F(Pump, LegacyQueueFiguresAndResync) {
  setenv("FERRULE_AUDIO_LEGACY", "yes", 1);
  psx_env_reset();
  ASSERT_EQ(psx_audio_startup(false), 1);
  ASSERT_TRUE(SDL_PauseAudioDevice(sdl_audio_device)) << "the queue stays as queued";
  psx_sdl_audio_clear();
  std::vector<uint8_t> bytes(17640);
  ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, bytes.data(), (uint32_t)bytes.size()), 0);
  double fill = 0;
  int legacy = 0;
  uint64_t under = 1;
  EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, &under, nullptr, nullptr, &legacy, nullptr), 1);
  EXPECT_EQ(legacy, 1);
  EXPECT_DOUBLE_EQ(fill, 100.0);
  EXPECT_EQ(under, 0u);
  // A resync drops the queue and renders nothing.
  g_audio_cycle_resync = 1;
  EXPECT_EQ(pump(768 * 50), 0u);
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 0u);
  EXPECT_EQ(g_audio_unmute_resync, 0);
  // Above 200 ms queued the pump renders and discards.
  std::vector<uint8_t> big(40000);
  psx_sdl_audio_queue(sdl_audio_device, big.data(), (uint32_t)big.size());
  EXPECT_EQ(pump(768 * 20), 20u);
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 40000u);
}

TEST(LegacySwitch, FirstCharacterDecides) {
  const struct {
    const char *value;
    bool legacy;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false}, {"1", true}, {"on", true}};
  for (const auto &k : cases) {
    if (k.value)
      setenv("FERRULE_AUDIO_LEGACY", k.value, 1);
    else
      unsetenv("FERRULE_AUDIO_LEGACY");
    psx_env_reset();
    EXPECT_EQ(audio_legacy_mode(), k.legacy) << (k.value ? k.value : "unset");
  }
  unsetenv("FERRULE_AUDIO_LEGACY");
  psx_env_reset();
}

std::vector<int> g_pieces;
void record_piece(void *, uint8_t *buf, int bytes) {
  g_pieces.push_back(bytes);
  std::memset(buf, 0, (size_t)bytes);
}

TEST(StreamFeed, AskedForInPiecesOf16384) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
  HostAudioSpec want{44100, SDL_AUDIO_S16LE, 2, 1024, record_piece, nullptr}, got{};
  const uint32_t dev = psx_sdl_audio_open(&want, &got); // opened paused: SDL does not call it
  ASSERT_NE(dev, 0u);
  EXPECT_EQ(psx_sdl_audio_open(&want, &got), 0u) << "one stream at a time";
  EXPECT_EQ(got.freq, 44100);
  EXPECT_EQ(got.callback, nullptr);
  const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44100};
  SDL_AudioStream *mine = SDL_CreateAudioStream(&spec, &spec);
  g_pieces.clear();
  psx_sdl_audio_stream_feed(nullptr, mine, 20000, 20000);
  EXPECT_EQ(g_pieces, (std::vector<int>{16384, 3616}));
  EXPECT_EQ(SDL_GetAudioStreamQueued(mine), 20000);
  SDL_DestroyAudioStream(mine);
  psx_sdl_audio_close(dev);
  g_pieces.clear();
  psx_sdl_audio_stream_feed(nullptr, nullptr, 20000, 20000);
  EXPECT_TRUE(g_pieces.empty()) << "a closed stream forgets its callback";
  EXPECT_EQ(psx_sdl_audio_resume(dev), -1);
  EXPECT_EQ(psx_sdl_audio_queue(dev, "x", 1), -1);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
