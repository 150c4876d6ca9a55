// Root counters: modes, targets, wrap, one-shot, toggle and pulse interrupts, the clock sources
// and the distance to the next interrupt.
#include "tests/core/dma/dma_fixture.h"

#include "core/snapshot/pst_cursor.h"
#include "core/timers/video_clock.h"

namespace dmatest {
namespace {

constexpr uint32_t COUNT(int n) { return 0x1F801100u + 16u * n; }
constexpr uint32_t MODE(int n) { return 0x1F801104u + 16u * n; }
constexpr uint32_t TARGET(int n) { return 0x1F801108u + 16u * n; }

class Timers : public DmaTest {
 protected:
  static uint32_t frac(int n) {
    uint16_t c[3], t[3];
    uint32_t m[3], l[3], f[3];
    timers_get_snapshot(c, m, t, l, f);
    return f[n];
  }
  static uint64_t fired(int n) {
    uint64_t f = 0;
    timers_get_debug((uint32_t)n, nullptr, nullptr, nullptr, &f);
    return f;
  }
  static void setup(int n, uint32_t mode, uint32_t target) {
    timers_write(TARGET(n), target);
    timers_write(MODE(n), mode);
  }
};

TEST_F(Timers, ResetAtTargetRepeatsOnEveryCounter) {
  for (int n = 0; n < 3; n++) {
    SCOPED_TRACE(n);
    i_stat = 0;
    setup(n, 0x0058, 100);
    timers_advance(99);
    EXPECT_FALSE(irq(4 + n));
    EXPECT_EQ(timers_read(COUNT(n)), 99u);
    timers_advance(1);
    EXPECT_TRUE(irq(4 + n));
    EXPECT_EQ(timers_read(COUNT(n)), 0u);
    EXPECT_EQ(timers_read(MODE(n)), 0x0C58u);
    EXPECT_EQ(timers_read(MODE(n)), 0x0458u);
    i_stat = 0;
    timers_advance(100); // repeat: the next period fires again
    EXPECT_TRUE(irq(4 + n));
    EXPECT_EQ(fired(n), 2u);
  }
}

// Another thread's reader (the freeze heartbeat) sees the counters as they stand and leaves the
// cycles owed to them owed: counting them in there would move the machine off its own thread.
TEST_F(Timers, PeekLeavesOwedCyclesOwed) {
  setup(0, 0x0000, 0xFFFF);  // free-running on the system clock
  timers_advance(5);         // counted at once: it sets the distance to the next crossing
  timers_advance(10);        // owed, well short of it
  uint16_t count = 0xFFFF;
  timers_peek_debug(0, &count, nullptr, nullptr, nullptr);
  EXPECT_EQ(count, 5u);
  timers_peek_debug(0, &count, nullptr, nullptr, nullptr);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(timers_read(COUNT(0)), 15u);
}

TEST_F(Timers, OneShotFiresOnce) {
  setup(0, 0x0018, 50); // reset at target, irq at target, one-shot
  timers_advance(50);
  EXPECT_TRUE(irq(4));
  EXPECT_EQ(timers_read(MODE(0)) & 0x30u, 0u); // bits 4 and 5 dropped
  i_stat = 0;
  timers_advance(50);
  EXPECT_FALSE(irq(4));
  EXPECT_EQ(timers_read(MODE(0)) & 0x800u, 0x800u); // the target is still reached
  EXPECT_EQ(fired(0), 1u);
}

TEST_F(Timers, ToggleModeRaisesEveryOtherEvent) {
  setup(1, 0x00D8, 10); // reset, irq at target, repeat, toggle
  const bool raised_expected[] = {true, false, true, false};
  const uint32_t bit10_expected[] = {0, 0x400, 0, 0x400};
  for (int hit = 0; hit < 4; hit++) {
    SCOPED_TRACE(hit);
    i_stat = 0;
    timers_advance(10);
    EXPECT_EQ(irq(5), raised_expected[hit]);
    EXPECT_EQ(timers_read(MODE(1)) & 0x400u, bit10_expected[hit]);
  }
  EXPECT_EQ(fired(1), 4u);
}

TEST_F(Timers, PulseModeLeavesNoRequestBitSet) {
  setup(2, 0x0058, 5);
  timers_advance(5);
  EXPECT_TRUE(irq(6));
  EXPECT_EQ(timers_read(MODE(2)) & 0x400u, 0x400u);
}

TEST_F(Timers, WrapInterruptAndFlag) {
  setup(0, 0x0060, 0x8000); // irq at wrap, repeat; target passes without an event
  timers_write(COUNT(0), 0xFFF0);
  timers_advance(0xF);
  EXPECT_FALSE(irq(4));
  timers_advance(1);
  EXPECT_TRUE(irq(4));
  EXPECT_EQ(timers_read(COUNT(0)), 0u);
  EXPECT_EQ(timers_read(MODE(0)) & 0x1800u, 0x1000u);
}

TEST_F(Timers, TargetZeroReachesBothAtTheWrap) {
  struct Case { uint32_t mode; uint64_t events; };
  const Case cases[] = {{0x0078, 2}, {0x0038, 1}}; // repeat: both fire; one-shot: the target only
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    timers_init();
    g_timer_irq_fired[0] = 0;
    setup(0, c.mode, 0);
    timers_advance(0x10000);
    EXPECT_EQ(fired(0), c.events);
    EXPECT_EQ(timers_read(MODE(0)) & 0x1800u, 0x1800u);
  }
}

TEST_F(Timers, CountAtTargetFiresOnlyAfterAFullTurn) {
  setup(0, 0x0050, 7); // irq at target, repeat, no reset
  timers_write(COUNT(0), 7);
  timers_advance(1);
  EXPECT_FALSE(irq(4));
  timers_advance(0xFFFF - 1);
  EXPECT_FALSE(irq(4));
  timers_advance(1);
  EXPECT_TRUE(irq(4));
  EXPECT_EQ(timers_read(COUNT(0)), 7u);
  // With the wrap interrupt on, the wrap comes first.
  setup(1, 0x0070, 7);
  timers_write(COUNT(1), 7);
  EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0x10000u - 7);
}

