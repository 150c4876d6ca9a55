// The controller's diagnostic records: the trace ring, the command history, the last-sector copy,
// the timing records and the timing report, over a disc made by discmaker.py.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cdrom/cdrom_diag.h"
#include "core/env_switches.h"
#include "cdrom_ports.h"
#include "disc_fixtures.h"

namespace {

using namespace cdromtest;

// Drives the controller through its ports, then reads back what it recorded about itself and
// compares that with hand-worked numbers or with bytes of the disc image. SetUp builds and mounts
// a disc from one 8,192-byte patterned file at divisor 1. The image kept in iso holds only user
// data, so LBA n starts at byte n * 2,048 and a copied sector can be checked directly. TearDown
// undoes the forced trace and closes the disc, as both would otherwise reach the next test.
class CdromDiag : public CdromRegs {
 protected:
  void SetUp() override {
    CdromRegs::SetUp();
    const std::string src = dir.file("src");
    std::filesystem::create_directories(src);
    std::vector<uint8_t> file(4 * 2048);
    for (size_t i = 0; i < file.size(); i++)
      file[i] = (uint8_t)(i * 11 + 3);
    testsupport::write_file(src + "/DATA.BIN", file);
    disc = discfixtures::make_disc(dir, src, "DIAGTEST");
    ASSERT_FALSE(disc.iso.empty());
    iso = testsupport::read_file(disc.iso);
    cdrom_init(disc.cue.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    cdrom_set_speed(1);
    // The tests check absolute counts, such as 70,000 records or 1 command, so the trace and the
    // history must both start from zero, after the mount.
    cdrom_debug_set_trace(1);
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
  }
  void TearDown() override {
    // -1 drops the forced setting and lets PSX_CD_TRACE decide again.
    cdrom_debug_set_trace(-1);
    cdrom_init("");
  }

  // The member "key":<number> of a JSON text, or the text after it for arrays.
  static std::string member(const std::string &json, const std::string &key) {
    // The quotes and the colon make whole names match, so a key that is part of a longer one is
    // not found by mistake.
    const std::string k = "\"" + key + "\":";
    const size_t at = json.find(k);
    if (at == std::string::npos)
      return "?";
    const size_t from = at + k.size();
    // An array runs to its closing bracket, because its own commas would cut it short; a number
    // stops at the next comma. Without a later comma, end is npos and the rest of the text is
    // returned.
    const size_t end = json[from] == '[' ? json.find(']', from) + 1 : json.find(',', from);
    return json.substr(from, end - from);
  }
  static std::string stats() {
    char buf[2048];
    cdrom_timing_stats_json(buf, sizeof buf);
    return buf;
  }

  testsupport::TempDir dir;
  discfixtures::Made disc;
  std::vector<uint8_t> iso;
};

TEST_F(CdromDiag, TraceRingKeepsTheNewest65536) {
  // Each index read makes one record. 70,000 are 4,464 more than the ring holds, so records 0 to
  // 4,463 are overwritten.
  for (int i = 0; i < 70000; i++)
    cdrom_read(kIndex);
  const CdromTraceRecord *ring = nullptr;
  ASSERT_EQ(cdrom_debug_get_trace(&ring), 70000u);
  ASSERT_NE(ring, nullptr);
  // Record n lives in slot n mod 65,536: slot 4,463 was overwritten by record 69,999.
  EXPECT_EQ(ring[4463].seq, 69999u);
  EXPECT_EQ(ring[4464].seq, 4464u); // the oldest record kept
  EXPECT_EQ(ring[4463].kind, 'R');
  EXPECT_EQ(ring[4463].address, (int32_t)kIndex);
  EXPECT_EQ(ring[4463].extra, 1);
  EXPECT_EQ(snap().seq, 70000u);
  cdrom_debug_clear_trace();
  EXPECT_EQ(cdrom_debug_get_trace(&ring), 0u);
  // Clearing wipes the slots as well as the count: this one held 69,999 before.
  EXPECT_EQ(ring[4463].seq, 0u);
}

// The trace ring is off in normal play: PSX_CD_TRACE (read at the first record) or the debug
// server turns it on. The command history records either way.
TEST_F(CdromDiag, TraceRingRecordsOnlyWhenAskedFor) {
  for (const char *value : {"", "0", "1"}) {
    setenv("PSX_CD_TRACE", value, 1);
    psx_env_reset();
    // SetUp forced the trace on, which would hide the variable. The switches are reset first so
    // that the changed value is read afresh.
    cdrom_debug_set_trace(-1);
    cdrom_debug_clear_trace();
    const uint64_t commands = cdrom_debug_get_command_history(nullptr);
    setloc(16);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr) > 0, value[0] == '1') << "'" << value << "'";
    EXPECT_GT(cdrom_debug_get_command_history(nullptr), commands);
  }
  unsetenv("PSX_CD_TRACE");
  psx_env_reset();
}

