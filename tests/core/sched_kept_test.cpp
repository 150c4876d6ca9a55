// The scheduler's kept next events: a record with event_kept is asked again only when its event
// is reached, when it says its event moved, or when every device's may have; the service points
// and the catch-up steps are the same as with a record asked at every look.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/device.h"
#include "core/psx_cycles.h"
#include "tests/core/fake_devices.h"

namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kDmaSlot = 2; // the DMA's slot on the board, after the port and the drive

// A scripted device in the DMA's slot: an event at a cycle, optionally repeating; asked and
// advanced calls counted.
struct Scripted {
  uint64_t at = kNone;
  uint64_t period = 0;  // 0: one-shot
  uint32_t asked = 0;
  std::vector<uint64_t> fired;  // counter at each event
};
Scripted s_dev;

uint32_t scripted_next() {
  ++s_dev.asked;
  return fake::distance(s_dev.at);
}

void scripted_advance(uint32_t n) {
  fake::state().log.push_back({"scripted", n, psx_cycle_count});
  if (s_dev.at <= psx_cycle_count) {
    s_dev.fired.push_back(psx_cycle_count);
    s_dev.at = s_dev.period ? s_dev.at + s_dev.period : kNone;
  }
}

const PsxDevice kKept = {.name = "scripted", .advance = scripted_advance, .next_event = scripted_next, .event_kept = 1};
const PsxDevice kAsked = {.name = "scripted", .advance = scripted_advance, .next_event = scripted_next};

class KeptEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::state().log_service = false;
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_psx_sched_verify = 0;
    g_psx_sched_verify_mismatches = 0;
    psx_cycles_reset_for_boot();
    psx_cycles_resync_after_restore(nullptr);
    s_dev = Scripted{};
  }
  void TearDown() override {
    g_psx_sched_verify = 0;
    psx_device_register_board();
  }

  // The counter after each step of every device, and where the service point was left.
  struct Run {
    std::vector<fake::Call> log;
    std::vector<uint64_t> fired;
    uint64_t next_service = 0;
    uint32_t asked = 0;
  };

  // Runs a script of charges on the record given; between charges, `between` may move events.
  static Run run(const PsxDevice &rec, const std::vector<uint32_t> &charges,
                 const std::function<void(size_t)> &between = nullptr) {
    psx_device_register(kDmaSlot, &rec);
    for (size_t i = 0; i < charges.size(); ++i) {
      psx_advance_cycles(charges[i]);
      if (between)
        between(i);
    }
    Run r{fake::state().log, s_dev.fired, psx_next_service_cycle, s_dev.asked};
    return r;
  }
};

TEST_F(KeptEvents, ServicesAndStepsAreTheSameAsWhenAskedEveryTime) {
  struct Case {
    const char *name;
    uint64_t at, period, sio_at;
    std::vector<uint32_t> charges;
  };
  const std::vector<uint32_t> many(400, 97);  // a service roughly every charge
  const Case cases[] = {
      {"nothing scheduled", kNone, 0, kNone, many},
      {"one event far ahead", 20000, 0, kNone, many},
      {"a repeating event", 700, 700, kNone, many},
      {"repeating, with an asked device's event between", 300, 1000, 5000, many},
      {"an event at every cycle for a while", 5, 1, kNone, {1, 1, 1, 3, 50, 2, 1000}},
      {"large charges stepping over many events", 100, 333, kNone, {70000, 1, 65536, 12345}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Run got[2];
    for (int kept = 0; kept < 2; ++kept) {
      SetUp();
      s_dev.at = c.at;
      s_dev.period = c.period;
      fake::state().event_at[fake::Sio] = c.sio_at;
      got[kept] = run(kept ? kKept : kAsked, c.charges);
    }
    EXPECT_EQ(got[1].log, got[0].log);
    EXPECT_EQ(got[1].fired, got[0].fired);
    EXPECT_EQ(got[1].next_service, got[0].next_service);
    EXPECT_LE(got[1].asked, got[0].asked);
  }
}

TEST_F(KeptEvents, AKeptDeviceIsAskedAgainOnlyWhenItsEventIsReachedOrMoved) {
  s_dev.at = 10000;
  psx_device_register(kDmaSlot, &kKept);
  for (int i = 0; i < 90; ++i)  // services at 1 and then one a register access, 100 cycles apart
    psx_advance_cycles(100), psx_devices_mmio_sync();
  EXPECT_EQ(s_dev.asked, 1u) << "asked again with nothing changed";
  EXPECT_EQ(psx_devices_next_event_at(), 10000u);

  // The device says its event moved: asked once more, and the service point follows it.
  s_dev.at = 9100;
  psx_device_event_changed(1u << kDmaSlot);
  psx_devices_mmio_sync();
  EXPECT_EQ(s_dev.asked, 2u);
  EXPECT_EQ(psx_next_service_cycle, 9100u);

  // Its event reached: asked again at that step, none left.
  psx_advance_cycles(200);
  EXPECT_EQ(s_dev.fired, (std::vector<uint64_t>{9100}));
  EXPECT_EQ(s_dev.asked, 3u);
  EXPECT_EQ(psx_devices_next_event_at(), kNone);

  // A reset, a snapshot load and a changed slot each ask every kept device again.
  for (auto again : {+[] { psx_cycles_resync_after_restore(nullptr); }, +[] { psx_device_events_changed(); },
                     +[] { psx_device_register(kDmaSlot, &kKept); }}) {
    const uint32_t before = s_dev.asked;
    again();
    psx_devices_mmio_sync();
    EXPECT_EQ(s_dev.asked, before + 1);
  }
}

TEST_F(KeptEvents, AnAskedDevicesEventAsksEveryKeptDeviceAgain) {
  // The CD-ROM's event (asked every time) moves the kept device's event, as a sector arriving
  // readies DMA channel 3, without the kept device saying so.
  fake::state().event_at[fake::Sio] = 500;
  fake::state().on_sio_advance = [] {
    if (psx_cycle_count == 500)
      s_dev.at = 600;
  };
  psx_device_register(kDmaSlot, &kKept);
  g_psx_sched_verify = 1;
  psx_advance_cycles(1);
  psx_advance_cycles(1000);
  EXPECT_EQ(s_dev.fired, (std::vector<uint64_t>{600}));
  EXPECT_EQ(g_psx_sched_verify_mismatches, 0u);
}

TEST_F(KeptEvents, VerificationCountsAKeptAnswerThatWasNotSaidToMoveAndUsesTheDevicesAnswer) {
  s_dev.at = 8000;
  psx_device_register(kDmaSlot, &kKept);
  g_psx_sched_verify = 1;
  psx_advance_cycles(100);
  EXPECT_EQ(g_psx_sched_verify_mismatches, 0u);
  s_dev.at = 300;  // moved without psx_device_event_changed
  testing::internal::CaptureStderr();
  psx_devices_mmio_sync();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_psx_sched_verify_mismatches, 2u);  // the device's own answer and the nearest
  EXPECT_NE(err.find("[SCHED] scripted next event late or early at cycle 100: kept 7900, asked 200"),
            std::string::npos)
      << err;
  EXPECT_EQ(psx_next_service_cycle, 300u) << "the device's answer is the one used";
}

