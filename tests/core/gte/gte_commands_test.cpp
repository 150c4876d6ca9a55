// GTE commands through gte_execute: results, saturations and FLAG bits per command, the
// perspective division, the FLAG bits each command may set, latencies and undefined codes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/cpu/psx_icache.h"
#include "tests/core/gte/gte_fixture.h"

namespace gtetest {
namespace {

using namespace Ferrule::GTE;

constexpr uint32_t E = GTE_FLAG_ERROR;

class GteCommands : public GteTest {
 protected:
  // Identity rotation, no translation, screen centre (160, 120), H = 1000.
  void camera() {
    identity(GTE_R11R12);
    ctc2(GTE_OFX, fixed(160));
    ctc2(GTE_OFY, fixed(120));
    ctc2(GTE_H, 1000);
  }
  void unit_lights() {
    identity(GTE_L11L12);
    identity(GTE_LR1LR2);
  }
  void ir_is(int16_t a, int16_t b, int16_t c) {
    EXPECT_EQ(smfc2(GTE_IR1), a);
    EXPECT_EQ(smfc2(GTE_IR2), b);
    EXPECT_EQ(smfc2(GTE_IR3), c);
  }
  void mac_is(int32_t a, int32_t b, int32_t c) {
    EXPECT_EQ(smfc2(GTE_MAC1), a);
    EXPECT_EQ(smfc2(GTE_MAC2), b);
    EXPECT_EQ(smfc2(GTE_MAC3), c);
  }
};

// ---- division ------------------------------------------------------------------------------------

TEST(GteDivision, EdgeCases) {
  const struct {
    uint32_t h, sz3, n;
    bool overflow;
  } cases[] = {
      {256, 512, 0x8000, false},  {256, 1000, 0x4189, false}, {1000, 501, 0x1FEFB, false},
      {1000, 500, 0x1FFFF, true}, {0, 0, 0x1FFFF, true},      {5, 0, 0x1FFFF, true},
      {0, 1, 0, false},           {1, 1, 0x10000, false},     {0xFFFF, 0xFFFF, 0xFFFF, false},
  };
  for (const auto &c : cases) {
    GTEState s{};
    EXPECT_EQ(gte_divide(s, c.h, c.sz3), c.n) << c.h << " / " << c.sz3;
    EXPECT_EQ((s.FLAG & GTE_FLAG_DIV_OVF) != 0, c.overflow) << c.h << " / " << c.sz3;
  }
}

// The table method stays within 3 of the rounded exact quotient H * 65536 / SZ3 (checked
// exhaustively when the table was written; sampled here).
TEST(GteDivision, CloseToTheExactQuotient) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200000; i++) {
    const uint32_t sz3 = 1 + rng() % 0xFFFF;
    const uint32_t h = rng() % (2 * sz3 < 0x10000 ? 2 * sz3 : 0x10000);
    GTEState s{};
    const int64_t n = gte_divide(s, h, sz3);
    int64_t exact = ((int64_t)h * 65536 + sz3 / 2) / sz3;
    if (exact > 0x1FFFF)
      exact = 0x1FFFF;
    ASSERT_LE(std::llabs(n - exact), 3) << h << " / " << sz3;
    ASSERT_EQ(s.FLAG, 0u);
  }
}

// ---- perspective transform -----------------------------------------------------------------------

TEST_F(GteCommands, RtpsProjectsOntoTheScreen) {
  camera();
  vec(0, 100, 50, 1000);
  ctc2(GTE_DQA, 0x100);
  ctc2(GTE_DQB, 0);
  mtc2(GTE_SZ3, 77);
  run(cmd(0x01));
  mac_is(100, 50, 1000);
  ir_is(100, 50, 1000);
  EXPECT_EQ(mfc2(GTE_SZ2), 77u);
  EXPECT_EQ(mfc2(GTE_SZ3), 1000u);
  EXPECT_EQ(mfc2(GTE_SXY2), xy(260, 170));  // N = 1.0: offsets added
  EXPECT_EQ(mfc2(GTE_SXYP), xy(260, 170));
  EXPECT_EQ(cpu.gte_data[GTE_SXYP], xy(260, 170));
  EXPECT_EQ(smfc2(GTE_MAC0), 0x1000000);  // N * DQA + DQB
  EXPECT_EQ(mfc2(GTE_IR0), 0x1000u);
  EXPECT_EQ(flag(), 0u);
}

TEST_F(GteCommands, RtpsSaturationsAndFlags) {
  const struct {
    const char *what;
    int16_t x, y, z;
    int32_t trz, dqa, dqb;
    uint32_t sf, lm;
    uint32_t flag;
  } cases[] = {
      {"in range", 10, 10, 1000, 0, 0, 0, 1, 0, 0},
      {"sx above 1023", 2000, 0, 1000, 0, 0, 0, 1, 0, bit(14) | E},
      {"sy below -1024", 0, -2000, 1000, 0, 0, 0, 1, 0, bit(13) | E},
      {"division overflow", 0, 0, 500, 0, 0, 0, 1, 0, bit(17) | E},
      {"depth beyond 0x7FFF", 0, 0, 0, 0x9000, 0, 0, 1, 0, bit(22)},  // bit 22 is no error bit
      {"depth beyond 0xFFFF", 0, 0, 0, 0x12000, 0, 0, 1, 0, bit(22) | bit(18) | E},
      // sf 1, lm 1 and a negative depth: IR3 0 without its flag, SZ3 clips to 0, the division overflows.
      {"negative depth, lm", 100, 0, -100, 0, 0, 0, 1, 1, bit(18) | bit(17) | E},
      {"negative depth, no lm", 0, 0, -100, 0, 0, 0, 1, 0, bit(18) | bit(17) | E},
      // sf 0: MAC3 = z * 4096 clips in IR3, but the flag follows the depth z12 = z.
      {"sf 0 silent IR3 clip", 0, 0, 1000, 0, 0, 0, 0, 0, 0},
      {"IR0 above 0x1000", 0, 0, 1000, 0, 0x200, 0, 1, 0, bit(12)},
      {"IR0 below 0", 0, 0, 1000, 0, -1, 0, 1, 0, bit(12)},
      {"MAC0 positive overflow", 0, 0, 1000, 0, 1, 0x7FFFFFFF, 1, 0, bit(16) | bit(12) | E},
      {"MAC0 negative overflow", 0, 0, 1000, 0, -1, INT32_MIN, 1, 0, bit(15) | bit(12) | E},
  };
  for (const auto &c : cases) {
    SetUp();
    camera();
    ctc2(GTE_TRZ, (uint32_t)c.trz);
    ctc2(GTE_DQA, (uint32_t)c.dqa);
    ctc2(GTE_DQB, (uint32_t)c.dqb);
    vec(0, c.x, c.y, c.z);
    run(cmd(0x01, c.sf, c.lm));
    EXPECT_EQ(flag(), c.flag) << c.what;
  }
}