TEST_F(CdromDiag, TraceAndHistoryOfACommand) {
  setloc(16);
  const CdromTraceRecord *ring = nullptr;
  // n counts the records made, not the slots. It can bound the loop because one Setloc stays far
  // below 65,536 records.
  const uint64_t n = cdrom_debug_get_trace(&ring);
  // Three parameter writes and the command write, each with its index write, then the command.
  bool executed = false;
  for (uint64_t i = 0; i < n; i++)
    if (ring[i].kind == 'C') {
      executed = true;
      EXPECT_EQ(ring[i].value, 0x02);
      EXPECT_EQ(ring[i].address, 0);
    }
  EXPECT_TRUE(executed);
  const CdromCommandRecord *hist = nullptr;
  // The parameter writes and the acknowledge add nothing to this history: one Setloc is one entry.
  ASSERT_EQ(cdrom_debug_get_command_history(&hist), 1u);
  EXPECT_EQ(hist[0].kind, 'C');
  EXPECT_EQ(hist[0].cmd, 0x02);
  ASSERT_EQ(hist[0].param_count, 3);
  const uint8_t want[16] = {0x00, 0x02, 0x16}; // 16 + 150 = 00:02:16, zeros beyond the count
  EXPECT_EQ(std::memcmp(hist[0].params, want, 16), 0);
  // The clock still stands where the command was taken, since issue() reads the response and
  // acknowledges it without running any cycles.
  EXPECT_EQ(hist[0].cycle, psx_cycle_count);
}

TEST_F(CdromDiag, LastSectorCopyStopsAtItsSize) {
  ASSERT_TRUE(first_sector(0x80, 16));
  uint8_t out[100];
  // The fill shows an overrun: 2,048 - 2,040 leaves 8 bytes to copy although 100 are asked for, so
  // out[8] must keep 0xCC.
  std::memset(out, 0xCC, sizeof out);
  CdromLastSectorInfo info{};
  EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 100, out, &info), 8u);
  EXPECT_EQ(std::memcmp(out, iso.data() + 16 * 2048 + 2040, 8), 0);
  EXPECT_EQ(out[8], 0xCC);
  EXPECT_EQ(info.lba, 16);
  EXPECT_EQ(info.size, 2048);
  EXPECT_EQ(info.slot_has_data, 1);
  // An offset equal to the size leaves nothing to copy. A null buffer gives 0 too, while a null
  // info does not stop the copy.
  EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 1, out, nullptr), 0u);
  EXPECT_EQ(cdrom_debug_copy_last_sector(0, 4, nullptr, &info), 0u);
  EXPECT_EQ(cdrom_debug_copy_last_sector(0, 4, out, nullptr), 4u);
  EXPECT_EQ(std::memcmp(out, iso.data() + 16 * 2048, 4), 0);
}

TEST_F(CdromDiag, SectorHistoryCapturesTheFirstBytes) {
  // SetUp does not clear this history, and the count below must be exactly 1.
  cdrom_debug_clear_sector_history();
  ASSERT_TRUE(first_sector(0x80, 17));
  const CdromSectorRecord *hist = nullptr;
  ASSERT_EQ(cdrom_debug_get_sector_history(&hist), 1u);
  EXPECT_EQ(hist[0].lba, 17);
  EXPECT_EQ(hist[0].length, 2048);
  EXPECT_EQ(hist[0].entered_ring, 1);
  EXPECT_EQ(hist[0].kept_out, 0);
  // The record keeps 128 bytes of the 2,048 that length reports, so a comparison must stop at
  // captured.
  EXPECT_EQ(hist[0].captured, 128);
  EXPECT_EQ(std::memcmp(hist[0].data, iso.data() + 17 * 2048, 128), 0);
}

