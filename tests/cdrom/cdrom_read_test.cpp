// Read streams, the sector ring, the data port and DMA channel 3, and the commands a disc reader
// uses, over discs made by discmaker.py.
#include <cstring>
#include <filesystem>
#include <string>

#include "cdrom_ports.h"
#include "core/dma/dma.h"
#include "disc_fixtures.h"

namespace {

using namespace cdromtest;

class CdromRead : public CdromRegs {
 protected:
  void SetUp() override {
    CdromRegs::SetUp();
    cdrom_set_instant_rate(32);
    const std::string src = dir.file("src");
    std::filesystem::create_directories(src);
    std::vector<uint8_t> file(5 * 2048 + 100);
    for (size_t i = 0; i < file.size(); i++)
      file[i] = (uint8_t)(i * 7 + i / 2048);
    testsupport::write_file(src + "/DATA.BIN", file);
    disc = discfixtures::make_disc(dir, src, "READTEST");
    ASSERT_FALSE(disc.iso.empty());
    iso = testsupport::read_file(disc.iso);
    bin = testsupport::read_file(disc.bin);
  }
  void TearDown() override { cdrom_init(""); }

  void mount(const std::string &path) {
    cdrom_init(path.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
  }
  std::vector<uint8_t> user(int lba) const {
    return {iso.begin() + lba * 2048, iso.begin() + (lba + 1) * 2048};
  }
  std::vector<uint8_t> head(int lba, int n) const {
    return {iso.begin() + lba * 2048, iso.begin() + lba * 2048 + n};
  }
  std::vector<uint8_t> raw(int lba, int from, int n) const {
    return {bin.begin() + lba * 2352 + from, bin.begin() + lba * 2352 + from + n};
  }

  testsupport::TempDir dir;
  discfixtures::Made disc;
  std::vector<uint8_t> iso, bin;
};

TEST_F(CdromRead, SectorPeriods) {
  // The first sector: the seek from the head at LBA 0 to 16 (the sled hardly moves: three
  // sector periods to settle) and the sector's own period.
  struct Case {
    uint8_t mode;
    int32_t divisor, budget;
    uint64_t first, period;
  } cases[] = {
      {0x80, 1, 32, 903168, 225792}, {0x00, 1, 32, 1806336, 451584}, {0x80, 2, 32, 451584, 112896},
      {0x80, 0, 32, 17640, 17640},   {0x00, 0, 32, 17640, 17640},    {0x80, 0, 4096, 500, 500},
      {0xC0, 4, 32, 903168, 225792}, // XA keeps the console's timing
      {0x88, 0, 32, 903168, 225792}, // so does the filter
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " divisor " << k.divisor);
    mount(disc.cue);
    cdrom_set_speed(k.divisor);
    cdrom_set_instant_rate(k.budget);
    issue(0x0E, {k.mode});
    setloc(16);
    EXPECT_EQ(issue(0x06), std::vector<uint8_t>{0x22}); // reading already set
    const uint64_t c = taken_at;
    EXPECT_EQ(run_until_flag(1, 2000000), c + k.first);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x22});
    ack(0x07);
    EXPECT_EQ(run_until_flag(1, 2000000), c + k.first + k.period);
    ack(0x07);
    EXPECT_EQ(run_until_flag(1, 2000000), c + k.first + 2 * k.period);
    ack(0x07);
    EXPECT_EQ(snap().last_lba, 18);
  }
}