TEST_F(GteCommands, RtpsResultsAtTheEdges) {
  // sf 1, lm 1, negative depth.
  camera();
  vec(0, 100, 0, -100);
  run(cmd(0x01, 1, 1));
  ir_is(100, 0, 0);
  EXPECT_EQ(smfc2(GTE_MAC3), -100);
  EXPECT_EQ(mfc2(GTE_SZ3), 0u);
  EXPECT_EQ(mfc2(GTE_SXY2), xy(160 + (int32_t)((100 * 0x1FFFFll) >> 16), 120));

  // Screen position clipping and IR0 limits.
  SetUp();
  camera();
  ctc2(GTE_DQA, 0x200);
  vec(0, 2000, -2000, 1000);
  run(cmd(0x01));
  EXPECT_EQ(mfc2(GTE_SXY2), xy(1023, -1024));
  EXPECT_EQ(mfc2(GTE_IR0), 0x1000u);
  EXPECT_EQ(smfc2(GTE_MAC0), 0x2000000);

  // sf 0: IR3 clips silently to 0x7FFF; the depth is z itself.
  SetUp();
  camera();
  ctc2(GTE_H, 1);
  vec(0, 1, 0, 10);
  run(cmd(0x01, 0));
  mac_is(0x1000, 0, 40960);
  ir_is(0x1000, 0, 0x7FFF);
  EXPECT_EQ(mfc2(GTE_SZ3), 10u);
  EXPECT_EQ(flag(), 0u);

  // MAC0 overflow keeps its low 32 bits.
  SetUp();
  camera();
  ctc2(GTE_DQA, 1);
  ctc2(GTE_DQB, 0x7FFFFFFF);
  vec(0, 0, 0, 1000);
  run(cmd(0x01));
  EXPECT_EQ(mfc2(GTE_MAC0), 0x7FFFFFFFu + 0x10000u);
  EXPECT_EQ(mfc2(GTE_IR0), 0x1000u);
}

// The screen sums IR1 * N + OFX and IR2 * N + OFY set MAC0's overflow flags on every vertex.
TEST_F(GteCommands, RtpsScreenSumsBeyond32BitsSetMac0Flags) {
  const struct {
    const char *what;
    int16_t x, y, z;
    int32_t ofx, ofy;
    uint32_t sxy, flag;
  } cases[] = {
      {"offset pushes X over", 1, 0, 1000, 0x7FFFFFFF, 0, xy(1023, 0), bit(16) | bit(14) | E},
      {"X just inside", 0, 0, 1000, 0x7FFFFFFF, 0, xy(1023, 0), bit(14) | E},
      {"offset pushes Y under", 0, -1, 1000, 0, INT32_MIN, xy(0, -1024), bit(15) | bit(13) | E},
      {"IR1 * N over", 0x7FFF, 0, 500, 0, 0, xy(1023, 0), bit(17) | bit(16) | bit(14) | E},
  };
  for (const auto &c : cases) {
    SetUp();
    camera();
    ctc2(GTE_OFX, (uint32_t)c.ofx);
    ctc2(GTE_OFY, (uint32_t)c.ofy);
    vec(0, c.x, c.y, c.z);
    run(cmd(0x01));
    EXPECT_EQ(mfc2(GTE_SXY2), c.sxy) << c.what;
    EXPECT_EQ(flag(), c.flag) << c.what;
    EXPECT_EQ(mfc2(GTE_MAC0), 0u) << c.what;  // MAC0 holds the depth cue, here 0
  }

  // RTPT: the first vertex alone overflows; its flag stays.
  SetUp();
  camera();
  ctc2(GTE_OFX, 0x7FFFFFFF);
  vec(0, 1, 0, 1000);
  vec(1, 0, 0, 1000);
  vec(2, 0, 0, 1000);
  run(cmd(0x30));
  EXPECT_EQ(flag(), bit(16) | bit(14) | E);
}

// H reads back sign-extended but divides as the unsigned 0x8000.
TEST_F(GteCommands, RtpsDividesByAnUnsignedH) {
  camera();
  ctc2(GTE_H, 0x8000);
  ctc2(GTE_TRZ, 0x8000);  // depth 0x8000: N = 0x8000 / 0x8000 = 1.0
  vec(0, 100, -50, 0);
  run(cmd(0x01));
  EXPECT_EQ(cfc2(GTE_H), 0xFFFF8000u);
  EXPECT_EQ(mfc2(GTE_SZ3), 0x8000u);
  EXPECT_EQ(mfc2(GTE_SXY2), xy(260, 70));
  EXPECT_EQ(flag(), bit(22));  // the depth beyond 0x7FFF, no error
}

