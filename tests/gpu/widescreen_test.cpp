// The widescreen engine: configuration and site lists, the frame classification, the display
// width, the margin and the cull hooks, the aspect cone and angles, sprite tags and backdrops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "debug/diag_frame.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/switches.h"

namespace {

using gputest::GpuTest;

// MIPS words for the recognisers.
constexpr uint32_t slti(uint32_t rt, uint32_t rs, uint32_t imm) { return 0x28000000u | rs << 21 | rt << 16 | imm; }
// The immediate is not masked here, so a value above FFFFh would spill into the register fields;
// bltz masks its offset and takes negative ones.
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t imm) { return 0x2C000000u | rs << 21 | rt << 16 | imm; }
constexpr uint32_t bltz(uint32_t rs, uint32_t off) { return 0x04000000u | rs << 21 | (off & 0xFFFFu); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21u; }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x23u; }
constexpr uint32_t kNop = 0;

// The engine keeps its configuration in global state, so the fixture resets it both before and
// after each test. Derived fixtures must call this SetUp before setting anything of their own, or
// the reset would undo it.
class Widescreen : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    testsupport::set_switch("PSX_WS_FORCE_2D", nullptr);
    reset_engine();
    s_frame_count = 5000;
    // A 320-pixel display: GP1(08h) width 320, GP1(06h) 260h..C60h (2560 dots at divider 8).
    gp1(0x08000001u);
    gp1(0x06000000u | 0xC60u << 12 | 0x260u);
  }
  void TearDown() override {
    reset_engine();
    GpuTest::TearDown();
  }
  static void reset_engine() {
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_non_gameplay_state_gate(0, nullptr, 0);
    // -1 removes the override. 0 would be an override in its own right and hold the margin at
    // zero.
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    gpu_ws_set_auto_hooks(0, 0);
    // The compare constants by which the recogniser knows a screen cull: two widths and two
    // heights.
    const int32_t w[2] = {320, 321}, h[2] = {224, 241};
    gpu_ws_set_cull_imms(w, 2, h, 2);
    gpu_ws_set_nw_phase_backdrop(0);
    gpu_ws_set_nw_textured_edges(0, 0);
    g_ws_bd_margin = 0;
    g_dbg_mode = 0;
  }
  // 16:9 projection widening on every frame (m = 53).
  static void wide_mode1() {
    // Full 2D is needed as well: mode 1 gives a margin only on frames classified as game frames,
    // and these tests draw nothing that would classify one.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
  }
};

// ---- configuration and state ----------------------------------------------------------------

TEST_F(Widescreen, ListsKeepTheFirst64AndMatchEveryKsegAlias) {
  // 70 sites, 8 bytes apart, against a limit of 64: index 63 is the last one kept and 64 to 69 are
  // dropped without an error.
  std::vector<uint32_t> sites;
  for (uint32_t i = 0; i < 70; ++i) sites.push_back(0x80010000u + 8 * i);
  gpu_ws_set_explicit_cull_sites(nullptr, 0, sites.data(), 70, nullptr, 0);
  EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010000u + 8 * 63), 1);
  for (uint32_t i = 64; i < 70; ++i) EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010000u + 8 * i), 0) << i;
  EXPECT_EQ(psx_ws_is_cull_bias_site(0x80010000u), 0) << "another list";
  EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010004u), 0) << "between two sites";

  const uint32_t one = 0x8001A954u;
  gpu_ws_set_depth_cull_sites(&one, 1);
  // The three addresses differ only in their segment bits and name the same word of RAM.
  for (uint32_t pc : {0x0001A954u, 0x8001A954u, 0xA001A954u}) EXPECT_EQ(psx_ws_is_cull_depth_site(pc), 1) << pc;
  // The call replaces the old list even when the count is unusable, so the site set just before is
  // gone.
  gpu_ws_set_depth_cull_sites(&one, -3);
  EXPECT_EQ(psx_ws_is_cull_depth_site(one), 0) << "a negative count is none";
}

TEST_F(Widescreen, SignedBoundSitesMatchAddressAndWord) {
  // The instruction word is compared along with the address, so other code loaded at the same
  // place does not match.
  const uint32_t a = 0x80020000u, word = 0x3C020140u;
  gpu_ws_set_signed_x_bound_sites(&a, &word, 1);
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(0xA0020000u, word), 1);
  EXPECT_EQ(psx_ws_is_signed_x_bound_site(a, word + 1), 0);
}

