// The Vulkan renderer: its device and swapchain choices over recorded capability tables, the upload
// queue's merges and splits, and, on Mesa's lavapipe in an X window with the Khronos validation
// layer switched on through the loader's environment, start-up, uploads read back bit-exact, the
// read-back rules, the mends of the upload and read-back paths, the batches and the pack pass.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "render/render_backends.h"
#include "render/sw_renderer.h"
#include "render/vk_internal.h"
#include "tests/render/vk_fixture.h"
#include "tests/support/test_support.h"

namespace {

using vktest::VkRendererTest;

constexpr const char *kReady = "ferrule: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n";

// ---- device choice -------------------------------------------------------------------------------

VkDeviceCaps device(VkPhysicalDeviceType type, std::vector<std::pair<VkQueueFlags, bool>> families) {
  VkDeviceCaps d{};
  d.type = type;
  d.family_count = static_cast<uint32_t>(families.size());
  for (size_t i = 0; i < families.size(); ++i) {
    d.flags[i] = families[i].first;
    d.present[i] = families[i].second ? VK_TRUE : VK_FALSE;
  }
  return d;
}

TEST(VkDeviceChoice, TheFirstBestScoredDeviceWithAGraphicsFamilyThatPresents) {
  constexpr auto G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT;
  constexpr auto kInt = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, kDis = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                 kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
  const struct {
    const char *name;
    std::vector<VkDeviceCaps> devices;
    int device;
    uint32_t family;
  } cases[] = {
      {"no device", {}, -1, 0},
      {"an integrated GPU alone", {device(kInt, {{G | C, true}})}, 0, 0},
      {"a CPU device (lavapipe) alone", {device(kCpu, {{G | C, true}})}, 0, 0},
      {"two discrete GPUs: the first", {device(kDis, {{G, true}}), device(kDis, {{G, true}})}, 0, 0},
      {"a discrete GPU after an integrated one", {device(kInt, {{G, true}}), device(kDis, {{C, false}, {G, true}})}, 1,
       1},
      {"the only graphics family cannot present", {device(kDis, {{G, false}, {C, true}}), device(kInt, {{G, true}})}, 1,
       0},
      {"a presenting family without graphics", {device(kInt, {{C, true}})}, -1, 0},
      {"the first family that qualifies", {device(kInt, {{C, true}, {G, false}, {G, true}, {G, true}})}, 0, 2},
  };
  for (const auto &c : cases) {
    uint32_t family = 77;
    EXPECT_EQ(vk_choose_device(c.devices.data(), static_cast<uint32_t>(c.devices.size()), &family), c.device)
        << c.name;
    if (c.device >= 0) {
      EXPECT_EQ(family, c.family) << c.name;
    }
  }
}

// ---- swapchain choice ----------------------------------------------------------------------------

VkSurfaceCapabilitiesKHR caps(uint32_t cur_w, uint32_t cur_h, uint32_t min_count, uint32_t max_count,
                              VkExtent2D min_ext = {1, 1}, VkExtent2D max_ext = {16384, 16384}) {
  VkSurfaceCapabilitiesKHR c{};
  c.currentExtent = {cur_w, cur_h};
  c.minImageCount = min_count;
  c.maxImageCount = max_count;
  c.minImageExtent = min_ext;
  c.maxImageExtent = max_ext;
  return c;
}

TEST(VkSwapchainChoice, ExtentCountFormatAndModeFromWhatTheSurfaceReports) {
  const VkSurfaceFormatKHR bgra{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR bgra_p3{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
  const std::vector<VkPresentModeKHR> all{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                          VK_PRESENT_MODE_FIFO_KHR};
  const std::vector<VkPresentModeKHR> fifo{VK_PRESENT_MODE_FIFO_KHR};
  const struct {
    const char *name;
    VkSurfaceCapabilitiesKHR caps;
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> modes;
    int req;
    uint32_t w, h, count;
    VkSurfaceFormatKHR format;
    VkPresentModeKHR mode;
  } cases[] = {
      // lavapipe on an X window: the window's extent, 3 images asked of a minimum of 2.
      {"lavapipe-like", caps(640, 480, 2, 0), {srgb, bgra}, all, 1, 640, 480, 3, bgra, VK_PRESENT_MODE_MAILBOX_KHR},
      {"extent left to the window", caps(0xFFFFFFFFu, 0xFFFFFFFFu, 2, 8), {bgra}, all, 1, 800, 600, 3, bgra,
       VK_PRESENT_MODE_MAILBOX_KHR},
      {"window size above the maximum extent", caps(0xFFFFFFFFu, 0xFFFFFFFFu, 2, 8, {64, 64}, {720, 500}), {bgra},
       all, 1, 720, 500, 3, bgra, VK_PRESENT_MODE_MAILBOX_KHR},
      {"a current extent below the minimum", caps(20, 10, 2, 8, {64, 48}, {4096, 4096}), {bgra}, all, 1, 64, 48, 3,
       bgra, VK_PRESENT_MODE_MAILBOX_KHR},
      {"maximum count 0: no limit", caps(640, 480, 3, 0), {bgra}, all, 1, 640, 480, 4, bgra,
       VK_PRESENT_MODE_MAILBOX_KHR},
      {"maximum count equal to the minimum", caps(640, 480, 2, 2), {bgra}, all, 1, 640, 480, 2, bgra,
       VK_PRESENT_MODE_MAILBOX_KHR},
      {"no vsync asked and offered", caps(640, 480, 2, 0), {bgra}, all, 0, 640, 480, 3, bgra,
       VK_PRESENT_MODE_IMMEDIATE_KHR},
      {"no vsync asked, no IMMEDIATE", caps(640, 480, 2, 0), {bgra}, fifo, 0, 640, 480, 3, bgra,
       VK_PRESENT_MODE_FIFO_KHR},
      {"vsync asked, no MAILBOX", caps(640, 480, 2, 0), {bgra}, {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR},
       1, 640, 480, 3, bgra, VK_PRESENT_MODE_FIFO_KHR},
      {"no BGRA with sRGB-nonlinear: the first reported", caps(640, 480, 2, 0), {rgba, bgra_p3}, fifo, 1, 640, 480, 3,
       rgba, VK_PRESENT_MODE_FIFO_KHR},
  };
  for (const auto &c : cases) {
    const VkSwapchainPlan p =
        vk_plan_swapchain(c.caps, c.formats.data(), static_cast<uint32_t>(c.formats.size()), c.modes.data(),
                          static_cast<uint32_t>(c.modes.size()), 800, 600, c.req);
    EXPECT_EQ(p.extent.width, c.w) << c.name;
    EXPECT_EQ(p.extent.height, c.h) << c.name;
    EXPECT_EQ(p.image_count, c.count) << c.name;
    EXPECT_EQ(p.format.format, c.format.format) << c.name;
    EXPECT_EQ(p.format.colorSpace, c.format.colorSpace) << c.name;
    EXPECT_EQ(p.mode, c.mode) << c.name;
  }
}

// ---- settings and the upload queue without a device ---------------------------------------------

TEST(VkSettings, ScaleOutsideOneToFourIsIgnored) {
  vkb_set_scale(3);
  for (int bad : {0, 5, -1})
    EXPECT_EQ(vkb_set_scale(bad), 3) << bad;
  EXPECT_EQ(vkb_scale(), 3);
  vkb_set_scale(1);
  EXPECT_EQ(vkb_set_texture_filter(7), 1);
  EXPECT_EQ(vkb_texture_filter(), 1);
  vkb_set_texture_filter(0);
}

struct Rect {
  int x1, y1, x2, y2;
  bool operator==(const Rect &o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};
std::ostream &operator<<(std::ostream &os, const Rect &r) {
  return os << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}
std::vector<Rect> queued() {
  std::vector<Rect> v;
  for (int i = 0; i < s_up_nrects; ++i)
    v.push_back({s_up_rects[i].x1, s_up_rects[i].y1, s_up_rects[i].x2, s_up_rects[i].y2});
  return v;
}

// Not ready: the queue only collects (and collapses when full).
TEST(VkUploadQueue, MergesSplitsAndDrops) {
  ASSERT_EQ(s_ready, 0);
  const struct {
    const char *name;
    std::vector<Rect> adds;  // through up_add
    std::vector<int> transfer; // x, y, w, h through up_add_transfer, when not empty
    std::vector<Rect> want;
  } cases[] = {
      {"adjacent pixels of a row: one rectangle of width 2", {{5, 7, 5, 7}, {6, 7, 6, 7}}, {}, {{5, 7, 6, 7}}},
      {"a pixel inside a queued rectangle", {{0, 0, 9, 9}, {3, 3, 3, 3}}, {}, {{0, 0, 9, 9}}},
      {"a rectangle containing a queued one", {{3, 3, 4, 4}, {0, 0, 9, 9}}, {}, {{0, 0, 9, 9}}},
      {"same columns, touching vertically", {{2, 0, 5, 3}, {2, 4, 5, 6}}, {}, {{2, 0, 5, 6}}},
      {"a gap of one column stays two", {{0, 0, 0, 0}, {2, 0, 2, 0}}, {}, {{0, 0, 0, 0}, {2, 0, 2, 0}}},
      {"empty rectangles are dropped", {{5, 5, 4, 9}, {5, 5, 9, 4}}, {}, {}},
      {"bounds past VRAM are clamped", {{1000, 500, 5000, 900}}, {}, {{1000, 500, 1023, 511}}},
      {"a transfer at x 1000 of width 48: two", {}, {1000, 10, 48, 2}, {{1000, 10, 1023, 11}, {0, 10, 23, 11}}},
      {"a transfer past the bottom: two", {}, {8, 510, 4, 4}, {{8, 510, 11, 511}, {8, 0, 11, 1}}},
      {"a transfer past both edges: four", {}, {1022, 511, 3, 2},
       {{1022, 511, 1023, 511}, {0, 511, 0, 511}, {1022, 0, 1023, 0}, {0, 0, 0, 0}}},
      {"an empty transfer", {}, {4, 4, 0, 3}, {}},
      {"a transfer larger than VRAM: its two parts touch and merge", {}, {512, 0, 4096, 512}, {{0, 0, 1023, 511}}},
  };
  for (const auto &c : cases) {
    s_up_nrects = 0;
    for (const Rect &r : c.adds)
      up_add(r.x1, r.y1, r.x2, r.y2);
    if (!c.transfer.empty())
      up_add_transfer(c.transfer[0], c.transfer[1], c.transfer[2], c.transfer[3]);
    EXPECT_EQ(queued(), c.want) << c.name;
  }
  // A 65th rectangle before the renderer is ready: all collapse into their bounding rectangle.
  s_up_nrects = 0;
  for (int i = 0; i < 64; ++i)
    up_add(i * 4, i, i * 4, i);
  ASSERT_EQ(s_up_nrects, 64);
  up_add(900, 300, 901, 300);
  EXPECT_EQ(queued(), (std::vector<Rect>{{0, 0, 901, 300}}));
  s_up_nrects = 0;
}

// Without a driver the loader refuses the instance: one message, no renderer, nothing to shut down.
TEST(VkStartUp, WithoutADriverItSaysWhyAndShutdownHasNothingToDo) {
  const char *old = std::getenv("VK_ICD_FILENAMES");
  const std::string keep = old ? old : "";
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *win = SDL_CreateWindow("vk test", 320, 240, SDL_WINDOW_VULKAN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  setenv("VK_ICD_FILENAMES", "/nonexistent/no_icd.json", 1);
  setenv("VK_DRIVER_FILES", "/nonexistent/no_icd.json", 1);
  testing::internal::CaptureStdout();
  const int ok = vk_renderer_init_context(win);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, 0);
  EXPECT_NE(out.find("ferrule: vulkan: vkCreateInstance failed\n"), std::string::npos) << out;
  EXPECT_EQ(s_ctx_ok, 0);
  EXPECT_EQ(s_instance, VK_NULL_HANDLE) << "released at once: no device was made";
  vk_renderer_shutdown();
  SDL_DestroyWindow(win);
  SDL_Quit();
  if (old) {
    setenv("VK_ICD_FILENAMES", keep.c_str(), 1);
    setenv("VK_DRIVER_FILES", keep.c_str(), 1);
  } else {
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_DRIVER_FILES");
  }
}

// ---- on lavapipe ---------------------------------------------------------------------------------


TEST_F(VkRendererTest, StartsOnLavapipeWithItsMessagesAndEveryImageOfTheSwapchain) {
  EXPECT_NE(init_out.find("ferrule: vulkan: device = llvmpipe"), std::string::npos) << init_out;
  EXPECT_NE(init_out.find(kReady), std::string::npos) << init_out;
  EXPECT_EQ(s_ctx_ok, 1);
  EXPECT_EQ(s_ready, 1);
  // The image array holds as many handles as the swapchain has.
  uint32_t real = 0;
  p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &real, nullptr);
  EXPECT_GT(real, 0u);
  EXPECT_EQ(s_sc_count, real);
  EXPECT_EQ(s_sc_images.size(), real);
  EXPECT_EQ(s_sc_format, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(s_sc_extent.width, 640u);
  EXPECT_EQ(s_sc_extent.height, 480u);
  // Between operations the VRAM image rests as a transfer source, the raw image for sampling.
  EXPECT_EQ(s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  EXPECT_EQ(s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // The GPU copy starts as the CPU mirror.
  const std::vector<uint16_t> start = vram;
  EXPECT_TRUE(gpu_copy() == start);
}

// The validation layer is really on: a plainly invalid call is reported in its log.
TEST_F(VkRendererTest, TheValidationLayerReportsAnInvalidCall) {
  VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  ci.size = 0; // must be above 0
  ci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer b = VK_NULL_HANDLE;
  p_vkCreateBuffer(s_dev, &ci, nullptr, &b);
  if (b)
    p_vkDestroyBuffer(s_dev, b, nullptr);
  EXPECT_NE(validation_log().find("VUID-VkBufferCreateInfo-size"), std::string::npos) << validation_log();
  clear_validation_log();
}

TEST_F(VkRendererTest, UploadsReachTheGpuAndReadBackBitExactAtEachScale) {
  for (int scale : {1, 2, 3}) {
    stop();
    start(scale);
    // Every 16-bit value, mask bit included, once each in rows 0 to 63; then a wrapping transfer.
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i)
      all[i] = static_cast<uint16_t>(i);
    vkb_vram_transfer_in(0, 0, 1024, 64, all.data());
    std::vector<uint16_t> wrap(48 * 3);
    for (size_t i = 0; i < wrap.size(); ++i)
      wrap[i] = static_cast<uint16_t>(0x8000 | (i * 37));
    vkb_vram_transfer_in(1000, 510, 48, 3, wrap.data());
    vkb_vram_write(700, 300, 0x801F);
    vkb_vram_write(701, 300, 0x7C00);
    flush_cpu_upload();
    const std::vector<uint16_t> want = vram;
    const std::vector<uint16_t> got = gpu_copy();
    size_t bad = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != want[i] && bad++ < 5)
        ADD_FAILURE() << "scale " << scale << " pixel (" << i % 1024 << "," << i / 1024 << "): got " << std::hex
                      << got[i] << " want " << want[i];
    EXPECT_EQ(bad, 0u) << "scale " << scale;
  }
}

TEST_F(VkRendererTest, PixelWritesQueueAndThe65thRectangleUploadsTheQueueFirst) {
  vkb_vram_write(10, 20, 1);
  vkb_vram_write(11, 20, 2);
  EXPECT_EQ(queued(), (std::vector<Rect>{{10, 20, 11, 20}}));
  for (int i = 1; i < 64; ++i)
    vkb_vram_write(10 + 3 * i, 40, 5);
  ASSERT_EQ(s_up_nrects, 64);
  const uint32_t uploads = s_perf_cur.upload;
  vkb_vram_write(500, 100, 0x1234);
  EXPECT_EQ(s_perf_cur.upload, uploads + 1) << "the 64 go up first";
  EXPECT_EQ(queued(), (std::vector<Rect>{{500, 100, 500, 100}}));
  flush_cpu_upload();
  const std::vector<uint16_t> want = vram;
  EXPECT_TRUE(gpu_copy() == want);
}

TEST_F(VkRendererTest, OneReadBackAfterDrawingAndNoneWhileTheMirrorIsCurrent) {
  vk_geo_key(-1, 1, 0);
  draw_pixel(10, 10, 1.0f, 128.0f / 255.0f, 0.0f);
  const uint32_t syncs = s_perf_cur.sync, packs = s_perf_cur.pack;
  EXPECT_EQ(vkb_vram_read(10, 10), 0x821F) << "red 31, green 16 (128 cut to 5 bits), blue 0, mask set";
  EXPECT_EQ(s_perf_cur.sync, syncs + 1);
  EXPECT_EQ(s_perf_cur.pack, packs + 1);
  EXPECT_EQ(vkb_vram_read(11, 10), vram[10 * 1024 + 11]) << "untouched pixels come back as they were";
  EXPECT_EQ(s_perf_cur.sync, syncs + 1) << "the second read finds the mirror current";
  uint16_t out[4];
  vkb_vram_transfer_out(9, 10, 2, 2, out);
  EXPECT_EQ(out[1], 0x821F);
  EXPECT_EQ(s_perf_cur.sync, syncs + 1);
  // Drawing queued after a read-back makes the mirror stale again; mask-set off leaves bit 15 clear.
  vk_geo_key(-1, 0, 0);
  draw_pixel(20, 10, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(vkb_vram_read(20, 10), 0x7C00);
}

// The four PS1 blend rules over an uploaded background, and the mask check: pixels whose mask bit
// is set keep their colour and mask.
TEST_F(VkRendererTest, SemiTransparencyModesAndTheMaskCheck) {
  const struct {
    int mode;
    uint16_t back, front, want; // red channel only: 5-bit values
  } cases[] = {
      {0, 30, 10, 20}, // B/2 + F/2
      {1, 10, 12, 22}, // B + F
      {1, 30, 12, 31}, // B + F, saturating
      {2, 30, 2, 28},  // B - F (uploads hold c << 3, drawn colours c / 31: kept where both agree)
      {2, 5, 10, 0},   // B - F, clamped at 0
      {3, 20, 8, 22},  // B + F/4
  };
  int x = 0;
  for (const auto &c : cases)
    vkb_vram_write(x++, 50, c.back);
  x = 0;
  for (const auto &c : cases) {
    vk_geo_key(c.mode, 0, 0);
    draw_pixel(x++, 50, c.front / 31.0f, 0.0f, 0.0f);
  }
  x = 0;
  for (const auto &c : cases) {
    EXPECT_EQ(vkb_vram_read(x, 50), c.want) << "mode " << c.mode << " back " << c.back << " front " << c.front;
    ++x;
  }
  // Mask check on, mask-set off: (100, 60) has its mask bit and stays; (101, 60) is drawn.
  vkb_vram_write(100, 60, 0x8000 | 7);
  vkb_vram_write(101, 60, 7);
  vk_geo_key(-1, 0, 1);
  draw_pixel(100, 60, 0.0f, 1.0f, 0.0f);
  draw_pixel(101, 60, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(vkb_vram_read(100, 60), 0x8007);
  EXPECT_EQ(vkb_vram_read(101, 60), 0x03E0);
  // Mask check and mask-set: (101, 60) is drawn with its mask bit, then protected.
  vk_geo_key(-1, 1, 1);
  draw_pixel(101, 60, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(vkb_vram_read(101, 60), 0x801F);
  vk_geo_key(-1, 0, 1);
  draw_pixel(101, 60, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(vkb_vram_read(101, 60), 0x801F);
}

// After a snapshot load has replaced the CPU mirror, the GPU copy becomes equal to it.
TEST_F(VkRendererTest, RestagingAfterASnapshotMakesTheGpuCopyTheMirror) {
  vk_geo_key(-1, 0, 0);
  draw_pixel(1, 1, 1.0f, 1.0f, 1.0f);
  flush_geometry();
  for (size_t i = 0; i < vram.size(); ++i)
    vram[i] = static_cast<uint16_t>(i * 31u);
  vkb_vram_write(7, 7, 3); // queued before the load: dropped with the queue
  vram[7 * 1024 + 7] = 0x1111;
  const std::vector<uint16_t> want = vram;
  vk_renderer_restage_vram_after_savestate();
  EXPECT_EQ(s_up_nrects, 0);
  EXPECT_TRUE(gpu_copy() == want);
}

TEST_F(VkRendererTest, AFailedReadBackStagingLeavesTheMirrorDirtyAndTheNextReadTriesAgain) {
  vk_geo_key(-1, 0, 0);
  draw_pixel(3, 4, 0.0f, 1.0f, 0.0f);
  const uint16_t before = vram[4 * 1024 + 3];
  s_staging_fail_at = 1;
  EXPECT_EQ(vkb_vram_read(3, 4), before) << "nothing read back";
  EXPECT_EQ(s_gpu_dirty, 1);
  EXPECT_EQ(vkb_vram_read(3, 4), 0x03E0);
  EXPECT_EQ(s_gpu_dirty, 0);
  // The same through the service call the host makes before switching renderers.
  draw_pixel(5, 4, 1.0f, 0.0f, 0.0f);
  s_staging_fail_at = 1;
  vk_renderer_sync_cpu();
  EXPECT_EQ(s_gpu_dirty, 1) << "a sync that could not read back leaves the mirror marked stale";
  vk_renderer_sync_cpu();
  EXPECT_EQ(s_gpu_dirty, 0);
  EXPECT_EQ(vram[4 * 1024 + 5], 0x001F);
}

// A failed staging allocation puts the rectangles back: the GPU copy still gets those CPU writes.
TEST_F(VkRendererTest, AFailedUploadStagingRequeuesItsRectangles) {
  for (int which : {1, 2}) { // the 16-bit buffer, then the RGBA buffer
    std::vector<uint16_t> block(64 * 8);
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<uint16_t>(0x8000 | (i * 97 + which));
    vkb_vram_transfer_in(100, 200, 64, 8, block.data());
    vkb_vram_write(5, 5, 0x4321);
    const std::vector<Rect> before = queued();
    ASSERT_EQ(before.size(), 2u);
    s_staging_fail_at = which;
    flush_cpu_upload();
    EXPECT_EQ(queued(), before) << "staging buffer " << which;
    EXPECT_EQ(s_staging_fail_at, 0);
    flush_cpu_upload();
    EXPECT_EQ(s_up_nrects, 0);
    const std::vector<uint16_t> want = vram;
    EXPECT_TRUE(gpu_copy() == want) << "staging buffer " << which;
  }
  // A full queue whose upload cannot stage collapses into one rectangle holding every pixel.
  for (int i = 0; i < 64; ++i)
    vkb_vram_write(3 * i, 400 + i, static_cast<uint16_t>(0x8000 | i));
  ASSERT_EQ(s_up_nrects, 64);
  s_staging_fail_at = 1;
  vkb_vram_write(900, 480, 0x7FFF);
  EXPECT_EQ(queued(), (std::vector<Rect>{{0, 400, 900, 480}}));
  flush_cpu_upload();
  const std::vector<uint16_t> want = vram;
  EXPECT_TRUE(gpu_copy() == want);
}

TEST_F(VkRendererTest, TheGeometryBatchFlushesAndRewindsWhenFull) {
  vk_geo_key(-1, 0, 0);
  const float xy[6] = {0, 0, 1, 0, 0, 1}, c[9] = {};
  for (int i = 0; i < 65535 / 3; ++i)
    vk_geo_triangle(xy, c);
  ASSERT_EQ(s_vbase + s_vcount, 65535u);
  const uint32_t geo = s_perf_cur.geo, syncs = s_perf_cur.sync;
  vk_geo_triangle(xy, c);
  EXPECT_EQ(s_perf_cur.geo, geo + 1) << "flushed first";
  EXPECT_EQ(s_perf_cur.sync, syncs + 1) << "then rewound";
  EXPECT_EQ(s_vbase, 0u);
  EXPECT_EQ(s_vcount, 3u);
  // A key change flushes what is queued.
  vk_geo_key(0, 0, 0);
  EXPECT_EQ(s_perf_cur.geo, geo + 2);
  EXPECT_EQ(s_vcount, 0u);
  EXPECT_EQ(s_geo_semi, 0);
}

// A line is the console's walk (the software renderer's points): each point a one-pixel square,
// two triangles of its own colour, both ends included.
TEST_F(VkRendererTest, ALineIsTheConsolesWalkOneSquareAPoint) {
  vkb_set_mask_bits(1, 0);
  const uint32_t first = s_vbase + s_vcount;
  vkb_draw_shaded_line(10, 20, 0x0000FF, 50, 20, 0xFF0000); // red to blue
  ASSERT_EQ(s_vcount, 41u * 6u);
  SwLinePoint pts[SW_LINE_POINTS_MAX];
  ASSERT_EQ(sw_line_points(10, 20, 0x0000FF, 50, 20, 0xFF0000, pts, SW_LINE_POINTS_MAX), 41);
  for (int i = 0; i < 41; ++i) {
    const VkGeoVertex &v = s_vmap[first + 6 * i];
    EXPECT_FLOAT_EQ(v.x, (float)pts[i].x) << i;
    EXPECT_FLOAT_EQ(v.y, 20.0f) << i;
    EXPECT_FLOAT_EQ(v.r, (float)((pts[i].c15 & 31u) << 3) / 255.0f) << i;
    EXPECT_EQ(v.a, 1.0f) << "the mask-set flag as alpha";
  }
  // Drawn: row 20 from column 10 to 50 red to blue, rows 19 and 21 untouched.
  std::vector<uint16_t> before = vram;
  flush_geometry();
  const std::vector<uint16_t> got = gpu_copy();
  EXPECT_EQ(got[20 * 1024 + 10], 0x801F) << "pure red at the start, mask set";
  EXPECT_EQ(got[20 * 1024 + 50], 0xFC00) << "pure blue at the end";
  for (int x = 10; x <= 50; ++x)
    EXPECT_EQ(got[20 * 1024 + x], 0x8000 | pts[x - 10].c15) << x;
  EXPECT_EQ(got[20 * 1024 + 51], before[20 * 1024 + 51]);
  EXPECT_EQ(got[19 * 1024 + 30], before[19 * 1024 + 30]);
  EXPECT_EQ(got[21 * 1024 + 30], before[21 * 1024 + 30]);
  vkb_set_mask_bits(0, 0);
}

TEST_F(VkRendererTest, TexturedTrianglesSampleTheUploadedPageAndKeepSTPAsTheMask) {
  // A 15-bit texture at page (640, 0): texel (u, v) = red u, green v, STP on odd u; texel (0, 0)
  // is 0 (transparent).
  std::vector<uint16_t> tex(16 * 16);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u)
      tex[v * 16 + u] = static_cast<uint16_t>(u | v << 5 | (u & 1) << 15);
  vkb_vram_transfer_in(640, 0, 16, 16, tex.data());
  const std::vector<uint16_t> before = vram;
  // A raw 16 x 16 rectangle at (100, 100) from (u, v) = (0, 0).
  const int twin[4] = {};
  tex_rect(100, 100, 16, 16, 2, -1, twin);
  EXPECT_EQ(s_tcount, 6u) << "two opaque triangles of one key share a batch";
  flush_tex_batch();
  const std::vector<uint16_t> got = gpu_copy();
  EXPECT_EQ(got[100 * 1024 + 100], before[100 * 1024 + 100]) << "texel 0 is transparent";
  for (int v = 0; v < 16; ++v)
    for (int u = (v == 0 ? 1 : 0); u < 16; ++u)
      ASSERT_EQ(got[(100 + v) * 1024 + 100 + u], tex[v * 16 + u]) << "u " << u << " v " << v;
  // Two semi-transparent triangles: a batch each.
  const uint32_t batches = s_perf_cur.tex;
  tex_rect(100, 100, 16, 16, 2, 1, twin);
  flush_tex_batch();
  EXPECT_EQ(s_perf_cur.tex, batches + 2);
}

// 4-bit texels through the CLUT (low nibble first), and a texture window replacing the high bits
// of u: mask x 0x1F with offset x 0x03 gives u = 24 + (u AND 7).
TEST_F(VkRendererTest, FourBitTexelsIndexTheClutAndTheWindowReplacesHighBits) {
  // Page at (640, 0): halfword w of row v holds the nibbles (4w, 4w+1, 4w+2, 4w+3) & 15 in order.
  std::vector<uint16_t> page(16 * 8);
  for (int v = 0; v < 8; ++v)
    for (int w = 0; w < 16; ++w) {
      uint16_t hw = 0;
      for (int k = 0; k < 4; ++k)
        hw = static_cast<uint16_t>(hw | ((4 * w + k + v) & 15) << (4 * k));
      page[v * 16 + w] = hw;
    }
  vkb_vram_transfer_in(640, 0, 16, 8, page.data());
  std::vector<uint16_t> clut(16);
  for (int i = 0; i < 16; ++i)
    clut[i] = static_cast<uint16_t>(i == 0 ? 0x8000 : (i | (31 - i) << 10));
  vkb_vram_transfer_in(0, 500, 16, 1, clut.data());
  const int no_window[4] = {}, window[4] = {0x1F, 0, 0x03, 0};
  tex_rect(200, 200, 64, 8, 0, -1, no_window);
  tex_rect(300, 200, 64, 8, 0, -1, window);
  flush_tex_batch();
  const std::vector<uint16_t> got = gpu_copy();
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 64; ++u) {
      const int plain = (u + v) & 15, windowed = (24 + (u & 7) + v) & 15;
      ASSERT_EQ(got[(200 + v) * 1024 + 200 + u], clut[plain]) << "u " << u << " v " << v;
      ASSERT_EQ(got[(200 + v) * 1024 + 300 + u], clut[windowed]) << "windowed u " << u << " v " << v;
    }
}

// In 24-bit display mode a movie-sized transfer onto the displayed area stays in the CPU mirror;
// entering the mode empties the queue.
TEST_F(VkRendererTest, MovieFramesOnA24BitDisplayAreNotUploaded) {
  gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12); // 320 output pixels
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);                    // 240 rows
  gpu_write_gp1(0x08000000u | 0x01u);                               // 320 wide, 15-bit
  vkb_vram_write(900, 400, 1);
  ASSERT_EQ(s_up_nrects, 1);
  gpu_write_gp1(0x08000000u | 0x11u); // 24-bit
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  ASSERT_EQ(info.width, 320u);
  ASSERT_EQ(info.height, 240u);
  std::vector<uint16_t> frame(320 * 240, 0x1234);
  vkb_vram_transfer_in(0, 0, 320, 240, frame.data());
  EXPECT_EQ(s_up_nrects, 0) << "the queued pixel went with the mode change, the frame is not queued";
  EXPECT_EQ(vram[0], 0x1234) << "the CPU mirror has the frame";
  // A small transfer is still uploaded, and so is one covering the whole VRAM.
  std::vector<uint16_t> small(16 * 16, 1);
  vkb_vram_transfer_in(0, 0, 16, 16, small.data());
  EXPECT_EQ(s_up_nrects, 1);
  std::vector<uint16_t> whole(1024 * 512, 2);
  vkb_vram_transfer_in(0, 0, 1024, 512, whole.data());
  EXPECT_EQ(queued(), (std::vector<Rect>{{0, 0, 1023, 511}}));
  gpu_write_gp1(0x08000000u | 0x01u);
  vkb_vram_write(1, 1, 1);
  EXPECT_EQ(queued(), (std::vector<Rect>{{1, 1, 1, 1}})) << "leaving the mode empties the queue too";
}

} // namespace