// A MAC1..MAC3 sum is checked after each addition against 44 bits and wraps there.
TEST_F(GteCommands, MacSumsBeyond44BitsWrapAndSetTheirFlags) {
  matrix(GTE_R11R12, {0x7FFF, 0, 0, -0x8000, 0, 0, 0x7FFF, -0x8000, 0});
  vec(0, 0x7FFF, 0x7FFF, 0);
  // Row 1: 0x7FFFFFFF << 12 + 0x7FFF * 0x7FFF = 2^43 + 0x3FFEF001, over: wraps to -2^43 + 0x3FFEF001.
  // Row 2: -2^31 << 12 - 0x8000 * 0x7FFF = -2^43 - 0x3FFF8000, under: wraps to 2^43 - 0x3FFF8000.
  // Row 3: over after its first product, then under after the second: 2^43 - 0x8FFF at the end.
  triple(GTE_TRX, 0x7FFFFFFF, INT32_MIN, 0x7FFFFFFF);
  run(cmd(0x12, 0));  // MVMVA RT * V0 + TR, sf 0
  mac_is(0x3FFEF001, (int32_t)0xC0008000, (int32_t)0xFFFF7001);
  ir_is(0x7FFF, -0x8000, -0x8000);
  EXPECT_EQ(flag(), bit(30) | bit(28) | bit(26) | bit(25) | bit(24) | bit(23) | bit(22) | E);

  run(cmd(0x12, 1));  // sf 1: the same flags, the wrapped sums shifted
  mac_is(-2147221521, 2147221512, 2147483639);
  EXPECT_EQ(flag(), bit(30) | bit(28) | bit(26) | bit(25) | bit(24) | bit(23) | bit(22) | E);

  // RTPS forms the same sums.
  camera();
  matrix(GTE_R11R12, {0x7FFF, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
  triple(GTE_TRX, 0x7FFFFFFF, 0, 0);
  vec(0, 0x7FFF, 0, 1000);
  run(cmd(0x01));
  EXPECT_EQ(smfc2(GTE_MAC1), -2147221521);
  EXPECT_EQ(flag() & (bit(30) | bit(24) | E), bit(30) | bit(24) | E);

  // 2^35, once the sf 0 limit of MVMVA, is well inside.
  matrix(GTE_R11R12, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  triple(GTE_TRX, 0x800000, -0x800001, 0);
  run(cmd(0x12, 0));
  mac_is(0, (int32_t)0xFFFFF000, 0);
  EXPECT_EQ(flag(), 0u);

  // The background colour of the lighting steps: 0x7FFFFFFF << 12 + 0x7FFF * 0x7FFF.
  identity(GTE_LR1LR2);
  ctc2(GTE_LR1LR2, 0x7FFF);
  triple(GTE_RBK, 0x7FFFFFFF, 0, 0);
  ir(0x7FFF, 0, 0);
  mtc2(GTE_RGBC, 0);
  run(cmd(0x1C));  // CC
  EXPECT_EQ(flag() & (bit(30) | E), bit(30) | E);
}

TEST_F(GteCommands, RtptProjectsThreeVerticesAndDepthCuesTheLast) {
  camera();
  ctc2(GTE_H, 500);
  ctc2(GTE_DQA, 1);
  vec(0, 2000, 10, 1000);  // N 0x8000: sx 1160 clips
  vec(1, 40, 20, 2000);    // N 0x4000
  vec(2, 30, 40, 500);     // N 0x10000
  mtc2(GTE_SZ3, 9);
  run(cmd(0x30));
  EXPECT_EQ(mfc2(GTE_SXY0), xy(1023, 125));
  EXPECT_EQ(mfc2(GTE_SXY1), xy(170, 125));
  EXPECT_EQ(mfc2(GTE_SXY2), xy(190, 160));
  EXPECT_EQ(mfc2(GTE_SXYP), mfc2(GTE_SXY2));
  EXPECT_EQ(mfc2(GTE_SZ0), 9u);
  EXPECT_EQ(mfc2(GTE_SZ1), 1000u);
  EXPECT_EQ(mfc2(GTE_SZ2), 2000u);
  EXPECT_EQ(mfc2(GTE_SZ3), 500u);
  EXPECT_EQ(mfc2(GTE_MAC0), 0x10000u);  // from V2 only
  EXPECT_EQ(mfc2(GTE_IR0), 0x10u);
  ir_is(30, 40, 500);
  EXPECT_EQ(flag(), bit(14) | E);  // a flag of the first vertex stays
}

TEST_F(GteCommands, Nclip) {
  const struct {
    uint32_t p0, p1, p2;
    uint32_t mac0, flag;
  } cases[] = {
      {xy(0, 0), xy(10, 0), xy(0, 10), 100, 0},
      {xy(0, 0), xy(0, 10), xy(10, 0), (uint32_t)-100, 0},
      {xy(5, 5), xy(6, 6), xy(7, 7), 0, 0},
      {xy(-32768, -32768), xy(32767, 32767), xy(-32768, 32767), 0xFFFE0001, bit(16) | E},
      {xy(-32768, -32768), xy(-32768, 32767), xy(32767, 32767), 0x0001FFFF, bit(15) | E},
  };
  for (const auto &c : cases) {
    SetUp();
    mtc2(GTE_SXY0, c.p0);
    mtc2(GTE_SXY1, c.p1);
    mtc2(GTE_SXY2, c.p2);
    ctc2(GTE_FLAG, 0x7FFFF000);  // cleared by the command
    run(cmd(0x06));
    EXPECT_EQ(mfc2(GTE_MAC0), c.mac0);
    EXPECT_EQ(flag(), c.flag);
  }
}

TEST_F(GteCommands, AverageZ) {
  const struct {
    uint32_t fn;
    int16_t zsf;
    uint16_t sz0, sz1, sz2, sz3;
    uint32_t mac0;
    uint16_t otz;
    uint32_t flag;
  } cases[] = {
      {0x2D, 0x155, 9, 0x1000, 0x1000, 0x1000, 0x3FF000, 0x3FF, 0},
      {0x2D, 0x4000, 0, 0, 0, 0x4000, 0x10000000, 0xFFFF, bit(18) | E},
      {0x2D, -1, 0, 1, 1, 1, (uint32_t)-3, 0, bit(18) | E},
      {0x2D, 0x7FFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, (uint32_t)(0x7FFFll * 0x2FFFD), 0xFFFF, bit(18) | bit(16) | E},
      {0x2D, -0x8000, 0, 0xFFFF, 0xFFFF, 0xFFFF, (uint32_t)(-0x8000ll * 0x2FFFD), 0, bit(18) | bit(15) | E},
      {0x2E, 0x100, 0x1000, 0x1000, 0x1000, 0x1000, 0x400000, 0x400, 0},
      {0x2E, 0x100, 0xFFFF, 0, 0, 0, 0xFFFF00, 0xFFF, 0},  // AVSZ4 counts SZ0, AVSZ3 does not
      {0x2D, 0x100, 0xFFFF, 0, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SetUp();
    ctc2(GTE_ZSF3, (uint16_t)c.zsf);
    ctc2(GTE_ZSF4, (uint16_t)c.zsf);
    mtc2(GTE_SZ0, c.sz0);
    mtc2(GTE_SZ1, c.sz1);
    mtc2(GTE_SZ2, c.sz2);
    mtc2(GTE_SZ3, c.sz3);
    run(cmd(c.fn));
    EXPECT_EQ(mfc2(GTE_MAC0), c.mac0) << std::hex << c.fn << " " << c.zsf;
    EXPECT_EQ(mfc2(GTE_OTZ), c.otz) << std::hex << c.fn << " " << c.zsf;
    EXPECT_EQ(flag(), c.flag) << std::hex << c.fn << " " << c.zsf;
  }
}

// ---- vector arithmetic ---------------------------------------------------------------------------

TEST_F(GteCommands, OuterProduct) {
  identity(GTE_R11R12);
  ir(100, 200, 300);
  run(cmd(0x0C));
  mac_is(100, -200, 100);
  ir_is(100, -200, 100);
  EXPECT_EQ(flag(), 0u);

  ir(100, 200, 300);
  run(cmd(0x0C, 1, 1));  // lm: the negative component clips to 0
  mac_is(100, -200, 100);
  ir_is(100, 0, 100);
  EXPECT_EQ(flag(), bit(23) | E);

  ir(100, 200, 300);
  run(cmd(0x0C, 0));  // sf 0: no shift
  mac_is(409600, -819200, 409600);
  ir_is(0x7FFF, -0x8000, 0x7FFF);
  EXPECT_EQ(flag(), bit(24) | bit(23) | bit(22) | E);
}

TEST_F(GteCommands, Square) {
  ir(0x100, -0x200, 0x7FFF);
  run(cmd(0x28));
  mac_is(0x10, 0x40, 0x3FFF0);
  ir_is(0x10, 0x40, 0x7FFF);
  EXPECT_EQ(flag(), bit(22));  // IR3 saturation is no error bit

  ir(0x100, -0x20, 0);
  run(cmd(0x28, 0, 1));
  mac_is(0x10000, 0x400, 0);
  ir_is(0x7FFF, 0x400, 0);
  EXPECT_EQ(flag(), bit(24) | E);
}

TEST_F(GteCommands, MvmvaSelectsMatrixVectorAndTranslation) {
  identity(GTE_R11R12);
  matrix(GTE_L11L12, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  matrix(GTE_LR1LR2, {0x1000, 0x1000, 0, 0, 0x1000, 0x1000, 0x1000, 0, 0x1000});
  triple(GTE_TRX, 10, 20, 30);
  triple(GTE_RBK, -1, -2, -3);
  triple(GTE_RFC, 5, 6, 7);
  vec(0, 0x1000, 0, 0);
  vec(1, 1, 2, 3);
  vec(2, 0, 0x1000, 0);
  ir(1, 1, 1);
  const struct {
    const char *what;
    uint32_t mx, v, cv;
    int32_t m1, m2, m3;
  } cases[] = {
      {"rotation V1 + TR", 0, 1, 0, 11, 22, 33},
      {"light V0 + BK", 1, 0, 1, 0, 2, 4},  // first column 1, 4, 7 less 1, 2, 3
      {"light V2, none", 1, 2, 3, 2, 5, 8},
      // The far colour and the first column leave only flags (their own test below).
      {"light colour V1 + FC", 2, 1, 2, 2, 5, 3},
      {"rotation IR + FC", 0, 3, 2, 0, 1, 1},
      // mx 3: rows -R << 4, R << 4, IR0; R13 three times; R22 three times (here R 0, IR0 0, R22 1.0).
      {"mx 3, no translation", 3, 1, 3, 0, 0, 6},
      {"mx 3 + TR", 3, 0, 0, 10, 20, 4126},
  };
  for (const auto &c : cases) {
    ir(1, 1, 1);
    run(cmd(0x12, 1, 0, c.mx, c.v, c.cv));
    EXPECT_EQ(smfc2(GTE_MAC1), c.m1) << c.what;
    EXPECT_EQ(smfc2(GTE_MAC2), c.m2) << c.what;
    EXPECT_EQ(smfc2(GTE_MAC3), c.m3) << c.what;
    EXPECT_EQ(smfc2(GTE_IR1), c.m1) << c.what;
    EXPECT_EQ(flag(), 0u) << c.what;
  }
}

TEST_F(GteCommands, MvmvaOddMatrixAndFarColour) {
  // mx 3 with red 0x12 (0x120 after the shift), IR0 0x800, R13 0x100, R22 -0x200.
  matrix(GTE_R11R12, {0, 0, 0x100, 0, -0x200, 0, 0, 0, 0});
  mtc2(GTE_RGBC, 0x00000012);
  mtc2(GTE_IR0, 0x800);
  vec(0, 0x100, 0x200, 0x300);
  run(cmd(0x12, 1, 0, 3, 0, 3));
  // (-0x120 * 0x100 + 0x120 * 0x200 + 0x800 * 0x300) >> 12, 0x100 * 0x600 >> 12, -0x200 * 0x600 >> 12.
  mac_is(402, 96, -192);
  ir_is(402, 96, -192);
  EXPECT_EQ(flag(), 0u);

  // cv 2: FC << 12 + M(n,1) * x only flags; the result is (M(n,2) * y + M(n,3) * z) >> 12.
  matrix(GTE_R11R12, {0x1000, 0x800, 0x400, 0, 0x1000, 0, 0x7FFF, 0, 0x1000});
  triple(GTE_RFC, 0x8000, 0, 0x7FFFFFFF);
  vec(0, 0x7FFF, 0x20, 0x30);
  run(cmd(0x12, 1, 0, 0, 0, 2));
  mac_is(28, 0x20, 0x30);  // (0x800 * 0x20 + 0x400 * 0x30) >> 12 = 28
  ir_is(28, 0x20, 0x30);
  // Row 1: (0x8000 << 12 + 0x1000 * 0x7FFF) >> 12 = 0xFFFF saturates IR1's flag. Row 3: beyond 44
  // bits, and the wrapped value saturates IR3's.
  EXPECT_EQ(flag(), bit(28) | bit(24) | bit(22) | E);

  // The flag-only sum saturates without lm (row 1: -0x10 sets nothing); the result with it (row 2).
  triple(GTE_RFC, -0x10, 0, 0);
  matrix(GTE_R11R12, {0, 0x1000, 0, 0, -0x1000, 0, 0, 0, 0});
  run(cmd(0x12, 1, 1, 0, 0, 2));
  mac_is(0x20, -0x20, 0);
  ir_is(0x20, 0, 0);
  EXPECT_EQ(flag(), bit(23) | E);
}

TEST_F(GteCommands, MvmvaSaturation) {
  // mx 3 with RGBC, IR0 and the rotation matrix zero: the translation alone.
  vec(0, 0x7FFF, 0x7FFF, 0x7FFF);
  triple(GTE_TRX, 0x800000, -0x800001, 1);
  run(cmd(0x12, 1, 0, 3, 0, 0));
  mac_is(0x800000, -0x800001, 1);
  ir_is(0x7FFF, -0x8000, 1);
  EXPECT_EQ(flag(), bit(24) | bit(23) | E);

  run(cmd(0x12, 1, 1, 3, 0, 0));  // lm
  ir_is(0x7FFF, 0, 1);
  EXPECT_EQ(flag(), bit(24) | bit(23) | E);
}

TEST_F(GteCommands, GeneralPurposeInterpolation) {
  ir(0x1000, 0x800, -0x10);
  mtc2(GTE_IR0, 0x800);
  mtc2(GTE_RGBC, 0x7E000000);
  run(cmd(0x3D));
  mac_is(0x800, 0x400, -8);
  ir_is(0x800, 0x400, -8);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x7E004080u);
  EXPECT_EQ(flag(), bit(19));  // blue below 0; colour bits are no error bits

  mac(0x100, 0x200, 0x300);
  ir(0x1000, 0x1000, 0x1000);
  mtc2(GTE_IR0, 0x100);
  run(cmd(0x3E));
  mac_is(0x200, 0x300, 0x400);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x7E403020u);
  EXPECT_EQ(mfc2(GTE_RGB1), 0x7E004080u);
  EXPECT_EQ(flag(), 0u);

  ir(0x1000, 0x1000, 0x1000);
  run(cmd(0x3E, 0));  // sf 0: MAC + IR * IR0
  mac_is(0x200 + 0x100000, 0x300 + 0x100000, 0x400 + 0x100000);
  ir_is(0x7FFF, 0x7FFF, 0x7FFF);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x7EFFFFFFu);
  EXPECT_EQ(flag(), 0x01F80000u | E);
}

// ---- colour and lighting -------------------------------------------------------------------------

TEST_F(GteCommands, DepthCueing) {
  // INTPL: IR moves toward the far colour by IR0.
  ir(0x100, 0x200, 0x300);
  mtc2(GTE_IR0, 0x800);
  triple(GTE_RFC, 0x300, 0x200, 0x100);
  mtc2(GTE_RGBC, 0xCC000000);
  run(cmd(0x11));
  mac_is(0x200, 0x200, 0x200);
  EXPECT_EQ(mfc2(GTE_RGB2), 0xCC202020u);
  EXPECT_EQ(flag(), 0u);

  // FC - IR beyond -0x8000..0x7FFF is flagged even though IR0 = 0 makes it count for nothing.
  ir(-0x7000, 0, 0);
  mtc2(GTE_IR0, 0);
  triple(GTE_RFC, 0x7000, 0, 0);
  run(cmd(0x11));
  mac_is(-0x7000, 0, 0);
  ir_is(-0x7000, 0, 0);
  EXPECT_EQ(flag(), bit(24) | bit(21) | E);

  // lm: a negative result clips to 0.
  ir(0, 0, 0);
  mtc2(GTE_IR0, 0x1000);
  triple(GTE_RFC, -0x100, 0x100, 0);
  run(cmd(0x11, 1, 1));
  mac_is(-0x100, 0x100, 0);
  ir_is(0, 0x100, 0);
  EXPECT_EQ(flag(), bit(24) | bit(21) | E);

  // sf 0: the step is not shifted.
  ir(1, 0, 0);
  mtc2(GTE_IR0, 0);
  triple(GTE_RFC, 1, 0, 0);
  run(cmd(0x11, 0));
  mac_is(0x1000, 0, 0);
  EXPECT_EQ(flag(), bit(21));  // red 0x100

  // The first step saturates the 32-bit MAC value: 0x80000 << 12 = 2^31 reads as -2^31, so
  // FC - IR becomes -0x8000, not 0x7FFF.
  ir(0, 0, 0);
  mtc2(GTE_IR0, 0x1000);
  triple(GTE_RFC, 0x80000, 0, 0);
  run(cmd(0x11, 0));
  mac_is(-0x8000000, 0, 0);
  ir_is(-0x8000, 0, 0);
  EXPECT_EQ(flag(), bit(24) | bit(21) | E);
}

TEST_F(GteCommands, DpcsAndDcpl) {
  mtc2(GTE_RGBC, 0x5A302010);
  mtc2(GTE_IR0, 0);
  triple(GTE_RFC, 0x100, 0x200, 0x300);
  run(cmd(0x10));
  mac_is(0x100, 0x200, 0x300);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x5A302010u);  // IR0 0: the colour itself

  mtc2(GTE_IR0, 0x1000);
  run(cmd(0x10));
  EXPECT_EQ(mfc2(GTE_RGB2), 0x5A302010u);  // IR0 1.0: the far colour, here the same bytes
  triple(GTE_RFC, 0x1000, 0, -0x10);
  run(cmd(0x10));
  mac_is(0x1000, 0, -0x10);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x5A0000FFu);
  EXPECT_EQ(flag(), bit(21) | bit(19));

  // DCPL: the colour scaled by IR first.
  mtc2(GTE_RGBC, 0x00808080);
  ir(0x1000, 0x800, 0);
  mtc2(GTE_IR0, 0);
  run(cmd(0x29));
  mac_is(0x800, 0x400, 0);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x00004080u);
  EXPECT_EQ(flag(), 0u);

  // A negative IR: the product stays negative whatever lm is; lm clips only the result.
  ir(-0x1000, 0x800, 0);
  run(cmd(0x29, 1, 1));
  mac_is(-0x800, 0x400, 0);
  ir_is(0, 0x400, 0);
  EXPECT_EQ(flag(), bit(24) | bit(21) | E);
  ir(-0x1000, 0x800, 0);
  run(cmd(0x29));
  mac_is(-0x800, 0x400, 0);
  EXPECT_EQ(flag(), bit(21));
  // Half way to the far colour red 0x1000 from -0x800: (-0x800000 + 0x800 * 0x1800) >> 12.
  ir(-0x1000, 0x800, 0);
  mtc2(GTE_IR0, 0x800);
  run(cmd(0x29, 1, 1));
  mac_is(0x400, 0x200, -8);
  ir_is(0x400, 0x200, 0);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x00002040u);
  EXPECT_EQ(flag(), bit(22) | bit(19));

  // sf 0: the product << 4 keeps its low bits: 0x81 * 0x123 << 4 = 0x92A30.
  mtc2(GTE_RGBC, 0x00000081);
  ir(0x123, 0, 0);
  mtc2(GTE_IR0, 0);
  run(cmd(0x29, 0));
  mac_is(0x92A30, 0, 0);
}