TEST_F(Widescreen, GameModeGates) {
  constexpr uint32_t kGate = 0x80001000u, kOther = 0x80001004u;
  poke(0x1000, 7);
  poke(0x1004, 2);
  const uint32_t seven = 7, two = 2, nine = 9;
  gpu_ws_set_full_2d(1);
  // A count of 5 with a null value list: the gate must be dropped without reading through the
  // pointer, which leaves full 2D to decide.
  gpu_ws_set_gameplay_state_gate(kGate, nullptr, 5);
  EXPECT_EQ(ws_game_mode(), 1) << "a gate without values is inactive";
  gpu_ws_set_gameplay_state_gate(kGate, &nine, 1);
  EXPECT_EQ(ws_game_mode(), 0) << "a gameplay gate that does not match wins over full_2d";
  gpu_ws_set_gameplay_state_gate(kGate, &seven, 1);
  EXPECT_EQ(ws_game_mode(), 1);
  // The gates are asked in this order: non-gameplay, gameplay, then full 2D. Here both gates
  // match, and the first one answers 0.
  gpu_ws_set_non_gameplay_state_gate(kOther, &two, 1);
  EXPECT_EQ(ws_game_mode(), 0) << "the non-gameplay gate is read first";
  // A gate on an I/O register reads 0 without touching the device.
  gpu_ws_set_non_gameplay_state_gate(0x1F801810u, &seven, 1);
  gpu_ws_set_gameplay_state_gate(0x1F801814u, &seven, 1);
  EXPECT_EQ(ws_game_mode(), 0);
}

TEST_F(Widescreen, GameModeWithoutGates) {
  EXPECT_EQ(ws_game_mode(), 0);
  testsupport::set_switch("PSX_WS_FORCE_2D", "1");
  EXPECT_EQ(ws_game_mode(), 1);
  testsupport::set_switch("PSX_WS_FORCE_2D", "0");
  EXPECT_EQ(ws_game_mode(), 0);
  testsupport::set_switch("PSX_WS_FORCE_2D", nullptr);
  gpu_ws_set_gte_game_mode(1);
  // The note is stamped with the current frame and counts for 45 frames, the last one included;
  // frame 46 is too late.
  psx_ws_note_gte_project(3);
  s_frame_count += 45;
  EXPECT_EQ(ws_game_mode(), 1) << "a GTE frame 45 frames ago";
  s_frame_count += 1;
  EXPECT_EQ(ws_game_mode(), 0);
}

