// Our polygon loop with precise geometry tracking. Interpreted, the positions RTPT projected reach
// the GPU packet the guest built with SWC2, LW and SW, with their depths. Translated code reports
// its COP2 transfers but no loads or stores, so the packet's vertices are found through the
// geometry-correction cache instead.
#include <gtest/gtest.h>

#include "Ramgteloop_funcs.h"

#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "tests/ramcode/guest_run.h"
#include "tests/ramcode/ramcode_fixture.h"

namespace {

class PgxpGuest : public RamcodeTest {
 protected:
  void SetUp() override {
    RamcodeTest::SetUp();
    im = guestrun::load_image(RAMGTELOOP_EXE, RAMGTELOOP_SYM);
    ASSERT_FALSE(im.body.empty());
    guestrun::place(im);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;  // the GTE usable
    pgxp_set_tolerance(-1.0f);  // every fraction accepted
  }
  void TearDown() override {
    pgxp_set_enabled(0);
    pgxp_set_tolerance(0.5f);
    RamcodeTest::TearDown();
  }
  void run(bool translated = false) {
    ASSERT_EQ(guestrun::run_image(cpu, im, translated, {Ramgteloop_dispatch_key, Ramgteloop_dispatch_find}), 0u);
  }
  // The precise position of packet vertex k as the GPU asks for it.
  int32_t vertex(uint32_t k, int32_t *x, int32_t *y, uint16_t *z) {
    const uint32_t addr = im.sym.at("packet") + 4 * (k + 1), word = peek(addr);
    return pgxp_get_precise_vertex(addr, word, (int16_t)(word & 0xFFFF), (int16_t)(word >> 16), x, y, z);
  }
  guestrun::Image im;
};

TEST_F(PgxpGuest, PacketVerticesCarryTheProjectedPositions) {
  pgxp_set_enabled(1);
  run();
  const uint32_t sxy0 = peek(im.sym.at("packet") + 4);
  ASSERT_EQ(sxy0, 260u | 170u << 16);  // (100, 50) at z = H: projection factor 1.0
  int32_t x, y;
  uint16_t z;
  ASSERT_EQ(vertex(0, &x, &y, &z), 2);
  EXPECT_EQ(x, 260 << 16);
  EXPECT_EQ(y, 170 << 16);
  EXPECT_EQ(z, 1000);
  const uint16_t depth[3] = {1000, 1200, 900};
  for (uint32_t k = 1; k < 3; ++k) {
    const uint32_t word = peek(im.sym.at("packet") + 4 * (k + 1));
    ASSERT_EQ(vertex(k, &x, &y, &z), 2) << k;
    EXPECT_EQ(x >> 16, (int16_t)(word & 0xFFFF)) << k;
    EXPECT_EQ(y >> 16, (int16_t)(word >> 16)) << k;
    EXPECT_EQ(z, depth[k]) << k;
  }
  // The GPU's perspective weights find the same depths.
  int32_t px, py;
  uint16_t pz = 0;
  EXPECT_EQ(gte_precision_load_word(im.sym.at("packet") + 8, peek(im.sym.at("packet") + 8), &px, &py, &pz), 1);
  EXPECT_EQ(pz, 1200);
}

TEST_F(PgxpGuest, WithoutTrackingTheVerticesAreNative) {
  run();
  int32_t x, y;
  uint16_t z;
  EXPECT_EQ(vertex(0, &x, &y, &z), 0);
  EXPECT_EQ(x, 260 << 16);
  EXPECT_EQ(z, 0);
}

TEST_F(PgxpGuest, TranslatedPacketVerticesComeFromTheCache) {
  gte_geometry_correction_set(1);
  run(true);
  int32_t x, y;
  uint16_t z;
  EXPECT_EQ(vertex(0, &x, &y, &z), 1);
  EXPECT_EQ(x, 260 << 16);
  EXPECT_EQ(y, 170 << 16);
  EXPECT_EQ(z, 0);
  // The word SWC2 stored itself carries the data-flow shadow.
  const uint32_t screen = im.sym.at("screen");
  EXPECT_EQ(pgxp_get_precise_vertex(screen, peek(screen), 260, 170, &x, &y, &z), 2);
  EXPECT_EQ(z, 1000);
  gte_geometry_correction_set(0);
}

}  // namespace
