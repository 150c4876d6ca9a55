// Load acceleration beyond the divisor: warm routes (arming, activation, mismatch, the limits of
// registration, their read periods and consumer hold, the stats JSON), the boost after a snapshot
// load, and the forced re-insert.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cdrom_ports.h"
#include "core/env_switches.h"
#include "tests/support/test_support.h"

namespace {

using namespace cdromtest;

// Steers the drive with Setloc and read commands, then checks the route tracker through its JSON
// text and the drive through its interrupts, cycle counts and snapshot. A route is followed from
// Setloc targets alone, so the tests of its states need no disc; those that read sectors, wait for
// a second response or open the shell call mount() first. The boost tests look at how long delays
// shrink and when the boost ends. The re-insert tests follow the shell-open interrupt and the
// status byte.
std::string stats() {
  char buf[512];
  const int n = cdrom_warm_route_stats_json(buf, sizeof buf);
  // The call returns the length the whole text needs, even when it is cut, so equality here also
  // proves that 512 bytes were enough.
  EXPECT_EQ(n, (int)std::string(buf).size());
  return buf;
}

// One member of the stats JSON as a number ("key":n).
long long member(const std::string &json, const std::string &key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = json.find(k);
  EXPECT_NE(at, std::string::npos) << key;
  // EXPECT_NE lets the test go on, so a missing key needs a value of its own; -999 matches no
  // expected number. atoll stops at the comma after the digits.
  return at == std::string::npos ? -999 : std::atoll(json.c_str() + at + k.size());
}

class LoadAccel : public CdromRegs {
 protected:
  void TearDown() override {
    cdrom_init("");
    // The probe makes the boost print to stderr, and another test expects silence there, so the
    // variable and its remembered value both go.
    unsetenv("PSX_POST_LOAD_PROBE");
    psx_env_reset();
  }
  void route(int32_t arm, std::vector<int32_t> lbas, int rate = 64) {
    cdrom_register_warm_route(arm, lbas.data(), (int)lbas.size(), rate);
  }
  void mount() {
    const std::string src = dir.file("src");
    std::filesystem::create_directories(src);
    testsupport::write_file(src + "/A.BIN", std::vector<uint8_t>(2048 * 40, 'a'));
    auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", src, "--out", dir.file("out")});
    ASSERT_EQ(r.status, 0) << r.output;
    cdrom_init(dir.file("out/disc.cue").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
  }
  testsupport::TempDir dir;
};

TEST_F(LoadAccel, ARouteArmsActivatesContinuesAndEndsOnAMismatch) {
  route(1000, {1200, 1300});
  // The rows are one sequence, each starting from the state the last one left. matches counts
  // activations, so entry 1 leaves it at 1. mismatches rises both when an active route is left and
  // when an armed one misses its entry 0.
  struct Step {
    int setloc;
    int armed, active, next, matches, mismatches;
  } steps[] = {
      {1000, 1, 0, 0, 0, 0}, // the arm position
      {1200, 0, 1, 1, 1, 0}, // entry 0: active
      {1300, 0, 1, 2, 1, 0}, // entry 1
      {1300, 0, 1, 2, 1, 0}, // the same seek again changes nothing
      {1400, 0, 0, 0, 1, 1}, // past the last entry: the route ends
      {1000, 1, 0, 0, 1, 1}, // armed again
      {1250, 0, 0, 0, 1, 2}, // armed, but not entry 0
      {1200, 0, 0, 0, 1, 2}, // neither armed nor active: nothing
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.setloc);
    setloc(s.setloc);
    const std::string j = stats();
    EXPECT_EQ(member(j, "armed"), s.armed) << j;
    EXPECT_EQ(member(j, "active"), s.active) << j;
    EXPECT_EQ(member(j, "next_entry"), s.next) << j;
    EXPECT_EQ(member(j, "matches"), s.matches) << j;
    EXPECT_EQ(member(j, "mismatches"), s.mismatches) << j;
  }
}

TEST_F(LoadAccel, TheSecondRouteWithTheSameArmPositionIsChosenByItsFirstEntry) {
  route(500, {600, 700}, 32);
  route(500, {800}, 128);
  // LBA 500 arms both routes and cannot decide between them. 800 is entry 0 of the second, so
  // index 1 becomes active with its own rate.
  setloc(500);
  setloc(800);
  const std::string j = stats();
  EXPECT_EQ(member(j, "active_route"), 1) << j;
  EXPECT_EQ(member(j, "route_entries"), 1) << j;
  EXPECT_EQ(member(j, "rate"), 128) << j;
}

TEST_F(LoadAccel, RegistrationRefusesWhatIsOutOfRange) {
  // Without routes (the counters run on over the drive's resets).
  EXPECT_EQ(stats().rfind("\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0,\"active_route\":-1,"
                          "\"arm_lba\":-1,\"route_entries\":0,\"next_entry\":0,\"rate\":0,\"matches\":",
                          0),
            0u)
      << stats();
  // One entry more than a route may have; the call with 64 below is accepted.
  std::vector<int32_t> many(65, 20);
  cdrom_register_warm_route(10, many.data(), 65, 32); // 65 entries
  cdrom_register_warm_route(10, many.data(), 0, 32);  // none
  cdrom_register_warm_route(10, nullptr, 1, 32);      // no array
  cdrom_register_warm_route(-1, many.data(), 1, 32);  // a negative arm LBA
  EXPECT_EQ(member(stats(), "routes"), 0);
  cdrom_register_warm_route(10, many.data(), 64, 0); // 64 entries, the rate raised to 1
  EXPECT_EQ(member(stats(), "rate"), 1);
  // Fifteen more routes, armed at 101 to 115, fill the table of 16. Their rate of 5,000 is there
  // to be clamped.
  for (int i = 1; i < 16; i++)
    route(100 + i, {200}, 5000);
  EXPECT_EQ(member(stats(), "routes"), 16);
  route(999, {200});
  EXPECT_EQ(member(stats(), "routes"), 16) << "a 17th route is ignored";
  // The refused route must not arm either, whatever the count says.
  setloc(999);
  EXPECT_EQ(member(stats(), "armed"), 0);
  // 115 is the arm position of the last route accepted, which was registered with 5,000.
  setloc(115);
  setloc(200);
  EXPECT_EQ(member(stats(), "rate"), 4096) << "the rate is clamped to 4096";

  char small[8] = "xxxxxxx";
  // The full length is returned although only 7 characters and the terminator fit.
  EXPECT_GT(cdrom_warm_route_stats_json(small, sizeof small), 8);
  EXPECT_STREQ(small, "\"config");
  EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 100), 0);
  EXPECT_EQ(cdrom_warm_route_stats_json(small, 0), 0);

  cdrom_init("");
  EXPECT_EQ(member(stats(), "routes"), 0) << "the drive's reset removes the routes";
  EXPECT_EQ(member(stats(), "configured"), 0);
}

