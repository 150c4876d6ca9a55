// The GTE's widescreen and geometry adjustments: X narrowing by the display aspect, suppression of
// far vertices, the dome expansion and probe, the geometry-correction cache, the replay sandbox and
// the precise NCLIP sign.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "tests/core/gte/gte_fixture.h"

using namespace gtetest;
using namespace Ferrule::GTE;

namespace {

class GteAdjust : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    reset();
    identity(GTE_R11R12);
    ctc2(GTE_OFX, fixed(160));
    ctc2(GTE_OFY, fixed(120));
    ctc2(GTE_H, 1000);
  }
  void TearDown() override { reset(); }
  static void reset() {
    gte_set_display_aspect(4, 3);
    gte_ws_set_suppress(0);
    gte_ws_set_far_threshold(900);
    gte_ws_set_dome_expand(0, 1, 1);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_dome_probe(0, 4000);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    gte_geometry_correction_set(0);
    gte_replay_side_effects_end();
    gpu_ws_set_precise_nclip(0);
    pgxp_set_enabled(0);
  }
  // RTPS of (x, y, z) with the identity rotation: at z = 1000 = H the projection factor is 1.0.
  void rtps(int16_t x, int16_t y, int16_t z) {
    vec(0, x, y, z);
    run(cmd(0x01));
  }
  int32_t sx2() { return (int16_t)(mfc2(GTE_SXY2) & 0xFFFFu); }
};

// (w, h) -> the X ratio 4h : 3w, seen on an X product of 10000h and of -5.
TEST_F(GteAdjust, DisplayAspectSetsTheXRatio) {
  struct Case {
    int32_t w, h;
    int64_t x, want;
  } cases[] = {
      {16, 9, 0x10000, 0xC000}, {16, 9, -5, -3},  // 3 : 4, truncated toward zero
      {4, 3, 0x10000, 0x10000}, {0, 9, 0x10000, 0x10000}, {16, -9, 0x10000, 0x10000},
      {8, 3, 0x30000, 0x18000},  // 12 : 24 = 1 : 2
      {1920, 1080, 0x10000, 0xC000},  // reduced first: 16 : 9
      {131072, 73728, 0x10000, 0xC000},
      // No display's ratio: no squash, and no overflow on the way.
      {16, 2147483647, 0x10000, 0x10000}, {2147483647, 3, 0x10000, 0x10000}, {65536, 1, 0x10000, 0x10000},
      {65535, 1, 0x1FFFF0000, 0x1FFFF0000 * 4 / (3 * 65535)}, {1, 65535, 0x1FFFF0000, 0x1FFFF0000 * 4 * 65535 / 3},
  };
  for (const Case &c : cases) {
    gte_set_display_aspect(c.w, c.h);
    EXPECT_EQ(gte_ws_adjust_x(c.x, 100), c.want) << c.w << ":" << c.h;
  }
}

TEST_F(GteAdjust, WideAspectNarrowsProjectedXOnly) {
  gte_set_display_aspect(16, 9);
  rtps(100, 50, 1000);
  EXPECT_EQ(mfc2(GTE_SXY2), xy(160 + 75, 170));  // 100 * 3 / 4; Y never scaled
  gte_set_display_aspect(4, 3);
  rtps(100, 50, 1000);
  EXPECT_EQ(mfc2(GTE_SXY2), xy(260, 170));
}

// Suppression narrows only vertices nearer than the far threshold; the statistics see both.
TEST_F(GteAdjust, SuppressionKeepsFarVerticesWide) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(1);
  EXPECT_EQ(gte_ws_adjust_x(0x10000, 899), 0xC000);
  EXPECT_EQ(gte_ws_adjust_x(0x10000, 900), 0x10000);
  int32_t mn = -1, mx = -1;
  uint32_t n = 9, far = 9;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(mn, 899);
  EXPECT_EQ(mx, 900);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(far, 1u);
  // Reading resets them; an empty record reports min 0.
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(far, 0u);
}

