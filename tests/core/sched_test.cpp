// The device scheduler against scripted devices: service points, the catch-up steps and order,
// register-access syncs, conservative stepping, the replay counter and the idle skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "ramcode/dirty_ram.h"
#include "tests/core/fake_devices.h"
#include "tests/support/switches.h"

namespace {

// Runs the cycle counter against scripted fake devices and checks which device calls result, how
// long each step is and where the next service point lands. A test places events at absolute
// cycles, moves time with psx_advance_cycles or psx_cyc_charge, or forces a catch-up with
// psx_devices_mmio_sync, then reads the fakes' log. The idle-skip tests repeat one loop iteration
// until the skip moves the counter by itself. Counter, switches and fakes are globals, so SetUp
// runs before each test and again for table rows that need a fresh start.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_ls_mode = 0;
    g_idle_note_suppress = 0;
    g_idle_skip_enabled = 1;
    g_psx_call_bail = 0;
    g_precise_mode = 0;
    // Only bit 0, VBlank, is enabled, so the idle-skip tests see the fake Irq event as observable
    // and the SPU event as masked until a test sets bit 9.
    i_mask = 1;
    g_guest_store_count = 0;
    g_mmio_access_count = 0;
    g_idle_skip_count = 0;
    g_idle_skip_cycles = 0;
    psx_cycles_reset_for_boot();
    psx_cycles_resync_after_restore(nullptr);  // also forgets the idle candidate of the last test
    // Resets the fakes again, so nothing the two calls above did to them shows up in the log a
    // test compares.
    fake::reset();
    cpu_ = CPUState{};
    // 32 lies past registers 0 to 31 and stands for no load; the zero left by CPUState{} would
    // name r0.
    cpu_.pending_load_target = 32;
    cpu_.last_load_target = 32;
  }

  // The n of every call of one kind, in order.
  static std::vector<uint32_t> steps(const std::string &what = "sio_advance") {
    std::vector<uint32_t> out;
    for (const auto &c : fake::state().log)
      if (c.what == what)
        out.push_back(c.n);
    return out;
  }
  // The counter value logged with each call, which for an advance is the cycle the step ends on.
  static std::vector<uint64_t> step_ends(const std::string &what = "sio_advance") {
    std::vector<uint64_t> out;
    for (const auto &c : fake::state().log)
      if (c.what == what)
        out.push_back(c.at);
    return out;
  }

  CPUState cpu_;
};

TEST_F(Scheduler, ServicesEvery16384CyclesWhenNoDeviceHasAnEvent) {
  fake::state().log_service = false;
  // Runs to cycle 49162. The last catch-up is at 1 + 3 * 16384 = 49153, so the final 9 cycles stay
  // pending and add no step.
  for (int i = 0; i < 3 * 16384 + 10; ++i)
    psx_advance_cycles(1);
  // The first advance finds the service point at 0; then one catch-up per 16384 cycles, each a
  // single step since nothing lies in between.
  EXPECT_EQ(steps(), (std::vector<uint32_t>{1, 16384, 16384, 16384}));
  EXPECT_EQ(step_ends(), (std::vector<uint64_t>{1, 16385, 32769, 49153}));
  EXPECT_EQ(psx_next_service_cycle, 49153u + 16384u);
}

TEST_F(Scheduler, CatchUpAdvancesTheDevicesInTheirFixedOrder) {
  fake::state().event_at[fake::Timers] = 10;
  psx_advance_cycles(4);
  const std::vector<std::string> one_step = {"sio_advance",   "cdrom_advance",
                                             "dma_advance",   "timers_advance",
                                             "interrupts_advance_cycles", "spu_service", "service"};
  std::vector<std::string> expected = {"service"};
  expected.insert(expected.end(), one_step.begin(), one_step.end());
  std::vector<std::string> got;
  for (const auto &c : fake::state().log)
    got.push_back(c.what);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(psx_next_service_cycle, 10u);
}