TEST_F(CdromRead, DataPortHandsOutTheSector) {
  for (const std::string *image : {&disc.iso, &disc.cue}) {
    SCOPED_TRACE(*image);
    mount(*image);
    ASSERT_TRUE(first_sector(0x80, 16));
    EXPECT_EQ(read_data_port(4), std::vector<uint8_t>(4, 0)); // no request: nothing
    EXPECT_EQ(cdrom_read(kIndex) & 0x40u, 0u);
    reg(kReqIndex0, 0, 0x80);
    EXPECT_EQ(cdrom_read(kIndex) & 0x40u, 0x40u);
    EXPECT_EQ(read_data_port(2048), user(16));
    EXPECT_EQ(cdrom_read(kIndex) & 0x40u, 0u);
    EXPECT_EQ(cdrom_read(kParam), 0u); // past the end
    reg(kReqIndex0, 0, 0x00);          // clearing the request rewinds the sector
    reg(kReqIndex0, 0, 0x80);
    EXPECT_EQ(read_data_port(16), head(16, 16));
    // GetlocL: the sector's position, header mode and subheader.
    const std::vector<uint8_t> loc = issue(0x10);
    ASSERT_EQ(loc.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(loc.begin(), loc.begin() + 4), (std::vector<uint8_t>{0x00, 0x02, 0x16, 0x02}));
    // Stop answers and ends the stream.
    EXPECT_EQ(issue(0x08), std::vector<uint8_t>{0x02});
    EXPECT_NE(run_until_flag(2, 30000000), 0u);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x00});
    ack(0x07);
    EXPECT_EQ(snap().reading, 0);
  }
}

TEST_F(CdromRead, WholeSectorSizes) {
  // A cooked image: header in BCD, mode 2, a zero subheader and the user data: 515 words.
  mount(disc.iso);
  EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
  issue(0x0E, {0xA0});
  EXPECT_EQ(cdrom_dma_sector_word_count(), 585u); // empty slot in whole-sector mode
  setloc(17);
  issue(0x06);
  ASSERT_NE(run_until_flag(1, 1000000), 0u);
  ack(0x07);
  EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
  reg(kReqIndex0, 0, 0x80);
  std::vector<uint8_t> expect = {0x00, 0x02, 0x17, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto u = user(17);
  expect.insert(expect.end(), u.begin(), u.end());
  EXPECT_EQ(read_data_port(2060), expect);
  // A raw image: the sector without its sync bytes.
  mount(disc.cue);
  ASSERT_TRUE(first_sector(0xA0, 17));
  EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
  reg(kReqIndex0, 0, 0x80);
  EXPECT_EQ(read_data_port(2340), raw(17, 12, 2340));
}

TEST_F(CdromRead, DataReadyPendedOverAnUnacknowledgedInterrupt) {
  mount(disc.cue);
  issue(0x0E, {0x80});
  setloc(16);
  command(0x06); // its INT3 stays unacknowledged
  const uint64_t c = taken_at;
  run(903168); // the seek and the first sector
  EXPECT_EQ(flag(), 3);
  reg(kReqIndex0, 0, 0x80); // the sector is readable at once
  EXPECT_EQ(read_data_port(8), head(16, 8));
  EXPECT_EQ(snap().int1_pending_now, 1);
  run(1000);
  i_stat = 0;
  const uint64_t a = psx_cycle_count;
  ack(0x07);
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(run_until_flag(1, 10000), a + 500); // 500 cycles after the acknowledge
  EXPECT_EQ(response(), std::vector<uint8_t>{0x22});
  i_stat = 0;
  EXPECT_EQ(run_until_line2(10000), a + 500 + 5000);
  ack(0x07);
  // Two sectors over one unacknowledged interrupt: the first data ready is lost.
  EXPECT_EQ(run_until_flag(1, 300000), c + 903168 + 225792);
  run(225792);
  run(225792);
  EXPECT_EQ(snap().int1_lost, 1u);
  EXPECT_EQ(snap().int1_pended, 3u);
  ack(0x07);
  EXPECT_NE(run_until_flag(1, 1000), 0u);
  reg(kReqIndex0, 0, 0x80); // the guest sees the newest sector
  EXPECT_EQ(read_data_port(2048), user(19));
}

TEST_F(CdromRead, ConsumerHoldWaitsForTheGuest) {
  mount(disc.cue);
  cdrom_set_speed(2);
  issue(0x0E, {0x80});
  setloc(16);
  issue(0x06);
  const uint64_t c = taken_at;
  EXPECT_EQ(run_until_flag(1, 1000000), c + 451584);
  // Not acknowledged: the next sector (112,896 later) waits up to one console period.
  run(112896);
  run(112896);
  EXPECT_EQ(snap().int1_pended, 0u);
  EXPECT_EQ(snap().accel_consumer_waits, 2u);
  run(112896);
  EXPECT_EQ(snap().int1_pended, 1u);
}

class CdromDma : public CdromRead {
 protected:
  void SetUp() override {
    CdromRead::SetUp();
    dma_init();
    dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x8000u); // channel 3 enabled
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
  }
  // Channel 3 to RAM with the drive's sector size; moved until done.
  static void transfer(uint32_t addr) {
    dma_write(DMA_REG_BASE + 0x30, addr);
    dma_write(DMA_REG_BASE + 0x34, 0);
    dma_write(DMA_REG_BASE + 0x38, DMA_CHCR_BUSY);
    for (int i = 0; i < 100 && (dma_read(DMA_REG_BASE + 0x38) & DMA_CHCR_BUSY); i++)
      dma_advance(1000);
  }
  static std::vector<uint8_t> ram(uint32_t addr, int n) {
    const uint8_t *p = memory_get_ram_ptr() + addr;
    return {p, p + n};
  }
};