// The dome ratio is 3 num : 4 den when that widens, else 1 : 1; it applies to far vertices.
TEST_F(GteAdjust, DomeExpandsFarVerticesOnly) {
  gte_ws_set_dome_expand(1, 16, 9);  // 48 : 36
  EXPECT_EQ(gte_ws_adjust_x(36 * 1000, 900), 48 * 1000);
  EXPECT_EQ(gte_ws_adjust_x(36 * 1000, 899), 36 * 1000);
  gte_ws_set_dome_expand(1, 1, 1);  // 3 : 4 would shrink
  EXPECT_EQ(gte_ws_adjust_x(36 * 1000, 900), 36 * 1000);
  gte_ws_set_dome_expand(0, 16, 9);
  EXPECT_EQ(gte_ws_adjust_x(36 * 1000, 900), 36 * 1000);
}

// The return address at the projection names the caller: a configured call site (ra - 8) keeps
// its vertices unnarrowed; the probe records callers of far projections, 48 at most.
TEST_F(GteAdjust, CallerReturnAddressDrivesDomeSitesAndProbe) {
  gte_set_display_aspect(16, 9);
  const uint32_t site = 0x00012340;
  gte_ws_configure_dome_sites(&site, 1);
  cpu.gpr[31] = 0x80012348;
  rtps(100, 50, 1000);
  EXPECT_EQ(sx2(), 260);
  cpu.gpr[31] = 0x80012350;
  rtps(100, 50, 1000);
  EXPECT_EQ(sx2(), 235);

  gte_dome_probe(1, 1000);
  for (uint32_t i = 0; i < 49; ++i) {
    cpu.gpr[31] = 0x80020000 + 8 * i;
    rtps(100, 50, (int16_t)(1000 + i));
  }
  cpu.gpr[31] = 0x80020000;
  rtps(100, 50, 999);  // below the threshold: not counted
  rtps(100, 50, 2000);
  uint32_t ras[64], counts[64];
  int32_t max_sz[64];
  ASSERT_EQ(gte_dome_probe_dump(ras, counts, max_sz, 64), 48);
  EXPECT_EQ(ras[0], 0x80020000u);
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(max_sz[0], 2000);
  EXPECT_EQ(ras[47], 0x80020000u + 8 * 47);
  EXPECT_EQ(counts[47], 1u);
  EXPECT_EQ(gte_dome_probe_dump(ras, counts, max_sz, 3), 3);
  EXPECT_EQ(gte_dome_probe_dump(ras, counts, max_sz, 0), 0);
}

// The cache answers the precise position of a recorded screen position until another projection
// lands on it with a different one, or the generation moves on.
TEST_F(GteAdjust, GeometryCacheHitsAmbiguousAndStale) {
  gte_geometry_correction_set(1);
  ASSERT_EQ(gte_geometry_correction_enabled(), 1);
  ctc2(GTE_OFX, fixed(160) + 0x8000);
  rtps(100, 50, 1000);
  const uint32_t word = mfc2(GTE_SXY2);
  ASSERT_EQ(word, xy(260, 170));
  int32_t x = 0, y = 0;
  ASSERT_EQ(gte_geometry_correction_lookup(word, &x, &y), 1);
  EXPECT_EQ(x, 260 * 65536 + 0x8000);
  EXPECT_EQ(y, 170 * 65536);
  rtps(100, 50, 1000);  // the same position again: still unambiguous
  EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 1);

  ctc2(GTE_OFX, fixed(160) + 0x4000);
  rtps(100, 50, 1000);
  EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 0);
  uint32_t lookups, hits, unrec, ambig;
  gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
  EXPECT_EQ(lookups, 3u);
  EXPECT_EQ(hits, 2u);
  EXPECT_EQ(ambig, 1u);
  EXPECT_EQ(unrec, 0u);

  gte_precision_timeline_invalidate();  // a snapshot load
  EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 0);
  gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
  EXPECT_EQ(unrec, 1u);

  // Inside a speculative region nothing is recorded or answered; the invalidation it saw waits
  // for its end.
  rtps(100, 50, 1000);
  gte_precision_speculative_begin();
  EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 0);
  gte_precision_timeline_invalidate();
  gte_precision_speculative_end();
  EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 0);
  gte_geometry_correction_stats(&lookups, nullptr, &unrec, nullptr);
  EXPECT_EQ(lookups, 5u);
  EXPECT_EQ(unrec, 2u);
}