// The video clock in the fixture's state: an NTSC console in NTSC mode, the field starting where
// the counters do, the GPU's reset display (256 pixels: 341 dots a line of 3412.5 video cycles;
// the horizontal blank from video cycle C00h). The cycle a video position falls on: the first
// at or after it, at 53.693175 MHz over 33.8688 MHz.
uint64_t video_cycle(uint64_t half_video_cycles) { return (half_video_cycles * 451584 + 1431817) / 1431818; }
uint64_t dot_tick(uint64_t k) { return video_cycle(k / 341 * 6825 + k % 341 * 6825 / 341); } // k-th after 0
uint64_t hblank_start(uint64_t k) { return video_cycle((k - 1) * 6825 + 2 * 0xC00); }             // k-th, from 1

TEST_F(Timers, ClockSources) {
  struct Case { int n; uint32_t mode; uint64_t third_tick; };
  const Case cases[] = {
      {0, 0x000, 3}, {0, 0x100, dot_tick(3)}, {1, 0x000, 3}, {1, 0x100, hblank_start(3)},
      {2, 0x000, 3}, {2, 0x100, 3},           {2, 0x200, 24}, {2, 0x300, 24},
  };
  EXPECT_EQ(dot_tick(3), 19u);          // 6.3 cycles a dot at 256 pixels
  EXPECT_EQ(hblank_start(3), 6243u);    // 2152.5 cycles a line
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode " << c.mode);
    timers_init();
    psx_video_clock_reset();
    setup(c.n, c.mode, 0);
    timers_advance((uint32_t)c.third_tick - 1);
    EXPECT_EQ(timers_read(COUNT(c.n)), 2u);
    timers_advance(1);
    EXPECT_EQ(timers_read(COUNT(c.n)), 3u);
  }
}

TEST_F(Timers, HblankSourceTicksAtEachBlankStart) {
  setup(1, 0x100, 0);
  timers_advance((uint32_t)hblank_start(1) - 1);
  EXPECT_EQ(timers_read(COUNT(1)), 0u);
  timers_advance(1);
  EXPECT_EQ(timers_read(COUNT(1)), 1u);
  timers_advance((uint32_t)(hblank_start(263) - hblank_start(1)));
  EXPECT_EQ(timers_read(COUNT(1)), 263u) << "a field of blanks";
  EXPECT_EQ(frac(1), 0u) << "no fraction banked: the beam's position counts";
  // A display of no width leaves the blank on: no starts to count.
  psx_video_set_display(0x300, 0x300, 0x10, 0x100, 10);
  timers_advance(100000);
  EXPECT_EQ(timers_read(COUNT(1)), 263u);
  psx_video_set_display(0x200, 0xC00, 0x10, 0x100, 10);
}

TEST_F(Timers, TargetWriteKeepsCountModeWriteResets) {
  setup(0, 0x00C0, 0xFFFF); // toggle with repeat, latch flips at each event
  timers_advance(123);
  timers_write(TARGET(0), 1000);
  EXPECT_EQ(timers_read(COUNT(0)), 123u);
  setup(2, 0x0200, 0);
  timers_advance(3003);
  ASSERT_EQ(frac(2), 3u);
  timers_write(MODE(2), 0x0200);
  EXPECT_EQ(timers_read(COUNT(2)), 0u);
  EXPECT_EQ(frac(2), 0u);
  // A mode write also drops the toggle latch: the next toggle event raises again.
  setup(2, 0x00D8, 4);
  timers_advance(4);
  EXPECT_TRUE(irq(6));
  timers_write(MODE(2), 0x00D8);
  i_stat = 0;
  timers_advance(4);
  EXPECT_TRUE(irq(6));
}