// With an event r cycles ahead the catch-up takes r - 1 cycles and then a single one, so the event
// cycle is reached by a step of 1. An event at 40 with a target of 100 gives 39, 1 and the
// remaining 60; an event 1 ahead has no first part and gives 1, 99.
TEST_F(Scheduler, AnEventIsNeverSteppedOver) {
  struct Case {
    const char *name;
    uint64_t event_at;
    uint32_t advance;
    std::vector<uint32_t> steps;
  };
  const Case cases[] = {
      {"event exactly at the target: r - 1, then 1", 100, 100, {99, 1}},
      {"event inside the span", 40, 100, {39, 1, 60}},
      {"event one cycle ahead", 1, 100, {1, 99}},
      {"event beyond the target", 500, 100, {100}},
  };
  for (const auto &c : cases) {
    SetUp();
    fake::state().event_at[fake::Cdrom] = c.event_at;
    psx_advance_cycles(c.advance);
    EXPECT_EQ(steps("cdrom_advance"), c.steps) << c.name;
    EXPECT_EQ(psx_cycle_count, c.advance) << c.name;
  }
}

// The distance to the nearest event is held between 1 and 16384: an event due now gives 1, so the
// service point still lies ahead of the counter, and one 100000 cycles away gives 16384.
TEST_F(Scheduler, NextServicePointIsTheNearestEventClampedTo1And16384) {
  struct Case {
    fake::Device dev;
    uint64_t at;  // relative to the counter after the catch-up
    uint64_t expected;
  };
  const Case cases[] = {
      {fake::Sio, 5000, 5000}, {fake::Dma, 100000, 16384}, {fake::Irq, 0, 1},
      {fake::Spu, 768, 768},   {fake::Timers, 16384, 16384},
  };
  for (const auto &c : cases) {
    SetUp();
    psx_advance_cycles(1000);
    fake::state().event_at[c.dev] = c.at ? 1000 + c.at : 1000;
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_next_service_cycle - psx_cycle_count, c.expected) << "device " << c.dev;
  }
}

// The callback asks for a catch-up from inside each device step. Those requests must return
// without stepping; otherwise the callback would re-enter itself and the steps would no longer be
// 49, 1, 50.
TEST_F(Scheduler, CatchUpRequestedDuringACatchUpDoesNothing) {
  int nested = 0;
  fake::state().on_sio_advance = [&] {
    ++nested;
    psx_devices_service_to_now();
    psx_devices_mmio_sync();
  };
  fake::state().event_at[fake::Timers] = 50;
  psx_advance_cycles(100);
  EXPECT_EQ(steps(), (std::vector<uint32_t>{49, 1, 50}));
  EXPECT_EQ(nested, 3);
  EXPECT_EQ(psx_in_device_service, 0);
  EXPECT_EQ(psx_next_service_cycle, 100u + 16384u);
}

