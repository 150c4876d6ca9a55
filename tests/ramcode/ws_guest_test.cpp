// Our widescreen site program with its sites configured: interpreted and translated (the
// generator placed the hooks from its game.toml) it widens the same way, and at 4:3 it gives the
// game's own results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ramwscull_funcs.h"
#include "debug/diag_frame.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "tests/ramcode/guest_run.h"
#include "tests/ramcode/ramcode_fixture.h"
#include "tests/ramcode/ws_lists.h"

namespace {

class WsGuest : public RamcodeTest {
 protected:
  void SetUp() override {
    RamcodeTest::SetUp();
    im = guestrun::load_image(RAMWSCULL_EXE, RAMWSCULL_SYM);
    ASSERT_FALSE(im.body.empty());
  }
  void TearDown() override {
    configure_sites(false);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    RamcodeTest::TearDown();
  }

  uint32_t word_at(uint32_t addr) const {
    uint32_t w;
    std::memcpy(&w, im.body.data() + (addr - im.t_addr), 4);
    return w;
  }
  uint32_t site(const char *kind) const { return im.sym.at(std::string("ws_") + kind + "_0"); }

  // The same lists the game.toml of the translation names (its symbols), or none.
  void configure_sites(bool on) {
    auto one = [&](const char *kind) { return std::vector<uint32_t>(on ? 1 : 0, on ? site(kind) : 0); };
    guestrun::set_ws_address_lists(one);
    const int32_t n = on ? 1 : 0;
    const uint32_t keep = on ? site("keep") : 0, keep_word = on ? word_at(keep) : 0, result = 1;
    gpu_ws_set_cull_keep_sites(&keep, &keep_word, &result, n);
    const uint32_t angle = on ? site("angle") : 0, angle_word = on ? word_at(angle) : 0;
    gpu_ws_set_angle_sites(&angle, &angle_word, n);
    const uint32_t bound = on ? site("signed_x_bound") : 0, bound_word = on ? word_at(bound) : 0;
    gpu_ws_set_signed_x_bound_sites(&bound, &bound_word, n);
    const uint32_t backdrop = on ? site("backdrop_x") : 0;
    psx_ws_set_backdrop_sites(&backdrop, n);
  }

  std::vector<uint32_t> run(bool translated) {
    RamcodeTest::SetUp();
    guestrun::place(im);
    // A 320-pixel display, the width the backdrop x widens about.
    g_gpu.hres1 = 1;
    g_gpu.hres2 = 0;
    g_gpu.h_display_x1 = 0x260;
    g_gpu.h_display_x2 = 0xC60;
    const uint32_t stop = guestrun::run_image(cpu, im, translated, {Ramwscull_dispatch_key, Ramwscull_dispatch_find});
    EXPECT_EQ(stop, 0u) << (translated ? "translated" : "interpreted");
    std::vector<uint32_t> out(14);
    for (uint32_t k = 0; k < out.size(); ++k) out[k] = peek(im.sym.at("results") + 4 * k);
    out[12] &= 0xFFFFu; // the backdrop x is a half-word
    return out;
  }

  guestrun::Image im;
};

// slti, slti_lower, range, vxrange, depth, bias, negsub, plane_nx, xclip_load, signed_x_bound,
// keep, angle, backdrop_x, and the loop's count.
const std::vector<uint32_t> kNarrow = {0, 1, 0, 0, 0, 110, (uint32_t)-160, 1000, 200, 0x01400000u, 0, 512, 0, 16};
// At 16:9 with projection widening, m = 53 (426 pixels in all).
const std::vector<uint32_t> kWide = {1,   0,   1,          1,           1, 163, (uint32_t)-213, 750, 0x7FFFFFFFu,
                                     0x01AA0000u, 1, 604, 40, 16};

TEST_F(WsGuest, WidenedAlikeInterpretedAndTranslated) {
  s_frame_count = 1000;
  configure_sites(true);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(run(false), kWide) << "interpreted";
  EXPECT_EQ(run(true), kWide) << "translated";
}

TEST_F(WsGuest, NarrowAt43AndWithoutSites) {
  s_frame_count = 1000;
  configure_sites(true);
  gpu_ws_configure(4, 3, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(run(false), kNarrow) << "interpreted at 4:3";
  EXPECT_EQ(run(true), kNarrow) << "translated at 4:3";
  configure_sites(false);
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(run(false), kNarrow) << "interpreted without sites";
}

TEST_F(WsGuest, TheSpriteFunctionTagsItsPacket) {
  s_frame_count = 2000;
  const uint32_t anchor = im.sym.at("data_words");
  gpu_ws_configure(16, 9, anchor, 0, 1);
  run(true);
  g_gpu.gp0_cmd_source_addr = im.sym.at("packet") + 4;
  EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << "translated code called the tag hook at draw_sprite";
  int32_t a = 0;
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(ws_tagged_anchor(&a), 1);
  EXPECT_EQ(a, 1000) << "the anchor half-word at its address";
  g_gpu.gp0_cmd_source_addr = GPU_NO_SOURCE;
}

} // namespace