// The ratio is 4 x den to 3 x num in lowest terms: 21:9 gives 36 : 63, or 4 : 7. Native wide has
// nothing to squeeze and invalid input falls back to no squeeze, so both give 1 : 1.
TEST_F(Widescreen, ConfigureReducesTheProjectionRatio) {
  struct Case {
    int32_t num, den, mode, xnum, xden;
  } cases[] = {{16, 9, 1, 3, 4}, {16, 9, 2, 1, 1}, {4, 3, 1, 1, 1}, {0, -1, 1, 1, 1}, {21, 9, 1, 4, 7}};
  for (const Case &c : cases) {
    gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
    EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
    EXPECT_EQ(ws_xden, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
  }
}

TEST_F(Widescreen, A24BitFrameNeverWidens) {
  gpu_ws_set_full_2d(1);
  for (int32_t mode : {1, 2}) {
    gpu_ws_configure(16, 9, 0, 0, mode);
    // Each mode is asked on a frame number of its own, so no answer stamped with the previous
    // frame can stand in for it.
    s_frame_count += 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << mode;
  }
  gp1(0x08000001u | 0x10u); // 24-bit display
  for (int32_t mode : {0, 1, 2}) {
    gpu_ws_configure(16, 9, 0, 0, mode);
    s_frame_count += 1;
    // The answer is 1 only where a widening mode is configured and the frame holds it back; mode 0
    // has nothing to hold back.
    EXPECT_EQ(gpu_ws_present_native_43(), mode == 0 ? 0 : 1) << mode;
    EXPECT_EQ(ws_native_wide_active(), 0) << mode;
    EXPECT_EQ(psx_ws_x_margin(), mode == 2 ? 53 : 0) << "mode 2 does not consult the frame, mode " << mode;
  }
}

TEST_F(Widescreen, DisplayWidth) {
  EXPECT_EQ(ws_disp_w(), 320);
  // GP1(06h) keeps the start in bits 0 to 11 and the end in bits 12 to 23; the two are swapped
  // here. The range stays inverted for the 256 and 368 cases, which therefore also give nominal
  // widths.
  gp1(0x06000000u | 0x260u << 12 | 0xC60u);
  EXPECT_EQ(ws_disp_w(), 320) << "start above end: the nominal width";
  gp1(0x08000000u);
  EXPECT_EQ(ws_disp_w(), 256);
  gp1(0x08000040u);
  EXPECT_EQ(ws_disp_w(), 368);
  // Adding 2 before cutting to a multiple of 4 rounds to the nearest one. At divider 8 the same
  // range gives 320 + 2 = 322, cut to 320.
  gp1(0x06000000u | 0xC60u << 12 | 0x260u);
  EXPECT_EQ(ws_disp_w(), 364) << "2560 / 7 + 2 = 367, down to a multiple of 4";
}

// ---- margin and cull hooks -------------------------------------------------------------------

TEST_F(Widescreen, Margins) {
  EXPECT_EQ(psx_ws_x_margin(), 0) << "mode 0";
  gpu_ws_configure(16, 9, 0, 0, 2);
  // 320 x 4 / 3 is 426 in whole pixels, and the 106 extra pixels are split evenly between the two
  // sides.
  EXPECT_EQ(psx_ws_x_margin(), 53) << "mode 2, 320 wide: 426 in all";
  gpu_ws_set_cull_guard_pixels(8);
  EXPECT_EQ(psx_ws_x_margin(), 61);
  gpu_ws_set_cull_guard_pixels(1000);
  EXPECT_EQ(psx_ws_x_margin(), 53 + 256) << "guard clamped to 256";
  gpu_ws_set_cull_guard_pixels(8);
  gpu_ws_set_margin_override(0);
  // The guard of 8 is still set at this point, so a result of 0 shows that the override replaces
  // the sum and not just its first part.
  EXPECT_EQ(psx_ws_x_margin(), 0) << "the override adds no guard";
  EXPECT_EQ(psx_ws_cull_slti(300, 320), 1);
  gpu_ws_set_margin_override(-1);
  gpu_ws_set_cull_guard_pixels(0);

  gpu_ws_configure(4, 3, 0, 0, 2);
  EXPECT_EQ(psx_ws_x_margin(), 0) << "mode 2 at 4:3";
  gpu_ws_configure(4, 3, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  // The activation guard is added to a margin that exists, 53 + 20 = 73 further down, but never
  // creates one: at 4:3 the activation margin stays 0.
  gpu_ws_set_activation_guard_pixels(20);
  EXPECT_EQ(psx_ws_x_margin(), 0) << "mode 1 at 4:3";
  EXPECT_EQ(psx_ws_activation_margin(), 0);
  // With a margin of 0 the hooks answer exactly as the game's own instruction would: -1 is below
  // zero, and a clip bound comes back unchanged.
  EXPECT_EQ(psx_ws_cull_bltz(-1), 1);
  EXPECT_EQ(psx_ws_xclip_bound(100), 100);
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(psx_ws_x_margin(), 53) << "((4 - 3) x 160 + 1) / 3";
  EXPECT_EQ(psx_ws_activation_margin(), 73);
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(psx_ws_x_margin(), 0) << "mode 1 on a frame that does not widen";
}

TEST_F(Widescreen, HooksAtMargin53) {
  struct Case {
    const char *what;
    int32_t wide, narrow;
  };
  // A lambda, because the hooks run while the table is being built: calling it twice samples them
  // under two configurations. The field wide holds the sampled result in both tables; narrow is
  // the value expected without widening.
  auto table = [] {
    return std::vector<Case>{
        {"slti(370, 320)", psx_ws_cull_slti(370, 320), 0},
        {"slti_lower(-40, 0)", psx_ws_cull_slti_lower(-40, 0), 1},
        {"slti_lower(-60, 0xFFFF)", psx_ws_cull_slti_lower(-60, 0xFFFF), 1},
        {"bltz(-40)", psx_ws_cull_bltz(-40), 1},
        {"sltiu(-10, 320)", psx_ws_cull_sltiu(-10, 320), 0},
        {"vxrange(-10, 320)", psx_ws_cull_vxrange(-10, 320), 0},
        {"xclip(200)", psx_ws_xclip_bound(200), 200},
        {"player_x(-100)", psx_ws_player_x_bound(-100), -100},
        {"player_x(100)", psx_ws_player_x_bound(100), 100},
        {"depth(-5)", psx_ws_depth_bound(-5), -5},
        {"depth(6)", psx_ws_depth_bound(6), 6},
        {"plane_nx(5)", psx_ws_plane_nx(5), 5},
        {"plane_nx(-5)", psx_ws_plane_nx(-5), -5},
        {"keep_result(1, 0)", (int32_t)psx_ws_cull_keep_result(1, 0), 1},
    };
  };
  // Must be taken before the widening is switched on.
  const std::vector<Case> narrow = table();
  wide_mode1();
  const std::vector<Case> wide = table();
  // Compares: 370 is below 320 + 53 = 373, -40 is not below -53, and -60 is below -1 - 53 = -54,
  // FFFFh being a signed immediate. Bounds scale by 213 / 160: 100 gives 133, 5 gives 6.66 and so
  // 7. The plane normal scales the other way: 5 x 160 / 213 = 3.76, so 4.
  const int32_t expect_wide[] = {1, 0, 1, 0, 1, 1, 0x7FFFFFFF, -133, 133, -7, 8, 4, -4, 0};
  for (size_t i = 0; i < wide.size(); ++i) {
    EXPECT_EQ(narrow[i].wide, narrow[i].narrow) << narrow[i].what << " without widening";
    EXPECT_EQ(wide[i].wide, expect_wide[i]) << wide[i].what << " at m = 53";
  }
}

TEST_F(Widescreen, KeepSites) {
  // Two entries with one address and different words, so the lookup cannot stop at the first
  // matching address.
  const uint32_t a[2] = {0x80030000u, 0x80030000u}, word[2] = {0x0043102Au, 0x0064102Au}, res[2] = {0, 1};
  gpu_ws_set_cull_keep_sites(a, word, res, 2);
  int32_t out = -1;
  // A null result pointer only asks whether the site exists.
  EXPECT_EQ(psx_ws_cull_keep_site(0xA0030000u, 0x0064102Au, 1, nullptr), 1);
  EXPECT_EQ(psx_ws_cull_keep_site(a[0], 0x0064102Au, 0, &out), 1);
  EXPECT_EQ(out, 0) << "no widening: the game's result";
  wide_mode1();
  EXPECT_EQ(psx_ws_cull_keep_site(a[0], 0x0064102Au, 0, &out), 1);
  EXPECT_EQ(out, 1) << "the second entry's result";
  out = 7;
  EXPECT_EQ(psx_ws_cull_keep_site(a[0], 0x0065102Au, 0, &out), 0);
  EXPECT_EQ(out, 7) << "untouched when no site";
}

TEST_F(Widescreen, ScreenCullPairAndBltz) {
  // A width compare alone is common in ordinary code. The function counts as a screen cull only
  // once a height compare, here 241, joins it.
  std::vector<uint32_t> f = {kNop, slti(2, 4, 320), kNop};
  EXPECT_EQ(psx_ws_func_has_screen_cull(f.data(), (int32_t)f.size()), 0);
  f.push_back(sltiu(2, 5, 241));
  EXPECT_EQ(psx_ws_func_has_screen_cull(f.data(), (int32_t)f.size()), 1);
  EXPECT_EQ(psx_ws_func_has_screen_cull(f.data(), 0), 0);
  const uint32_t one_w[] = {slti(2, 4, 320), slti(3, 4, 320)};
  EXPECT_EQ(psx_ws_func_has_screen_cull(one_w, 2), 0) << "two widths are no pair";

  // The short form: the register tested for a negative value is then compared with a screen width.
  const uint32_t direct[] = {bltz(4, 3), slti(2, 4, 321)};
  EXPECT_EQ(psx_ws_cull_bltz_at(direct, 2, 0), 1);
  EXPECT_EQ(psx_ws_cull_bltz_at(direct, 2, 1), 0) << "not a BLTZ";
  EXPECT_EQ(psx_ws_cull_bltz_at(direct, 1, 0), 0) << "the compare lies outside";
  // The long form: r4 = r5 + r6 is tested for lying off the left side, then r7 = r5 - r6 is
  // compared with the width. The BLTZ is at index 1; NOPs in between are skipped.
  const uint32_t pair[] = {addu(4, 5, 6), bltz(4, 9), kNop, subu(7, 5, 6), kNop, sltiu(2, 7, 320)};
  EXPECT_EQ(psx_ws_cull_bltz_at(pair, 6, 1), 1) << "ADDU, BLTZ, SUBU of the same operands, then a width";
  const uint32_t other_rs[] = {addu(4, 5, 6), bltz(8, 9), subu(7, 5, 6), sltiu(2, 7, 320)};
  EXPECT_EQ(psx_ws_cull_bltz_at(other_rs, 4, 1), 0) << "the BLTZ tests another register";
  // The SUBU subtracts r8 where the ADDU added r6, so the two do not describe the edges of one
  // object.
  const uint32_t other_sub[] = {addu(4, 5, 6), bltz(4, 9), subu(7, 5, 8), sltiu(2, 7, 320)};
  EXPECT_EQ(psx_ws_cull_bltz_at(other_sub, 4, 1), 0) << "the SUBU takes other operands";
}

// ---- aspect cone and angles ------------------------------------------------------------------

TEST_F(Widescreen, ConeContainment) {
  // Forward along +y; a cosine of 724/1024 is about 45 degrees: half width t = d.
  EXPECT_EQ(psx_ws_aspect_cone_contains(900, 1000, 0, 0, 4096, 0, 724, 0), 1);
  // At distance 1000 the half width is about 1000 without a margin, so 1100 is out. The margin of
  // 53 on a half screen of 160 is what lets 1300 in below.
  EXPECT_EQ(psx_ws_aspect_cone_contains(1100, 1000, 0, 0, 4096, 0, 724, 0), 0);
  EXPECT_EQ(psx_ws_aspect_cone_contains(1300, 1000, 0, 0, 4096, 0, 724, 53), 1) << "t x 213 / 160 = 1331";
  // A forward vector without a horizontal part gives no direction to measure the cone from, so
  // nothing is contained.
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 0, 100, 0, 0, 4096, 724, 53), 0) << "forward straight up";
  EXPECT_EQ(psx_ws_aspect_cone_contains(500, 0, 0, 0, 4096, 0, 724, 53), 0) << "beside the camera";
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, -100, 0, 0, 4096, 0, 724, 53), 0) << "behind";
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 0, 53), 0) << "no threshold";
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 724, -1), 0) << "negative margin";
}