TEST_F(GteAdjust, GeometryCacheEdges) {
  gte_geometry_correction_set(1);
  ctc2(GTE_OFX, fixed(923));  // sx 1023: recorded never
  rtps(100, 50, 1000);
  ASSERT_EQ(mfc2(GTE_SXY2), xy(1023, 170));
  ctc2(GTE_OFX, fixed(922));  // sx 1022: recorded
  rtps(100, 50, 1000);
  int32_t x, y;
  EXPECT_EQ(gte_geometry_correction_lookup(xy(1023, 170), &x, &y), 0);
  EXPECT_EQ(gte_geometry_correction_lookup(xy(1022, 170), &x, &y), 1);
  EXPECT_EQ(gte_geometry_correction_lookup(xy(1024, 170), &x, &y), 0);  // not a screen position
  uint32_t lookups, unrec;
  gte_geometry_correction_stats(&lookups, nullptr, &unrec, nullptr);
  EXPECT_EQ(lookups, 2u);
  EXPECT_EQ(unrec, 1u);
  gte_geometry_correction_set(0);
  EXPECT_EQ(gte_geometry_correction_lookup(xy(1022, 170), &x, &y), 0);
  gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
  EXPECT_EQ(lookups, 0u);
}

// A replay in the sandbox computes the same results and leaves no trace.
TEST_F(GteAdjust, SandboxedRtpsLeavesNoTrace) {
  gte_set_display_aspect(16, 9);
  gte_ws_set_suppress(1);
  gte_dome_probe(1, 100);
  gte_geometry_correction_set(1);
  pgxp_set_enabled(1);
  ctc2(GTE_DQA, 0x100);
  cpu.gpr[31] = 0x80030008;
  const CPUState before = cpu;
  rtps(100, 50, 1000);
  const CPUState outside = cpu;
  gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
  gte_dome_probe(1, 100);
  gte_geometry_correction_set(1);  // a new generation: nothing recorded
  pgxp_test_seed_gte_sxy(2, 0x11112222u, 7, 8, 9, 1);
  const uint32_t produced = [] {
    PgxpStats s;
    pgxp_get_stats(&s);
    return (uint32_t)s.produced;
  }();

  cpu = before;
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  EXPECT_EQ(gte_replay_side_effects_begin(), 0);
  rtps(100, 50, 1000);
  for (uint32_t i = 0; i < 32; ++i)
    EXPECT_EQ(cpu.gte_data[i], outside.gte_data[i]) << "data " << i;
  EXPECT_EQ(flag(), outside.gte_ctrl[GTE_FLAG]);
  mtc2(GTE_SXY2, 0x33334444u);  // leaves the precise shadows alone
  gte_replay_side_effects_end();

  uint32_t n = 9;
  gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 0);
  int32_t x, y;
  EXPECT_EQ(gte_geometry_correction_lookup(outside.gte_data[GTE_SXY2], &x, &y), 0);
  uint32_t value;
  EXPECT_EQ(pgxp_test_get_gte_sxy(2, &value, &x, &y, nullptr), 1);
  EXPECT_EQ(value, 0x11112222u);
  PgxpStats s;
  pgxp_get_stats(&s);
  EXPECT_EQ(s.produced, produced);
  EXPECT_EQ(pgxp_test_active(), 1);
}

// With precise positions for SXY0..SXY2 the sign after NCLIP is theirs, for that MAC0 only.
TEST_F(GteAdjust, PreciseNclipSign) {
  const int32_t old_num = ws_xnum, old_den = ws_xden;
  ws_xnum = 3;
  ws_xden = 4;
  gpu_ws_set_precise_nclip(1);
  // A degenerate integer triangle: (0,0), (10,0), (20,0); precisely the middle vertex is 0.25
  // below the line, so the precise winding is negative.
  mtc2(GTE_SXY0, xy(0, 0));
  mtc2(GTE_SXY1, xy(10, 0));
  mtc2(GTE_SXY2, xy(20, 0));
  pgxp_test_seed_gte_sxy(0, xy(0, 0), 0, 0, 0, 1);
  pgxp_test_seed_gte_sxy(1, xy(10, 0), 10 << 16, 0x4000, 0, 1);
  pgxp_test_seed_gte_sxy(2, xy(20, 0), 20 << 16, 0, 0, 1);
  run(cmd(0x06, 0));
  ASSERT_EQ(smfc2(GTE_MAC0), 0);
  EXPECT_EQ(gte_nclip_precise_bltz(0), 1u);
  EXPECT_EQ(gte_nclip_precise_bltz(5), 0u);            // another value: its own sign bit
  EXPECT_EQ(gte_nclip_precise_bltz(0x80000000u), 1u);
  uint32_t hits, fallbacks, disagree;
  gte_nclip_precise_stats(&hits, &fallbacks, &disagree);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(disagree, 1u);

  // A shadow whose value is not the register's: the native sign, counted as a fallback.
  pgxp_test_seed_gte_sxy(1, xy(11, 0), 10 << 16, 0x4000, 0, 1);
  run(cmd(0x06, 0));
  EXPECT_EQ(gte_nclip_precise_bltz(0), 0u);
  gte_nclip_precise_stats(&hits, &fallbacks, nullptr);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(fallbacks, 1u);
  ws_xnum = old_num;
  ws_xden = old_den;
}