TEST_F(Timers, ModeWriteStoresTenBitsWithNoRequest) {
  timers_write(MODE(0), 0xFFFFFFFFu);
  EXPECT_EQ(timers_read(MODE(0)), 0x7FFu);
  timers_write(COUNT(0), 0x12345);
  EXPECT_EQ(timers_read(COUNT(0)), 0x2345u);
  // Outside the three register triples: reads 0, writes ignored.
  for (uint32_t a : {0x1F80110Cu, 0x1F801130u, 0x1F8010FCu}) {
    timers_write(a, 0xFFFF);
    EXPECT_EQ(timers_read(a), 0u) << std::hex << a;
  }
}

TEST_F(Timers, CyclesToIrq) {
  EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
  setup(0, 0x0158, 10); // dot clock, target 10: the 10th dot after the start
  setup(1, 0x0060, 0);  // wrap at system clock: 65536 cycles
  setup(2, 0x0258, 3);  // system clock / 8, target 3: 24 cycles
  EXPECT_EQ(timers_cycles_to_irq(0x0u), 0xFFFFFFFFu);
  EXPECT_EQ(timers_cycles_to_irq(0x8Fu), 0xFFFFFFFFu); // bits 4-6 clear
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), dot_tick(10));
  EXPECT_EQ(timers_cycles_to_irq(1u << 5), 65536u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 24u);
  EXPECT_EQ(timers_cycles_to_irq(0x70u), 24u);
  timers_advance(7); // counter 2 banks 7 of its 8 cycles
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 17u);
  timers_advance(17);
  EXPECT_TRUE(irq(6));
  // A mode without interrupt bits never asks for service.
  setup(0, 0x0008, 10);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 0xFFFFFFFFu);
}

TEST_F(Timers, ServicedAtTheAnnouncedDistanceHitsTheEventExactly) {
  setup(0, 0x0150, 1000); // dot clock, irq at target, repeat
  uint64_t t = 0;
  while (!irq(4) && t < 10000) {
    const uint32_t d = timers_cycles_to_irq(0xFFFFFFFFu);
    ASSERT_NE(d, 0xFFFFFFFFu);
    timers_advance(d);
    t += d;
  }
  EXPECT_EQ(t, dot_tick(1000));
}

TEST_F(Timers, LongAdvancesCountLikeSingleTicks) {
  // One call over many periods equals the same cycles one at a time.
  setup(0, 0x0008, 10);  // reset at target, no interrupts
  setup(1, 0x0058, 300); // reset and repeat interrupts
  timers_advance(1000003);
  const uint32_t c0 = timers_read(COUNT(0)), c1 = timers_read(COUNT(1));
  const uint64_t f1 = fired(1);
  timers_init();
  g_timer_irq_fired[1] = 0;
  setup(0, 0x0008, 10);
  setup(1, 0x0058, 300);
  for (int i = 0; i < 1000003; i++)
    timers_advance(1);
  EXPECT_EQ(timers_read(COUNT(0)), c0);
  EXPECT_EQ(timers_read(COUNT(1)), c1);
  EXPECT_EQ(fired(1), f1);
  EXPECT_EQ(c0, 3u);
  EXPECT_EQ(f1, 3333u);
}

// Steps short of every target and wrap are counted in before anything looks at the counters:
// the snapshot, a mode read (its reached flag), a target write, the distance to an interrupt.
TEST_F(Timers, SmallStepsAreCountedInBeforeEveryLook) {
  setup(0, 0x0000, 40);  // system clock, no interrupt: only the reached flag at 40
  setup(2, 0x0200, 0);   // system clock / 8
  for (int i = 0; i < 5; i++)
    timers_advance(7);
  uint16_t c[3], t[3];
  uint32_t m[3], l[3], f[3];
  timers_get_snapshot(c, m, t, l, f);
  EXPECT_EQ(c[0], 35u);
  EXPECT_EQ(c[2], 4u); // 35 / 8
  EXPECT_EQ(f[2], 3u);
  EXPECT_EQ(timers_read(MODE(0)) & 0x800u, 0u);
  for (int i = 0; i < 3; i++)
    timers_advance(3); // 44: past the target
  EXPECT_EQ(timers_read(MODE(0)) & 0x800u, 0x800u);
  for (int i = 0; i < 10; i++)
    timers_advance(1);
  timers_write(TARGET(0), 100); // at 54
  EXPECT_EQ(timers_read(COUNT(0)), 54u);
  timers_write(MODE(1), 0x0050); // counter 1: interrupt at target 0 (a full turn), repeat
  for (int i = 0; i < 45; i++)
    timers_advance(1);
  EXPECT_EQ(timers_read(MODE(0)) & 0x800u, 0u); // 99
  EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0x10000u - 45u);
  timers_advance(1);
  EXPECT_EQ(timers_read(MODE(0)) & 0x800u, 0x800u); // 100
  EXPECT_EQ(timers_read(COUNT(2)), 12u); // 100 / 8
}