TEST_F(KeptEvents, ChargesDuringACatchUpHaveEveryDeviceAskedAtTheLook) {
  // A charge during the catch-up puts the counter past the devices: the look at the end asks
  // every device, as before, and the kept answer is taken again afterwards.
  s_dev.at = 5000;
  fake::state().on_sio_advance = [] { psx_cyc_charge(3); };
  psx_device_register(kDmaSlot, &kKept);
  g_psx_sched_verify = 1;
  psx_advance_cycles(100);
  EXPECT_EQ(psx_cycle_count, 103u);
  fake::state().on_sio_advance = nullptr;
  psx_devices_mmio_sync();
  psx_advance_cycles(6000);
  EXPECT_EQ(s_dev.fired, (std::vector<uint64_t>{5000}));
  EXPECT_EQ(g_psx_sched_verify_mismatches, 0u);
}

TEST_F(KeptEvents, NextEventAtNamesTheNearestEventsCycleAndChangesNothing) {
  s_dev.at = 4000;
  fake::state().event_at[fake::Timers] = 2500;
  psx_device_register(kDmaSlot, &kKept);
  psx_advance_cycles(100);
  fake::state().log.clear();
  const uint64_t service = psx_next_service_cycle;
  EXPECT_EQ(psx_devices_next_event_at(), 2500u);
  fake::state().event_at[fake::Timers] = kNone;
  EXPECT_EQ(psx_devices_next_event_at(), 4000u);
  s_dev.at = kNone;
  psx_device_event_changed(1u << kDmaSlot);
  EXPECT_EQ(psx_devices_next_event_at(), kNone);
  EXPECT_TRUE(fake::state().log.empty()) << "a device was advanced";
  EXPECT_EQ(psx_cycle_count, 100u);
  EXPECT_EQ(psx_next_service_cycle, service);
}

TEST_F(KeptEvents, AWriteThatSaysItMovedNothingKeepsTheServicePointChosenBeforeIt) {
  s_dev.at = 5000;
  psx_device_register(kDmaSlot, &kKept);
  psx_advance_cycles(100);
  struct Case {
    const char *name;
    bool quiet, mark;
    uint64_t expected;  // the service point after the write moved the SIO's event to 300
  } cases[] = {
      {"a plain write: chosen again", false, false, 300},
      {"a quiet write: kept", true, false, 5000},
      {"a quiet write but a slot marked: chosen again", true, true, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake::state().event_at[fake::Sio] = kNone;
    psx_device_event_changed(1u << kDmaSlot);
    psx_devices_mmio_sync();  // the bus, before the access
    ASSERT_EQ(psx_next_service_cycle, 5000u);
    fake::state().event_at[fake::Sio] = 300;  // what the write did
    if (c.quiet)
      psx_device_write_quiet();
    if (c.mark)
      psx_device_event_changed(1u << kDmaSlot);
    psx_devices_mmio_written();
    EXPECT_EQ(psx_next_service_cycle, c.expected);
  }
  // With verification on, a quiet write that did move an event is counted and corrected.
  g_psx_sched_verify = 1;
  fake::state().event_at[fake::Sio] = kNone;
  psx_devices_mmio_sync();
  fake::state().event_at[fake::Sio] = 300;
  psx_device_write_quiet();
  testing::internal::CaptureStderr();
  psx_devices_mmio_written();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_psx_sched_verify_mismatches, 1u);
  EXPECT_NE(err.find("[SCHED] quiet write"), std::string::npos) << err;
  EXPECT_EQ(psx_next_service_cycle, 300u);
}

}  // namespace