class AspectCone : public Widescreen {
 protected:
  static constexpr uint32_t kSite = 0x80040000u, kSlt = 0x0085102Au; // slt v0, a0, a1
  static constexpr uint32_t kForward = 0x2000, kCount = 0x2010, kObjects = 0x100000;
  void SetUp() override {
    Widescreen::SetUp();
    // The vector is stored as 16-bit halves: x low, y high, then z in the next word. It points
    // along +y at full length, 4096.
    poke(kForward, 4096u << 16); // (0, 4096)
    poke(kForward + 4, 0);
    // Sets the margin directly, so these tests depend on neither the aspect ratio nor the frame's
    // classification.
    gpu_ws_set_margin_override(53);
  }
  // One site reading the object from r4 and x, y, z from r5 to r7. The object's type is at offset
  // 8; type 3 selects bit 3 of the first queue's mask. That queue holds 20 with 4 kept in reserve,
  // so it counts as full from 16.
  void sites(uint32_t queue_guard, int32_t hysteresis) {
    const int32_t cos = 724;
    const uint32_t obj = 4, x = 5, y = 6, z = 7;
    const uint32_t counts[3] = {0x80000000u | kCount, 0, 0}, caps[3] = {20, 0, 0}, masks[3] = {1u << 3, 0, 0};
    gpu_ws_set_aspect_cone(&kSite, &kSlt, &cos, &obj, &x, &y, &z, &queue_guard, 1, 0x80000000u | kForward, 8,
                           hysteresis, 4, counts, caps, masks);
  }
  // An object of type 3; the k-th shares its 8 slots with every other k.
  static uint32_t object(uint32_t k) {
    const uint32_t o = kObjects + k * 2048;
    poke(o + 8, 3);
    return 0x80000000u | o;
  }
  // 1 means the object is culled and 0 that it is kept. Only x varies: y stays 1000, so x can be
  // compared directly with the cone's half width.
  int32_t decide(uint32_t obj, int32_t game, int32_t x) { return psx_ws_aspect_cone_result(kSite, game, obj, x, 1000, 0); }
};

