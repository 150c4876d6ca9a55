// XA-ADPCM and CD-DA: sectors from the reference encoder against a plain decoder written here,
// the zig-zag interpolator's tables and its state across sectors, its frame counts, range 13-15, history carried and reset, the volume matrix, CD-DA
// position reports, the data-end interrupt held past an unacknowledged one, the dropped backlog,
// and both reaching a real SDL3 device (the disk driver) from a generated disc.
#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom_xa.h"
#include "cdrom/iso_reader_c.h"
#include "cdrom_ports.h"
#include "debug/audio_trace.h"
#include "disc_fixtures.h"
#include "frontend/psx_sdl_audio.h"
#include "spu/spu.h"
#include "tests/support/audio_capture.h"
#include "tests/support/xa_encoder.h"

namespace {

using namespace cdromtest;

const int kK0[4] = {0, 60, 115, 98}, kK1[4] = {0, 0, -52, -55};

// A plain decoder, sample by sample as the format describes it: for each group, each sound unit,
// each of its 28 nibbles.
std::vector<int16_t> plain_decode(const std::vector<uint8_t> &raw, bool stereo, int hist[2][2]) {
  std::vector<int16_t> l, r;
  for (int g = 0; g < 18; g++) {
    const uint8_t *grp = &raw[24 + 128 * g];
    for (int u = 0; u < 8; u++) {
      const int side = stereo ? (u & 1) : 0;
      const int range = grp[4 + u] & 15, filter = (grp[4 + u] >> 4) & 3;
      for (int j = 0; j < 28; j++) {
        int nib = (grp[16 + u / 2 + 4 * j] >> ((u & 1) * 4)) & 15;
        if (nib >= 8)
          nib -= 16;
        const int shift = range < 13 ? 12 - range : 0;
        int v = nib * (1 << shift) + ((kK0[filter] * hist[side][0] + kK1[filter] * hist[side][1] + 32) >> 6);
        v = std::max(-32768, std::min(32767, v));
        hist[side][1] = hist[side][0];
        hist[side][0] = v;
        (side ? r : l).push_back((int16_t)v);
      }
    }
  }
  std::vector<int16_t> out;
  for (size_t i = 0; i < l.size(); i++) {
    out.push_back(l[i]);
    out.push_back(stereo ? r[i] : l[i]);
  }
  return out;
}

std::vector<int16_t> tone(size_t frames, bool stereo, double rate, double hz, double amp, size_t from = 0) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < frames; i++) {
    const double s = amp * std::sin(2 * M_PI * hz * (double)(from + i) / rate);
    v.push_back((int16_t)std::lrint(s));
    if (stereo)
      v.push_back((int16_t)std::lrint(-0.5 * s));
  }
  return v;
}

TEST(XaDecode, MatchesThePlainDecoderAndTheSource) {
  struct Case {
    bool stereo;
    uint8_t coding;
    int32_t rate;
    uint32_t decoded, resampled;
  };
  for (const Case k : {Case{true, 0x01, 37800, 2016, 2352}, Case{false, 0x04, 18900, 4032, 9408},
                       Case{true, 0x05, 18900, 2016, 4704}, Case{false, 0x00, 37800, 4032, 4704}}) {
    testsupport::XaEncoderState enc;
    int hist[2][2] = {};
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    XaZigzag z;
    xa_zigzag_reset(&z);
    for (int sector = 0; sector < 3; sector++) {
      const size_t n = k.stereo ? 2016 : 4032;
      const std::vector<int16_t> src = tone(n, k.stereo, k.rate, 500, 9000, n * sector);
      const std::vector<uint8_t> raw = testsupport::xa_encode_sector(enc, src.data(), n, k.stereo, 100, 1, 2, k.coding);
      std::vector<int16_t> got(XA_MAX_IN_FRAMES * 2);
      ASSERT_EQ(xa_decode_sector(raw.data(), k.stereo, hl, hr, got.data()), k.decoded);
      got.resize(k.decoded * 2);
      EXPECT_EQ(got, plain_decode(raw, k.stereo, hist)) << "coding " << (int)k.coding << " sector " << sector;
      // The encoder's error stays small: the decoder gives the tone back.
      double err = 0;
      for (size_t i = 0; i < n; i++)
        err = std::max(err, std::fabs(got[2 * i] - (double)src[k.stereo ? 2 * i : i]));
      EXPECT_LT(err, 600) << "coding " << (int)k.coding;
      std::vector<int16_t> out(XA_MAX_OUT_FRAMES * 2);
      EXPECT_EQ(xa_zigzag_resample(&z, got.data(), k.decoded, k.rate, out.data()), k.resampled);
    }
  }
}