TEST_F(CdromDma, ChannelThreeMovesWholeSectors) {
  struct Case {
    const char *name;
    uint8_t mode;
    uint32_t words;
  } cases[] = {{"user data", 0x80, 512}, {"whole sector", 0xA0, 585}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    mount(disc.cue);
    ASSERT_TRUE(first_sector(k.mode, 18));
    EXPECT_EQ(cdrom_dma_sector_word_count(), k.words);
    EXPECT_EQ(cdrom_dma_ready(), 0); // no request yet
    EXPECT_EQ(cdrom_dma_read(), 0u);
    reg(kReqIndex0, 0, 0x80);
    transfer(0x10000);
    EXPECT_EQ(dma_read(DMA_REG_BASE + 0x38) & DMA_CHCR_BUSY, 0u);
    EXPECT_EQ(dma_read(DMA_REG_BASE + 0x30), 0x10000u + k.words * 4);
    if (k.words == 512)
      EXPECT_EQ(ram(0x10000, 2048), user(18));
    else
      EXPECT_EQ(ram(0x10000, 2340), raw(18, 12, 2340));
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u); // never a partial word
    issue(0x09);
  }
}

TEST_F(CdromRead, SeekAndPauseDelays) {
  // SeekL from the head resting at LBA 1 (after a read of LBA 0 and a Pause), at double speed:
  // to where it rests, the position check alone; a few sectors ahead, read on to them; further,
  // three sector periods to settle plus the sled's travel (about 0.11 mm of radius per 1,000
  // sectors near LBA 150,000 of a 25-58 mm program area, 2,566 cycles per 1/100 mm).
  struct Case {
    int32_t divisor;
    int target;
    uint64_t delay;
  } cases[] = {{1, 1, 2048},     {1, 5, 903168},   {1, 17, 677376},  {1, 150000, 5324402},
               {4, 1, 512},      {4, 5, 225792},   {4, 17, 169344},  {4, 150000, 1331100},
               {0, 1, 17640},    {0, 150000, 17640}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "divisor " << k.divisor << " target " << k.target);
    mount(disc.cue);
    issue(0x0E, {0x80});
    setloc(0); // a read that ends at LBA 0
    issue(0x06);
    ASSERT_NE(run_until_flag(1, 2000000), 0u);
    ack(0x07);
    issue(0x09);
    ASSERT_NE(run_until_flag(2, 3000000), 0u);
    ack(0x07);
    ASSERT_EQ(snap().last_lba, 0);
    cdrom_set_speed(k.divisor);
    setloc(k.target);
    EXPECT_EQ(issue(0x15), std::vector<uint8_t>{0x42});
    const uint64_t c = taken_at;
    EXPECT_EQ(run_until_flag(2, 8000000), c + k.delay);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02}); // seeking cleared, no read started
    ack(0x07);
  }
  // Pause while reading at single speed, at any divisor: about five sectors.
  mount(disc.cue);
  cdrom_set_speed(4);
  issue(0x0E, {0x00});
  setloc(4500);
  issue(0x06);
  EXPECT_EQ(issue(0x09), std::vector<uint8_t>{0x02}); // reading cleared at once
  const uint64_t c = taken_at;
  EXPECT_EQ(run_until_flag(2, 5000000), c + 0x21181C / 4);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  ack(0x07);
  issue(0x09); // nothing runs
  const uint64_t d = taken_at;
  EXPECT_EQ(run_until_flag(2, 10000), d + 0x1DF2 / 4);
}