TEST_F(LoadAccel, DisablingDisarmsAndEndsTheRoute) {
  route(1000, {1200});
  setloc(1000);
  setloc(1200);
  // Switching off has to act on a route already active, not just on later seeks.
  cdrom_warm_route_set_enabled(0);
  std::string j = stats();
  EXPECT_EQ(member(j, "active"), 0);
  EXPECT_EQ(member(j, "enabled"), 0);
  setloc(1000);
  EXPECT_EQ(member(stats(), "armed"), 0) << "no tracking while disabled";
  // The registration outlives the switch: the arm position works again without a second call to
  // route().
  cdrom_warm_route_set_enabled(1);
  setloc(1000);
  EXPECT_EQ(member(stats(), "armed"), 1);
}

TEST_F(LoadAccel, AnActiveRouteReadsAtItsRateAndWaitsForTheGuest) {
  mount();
  route(16, {20}, 64); // 564,480 / 64 = 8,820 cycles a sector
  issue(0x0E, {0x80});
  // 16 arms the route and 20 activates it before ReadN, so the very first sector already comes at
  // the route's rate.
  setloc(16);
  setloc(20);
  issue(0x06);
  const uint64_t c0 = taken_at;
  const uint64_t first = run_until_flag(1, 2000000);
  EXPECT_EQ(first, c0 + 8820) << "the first sector at the route's rate, not 225,792 later";
  ack(0x07);
  const uint64_t second = run_until_flag(1, 2000000);
  EXPECT_EQ(second, first + 8820);
  // The guest leaves the data ready up: the countdown stands still, however long.
  const std::string before = stats();
  EXPECT_EQ(member(before, "sectors"), 2);
  // Each call to run() while the sector is held counts as one wait: 100 calls of 100,000 cycles
  // add 100 waits and 10,000,000 cycles.
  for (int i = 0; i < 100; i++)
    run(100000);
  const std::string after = stats();
  EXPECT_EQ(member(after, "sectors"), 2) << after;
  EXPECT_EQ(member(after, "consumer_waits"), member(before, "consumer_waits") + 100);
  EXPECT_EQ(member(after, "consumer_wait_cycles"), member(before, "consumer_wait_cycles") + 10000000);
  EXPECT_EQ(snap().read_delay, 8820) << "read_delay did not move while held";
  // If the held countdown were reported, the scheduler would wake for a sector that cannot come
  // until the acknowledge.
  EXPECT_NE(cdrom_cycles_to_event(), 8820u) << "a held countdown is no event";
  ack(0x07);
  EXPECT_NE(run_until_flag(1, 20000), 0u) << "the next sector once the guest took this one";
  CdromBurst b{};
  ASSERT_EQ(cdrom_get_bursts(&b, 1), 1);
  EXPECT_EQ(b.rate, 64u);
  EXPECT_EQ(b.divisor, 0u);
}