TEST(XaDecode, Ranges13To15MeanShift0) {
  // Nibbles 7 and -1 on filter 0: shift 12 - range below 13, 0 from 13 on.
  for (const auto &[range, shift] : {std::pair{0, 12}, {11, 1}, {12, 0}, {13, 0}, {14, 0}, {15, 0}}) {
    std::vector<uint8_t> raw(2352, 0);
    uint8_t *g = &raw[24];
    g[4] = (uint8_t)range; // unit 0
    g[16] = 0x07;          // its sample 0
    g[20] = 0x0F;          // its sample 1
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    std::vector<int16_t> out(XA_MAX_IN_FRAMES * 2);
    xa_decode_sector(raw.data(), false, hl, hr, out.data());
    EXPECT_EQ(out[0], 7 * (1 << shift)) << range;
    EXPECT_EQ(out[2], -1 * (1 << shift)) << range;
  }
}

// The zig-zag interpolation, from its documented tables: an input frame reaches the outputs of
// the next four groups of seven through the tables' rows 6, 12, 18 and 24 counted back from the
// group's sixth input; the ring and the six-step count carry from one call (one sector) to the
// next; at 18,900 Hz each frame enters twice.
TEST(XaZigzag, TablesRingAndSixStepCarryAcrossSectors) {
  // An impulse of 0x4000 (half of unity) as frame 0: the seven outputs after frame 5 are row 6
  // of the tables halved, after frame 11 row 12.
  std::vector<int16_t> in(2 * 30, 0);
  in[0] = 0x4000;
  in[1] = -0x4000;
  XaZigzag z;
  xa_zigzag_reset(&z);
  std::vector<int16_t> out(XA_MAX_OUT_FRAMES * 2);
  ASSERT_EQ(xa_zigzag_resample(&z, in.data(), 30, 37800, out.data()), 35u);
  const int16_t row6[7] = {-0x0002, 0x0003, -0x0005, 0x0005, 0x000A, 0x001A, -0x0044};
  const int16_t row12[7] = {0x0009, 0x0132, -0x039E, 0x09B8, -0x1780, 0x53E0, 0x53E0};
  for (int k = 0; k < 7; k++) {
    EXPECT_EQ(out[2 * k], row6[k] >> 1) << k;
    EXPECT_EQ(out[2 * (7 + k)], row12[k] >> 1) << k;
    EXPECT_EQ(out[2 * (7 + k) + 1], (-row12[k]) >> 1) << k;
  }
  EXPECT_EQ(out[2 * 28], 0) << "row 30 is past the tables";

  // Two sectors of a ramp in one call, sector by sector, and the second alone from a fresh state:
  // the first two agree; the stream's second sector begins on the first sector's last frames.
  std::vector<int16_t> ramp;
  for (int i = 0; i < 2 * 2016; i++) {
    ramp.push_back((int16_t)(i * 7 - 14000));
    ramp.push_back((int16_t)(14000 - i * 7));
  }
  for (const int32_t rate : {37800, 18900}) {
    SCOPED_TRACE(rate);
    XaZigzag whole, parts;
    xa_zigzag_reset(&whole);
    xa_zigzag_reset(&parts);
    std::vector<int16_t> a(XA_MAX_OUT_FRAMES * 4), b(XA_MAX_OUT_FRAMES * 4);
    const uint32_t n = xa_zigzag_resample(&whole, ramp.data(), 4032, rate, a.data());
    const uint32_t m = xa_zigzag_resample(&parts, ramp.data(), 2016, rate, b.data());
    ASSERT_EQ(m, rate == 37800 ? 2352u : 4704u);
    ASSERT_EQ(n, 2 * m);
    XaZigzag fresh;
    xa_zigzag_reset(&fresh);
    std::vector<int16_t> c(XA_MAX_OUT_FRAMES * 2);
    xa_zigzag_resample(&fresh, ramp.data() + 2 * 2016, 2016, rate, c.data());
    const uint32_t m2 = xa_zigzag_resample(&parts, ramp.data() + 2 * 2016, 2016, rate, b.data() + 2 * m);
    ASSERT_EQ(m + m2, n);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2 * n, b.begin())) << "the sectors' boundary is seamless";
    EXPECT_NE(c[0], b[2 * m]) << "the second sector's first outputs use the first sector's last frames";
  }
  // 18,900 Hz: frame j enters as two frames, so a constant stream gives what 37,800 Hz gives.
  std::vector<int16_t> flat(2 * 600, 5000);
  XaZigzag lo, hi;
  xa_zigzag_reset(&lo);
  xa_zigzag_reset(&hi);
  std::vector<int16_t> olo(XA_MAX_OUT_FRAMES * 2), ohi(XA_MAX_OUT_FRAMES * 2);
  ASSERT_EQ(xa_zigzag_resample(&lo, flat.data(), 300, 18900, olo.data()), 700u);
  ASSERT_EQ(xa_zigzag_resample(&hi, flat.data(), 600, 37800, ohi.data()), 700u);
  EXPECT_TRUE(std::equal(olo.begin(), olo.begin() + 1400, ohi.begin()));
}