TEST_F(Timers, CoarseTick) {
  setup(0, 0x0000, 0);
  setup(1, 0x0100, 0);
  setup(2, 0x0200, 0);
  timers_tick(20);
  EXPECT_EQ(timers_read(COUNT(0)), 20u);
  EXPECT_EQ(timers_read(COUNT(1)), 263u); // one frame of h-blanks
  EXPECT_EQ(timers_read(COUNT(2)), 2u);
  timers_tick(0);
  EXPECT_EQ(timers_read(COUNT(0)), 20u);
  EXPECT_EQ(timers_read(COUNT(1)), 526u);
}

TEST_F(Timers, SnapshotRoundTrip) {
  setup(0, 0x0158, 77);
  setup(1, 0x01D8, 5);
  setup(2, 0x0200, 0); // system clock / 8: a fraction banked
  timers_advance(12346);
  uint16_t c[3], t[3];
  uint32_t m[3], l[3], f[3];
  timers_get_snapshot(c, m, t, l, f);
  timers_init();
  timers_set_snapshot(c, m, t, l, f);
  uint16_t c2[3], t2[3];
  uint32_t m2[3], l2[3], f2[3];
  timers_get_snapshot(c2, m2, t2, l2, f2);
  for (int n = 0; n < 3; n++) {
    EXPECT_EQ(c2[n], c[n]);
    EXPECT_EQ(m2[n], m[n]);
    EXPECT_EQ(t2[n], t[n]);
    EXPECT_EQ(l2[n], l[n]);
    EXPECT_EQ(f2[n], f[n]);
  }
  EXPECT_NE(f[2], 0u);
}

// Section 5 through the walk: the arrays one after another, and a load of any other length
// changes nothing.
TEST_F(Timers, SnapshotWalkLayoutAndAllOrNothingLoad) {
  setup(0, 0x0158, 77);
  setup(1, 0x01D8, 5);
  timers_advance(12346);
  uint16_t c[3], t[3];
  uint32_t m[3], l[3], f[3];
  timers_get_snapshot(c, m, t, l, f);
  std::vector<uint8_t> buf(TIMERS_SNAPSHOT_BYTES);
  PstCursor count = pst_cursor(nullptr, 0);
  ASSERT_EQ(timers_snapshot_walk(&count, 0), 1);
  EXPECT_EQ(count.count, TIMERS_SNAPSHOT_BYTES);
  PstCursor w = pst_cursor(buf.data(), buf.size());
  ASSERT_EQ(timers_snapshot_walk(&w, 0), 1);
  auto u16 = [&](size_t o) { return (uint32_t)(buf[o] | buf[o + 1] << 8); };
  auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
  for (int n = 0; n < 3; n++) {
    EXPECT_EQ(u16(0 + 2 * n), c[n]);
    EXPECT_EQ(u32(6 + 4 * n), m[n]);
    EXPECT_EQ(u16(18 + 2 * n), t[n]);
    EXPECT_EQ(u32(24 + 4 * n), l[n]);
    EXPECT_EQ(u32(36 + 4 * n), f[n]);
  }
  timers_init();
  for (size_t len : {size_t{0}, size_t{47}}) {
    PstCursor r = pst_cursor(buf.data(), len);
    EXPECT_EQ(timers_snapshot_walk(&r, 1), 0) << len;
    EXPECT_EQ(timers_read(TARGET(0)), 0u) << len;
  }
  std::vector<uint8_t> longer(buf);
  longer.push_back(0);
  PstCursor r49 = pst_cursor(longer.data(), longer.size());
  EXPECT_EQ(timers_snapshot_walk(&r49, 1), 0);
  EXPECT_EQ(timers_read(TARGET(0)), 0u);
  PstCursor r = pst_cursor(buf.data(), buf.size());
  ASSERT_EQ(timers_snapshot_walk(&r, 1), 1);
  EXPECT_EQ(timers_read(TARGET(0)), 77u);
  EXPECT_EQ(frac(0), f[0]);
}

} // namespace
} // namespace dmatest