TEST_F(CdromRead, ReadNAtTheTargetKeepsTheStream) {
  mount(disc.cue);
  ASSERT_TRUE(first_sector(0x80, 16));
  setloc(17); // where the stream is now
  issue(0x06);
  EXPECT_EQ(run_until_flag(1, 300000) != 0, true);
  ack(0x07);
  EXPECT_EQ(snap().last_lba, 17);
  reg(kReqIndex0, 0, 0x80);
  EXPECT_EQ(read_data_port(2048), user(17));
  setloc(30); // elsewhere: a new stream after a seek from LBA 18 (settling) and the first sector
  issue(0x1B);
  const uint64_t c = taken_at;
  EXPECT_EQ(run_until_flag(1, 1000000), c + 4 * 225792);
  EXPECT_EQ(snap().last_lba, 30);
  ack(0x07);
  // Init stops the read.
  EXPECT_EQ(issue(0x0A), std::vector<uint8_t>{0x02});
  run(1000000);
  EXPECT_EQ(snap().reading, 0);
}

TEST_F(CdromRead, DiscQueries) {
  mount(disc.cue);
  const uint32_t sectors = (uint32_t)(bin.size() / 2352);
  const int end = (int)sectors + 150;
  EXPECT_EQ(issue(0x14, {0x00}), (std::vector<uint8_t>{0x02, bcd(end / 4500), bcd(end / 75 % 60)}));
  EXPECT_EQ(issue(0x14, {0x01}), (std::vector<uint8_t>{0x02, 0x00, 0x02}));
  EXPECT_EQ(issue(0x03, {0x01}), (std::vector<uint8_t>{0x03, 0x10})); // track 1 holds data
  setloc(20);
  EXPECT_EQ(issue(0x11), (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00, 0x20, 0x00, 0x02, 0x20}));
  EXPECT_EQ(issue(0x1A), std::vector<uint8_t>{0x02});
  const uint64_t c = taken_at;
  EXPECT_EQ(run_until_flag(2, 100000), c + 0x4A00);
  const auto id = response();
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.begin() + 4), (std::vector<uint8_t>{0x02, 0x00, 0x20, 0x00}));
  ack(0x07);
  issue(0x1E); // Init cancels ReadTOC's pending answer
  issue(0x0A);
  EXPECT_EQ(run_until_flag(2, 200000), taken_at + 131072);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  ack(0x07);
  run(40000000);
  EXPECT_EQ(flag(), 0);
  issue(0x1E);
  const uint64_t t = taken_at;
  EXPECT_EQ(run_until_flag(2, 40000000), t + 30000000);
}

TEST_F(CdromRead, NoDiscAnswers) {
  cdrom_init(dir.file("missing.cue").c_str());
  ASSERT_EQ(cdrom_has_disc(), 0);
  struct Case {
    uint8_t cmd;
    std::vector<uint8_t> params, resp;
  } cases[] = {
      {0x06, {}, {0x11}},       {0x1B, {}, {0x11}},       {0x03, {}, {0x11}},
      {0x15, {}, {0x15}},       {0x16, {}, {0x15}},       {0x14, {0x01}, {0x11, 0x80}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.cmd);
    command(k.cmd, k.params);
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), k.resp);
    ack(0x07);
  }
  issue(0x1A);
  EXPECT_NE(run_until_flag(5, 100000), 0u);
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x18, 0x80}));
}

} // namespace

