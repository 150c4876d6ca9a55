// Golden VRAM pictures: scripted command lists sent through DMA channel 2 to the GPU with the
// software renderer current, compared by hash with the dumps under tests/render/golden/ (native
// VRAM, and the upscaled shadow at factors 2 and 3). A differing picture is written as PNG beside
// the test binary, the golden one next to it. FERRULE_WRITE_GOLDEN=1 (re)writes the goldens.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "render/gpu_render_backend.h"
#include "render/sw_renderer.h"
#include "tests/render/golden_scenes.h"
#include "tests/support/test_support.h"

namespace swtest {
namespace {

using namespace scenes;

uint64_t fnv1a(const void *data, size_t n) {
  const auto *p = static_cast<const uint8_t *>(data);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

void write_png(const std::string &path, const uint16_t *px, int32_t w, int32_t h) {
  std::vector<uint8_t> rgb((size_t)w * (size_t)h * 3);
  for (size_t i = 0; i < (size_t)w * (size_t)h; ++i)
    for (int32_t c = 0; c < 3; ++c) {
      const uint32_t v = (px[i] >> (5 * c)) & 31u;
      rgb[i * 3 + (size_t)c] = (uint8_t)(v << 3 | v >> 2);
    }
  stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3);
}

// ---- the GPU behind the software table, fed by DMA ------------------------------------------

class SwGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    dma_set_devices(nullptr);
    dma_init();
    psx_cycles_reset_for_boot();
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    gr_set_backend(GPU_RENDER_SOFTWARE);
    gr_set_scale(1);
    gr_set_texture_filter(0);
    gpu_init();
  }
  void TearDown() override {
    gr_set_scale(1);
    gr_set_texture_filter(0);
  }

  static void send(const Words &s) { send_by_dma(s); }

  static void check(const std::string &name, const uint16_t *px, int32_t w, int32_t h) {
    const size_t bytes = (size_t)w * (size_t)h * 2;
    const std::string path = testsupport::test_data("render/golden/" + name + ".z");
    const char *write = std::getenv("FERRULE_WRITE_GOLDEN");
    if (write && std::string(write) == "1") {
      uLongf n = compressBound((uLong)bytes);
      std::vector<uint8_t> z(n);
      ASSERT_EQ(compress2(z.data(), &n, reinterpret_cast<const Bytef *>(px), (uLong)bytes, 9), Z_OK);
      z.resize(n);
      testsupport::write_file(path, z);
      write_png(name + ".golden.png", px, w, h);
      std::printf("wrote %s (and %s.golden.png)\n", path.c_str(), name.c_str());
      return;
    }
    std::vector<uint8_t> z;
    try {
      z = testsupport::read_file(path);
    } catch (...) {
      FAIL() << path << " is missing; run with FERRULE_WRITE_GOLDEN=1 to write it";
    }
    std::vector<uint16_t> want((size_t)w * (size_t)h);
    uLongf n = (uLongf)bytes;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(want.data()), &n, z.data(), (uLong)z.size()), Z_OK) << path;
    ASSERT_EQ(n, bytes) << path << " is not a " << w << " x " << h << " dump";
    if (fnv1a(px, bytes) == fnv1a(want.data(), bytes))
      return;
    size_t first = 0;
    while (first < want.size() && want[first] == px[first])
      ++first;
    write_png(name + ".png", px, w, h);
    write_png(name + ".golden.png", want.data(), w, h);
    ADD_FAILURE() << name << ": the picture differs from " << path << ", first at (" << first % (size_t)w << ", "
                  << first / (size_t)w << "): 0x" << std::hex << px[first] << " for 0x" << want[first] << "; see "
                  << name << ".png and " << name << ".golden.png in the test's folder";
  }
  static void check_vram(const std::string &name) { check(name, gpu_get_vram(), 1024, 512); }
  static void check_shadow(const std::string &name) {
    ASSERT_NE(g_hr, nullptr);
    check(name, g_hr, g_hr_w, g_hr_h);
  }
  // The scene at factors 2 and 3: native VRAM the same as at factor 1, each shadow against the
  // golden named prefix + factor.
  void check_upscaled(const Words &scene, const std::string &prefix) {
    send(scene);
    std::vector<uint16_t> native(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    for (int32_t s : {2, 3}) {
      SetUp();
      ASSERT_EQ(gr_set_scale(s), s);
      send(scene);
      EXPECT_TRUE(std::memcmp(native.data(), gpu_get_vram(), native.size() * 2) == 0) << "factor " << s;
      check_shadow(prefix + std::to_string(s));
    }
  }
};

