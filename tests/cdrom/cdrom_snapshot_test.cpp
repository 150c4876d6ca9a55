// Snapshot section 11 through the controller's ports: its size in every state, identical bytes for
// one state, deadlines restored relative to the restore cycle, a read resumed from the stored
// sector, and sections the controller could not live with refused unchanged.
#include <cstring>
#include <filesystem>
#include <string>

#include "cdrom_ports.h"
#include "disc_fixtures.h"

namespace {

using namespace cdromtest;

constexpr uint32_t kBytes = 4939;
constexpr uint32_t kOlderBytes = 4931; // before the main loop's deadline and the head position

std::vector<uint8_t> section() {
  std::vector<uint8_t> v(kBytes);
  EXPECT_EQ(cdrom_snapshot_write(v.data()), 1);
  return v;
}

void put32(std::vector<uint8_t> &v, size_t off, uint32_t x) {
  for (int i = 0; i < 4; ++i)
    v[off + (size_t)i] = (uint8_t)(x >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t> &v, size_t off) {
  return (uint32_t)v[off] | v[off + 1] << 8 | v[off + 2] << 16 | (uint32_t)v[off + 3] << 24;
}

class CdromSnapshot : public CdromRegs {
 protected:
  void TearDown() override { cdrom_init(nullptr); }
};

TEST_F(CdromSnapshot, SizeIsFixedAndOneStateGivesOneSetOfBytes) {
  EXPECT_EQ(cdrom_snapshot_bytes(), kBytes);
  command(0x0A); // Init: a second response pending, an interrupt on its way to the line
  EXPECT_EQ(cdrom_snapshot_bytes(), kBytes);
  const std::vector<uint8_t> a = section(), b = section();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[1], snap().stat_reg) << "stat_reg at offset 1";
  EXPECT_EQ(a[4], 3) << "irq_flag: the acknowledge";
  EXPECT_EQ(get32(a, 17), 5000u) << "cycles until the interrupt reaches the line";
  EXPECT_EQ(get32(a, 4892), 1u) << "pending.active";
}

TEST_F(CdromSnapshot, DeadlinesCountFromTheRestoreCycle) {
  command(0x0A);
  run(6000);
  ack(0x07);
  // 1,000 cycles before the second response.
  const uint64_t due_left = get32(section(), 4896);
  ASSERT_GT(due_left, 1000u);
  run((uint32_t)(due_left - 1000));
  const std::vector<uint8_t> snap = section();
  ASSERT_EQ(get32(snap, 4896), 1000u);

  cdrom_init(nullptr);
  psx_cycle_count += 12345678; // restored at a quite different time
  ASSERT_EQ(cdrom_snapshot_read(snap.data(), kBytes), 1);
  EXPECT_EQ(section(), snap);
  run(999);
  EXPECT_EQ(flag(), 0) << "the second response came early";
  run(1);
  EXPECT_EQ(flag(), 2) << "the second response is due 1,000 cycles after the restore";
}

TEST_F(CdromSnapshot, RefusedSectionsChangeNothing) {
  command(0x0A);
  const std::vector<uint8_t> good = section();
  run(100);
  const std::vector<uint8_t> running = section();
  struct Case {
    const char *name;
    size_t off;
    uint32_t value;
  } cases[] = {
      {"param_count 17", 37, 17},
      {"response_count 17", 61, 17},
      {"response_read past the count", 57, 9},
      {"last_sector_size 2341", 4761, 2341},
      {"instant budget 0", 4887, 0},
      {"instant budget 4097", 4887, 4097},
      {"queued param_count 17", 4921, 17},
      // The playing position counts on from the stored one (reports add the 150-sector lead-in):
      // one that no MSF address can name is refused before it can overflow.
      {"cdda_lba near INT32_MAX", 4836, 0x7FFFFFF0u},
      {"cdda_lba INT32_MIN", 4836, 0x80000000u},
      {"cdda_lba past the last MSF", 4836, 449851},
      {"cdda_lba before the lead-in", 4836, (uint32_t)-151},
      {"cdda_track INT32_MAX", 4832, 0x7FFFFFFFu},
      {"cdda_track 100", 4832, 100},
      {"cdda_track -1", 4832, 0xFFFFFFFFu},
      {"head_lba past the last MSF", 4935, 449851},
      {"head_lba before the lead-in", 4935, (uint32_t)-151},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = good;
    put32(bad, c.off, c.value);
    EXPECT_EQ(cdrom_snapshot_read(bad.data(), kBytes), 0) << c.name;
    EXPECT_EQ(section(), running) << c.name;
  }
  EXPECT_EQ(cdrom_snapshot_read(good.data(), kBytes - 1), 0);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(cdrom_snapshot_read(longer.data(), kBytes + 1), 0);
  EXPECT_EQ(cdrom_snapshot_read(nullptr, kBytes), 0);
  EXPECT_EQ(section(), running);

  // The ends of the playing position's range are taken as stored.
  for (int32_t lba : {-150, 0, 449850}) {
    std::vector<uint8_t> edge = good;
    put32(edge, 4836, (uint32_t)lba);
    put32(edge, 4832, 99);
    ASSERT_EQ(cdrom_snapshot_read(edge.data(), kBytes), 1) << lba;
    const std::vector<uint8_t> now = section();
    EXPECT_EQ(get32(now, 4836), (uint32_t)lba);
    EXPECT_EQ(get32(now, 4832), 99u);
  }

  // A slot size past the sector restores an empty current slot.
  std::vector<uint8_t> big = good;
  put32(big, 2413, 5000);
  put32(big, 2405, 7);
  ASSERT_EQ(cdrom_snapshot_read(big.data(), kBytes), 1);
  const std::vector<uint8_t> now = section();
  EXPECT_EQ(get32(now, 2413), 0u);
  EXPECT_EQ(get32(now, 2405), 0u);
  EXPECT_EQ(get32(now, 2409), 0u);
}

class CdromSnapshotRead : public CdromRegs {
 protected:
  void SetUp() override {
    CdromRegs::SetUp();
    cdrom_set_instant_rate(32);
    const std::string src = dir.file("src");
    std::filesystem::create_directories(src);
    std::vector<uint8_t> file(8 * 2048);
    for (size_t i = 0; i < file.size(); i++)
      file[i] = (uint8_t)(i * 13 + i / 2048);
    testsupport::write_file(src + "/DATA.BIN", file);
    disc = discfixtures::make_disc(dir, src, "SNAPTEST");
    ASSERT_FALSE(disc.iso.empty());
    cdrom_init(disc.iso.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
  }
  void TearDown() override { cdrom_init(nullptr); }

  std::vector<uint8_t> data(int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; i++)
      out.push_back((uint8_t)cdrom_read(kParam));
    return out;
  }

