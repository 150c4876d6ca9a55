// The Vulkan renderer's test fixture: a window and a fresh renderer on Mesa's lavapipe over the
// test's own VRAM, with the Khronos validation layer on through the loader's environment and its
// log checked empty at teardown.
#ifndef FERRULE_TESTS_RENDER_VK_FIXTURE_H
#define FERRULE_TESTS_RENDER_VK_FIXTURE_H

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/host_osd.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_savestate_menu.h"
#include "render/render_backends.h"
#include "render/vk_internal.h"
#include "render/vk_present_hooks.h"
#include "tests/support/test_support.h"

namespace vktest {

// Each test gets a window and a fresh renderer over its own VRAM; the validation layer writes what
// it finds to a log that must stay empty.
class VkRendererTest : public ::testing::Test {
 protected:
  static inline testsupport::TempDir *dir = nullptr;
  std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
  SDL_Window *win = nullptr;
  std::string init_out;

  static void SetUpTestSuite() {
    dir = new testsupport::TempDir;
    testsupport::write_text(dir->file("vk_layer_settings.txt"),
                            "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                            "khronos_validation.report_flags = error,warn,perf\n"
                            "khronos_validation.log_filename = " +
                                dir->file("validation.log") + "\n");
    setenv("VK_LAYER_SETTINGS_PATH", dir->path().c_str(), 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_LOADER_LAYERS_ENABLE", "*validation", 1);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string validation_log() { return testsupport::read_text(dir->file("validation.log")); }
  static void clear_validation_log() { testsupport::write_text(dir->file("validation.log"), ""); }

  void SetUp() override { start(1); }
  void start(int scale) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    win = SDL_CreateWindow("vk test", 640, 480, SDL_WINDOW_VULKAN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    for (size_t i = 0; i < vram.size(); ++i)
      vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    vkb_init(vram.data());
    vkb_set_scale(scale);
    // The host's overlays, as start-up registers them.
    const VkPresentHooks hooks{host_osd_image, host_osd_volume_image, psx_rewind_overlay_image,
                               psx_savestate_menu_overlay_image, psx_rewind_slide, host_osd_present_done};
    vk_renderer_set_present_hooks(&hooks);
    s_up_nrects = 0;
    testing::internal::CaptureStdout();
    const int ok = vk_renderer_init_context(win);
    init_out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << init_out;
  }
  void stop() {
    vk_renderer_shutdown();
    s_staging_fail_at = 0;
    vkb_set_scale(1);
    if (win)
      SDL_DestroyWindow(win);
    win = nullptr;
    SDL_Quit();
  }
  void TearDown() override {
    stop();
    EXPECT_EQ(validation_log(), "") << "validation found faults";
    clear_validation_log();
  }

  // The GPU copy read back over a CPU mirror cleared first.
  std::vector<uint16_t> gpu_copy() {
    s_gpu_dirty = 1;
    std::fill(vram.begin(), vram.end(), 0);
    vk_readback();
    EXPECT_EQ(s_gpu_dirty, 0);
    return vram;
  }
  // A raw (unmodulated) w x h rectangle at (x, y) of the page at (640, 0) from (u, v) = (0, 0), CLUT
  // at (0, 500), as two triangles of the textured batch.
  static void tex_rect(int x, int y, int w, int h, int depth, int semi, const int twin[4]) {
    VkTexVertex q[4]{};
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      q[i].pos[0] = static_cast<float>(x) + static_cast<float>(w) * corners[i][0];
      q[i].pos[1] = static_cast<float>(y) + static_cast<float>(h) * corners[i][1];
      q[i].uv[0] = static_cast<float>(w) * corners[i][0];
      q[i].uv[1] = static_cast<float>(h) * corners[i][1];
      q[i].col[0] = q[i].col[1] = q[i].col[2] = q[i].col[3] = 1.0f;
      q[i].tpage[0] = 640;
      q[i].clut[1] = 500;
      q[i].depth = static_cast<float>(depth);
      q[i].raw = 1;
      q[i].limits[2] = q[i].limits[3] = 255;
    }
    const VkTexVertex t1[3] = {q[0], q[1], q[2]}, t2[3] = {q[1], q[3], q[2]};
    vk_tex_triangle(t1, semi, 0, 0, twin);
    vk_tex_triangle(t2, semi, 0, 0, twin);
  }
  // One pixel-sized opaque triangle pair covering pixel (x, y), colour rgb 0..1.
  static void draw_pixel(int x, int y, float r, float g, float b) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float xy1[6] = {fx, fy, fx + 1, fy, fx, fy + 1}, xy2[6] = {fx + 1, fy, fx + 1, fy + 1, fx, fy + 1};
    const float c[9] = {r, g, b, r, g, b, r, g, b};
    vk_geo_triangle(xy1, c);
    vk_geo_triangle(xy2, c);
  }
};

} // namespace vktest

#endif