TEST_F(GteCommands, DpctWorksThroughTheColourFifo) {
  const uint32_t a = 0x11204080, b = 0x22102040, c = 0x33FF0010;
  mtc2(GTE_RGB0, a);
  mtc2(GTE_RGB1, b);
  mtc2(GTE_RGB2, c);
  mtc2(GTE_RGBC, 0x99000000);
  mtc2(GTE_IR0, 0x800);
  triple(GTE_RFC, 0, 0, 0);
  run(cmd(0x2A));
  // Each colour halved toward the far colour 0, in the old order, with the CODE of RGBC.
  EXPECT_EQ(mfc2(GTE_RGB0), 0x99102040u);
  EXPECT_EQ(mfc2(GTE_RGB1), 0x99081020u);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x997F0008u);
  EXPECT_EQ(flag(), 0u);
}

TEST_F(GteCommands, NormalColour) {
  unit_lights();
  mtc2(GTE_RGBC, 0xAB000000);
  vec(0, 0x800, 0x400, 0x200);
  vec(1, 0x7FFF, -0x100, 0);
  vec(2, 0x100, 0x200, 0x300);
  triple(GTE_RBK, 0, 0, 0);
  run(cmd(0x1E));
  ir_is(0x800, 0x400, 0x200);
  EXPECT_EQ(mfc2(GTE_RGB2), 0xAB204080u);
  EXPECT_EQ(flag(), 0u);

  run(cmd(0x20));  // NCT: the three vertices in turn
  EXPECT_EQ(mfc2(GTE_RGB0), 0xAB204080u);
  EXPECT_EQ(mfc2(GTE_RGB1), 0xAB0000FFu);
  EXPECT_EQ(mfc2(GTE_RGB2), 0xAB302010u);
  EXPECT_EQ(flag(), bit(21) | bit(20));  // from V1: red above 255, green below 0

  run(cmd(0x20, 1, 1));  // lm clips the negative light
  EXPECT_EQ(flag(), bit(23) | bit(21) | E);

  triple(GTE_RBK, 0x10, 0, -0x1000);  // background colour added
  run(cmd(0x1E));
  mac_is(0x810, 0x400, 0x200 - 0x1000);
  ir_is(0x810, 0x400, 0x200 - 0x1000);
  EXPECT_EQ(mfc2(GTE_RGB2), 0xAB004081u);
  EXPECT_EQ(flag(), bit(19));
}

