// The GPU's calls through the services table, filled with recording fakes: the text translation
// after each CPU-to-VRAM upload, with the pixels already in VRAM; the mods' VBlank hook before the
// VBlank interrupt is raised; the host's frame deferred to the safe point while netplay runs.
#include <cstdio>
#include <string>
#include <vector>

#include "core/services.h"
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

std::vector<std::string> g_seen;
int g_frames;

class GpuServices : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    g_seen.clear();
    g_frames = 0;
    psx_services = psx_services_default;
  }
  void TearDown() override {
    psx_services = psx_services_default;
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    GpuTest::TearDown();
  }
};

TEST_F(GpuServices, EachCpuToVramUploadReachesTheTextTranslationAfterItsPixels) {
  psx_services.text_xlate_vram_upload = [](int32_t x, int32_t y, int32_t w, int32_t h) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d first %04X last %04X", x, y, w, h, vram_px(x, y),
                  vram_px(x + w - 1, y + h - 1));
    g_seen.emplace_back(text);
  };
  gp0({0xA0000000u, (20u << 16) | 10u, (2u << 16) | 2u, 0x22221111u, 0x44443333u});
  EXPECT_EQ(g_seen, (std::vector<std::string>{"10 20 2 2 first 1111 last 4444"}));
  gp0({0xA0000000u, (7u << 16) | 5u, (1u << 16) | 3u, 0x66665555u}); // three pixels: the last word half used
  EXPECT_EQ(g_seen.size(), 1u) << "not until the transfer's last pixel";
  gp0({0x00007777u});
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1], "5 7 3 1 first 5555 last 7777");
}

TEST_F(GpuServices, VblankRunsTheModHookBeforeRaisingTheInterrupt) {
  psx_services.mod_runtime_on_vblank = [] { g_seen.push_back(i_stat & 1u ? "mod after irq" : "mod before irq"); };
  gpu_vblank_tick();
  gpu_vblank_tick();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"mod before irq", "mod after irq"}));
  EXPECT_EQ(i_stat & 1u, 1u);
}

TEST_F(GpuServices, NetplayDefersTheHostFrameToTheSafePoint) {
  static int netplay;
  psx_services.psx_netplay_active = [] { return netplay; };
  gpu_set_vblank_callback([] { ++g_frames; });
  netplay = 0;
  gpu_vblank_tick();
  EXPECT_EQ(g_frames, 1);
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
  netplay = 1;
  gpu_vblank_tick();
  EXPECT_EQ(g_frames, 1) << "held for the safe point";
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
}

}  // namespace
}  // namespace gputest