TEST_F(AspectCone, BandsAndHysteresis) {
  // At y 1000 the margin of 53 reaches x 1331. The hysteresis adds 40, and 253 / 160 reaches 1581.
  // So 1450 lies between the two limits and 1700 beyond both.
  sites(0, 40);
  EXPECT_EQ(decide(object(0), 1, 1450), 1) << "outside the margin, in the hysteresis band, not kept";
  EXPECT_EQ(decide(object(0), 0, 1450), 0) << "the game keeps it: kept";
  EXPECT_EQ(decide(object(0), 1, 1450), 0) << "kept last time: the hysteresis band keeps";
  EXPECT_EQ(decide(object(0), 1, 1700), 1) << "beyond the band";
  EXPECT_EQ(decide(object(0), 1, 1450), 1) << "no longer kept";
  EXPECT_EQ(decide(object(0), 1, 1000), 0) << "visible";
  EXPECT_EQ(ws_aspect_cone_calls, 6u);
  // The first, fourth and fifth calls were culled. Keeping an object through the hysteresis band
  // is not counted here.
  EXPECT_EQ(ws_aspect_cone_outside_reject, 3u);
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(decide(object(0), 1, 1000), 1) << "no widening: the game's result";
  EXPECT_EQ(ws_aspect_cone_43_identity, 1u);
  EXPECT_EQ(psx_ws_aspect_cone_result(0x80040004u, 1, object(0), 0, 1000, 0), 1) << "no site";
}

TEST_F(AspectCone, TheNinthObjectReplacesTheLeastRecentlySeen) {
  sites(0, 40);
  for (uint32_t k = 0; k < 9; ++k) {
    // A frame number for each object gives the slots a clear order of age, with object 0 the
    // oldest.
    s_frame_count = 100 + k;
    EXPECT_EQ(decide(object(k), 0, 1450), 0) << k;
  }
  s_frame_count = 110;
  // The game culls here, so only the memory of having been kept can produce 0.
  EXPECT_EQ(decide(object(1), 1, 1450), 0) << "object 1 is still kept";
  EXPECT_EQ(decide(object(0), 1, 1450), 1) << "object 0's slot went to the ninth";
  // Object 5 was last seen in frame 105 and its memory is too old by now, although no other object
  // took its slot.
  s_frame_count = 110 + 121;
  EXPECT_EQ(decide(object(5), 1, 1450), 1) << "121 frames later every slot is stale";
}