TEST(CdVolume, SwapClampAndUnity) {
  std::vector<int16_t> f = {1000, -2000, 32767, 32767, -32768, 100};
  std::vector<int16_t> same = f;
  const uint8_t unity[4] = {128, 0, 0, 128};
  cd_volume_apply(same.data(), 3, unity);
  EXPECT_EQ(same, f);
  std::vector<int16_t> swap = f;
  const uint8_t sw[4] = {0, 128, 128, 0};
  cd_volume_apply(swap.data(), 3, sw);
  EXPECT_EQ(swap, (std::vector<int16_t>{-2000, 1000, 32767, 32767, 100, -32768}));
  std::vector<int16_t> sum = f;
  const uint8_t both[4] = {128, 0, 128, 128}; // LL = RL = 128: left takes both
  cd_volume_apply(sum.data(), 3, both);
  EXPECT_EQ(sum[0], -1000);
  EXPECT_EQ(sum[2], 32767) << "full-scale left and right add and clamp";
  EXPECT_EQ(sum[4], -32668);
  std::vector<int16_t> half = {1001, -1001};
  const uint8_t h[4] = {64, 0, 0, 64};
  cd_volume_apply(half.data(), 1, h);
  EXPECT_EQ(half, (std::vector<int16_t>{500, -501})) << "arithmetic shifts";
}

} // namespace

// ---- through the drive ----

