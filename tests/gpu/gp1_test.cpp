// GP1 display-control commands: resets, the display registers, the framebuffer base list and the
// GPU information latch.
#include "gpu/gpu_widescreen.h"
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

TEST_F(GpuTest, ResetKeepsVramAndTheFramebufferListAndReinitialisesTheRenderer) {
  vram_px(5, 5) = 0x1234;
  gp1(0x05000000u | 320u);
  gp0({0xE1000123u, 0xA0000000u, 0, 0x00010001u}); // mid transfer
  gp1(0x08000000u | 0x3Fu);
  EXPECT_NE(gpustat(), 0x14800000u);
  take();
  gp1(0x40000000u); // only bits 24-29 select: command 00h
  EXPECT_EQ(take(), (Calls{"init vram"}));
  EXPECT_EQ(gpustat(), 0x14800000u) << "display off and the two ready bits";
  EXPECT_EQ(g_gpu.gp0_state, 0u);
  EXPECT_EQ(g_gpu.h_display_x1, 0x200u);
  EXPECT_EQ(g_gpu.h_display_x2, 0xC00u);
  EXPECT_EQ(g_gpu.v_display_y1, 0x10u);
  EXPECT_EQ(g_gpu.v_display_y2, 0x100u);
  EXPECT_EQ(g_gpu.gp0_next_source_addr, 0xFFFFFFFFu);
  EXPECT_EQ(vram_px(5, 5), 0x1234u);
  ASSERT_EQ(ws_fb_n, 1);
  EXPECT_EQ(ws_fb_base[0], 320u);
  // gpu_init clears VRAM.
  gpu_init();
  EXPECT_EQ(vram_px(5, 5), 0u);
}

TEST_F(GpuTest, CommandBufferResetLeavesAReadRunning) {
  vram_px(0, 0) = 0xAAAA;
  vram_px(1, 0) = 0xBBBB;
  gp0({0xC0000000u, 0, 0x00010002u}); // VRAM-to-CPU of 2 x 1
  gp0({0x28000000u, 0});              // half a quad
  gp1(0x01000000u);
  EXPECT_EQ(g_gpu.gp0_state, 0u);
  EXPECT_EQ(g_gpu.gp0_words_needed, 0);
  gp0({0xE3000000u | 5u});
  EXPECT_EQ(take(), (Calls{"set_draw_area 5 0 0 0"})) << "the next word is a command";
  EXPECT_EQ(gpuread(), 0xBBBBAAAAu);
}

TEST_F(GpuTest, DisplayRegisters) {
  gp1(0x03000000u);
  gp1(0x04000002u);
  gp1(0x05000000u | (100u << 10) | 640u);
  gp1(0x06000000u | (0xC60u << 12) | 0x260u);
  gp1(0x07000000u | (250u << 10) | 20u);
  gp1(0x08000000u | 0xFFu);
  const GpuState &g = g_gpu;
  EXPECT_EQ(g.display_disabled, 0u);
  EXPECT_EQ(g.dma_direction, 2u);
  EXPECT_EQ(g.display_area_x, 640u);
  EXPECT_EQ(g.display_area_y, 100u);
  EXPECT_EQ(g.h_display_x1, 0x260u);
  EXPECT_EQ(g.h_display_x2, 0xC60u);
  EXPECT_EQ(g.v_display_y1, 20u);
  EXPECT_EQ(g.v_display_y2, 250u);
  EXPECT_EQ(gpustat(), 0x167F0000u | (1u << 14) | (2u << 29))
      << "hres2, hres1 3, vres, PAL, 24-bit, interlace, reverse, DMA request, DMA direction 2";
  // Interlace off clears the field.
  g_gpu.interlace_field = 1;
  gp1(0x08000000u);
  EXPECT_EQ(g.interlace_field, 0u);
}