TEST_F(LoadAccel, AfterALoadAReadTocResponseDueIn30MillionCyclesArrives4096Later) {
  mount();
  // The probe prints what was clamped, and the switches are reset so that the new value is seen.
  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  psx_env_reset();
  command(0x1E);
  // Taking the first response leaves just the second one, due in 30,000,000 cycles, for the boost
  // to shorten.
  response();
  ack(0x07);
  const uint64_t c0 = psx_cycle_count;
  testing::internal::CaptureStderr();
  cdrom_accelerate_after_savestate();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "cdrom: savestate clamped pending cmd=0x1E delay 30000000 -> 4096\n"
                 "cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n");
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
  EXPECT_EQ(run_until_flag(2, 100000), c0 + 4096);
  ack(0x07);
  // No vblank has passed, so the boost itself still runs; the wait ends because the last response
  // was taken.
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0) << "nothing outstanding";
}

TEST_F(LoadAccel, TheBoostCapsTheReadDelayEachVBlankFor180VBlanks) {
  mount();
  testing::internal::CaptureStderr();
  // Armed before any read exists. The cap is applied at each vblank and not by ReadN, which is why
  // the full delay still shows below.
  cdrom_accelerate_after_savestate();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "quiet without the probe";
  issue(0x0E, {0x00});
  setloc(16);
  issue(0x06); // single speed: three periods to settle from LBA 0, then the sector
  // Four single-speed periods of 451,584 cycles.
  EXPECT_EQ(snap().read_delay, 1806336);
  cdrom_savestate_boost_vblank();
  EXPECT_EQ(snap().read_delay, 4096);
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1) << "a read stream runs";
  for (int i = 0; i < 179; i++)
    cdrom_savestate_boost_vblank();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
  // The read was never stopped; the wait is over because the boost has used up its vblanks.
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

TEST_F(LoadAccel, AForcedReinsertOpensTheShellForTwoSeconds) {
  mount();
  const uint64_t c0 = psx_cycle_count;
  debug_force_cd_reinsert();
  EXPECT_EQ(flag(), 5) << "the shell-open interrupt at once";
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
  ack(0x07);
  EXPECT_EQ(issue(0x01), std::vector<uint8_t>{0x11}) << "Getstat: open";
  // The shell closes 67,737,600 cycles after the re-insert, two seconds at 33,868,800 a second.
  // Taking off the cycles already spent, one more, and the delay before the main loop takes a
  // command makes this Getstat run exactly one cycle before the closing.
  run(67737600 - (uint32_t)(psx_cycle_count - c0) - 1 - 0x5CF4); // the motor stands: the main loop's delay
  EXPECT_EQ(issue(0x01), std::vector<uint8_t>{0x11}) << "still open when Getstat runs a cycle before";
  EXPECT_EQ(taken_at, c0 + 67737600 - 1);
  run(10);
  EXPECT_EQ(issue(0x01), std::vector<uint8_t>{0x12}) << "closed: bit 4 until this Getstat";
  EXPECT_EQ(issue(0x01), std::vector<uint8_t>{0x02});
}

TEST_F(LoadAccel, AReinsertOverAnUnacknowledgedInterruptWaitsForTheAcknowledge) {
  mount();
  command(0x01); // Getstat: interrupt 3 up
  // Reading the response does not acknowledge it, so interrupt 3 stays up when the shell opens.
  response();
  debug_force_cd_reinsert();
  // The shell-open interrupt must not replace the one the guest has yet to handle; it follows
  // within 10 cycles of the acknowledge.
  EXPECT_EQ(flag(), 3);
  ack(0x07);
  run(10);
  EXPECT_EQ(flag(), 5);
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
  ack(0x07);
}

} // namespace