TEST_F(Scheduler, ChargesMadeDuringServiceGoStraightToTheCounter) {
  // A charge made while devices are being serviced skips the batch, so the counter ends at 100 + 3
  // while the step itself stays 100.
  fake::state().on_sio_advance = [] { psx_cyc_charge(3); };
  psx_advance_cycles(100);
  EXPECT_EQ(steps(), (std::vector<uint32_t>{100}));
  EXPECT_EQ(psx_cycle_count, 103u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  // The 3 cycles charged during the advance are caught up at the next register access.
  fake::state().log.clear();
  // Removed before the sync, since the callback would charge another 3 cycles during that step.
  fake::state().on_sio_advance = nullptr;
  psx_devices_mmio_sync();
  EXPECT_EQ(steps(), (std::vector<uint32_t>{3}));
}

TEST_F(Scheduler, RegisterAccessWithDevicesCurrentOnlyRecomputesTheServicePoint) {
  psx_advance_cycles(10);
  ASSERT_EQ(psx_next_service_cycle, 10u + 16384u);
  fake::state().log.clear();
  // The event appears after the service point was set to 16394, as when a register write starts a
  // timer. The sync must pull the point in to 510 though no time has passed.
  fake::state().event_at[fake::Timers] = 10 + 500;
  psx_devices_mmio_sync();
  EXPECT_TRUE(steps().empty());
  EXPECT_EQ(psx_next_service_cycle, 510u);
}

TEST_F(Scheduler, RegisterAccessFoldsTheBatchAndCatchesUp) {
  psx_advance_cycles(10);
  fake::state().log.clear();
  // While this is set, charges gather in g_psx_cyc_batch and the counter lags: real time is the
  // counter plus the batch, here 10 + 30. The sync has to add the batch before it steps the
  // devices.
  g_psx_cyc_bb_defer = 1;
  for (int i = 0; i < 30; ++i)
    psx_cyc_charge(1);
  ASSERT_EQ(psx_cycle_count, 10u);
  ASSERT_EQ(g_psx_cyc_batch, 30u);
  psx_devices_mmio_sync();
  EXPECT_EQ(psx_cycle_count, 40u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(steps(), (std::vector<uint32_t>{30}));
}

TEST_F(Scheduler, AfterASnapshotLoadTheFirstAdvanceServices) {
  psx_advance_cycles(10);
  // Cycles pending from before the load, here 77 and 9, belong to the old timeline. The resync
  // zeroes them instead of adding them, and drops the pointer to the accumulator.
  uint32_t acc = 77;
  g_psx_cyc_local_acc = &acc;
  g_psx_cyc_batch = 9;
  g_psx_cyc_bb_defer = 2;
  psx_cycle_count = 500000;  // the loaded counter
  cpu_.load_countdown[5] = 3;
  cpu_.interlock_reg = 5;
  cpu_.pending_load_target = 7;
  cpu_.pending_load_delay = 5;
  // One ready time lies behind the loaded counter and one ahead of it; both come out as 500000, so
  // neither unit waits on a time from before the load.
  cpu_.muldiv_ready_cycle = 12;
  cpu_.gte_ready_cycle = 999999;
  psx_cycles_resync_after_restore(&cpu_);

  // A service point of 0 is at or below any counter value, which makes the next advance catch up.
  EXPECT_EQ(psx_next_service_cycle, 0u);
  EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
  EXPECT_EQ(acc, 0u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  for (uint8_t c : cpu_.load_countdown)
    EXPECT_EQ(c, 0);
  EXPECT_EQ(cpu_.interlock_reg, 0);
  EXPECT_EQ(cpu_.last_load_target, 32);
  EXPECT_EQ(cpu_.pending_load_target, 32);
  EXPECT_EQ(cpu_.pending_load_delay, 0);
  EXPECT_EQ(cpu_.muldiv_ready_cycle, 500000u);
  EXPECT_EQ(cpu_.gte_ready_cycle, 500000u);
  EXPECT_EQ(fake::state().resync_calls, 2);

  fake::state().log.clear();
  psx_advance_cycles(1);
  EXPECT_EQ(steps(), (std::vector<uint32_t>{1}));  // caught up from the loaded counter, not from 10
  EXPECT_EQ(psx_next_service_cycle, 500001u + 16384u);
}

TEST_F(Scheduler, ConservativeSteppingAdvancesOneCycleAtATime) {
  g_event_step_conservative = 1;
  psx_advance_cycles(5);
  EXPECT_EQ(steps(), (std::vector<uint32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(psx_cycle_count, 5u);
  EXPECT_EQ(psx_next_service_cycle, 0u);
  // Charges take the slow path too.
  fake::state().log.clear();
  psx_cyc_charge(3);
  EXPECT_EQ(steps(), (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Scheduler, ConservativeSteppingSwitchedOffMidwayStepsToVBlankThenTheRest) {
  g_event_step_conservative = 1;
  fake::state().event_at[fake::Irq] = 10;
  fake::state().on_sio_advance = [] { g_event_step_conservative = 0; };
  psx_advance_cycles(50);
  // The callback clears the switch during the first one-cycle step. From cycle 1 the event at 10
  // is 9 away and is reached in one step, without the split into r - 1 and 1; 40 cycles remain up
  // to 50.
  EXPECT_EQ(steps(), (std::vector<uint32_t>{1, 9, 40}));
  EXPECT_EQ(psx_cycle_count, 50u);
}

TEST_F(Scheduler, LockstepReplayAdvancesOnlyASwappedInCounter) {
  psx_advance_cycles(100);
  fake::state().log.clear();
  g_ls_replay_active = 1;
  psx_advance_cycles(10);
  EXPECT_EQ(psx_cycle_count, 100u);  // no replay counter: time does not move
  ASSERT_EQ(psx_cycle_replay_begin(1000), 1);
  // The refused second begin leaves the running replay counter alone, as 1000 + 10 + 5 = 1015
  // below shows.
  EXPECT_EQ(psx_cycle_replay_begin(2000), 0);  // one at a time
  psx_advance_cycles(10);
  psx_cyc_charge(5);
  EXPECT_EQ(psx_cycle_count, 1015u);
  EXPECT_TRUE(steps().empty());  // never services
  EXPECT_EQ(psx_cycle_replay_end(), 1015u);
  EXPECT_EQ(psx_cycle_count, 100u);
  g_ls_replay_active = 0;
  EXPECT_EQ(psx_cycle_replay_begin(1000), 0);  // only during a replay
}

TEST_F(Scheduler, SwitchesFromTheEnvironment) {
  g_event_step_conservative = 0;
  testsupport::set_switch("PSX_EVENT_STEP_CONSERVATIVE", "0");
  psx_event_step_conservative_env_init();
  EXPECT_EQ(g_event_step_conservative, 0);
  testsupport::set_switch("PSX_EVENT_STEP_CONSERVATIVE", "1");
  psx_event_step_conservative_env_init();
  EXPECT_EQ(g_event_step_conservative, 1);
  testsupport::set_switch("PSX_EVENT_STEP_CONSERVATIVE", nullptr);
  g_event_step_conservative = 0;

  struct Case {
    const char *value;  // null: unset
    int enabled;
  };
  for (const Case &c : {Case{"1", 1}, Case{"10", 1}, Case{"0", 0}, Case{"yes", 0}, Case{nullptr, 0}}) {
    // -1 means undecided; without it the answer of the previous row would be reused and the
    // environment not read.
    g_idle_skip_enabled = -1;
    if (c.value)
      testsupport::set_switch("PSX_IDLE_SKIP", c.value);
    else
      testsupport::set_switch("PSX_IDLE_SKIP", nullptr);
    EXPECT_EQ(psx_idle_skip_is_enabled(), c.enabled) << (c.value ? c.value : "(unset)");
  }
  testsupport::set_switch("PSX_IDLE_SKIP", nullptr);
  g_idle_skip_enabled = 1;
  fake::state().netplay = 1;
  EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
  fake::state().netplay = 0;
  fake::state().selfcheck = 1;
  EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
}

// ---- idle skip ----------------------------------------------------------------------------------

class IdleSkip : public Scheduler {
 protected:
  static constexpr uint32_t kPc = 0x80012340;

  // One loop iteration of `quantum` cycles ending at the block end, then the note.
  void iterate(uint32_t quantum, const std::function<void(CPUState &)> &body = nullptr) {
    if (body)
      body(cpu_);
    psx_advance_cycles(quantum);
    psx_idle_note_check(&cpu_, kPc);
  }
};

TEST_F(IdleSkip, PollingLoopSkipsToTheNextObservableEvent) {
  psx_advance_cycles(1000);
  fake::state().event_at[fake::Irq] = 1000 + 100000;  // the next VBlank
  for (int i = 0; i < 5; ++i)
    iterate(20);  // new candidate, snapshot, then a streak of 3
  ASSERT_EQ(g_idle_skip_count, 0u);
  const uint64_t before = psx_cycle_count + 20;
  const uint64_t vblank = fake::state().event_at[fake::Irq];
  const uint64_t d = vblank - before;
  iterate(20);  // fourth identical iteration
  // Whole iterations are skipped, rounded up so the counter reaches the event or passes it by less
  // than one iteration. Here before is 1120 and d is 99880, which is 4994 iterations and ends
  // exactly on the VBlank at 101000.
  const uint64_t skip = 20 * ((d + 19) / 20);
  EXPECT_EQ(g_idle_skip_count, 1u);
  EXPECT_EQ(g_idle_skip_cycles, skip);
  EXPECT_EQ(g_idle_skip_last_pc, kPc);
  EXPECT_EQ(g_idle_skip_last_quantum, 20u);
  EXPECT_EQ(psx_cycle_count, before + skip);
  EXPECT_GE(psx_cycle_count, vblank);
  // The streak starts again: the next skip needs four more identical iterations.
  fake::state().event_at[fake::Irq] = psx_cycle_count + 100000;
  for (int i = 0; i < 3; ++i)
    iterate(20);
  EXPECT_EQ(g_idle_skip_count, 1u);
  iterate(20);
  EXPECT_EQ(g_idle_skip_count, 2u);
}

TEST_F(IdleSkip, CounterRegisterIsLoweredByTheIterationsSkippedAndStaysAtLeast1) {
  cpu_.gpr[8] = 1006;
  auto dec = [](CPUState &c) { c.gpr[8] -= 1; };
  // The first iteration leaves the register alone, so five decrements have brought it to 1001 at
  // the sixth note. Skipping 1000 iterations of 24 cycles leaves 1, and the guest performs the
  // last decrement itself.
  for (int i = 0; i < 6; ++i)
    iterate(24, i == 0 ? nullptr : std::function<void(CPUState &)>(dec));
  // Nothing is scheduled (distance 0xFFFFFFFF): the register bounds the skip.
  EXPECT_EQ(g_idle_skip_count, 1u);
  EXPECT_EQ(cpu_.gpr[8], 1u);
  EXPECT_EQ(g_idle_skip_cycles, 24u * 1000u);
}

TEST_F(IdleSkip, LoopsThatAreNeverSkipped) {
  struct Case {
    const char *name;
    uint32_t quantum;
    std::function<void(CPUState &)> body;
    uint64_t event_in;  // cycles to the next VBlank from the start
  };
  const Case cases[] = {
      {"period of 32769 cycles", 32769, nullptr, 100000000},
      {"stores to memory", 20, [](CPUState &) { ++g_guest_store_count; }, 100000},
      {"touches an I/O register", 20, [](CPUState &) { ++g_mmio_access_count; }, 100000},
      {"HI changes", 20, [](CPUState &c) { ++c.hi; }, 100000},
      {"two registers change", 20, [](CPUState &c) { --c.gpr[8]; --c.gpr[9]; }, 100000},
      {"register counts up", 20, [](CPUState &c) { ++c.gpr[8]; }, 100000},
      {"register steps by 2", 20, [](CPUState &c) { c.gpr[8] -= 2; }, 100000},
      {"skip would exceed 1200000 cycles", 20, nullptr, 2000000},
      {"counter register below 2", 20, [](CPUState &c) { if (c.gpr[8]) --c.gpr[8]; }, 0},
  };
  for (const auto &c : cases) {
    SetUp();
    cpu_.gpr[8] = 7;
    cpu_.gpr[9] = 100;
    // 0 leaves no VBlank scheduled, so in that row the register alone could bound a skip: starting
    // from 7 it is down to 1 at the sixth note, which leaves no iteration to skip.
    if (c.event_in)
      fake::state().event_at[fake::Irq] = c.event_in;
    for (int i = 0; i < 12; ++i)
      iterate(c.quantum, c.body);
    EXPECT_EQ(g_idle_skip_count, 0u) << c.name;
  }
}

TEST_F(IdleSkip, NotesAreIgnoredWhileSwitchedOffOrOutsidePlainExecution) {
  struct Case {
    const char *name;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"idle skip off", [] { g_idle_skip_enabled = 0; }},
      {"netplay", [] { fake::state().netplay = 1; }},
      {"self-check", [] { fake::state().selfcheck = 1; }},
      {"overlay callbacks", [] { g_idle_note_suppress = 1; }},
      {"lockstep replay", [] { g_ls_replay_active = 1; }},
      {"exception handler", [] { fake::state().in_exception = 1; }},
      {"call bail", [] { g_psx_call_bail = 1; }},
      {"precise slice", [] { g_precise_mode = 1; }},
      {"lockstep mode", [] { g_ls_mode = 1; }},
  };
  for (const auto &c : cases) {
    SetUp();
    fake::state().event_at[fake::Irq] = 100000;
    // Applied after SetUp, which would clear it again. Without it this plain 20-cycle loop would
    // skip at the sixth iteration.
    c.set();
    for (int i = 0; i < 12; ++i)
      iterate(20);
    EXPECT_EQ(g_idle_skip_count, 0u) << c.name;
  }
}

TEST_F(IdleSkip, OnlyEventsTheGuestCanObserveCount) {
  // A DMA interrupt the mask lets through is the nearest observable event.
  fake::state().event_at[fake::Irq] = 900000;
  fake::state().dma_irq_at = 5000;
  for (int i = 0; i < 6; ++i)
    iterate(8);
  ASSERT_EQ(g_idle_skip_count, 1u);
  // Six iterations of 8 reach 48; the remaining 4952 cycles are 619 iterations, so the skip lands
  // exactly on 5000.
  EXPECT_EQ(psx_cycle_count, 5000u);
  // The SPU sample event counts only with I_MASK bit 9.
  SetUp();
  fake::state().event_at[fake::Irq] = 900000;
  fake::state().event_at[fake::Spu] = 768 * 4;
  for (int i = 0; i < 6; ++i)
    iterate(8);
  EXPECT_GT(psx_cycle_count, 768u * 4 * 10);
  SetUp();
  i_mask = 1u | (1u << 9);
  fake::state().event_at[fake::Irq] = 900000;
  fake::state().event_at[fake::Spu] = 768 * 4;
  for (int i = 0; i < 6; ++i)
    iterate(8);
  // With bit 9 set, the 3024 cycles left after the sixth iteration are 378 iterations and end on
  // the sample event.
  EXPECT_EQ(psx_cycle_count, 768u * 4);
}

}  // namespace