TEST_F(GteCommands, NormalColourColourAndColourColour) {
  unit_lights();
  mtc2(GTE_RGBC, 0x12FF4080);
  vec(0, 0x1000, 0x800, 0x1000);
  run(cmd(0x1B));
  mac_is(0x800, 0x200, 0xFF0);
  ir_is(0x800, 0x200, 0xFF0);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12FF2080u);
  EXPECT_EQ(flag(), 0u);

  run(cmd(0x1B, 0));  // sf 0: no step shifts, so everything saturates
  mac_is(0x80 * 0x7FFF * 16, 0x40 * 0x7FFF * 16, 0xFF * 0x7FFF * 16);
  ir_is(0x7FFF, 0x7FFF, 0x7FFF);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12FFFFFFu);
  EXPECT_EQ(flag(), 0x01F80000u | E);

  ir(0x1000, 0x800, 0x1000);  // CC starts from IR
  run(cmd(0x1C));
  mac_is(0x800, 0x200, 0xFF0);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12FF2080u);

  vec(1, 0x2000, 0, 0);
  vec(2, 0, 0, -0x1000);
  run(cmd(0x3F));  // NCCT
  EXPECT_EQ(mfc2(GTE_RGB0), 0x12FF2080u);
  EXPECT_EQ(mfc2(GTE_RGB1), 0x120000FFu);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12000000u);
  EXPECT_EQ(flag(), bit(21) | bit(19));
}