namespace {

// A guest that writes anything anywhere: random port writes (commands with random parameters,
// acknowledges, requests, volumes), reads and DMA words between random stretches of time. The
// controller keeps its buffers within bounds and always comes back to answering.
TEST_F(CdromRead, RandomGuestKeepsTheControllerSound) {
  mount(disc.cue);
  uint32_t x = 0x9E3779B9u;
  auto rnd = [&x](uint32_t n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % n;
  };
  for (int step = 0; step < 200000; step++) {
    switch (rnd(8)) {
    case 0: cdrom_write(kIndex, rnd(256)); break;
    case 1: cdrom_write(kIndex + 1 + rnd(3), rnd(256)); break;
    case 2: send((uint8_t)rnd(0x20), {(uint8_t)rnd(256), (uint8_t)rnd(256), (uint8_t)rnd(256)}); break;
    case 3: ack((uint8_t)rnd(256)); break;
    case 4: cdrom_read(kIndex + rnd(4)); break;
    case 5: cdrom_dma_read(); cdrom_dma_ready(); break;
    case 6: run(rnd(4) == 0 ? rnd(2000000) : rnd(20000)); break;
    default: reg(kReqIndex0, 0, rnd(2) ? 0x80 : 0x00); break;
    }
    const CdromDebugSnapshot d = snap();
    ASSERT_LE(d.response_count, 16);
    ASSERT_LE(d.response_read, d.response_count);
    ASSERT_LE(d.param_count, 16);
    ASSERT_LE(d.sector_read_pos, d.sector_size);
    ASSERT_LE(d.sector_size, 2340);
    ASSERT_LE(cdrom_dma_sector_word_count(), 585u);
    ASSERT_LE(cdrom_cycles_to_event(), 0xFFFFFFFFu);
  }
  // Whatever state that left, Init and a read at a known place still work.
  ack(0x1F);
  run(100000);
  ack(0x1F);
  cdrom_set_speed(1);
  issue(0x0A);
  ASSERT_NE(run_until_flag(2, 30000000), 0u); // with the motor's spin-up when it was off
  ack(0x1F);
  ASSERT_TRUE(first_sector(0x80, 16));
  reg(kReqIndex0, 0, 0x80);
  EXPECT_EQ(read_data_port(2048), user(16));
}

} // namespace

namespace {

// Real-time audio sectors (submode bits 2 and 6: audio and real-time) and the XA filter: with the
// filter bit they stay out of the ring whatever their file and channel; without it (and while the
// decoder does not take them) they arrive like data. A sector with only one of the two bits is no
// XA-ADPCM sector: neither the decoder nor the filter takes it, so it reaches the ring as data.
TEST_F(CdromRegs, FilterKeepsRealTimeAudioOutOfTheRing) {
  testsupport::TempDir dir;
  struct Case {
    uint8_t submode, mode;
    bool muted;
    uint8_t filter_channel;          // Setfilter's channel (file 1); sector 3 is file 1, channel 2
    std::vector<uint32_t> delivered; // sector indices after sector 2, in order
  } cases[] = {
      {0x64, 0x88, false, 2, {2, 4, 5}}, // filter: sector 3 is kept out, no data ready
      {0x64, 0x80, false, 2, {2, 3, 4}},
      {0x64, 0xC0, false, 2, {2, 4, 5}}, // XA on, no filter: sector 3 is decoded as audio, not delivered
      {0x64, 0xC8, false, 2, {2, 4, 5}}, // XA on, filter on its channel: decoded
      {0x64, 0xC8, false, 3, {2, 4, 5}}, // another channel: neither decoded nor delivered
      {0x64, 0x80, true, 2, {2, 3, 4}},  // muted, filter clear: like data
      {0x64, 0x88, true, 2, {2, 4, 5}},
      // Audio without the real-time bit, and real-time data: both are data.
      {0x24, 0x88, false, 2, {2, 3, 4}},
      {0x24, 0xC8, false, 2, {2, 3, 4}},
      {0x24, 0xC0, false, 2, {2, 3, 4}},
      {0x04, 0xC8, false, 2, {2, 3, 4}},
      {0x60, 0x88, false, 2, {2, 3, 4}},
      {0x60, 0xC0, false, 2, {2, 3, 4}},
      {0x44, 0x88, false, 2, {2, 4, 5}}, // form 1 real-time audio is audio too
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "submode " << int(k.submode) << " mode " << int(k.mode)
                                    << " filter channel " << int(k.filter_channel) << (k.muted ? " muted" : ""));
    std::vector<uint8_t> image;
    for (uint32_t i = 0; i < 12; i++) {
      auto s = discfixtures::raw_sector(1, i);
      if (i == 3) {
        s[16] = 1; // file
        s[17] = 2; // channel
        s[18] = k.submode;
        s[19] = 0x01; // stereo, 37,800 Hz, 4-bit
      }
      image.insert(image.end(), s.begin(), s.end());
    }
    testsupport::write_file(dir.file("xa.bin"), image);
    cdrom_init(dir.file("xa.bin").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    issue(k.muted ? 0x0B : 0x0C);
    issue(0x0D, {0x01, k.filter_channel});
    issue(0x0E, {k.mode});
    setloc(2);
    issue(0x06);
    for (uint32_t want : k.delivered) {
      ASSERT_NE(run_until_flag(1, 2000000), 0u);
      ack(0x07);
      reg(kReqIndex0, 0, 0x80);
      uint8_t head[8];
      for (uint8_t &b : head)
        b = (uint8_t)cdrom_read(kParam);
      uint32_t index;
      std::memcpy(&index, head + 4, 4);
      EXPECT_EQ(index, want);
      reg(kReqIndex0, 0, 0x00);
    }
    issue(0x09);
  }
}

} // namespace