TEST_F(AspectCone, QueueCheckInTheGuardBand) {
  sites(1, 40);
  // The 8 guard pixels are taken out of the margin of 53. The visible cone reaches 1000 x 205 /
  // 160 = 1281 and the full one 1331, so 1300 is in between and 1250 is visible.
  gpu_ws_set_cull_guard_pixels(8); // the visible cone uses 45: 1300 lies in the guard band
  struct Case {
    uint16_t count;
    int32_t result;
  } cases[] = {{16, 1}, {15, 0}, {0, 0}};
  for (const Case &c : cases) {
    poke(kCount, c.count);
    EXPECT_EQ(decide(object(0), 1, 1300), c.result) << "queue count " << c.count;
  }
  // The highest count seen stays, although the later cases read 15 and 0.
  EXPECT_EQ(ws_aspect_cone_queue_highwater[0], 16u);
  EXPECT_EQ(decide(object(0), 1, 1250), 0) << "visible needs no queue room";
  const uint32_t big_type = object(1);
  // poke takes a physical address, so the segment bit comes off first. The mask has 32 bits, so
  // type 40 belongs to no queue and a nearly full one does not reject it.
  poke(big_type - 0x80000000u + 8, 40);
  poke(kCount, 19);
  EXPECT_EQ(decide(big_type, 1, 1300), 0) << "a type above 31 keeps";
  EXPECT_EQ(decide(0, 1, 1300), 1) << "no object: reject";
}

TEST_F(AspectCone, SiteReadsTheConfiguredRegisters) {
  sites(0, 40);
  CPUState cpu{};
  cpu.gpr[4] = object(2);
  // The high half is set on purpose: if it were not ignored, x would be far outside the cone and
  // the result 1.
  cpu.gpr[5] = 0xFFFF0000u | 1000u; // low 16 bits, sign-extended
  cpu.gpr[6] = 1000;
  int32_t out = -1;
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, 0xA0040000u, kSlt, 1, &out), 1);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, kSlt + 1, 1, &out), 0) << "another word";
  EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kSite, 0, 1, nullptr), 1) << "word 0 matches the address alone";
}

TEST_F(Widescreen, Angles) {
  // 4096 is a full turn, so 512 is 45 degrees. Its tangent 1 x 213 / 160 is 1.331, the tangent of
  // 53.1 degrees, which is 604.
  EXPECT_EQ(psx_ws_widen_angle_q12(512, 53), 604);
  // 1024 would be a right angle, where the tangent has no value. 1023 is therefore the cap, and a
  // negative angle lands on it too.
  EXPECT_EQ(psx_ws_widen_angle_q12(2000, 53), 1023);
  EXPECT_EQ(psx_ws_widen_angle_q12(-5, 53), 1023);
  EXPECT_EQ(psx_ws_widen_angle_q12(0, 53), 0);
  EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);
  EXPECT_EQ(psx_ws_widen_angle_q12(1, 53), 1) << "clamped to at least 1";

  const uint32_t a = 0x80050000u, word = 0x24040200u; // addiu a0, zero, 512
  gpu_ws_set_angle_sites(&a, &word, 1);
  int32_t out = 0;
  EXPECT_EQ(psx_ws_angle_site(a, word, &out), 1);
  EXPECT_EQ(out, 512) << "no widening";
  wide_mode1();
  EXPECT_EQ(psx_ws_angle_site(0xA0050000u, word, &out), 1);
  EXPECT_EQ(out, 604);
  EXPECT_EQ(psx_ws_angle_site(a, word + 1, &out), 0);
  EXPECT_EQ(psx_ws_angle_widen(512), 604);
  // The two matching site calls and the direct widening count; the call with the wrong word does
  // not. Only the first ran without a margin, hence one identity.
  EXPECT_EQ(ws_angle_calls, 3u);
  EXPECT_EQ(ws_angle_43_identity, 1u);
  EXPECT_EQ(ws_angle_max_widened, 604);
}

// ---- sprite tags and backdrops ---------------------------------------------------------------

class Tags : public Widescreen {
 protected:
  static constexpr uint32_t kAnchor = 0x3000;
  void SetUp() override {
    Widescreen::SetUp();
    // The tagging call works on a CPU state, which needs its memory access installed before it can
    // be used.
    memory_install_cpu_access(&cpu);
    // The anchor is a signed 16-bit value in guest RAM.
    poke(kAnchor, 0xFFF0u); // -16
    gpu_ws_configure(16, 9, 0x80000000u | kAnchor, 0, 1);
  }
  // The game's routine receives the packet in a0, so the hook takes it from register 4.
  void tag(uint32_t packet) {
    cpu.gpr[4] = packet;
    psx_ws_sprite_tag(&cpu);
  }
  static bool tagged_at(uint32_t source) {
    g_gpu.gp0_cmd_source_addr = source;
    return psx_ws_prim_is_tagged() != 0;
  }
  CPUState cpu{};
};