namespace {

constexpr int kXaSectors = 6;

// A generated disc: the data track followed by XA sectors (file 1: channel 0 three stereo 37,800 Hz
// sectors of a 1 kHz tone, then one of channel 1; then two mono 18,900 Hz of channel 0), and a
// 6-second audio track (2 s of pregap) of discmaker's 440 Hz tone.
class CdromXa : public CdromRegs {
 protected:
  void SetUp() override {
    CdromRegs::SetUp();
    spu_init();
    const std::string src = dir.file("src");
    std::filesystem::create_directories(src);
    testsupport::write_file(src + "/A.TXT", std::vector<uint8_t>(3000, 'a'));
    auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", src, "--out", dir.file("out"),
                                                    "--audio-seconds", "6"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string bin = dir.file("out/disc_01.bin");
    std::vector<uint8_t> track = testsupport::read_file(bin);
    xa_lba = (int32_t)(track.size() / 2352);
    testsupport::XaEncoderState ch0, ch1, mono;
    for (int i = 0; i < kXaSectors; i++) {
      const bool stereo = i < 4;
      const size_t n = stereo ? 2016 : 4032;
      const std::vector<int16_t> pcm = tone(n, stereo, stereo ? 37800 : 18900, 1000, 8000, n * (size_t)i);
      const uint8_t channel = i == 3 ? 1 : 0;
      auto &enc = i == 3 ? ch1 : stereo ? ch0 : mono;
      sectors.push_back(testsupport::xa_encode_sector(enc, pcm.data(), n, stereo, (uint32_t)(xa_lba + i), 1,
                                                      channel, stereo ? 0x01 : 0x04));
      track.insert(track.end(), sectors.back().begin(), sectors.back().end());
    }
    testsupport::write_file(bin, track);
    cue = dir.file("out/disc.cue");
    IsoHandle *h = iso_open(cue.c_str());
    ASSERT_NE(h, nullptr);
    track2 = (int32_t)iso_track_start_lba(h, 2);
    end2 = (int32_t)iso_sector_count(h);
    iso_close(h);
    cdrom_init(cue.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    // The volume matrix at unity through the ports (it outlasts cdrom_init): LL, RL, RR, LR, apply.
    reg(kParam, 2, 128);
    reg(kFlag, 2, 0);
    reg(kCmd, 3, 128);
    reg(kParam, 3, 0);
    reg(kFlag, 3, 0x20);
  }
  void TearDown() override { cdrom_init(dir.file("none").c_str()); }

  // Runs until tap 1 (what reached the SPU's CD input) holds `frames` more than at `from`.
  static bool run_until_cd_frames(uint64_t from, uint64_t frames, uint64_t limit = 20000000) {
    for (uint64_t t = 0; t < limit; t += 4096) {
      if (audio_trace_tap_total(1) >= from + frames)
        return true;
      run(4096);
    }
    return false;
  }
  // What decoding the given sectors one after the other pushes, with the history reset where a
  // sector starts a new stream.
  std::vector<int16_t> expected(std::initializer_list<int> which, std::initializer_list<int> fresh) {
    std::vector<int16_t> all;
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    XaZigzag z;
    xa_zigzag_reset(&z);
    for (int i : which) {
      if (std::find(fresh.begin(), fresh.end(), i) != fresh.end()) {
        hl[0] = hl[1] = hr[0] = hr[1] = 0;
        xa_zigzag_reset(&z);
      }
      const bool stereo = i < 4;
      std::vector<int16_t> dec(XA_MAX_IN_FRAMES * 2), out(XA_MAX_OUT_FRAMES * 2);
      const uint32_t n = xa_decode_sector(sectors[(size_t)i].data(), stereo, hl, hr, dec.data());
      const uint32_t m = xa_zigzag_resample(&z, dec.data(), n, stereo ? 37800 : 18900, out.data());
      all.insert(all.end(), out.begin(), out.begin() + 2 * m);
    }
    return all;
  }

  // Collects the INT1 reports of a Play until `count` arrived; each acknowledged.
  static std::vector<std::vector<uint8_t>> reports(size_t count) {
    std::vector<std::vector<uint8_t>> out;
    while (out.size() < count) {
      if (run_until_flag(1, 451584 * 12) == 0)
        break;
      out.push_back(response());
      ack(0x07);
    }
    return out;
  }

  testsupport::TempDir dir;
  std::string cue;
  int32_t xa_lba = 0, track2 = 0, end2 = 0;
  std::vector<std::vector<uint8_t>> sectors;
};

TEST_F(CdromXa, StreamKeepsItsHistoryAndAnotherChannelRestartsIt) {
  const uint64_t from = audio_trace_tap_total(1);
  issue(0x0E, {0x40}); // XA-ADPCM on, no filter
  setloc(xa_lba);
  issue(0x1B);
  ASSERT_TRUE(run_until_cd_frames(from, 4 * 2352 + 2 * 9408));
  issue(0x09);
  EXPECT_EQ(cdrom_xa_stream_active(), 0) << "Pause resets the stream";
  const std::vector<int16_t> got = testsupport::trace_tap_frames(1, from);
  // Sectors 0-2 one stream; 3 (channel 1) and 4 (new coding) restart; 5 continues 4.
  const std::vector<int16_t> want = expected({0, 1, 2, 3, 4, 5}, {0, 3, 4});
  ASSERT_GE(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  // Decoding sector 1 from zero history instead would differ: the history matters.
  EXPECT_NE(expected({1}, {1}), std::vector<int16_t>(want.begin() + 2 * 2352, want.begin() + 4 * 2352));
}

TEST_F(CdromXa, FilterAndMuteKeepSectorsSilent) {
  const uint64_t from = audio_trace_tap_total(1);
  issue(0x0D, {1, 1}); // Setfilter file 1 channel 1
  issue(0x0E, {0x48}); // XA-ADPCM with the filter
  setloc(xa_lba);
  issue(0x1B);
  ASSERT_TRUE(run_until_cd_frames(from, 2352));
  run(451584 * 4);
  issue(0x09);
  const std::vector<int16_t> got = testsupport::trace_tap_frames(1, from);
  EXPECT_EQ(got, expected({3}, {3})) << "only channel 1's sector";
  // Muted: nothing at all.
  const uint64_t from2 = audio_trace_tap_total(1);
  issue(0x0B); // Mute
  issue(0x0E, {0x40});
  setloc(xa_lba);
  issue(0x1B);
  run(451584 * 8);
  issue(0x09);
  EXPECT_EQ(audio_trace_tap_total(1), from2);
}

TEST_F(CdromXa, CdDaReportsRelativeThenAbsolutePositions) {
  issue(0x0E, {0x04}); // reports on
  setloc(track2 + 5);
  issue(0x03);
  const std::vector<std::vector<uint8_t>> r = reports(6);
  ASSERT_EQ(r.size(), 6u);
  int relatives = 0;
  for (const auto &rep : r) {
    ASSERT_EQ(rep.size(), 8u);
    EXPECT_EQ(rep[1], 0x02) << "track 2";
    EXPECT_EQ(rep[2], 0x01) << "index 1";
    const bool relative = rep[4] & 0x80;
    const int sect = (rep[5] >> 4) * 10 + (rep[5] & 15);
    const int sec = ((rep[4] & 0x7F) >> 4) * 10 + (rep[4] & 15), min = (rep[3] >> 4) * 10 + (rep[3] & 15);
    const int pos = min * 4500 + sec * 75 + sect;
    if (relative) {
      relatives++;
      // The relative position's in-second number is that of the absolute one, minus the track start.
      EXPECT_EQ(((pos + track2 + 150) % 75 / 10) & 1, 1) << pos;
    } else {
      EXPECT_EQ(pos % 75 % 10, 0);
      EXPECT_EQ((pos % 75 / 10) & 1, 0) << "even tens are absolute";
    }
    const int peak = rep[6] | rep[7] << 8;
    EXPECT_NEAR(peak, 12000, 50) << "the loudest left sample of discmaker's tone";
  }
  EXPECT_EQ(relatives, 3) << "every other report";
  issue(0x09);
}

TEST_F(CdromXa, TrackEndRaisesDataEndAfterTheAcknowledge) {
  setloc(end2 - 3);
  issue(0x03); // no auto-pause: the last track ends playback
  command(0x01); // Getstat, left unacknowledged
  ASSERT_NE(run_until_flag(3, 200000), 0u);
  run(451584 * 9); // the seek (three periods to settle, the sled's travel) and three sectors
  EXPECT_EQ(flag(), 3) << "the data end waits";
  EXPECT_EQ(snap().stat_reg & 0x80, 0) << "playback ended";
  response();
  ack(0x07);
  run(16);
  EXPECT_EQ(flag(), 4);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02}) << "stat without the playing bit";
  ack(0x07);
  // Not held: at the end with nothing pending it comes at once.
  setloc(end2 - 2);
  issue(0x03);
  EXPECT_NE(run_until_flag(4, 451584 * 8), 0u);
}

// The disc's audio from lba on, as the drive pushes it: 588 frames a sector.
std::vector<int16_t> disc_audio(const std::string &cue, int32_t lba, int sectors) {
  IsoHandle *h = iso_open(cue.c_str());
  std::vector<int16_t> out;
  std::vector<uint8_t> raw(2352);
  for (int i = 0; h && i < sectors; i++) {
    EXPECT_TRUE(iso_read_raw_sector(h, (uint32_t)(lba + i), raw.data(), raw.size()));
    const size_t at = out.size();
    out.resize(at + 2 * 588);
    std::memcpy(&out[at], raw.data(), 2352);
  }
  iso_close(h);
  return out;
}

// The BIOS's way in: a read of the data track, then the game's track played, paused and played
// again without a track. The second Play goes on at the sector after the last one played, not at
// the data track's Setloc; a Setloc given before a Play still wins.
TEST_F(CdromXa, PlayWithoutATrackResumesWherePauseStopped) {
  ASSERT_TRUE(first_sector(0x00, 16));
  issue(0x09);
  ASSERT_NE(run_until_flag(2, 451584 * 8), 0u);
  ack(0x07);
  issue(0x03, {0x02}); // track 2
  const uint64_t from = audio_trace_tap_total(1);
  ASSERT_TRUE(run_until_cd_frames(from, 10 * 588));
  issue(0x09);
  const uint64_t played = (audio_trace_tap_total(1) - from) / 588;
  ASSERT_NE(run_until_flag(2, 451584 * 8), 0u);
  ack(0x07);
  // The paused position outlasts a snapshot and a restart of the drive.
  std::vector<uint8_t> section(cdrom_snapshot_bytes());
  ASSERT_EQ(cdrom_snapshot_write(section.data()), 1);
  cdrom_init(cue.c_str());
  ASSERT_EQ(cdrom_snapshot_read(section.data(), (uint32_t)section.size()), 1);
  EXPECT_EQ(issue(0x03), std::vector<uint8_t>{0x82});
  const uint64_t from2 = audio_trace_tap_total(1);
  ASSERT_TRUE(run_until_cd_frames(from2, 3 * 588));
  EXPECT_EQ(testsupport::trace_tap_frames(1, from2), disc_audio(cue, track2 + (int32_t)played, 3))
      << "the sectors after the " << played << " played";
  EXPECT_EQ(snap().stat_reg & 0x80, 0x80);
  // While it plays, a Play without a track goes on where it is.
  issue(0x03);
  const uint64_t from3 = audio_trace_tap_total(1);
  ASSERT_TRUE(run_until_cd_frames(from3, 588));
  EXPECT_EQ(testsupport::trace_tap_frames(1, from3), disc_audio(cue, track2 + (int32_t)played + 3, 1));
  issue(0x09);
  ASSERT_NE(run_until_flag(2, 451584 * 8), 0u);
  ack(0x07);
  // An unprocessed Setloc is where Play starts.
  setloc(track2 + 40);
  issue(0x03);
  const uint64_t from4 = audio_trace_tap_total(1);
  ASSERT_TRUE(run_until_cd_frames(from4, 2 * 588));
  EXPECT_EQ(testsupport::trace_tap_frames(1, from4), disc_audio(cue, track2 + 40, 2));
  issue(0x09);
}

// The SPU renders the frames due at each VBlank, as the pump does, while the drive plays: from
// the first sector on, the output is the disc's audio frame after frame, without the ring
// running dry between the first and the second sector.
TEST_F(CdromXa, CdDaStartsWithoutAGapInTheOutput) {
  spu_write(0x1F801DAA, 0x8001); // SPU on, CD audio heard
  spu_write(0x1F801D80, 0x3FFF);
  spu_write(0x1F801D82, 0x3FFF);
  spu_write(0x1F801DB0, 0x7FFF);
  spu_write(0x1F801DB2, 0x7FFF);
  uint64_t carry = 0;
  std::vector<int16_t> out;
  auto vblank = [&] {
    for (int c = 0; c < 564480; c += 4096)
      run(4096);
    carry += 564480;
    const int n = (int)(carry / 768);
    carry %= 768;
    const size_t at = out.size();
    out.resize(at + 2 * (size_t)n);
    spu_render(&out[at], n);
  };
  for (const int start : {3 * 4096, 100 * 4096}) { // the Play early and late in a frame
    SCOPED_TRACE(start);
    out.clear();
    vblank();
    run((uint32_t)start);
    carry += (uint64_t)start;
    setloc(track2 + 10);
    issue(0x03);
    for (int v = 0; v < 30; v++)
      vblank();
    SpuDebugInfo info{};
    spu_debug_info(&info);
    issue(0x09);
    ASSERT_NE(run_until_flag(2, 451584 * 8), 0u);
    ack(0x07);
    EXPECT_EQ(info.cd_underflow_frames, 0u) << "the ring never ran dry while playing";
    size_t first = 0;
    while (first < out.size() / 2 && out[2 * first] == 0 && out[2 * first + 1] == 0)
      first++;
    const std::vector<int16_t> disc = disc_audio(cue, track2 + 10, 30);
    const size_t n = std::min(out.size() / 2 - first, disc.size() / 2);
    ASSERT_GT(n, 20u * 588);
    size_t bad = n;
    for (size_t i = 0; i < n && bad == n; i++)
      for (int ch = 0; ch < 2; ch++) {
        const int32_t heard = std::min<int32_t>((((int32_t)disc[2 * i + ch] * 0x7FFF) >> 15) * 0x7FFE >> 15, 0x7FFF);
        if (out[2 * (first + i) + ch] != heard)
          bad = i;
      }
    EXPECT_EQ(bad, n) << "frame " << bad << " after the start is not the disc's";
  }
}

// Auto-pause leaves the head at the end of the track: Play without a track plays its last sector
// and pauses there again with a data end.
TEST_F(CdromXa, AutoPauseThenPlayPausesAgainAtTheTrackEnd) {
  issue(0x0E, {0x02});
  setloc(end2 - 2);
  issue(0x03);
  const uint64_t from = audio_trace_tap_total(1);
  ASSERT_NE(run_until_flag(4, 451584 * 6), 0u);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  ack(0x07);
  EXPECT_EQ(testsupport::trace_tap_frames(1, from), disc_audio(cue, end2 - 2, 2));
  EXPECT_EQ(issue(0x03), std::vector<uint8_t>{0x82});
  const uint64_t from2 = audio_trace_tap_total(1);
  ASSERT_NE(run_until_flag(4, 451584 * 6), 0u) << "at the end again, after the one sector";
  ack(0x07);
  EXPECT_EQ(testsupport::trace_tap_frames(1, from2), disc_audio(cue, end2 - 1, 1));
  EXPECT_EQ(snap().stat_reg & 0x80, 0);
}

TEST_F(CdromXa, BacklogBeyond16SectorsIsDropped) {
  setloc(track2);
  issue(0x03);
  const uint64_t from = audio_trace_tap_total(1);
  psx_cycle_count += 451584ull * 40;
  cdrom_advance(451584u * 40);
  EXPECT_EQ(audio_trace_tap_total(1) - from, 16u * 588) << "16 sectors, the rest dropped";
  run(451584 - 1);
  EXPECT_EQ(audio_trace_tap_total(1) - from, 16u * 588);
  run(1);
  EXPECT_EQ(audio_trace_tap_total(1) - from, 17u * 588);
  issue(0x09);
}

// The whole road: XA sectors read from the disc, then the audio track played, decoded into the
// SPU's CD input, rendered by the pump and pulled through the resampler by a real SDL3 device (the
// disk driver, whose output file holds exactly what the device got).
TEST_F(CdromXa, XaAndCdDaReachTheAudioDevice) {
  const std::string out = dir.file("device.raw");
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, out.c_str(), SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.5", SDL_HINT_OVERRIDE); // twice real time
  spu_write(0x1F801DAA, 0x8001); // SPU on, CD audio heard
  spu_write(0x1F801D80, 0x3FFF);
  spu_write(0x1F801D82, 0x3FFF);
  spu_write(0x1F801DB0, 0x7FFF);
  spu_write(0x1F801DB2, 0x7FFF);
  ASSERT_EQ(psx_audio_startup(false), 1) << SDL_GetError();
  SDL_AudioSpec dev{};
  int dev_frames = 0;
  ASSERT_TRUE(SDL_GetAudioDeviceFormat(sdl_audio_device, &dev, &dev_frames));
  // The guest runs ahead only while the device has less than 200 ms queued, so nothing overflows
  // however fast or slow this build runs.
  auto vblanks = [&](int n) {
    for (int v = 0; v < n; v++) {
      for (int c = 0; c < 564480; c += 4096)
        run(4096);
      sdl_audio_pump(false);
      double fill = 0;
      for (int wait = 0; wait < 2000 && psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                            nullptr) && fill > 200; wait++)
        SDL_Delay(1);
    }
  };
  issue(0x0E, {0x40});
  setloc(xa_lba);
  issue(0x1B);
  vblanks(45);
  command_over_stream(0x09);
  response();
  ack(0x07);
  issue(0x0E, {0x00});
  setloc(track2);
  issue(0x03);
  vblanks(60);
  issue(0x09);
  vblanks(30);
  psx_audio_shutdown();
  SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
  SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
  SDL_ResetHint(SDL_HINT_AUDIO_DISK_TIMESCALE);

