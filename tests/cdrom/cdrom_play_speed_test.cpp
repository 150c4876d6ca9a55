// Play of audio and data tracks, and the disc speed settings: divisor, instant budget, the
// game-start switch and the read-burst records behind the load queries.
#include <filesystem>
#include <string>

#include "cdrom/iso_reader_c.h"
#include "cdrom_ports.h"
#include "debug/diag_frame.h"
#include "disc_fixtures.h"

namespace {

using namespace cdromtest;

class CdromPlay : public CdromRegs {
 protected:
  void SetUp() override {
    CdromRegs::SetUp();
    cdrom_set_instant_rate(32);
    const std::string src = dir.file("src");
    std::filesystem::create_directories(src);
    testsupport::write_file(src + "/A.TXT", std::vector<uint8_t>(3000, 'a'));
    auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", src, "--out", dir.file("out"),
                                                    "--audio-seconds", "2"});
    ASSERT_EQ(r.status, 0) << r.output;
    cue = dir.file("out/disc.cue");
    IsoHandle *h = iso_open(cue.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(iso_track_count(h), 2);
    track2 = (int32_t)iso_track_start_lba(h, 2);
    pregap2 = (int32_t)iso_track_pregap_lba(h, 2);
    iso_close(h);
    cdrom_init(cue.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
  }
  void TearDown() override {
    cdrom_init(dir.file("none").c_str());
    cdrom_set_game_speed(1);
    s_frame_count = 0;
  }
  static std::vector<uint8_t> abs_msf(int lba) {
    const int a = lba + 150;
    return {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
  }

  testsupport::TempDir dir;
  std::string cue;
  int32_t track2 = 0, pregap2 = 0;
};

TEST_F(CdromPlay, PlayAudioAndDataTracks) {
  EXPECT_EQ(issue(0x13), (std::vector<uint8_t>{0x02, 0x01, 0x02}));
  const auto start = abs_msf(track2);
  EXPECT_EQ(issue(0x14, {0x02}), (std::vector<uint8_t>{0x02, start[0], start[1]}));
  EXPECT_EQ(issue(0x03, {0x01}), (std::vector<uint8_t>{0x03, 0x10})); // track 1 is data
  EXPECT_EQ(issue(0x03, {0x03}), (std::vector<uint8_t>{0x03, 0x10})); // beyond the last track
  // Track 2 by number: playing from its start.
  EXPECT_EQ(issue(0x03, {0x02}), std::vector<uint8_t>{0x82});
  EXPECT_EQ(issue(0x11), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x00, start[0], start[1], start[2]}));
  EXPECT_EQ(issue(0x09), std::vector<uint8_t>{0x02}); // Pause ends playback
  ASSERT_NE(run_until_flag(2, 5000000), 0u);
  ack(0x07);
  // From the Setloc position inside track 2.
  setloc(track2 + 10);
  EXPECT_EQ(issue(0x03), std::vector<uint8_t>{0x82});
  const auto at = abs_msf(track2 + 10);
  EXPECT_EQ(issue(0x11), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x10, at[0], at[1], at[2]}));
  EXPECT_EQ(issue(0x08), std::vector<uint8_t>{0x02}); // Stop
  ASSERT_NE(run_until_flag(2, 30000000), 0u);
  ack(0x07);
  // Inside the data track: the status says playing, but nothing plays.
  setloc(20);
  EXPECT_EQ(issue(0x03), std::vector<uint8_t>{0x82});
  EXPECT_EQ(issue(0x11), (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00, 0x20, 0x00, 0x02, 0x20}));
  // Play stops a read.
  setloc(16);
  issue(0x06);
  setloc(track2);
  issue(0x03);
  CdromDebugSnapshot d;
  cdrom_debug_snapshot(&d);
  EXPECT_EQ(d.reading, 0);
  EXPECT_LE(pregap2, track2);
}

TEST_F(CdromPlay, MotorDelayFollowsTheDivisor) {
  // MotorOn after Stop: the spin-up to single speed, as long as the brake from it (0xD38ACA).
  struct Case {
    int32_t divisor, budget;
    uint64_t delay;
  } cases[] = {{1, 32, 0xD38ACA}, {4, 32, 0xD38ACA / 4}, {0, 32, 17640}, {0, 4096, 500}, {100, 32, 0xD38ACA / 100}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.divisor);
    cdrom_init(nullptr); // keeps the disc
    cdrom_set_speed(k.divisor);
    cdrom_set_instant_rate(k.budget);
    issue(0x08); // Stop: motor off
    ASSERT_NE(run_until_flag(2, 30000000), 0u);
    ack(0x07);
    issue(0x07);
    const uint64_t c = taken_at;
    EXPECT_EQ(run_until_flag(2, 30000000), c + k.delay);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
    ack(0x07);
  }
}

TEST_F(CdromPlay, SpeedSettings) {
  EXPECT_EQ(g_disc_speed_divisor, 1);
  cdrom_set_game_speed(4);
  EXPECT_EQ(g_disc_speed_divisor, 1); // the BIOS boots at console speed
  cdrom_notify_game_started();
  EXPECT_EQ(g_disc_speed_divisor, 4);
  cdrom_init(nullptr);
  EXPECT_EQ(g_disc_speed_divisor, 1);
  for (auto [in, out] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {4096, 4096}, {5000, 4096}, {77, 77}}) {
    cdrom_set_instant_rate(in);
    EXPECT_EQ(cdrom_get_instant_rate(), out) << in;
  }
}

TEST_F(CdromPlay, BurstsAndLoadQueries) {
  const uint32_t total = cdrom_get_burst_total();
  EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
  s_frame_count = 1000;
  issue(0x0E, {0xA0});
  setloc(16);
  issue(0x06);
  EXPECT_EQ(cdrom_load_in_progress(), 1);
  EXPECT_EQ(cdrom_fmv_stream_pending(), 1); // whole-sector read
  EXPECT_EQ(cdrom_data_read_active(), 1);
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(run_until_flag(1, 1000000), 0u);
    ack(0x07);
    s_frame_count += 5;
  }
  issue(0x09);
  EXPECT_EQ(cdrom_data_read_active(), 0);
  ASSERT_EQ(cdrom_get_burst_total(), total + 1);
  CdromBurst b[2];
  ASSERT_EQ(cdrom_get_bursts(b, 2), total ? 2 : 1);
  EXPECT_EQ(b[0].sectors, 3u);
  EXPECT_EQ(b[0].first_frame, 1000u);
  EXPECT_EQ(b[0].last_frame, 1010u);
  EXPECT_EQ(b[0].divisor, 1u);
  EXPECT_EQ(cdrom_get_delivered_lba(), 18);
  s_frame_count = 1040;
  EXPECT_EQ(cdrom_load_in_progress(), 1); // 30 frames after the last sector
  s_frame_count = 1041;
  EXPECT_EQ(cdrom_load_in_progress(), 0);
  EXPECT_EQ(cdrom_get_bursts(nullptr, 2), 0);
  // A sector more than 30 frames later opens a new burst.
  setloc(40);
  issue(0x06);
  ASSERT_NE(run_until_flag(1, 1000000), 0u);
  EXPECT_EQ(cdrom_get_burst_total(), total + 2);
}

} // namespace