TEST_F(Tags, FoundForTwoFramesAfterTheFrameTheyWereMadeIn) {
  s_frame_count = 100;
  tag(0x80010000u);
  for (uint64_t f : {100u, 101u, 102u}) {
    s_frame_count = f;
    // The tag is made on the packet's address, but a list walk names the command one word further
    // on; both have to be found.
    EXPECT_TRUE(tagged_at(0x80010000u)) << f;
    EXPECT_TRUE(tagged_at(0x80010004u)) << "the command after the link header, frame " << f;
  }
  // Still frame 102. No gate, no full 2D and no GTE note is set, so the tag alone makes this a
  // game frame.
  EXPECT_EQ(ws_game_mode(), 1) << "a tag within 2 frames is gameplay";
  s_frame_count = 103;
  EXPECT_FALSE(tagged_at(0x80010000u));
  EXPECT_EQ(ws_game_mode(), 0);
  EXPECT_FALSE(tagged_at(GPU_NO_SOURCE));
}

TEST_F(Tags, AnchorAndModeGate) {
  s_frame_count = 200;
  tag(0x00020000u);
  gpu_ws_set_full_2d(1);
  g_gpu.gp0_cmd_source_addr = 0x00020004u;
  int32_t anchor = 0;
  EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
  EXPECT_EQ(anchor, -16);
  gpu_ws_configure(16, 9, kAnchor, 0, 2);
  EXPECT_EQ(ws_tagged_anchor(&anchor), 0) << "no squeeze in native wide";
  gpu_ws_configure(16, 9, kAnchor, 0, 0);
  EXPECT_FALSE(tagged_at(0x00020004u)) << "mode 0: nothing is tagged";
  // Tagged while the mode is 0. Switching back to mode 1 afterwards shows that no tag was stored,
  // and not merely that it was hidden.
  tag(0x00030000u);
  gpu_ws_configure(16, 9, kAnchor, 0, 1);
  EXPECT_FALSE(tagged_at(0x00030000u)) << "mode 0 makes no tags";
}

TEST_F(Tags, NinePacketsOnOneHomeSlot) {
  s_frame_count = 300;
  // Packets 4000h apart share a home slot. Eight fit into the slots searched from there; the ninth
  // finds none free and overwrites the home slot, which held the first.
  for (uint32_t k = 0; k < 9; ++k) tag(0x00040800u + k * 0x4000u);
  EXPECT_FALSE(tagged_at(0x00040800u)) << "the ninth took the home slot";
  for (uint32_t k = 1; k < 9; ++k) EXPECT_TRUE(tagged_at(0x00040800u + k * 0x4000u)) << k;
}

TEST_F(Widescreen, BackdropX) {
  EXPECT_EQ(psx_ws_backdrop_x(0), 0) << "mode 0";
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_full_2d(1);
  // -68320 / 320 is -213 with the fraction dropped, and 160 - 213 is -53. The other edge mirrors
  // it: 160 + 213 = 373.
  EXPECT_EQ(psx_ws_backdrop_x(0), -53) << "160 + (426 x -160 - 160) / 320";
  EXPECT_EQ(psx_ws_backdrop_x(320), 373);
  EXPECT_EQ(psx_ws_backdrop_x(0x10000 + 160), 160) << "x taken as 16 bits";
  gpu_ws_configure(16, 9, 0, 0, 1);
  // -482 / 4 is -120, so the left edge moves in by 40 pixels, a quarter of the half screen.
  EXPECT_EQ(psx_ws_backdrop_x(0), 40) << "160 + (3 x -160 - 2) / 4";
  gpu_ws_set_full_2d(0);
  EXPECT_EQ(psx_ws_backdrop_x(0), 0) << "a frame shown at 4:3";
}

TEST_F(Widescreen, BackdropValue) {
  gpu_ws_set_full_2d(1);
  for (int32_t mode : {0, 1, 2}) {
    gpu_ws_configure(16, 9, 0, 0, mode);
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 40), 100) << "margin 0, mode " << mode;
  }
  // The second argument picks the side: 1 adds the margin, 100 + 12 = 112, and 0 takes it away,
  // 100 - 12 = 88. The sign of the third does not turn this round.
  g_ws_bd_margin = 12;
  EXPECT_EQ(psx_ws_backdrop_value(100, 1, -40), 112);
  EXPECT_EQ(psx_ws_backdrop_value(100, 0, 40), 88);
  uint32_t pc = 1;
  int32_t k = 0, o = 0, fin = 0;
  // Index 0 is the newest entry, that of the call giving 88. The outputs are preset to other
  // values, so a match shows they were written.
  ASSERT_EQ(ws_backdrop_ring_entry(0, nullptr, &pc, &k, &o, &fin), 1);
  EXPECT_EQ(pc, 0u);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(o, 100);
  EXPECT_EQ(fin, 88);
  // A margin of -1 stands for no limit: the upper side becomes 7FFFh and the lower 0.
  g_ws_bd_margin = -1;
  g_ws_bd_from_interp = 1;
  EXPECT_EQ(psx_ws_backdrop_value(100, 1, 40), 0x7FFF);
  EXPECT_EQ(g_ws_bd_from_interp, 0) << "read and cleared";
  ASSERT_EQ(ws_backdrop_ring_entry(0, nullptr, nullptr, nullptr, nullptr, &fin), 1);
  EXPECT_EQ(fin, 88) << "the interpreter writes its own entry";
  EXPECT_EQ(psx_ws_backdrop_value(100, 0, 40), 0);
  gpu_ws_set_auto_hooks(0, 0);
  EXPECT_EQ(psx_ws_backdrop_value(100, 0, 40), 100) << "hooks off";
}