  // The left channel of what the device wrote, in its own format.
  const std::vector<uint8_t> bytes = testsupport::read_file(out);
  const size_t bps = SDL_AUDIO_BYTESIZE(dev.format), frame = bps * (size_t)dev.channels;
  ASSERT_GT(bytes.size(), frame * (size_t)dev.freq) << "at least a second reached the device";
  std::vector<double> left;
  for (size_t at = 0; at + frame <= bytes.size(); at += frame) {
    if (dev.format == SDL_AUDIO_F32) {
      float f;
      std::memcpy(&f, &bytes[at], 4);
      left.push_back(f * 32768.0);
    } else {
      ASSERT_EQ(dev.format, SDL_AUDIO_S16) << "a format this test reads";
      int16_t v;
      std::memcpy(&v, &bytes[at], 2);
      left.push_back(v);
    }
  }
  // Blocks of 0.1 s: the 1 kHz XA tone first, the 440 Hz CD-DA tone later, each clearly present.
  auto level = [&](size_t from, size_t n, double hz) {
    const double w = 2 * M_PI * hz / dev.freq, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n; i++) {
      const double x = left[i] + k * s1 - s2;
      s2 = s1;
      s1 = x;
    }
    return 2 * std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / (double)n;
  };
  const size_t block = (size_t)dev.freq / 10;
  ptrdiff_t first_xa = -1, first_cdda = -1;
  for (size_t b = 0; (b + 1) * block <= left.size(); b++) {
    const double xa = level(b * block, block, 1000), cd = level(b * block, block, 440);
    if (first_xa < 0 && xa > 2000 && xa > 4 * cd)
      first_xa = (ptrdiff_t)b;
    if (first_cdda < 0 && cd > 3000 && cd > 4 * xa)
      first_cdda = (ptrdiff_t)b;
  }
  EXPECT_GE(first_xa, 0) << "the XA tone reached the device";
  EXPECT_GT(first_cdda, first_xa) << "then the CD-DA tone";
}

} // namespace