  static uint8_t snap_stat() { return snap().stat_reg; }

  testsupport::TempDir dir;
  discfixtures::Made disc;
};

// A command the main loop has not taken yet is taken at the same distance after a restore; the
// older form of the section, without that deadline and the head position, still loads: its
// waiting command is taken at once, and the head rests after the last sector read.
TEST_F(CdromSnapshot, MainLoopDeadlineAndTheOlderForm) {
  send(0x01);
  run(1000);
  const std::vector<uint8_t> snap = section();
  ASSERT_EQ(get32(snap, 4931), 0x5CF4u - 1000) << "the main loop's deadline";
  cdrom_init(nullptr);
  psx_cycle_count += 4242;
  ASSERT_EQ(cdrom_snapshot_read(snap.data(), kBytes), 1);
  EXPECT_EQ(section(), snap);
  EXPECT_EQ(run_until_taken(), 0x5CF4u - 1000);
  EXPECT_EQ(flag(), 3);

  std::vector<uint8_t> older(snap.begin(), snap.begin() + kOlderBytes);
  put32(older, 4757, 40); // last_sector_lba
  cdrom_init(nullptr);
  ASSERT_EQ(cdrom_snapshot_read(older.data(), kOlderBytes), 1);
  const std::vector<uint8_t> now = section();
  EXPECT_EQ(get32(now, 4935), 41u) << "the head rests after the last sector";
  EXPECT_LE(run_until_taken(), 1u) << "the waiting command is taken at the next step";
  EXPECT_EQ(flag(), 3);
  EXPECT_EQ(cdrom_snapshot_read(older.data(), kOlderBytes - 1), 0);
}

// A snapshot taken between two sectors of a read: restored later, the read goes on with the same
// sectors and bytes as the run that was not interrupted.
TEST_F(CdromSnapshotRead, AReadGoesOnFromTheSnapshot) {
  ASSERT_TRUE(first_sector(0x80, 20));
  reg(kReqIndex0, 0, 0x80); // the sector into the data port
  const std::vector<uint8_t> head = data(100);
  const std::vector<uint8_t> snap = section();
  EXPECT_EQ(get32(snap, 4803), 1u) << "reading";

  auto rest = [&] {
    std::vector<uint8_t> out = data(300);
    ack(0x07);
    EXPECT_NE(run_until_flag(1, 2000000), 0u);
    reg(kReqIndex0, 0, 0x80);
    const std::vector<uint8_t> next = data(64);
    out.insert(out.end(), next.begin(), next.end());
    return out;
  };
  const uint64_t t0 = psx_cycle_count;
  const std::vector<uint8_t> straight = rest();
  const uint64_t took = psx_cycle_count - t0;

  psx_cycle_count += 777777;
  ASSERT_EQ(cdrom_snapshot_read(snap.data(), kBytes), 1);
  const uint64_t t1 = psx_cycle_count;
  EXPECT_EQ(rest(), straight);
  EXPECT_EQ(psx_cycle_count - t1, took) << "the next sector came at the same distance";
  EXPECT_NE(head, std::vector<uint8_t>(100, 0));
}

// A snapshot that saw the shell open with an error (a disc being swapped) recloses it on a disc
// 67,737,600 cycles after the restore; the shell-open bit alone closes it at once.
TEST_F(CdromSnapshotRead, AnOpenShellRecloses) {
  std::vector<uint8_t> snap = section();
  snap[1] = 0x11;
  ASSERT_EQ(cdrom_snapshot_read(snap.data(), kBytes), 1);
  run(67737599);
  EXPECT_EQ(snap_stat() & 0x10, 0x10) << "still open";
  run(1);
  EXPECT_EQ(snap_stat(), 0x12) << "closed on the disc, motor on";
  snap[1] = 0x10;
  ASSERT_EQ(cdrom_snapshot_read(snap.data(), kBytes), 1);
  run(100000000);
  EXPECT_EQ(snap_stat(), 0x10) << "no reclose without the error bit";
}

} // namespace