TEST_F(GpuTest, FramebufferBaseList) {
  struct Case {
    const char *name;
    std::vector<uint32_t> xs;
    std::vector<uint32_t> list;
  };
  const Case cases[] = {
      {"one", {0}, {0}},
      {"the same x twice", {320, 320}, {320}},
      {"a repeat of an older x changes nothing", {0, 320, 0}, {0, 320}},
      {"four distinct", {0, 320, 640, 960}, {0, 320, 640, 960}},
      {"a fifth distinct drops the oldest", {0, 320, 640, 960, 100}, {320, 640, 960, 100}},
      {"the x is 10 bits", {0x400u | 8u}, {8}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ws_fb_n = 0;
    for (uint32_t x : c.xs)
      gp1(0x05000000u | (7u << 10) | x);
    ASSERT_EQ(ws_fb_n, (int32_t)c.list.size());
    for (size_t i = 0; i < c.list.size(); ++i)
      EXPECT_EQ(ws_fb_base[i], c.list[i]) << i;
  }
}

TEST_F(GpuTest, DisplayOffClearsWideMarginsWhenRevealClearingIsOn) {
  gp1(0x05000000u);
  gp1(0x05000000u | 320u);
  gp1(0x03000000u); // on
  take();
  ws_clear_reveal = 1;
  ws_mode = 2;
  gp1(0x03000001u);
  EXPECT_EQ(take(), (Calls{"wide_clear_margins 0 0 512 0x0000 3", "wide_clear_margins 320 0 512 0x0000 3"}));
  gp1(0x03000001u); // already off: nothing
  EXPECT_TRUE(take().empty());
  gp1(0x03000000u);
  ws_mode = 1;
  gp1(0x03000001u);
  EXPECT_TRUE(take().empty());
  ws_clear_reveal = 0;
  ws_mode = 0;
}

TEST_F(GpuTest, InformationLatch) {
  gp0({0xE2054321u, 0xE3000000u | (17u << 10) | 33u, 0xE4000000u | (200u << 10) | 300u,
       0xE5000000u | (0x7F0u << 11) | 0x7FEu}); // offset x -2, y -16
  const uint32_t latch0 = 0xDEADBEEFu;
  struct Case {
    uint32_t word;
    uint32_t value;
  };
  const Case cases[] = {
      {0x10000002u, 0x54321u},
      {0x10000003u, (17u << 10) | 33u},
      {0x10000004u, (200u << 10) | 300u},
      {0x10000005u, (0x7F0u << 11) | 0x7FEu},
      {0x10000007u, 2u},
      {0x10000008u, 0u},
      {0x1F000017u, 2u}, // any of 10h-1Fh, low 4 bits select
      {0x10000000u, latch0},
      {0x10000001u, latch0},
      {0x10000006u, latch0},
      {0x10000009u, latch0},
      {0x1000000Fu, latch0},
  };
  for (const Case &c : cases) {
    g_gpu.gpuread_latch = latch0;
    gp1(c.word);
    EXPECT_EQ(gpuread(), c.value) << std::hex << c.word;
  }
}

// GP1(09h) (the second VRAM bank's gate, with no bank to open on a retail console) and the
// commands no GPU has change nothing, in any mirror of the command byte; the display goes on.
TEST_F(GpuTest, Gp1WithoutAnEffectHereChangesNothing) {
  gp1(0x08000001u);
  gp1(0x05000000u | (8u << 10) | 64u);
  const GpuState before = g_gpu;
  const uint32_t stat = gpustat();
  for (const uint32_t w : {0x09000001u, 0x09000000u, 0x0A123456u, 0x0B000274u, 0x0F000000u, 0x20000504u,
                           0x3FFFFFFFu, 0x49000001u, 0xE0000000u | (0x0Cu << 24)})
    gp1(w);
  EXPECT_EQ(gpustat(), stat);
  EXPECT_EQ(std::memcmp(&g_gpu, &before, sizeof before), 0);
  gp1(0x08000003u); // and the next command works
  EXPECT_EQ(g_gpu.hres1, 3u);
}

TEST_F(GpuTest, Depth24UploadsAndHeightChanges) {
  gp1(0x08000000u | 0x10u); // 24-bit
  gp1(0x07000000u | (256u << 10) | 16u);
  gp0({0xA0000000u, 100u, (1u << 16) | 300u});
  for (int i = 0; i < 150; ++i)
    gp0({0});
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 400u);
  gp0({0xA0000000u, 900u, (1u << 16) | 256u}); // right edge clamps at 1024
  for (int i = 0; i < 128; ++i)
    gp0({0});
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 1024u);
  // A new displayed height holds the picture and forgets the uploads.
  gp1(0x07000000u | (250u << 10) | 16u);
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 0u);
  EXPECT_EQ(g_gpu.s_d24_present_hold, 3);
  EXPECT_EQ(g_gpu.s_d24_prev_disp_h, 234u);
  // A change of depth forgets the uploads too.
  g_gpu.s_d24_upload_x1 = 10;
  gp1(0x08000000u);
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 0u);
}

} // namespace
} // namespace gputest