TEST_F(CdromDiag, TimingRecordsStayFor4096Sectors) {
  issue(0x0E, {0x80});
  setloc(16);
  const uint64_t before = cdrom_timing_total();
  issue(0x06);
  // Half a double-speed sector period a step. Nothing acknowledges the data ready interrupts; at
  // divisor 1 the stream does not wait for that.
  for (int i = 0; i < 10000 && cdrom_timing_total() < before + 4100; i++)
    run(225792 / 2);
  ASSERT_GE(cdrom_timing_total(), before + 4100);
  const uint64_t total = cdrom_timing_total();
  CdromTimingRecord r{};
  // The last 4,096 records can be read: with a total of 4,100 those are 4 to 4,099, so 3 is gone
  // and 4,100 is not made yet.
  EXPECT_EQ(cdrom_timing_record(total - 4097, &r), 0);
  ASSERT_EQ(cdrom_timing_record(total - 4096, &r), 1);
  EXPECT_EQ(r.seq, total - 4096);
  EXPECT_EQ(cdrom_timing_record(total - 1, &r), 1);
  EXPECT_EQ(cdrom_timing_record(total, &r), 0);
  // r still holds record total - 1, as the refused call above must not change it.
  EXPECT_NE(r.flags & 0x01, 0); // it entered the ring
  // Every record since the reset is counted; those overwritten are reported as dropped.
  const std::string j = stats();
  EXPECT_EQ(member(j, "dropped"), std::to_string(total - 4096));
}

TEST_F(CdromDiag, ALateSectorFallsInItsBin) {
  struct Case {
    uint32_t late;
    const char *bins;
  } cases[] = {
      {0, "[1,0,0,0,0]"}, {64, "[0,1,0,0,0]"}, {100, "[0,0,1,0,0]"}, {1025, "[0,0,0,1,0]"}, {5001, "[0,0,0,0,1]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.late);
    // A fresh drive for each case ends the stream the last one left running.
    cdrom_init(disc.cue.c_str());
    cdrom_set_speed(1);
    issue(0x0E, {0x80});
    setloc(16);
    issue(0x06);
    // Reset after ReadN, so that the one sector to come is all the report counts.
    cdrom_timing_reset();
    const int32_t d = snap().read_delay;
    ASSERT_GT(d, 0);
    // One call carries the clock past the deadline, so the drive finds the sector c.late cycles
    // overdue. Even 5,001 is far below the 225,792-cycle period, so no second sector falls due.
    run((uint32_t)d + c.late); // the step runs c.late cycles after its deadline
    const std::string j = stats();
    EXPECT_EQ(member(j, "records"), "1");
    EXPECT_EQ(member(j, "data_sectors"), "1");
    EXPECT_EQ(member(j, "late_bins"), c.bins);
    EXPECT_EQ(member(j, "schedule_late"), c.late ? "1" : "0");
    EXPECT_EQ(member(j, "schedule_exact"), c.late ? "0" : "1");
    EXPECT_EQ(member(j, "late_cycles_max"), std::to_string(c.late));
    EXPECT_EQ(member(j, "irq_armed"), "1");
    EXPECT_EQ(member(j, "arm_delay_max"), "0");
    EXPECT_EQ(member(j, "data_span_cycles"), std::to_string(c.late));
    EXPECT_EQ(member(j, "read_start_count"), "0"); // the read began before the reset
  }
  char small[8] = "xxxxxxx";
  // A size of 0 must leave the text untouched, and a null buffer must be accepted whatever size
  // comes with it.
  cdrom_timing_stats_json(small, 0);
  EXPECT_STREQ(small, "xxxxxxx");
  cdrom_timing_stats_json(nullptr, 100);
}

TEST_F(CdromDiag, ExposureAndProbesAreReported) {
  issue(0x0E, {0x80});
  setloc(16);
  // Reset before ReadN this time, so the start of the read is counted.
  cdrom_timing_reset();
  issue(0x06);
  ASSERT_NE(run_until_flag(1, 2000000), 0u);
  i_stat = 0;
  ASSERT_NE(run_until_line2(10000), 0u);
  const std::string j = stats();
  EXPECT_EQ(member(j, "intc_exposed"), "1");
  EXPECT_EQ(member(j, "exposure_delay_max"), "5000"); // line 2 follows the flag by 5,000 cycles
  EXPECT_EQ(member(j, "read_start_count"), "1");
  EXPECT_EQ(member(j, "stream_starts"), "1");
  EXPECT_EQ(member(j, "read_start_cycles"), member(j, "latency_upper_cycles"));
}

} // namespace