// sf 0 lighting: light directions and colours of 1 (not 1.0), so only unshifted steps give light.
TEST_F(GteCommands, LightingStepsShiftBySf) {
  matrix(GTE_L11L12, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  matrix(GTE_LR1LR2, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  vec(0, 0x100, 0x200, 0x300);
  mtc2(GTE_RGBC, 0x77000000);
  run(cmd(0x1E, 0));  // NCS
  mac_is(0x100, 0x200, 0x300);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x77302010u);
  EXPECT_EQ(flag(), 0u);
  run(cmd(0x1E, 1));
  mac_is(0, 0, 0);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x77000000u);

  vec(0, 0x10, 0x20, 0x30);
  mtc2(GTE_RGBC, 0x77030102);
  run(cmd(0x1B, 0));  // NCCS: colour byte * IR << 4, unshifted
  mac_is(2 * 0x10 * 16, 1 * 0x20 * 16, 3 * 0x30 * 16);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x77902020u);
  EXPECT_EQ(flag(), 0u);

  ir(0x10, 0x20, 0x30);
  run(cmd(0x1C, 0));  // CC from IR
  mac_is(2 * 0x10 * 16, 1 * 0x20 * 16, 3 * 0x30 * 16);
  run(cmd(0x1C, 1));
  mac_is(0, 0, 0);
}