namespace {

// GetID's last four bytes: "SCE" and the region letter of the licence text in sector 4.
TEST_F(CdromRegs, GetIdRegionFromTheLicenceSector) {
  struct Case {
    const char *licence;
    char region;
  } cases[] = {{"          Licensed  by          Sony Computer Entertainment Europe", 'E'},
               {"          Licensed  by          Sony Computer Entertainment Inc.", 'I'},
               {"          Licensed  by          Sony Computer Entertainment Amer  ica ", 'A'},
               {"", 'A'}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.licence);
    testsupport::TempDir dir;
    std::vector<uint8_t> image;
    for (uint32_t i = 0; i < 8; i++) {
      auto s = discfixtures::raw_sector(1, i);
      if (i == 4) {
        std::fill(s.begin() + 24, s.begin() + 24 + 2048, 0);
        std::memcpy(&s[24], k.licence, std::strlen(k.licence));
      }
      image.insert(image.end(), s.begin(), s.end());
    }
    testsupport::write_file(dir.file("id.bin"), image);
    cdrom_init(dir.file("id.bin").c_str());
    issue(0x1A);
    ASSERT_NE(run_until_flag(2, 100000), 0u);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', (uint8_t)k.region}));
    ack(0x07);
  }
}

} // namespace

namespace {

// A raw image of tagged sectors (discfixtures::raw_sector, file 1): each sector's user data say
// which sector of the image they are.
class CdromTagged : public CdromRegs {
 protected:
  void TearDown() override { cdrom_init(""); }
  void mount(uint32_t sectors) {
    discfixtures::write_raw_bin(dir.file("tagged.bin"), 1, sectors);
    cdrom_init(dir.file("tagged.bin").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
  }
  // The next data ready acknowledged; the request set afresh as a guest does after each one.
  static void next_sector() {
    ASSERT_NE(run_until_flag(1, 2000000), 0u);
    ack(0x07);
    reg(kReqIndex0, 0, 0x00);
    reg(kReqIndex0, 0, 0x80);
  }
  static std::vector<uint8_t> user(uint32_t index, int n) {
    const auto s = discfixtures::raw_sector(1, index);
    return {s.begin() + 24, s.begin() + 24 + n};
  }

  testsupport::TempDir dir;
};

// A long read steps its position sector by sector: 75 sectors to a second, 60 seconds to a
// minute, the absolute time counting the 150 sectors of the lead-in (LBA 75 is 00:03:00, LBA 4,350
// is 01:00:00). Every sector comes once and in order across each boundary.
TEST_F(CdromTagged, LongReadsCrossSecondAndMinuteBoundaries) {
  struct Case {
    uint32_t first, count;
    int next_msf[3]; // the read position after the last sector, worked by hand
  } cases[] = {
      {70, 12, {0, 3, 7}},     // 00:02:70 .. 00:03:06
      {0, 160, {0, 4, 10}},    // over two second boundaries
      {4340, 90, {1, 1, 5}},   // 00:59:65 .. 01:01:04: the minute, then the next second
  };
  mount(4440);
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "from LBA " << k.first);
    issue(0x0E, {0x80});
    setloc((int)k.first);
    issue(0x06);
    for (uint32_t i = 0; i < k.count; i++) {
      next_sector();
      const std::vector<uint8_t> head = read_data_port(8);
      uint32_t index;
      std::memcpy(&index, head.data() + 4, 4);
      ASSERT_EQ(index, k.first + i) << "sector " << i << " of the read";
      ASSERT_EQ(snap().last_lba, (int32_t)(k.first + i));
    }
    const CdromDebugSnapshot d = snap();
    EXPECT_EQ(std::vector<int>(d.read_msf, d.read_msf + 3), std::vector<int>(k.next_msf, k.next_msf + 3));
    issue(0x09);
    ASSERT_NE(run_until_flag(2, 5000000), 0u);
    ack(0x07);
  }
}