TEST_F(Widescreen, PhaseBackdrop) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_nw_phase_backdrop(1);
  g_gpu.gp0_cmd_source_addr = GPU_NO_SOURCE;
  s_frame_count = 400;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  // The phase lasts from the start of a frame to its first Gouraud polygon, and is remembered with
  // the frame number.
  ws_bg_phase_note(0x30);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "after a Gouraud polygon";
  s_frame_count = 401;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "a new frame starts as backdrop";
  // Edges have a result of their own, 2, so the caller can tell them from plain backdrop.
  gpu_ws_set_nw_textured_edges(1, 90);
  g_gpu.gp0_cmd_buf[0] = 0x2C000000u;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 2) << "a textured polygon is an edge";
}

TEST_F(Widescreen, DiagnosticFilter) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  // Mode 1 compares this source without its segment bits: 12340h lies between 12000h and 12400h,
  // and swapped limits match nothing. Mode 2 compares the CLUT in the high half of the third
  // command word, here 7ABCh.
  g_gpu.gp0_cmd_source_addr = 0x80012340u;
  g_gpu.gp0_cmd_buf[0] = 0x2C000000u;
  g_gpu.gp0_cmd_buf[2] = 0x7ABC0000u;
  struct Case {
    int32_t mode;
    uint32_t lo, hi, clut;
    int32_t result;
  } cases[] = {{1, 0x12000, 0x12400, 0, 1}, {1, 0x12400, 0x12000, 0, 0}, {2, 0, 0, 0x7ABC, 1}, {2, 0, 0, 0x7ABD, 0},
               {4, 0, 0, 0, 0},           {5, 0, 0, 0, 1},           {6, 0, 0, 0, 1},      {7, 0, 0, 0, 1},
               {8, 0, 0, 0, 0},           {9, 0, 0, 0, 0}};
  for (const Case &c : cases) {
    g_dbg_mode = c.mode;
    g_dbg_lo = c.lo;
    g_dbg_hi = c.hi;
    g_dbg_clut = c.clut;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), c.result) << "mode " << c.mode;
  }
}

// The primitive executor keeps the frame's overhang count, and squeezes tagged sprites.
TEST_F(Widescreen, ExecutorCountsOverhangs) {
  s_frame_count = 500;
  for (uint64_t f = 500; f < 502; ++f) {
    s_frame_count = f;
    // A flat triangle whose first vertex is at x -30, left of the screen. Four a frame are just
    // above the limit of 3, and the second frame makes the run a sustained one.
    for (int i = 0; i < 4; ++i) gp0({0x20FFFFFFu, 0x00000000u | (uint16_t)-30, 0x00100010u, 0x00200020u});
  }
  EXPECT_EQ(ws_sust_ovh_stamp, 501u) << "more than 3 overhangs in two frames running";
  EXPECT_EQ(ws_last_ovh_stamp, 501u);
}

TEST_F(Widescreen, ExecutorSqueezesATaggedSpriteAboutItsAnchor) {
  gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u});
  poke(0x3000, 160); // the anchor
  gpu_ws_configure(16, 9, 0x80003000u, 0, 1);
  gpu_ws_set_full_2d(1);
  CPUState cpu{};
  memory_install_cpu_access(&cpu);
  // The tag names the packet's header; the draw below uses the command word 4 bytes later as its
  // source.
  cpu.gpr[4] = 0x80005000u;
  psx_ws_sprite_tag(&cpu);
  auto draw = [](uint32_t source) {
    const uint32_t words[4] = {0x64808080u, 10u << 16 | 100u, 0, 16u << 16 | 64u}; // 64 x 16 at (100, 10)
    std::memcpy(g_gpu.gp0_cmd_buf, words, sizeof words);
    g_gpu.gp0_cmd_source_addr = source;
    // Empties the recorder, so each draw returns its own calls only.
    gputest::take();
    gp0_execute_primitive();
    return gputest::take();
  };
  // 64 x 3/4 = 48 wide; x = 160 + (3 x -60 - 2) / 4 = 115; the command's 64 texels stretched.
  const auto tagged = draw(0x80005004u);
  EXPECT_NE(std::find(tagged.begin(), tagged.end(), "draw_textured_rect_scaled 115 10 48 16 0 0 64 16 0 0 0x000"),
            tagged.end());
  // The same command from an address without a tag keeps its size and place, so the squeeze
  // follows the source and not the shape.
  const auto plain = draw(0x80006004u);
  EXPECT_NE(std::find(plain.begin(), plain.end(), "draw_textured_rect 100 10 64 16 0 0 0 0 0x000"), plain.end());
  g_gpu.gp0_cmd_source_addr = GPU_NO_SOURCE;
}

} // namespace