// NCDS, NCDT and CDP: the colour times the light first, then the depth cue toward the far colour.
TEST_F(GteCommands, NormalColourDepthCue) {
  unit_lights();
  mtc2(GTE_RGBC, 0x12FF4080);
  vec(0, 0x1000, 0x800, 0x1000);
  triple(GTE_RFC, 0x800, 0x100, 0x400);

  mtc2(GTE_IR0, 0);  // no depth cue: NCCS
  run(cmd(0x13));
  mac_is(0x800, 0x200, 0xFF0);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12FF2080u);
  EXPECT_EQ(flag(), 0u);

  mtc2(GTE_IR0, 0x1000);  // full depth cue: the far colour, whatever the surface colour
  run(cmd(0x13));
  mac_is(0x800, 0x100, 0x400);
  ir_is(0x800, 0x100, 0x400);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12401080u);
  EXPECT_EQ(flag(), 0u);

  // IR0 0x7FFF goes past the far colour: green (0x200000 + 0x7FFF * -0x100) >> 12 = -1536,
  // blue (0xFF0000 + 0x7FFF * -0xBF0) >> 12 = -20368.
  mtc2(GTE_IR0, 0x7FFF);
  run(cmd(0x13));
  mac_is(0x800, -1536, -20368);
  ir_is(0x800, -1536, -20368);
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12000080u);
  EXPECT_EQ(flag(), bit(20) | bit(19));

  mtc2(GTE_IR0, 0x800);  // half way
  run(cmd(0x13));
  EXPECT_EQ(mfc2(GTE_RGB2), 0x129F1880u);

  ir(0x1000, 0x800, 0x1000);  // CDP starts from IR, with the light colour matrix
  mtc2(GTE_IR0, 0x1000);
  run(cmd(0x14));
  EXPECT_EQ(mfc2(GTE_RGB2), 0x12401080u);

  vec(1, 0, 0, 0);
  vec(2, 0x800, 0x800, 0x800);
  mtc2(GTE_IR0, 0x800);
  run(cmd(0x16));  // NCDT
  EXPECT_EQ(mfc2(GTE_RGB0), 0x129F1880u);
  EXPECT_EQ(mfc2(GTE_RGB1), 0x12200840u);  // unlit: half the far colour
  EXPECT_EQ(mfc2(GTE_RGB2), 0x125F1860u);

  mtc2(GTE_IR0, 0);
  run(cmd(0x13, 0));  // sf 0: every step unshifted, everything saturates
  EXPECT_EQ(flag(), bit(24) | bit(23) | bit(22) | bit(21) | bit(20) | bit(19) | E);
}

// A command leaves IRGB, ORGB and LZCR to be derived when read.
TEST_F(GteCommands, DerivedRegistersFollowACommand) {
  mtc2(GTE_LZCS, 0x00F00000);
  ir(0x0F80, 0x0100, -0x0100);
  mtc2(GTE_IR0, 0x800);
  run(cmd(0x3D));  // GPF halves IR: 0x7C0, 0x80, -0x80
  ir_is(0x7C0, 0x80, -0x80);
  EXPECT_EQ(mfc2(GTE_IRGB), 0x0Fu | 1u << 5);
  EXPECT_EQ(mfc2(GTE_ORGB), 0x0Fu | 1u << 5);
  EXPECT_EQ(mfc2(GTE_LZCR), 8u);
  mtc2(GTE_MAC0, 0);  // the next write leaves the words canonical again
  EXPECT_EQ(cpu.gte_data[GTE_IRGB], 0x0Fu | 1u << 5);
  EXPECT_EQ(cpu.gte_data[GTE_ORGB], 0x0Fu | 1u << 5);
}

// ---- properties over every command ---------------------------------------------------------------

struct Command {
  uint32_t fn;
  uint32_t may_set;  // FLAG bits besides bit 31
};

// MAC1..MAC3 overflow (30..25) only where a sum can leave 44 bits: a translation, background or
// far colour << 12, or GPL's MAC << 12.
constexpr uint32_t kColourFlags = 0x01F80000;  // 24..19
constexpr uint32_t kWideColourFlags = 0x7FF80000;  // 30..19
const Command kCommands[] = {
    {0x01, 0x7FC7F000}, {0x06, 0x00018000}, {0x0C, 0x01C00000}, {0x10, kWideColourFlags},
    {0x11, kWideColourFlags}, {0x12, 0x7FC00000}, {0x13, kWideColourFlags}, {0x14, kWideColourFlags},
    {0x16, kWideColourFlags}, {0x1B, kWideColourFlags}, {0x1C, kWideColourFlags}, {0x1E, kWideColourFlags},
    {0x20, kWideColourFlags}, {0x28, 0x01C00000}, {0x29, kWideColourFlags}, {0x2A, kWideColourFlags},
    {0x2D, 0x00058000}, {0x2E, 0x00058000}, {0x30, 0x7FC7F000}, {0x3D, kColourFlags},
    {0x3E, kWideColourFlags}, {0x3F, kWideColourFlags},
};