// Each sector takes the next of the eight ring slots, so one the guest left unfinished is
// overwritten only eight sectors later (counted as dropped), and the guest always reads the newest
// sector from its start. Reading past the end of a sector while older slots still hold unread
// bytes counts as starved and gives 0.
TEST_F(CdromTagged, EachSectorTakesItsOwnRingSlot) {
  struct Case {
    const char *name;
    int taken;       // bytes the guest reads of each of the 12 sectors (-1: it never asks for data)
    uint64_t dropped, starved;
  } cases[] = {
      {"whole sectors", 2048, 0, 0},
      {"100 bytes of each", 100, 4, 1}, // sectors 9 to 12 reuse the slots of sectors 1 to 4
      {"no request", -1, 4, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    mount(40);
    issue(0x0E, {0x80});
    setloc(20);
    issue(0x06);
    for (uint32_t i = 0; i < 12; i++) {
      if (k.taken < 0) {
        ASSERT_NE(run_until_flag(1, 2000000), 0u);
        ack(0x07);
        continue;
      }
      next_sector();
      ASSERT_EQ(read_data_port(k.taken), user(20 + i, k.taken)) << "sector " << i;
    }
    issue(0x09); // no further sector
    reg(kReqIndex0, 0, 0x80);
    const int rest = k.taken < 0 ? 2048 : 2048 - k.taken;
    const std::vector<uint8_t> last = user(31, 2048);
    EXPECT_EQ(read_data_port(rest), std::vector<uint8_t>(last.end() - rest, last.end()));
    EXPECT_EQ(cdrom_read(kParam), 0u);
    EXPECT_EQ(snap().ring_dropped, k.dropped);
    EXPECT_EQ(snap().ring_starved, k.starved);
    ASSERT_NE(run_until_flag(2, 5000000), 0u);
    ack(0x07);
  }
}

// GetTD on a two-file disc: 5,000 data sectors, then an audio track of 1,000. The answer is the
// BCD minute and second of a track's start, or of the lead-out (the disc's end) for 00h and AAh,
// with the 150-sector lead-in added: track 1 00:02, track 2 at LBA 5,000 = 01:08, the lead-out at
// LBA 6,000 = 01:22.
TEST_F(CdromRegs, GetTdTrackStartsAndLeadOut) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("data.bin"), {});
  testsupport::write_file(dir.file("audio.bin"), {});
  std::filesystem::resize_file(dir.file("data.bin"), 5000u * 2352u);
  std::filesystem::resize_file(dir.file("audio.bin"), 1000u * 2352u);
  testsupport::write_text(dir.file("two.cue"), "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  cdrom_init(dir.file("two.cue").c_str());
  ASSERT_EQ(cdrom_has_disc(), 1);
  struct Case {
    uint8_t track;
    uint8_t mm, ss;
  } cases[] = {{0x00, 0x01, 0x22}, {0xAA, 0x01, 0x22}, {0x01, 0x00, 0x02}, {0x02, 0x01, 0x08}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "track " << std::hex << int(k.track));
    EXPECT_EQ(issue(0x14, {k.track}), (std::vector<uint8_t>{0x02, k.mm, k.ss}));
  }
  cdrom_init("");
}

} // namespace
