// The debug server's device commands over real sockets: the CD-ROM controller reading a disc
// made by tools/discmaker.py, its histories, trace and DMA log; the load switches; the SPU keyed
// through its registers; the audio trace and its WAV dumps; the controller port with a pad and
// memory cards; injected input and its route; the BIOS event table in guest RAM; interrupts,
// DMA, the GTE, and the parity, device and hardware event traces.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/psx_cycles.h"
#include "core/sio/memcard.h"
#include "core/sio/sio.h"
#include "debug/audio_trace.h"
#include "debug/debug_cmd_devices.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/parity_trace.h"
#include "platform/platform.h"
#include "spu/spu.h"
#include "tests/cdrom/disc_fixtures.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/served.h"
#include "app/services_fill.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "DebugDevices_funcs.h"

namespace {

using jsonlite::Value;

// The index last written to kCdIndex decides which register answers behind the other three
// addresses, so an access to them makes sense only together with the index that was set before it.
constexpr uint32_t kCdIndex = 0x1F801800, kCdCmd = 0x1F801801, kCdParam = 0x1F801802, kCdFlag = 0x1F801803;

// Tens go to the high nibble and units to the low one: 16 gives 1 << 4 | 6 = 0x16. The result is
// valid BCD for 0 to 99; 100 would give 0xA0.
uint8_t bcd(int v) { return (uint8_t)((v / 10) << 4 | v % 10); }

// The CD-ROM controller driven through its ports, as the guest's driver would.
struct Drive {
  // Selects the index and then writes the port, in that order, because the index decides where the
  // value lands. The index stays selected afterwards, so later accesses must not assume index 0.
  static void reg(uint32_t port, uint8_t index, uint8_t v) {
    cdrom_write(kCdIndex, index);
    cdrom_write(port, v);
  }
  // Reads the interrupt flag register, which needs index 1. The low three bits carry the response
  // type: 1 for data ready, 2 for complete, 3 for acknowledge, 0 for nothing pending.
  static uint8_t flag() {
    cdrom_write(kCdIndex, 1);
    return (uint8_t)(cdrom_read(kCdFlag) & 7);
  }
  // Writing ones to the three flag bits clears them. The controller holds back its next response
  // until the current one is acknowledged, so a wait that is not followed by this call stalls the
  // sequence.
  static void ack() { reg(kCdFlag, 1, 0x07); }
  // Moves the global cycle count and the controller by the same n, which keeps the two clocks in
  // step. The controller takes 32 bits, so n has to fit in them.
  static void run(uint64_t n) {
    psx_cycle_count += n;
    cdrom_advance((uint32_t)n);
  }
  // Polls the flag and jumps from one controller event to the next instead of stepping single
  // cycles. It acknowledges nothing: on true the response is still pending, and the caller has to
  // drain and acknowledge it. On false the whole limit has been spent.
  static bool run_until_flag(uint8_t irq, uint64_t limit = 4000000) {
    const uint64_t end = psx_cycle_count + limit;
    while (psx_cycle_count < end) {
      if (flag() == irq) return true;
      uint64_t n = cdrom_cycles_to_event();
      // An event due right now would give a step of zero and the loop would never reach its end,
      // so at least one cycle is run.
      if (n == 0) n = 1;
      // A next event beyond the limit is cut to the cycles left. With 100 cycles remaining and an
      // event 500 away, 100 are run and the clock stops exactly at end.
      if (n > end - psx_cycle_count) n = end - psx_cycle_count;
      run(n);
    }
    // The last step may have raised the flag just as the limit was reached, after the loop's own
    // test, so it is looked at once more.
    return flag() == irq;
  }
  // Bit 5 of the status byte says that the response FIFO still holds bytes, and each read of
  // kCdCmd takes one out. Emptying it here keeps an old response from being read as part of the
  // next one.
  static void drain() {
    while (cdrom_read(kCdIndex) & 0x20) cdrom_read(kCdCmd);
  }
  // Sends one command and consumes its first response, the acknowledge. The result of the wait is
  // not passed on, so a command that never answers shows up later, in what the caller expects. A
  // second response, such as the one of Pause, is left to the caller.
  static void issue(uint8_t cmd, std::vector<uint8_t> params = {}) {
    // The parameters must be in their FIFO before the command byte is written, because that write
    // starts the command with whatever the FIFO holds.
    for (uint8_t p : params) reg(kCdParam, 0, p);
    reg(kCdCmd, 0, cmd);
    run_until_flag(3);
    drain();
    ack();
  }
  // Setmode 0, Setloc and ReadN, then n data-ready sectors taken through channel 3 into RAM at
  // dest, and a Pause.
  static int read_sectors(int lba, int n, uint32_t dest) {
    // Mode 0 selects sectors of 2048 data bytes, which is what the 512-word transfers below count
    // on.
    issue(0x0E, {0x00});
    // Disc time starts 150 sectors before LBA 0. LBA 16 becomes 166: 166 / 4500 = 0 minutes, 166 /
    // 75 % 60 = 2 seconds, 166 % 75 = 16 frames, so Setloc receives 00:02:16 in BCD.
    const int a = lba + 150;
    issue(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
    issue(0x06);
    int got = 0;
    for (int i = 0; i < n; ++i) {
      // If no sector arrives within the limit the loop ends early, and the short count returned
      // tells the caller so. The Pause below is sent in that case too.
      if (!run_until_flag(1)) break;
      drain();
      ack();
      reg(kCdFlag, 0, 0x80);  // BFRD: the sector into the data FIFO
      // Each sector gets its own 2048 bytes of RAM. From 0x00100000, sector 1 lands at 0x00100800
      // and sector 4 at 0x00102000, addresses that the load log test checks.
      dma_write(DMA_REG_BASE + 0x30, dest + 2048u * (uint32_t)i);
      dma_write(DMA_REG_BASE + 0x34, 0x00010200u);  // 512 words in one block
      dma_write(DMA_REG_BASE + 0x38, 0x11000000u);  // start, trigger, device to RAM
      // Waits for the channel to drop its busy bit, with a bound of 10000 steps so that a stuck
      // transfer cannot hang the test.
      for (int k = 0; k < 10000 && (dma_read(DMA_REG_BASE + 0x38) & DMA_CHCR_BUSY); ++k) {
        // The step reaches to the DMA unit's next internal event. The values 0 and 0xFFFFFFFF give
        // no usable distance, so a single cycle is taken instead.
        const uint32_t d = dma_cycles_to_internal_event();
        dma_advance(d == 0 || d == 0xFFFFFFFFu ? 1 : d);
      }
      // Withdraws the data request, so that the next pass raises it anew for its own sector.
      reg(kCdFlag, 0, 0x00);
      ++got;
    }
    issue(0x09);  // Pause
    // Pause answers twice. issue() has taken the acknowledge, and the completion, type 2, is
    // consumed here so that no response is left pending for whatever drives the controller next.
    run_until_flag(2);
    drain();
    ack();
    return got;
  }
};

// Base of the fixtures below. It turns a request into parsed JSON, where tests read fields, while
// ask() serves those that compare the reply byte for byte, line endings included.
class Devices : public Served {
 protected:
  // A reply that does not parse is recorded as a failure without ending the test, and the value is
  // returned as the parser left it. The message quotes at most 400 characters, since a dump can be
  // very long.
  Value json(const std::string &request) {
    const std::string reply = ask(request);
    Value v;
    jsonlite::Parser p(reply);
    EXPECT_TRUE(p.parse(&v)) << p.error() << " in " << reply.substr(0, 400);
    return v;
  }
  // Gives one number per entry in reply order, so a single comparison with an expected vector
  // checks count, order and content together.
  static std::vector<double> nums(const Value &list, const char *key) {
    std::vector<double> out;
    for (const Value &e : list.items) out.push_back(e[key].num);
    return out;
  }
};

// ---- the CD-ROM controller over a real disc -------------------------------------------------

class CdromOnDisc : public Devices {
 protected:
  // Builds a small disc, resets clock, interrupts and DMA, and reads five sectors, so that each
  // test starts with a known history in the recorders. The order matters: the histories are
  // cleared after cdrom_init and before the read.
  void SetUp() override {
    Devices::SetUp();
    const std::string src = discs_.file("src");
    mkdir(src.c_str(), 0755);
    const std::string cnf = "BOOT = cdrom:\\PSX.EXE;1\r\n";
    testsupport::write_file(src + "/SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end()));
    // 64 sectors of one repeated byte give the disc a data file beside the boot configuration.
    testsupport::write_file(src + "/DATA.BIN", std::vector<uint8_t>(64 * 2048, 0x5A));
    disc_ = discfixtures::make_disc(discs_, src, "DBGDISC");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without an
    // image.
    ASSERT_FALSE(disc_.cue.empty());
    on_emu([this] {
      psx_cycles_reset_for_boot();
      // The clock starts at a small known value instead of whatever the earlier test left behind.
      psx_cycle_count = 1000;
      i_stat = 0;
      dma_init();
      // The value 0x08888888 sets the top bit of the seven nibbles, one per DMA channel, and that
      // bit is the channel's enable. Without the one of channel 3, the sector transfers would not
      // start.
      dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
      cdrom_init(disc_.cue.c_str());
      // The three recorders are emptied here, so that their first entries come from the commands
      // and sectors of the read below.
      cdrom_debug_clear_trace();
      cdrom_debug_clear_command_history();
      cdrom_debug_clear_sector_history();
      // Reads LBA 16 to 20 into 0x00100000 up to 0x001027FF, which is 5 * 2048 = 0x2800 bytes.
      read_ = Drive::read_sectors(16, 5, 0x00100000u);
    });
    // The tests rely on five sectors being present, so a shorter read stops here instead of
    // failing in each later comparison.
    ASSERT_EQ(read_, 5);
  }
  void TearDown() override {
    // The controller is set up afresh while discs_ still exists, before the fixture's members are
    // destroyed.
    on_emu([] { cdrom_init(""); });
    Devices::TearDown();
  }
  // Holds both the source folder and the image made from it, and has to outlive the controller's
  // use of the cue file.
  testsupport::TempDir discs_;
  discfixtures::Made disc_;
  // Sectors delivered by the read in SetUp. It is written inside the on_emu call and checked after
  // it.
  int read_ = 0;
};

// Checks order, stored bytes, selection by LBA, the count limit and clearing, in that sequence,
// because the clear at the end removes the records the earlier steps need.
TEST_F(CdromOnDisc, SectorHistoryNewestFirstWithTheLbaAsNumberOrHexText) {
  Value all = json(R"({"cmd":"cdrom_sector_history","id":1})");
  EXPECT_EQ(all["oldest"].num, 0);
  ASSERT_GE(all["total"].num, 5);
  std::vector<double> lbas = nums(all["entries"], "lba");
  // Guards the begin() + 5 below. The front five entries are compared, so older ones behind them
  // would not disturb the test.
  ASSERT_GE(lbas.size(), 5u);
  EXPECT_EQ(std::vector<double>(lbas.begin(), lbas.begin() + 5), (std::vector<double>{20, 19, 18, 17, 16}));
  EXPECT_EQ(all["emitted"].num, (double)lbas.size());
  // The primary volume descriptor at LBA 16: type 1, "CD001".
  const Value *pvd = nullptr;
  for (const Value &e : all["entries"].items)
    if (e["lba"].num == 16) pvd = &e;
  // The pointer refers to an entry inside all, so all has to stay alive and unchanged while pvd is
  // in use.
  ASSERT_NE(pvd, nullptr);
  EXPECT_EQ((*pvd)["hex"].str.substr(0, 12), "014344303031");
  // A record keeps the first 128 bytes of its sector, printed as two hexadecimal digits each,
  // hence 256 characters.
  EXPECT_EQ((*pvd)["bytes_len"].num, 128);
  EXPECT_EQ((*pvd)["hex"].str.size(), 256u);

  // A bare number is decimal and a string is hexadecimal, with or without 0x. So "11" selects LBA
  // 17, while "17" means 0x17 = 23, which was not read and selects nothing.
  struct Case {
    const char *lba;
    double want;  // the LBA selected, or -1 for none
  } cases[] = {{"17", 17}, {"\"0x11\"", 17}, {"\"11\"", 17}, {"\"17\"", -1}, {"18", 18}, {"\"12\"", 18}};
  for (const Case &c : cases) {
    Value v = json(std::string(R"({"cmd":"cdrom_sector_history","id":2,"lba":)") + c.lba + "}");
    if (c.want < 0) {
      EXPECT_TRUE(v["entries"].items.empty()) << c.lba;
      EXPECT_EQ(v["emitted"].num, 0) << c.lba;
    } else {
      // Each LBA was read once since the history was cleared, so a match yields exactly one entry.
      ASSERT_EQ(v["entries"].items.size(), 1u) << c.lba;
      EXPECT_EQ(v["entries"].items[0]["lba"].num, c.want) << c.lba;
    }
  }
  Value two = json(R"({"cmd":"cdrom_sector_history","id":3,"count":2})");
  // A count limits the list from its newest end, which leaves the last two sectors read.
  EXPECT_EQ(nums(two["entries"], "lba"), (std::vector<double>{20, 19}));

  EXPECT_EQ(ask(R"({"cmd":"cdrom_sector_history_clear","id":4})"), "{\"id\":4,\"ok\":true}\n");
  Value none = json(R"({"cmd":"cdrom_sector_history","id":5})");
  // The clear resets the running total as well as the list.
  EXPECT_EQ(none["total"].num, 0);
  EXPECT_TRUE(none["entries"].items.empty());
}

// Shows that the walk checks each record's own number against the one its slot should hold, and
// that a mismatch does not use up the requested count.
TEST_F(CdromOnDisc, CommandHistorySkipsOverwrittenSlotsWithoutCountingThem) {
  Value all = json(R"({"cmd":"cdrom_command_history","id":1})");
  const double total = all["total"].num;
  // The read sent four commands: Setmode, Setloc, ReadN and Pause.
  ASSERT_GE(total, 4);
  // Newest first: the Pause, then the ReadN, the Setloc with its three parameters, the Setmode.
  std::vector<std::string> cmds;
  for (const Value &e : all["entries"].items) cmds.push_back(e["cmd"].str);
  ASSERT_GE(cmds.size(), 4u);
  EXPECT_EQ(cmds[0], "0x09");
  // Counted from the newest, Pause is entry 0, ReadN entry 1 and Setloc entry 2.
  const Value &setloc = all["entries"].items[2];
  EXPECT_EQ(setloc["cmd"].str, "0x02");
  EXPECT_EQ(setloc["kind"].str, "exec");
  ASSERT_EQ(setloc["params"].items.size(), 3u);
  EXPECT_EQ(setloc["params"].items[0].str, "0x00");
  EXPECT_EQ(setloc["params"].items[1].str, "0x02");  // 00:02:16 for LBA 16
  EXPECT_EQ(setloc["params"].items[2].str, "0x16");

  // The newest record's slot now holds a foreign number: the walk passes it by and still lists
  // three records.
  on_emu([&] {
    // The history is handed out as a pointer to const. The cast below writes into the ring itself
    // in order to plant the mismatch.
    const CdromCommandRecord *ring = nullptr;
    const uint64_t n = cdrom_debug_get_command_history(&ring);
    // Record number s lives in slot s modulo the ring size, so n - 1 finds the newest. The number
    // n + 12345 differs from the one the walk looks for there.
    const_cast<CdromCommandRecord *>(ring)[(n - 1) % CDROM_HISTORY_SIZE].seq = n + 12345;
  });
  Value three = json(R"({"cmd":"cdrom_command_history","id":2,"count":3})");
  ASSERT_EQ(three["entries"].items.size(), 3u);
  // Record total - 1 is passed over, so the three listed begin at total - 2. Had the skipped slot
  // counted, two records would have come back.
  EXPECT_EQ(nums(three["entries"], "seq"), (std::vector<double>{total - 2, total - 3, total - 4}));
  EXPECT_EQ(three["emitted"].num, 3);

  // The frame bound lies far above the frames of this short run, so the filter leaves nothing, and
  // the reply is an empty list and no error.
  Value none = json(R"({"cmd":"cdrom_command_history","id":3,"frame_lo":100000})");
  EXPECT_TRUE(none["entries"].items.empty());
  EXPECT_EQ(none["emitted"].num, 0);
}

// Covers both ends of the count, one record and more than there are, and then a frame range
// without a match.
TEST_F(CdromOnDisc, TraceDumpCountOneAndFramesMatchingNothing) {
  Value one = json(R"({"cmd":"cdrom_trace_dump","id":1,"count":1})");
  const double total = one["total"].num;
  ASSERT_GT(total, 10);
  ASSERT_EQ(one["entries"].items.size(), 1u);
  // With a count of one the newest record is returned, and since numbering starts at 0 its number
  // is total - 1.
  EXPECT_EQ(one["entries"].items[0]["seq"].num, total - 1);
  Value all = json(R"({"cmd":"cdrom_trace_dump","id":2,"count":65536})");
  // The size matches the total, so the trace still holds each record made since SetUp cleared it.
  EXPECT_EQ(all["entries"].items.size(), (size_t)total);
  // Both the commands and the sectors must leave records in this one trace.
  bool saw_cmd = false, saw_sector = false;
  for (const Value &e : all["entries"].items) {
    saw_cmd = saw_cmd || e["kind"].str == "cmd";
    saw_sector = saw_sector || e["kind"].str == "sector";
  }
  EXPECT_TRUE(saw_cmd);
  EXPECT_TRUE(saw_sector);
  Value none = json(R"({"cmd":"cdrom_trace_dump","id":3,"frame_lo":5000,"frame_hi":6000})");
  EXPECT_TRUE(none["entries"].items.empty());
  EXPECT_EQ(none["emitted"].num, 0);
}

// Reads the same five sectors from three sides: the controller's state with its last sector, the
// load log, and the DMA unit's own channel 3 history.
TEST_F(CdromOnDisc, StateSectorDumpAndTheLoadLogOfChannelThree) {
  Value s = json(R"({"cmd":"cdrom_state","id":1})");
  EXPECT_EQ(s["has_disc"].num, 1);
  EXPECT_EQ(s["last_sector"]["lba"].num, 20);
  // The pending command is printed as 0x and two digits, four characters, whatever its value is.
  EXPECT_EQ(s["pending"]["cmd"].str.size(), 4u);
  EXPECT_EQ(s["read_msf"].items.size(), 3u);

  // A negative offset is raised to 0 and the length stays as asked. An offset beyond the sector
  // gives a length of 0 and still a normal reply.
  Value d = json(R"({"cmd":"cdrom_sector_dump","id":2,"offset":-5,"len":4})");
  EXPECT_EQ(d["offset"].num, 0);
  EXPECT_EQ(d["len"].num, 4);
  EXPECT_EQ(d["last"]["lba"].num, 20);
  Value past = json(R"({"cmd":"cdrom_sector_dump","id":3,"offset":100000})");
  EXPECT_EQ(past["len"].num, 0);
  EXPECT_EQ(past["hex"].str, "");

  // Five sectors moved by channel 3 (the log keeps the earlier tests' too): the load log lists
  // them with their RAM destinations.
  Value all = json(R"({"cmd":"cd_read_log","id":4,"tail":-1})");
  // SetUp does not clear this log, so its total has only a lower bound, and the exact checks below
  // ask for the last five entries.
  const double total = all["total"].num;
  ASSERT_GE(total, 5);
  EXPECT_EQ(all["count"].num, total);
  EXPECT_EQ(all["entries"].items.size(), (size_t)total);
  Value log = json(R"({"cmd":"cd_read_log","id":4,"tail":5})");
  EXPECT_EQ(log["count"].num, 5);
  // The log names the read's Setloc position (16) for each transfer of the run.
  EXPECT_EQ(nums(log["entries"], "lba"), (std::vector<double>{16, 16, 16, 16, 16}));
  // Entry i goes to 0x00100000 + 2048 * i, so entry 1 is at +0x800 and entry 4 at +0x2000.
  EXPECT_EQ(log["entries"].items[1]["dest"].str, "0x00100800");
  EXPECT_EQ(log["entries"].items[4]["dest"].str, "0x00102000");
  EXPECT_EQ(log["entries"].items[1]["size"].num, 2048);
  // A tail of 0 lists nothing, unlike -1 above, which lists the whole log.
  Value none = json(R"({"cmd":"cd_read_log","id":5,"tail":0})");
  EXPECT_EQ(none["count"].num, 0);
  EXPECT_TRUE(none["entries"].items.empty());
  // All five transfers carry LBA 16 and pass the window, so it is max_entries that cuts the list
  // to two.
  Value window = json(R"({"cmd":"cd_read_log","id":6,"tail":5,"lba_lo":16,"lba_hi":16,"max_entries":2})");
  EXPECT_EQ(window["entries"].items.size(), 2u);
  // The filter works on the logged LBA, the Setloc position. A lower bound of 17 therefore
  // excludes the whole run, although sectors 17 to 20 were moved.
  Value above = json(R"({"cmd":"cd_read_log","id":6,"tail":5,"lba_lo":17})");
  EXPECT_TRUE(above["entries"].items.empty());

  // The channel 3 history with and without newest.
  Value oldest = json(R"({"cmd":"dma_cdrom_history","id":7,"count":2})");
  ASSERT_GE(oldest["total"].num, 5);
  // Without newest the list starts at the oldest record, number 0, and runs forward.
  EXPECT_EQ(nums(oldest["entries"], "seq"), (std::vector<double>{0, 1}));
  EXPECT_EQ(oldest["entries"].items[0]["lba"].num, 16);
  EXPECT_EQ(oldest["entries"].items[0]["requested_words"].num, 512);
  Value newest = json(R"({"cmd":"dma_cdrom_history","id":8,"count":2,"newest":1})");
  const double t = newest["total"].num;
  // With newest the window moves to the end of the history, but the order within it stays
  // ascending.
  EXPECT_EQ(nums(newest["entries"], "seq"), (std::vector<double>{t - 2, t - 1}));
  on_emu([] {
    const DmaCdromHistoryRecord *ring = nullptr;
    dma_debug_get_cdrom_history(&ring);
    // Slot 1 should hold record 1. Giving it the number 99 makes the walk treat it as foreign.
    const_cast<DmaCdromHistoryRecord *>(ring)[1].seq = 99;
  });
  Value skipped = json(R"({"cmd":"dma_cdrom_history","id":9,"count":3})");
  // Record 1 is left out and record 3 fills its place, so three entries are still returned.
  EXPECT_EQ(nums(skipped["entries"], "seq"), (std::vector<double>{0, 2, 3}));
}

// Checks the tail, the LBA filter, and the raw frame of the summary reply.
TEST_F(CdromOnDisc, TimingRecordsOfTheSectorSteps) {
  Value d = json(R"({"cmd":"cdrom_timing_dump","id":1,"tail":3})");
  ASSERT_GE(d["total"].num, 5);
  ASSERT_EQ(d["entries"].items.size(), 3u);
  // The tail is listed oldest first, so the newest record is the last of the three.
  EXPECT_EQ(d["entries"].items[2]["seq"].num, d["total"].num - 1);
  Value lbas = json(R"({"cmd":"cdrom_timing_dump","id":2,"lba_lo":18,"lba_hi":18})");
  // Proves that nothing outside the range gets through. An empty list would pass as well.
  for (const Value &e : lbas["entries"].items) EXPECT_EQ(e["lba"].num, 18);
  const std::string r = ask(R"({"cmd":"cdrom_timing","id":3})");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // fields behind the prefix depend on timing and are not compared.
  EXPECT_EQ(r.rfind("{\"id\":3,\"ok\":true,", 0), 0u) << r;
  EXPECT_EQ(r.substr(r.size() - 3), "}\n\n");
}

// ---- switches and reports -------------------------------------------------------------------

TEST_F(Devices, LoadSwitchesTakeZeroAndOneOnly) {
  // Without the host's record the switches read as off and cannot be set.
  on_emu([] { debug_server_set_host(nullptr); });
  // A request to switch on is answered normally with 0, since no host record is there to hold the
  // setting.
  EXPECT_EQ(json(R"({"cmd":"turbo_loads","id":0,"n":1})")["enabled"].num, 0);
  on_emu([] { fill_services(); });  // start-up's record of the host
  // The cases run in order and build on each other's state. A rate of 5000 is capped at 4096, 0
  // and -7 still report 4096, and 12 is taken as given. For the sink, 3 leaves the 1 set just
  // before in place, and 0 turns it off.
  struct Case {
    const char *req;
    const char *want;
  } cases[] = {
      {R"({"cmd":"cdrom_instant_rate","id":1,"n":5000})", "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":4096}\n\n"},
      {R"({"cmd":"cdrom_instant_rate","id":2,"n":0})", "{\"id\":2,\"ok\":true,\"instant_max_per_frame\":4096}\n\n"},
      {R"({"cmd":"cdrom_instant_rate","id":3,"n":-7})", "{\"id\":3,\"ok\":true,\"instant_max_per_frame\":4096}\n\n"},
      {R"({"cmd":"cdrom_instant_rate","id":4,"n":12})", "{\"id\":4,\"ok\":true,\"instant_max_per_frame\":12}\n\n"},
      {R"({"cmd":"cd_overwrite","id":5})",
       "{\"id\":5,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
       "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n\n"},
      {R"({"cmd":"turbo_audio_sink","id":6,"n":1})",
       "{\"id\":6,\"ok\":true,\"enabled\":1,\"active\":0,\"discarded_spu_frames\":0}\n\n"},
      {R"({"cmd":"turbo_audio_sink","id":7,"n":3})",
       "{\"id\":7,\"ok\":true,\"enabled\":1,\"active\":0,\"discarded_spu_frames\":0}\n\n"},
      {R"({"cmd":"turbo_audio_sink","id":8,"n":0})",
       "{\"id\":8,\"ok\":true,\"enabled\":0,\"active\":0,\"discarded_spu_frames\":0}\n\n"},
      {R"({"cmd":"load_transitions","id":9})", "{\"id\":9,\"ok\":true,\"total\":0,\"edges\":[\n]}\n\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.want) << c.req;

  // The same rule for turbo_loads, step by step: 1 sets, 2 and a missing n report the present
  // value, and 0 clears.
  Value t = json(R"({"cmd":"turbo_loads","id":10,"n":1})");
  EXPECT_EQ(t["enabled"].num, 1);
  t = json(R"({"cmd":"turbo_loads","id":11,"n":2})");
  EXPECT_EQ(t["enabled"].num, 1) << "2 only reports";
  t = json(R"({"cmd":"turbo_loads","id":12,"n":0})");
  EXPECT_EQ(t["enabled"].num, 0);
  t = json(R"({"cmd":"turbo_loads","id":13})");
  EXPECT_EQ(t["enabled"].num, 0);
  EXPECT_TRUE(t.has("load_active") && t.has("game_started") && t.has("turbo_frames"));
  // For these four the test asks no more than a well-formed reply with ok set, since it does not
  // fix their values.
  for (const char *c : {"warm_cd_route", "vsync_query_hle", "data_shards", "cdrom_bursts"}) {
    Value v = json(std::string("{\"cmd\":\"") + c + "\",\"id\":14}");
    EXPECT_TRUE(v["ok"].b) << c;
  }
}

// ---- the SPU ----------------------------------------------------------------------------------

TEST_F(Devices, SpuVoiceKeyedOnShowsInStatusVoicesAndEvents) {
  on_emu([] {
    spu_init();
    spu_event_reset();
    uint8_t *ram = spu_get_ram();
    // Fills the last 16 bytes of the 512 KiB of sound RAM with 0xA0 to 0xAF, so that a dump there
    // shows exactly which bytes it returned.
    for (uint32_t i = 0; i < 16; ++i) ram[0x7FFF0 + i] = (uint8_t)(0xA0 + i);
    spu_write(0x1F801DAA, 0xC000);             // SPUCNT: on, unmuted
    // Each voice owns 16 bytes of registers from 0x1F801C00, so voice 3 starts at 0x1F801C30, with
    // left and right volume first.
    spu_write(0x1F801C00 + 16 * 3 + 0, 0x3FFF);  // voice 3 volume
    spu_write(0x1F801C00 + 16 * 3 + 2, 0x3FFF);
    spu_write(0x1F801C00 + 16 * 3 + 4, 0x1000);  // pitch
    // The start register counts in units of 8 bytes: 0x0200 * 8 = 0x1000, the address the commands
    // report.
    spu_write(0x1F801C00 + 16 * 3 + 6, 0x0200);  // start at 0x1000
    // Bit 3 stands for voice 3. This write comes last because keying on starts the voice with the
    // volume, pitch and start address already in its registers.
    spu_write(0x1F801D88, 1u << 3);              // key on
    // Two interleaved channels of 64 frames. The samples are thrown away; rendering serves to let
    // the keyed voice run.
    std::vector<int16_t> out(2 * 64);
    spu_render(out.data(), 64);
  });
  Value st = json(R"({"cmd":"spu_status","id":1})");
  EXPECT_EQ(st["ctrl"].str, "0xC000");
  EXPECT_GE(st["key_on_count"].num, 1);
  EXPECT_EQ(st["capture_pos"].str.size(), 5u);
  Value v = json(R"({"cmd":"spu_voices","id":2})");
  // The list has an entry for each of the 24 hardware voices, sounding or not, so an index into it
  // is the voice number.
  ASSERT_EQ(v["voices"].items.size(), 24u);
  EXPECT_EQ(v["voices"].items[3]["v"].num, 3);
  EXPECT_EQ(v["voices"].items[3]["start"].str, "0x01000");
  EXPECT_EQ(v["voices"].items[3]["pitch"].str, "0x1000");
  EXPECT_EQ(v["voices"].items[3]["vol_l"].str, "0x3FFF");
  Value ev = json(R"({"cmd":"spu_events","id":3})");
  ASSERT_GE(ev["count"].num, 1);
  EXPECT_EQ(ev["events"].items[0]["kind"].str, "KEYON");
  EXPECT_EQ(ev["events"].items[0]["v"].num, 3);
  EXPECT_EQ(ev["events"].items[0]["addr"].str, "0x01000");

  // From 0x7FFF8 just 8 of the 16 bytes asked for remain, 0xA8 to 0xAF. An address of 524288 is
  // exactly the end and gives length 0, and a length of 0 is raised to 1. The reset has to come
  // before the last case, which expects an empty log.
  struct Case {
    const char *req;
    const char *want;
  } cases[] = {
      {R"({"cmd":"spu_ram","id":4,"addr":"0x7FFF8","len":16})",
       "{\"id\":4,\"ok\":true,\"addr\":\"0x7FFF8\",\"len\":8,\"hex\":\"A8A9AAABACADAEAF\"}\n"},
      {R"({"cmd":"spu_ram","id":5,"addr":524288})", "{\"id\":5,\"ok\":true,\"addr\":\"0x80000\",\"len\":0,\"hex\":\"\"}\n"},
      {R"({"cmd":"spu_ram","id":6,"addr":"0x7FFF0","len":0})",
       "{\"id\":6,\"ok\":true,\"addr\":\"0x7FFF0\",\"len\":1,\"hex\":\"A0\"}\n"},
      {R"({"cmd":"spu_events_reset","id":7})", "{\"id\":7,\"ok\":true}\n\n"},
      {R"({"cmd":"spu_events","id":8})", "{\"id\":8,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.want) << c.req;
}

// ---- the audio trace --------------------------------------------------------------------------

std::vector<uint8_t> read_bytes(const std::string &path) {
  // A file that cannot be opened gives an empty vector, so the callers that look at raw offsets
  // assert the size first.
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Follows known samples from a tap to the bytes of a WAV file, and then checks that refused or
// failed dumps leave existing files as they were.
TEST_F(Devices, AudioWavWritesEveryKeptFrameSampleExact) {
  constexpr int kFrames = 3000;
  std::vector<int16_t> pcm(2 * kFrames);
  // The left channel rises from -9000 to 11993 and the right one falls from 20000 to 11003. Both
  // fit 16 bits, and no value repeats within a channel, so a shifted frame or swapped channels
  // would show.
  for (int i = 0; i < kFrames; ++i) {
    pcm[2 * i] = (int16_t)(i * 7 - 9000);
    pcm[2 * i + 1] = (int16_t)(20000 - i * 3);
  }
  on_emu([&] {
    audio_trace_init();
    audio_trace_set_tap_rate(0, 44100);
    audio_trace_pcm(0, pcm.data(), kFrames);
    // Recorded after the 3000 frames, so the event carries sample position 3000, which the end of
    // the test checks.
    audio_trace_event(AUDIO_EV_DMA, -1, 0x1234);
  });
  // Three ways to ask for everything kept: a start of -1 with a count of 0 as numbers, the same as
  // text, and both left out.
  const char *reqs[] = {
      R"({"cmd":"audio_wav","id":1,"path":"a.wav","start":-1,"count":0})",
      R"({"cmd":"audio_wav","id":1,"path":"a.wav","start":"-1","count":"0"})",
      R"({"cmd":"audio_wav","id":1,"path":"a.wav"})",
  };
  for (const char *req : reqs) {
    // Removing the file first proves that each request writes it anew.
    std::remove(dir_.file("a.wav").c_str());
    EXPECT_EQ(ask(req), "{\"id\":1,\"ok\":true,\"tap\":0,\"frames\":3000,\"rate\":44100,\"tap_total\":3000}\n") << req;
    const std::vector<uint8_t> wav = read_bytes(dir_.file("a.wav"));
    // A 44-byte header and then 4 bytes per stereo frame: 44 + 4 * 3000 = 12044.
    ASSERT_EQ(wav.size(), 44u + 4u * kFrames) << req;
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wav.data() + 44, pcm.data(), 4u * kFrames), 0) << req;
  }
  // A link is refused, never written through: the file it names and the link stay.
  testsupport::write_file(dir_.file("real.wav"), std::vector<uint8_t>(10, 1));
  ASSERT_EQ(symlink("real.wav", dir_.file("lnk.wav").c_str()), 0);
  EXPECT_EQ(json(R"({"cmd":"audio_wav","id":1,"path":"lnk.wav"})")["ok"].b, false);
  EXPECT_EQ(read_bytes(dir_.file("real.wav")), std::vector<uint8_t>(10, 1));
  struct stat lst {};
  // lstat looks at the link itself. stat would follow it and could not tell whether the link had
  // been replaced by a plain file.
  ASSERT_EQ(lstat(dir_.file("lnk.wav").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));

  // From frame 0x10 on (hexadecimal text), 5 frames.
  EXPECT_EQ(ask(R"({"cmd":"audio_wav","id":2,"path":"b.wav","start":"0x10","count":5})"),
            "{\"id\":2,\"ok\":true,\"tap\":0,\"frames\":5,\"rate\":44100,\"tap_total\":3000}\n");
  const std::vector<uint8_t> b = read_bytes(dir_.file("b.wav"));
  ASSERT_EQ(b.size(), 44u + 20u);
  // Frame 16 begins 2 * 16 samples into the interleaved data, and five frames take 20 bytes.
  EXPECT_EQ(std::memcmp(b.data() + 44, pcm.data() + 2 * 16, 20), 0);

  // One text covers the different refusals: a path with a directory in it, an empty name, a tap
  // number out of range, tap 1 that received no samples, and a start of 3000, one past the last
  // frame.
  const std::string failed = "{\"id\":3,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n";
  for (const char *req : {R"({"cmd":"audio_wav","id":3,"path":"../up.wav"})",
                          R"({"cmd":"audio_wav","id":3,"path":"sub/x.wav"})",
                          R"({"cmd":"audio_wav","id":3,"path":""})",
                          R"({"cmd":"audio_wav","id":3,"path":"c.wav","tap":4})",
                          R"({"cmd":"audio_wav","id":3,"path":"c.wav","tap":1})",
                          R"({"cmd":"audio_wav","id":3,"path":"c.wav","start":3000})"})
    EXPECT_EQ(ask(req), failed) << req;
  // An absent path gets its own message, different from the one for a path that is present but
  // empty.
  EXPECT_EQ(ask(R"({"cmd":"audio_wav","id":4})"), "{\"id\":4,\"ok\":false,\"err\":\"missing path\"}\n");

  // A dump whose write fails (the file size limit of a full quota) leaves the earlier file whole
  // and no temporary behind.
  const std::vector<uint8_t> before = read_bytes(dir_.file("b.wav"));
  // The whole dump needs 12044 bytes, so a file size limit of 4096 makes its write fail partway.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process when the limit is passed. Ignored, it lets the write
  // return an error that the server can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, which is what allows the old value to be
  // put back.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_EQ(ask(R"({"cmd":"audio_wav","id":3,"path":"b.wav"})"), failed);
  // The limit applies to the whole process, so it is restored at once, before anything else writes
  // a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read_bytes(dir_.file("b.wav")), before);
  // The name with .part is where an unfinished dump would be left; it must be gone after the
  // failure.
  EXPECT_FALSE(std::ifstream(dir_.file("b.wav.part")).good());

  Value s = json(R"({"cmd":"audio_stats","id":5})");
  ASSERT_EQ(s["taps"].items.size(), 3u);
  EXPECT_EQ(s["taps"].items[0]["name"].str, "spu_out");
  EXPECT_EQ(s["taps"].items[0]["frames"].num, 3000);
  EXPECT_EQ(s["taps"].items[2]["name"].str, "host");
  EXPECT_TRUE(s["out"].has("mode"));
  Value e = json(R"({"cmd":"audio_events","id":6})");
  ASSERT_EQ(e["count"].num, 1);
  EXPECT_EQ(e["events"].items[0]["kind"].str, "DMA");
  // The first argument was -1 and is printed as an unsigned 32-bit word.
  EXPECT_EQ(e["events"].items[0]["a"].str, "0xFFFFFFFF");
  EXPECT_EQ(e["events"].items[0]["b"].str, "0x1234");
  EXPECT_EQ(e["events"].items[0]["smp"].num, 3000);
}

// ---- injected input -------------------------------------------------------------------------

class Input : public Devices {
 protected:
  void SetUp() override {
    Devices::SetUp();
    // Removes an override and a route that an earlier test may have left. The replies do not
    // matter here.
    ask(R"({"cmd":"clear_input","id":0})");
    ask(R"({"cmd":"input_route_clear","id":0})");
  }
  // n pad samples as a host would take them.
  std::vector<int> samples(int n) {
    // Each call takes one sample and so uses up one frame of a press or a route step, which means
    // that calling this helper changes the state under test. A result of -1 stands for no
    // override.
    std::vector<int> out;
    on_emu([&] {
      for (int i = 0; i < n; ++i) out.push_back(debug_server_get_input_override());
    });
    return out;
  }
};

TEST_F(Input, PressLastsItsSamplesAndAZeroCountHoldsUntilCleared) {
  EXPECT_EQ(ask(R"({"cmd":"press","id":1,"buttons":"0x1234","frames":2})"), "{\"id\":1,\"ok\":true}\n");
  // Two frames give two samples of the word, and the third falls back to -1.
  EXPECT_EQ(samples(3), (std::vector<int>{0x1234, 0x1234, -1}));
  // 4660 is 0x1234 written in decimal. With frames at 0 the press has no end, so five samples in a
  // row return it.
  ask(R"({"cmd":"press","id":2,"buttons":4660,"frames":0})");
  EXPECT_EQ(samples(5), std::vector<int>(5, 0x1234));
  Value st = json(R"({"cmd":"pad_status","id":3})");
  EXPECT_EQ(st["override"].num, 0x1234);
  // A held press reports 0 frames, so 0 here does not mean that the override is over.
  EXPECT_EQ(st["override_frames"].num, 0);
  ask(R"({"cmd":"clear_input","id":4})");
  EXPECT_EQ(samples(2), (std::vector<int>{-1, -1}));
  EXPECT_EQ(ask(R"({"cmd":"press","id":5})"), "{\"id\":5,\"ok\":false,\"error\":\"missing buttons\"}\n");
  // A negative word is answered like a missing one.
  EXPECT_EQ(ask(R"({"cmd":"press","id":6,"buttons":-3})"), "{\"id\":6,\"ok\":false,\"error\":\"missing buttons\"}\n");
}

TEST_F(Input, SetInputReadsTheWordAsHexadecimalAndTheSticksClamp) {
  // A number is taken by value and a string as hexadecimal even without a prefix, so 4660 and
  // "1234" both mean 0x1234. The prefix may be in capitals.
  struct Case {
    const char *buttons;
    int want;
  } cases[] = {{"4660", 0x1234}, {"\"0x1234\"", 0x1234}, {"\"1234\"", 0x1234}, {"\"0XFFFF\"", 0xFFFF}};
  for (const Case &c : cases) {
    ask(std::string(R"({"cmd":"set_input","id":1,"buttons":)") + c.buttons + "}");
    // The second sample shows that set_input does not run out after one.
    EXPECT_EQ(samples(2), (std::vector<int>{c.want, c.want})) << c.buttons << ": held until cleared";
  }
  EXPECT_EQ(ask(R"({"cmd":"set_input","id":2})"), "{\"id\":2,\"ok\":false,\"error\":\"missing buttons\"}\n");

  // One stick axis is enough to create a stick override, and the axes not named rest at the
  // centre, 128.
  ask(R"({"cmd":"press","id":3,"buttons":1,"ly":60})");
  uint8_t axes[4] = {0, 0, 0, 0};
  int got = 0;
  on_emu([&] { got = debug_server_get_axis_override((uint32_t *)axes); });
  EXPECT_EQ(got, 1);
  // The bytes come in the order lx, ly, rx, ry, so ly = 60 is the second.
  EXPECT_EQ(std::vector<int>(axes, axes + 4), (std::vector<int>{128, 60, 128, 128}));
  // 300 is clamped to 255, while 0 is a real position and is kept. The ly of the request before is
  // gone, because each request sets all four axes anew.
  ask(R"({"cmd":"set_input","id":4,"buttons":1,"rx":300,"ry":0})");
  on_emu([&] { got = debug_server_get_axis_override((uint32_t *)axes); });
  EXPECT_EQ(std::vector<int>(axes, axes + 4), (std::vector<int>{128, 128, 255, 0}));
  Value st = json(R"({"cmd":"pad_status","id":5})");
  std::vector<double> ax;
  for (const Value &a : st["override_axes"].items) ax.push_back(a.num);
  EXPECT_EQ(ax, (std::vector<double>{128, 128, 255, 0}));
  EXPECT_TRUE(st["override_axes_valid"].b);
  // Input without a stick also withdraws the earlier stick override, and the return value drops to
  // 0.
  ask(R"({"cmd":"set_input","id":6,"buttons":1})");
  on_emu([&] { got = debug_server_get_axis_override((uint32_t *)axes); });
  EXPECT_EQ(got, 0) << "no stick given: no stick override";

  EXPECT_EQ(ask(R"({"cmd":"turbo","id":7,"on":1})"), "{\"id\":7,\"ok\":true,\"enabled\":1}\n");
  // When both names are given, enabled wins over on.
  EXPECT_EQ(ask(R"({"cmd":"turbo","id":8,"enabled":0,"on":1})"), "{\"id\":8,\"ok\":true,\"enabled\":0}\n");
  EXPECT_EQ(ask(R"({"cmd":"turbo","id":9})"), "{\"id\":9,\"ok\":false,\"error\":\"missing enabled\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"turbo_state","id":10})"), "{\"id\":10,\"ok\":true,\"enabled\":0}\n");
}

// Walks one route through its life: refused while empty, filled, started, played to its end, and
// at last filled to its limit.
TEST_F(Input, ARouteYieldsEachStepForItsSamplesThenFallsBack) {
  EXPECT_EQ(ask(R"({"cmd":"input_route_start","id":1})"),
            "{\"id\":1,\"ok\":false,\"error\":\"input route is empty\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"input_route_append","id":2,"frames":2,"buttons":1})"),
            "{\"id\":2,\"ok\":true,\"steps\":1}\n\n");
  EXPECT_EQ(ask(R"({"cmd":"input_route_append","id":3,"frames":1,"buttons":"0x0002"})"),
            "{\"id\":3,\"ok\":true,\"steps\":2}\n\n");
  // This held word shows what a start does to an earlier override: it does not come back once the
  // route has ended.
  ask(R"({"cmd":"set_input","id":4,"buttons":"0x7777"})");
  Value start = json(R"({"cmd":"input_route_start","id":5})");
  EXPECT_EQ(start["steps"].num, 2);
  // Steps cannot be added while the route plays. The refusal depends on coming before the samples
  // below, which run the route to its end.
  EXPECT_EQ(ask(R"({"cmd":"input_route_append","id":6,"frames":1,"buttons":1})"),
            "{\"id\":6,\"ok\":false,\"error\":\"input route is active\"}\n");
  // Step one lasts two samples and step two lasts one, and then there is no override: 1, 1, 2, -1.
  EXPECT_EQ(samples(4), (std::vector<int>{1, 1, 2, -1})) << "the pad word was cleared by the start";
  Value st = json(R"({"cmd":"input_route_status","id":7})");
  EXPECT_FALSE(st["active"].b);
  EXPECT_EQ(st["steps"].num, 2) << "the steps stay for another start";

  // 65536 is the first value too large for a pad word. A negative or absent word gives the same
  // message, and a length of 0 frames is refused before any step is added.
  struct Bad {
    const char *req, *error;
  } bad[] = {{R"({"cmd":"input_route_append","id":8,"frames":0,"buttons":1})", "frames must be positive"},
             {R"({"cmd":"input_route_append","id":8,"frames":1,"buttons":65536})", "buttons must be a 16-bit pad word"},
             {R"({"cmd":"input_route_append","id":8,"frames":1,"buttons":-1})", "buttons must be a 16-bit pad word"},
             {R"({"cmd":"input_route_append","id":8,"frames":1})", "buttons must be a 16-bit pad word"}};
  for (const Bad &b : bad)
    EXPECT_EQ(ask(b.req), std::string("{\"id\":8,\"ok\":false,\"error\":\"") + b.error + "\"}\n") << b.req;
  // Two steps are already there, so 4094 more, from 2 to 4095, bring the route to exactly 4096.
  // The next append has to fail.
  for (int i = 2; i < 4096; ++i) ask(R"({"cmd":"input_route_append","id":9,"frames":1,"buttons":3})");
  EXPECT_EQ(json(R"({"cmd":"input_route_status","id":10})")["steps"].num, 4096);
  EXPECT_EQ(ask(R"({"cmd":"input_route_append","id":11,"frames":1,"buttons":3})"),
            "{\"id\":11,\"ok\":false,\"error\":\"input route is full\"}\n");
}

// ---- the controller port and the memory cards -----------------------------------------------

constexpr uint32_t kSioData = 0x1F801040u, kSioCtrl = 0x1F80104Au;

// One byte at the port's pace, the acknowledge interrupt taken at once.
uint8_t sio_xfer(uint8_t b, uint16_t ctrl) {
  // Each register access follows a sync, so that the port has caught up with the cycle count
  // before it is touched.
  psx_devices_mmio_sync();
  sio_write(kSioData, b);
  // The byte needs time to shift out while the answer shifts in. Time is advanced and the devices
  // are serviced before the data register is read, otherwise the answer would not be there yet.
  psx_advance_cycles(1088);
  psx_devices_service_to_now();
  psx_devices_mmio_sync();
  const uint8_t rx = (uint8_t)sio_read(kSioData);
  // A second, shorter wait lets the device's acknowledge arrive, after the answer has already been
  // saved in rx.
  psx_advance_cycles(170);
  psx_devices_service_to_now();
  psx_devices_mmio_sync();
  sio_tick(0);
  // Bit 7 of i_stat is the controller and memory card interrupt. The last byte of a transfer
  // brings no acknowledge, so its absence is normal here.
  if (i_stat & 0x80) {
    i_stat &= ~0x80u;
    // Bit 4 acknowledges the interrupt at the port. The caller's ctrl bits are written along with
    // it, because leaving them out would deselect the device in the middle of its transfer.
    sio_write(kSioCtrl, ctrl | 0x10);
  }
  return rx;
}

// Sets up the port with one digital pad in slot 0 and memory cards in a folder of its own, with
// interrupts masked so that sio_xfer alone takes them.
class Port : public Devices {
 protected:
  void SetUp() override {
    Devices::SetUp();
    on_emu([this] {
      psx_cycles_reset_for_boot();
      psx_devices_service_to_now();
      i_stat = 0;
      i_mask = 0;
      // The cards are set up from the empty folder before the port is initialised and any transfer
      // can address them.
      memcard_init(cards_.path().c_str());
      sio_init();
      sio_set_pad_connected(0, 1);
      sio_set_pad_state_slot(0, 0xFFFF & ~0x0008u);  // START held (active low)
    });
  }
  void TearDown() override {
    on_emu([] { memcard_flush_all(); });  // while the folder is still there
    Devices::TearDown();
  }
  // The folder is deleted with the fixture, after TearDown, which is why the cards are flushed
  // there first.
  testsupport::TempDir cards_;
};

// Polls the pad once and uses the five recorded bytes to check the trace, its window and the pad
// reports.
TEST_F(Port, PadBytesInTheTraceAndItsWindowPastTheNewest) {
  std::vector<uint8_t> rx;
  on_emu([&] {
    // Bits 0 and 1 enable transmission and select the device, and bit 12 enables the acknowledge
    // interrupt that sio_xfer waits for.
    sio_write(kSioCtrl, 0x1003);
    // 0x01 addresses the pad and 0x42 asks for its state. The three zeros clock out the rest of
    // the answer, so the buttons arrive in rx[3] and rx[4].
    for (uint8_t b : {0x01, 0x42, 0x00, 0x00, 0x00}) rx.push_back(sio_xfer(b, 0x1003));
    // Dropping the select ends the poll, so the next transfer starts with an address byte.
    sio_write(kSioCtrl, 0);
  });
  ASSERT_EQ(rx.size(), 5u);
  EXPECT_EQ(rx[1], 0x41) << "a digital pad";
  // START is bit 3 and buttons are active low, so the low byte of 0xFFF7 is 0xF7.
  EXPECT_EQ(rx[3], 0xF7) << "START held";
  Value t = json(R"({"cmd":"sio_trace","id":1})");
  const double total = t["total"].num;
  ASSERT_GE(total, 5);
  // Without a count the trace lists at most 64 entries.
  ASSERT_EQ(t["entries"].items.size(), (size_t)std::min(total, 64.0));
  const Value &last = t["entries"].items.back();
  EXPECT_EQ(last["seq"].num, total - 1);
  // The poll is the last five entries, so its second byte, 0x42, stands fourth from the end.
  EXPECT_EQ(t["entries"].items[t["entries"].items.size() - 4]["tx"].str, "0x42");
  EXPECT_EQ(t["entries"].items[t["entries"].items.size() - 4]["rx"].str, "0x41");

  // The windows are given relative to the newest record, since earlier tests may have added to the
  // total.
  const int newest = (int)total - 1;
  // The window runs from seq - before to seq + after and is cut to what exists. Newest + 10 with
  // 12 before starts at newest - 2 and gives three records; newest + 20 with 8 before starts past
  // the end and gives none. Negative distances count as 0.
  struct Case {
    int seq, before, after;
    std::vector<double> want;
  } cases[] = {
      {newest + 10, 12, 16, {(double)newest - 2, (double)newest - 1, (double)newest}},
      {newest + 20, 8, 16, {}},
      {newest, 1, -1, {(double)newest - 1, (double)newest}},
      {newest - 2, -4, 1, {(double)newest - 2, (double)newest - 1}},
  };
  for (const Case &c : cases) {
    Value w = json("{\"cmd\":\"sio_trace_window\",\"id\":2,\"seq\":" + std::to_string(c.seq) + ",\"before\":" +
                   std::to_string(c.before) + ",\"after\":" + std::to_string(c.after) + "}");
    EXPECT_EQ(nums(w["entries"], "seq"), c.want) << c.seq << " " << c.before << " " << c.after;
    EXPECT_EQ(w["emitted"].num, (double)c.want.size());
  }
  EXPECT_EQ(ask(R"({"cmd":"sio_trace_window","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"missing seq\"}\n");

  Value ps = json(R"({"cmd":"pad_status","id":4})");
  EXPECT_EQ(ps["slot0"]["buttons"].str, "0xFFF7");
  EXPECT_TRUE(ps["slot0"]["connected"].b);
  // Source 2 must list pad interrupts and nothing else. The loop also passes when the list is
  // empty.
  Value irq = json(R"({"cmd":"sio_irq_dump","id":5,"src":2})");
  for (const Value &e : irq["entries"].items) EXPECT_EQ(e["src"].str, "pad");
  EXPECT_TRUE(json(R"({"cmd":"sio_state","id":6})")["ok"].b);
  EXPECT_TRUE(json(R"({"cmd":"pace_state","id":7})")["ok"].b);
  Value audit = json(R"({"cmd":"sio_arm_audit","id":8})");
  EXPECT_TRUE(audit["by_device"].has("card") && audit["by_device"].has("pad") && audit["by_device"].has("none"));
}

// Checks a card's bytes at its edges, then the replies of traces that hold nothing yet, and at the
// end a card read that is begun but not finished.
TEST_F(Port, CardBufferAndAnOpenTransactionAlone) {
  on_emu([] {
    uint8_t frame[128];
    std::memset(frame, 0x11, sizeof frame);
    // Frame 1023 is the last of 1024 frames of 128 bytes, so these two bytes sit at offsets 131070
    // and 131071, the end of the card.
    frame[126] = 0xBE;
    frame[127] = 0xEF;
    memcard_write_sector(0, 1023, frame);
  });
  Value st = json(R"({"cmd":"mc_status","id":1})");
  EXPECT_TRUE(st["slot0"]["present"].b);
  // The card starts as a formatted one, whose first two bytes are the letters MC.
  EXPECT_EQ(st["slot0"]["magic"].str, "MC");
  EXPECT_EQ(st["slot0"]["magic_hex"].str, "4D43");
  // At 0x1FFFE two bytes remain, so a length of 16 is cut to 2. Offset 131072, the card's exact
  // size, passes the range check but reads nothing, while 131073 is refused as an offset. In
  // card_trace_dump a count of 70000 is capped at 65536, and addr_lo marks the reply as filtered.
  struct Case {
    const char *req, *want;
  } cases[] = {
      {R"({"cmd":"card_buffer_dump","id":2,"len":4})",
       "{\"id\":2,\"ok\":true,\"slot\":0,\"offset\":0,\"len\":4,\"hex\":\"4d430000\"}\n"},
      {R"({"cmd":"card_buffer_dump","id":3,"offset":"0x1FFFE","len":16})",
       "{\"id\":3,\"ok\":true,\"slot\":0,\"offset\":131070,\"len\":2,\"hex\":\"beef\"}\n"},
      {R"({"cmd":"card_buffer_dump","id":4,"offset":131072})",
       "{\"id\":4,\"ok\":false,\"error\":\"slot empty or read failed\"}\n"},
      {R"({"cmd":"card_buffer_dump","id":5,"offset":131073})", "{\"id\":5,\"ok\":false,\"error\":\"bad offset\"}\n"},
      {R"({"cmd":"card_buffer_dump","id":6,"len":0})", "{\"id\":6,\"ok\":false,\"error\":\"bad len\"}\n"},
      {R"({"cmd":"card_buffer_dump","id":7,"slot":-1})", "{\"id\":7,\"ok\":false,\"error\":\"bad slot\"}\n"},
      {R"({"cmd":"card_buffer_dump","id":8,"slot":2})", "{\"id\":8,\"ok\":false,\"error\":\"bad slot\"}\n"},
      {R"({"cmd":"card_trace_dump","id":9,"count":70000,"addr_lo":"0x10"})",
       "{\"id\":9,\"ok\":true,\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}\n\n"},
      {R"({"cmd":"chain_trace","id":10})", "{\"id\":10,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
      {R"({"cmd":"sio_pc_trace","id":11})", "{\"id\":11,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      {R"({"cmd":"sio_pc_window","id":12,"byte_seq":5})",
       "{\"id\":12,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":5,\"entries\":[\n],\"emitted\":0}\n\n"},
      {R"({"cmd":"card_mgr_trace","id":13})", "{\"id\":13,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}\n"},
      {R"({"cmd":"evcb_walk_stats","id":14})",
       "{\"id\":14,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
       "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n\n"},
      {R"({"cmd":"evcb_walk_dump","id":15})",
       "{\"id\":15,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[\n]}\n\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.want) << c.req;

  // A card image beginning with a quote and a backslash still gives valid JSON.
  on_emu([] {
    // A raw image of full card size with two characters that JSON has to escape. It goes to slot
    // 1, so the card in slot 0 is left alone for the steps that follow.
    std::vector<uint8_t> image(MEMCARD_SIZE, 0);
    image[0] = '"';
    image[1] = '\\';
    memcard_import_raw(1, image.data());
  });
  Value odd = json(R"({"cmd":"mc_status","id":20})");
  EXPECT_EQ(odd["slot1"]["magic"].str, "\"\\");
  EXPECT_EQ(odd["slot1"]["magic_hex"].str, "225C");

  // A read command begun on card 1 and left open: only the live transaction is listed.
  on_emu([] {
    sio_write(kSioCtrl, 0x1003);
    // 0x81 addresses the card and 0x52 asks for a read. Stopping after four bytes with the select
    // still held leaves the transaction open.
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00}) sio_xfer(b, 0x1003);
  });
  Value txn = json(R"({"cmd":"card_txn_dump","id":16})");
  // The open transaction is listed as live but is not among the closed ones, whose total stays 0.
  EXPECT_EQ(txn["total_closed"].num, 0);
  EXPECT_TRUE(txn["open"].b);
  ASSERT_EQ(txn["entries"].items.size(), 1u);
  EXPECT_TRUE(txn["entries"].items[0]["live"].b);
  EXPECT_EQ(txn["entries"].items[0]["cmd"].str, "0x52");
  EXPECT_EQ(txn["emitted"].num, 1);
  // The read went to slot 0, so the filter for slot 1 hides the live entry as well.
  Value other = json(R"({"cmd":"card_txn_dump","id":17,"slot":1})");
  EXPECT_TRUE(other["entries"].items.empty());
  // Deselecting the card ends the open transaction before the fixture takes the port down.
  on_emu([] { sio_write(kSioCtrl, 0); });
}

// The control-register trace has no recorder in the product: filled through its test appender.
TEST_F(Devices, ControlRegisterTraceAndItsWindowRule) {
  ask(R"({"cmd":"sio_ctrl_reg_clear","id":0})");
  on_emu([] {
    // Record i carries byte number i and the value 0x1000 + i, so each can be recognised by
    // either.
    for (uint32_t i = 0; i < 31; ++i) debug_test_append_sio_ctrl_reg(i, 0x1000 + i);
  });
  Value t = json(R"({"cmd":"sio_ctrl_reg_trace","id":1,"count":5})");
  EXPECT_EQ(t["total"].num, 31);
  EXPECT_EQ(t["available"].num, 31);
  EXPECT_EQ(nums(t["entries"], "seq"), (std::vector<double>{26, 27, 28, 29, 30}));
  // The list of five begins at record 26, which is 0x1A, so its value is 0x101A.
  EXPECT_EQ(t["entries"].items[0]["value"].str, "0x0000101A");
  // Both bounds belong to the window. It is cut at 0 and at the newest record, 30, and negative
  // distances count as 0. The last case shows the default of 8 before: 28 - 8 = 20.
  struct Case {
    const char *req;
    double lo, hi;
  } cases[] = {
      {R"({"cmd":"sio_ctrl_reg_window","id":2,"byte_seq":10,"before":20,"after":-1})", 0, 10},
      {R"({"cmd":"sio_ctrl_reg_window","id":2,"byte_seq":10,"before":3,"after":2})", 7, 12},
      {R"({"cmd":"sio_ctrl_reg_window","id":2,"byte_seq":10,"before":-5,"after":0})", 10, 10},
      {R"({"cmd":"sio_ctrl_reg_window","id":2,"byte_seq":28})", 20, 30},
  };
  for (const Case &c : cases) {
    Value w = json(c.req);
    std::vector<double> want;
    for (double v = c.lo; v <= c.hi; ++v) want.push_back(v);
    EXPECT_EQ(nums(w["entries"], "byte_seq"), want) << c.req;
    EXPECT_EQ(w["emitted"].num, (double)want.size());
  }
  EXPECT_EQ(ask(R"({"cmd":"sio_ctrl_reg_window","id":3,"byte_seq":-1})"),
            "{\"id\":3,\"ok\":false,\"error\":\"missing byte_seq\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"sio_ctrl_reg_clear","id":4})"), "{\"id\":4,\"ok\":true}\n");
  EXPECT_EQ(ask(R"({"cmd":"sio_ctrl_reg_trace","id":5})"),
            "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n");
  Value im = json(R"({"cmd":"imask_trace","id":6,"only_b7c":1})");
  // The count is the number of records looked at, at most 64. The filter then removes some, so the
  // entries can be fewer.
  EXPECT_EQ(im["count"].num, std::min(im["total"].num, 64.0));
  EXPECT_LE((double)im["entries"].items.size(), im["count"].num);
}

// ---- the BIOS event table -----------------------------------------------------------------------

void put_word(uint32_t addr, uint32_t v) {
  // Stores the word byte by byte with the lowest byte first, the order in which the guest reads it
  // back.
  for (int i = 0; i < 4; ++i) psx_write_byte(addr + (uint32_t)i, (uint8_t)(v >> (8 * i)));
}

// Lays out an event table by hand in guest RAM and reads it back through the snapshot, first a
// small one and then one that does not fit into RAM.
TEST_F(Devices, EventTableSnapshotFromGuestRam) {
  EXPECT_EQ(ask(R"({"cmd":"evcb_snapshot","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"no cpu ptr\"}\n");
  CPUState cpu{};
  // Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS naming that the snapshot uses.
  cpu.gpr[4] = 0x11;
  cpu.gpr[5] = 0x22;
  cpu.gpr[2] = 0x33;
  on_emu([&] {
    // The server keeps the address of this local CPU state, so it is taken back at the end of the
    // test, before cpu goes out of scope.
    debug_server_set_cpu(&cpu);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    // Three entries of 28 bytes at 0x80010000.
    put_word(0x120, 0x80010000u);
    // The word at 0x120 holds the table's address and the one at 0x124 its size in bytes, from
    // which the entry count follows: 84 / 28 = 3.
    put_word(0x124, 3 * 28);
    // Each word names its own place. Entry 2 has 0xF0000200 in word 0, its class, and 0xF0000204
    // in word 4, its handler.
    for (uint32_t i = 0; i < 3; ++i)
      for (uint32_t k = 0; k < 7; ++k) put_word(0x10000 + 28 * i + 4 * k, 0xF0000000u | i << 8 | k);
    put_word(0x7514, 7);
    psx_write_byte(0x755A, 0x5A);
  });
  Value s = json(R"({"cmd":"evcb_snapshot","id":2})")["snapshot"];
  EXPECT_EQ(s["tag"].str, "entry");
  EXPECT_EQ(s["evcb_base"].str, "0x80010000");
  EXPECT_EQ(s["entry_count"].num, 3);
  EXPECT_EQ(s["a0"].str, "0x00000011");
  EXPECT_EQ(s["v0"].str, "0x00000033");
  EXPECT_EQ(s["counter_7514"].num, 7);
  EXPECT_EQ(s["flag_755A"].str, "0x0000005A");
  ASSERT_EQ(s["entries"].items.size(), 3u);
  EXPECT_EQ(s["entries"].items[2]["class"].str, "0xF0000200");
  EXPECT_EQ(s["entries"].items[2]["fhandler"].str, "0xF0000204");
  const std::string raw = ask(R"({"cmd":"evcb_snapshot","id":3})");
  // This is the largest 64-bit number, which a double cannot hold exactly. The text is searched
  // because the parsed number would be rounded.
  EXPECT_NE(raw.find("\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615"), std::string::npos);
  EXPECT_EQ(raw.substr(raw.size() - 3), "}\n\n");

  // A table running past the 2 MiB of RAM: entries 0 and 1 end by 0x200000, 2 and 3 stay zero.
  on_emu([] {
    // This base is 64 bytes before the end of RAM. Two entries of 28 bytes take 56, and the 8
    // bytes left are too few for a third.
    put_word(0x120, 0x801FFFC0u);
    // The size claims 40 entries, but a snapshot holds at most 32.
    put_word(0x124, 40 * 28);
    // The words are filled right up to the end of RAM. Entry 2 begins inside this area and still
    // reads as zero, which shows that an entry not fully inside RAM is left out.
    for (uint32_t a = 0x1FFFC0; a < 0x200000; a += 4) put_word(a, 0xABCD0000u | (a & 0xFFFF));
  });
  s = json(R"({"cmd":"evcb_snapshot","id":4})")["snapshot"];
  EXPECT_EQ(s["entry_count"].num, 32);
  ASSERT_EQ(s["entries"].items.size(), 32u);
  EXPECT_EQ(s["entries"].items[0]["class"].str, "0xABCDFFC0");
  // Entry 1 starts 28 bytes further on: 0xFFC0 + 0x1C = 0xFFDC. Its handler is 16 bytes into it,
  // at 0xFFEC.
  EXPECT_EQ(s["entries"].items[1]["class"].str, "0xABCDFFDC");
  EXPECT_EQ(s["entries"].items[1]["fhandler"].str, "0xABCDFFEC");
  EXPECT_EQ(s["entries"].items[2]["class"].str, "0x00000000");
  EXPECT_EQ(s["entries"].items[31]["class"].str, "0x00000000");
  on_emu([] { debug_server_set_cpu(nullptr); });
}

// ---- interrupts, DMA and the GTE ---------------------------------------------------------------

TEST_F(Devices, IrqStateWithoutACpuAndTheEmptyGteRings) {
  on_emu([] {
    debug_server_set_cpu(nullptr);
    // Pending is i_stat & i_mask: 0xD & 0x5 = 0x5, so bit 3 is raised but masked.
    i_stat = 0x0000000Du;
    i_mask = 0x00000005u;
  });
  const std::string irq = ask(R"({"cmd":"irq_state","id":1})");
  // Compares the start of the reply up to dpcr and leaves open what follows. Without a CPU the
  // status register and its bits read as zero.
  EXPECT_EQ(irq.rfind("{\"id\":1,\"ok\":true,\"i_stat\":\"0x0000000D\",\"i_mask\":\"0x00000005\",\"pending\":\"0x00000005\","
                      "\"cop0_sr\":\"0x00000000\",\"IEc\":0,\"IM2\":0,\"BEV\":0,\"dpcr\":",
                      0),
            0u)
      << irq;
  CPUState cpu{};
  // Register 12 is the status register. Bit 0 is IEc, bit 10 is IM2 and bit 22 is BEV, and these
  // are the three bits set here.
  cpu.cop0[12] = 0x00400401u;
  cpu.gte_ctrl[31] = 0xCAFE0001u;
  on_emu([&] { debug_server_set_cpu(&cpu); });
  Value v = json(R"({"cmd":"irq_state","id":2})");
  EXPECT_EQ(v["IEc"].num, 1);
  EXPECT_EQ(v["IM2"].num, 1);
  EXPECT_EQ(v["BEV"].num, 1);
  Value g = json(R"({"cmd":"gte_state","id":3})");
  ASSERT_EQ(g["gte_ctrl"].items.size(), 32u);
  EXPECT_EQ(g["gte_ctrl"].items[31].str, "0xCAFE0001");
  EXPECT_EQ(g["gte_data"].items.size(), 32u);
  on_emu([] {
    // Takes the pointer back before the next request, which needs the CPU to be absent, and clears
    // the interrupt words for later tests.
    debug_server_set_cpu(nullptr);
    i_stat = 0;
    i_mask = 0;
  });
  EXPECT_EQ(ask(R"({"cmd":"gte_state","id":4})"), "{\"id\":4,\"ok\":false,\"error\":\"no cpu\"}\n");
  // With nothing recorded the replies stay complete, with empty lists. The negative offset is
  // reported as 0.
  struct Case {
    const char *req, *want;
  } cases[] = {
      {R"({"cmd":"gte_ring_dump","id":5,"count":9999})", "{\"id\":5,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
      {R"({"cmd":"gte_intpl_dump","id":6,"offset":-3})",
       "{\"id\":6,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
      {R"({"cmd":"gte_frame_stats","id":7})", "{\"id\":7,\"ok\":true,\"emitted\":0,\"frames\":[]}\n"},
      {R"({"cmd":"gte_latch_dump","id":8})", "{\"id\":8,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.want) << c.req;
  // These reports depend on the machine's present state, so the test asks for ok alone and then
  // checks the sizes of two of them.
  for (const char *c : {"vblank_rate", "cycles_to_next_event", "timers_state", "dma_state", "d44_ring", "irqctx_ring"}) {
    Value r = json(std::string("{\"cmd\":\"") + c + "\",\"id\":9}");
    EXPECT_TRUE(r["ok"].b) << c;
  }
  EXPECT_EQ(json(R"({"cmd":"timers_state","id":10})")["timers"].items.size(), 3u);
  EXPECT_EQ(json(R"({"cmd":"dma_state","id":11})")["channels"].items.size(), 7u);
}

// Produces a short DMA trace on channel 6, spoils the number of one record, and checks that the
// dump leaves out that record alone.
TEST_F(Devices, DmaTraceSkipsSlotsWithAForeignNumber) {
  on_emu([] {
    dma_init();
    dma_debug_clear_trace();
    dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
    // Three ordering-table clears on channel 6, each a start and a completion.
    for (int i = 0; i < 3; ++i) {
      // The three registers of channel 6 in order: address, word count, and control. The control
      // write comes last because it starts the transfer.
      dma_write(DMA_REG_BASE + 0x60, 0x00001000u + 0x100u * (uint32_t)i);
      dma_write(DMA_REG_BASE + 0x64, 8);
      dma_write(DMA_REG_BASE + 0x68, 0x11000002u);
      // The same bounded wait as for the sectors: step to the next internal event, or by one cycle
      // if there is no usable distance.
      for (int k = 0; k < 1000 && (dma_read(DMA_REG_BASE + 0x68) & DMA_CHCR_BUSY); ++k) {
        const uint32_t d = dma_cycles_to_internal_event();
        dma_advance(d == 0 || d == 0xFFFFFFFFu ? 1 : d);
      }
    }
  });
  Value all = json(R"({"cmd":"dma_trace_dump","id":1})");
  const double total = all["total"].num;
  ASSERT_GE(total, 4);
  EXPECT_EQ(all["entries"].items.size(), (size_t)total);
  EXPECT_EQ(all["entries"].items[0]["ch"].num, 6);
  EXPECT_EQ(all["entries"].items[0]["kind"].str, "start");
  on_emu([] {
    const DmaTraceRecord *ring = nullptr;
    dma_debug_get_trace(&ring);
    // The trace was cleared before these transfers, so record 1 sits in slot 1. The number 7777 no
    // longer fits the slot.
    const_cast<DmaTraceRecord *>(ring)[1].seq = 7777;
  });
  Value some = json(R"({"cmd":"dma_trace_dump","id":2})");
  std::vector<double> want;
  // The expected list is each number from 0 to total - 1 except the spoiled one.
  for (double s = 0; s < total; ++s)
    if (s != 1) want.push_back(s);
  EXPECT_EQ(nums(some["entries"], "seq"), want);
  EXPECT_EQ(some["emitted"].num, total - 1);
  Value two = json(R"({"cmd":"dma_trace_dump","id":3,"count":2})");
  // The newest two are listed in ascending order. Record 1 is too old to matter here, as total is
  // at least 4.
  EXPECT_EQ(nums(two["entries"], "seq"), (std::vector<double>{total - 2, total - 1}));
  EXPECT_EQ(ask(R"({"cmd":"dma_trace_clear","id":4})"), "{\"id\":4,\"ok\":true}\n");
  EXPECT_EQ(json(R"({"cmd":"dma_trace_dump","id":5})")["total"].num, 0);
}

// ---- the parity, device and hardware event traces ---------------------------------------------

// The guest words the parity trace reads: the current-thread pointer at 0x108, the watched
// thread's EPC and state, and the watched words.
uint32_t fixed_reader(void *, uint32_t addr) {
  // The addresses form a chain: 0x108 leads to 0x80000500, and that word names the current thread
  // at 0x80001000. Its EPC is 0x88 bytes further on, at 0x80001088. The watched words fall to the
  // default, which keeps them constant between records.
  switch (addr) {
  case 0x108: return 0x80000500u;
  case 0x80000500u: return 0x80001000u;
  case 0x80001088u: return 0x80012340u;
  case 0x80001000u: return 0x55u;
  default: return 0x77u;
  }
}

// Records eight events whose guest words never change, and checks how the dump folds neighbours of
// one kind into runs.
TEST_F(Devices, ParityRunsOfEqualDispatchesAndTheControls) {
  const uint32_t watch[2] = {0x80002000u, 0x80002004u};
  on_emu([&] {
    // The thread address and the offset 0x88 match the layout served by fixed_reader, and the two
    // watched addresses are passed with their count.
    parity_trace_config(0x80001000u, 0x80FFFFF0u, 0x88, 0, watch, 2);
    parity_trace_reset();
    parity_trace_arm(1);
    // The program counter differs in each of the five dispatches. They still fold into one run, so
    // the pc is not part of what makes records equal.
    for (int i = 0; i < 5; ++i) parity_trace_record(PARITY_DISPATCH, 0x80010000u + 4u * i, 0, 0, 0, fixed_reader, nullptr);
    parity_trace_record(PARITY_DISPATCH, 0x80020000u, 0, 0, 0, fixed_reader, nullptr);
    parity_trace_record(PARITY_YIELD, 0x80020004u, 0, 0, 0, fixed_reader, nullptr);
    parity_trace_record(PARITY_DISPATCH, 0x80020008u, 0, 0, 0, fixed_reader, nullptr);
  });
  Value plain = json(R"({"cmd":"parity_dump","id":1})");
  EXPECT_EQ(plain["count"].num, 8);
  EXPECT_EQ(plain["entries"].items.size(), 8u);
  // Without transitions nothing is folded, so each entry stands for itself.
  for (const Value &e : plain["entries"].items) EXPECT_EQ(e["reps"].num, 1);
  Value runs = json(R"({"cmd":"parity_dump","id":2,"transitions":1})");
  // The first six dispatches are one run, printed as its sixth record; the yield stands alone
  // and splits it from the last dispatch.
  ASSERT_EQ(runs["entries"].items.size(), 3u);
  // Five dispatches and the one at 0x80020000 make 6, then the yield, then the last dispatch: 6 +
  // 1 + 1 = 8 records.
  EXPECT_EQ(nums(runs["entries"], "reps"), (std::vector<double>{6, 1, 1}));
  // The run is represented by its last record, index 5 of the plain list, so number, cycle and pc
  // are those of the newest repeat.
  EXPECT_EQ(runs["entries"].items[0]["seq"].num, plain["entries"].items[5]["seq"].num);
  EXPECT_EQ(runs["entries"].items[0]["cycle"].num, plain["entries"].items[5]["cycle"].num);
  EXPECT_EQ(runs["entries"].items[0]["pc"].str, "0x80020000");
  EXPECT_EQ(runs["entries"].items[0]["epc"].str, "0x80012340");
  EXPECT_EQ(runs["entries"].items[0]["cur_tcb"].str, "0x80001000");
  EXPECT_EQ(runs["entries"].items[1]["kind"].str, plain["entries"].items[6]["kind"].str);
  EXPECT_EQ(runs["emitted"].num, 3);
  Value last = json(R"({"cmd":"parity_dump","id":3,"count":2})");
  EXPECT_EQ(last["count"].num, 2);

  // Arm values other than 0 and 1 only report: 2 leaves the trace armed with its 8 records, and -1
  // leaves it off. A reset empties it within the same request that disarms it.
  struct Case {
    const char *req, *want;
  } cases[] = {
      {R"({"cmd":"parity_ctl","id":4,"arm":2})", "{\"id\":4,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":8}\n\n"},
      {R"({"cmd":"parity_ctl","id":5,"reset":1,"arm":0})", "{\"id\":5,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}\n\n"},
      {R"({"cmd":"parity_ctl","id":6,"arm":-1})", "{\"id\":6,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}\n\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.want) << c.req;
}

TEST_F(Devices, DevtraceDumpTakesTheLastEventsBeforeFiltering) {
  on_emu([] {
    device_trace_reset();
    device_trace_arm(1);
    for (uint32_t i = 0; i < 20; ++i) {
      // Event i happens at cycle 1000 + 10 * i, from source 2 if i is odd and from source 0 if it
      // is even.
      psx_cycle_count = 1000 + 10 * i;
      device_trace_note(i % 2 ? 2 : 0, i);
    }
  });
  Value ten = json(R"({"cmd":"devtrace_dump","id":1,"count":10})");
  EXPECT_EQ(ten["count"].num, 10);
  EXPECT_EQ(nums(ten["events"], "detail"), (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  Value src = json(R"({"cmd":"devtrace_dump","id":2,"count":10,"src":2})");
  // The count tells how many events were taken before filtering, and emitted how many passed. Of
  // the events 10 to 19, the five odd ones come from source 2.
  EXPECT_EQ(src["count"].num, 10);
  EXPECT_EQ(nums(src["events"], "detail"), (std::vector<double>{11, 13, 15, 17, 19}));
  EXPECT_EQ(src["emitted"].num, 5);
  // Cycles 1150 (event 15) up to, not including, 0x4B0 = 1200 (event 20).
  Value cyc = json(R"({"cmd":"devtrace_dump","id":3,"count":10,"cyc_lo":1150,"cyc_hi":"0x4AF"})");
  EXPECT_EQ(nums(cyc["events"], "detail"), (std::vector<double>{15, 16, 17, 18, 19}));
  // The last three events are 17, 18 and 19, and 18 alone is from source 0. Filtering first would
  // have returned 14, 16 and 18.
  Value none = json(R"({"cmd":"devtrace_dump","id":4,"count":3,"src":0,"cyc_lo":"0"})");
  EXPECT_EQ(nums(none["events"], "detail"), (std::vector<double>{18}));
  // As with the parity trace, an arm value of 2 reports without changing anything, and reset
  // clears the total before the reply is made.
  struct Case {
    const char *req, *want;
  } cases[] = {
      {R"({"cmd":"devtrace_ctl","id":5,"arm":2})", "{\"id\":5,\"ok\":true,\"armed\":1,\"total\":20}\n\n"},
      {R"({"cmd":"devtrace_ctl","id":6,"reset":1,"arm":1})", "{\"id\":6,\"ok\":true,\"armed\":1,\"total\":0}\n\n"},
      {R"({"cmd":"devtrace_ctl","id":7,"arm":0})", "{\"id\":7,\"ok\":true,\"armed\":0,\"total\":0}\n\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.want) << c.req;
}

// Checks the limits of the tail request and the file dump, including the names and targets it
// refuses.
TEST_F(Devices, EventRingTailBoundsAndDumpFiles) {
  on_emu([] {
    event_ring_clear();
    // 5000 events are more than one tail reply can carry, yet the ring still holds them all, as
    // the dump below shows.
    for (int i = 0; i < 5000; ++i) event_ring_record_aux(1, i & 0xFF, (uint32_t)i);
  });
  Value big = json(R"({"cmd":"event_ring_tail","id":1,"n":10000})");
  EXPECT_EQ(big["ring"]["total"].num, 5000);
  // A request for 10000 is cut to 4000 events, while the total still names all 5000.
  EXPECT_EQ(big["ring"]["events"].items.size(), 4000u);
  Value one = json(R"({"cmd":"event_ring_tail","id":2,"n":0})");
  // A request for 0 is raised to one event.
  EXPECT_EQ(one["ring"]["events"].items.size(), 1u);

  // Without a path the dump goes to a default file name.
  EXPECT_EQ(ask(R"({"cmd":"event_ring_dump","id":3})"),
            "{\"id\":3,\"ok\":true,\"file\":\"event_ring.json\",\"entries\":5000}\n\n");
  EXPECT_EQ(ask(R"({"cmd":"event_ring_dump","id":4,"path":"ring-2.json"})"),
            "{\"id\":4,\"ok\":true,\"file\":\"ring-2.json\",\"entries\":5000}\n\n");
  const std::string text = testsupport::read_text(dir_.file("ring-2.json"));
  Value arr;
  jsonlite::Parser p(text);
  // Parsing the file as one value shows that it is complete JSON, and its length shows that no
  // event is missing.
  ASSERT_TRUE(p.parse(&arr)) << p.error();
  EXPECT_EQ(arr.items.size(), 5000u);
  const std::string refused = "{\"id\":5,\"ok\":false,\"error\":\"event_ring file open failed\"}\n";
  // Refused are a parent directory, an absolute path, a quote in the name and an empty name. They
  // share one message with real write failures.
  for (const char *req : {R"({"cmd":"event_ring_dump","id":5,"path":"../ring.json"})",
                          R"({"cmd":"event_ring_dump","id":5,"path":"/tmp/ring.json"})",
                          R"({"cmd":"event_ring_dump","id":5,"path":"a\"b.json"})",
                          R"({"cmd":"event_ring_dump","id":5,"path":""})"})
    EXPECT_EQ(ask(req), refused) << req;
  // A dump whose write fails leaves the earlier file whole.
  on_emu([] { event_ring_clear(); });
  // The next file write fails partway. The ring was emptied just before, so a dump that did
  // replace the file would differ from the saved text.
  plat_test_fail_file_writes(PLAT_WRITE_FAIL_HALFWAY, 1);
  EXPECT_EQ(ask(R"({"cmd":"event_ring_dump","id":5,"path":"ring-2.json"})"), refused);
  // Turns the forced failure off again, so that the writes of the remaining steps go through.
  plat_test_fail_file_writes(0, 0);
  EXPECT_EQ(testsupport::read_text(dir_.file("ring-2.json")), text);
  // A link there is refused and nothing is written through it, to a file or to none.
  testsupport::TempDir outside;
  testsupport::write_text(outside.file("kept.json"), "theirs");
  ASSERT_EQ(symlink(outside.file("kept.json").c_str(), dir_.file("to-file.json").c_str()), 0);
  // This link names a file that does not exist. Opening it for writing in the ordinary way would
  // create that file outside the dump folder.
  ASSERT_EQ(symlink(outside.file("new.json").c_str(), dir_.file("to-nothing.json").c_str()), 0);
  EXPECT_EQ(ask(R"({"cmd":"event_ring_dump","id":5,"path":"to-file.json"})"), refused);
  EXPECT_EQ(ask(R"({"cmd":"event_ring_dump","id":5,"path":"to-nothing.json"})"), refused);
  EXPECT_EQ(testsupport::read_text(outside.file("kept.json")), "theirs");
  EXPECT_FALSE(std::ifstream(outside.file("new.json")).good());
  EXPECT_EQ(ask(R"({"cmd":"event_ring_clear","id":6})"), "{\"id\":6,\"ok\":true,\"cleared\":true}\n\n");
}

// ---- our guest program on the whole machine ------------------------------------------------------

// tests/debug/guest/devices.c, translated, on the machine with a zero BIOS and a digital pad with
// START held: its event table, its SPU voice and its pad poll, seen through the commands.
TEST_F(Devices, GuestTableVoiceAndPadPoll) {
  testsupport::TempDir bios;
  // 524288 bytes is the full 512 KiB size of a BIOS image.
  testsupport::write_file(bios.file("bios.rom"), std::vector<uint8_t>(524288, 0));
  // Set before the machine is brought up and removed right after the run, so that later tests do
  // not inherit it.
  testsupport::set_switch("PSX_ICACHE", "0");
  CPUState cpu{};
  guestrun::Image im;
  // Starts as 1, so that leaving the block below early counts as a program that did not finish.
  uint32_t end = 1;
  on_emu([&] {
    testsupport::bare_machine_up(bios.file("bios.rom").c_str(), &cpu);
    guestrun::reset_machine();
    cpu = guestrun::bus_cpu();
    im = guestrun::load_image(DEBUG_DEVICES_EXE, DEBUG_DEVICES_SYM);
    // Without a loaded image there is nothing to place or run. The return skips the rest, and the
    // assertion on end then fails the test.
    if (im.body.empty()) return;
    guestrun::place(im);
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xFFFF & ~0x0008u);
    // Cleared before the run, so that the first event in the log is the program's own.
    spu_event_reset();
    end = guestrun::run_image(cpu, im, true, {DebugDevices_dispatch_key, DebugDevices_dispatch_find});
    // Renders 32 stereo frames after the program has ended, so that the SPU has run with the voice
    // it keyed.
    std::vector<int16_t> out(2 * 32);
    spu_render(out.data(), 32);
    debug_server_set_cpu(&cpu);
  });
  testsupport::set_switch("PSX_ICACHE", nullptr);
  ASSERT_EQ(end, 0u) << "the program did not run to its end";
  // Register 2 is v0, where a function leaves its result. The program returns 0 if each pad byte
  // arrived.
  EXPECT_EQ(cpu.gpr[2], 0u) << "a pad byte never arrived";

  // The mask strips the segment bits and leaves the physical address, which must not be 0.
  const uint32_t table = im.sym.at("evcb") & 0x1FFFFFFFu;
  Value s = json(R"({"cmd":"evcb_snapshot","id":1})")["snapshot"];
  char base[16];
  // The expected text is made from the image's symbol table, so the test does not depend on where
  // the linker put the table.
  std::snprintf(base, sizeof base, "0x%08X", im.sym.at("evcb"));
  EXPECT_EQ(s["evcb_base"].str, base);
  // Four entries of 28 bytes make 112.
  EXPECT_EQ(s["evcb_total_bytes"].num, 112);
  EXPECT_EQ(s["entry_count"].num, 4);
  ASSERT_EQ(s["entries"].items.size(), 4u);
  EXPECT_EQ(s["entries"].items[3]["class"].str, "0xF0000004");
  EXPECT_EQ(s["entries"].items[3]["spec"].str, "0x00000100");
  EXPECT_EQ(s["entries"].items[3]["fhandler"].str, "0x80010300");
  EXPECT_NE(table, 0u);

  Value ev = json(R"({"cmd":"spu_events","id":2})");
  ASSERT_GE(ev["count"].num, 1);
  EXPECT_EQ(ev["events"].items[0]["kind"].str, "KEYON");
  EXPECT_EQ(ev["events"].items[0]["v"].num, 5);
  EXPECT_EQ(ev["events"].items[0]["addr"].str, "0x02000");
  Value ram = json(R"({"cmd":"spu_ram","id":3,"addr":"0x2000","len":4})");
  EXPECT_EQ(ram["hex"].str, "00037777");
  Value voices = json(R"({"cmd":"spu_voices","id":4})");
  EXPECT_EQ(voices["voices"].items[5]["start"].str, "0x02000");

  // The poll was the last traffic on the port, so the newest five entries are its five bytes in
  // the order they were sent.
  Value t = json(R"({"cmd":"sio_trace","id":5,"count":5})");
  ASSERT_EQ(t["entries"].items.size(), 5u);
  std::vector<std::string> tx, rx;
  for (const Value &e : t["entries"].items) {
    tx.push_back(e["tx"].str);
    rx.push_back(e["rx"].str);
  }
  EXPECT_EQ(tx, (std::vector<std::string>{"0x01", "0x42", "0x00", "0x00", "0x00"}));
  EXPECT_EQ(rx[1], "0x41");
  EXPECT_EQ(rx[3], "0xF7") << "START held";
  // cpu is local to this test, so the server must drop its address before it goes out of scope.
  on_emu([] { debug_server_set_cpu(nullptr); });
}

}  // namespace