TEST_F(SwGolden, Fills) {
  send(fills_scene());
  check_vram("fills");
}
TEST_F(SwGolden, SpritesInThreeDepthsWithClutAndWindow) {
  send(sprites_scene());
  check_vram("sprites");
}
TEST_F(SwGolden, BlendModes) {
  send(blend_scene());
  check_vram("blend");
}
TEST_F(SwGolden, MaskCheckAndSet) {
  send(mask_scene());
  check_vram("mask");
}
TEST_F(SwGolden, Lines) {
  send(lines_scene());
  check_vram("lines");
}
TEST_F(SwGolden, CopiesOverTheirOwnSource) {
  send(copies_scene());
  check_vram("copies");
}
TEST_F(SwGolden, FilteredSpritesStayInsideTheirTexels) {
  gr_set_texture_filter(1);
  send(uv_scene());
  check_vram("uv_limits");
}

// Upscaled: native VRAM is the same as at factor 1, and the shadow has its own golden.
TEST_F(SwGolden, ShadowsAtFactors2And3) { check_upscaled(upscale_scene(), "shadow_s"); }

TEST_F(SwGolden, Triangles) {
  send(triangles_scene());
  check_vram("triangles");
  // A picture of the scene through the display readout, for review.
  std::vector<uint32_t> argb(512 * 256);
  ASSERT_EQ(gr_render_display(argb.data(), 512 * 4, 0, 0, 512, 256), 512 * 256);
  std::vector<uint8_t> rgb(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i)
    for (int32_t c = 0; c < 3; ++c)
      rgb[i * 3 + (size_t)c] = (uint8_t)(argb[i] >> (16 - 8 * c));
  EXPECT_NE(stbi_write_png("triangles.review.png", 512, 256, 3, rgb.data(), 512 * 3), 0);
}

TEST_F(SwGolden, TrianglesAtFactors2And3) { check_upscaled(triangles_scene(), "triangles_s"); }

// Native wide at 16:9: the 426-wide surface of the display's framebuffer, with the HUD shifted
// out by the margin, the backdrop stretched over both margins and the triangle reaching into the
// left one.
TEST_F(SwGolden, NativeWideFrame) {
  native_wide_on();
  send(native_wide_scene());
  ASSERT_EQ(sw_wide_width(), 426);
  std::vector<uint32_t> argb(426 * 240);
  ASSERT_EQ(gr_render_wide_display(argb.data(), 426 * 4, 0, 0, 240), 426 * 240);
  native_wide_off();
  auto at = [&](int32_t x, int32_t y) { return argb[(size_t)y * 426 + (size_t)x] & 0xFFFFFFu; };
  EXPECT_EQ(at(10, 15), 0x00FF00u) << "left HUD at 10 - 53, wide x 10";
  EXPECT_EQ(at(9, 15), at(9, 30)) << "backdrop left of it";
  EXPECT_EQ(at(193, 15), 0xFFFFFFu) << "centre HUD unshifted at 140 + 53";
  EXPECT_EQ(at(376, 15), 0xFFFF00u) << "right HUD at 270 + 53, wide x 376";
  EXPECT_EQ(at(0, 5), at(425, 5)) << "the backdrop reaches both edges";
  EXPECT_NE(at(0, 5), 0u);
  EXPECT_EQ(at(30, 130) >> 16, at(60, 150) >> 16) << "the triangle in the left margin";
  EXPECT_GT(at(30, 130) >> 16, 0x80u);
  std::vector<uint16_t> px(426 * 240);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = (uint16_t)((argb[i] >> 19 & 31) | (argb[i] >> 11 & 31) << 5 | (argb[i] >> 3 & 31) << 10);
  check("native_wide", px.data(), 426, 240);
}

TEST_F(SwGolden, AResetKeepsTheTextureFilter) {
  gr_set_texture_filter(1);
  gpu_write_gp1(0x00000000u);
  EXPECT_EQ(gr_texture_filter(), 1);
  EXPECT_EQ(g_mod_r, 128) << "the rest of the renderer state is reset";
  gr_set_texture_filter(0);
  gpu_write_gp1(0x00000000u);
  EXPECT_EQ(gr_texture_filter(), 0);
}

}  // namespace
}  // namespace swtest