// Random register files: each command sets only its own FLAG bits, bit 31 summarises the error
// bits, and the registers are canonical afterwards.
TEST_F(GteCommands, EachCommandSetsOnlyItsFlagBits) {
  std::mt19937 rng(7);
  for (const Command &c : kCommands) {
    uint32_t seen = 0;
    for (int round = 0; round < 400; round++) {
      for (uint32_t i = 0; i < 32; i++) {
        // Mostly small values, so that results land both inside and outside the limits.
        const uint32_t r = rng();
        mtc2(i, round % 2 ? r : (uint32_t)((int32_t)r >> (r & 15)));
        ctc2(i, rng() >> (rng() & 31));
      }
      const uint32_t word = c.fn | (rng() & 0x000FFFC0u);
      run(word);
      const uint32_t f = flag();
      ASSERT_EQ(f & ~(c.may_set | E), 0u) << std::hex << "function " << c.fn << " word " << word;
      ASSERT_EQ((f & E) != 0, (f & GTE_FLAG_ERROR_MASK) != 0) << std::hex << "function " << c.fn;
      seen |= f;
      ASSERT_EQ(cpu.gte_data[GTE_SXYP], cpu.gte_data[GTE_SXY2]);
      for (uint32_t i : {GTE_OTZ, GTE_SZ0, GTE_SZ3})
        ASSERT_EQ(cpu.gte_data[i] >> 16, 0u) << i;
      for (uint32_t i : {GTE_VZ0, GTE_VZ2, GTE_IR0, GTE_IR1, GTE_IR2, GTE_IR3})
        ASSERT_EQ(cpu.gte_data[i], (uint32_t)(int32_t)(int16_t)cpu.gte_data[i]) << i;
    }
    EXPECT_NE(seen & c.may_set, 0u) << std::hex << "function " << c.fn << " never flagged anything";
  }
}

// The namespace functions and gte_execute agree.
TEST_F(GteCommands, RecordCommandsMatchGteExecute) {
  using Fn = void (*)(GTEState &, uint32_t);
  const struct {
    uint32_t fn;
    Fn f;
  } table[] = {
      {0x01, gte_rtps}, {0x06, gte_nclip}, {0x0C, gte_op},   {0x10, gte_dpcs},  {0x11, gte_intpl},
      {0x12, gte_mvmva}, {0x13, gte_ncds}, {0x14, gte_cdp},  {0x16, gte_ncdt},  {0x1B, gte_nccs},
      {0x1C, gte_cc},   {0x1E, gte_ncs},   {0x20, gte_nct},  {0x28, gte_sqr},   {0x29, gte_dpcl},
      {0x2A, gte_dpct}, {0x2D, gte_avsz3}, {0x2E, gte_avsz4}, {0x30, gte_rtpt}, {0x3D, gte_gpf},
      {0x3E, gte_gpl},  {0x3F, gte_ncct},
  };
  std::mt19937 rng(11);
  for (const auto &t : table) {
    for (int round = 0; round < 20; round++) {
      for (uint32_t i = 0; i < 32; i++) {
        mtc2(i, rng() >> (rng() & 15));
        ctc2(i, rng() >> (rng() & 15));
      }
      const uint32_t word = t.fn | (rng() & 0x000FFFC0u);
      GTEState s = gte_unpack(&cpu);
      t.f(s, word);
      CPUState expect = cpu;
      gte_pack(&expect, s);
      run(word);
      ASSERT_EQ(std::memcmp(expect.gte_data, cpu.gte_data, sizeof cpu.gte_data), 0) << std::hex << t.fn;
      ASSERT_EQ(std::memcmp(expect.gte_ctrl, cpu.gte_ctrl, sizeof cpu.gte_ctrl), 0) << std::hex << t.fn;
    }
  }
}

// ---- undefined codes -----------------------------------------------------------------------------

TEST_F(GteCommands, UndefinedCodesClearFlagComputeNothingAndLogOnce) {
  std::mt19937 rng(3);
  for (uint32_t i = 0; i < 32; i++) {
    mtc2(i, rng());
    ctc2(i, rng());
  }
  g_psx_last_fn_entry = 0x80012340;
  ::testing::internal::CaptureStderr();
  for (uint32_t fn : {0x00u, 0x02u, 0x1Au, 0x3Cu}) {
    ctc2(GTE_FLAG, 0xFFFFFFFF);
    CPUState before = cpu;
    before.gte_ctrl[GTE_FLAG] = 0;
    run(cmd(fn) | 0x1FFFFC0u);
    EXPECT_EQ(flag(), 0u) << fn;
    EXPECT_EQ(std::memcmp(cpu.gte_data, before.gte_data, sizeof cpu.gte_data), 0) << fn;
    EXPECT_EQ(std::memcmp(cpu.gte_ctrl, before.gte_ctrl, sizeof cpu.gte_ctrl), 0) << fn;
    EXPECT_EQ(cpu.gte_ready_cycle, psx_cycle_count + PSX_GTE_LAT_M1[fn]);
    psx_advance_cycles(64);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  // One line, for the first occurrence only. No earlier test in this binary runs an undefined code.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("gte: undefined command 0x00"), std::string::npos) << log;
  EXPECT_NE(log.find("0x80012340"), std::string::npos) << log;
}

// ---- timing --------------------------------------------------------------------------------------

TEST_F(GteCommands, EveryFunctionCodeChargesItsLatency) {
  uint8_t expected[64] = {};
  const struct {
    uint32_t fn, cycles;
  } listed[] = {
      {0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7},  {0x13, 18},
      {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},
      {0x29, 7},  {0x2A, 16}, {0x2D, 4},  {0x2E, 5},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
  };
  for (const auto &l : listed)
    expected[l.fn] = (uint8_t)l.cycles;
  ::testing::internal::CaptureStderr();  // undefined codes log once
  for (uint32_t fn = 0; fn < 64; fn++) {
    const uint64_t now = psx_cycle_count;
    cpu.gte_ready_cycle = 0;
    run(cmd(fn));
    EXPECT_EQ(psx_cycle_count, now) << "function " << fn;  // the GTE was idle: no wait
    EXPECT_EQ(cpu.gte_ready_cycle, now + expected[fn]) << "function " << fn;
  }
  ::testing::internal::GetCapturedStderr();
}

TEST_F(GteCommands, ACommandWaitsForTheOneBefore) {
  const uint64_t start = psx_cycle_count;
  run(cmd(0x30));  // RTPT, 22 cycles
  EXPECT_EQ(cpu.gte_ready_cycle, start + 22);
  psx_advance_cycles(5);
  run(cmd(0x06));  // waits the remaining 17, then NCLIP takes 7
  EXPECT_EQ(psx_cycle_count, start + 22);
  EXPECT_EQ(cpu.gte_ready_cycle, start + 29);
}

}  // namespace
}  // namespace gtetest