// With nothing adjusting, the commands skip every hook: each reason sets its bit and clears it
// again, and a projection of the plain console arithmetic leaves no precise NCLIP sign behind.
TEST_F(GteAdjust, HooksRunOnlyWhileAnAdjustmentNeedsThem) {
  EXPECT_EQ(g_gte_hooks, 0u);
  struct Case {
    const char *what;
    void (*on)(), (*off)();
    uint32_t bit;
  } cases[] = {
      {"a wide display", [] { gte_set_display_aspect(16, 9); }, [] { gte_set_display_aspect(4, 3); }, GTE_HOOK_NARROW},
      {"the dome", [] { gte_ws_set_dome_expand(1, 16, 9); }, [] { gte_ws_set_dome_expand(0, 1, 1); }, GTE_HOOK_NARROW},
      {"the dome probe", [] { gte_dome_probe(1, 4000); }, [] { gte_dome_probe(0, 4000); }, GTE_HOOK_NARROW},
      {"geometry correction", [] { gte_geometry_correction_set(1); }, [] { gte_geometry_correction_set(0); },
       GTE_HOOK_GEOM},
      {"PGXP", [] { pgxp_set_enabled(1); }, [] { pgxp_set_enabled(0); }, GTE_HOOK_PGXP},
      {"the widescreen engine", [] { gpu_ws_set_gte_game_mode(1); }, [] { gpu_ws_set_gte_game_mode(0); },
       GTE_HOOK_LISTEN},
  };
  for (const Case &c : cases) {
    c.on();
    EXPECT_NE(g_gte_hooks & c.bit, 0u) << c.what;
    c.off();
    EXPECT_EQ(g_gte_hooks, 0u) << c.what;
  }
  rtps(200, 0, 1000);
  EXPECT_EQ(sx2(), 360);
  mtc2(GTE_SXY0, xy(0, 0));
  mtc2(GTE_SXY1, xy(10, 0));
  mtc2(GTE_SXY2, xy(20, 0));
  run(cmd(0x06, 0));
  EXPECT_EQ(gte_nclip_precise_bltz(0), 0u);
}

TEST(GteAdjustDiagnostics, KeptNoneReportEmpty) {
  char buf[8] = "xyz";
  EXPECT_EQ(gte_get_exec_count(), 0u);
  EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
  EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf, 4), 0);
  EXPECT_EQ(buf[0], 0);
  buf[0] = 'x';
  EXPECT_EQ(gte_fstat_dump_json(buf, 0), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(gte_latch_dump_json(nullptr, 16, 0) + gte_intpl_ring_dump_json(nullptr, 16, 0), 0);
}

// When the 64 MiB cache or the 10 MiB RAM shadow cannot be allocated, both features stay off and
// projections are exact. Run in a fresh process under a small address-space limit.
uint64_t address_space_bytes() {
  FILE *f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return (uint64_t)pages * 4096u;
}

void enable_under_limit() {
  const rlimit lim{(rlim_t)(address_space_bytes() + (8u << 20)), RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
  gte_geometry_correction_set(1);
  pgxp_set_enabled(1);
  const int ok = !gte_geometry_correction_enabled() && !pgxp_enabled() && !g_pgxp_active;
  std::_Exit(ok ? 0 : 1);
}

TEST(GteAdjustAllocation, FailureLeavesTheFeaturesOff) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than any small limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(enable_under_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
