// The OpenGL renderer on Mesa under the test display: its context and fallback, the golden
// command lists of the software renderer sent through DMA channel 2 with GL_BACKEND current and
// compared with the software result, dual-raster mode, and the batching, limit, upload-queue and
// read-back rules.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/services.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "gpu/gpu_widescreen.h"
#include "render/gl_renderer.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"
#include "render/sw_renderer.h"
#include "tests/render/golden_scenes.h"

namespace swtest {
namespace {

using namespace scenes;

SDL_Window *g_window = nullptr;

class GlEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!SDL_Init(SDL_INIT_VIDEO))
      return;
    g_window = SDL_CreateWindow("gl_renderer_test", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  }
  void TearDown() override {
    if (g_window)
      SDL_DestroyWindow(g_window);
    SDL_Quit();
  }
};
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new GlEnv);

std::vector<uint16_t> vram_copy() { return std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512); }

std::vector<uint16_t> transfer_out() {
  std::vector<uint16_t> v(1024 * 512);
  gr_vram_transfer_out(0, 0, 1024, 512, v.data());
  return v;
}

struct Diff {
  int32_t pixels = 0;  // pixels that differ in any bit
  int32_t channel = 0; // largest difference of one 5-bit channel
  int32_t near = 0;    // pixels whose channels differ by at most `step`
  int32_t far = 0;     // pixels whose channels differ by more
  int32_t mask_lost = 0; // pixels with bit 15 in b but not in a
  int32_t first = -1;
};

// a against b, 5-bit colour and bit 15 apart; `step` parts rounding from coverage.
Diff compare(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b, int32_t step = 0) {
  Diff d;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i])
      continue;
    if (d.first < 0)
      d.first = (int32_t)i;
    ++d.pixels;
    int32_t m = 0;
    for (int32_t c = 0; c < 3; ++c)
      m = std::max(m, std::abs((int32_t)(a[i] >> (5 * c) & 31) - (int32_t)(b[i] >> (5 * c) & 31)));
    d.channel = std::max(d.channel, m);
    if (m > step)
      ++d.far;
    else if (m > 0)
      ++d.near;
    d.mask_lost += (b[i] & ~a[i]) >> 15;
  }
  return d;
}

std::string where(const Diff &d, const std::vector<uint16_t> &gl, const std::vector<uint16_t> &sw) {
  if (d.first < 0)
    return "no difference";
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d pixels differ, first at (%d, %d): 0x%04X for 0x%04X; largest channel %d",
                d.pixels, d.first % 1024, d.first / 1024, gl[(size_t)d.first], sw[(size_t)d.first], d.channel);
  return buf;
}

class GlRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_window, nullptr) << "no window: " << SDL_GetError();
    dma_set_devices(nullptr);
    dma_init();
    psx_cycles_reset_for_boot();
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
  }
  void TearDown() override {
    gl_renderer_shutdown();
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_override_source("textured.frag", nullptr);
    gr_set_backend(GPU_RENDER_SOFTWARE);
    gr_set_scale(1);
    gr_set_texture_filter(0);
  }

  static void use_software() {
    gr_set_backend(GPU_RENDER_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
  }
  // GL_BACKEND current (as start-up does once the table is offered), the GPU initialised over it
  // and a context made at the given scale.
  static bool use_gl(int32_t scale = 1, bool dual = false) {
    g_b = &GL_BACKEND;
    g_effective = GPU_RENDER_OPENGL;
    gl_renderer_set_cpu_auth_dual(dual ? 1 : 0);
    gpu_init();
    gr_set_scale(scale);
    return gl_renderer_init_context(g_window) == 1;
  }
  static GlRendererCounters counters() {
    GlRendererCounters c{};
    gl_renderer_counters(&c);
    return c;
  }

  static void send(const Words &s) { send_by_dma(s); }
  std::vector<uint16_t> software_result(const Words &scene, int32_t filter = 0) {
    use_software();
    gr_set_texture_filter(filter);
    send(scene);
    return vram_copy();
  }
};

// ---- context and fallback ----------------------------------------------------------------------

TEST_F(GlRender, TheContextIsMadeAndThePipelineSaysItsScale) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(use_gl(2));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ferrule: OpenGL context created ("), std::string::npos) << out;
  EXPECT_NE(out.find("ferrule: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, texture window, GPU "
                     "copy/upload)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(gr_scale(), 2);
  EXPECT_EQ(gl_renderer_pipeline_ready(), 1);
  EXPECT_STREQ(GL_BACKEND.name, "opengl");
  // Every slot of the table is filled, the native-wide ones too.
  const auto *slots = reinterpret_cast<void *const *>(&GL_BACKEND.init);
  for (int i = 0; i < GPU_RENDER_BACKEND_SLOTS; ++i)
    EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
  EXPECT_EQ(gr_wide_supported(), 1);
}

TEST(GlDriver, SoftwareRasterisersAreKnownByTheirRendererString) {
  struct Case {
    const char *name;
    int software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 1},
      {"Gallium 0.4 on softpipe", 1},
      {"Software Rasterizer (SWRAST)", 1},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(gl_renderer_name_is_software(c.name), c.software) << (c.name ? c.name : "null");
}

// Asked to refuse a driver that draws on the CPU, the context on this machine's Mesa (llvmpipe)
// is not made: one line says so, and the table then draws as the software renderer.
TEST_F(GlRender, ASoftwareDriverIsRefusedWhenAsked) {
  g_b = &GL_BACKEND;
  g_effective = GPU_RENDER_OPENGL;
  gpu_init();
  gl_renderer_set_refuse_software_driver(1);
  testing::internal::CaptureStdout();
  const int ok = gl_renderer_init_context(g_window);
  const std::string out = testing::internal::GetCapturedStdout();
  gl_renderer_set_refuse_software_driver(0);
  if (out.find("llvmpipe") == std::string::npos && ok)
    GTEST_SKIP() << "a hardware driver: " << out;
  EXPECT_EQ(ok, 0);
  EXPECT_NE(out.find("ferrule: OpenGL draws on the CPU here (llvmpipe"), std::string::npos) << out;
  EXPECT_EQ(out.find("OpenGL context created"), std::string::npos) << out;
  EXPECT_EQ(gl_renderer_pipeline_ready(), 0);
}

TEST_F(GlRender, DualRasterSaysSoAtCreation) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(use_gl(3, true));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ferrule: GL GPU pipeline ready (dual-raster, internal scale 3x, SW@1x authority, no FBO "
                     "readback)\n"),
            std::string::npos)
      << out;
}

TEST_F(GlRender, ScaleRequestsAreClampedAndTakeEffectWithTheNextContext) {
  ASSERT_TRUE(use_gl(2));
  struct Case {
    int32_t req, want;
  };
  for (const Case c : {Case{0, 1}, Case{9, 4}, Case{-3, 1}, Case{3, 3}}) {
    EXPECT_EQ(gr_set_scale(c.req), c.want) << c.req;
    EXPECT_EQ(gr_scale(), 2) << "the live context keeps its scale";
    EXPECT_EQ(sw_renderer_scale(), 1) << "the software copy stays at 1x";
  }
  gl_renderer_shutdown();
  ASSERT_EQ(gl_renderer_init_context(g_window), 1);
  EXPECT_EQ(gr_scale(), 3);
}

// A failed context or pipeline leaves the table drawing exactly as the software renderer.
TEST_F(GlRender, WithoutAPipelineTheTableIsTheSoftwareRenderer) {
  const Words scene = triangles_scene();
  const std::vector<uint16_t> sw = software_result(scene);
  struct Case {
    const char *what;
    const char *bad_source; // null: no window at all
    const char *message;
  };
  const Case cases[] = {
      {"bad shader", "#version 330\nvoid main() { this is not glsl; }\n", "ferrule: GL shader compile failed: "},
      {"no context", nullptr, "ferrule: GL context creation failed ("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_b = &GL_BACKEND;
    g_effective = GPU_RENDER_OPENGL;
    gpu_init();
    testing::internal::CaptureStdout();
    int ok;
    if (c.bad_source) {
      gl_renderer_override_source("textured.frag", c.bad_source);
      ok = gl_renderer_init_context(g_window);
    } else {
      ok = gl_renderer_init_context(nullptr);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    if (c.bad_source) {
      EXPECT_NE(out.find("ferrule: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
                std::string::npos)
          << out;
    }
    EXPECT_EQ(gl_renderer_pipeline_ready(), 0);
    send(scene);
    const std::vector<uint16_t> got = transfer_out();
    const Diff d = compare(got, sw);
    EXPECT_EQ(d.pixels, 0) << where(d, got, sw);
    EXPECT_EQ(counters().primitives, 0u);
    gl_renderer_override_source("textured.frag", nullptr);
  }
}

// ---- the golden command lists against the software renderer -----------------------------------

// Tolerance policy, per scene: the colour of every pixel (bits 0-14) against the software
// renderer's, at most `near` pixels off by 1..`step` in a channel (rounding) and at most `far`
// pixels off by more (coverage: a pixel on an edge or a line's end drawn by one and not the
// other). Bit 15: the GPU keeps a texel's STP bit in the drawn pixel, as the console does, where
// the software renderer writes only the mask-set flag; so bit 15 may be set where the software
// renderer's is clear, never the other way round (outside coverage differences).
//   fills, copies in VRAM, sprites on the pixel grid: exact (uploads, clears and texel fetches
//     are integer on both sides); the one copy over its own source one row down reads the
//     snapshot of its source on the GPU where the console reads rows it has just written: its
//     destination (16 x 8, all but the first row) may differ.
//   sprites (the quads among them that are not one texel a pixel are triangles by the console's
//     fixed point, which the GPU takes as the planes sw_console_plane gives), blend, mask, lines:
//     exact (lines are the console's walk, drawn a point a pixel, in the console's 5-bit colours).
//   uv_limits: bilinear filtering is an enhancement and the two filters place texel centres
//     half a texel apart: two steps everywhere on the filtered sprites, no coverage difference.
//   No scene changes a palette in VRAM between two draws of one CLUT: the GPU reads each palette
//   at its draw, where the console (and the software renderer) keeps the CLUT cache's.
//   triangles: the scene dithers, the GPU does not (one step); the console's planes interpolated
//     in floats round the other way where a value falls within float error of a step, and the
//     edges the two rasterisers cover differently.
struct SceneCase {
  const char *name;
  Words (*scene)();
  int32_t filter;
  int32_t step, near, far, mask_lost;
};

// The copies without the last one, which wraps both ways (outside dual mode the GPU copy is cut
// at the edge: its own test below).
Words copies_in_vram() {
  Words s = copies_scene();
  s.resize(s.size() - 4);
  return s;
}

const SceneCase kScenes[] = {
    {"fills", fills_scene, 0, 0, 0, 0, 0},
    {"copies", copies_in_vram, 0, 0, 0, 16 * 7, 16 * 7},
    {"sprites", sprites_scene, 0, 0, 0, 0, 0},
    {"blend", blend_scene, 0, 0, 0, 0, 0},
    {"mask", mask_scene, 0, 0, 0, 0, 0},
    {"lines", lines_scene, 0, 0, 0, 0, 0},
    {"uv_limits", uv_scene, 1, 2, 4000, 0, 600},   // filtered bit 15 by weights, near the half like the colours
    {"triangles", triangles_scene, 0, 1, 7500, 100, 8}, // edge pixels the two rasterisers cover differently
};

// At scales 1 and 3: the pack takes each pixel from its top-left sub-position of the upscaled
// target, so the native result is the same policy at any scale.
TEST_F(GlRender, GoldenScenesMatchTheSoftwareRendererWithinTheirTolerance) {
  for (const int32_t scale : {1, 3})
  for (const SceneCase &c : kScenes) {
    if (scale > 1 && c.filter)
      continue; // filtering blends sub-texel positions the 1x software renderer has no counterpart for
    SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
    const std::vector<uint16_t> sw = software_result(c.scene(), c.filter);
    ASSERT_TRUE(use_gl(scale));
    gr_set_texture_filter(c.filter);
    send(c.scene());
    const std::vector<uint16_t> gl = transfer_out();
    const Diff d = compare(gl, sw, c.step);
    std::printf("%-10s %s; %d near, %d far, %d lost bit 15\n", c.name, where(d, gl, sw).c_str(), d.near, d.far,
                d.mask_lost);
    EXPECT_LE(d.near, c.near) << where(d, gl, sw);
    EXPECT_LE(d.far, c.far) << where(d, gl, sw);
    EXPECT_LE(d.mask_lost, c.mask_lost) << where(d, gl, sw);
    gl_renderer_shutdown();
  }
}

TEST_F(GlRender, DualRasterModeDiffersInNoPixelAndNeverReadsBack) {
  for (const SceneCase &c : kScenes) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> sw = software_result(c.scene(), c.filter);
    ASSERT_TRUE(use_gl(2, true));
    gr_set_texture_filter(c.filter);
    send(c.scene());
    const std::vector<uint16_t> gl = transfer_out();
    const Diff d = compare(gl, sw);
    EXPECT_EQ(d.pixels, 0) << where(d, gl, sw);
    EXPECT_EQ(counters().readbacks, 0u);
    gl_renderer_shutdown();
  }
}


// ---- edge rules --------------------------------------------------------------------------------

TEST_F(GlRender, TheFlatBatchHolds2730TrianglesAndTheNextFlushesIt) {
  ASSERT_TRUE(use_gl(1));
  gl_renderer_flush_cpu_uploads();
  const uint64_t before = counters().flat_draws;
  int32_t flat = 0;
  for (int32_t i = 0; i < 2730; ++i)
    gr_draw_flat_triangle(i % 500, 10, i % 500 + 4, 10, i % 500, 14, 0x1F);
  gl_renderer_batched_vertices(&flat, nullptr);
  EXPECT_EQ(flat, 8190);
  EXPECT_EQ(counters().flat_draws, before) << "all in one batch, nothing drawn yet";
  gr_draw_flat_triangle(0, 20, 4, 20, 0, 24, 0x1F);
  gl_renderer_batched_vertices(&flat, nullptr);
  EXPECT_EQ(counters().flat_draws, before + 1);
  EXPECT_EQ(flat, 3);
  // A change of blend mode flushes; a change of colour does not.
  gr_draw_flat_triangle(0, 30, 4, 30, 0, 34, 0x3E0);
  EXPECT_EQ(counters().flat_draws, before + 1);
  gr_set_semi_transparency(1, 1);
  gr_draw_flat_triangle(0, 40, 4, 40, 0, 44, 0x3E0);
  EXPECT_EQ(counters().flat_draws, before + 2);
  gr_set_semi_transparency(0, 0);
}

TEST_F(GlRender, TexturedBatchesFlushForTheirReasons) {
  ASSERT_TRUE(use_gl(1));
  gl_renderer_flush_cpu_uploads();
  const uint32_t page4 = 8;
  auto tri = [&](uint32_t clut_x) { gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, clut_x, 480, page4); };
  const GlRendererCounters c0 = counters();
  tri(0);
  tri(16); // another CLUT: same batch
  int32_t tex = 0;
  gl_renderer_batched_vertices(nullptr, &tex);
  EXPECT_EQ(tex, 6);
  gr_set_texture_window(1u | 1u << 10);
  tri(0);
  EXPECT_EQ(counters().batch_reason[5], c0.batch_reason[5] + 1);
  gr_set_texture_window(0);
  gr_set_mask_bits(1, 0);
  tri(0);
  EXPECT_EQ(counters().batch_reason[2], c0.batch_reason[2] + 1);
  gr_set_mask_bits(0, 0);
  tri(0);
  EXPECT_EQ(counters().batch_reason[2], c0.batch_reason[2] + 2);
  gr_set_texture_filter(1);
  tri(0);
  EXPECT_EQ(counters().batch_reason[3], c0.batch_reason[3] + 1);
  gr_set_texture_filter(0);
  // Semi-transparent: each drawn at once as a batch of its own, one call in modes 0, 1 and 3
  // (dual-source), two in mode 2 or under mask checking.
  struct Mode {
    int32_t mode, check, calls;
  };
  for (const Mode m : {Mode{0, 0, 1}, Mode{1, 0, 1}, Mode{2, 0, 2}, Mode{3, 0, 1}, Mode{0, 1, 2}}) {
    SCOPED_TRACE(m.mode * 10 + m.check);
    gr_set_mask_bits(0, m.check);
    gr_set_semi_transparency(1, m.mode);
    tri(0); // arrives at an empty batch or one of its own kind: drawn at once
    const GlRendererCounters a = counters();
    tri(0);
    const GlRendererCounters b = counters();
    EXPECT_EQ(b.tex_batches - a.tex_batches, 1u);
    EXPECT_EQ(b.tex_draw_calls - a.tex_draw_calls, (uint64_t)m.calls);
    gl_renderer_batched_vertices(nullptr, &tex);
    EXPECT_EQ(tex, 0);
  }
  gr_set_mask_bits(0, 0);
  gr_set_semi_transparency(0, 0);
  tri(0);
  gr_set_semi_transparency(1, 0);
  const GlRendererCounters e = counters();
  tri(0);
  EXPECT_EQ(counters().batch_reason[0], e.batch_reason[0] + 1) << "a semi primitive at a non-empty batch";
  gr_set_semi_transparency(0, 0);
  const GlRendererCounters d = counters();
  tri(0);
  tri(0);
  EXPECT_EQ(counters().batch_reason[1], d.batch_reason[1]) << "the semi batch was drawn at once";
}

TEST_F(GlRender, RectangleAndTriangleLimits) {
  struct Rect {
    int32_t u0, u1, lo, hi, off;
  };
  const Rect rects[] = {
      {0, 16, 0, 15, 0},    // upright sprite: u 0..15
      {16, 0, 1, 16, 1},    // flipped: shifted by one
      {250, 260, 0, 255, 0}, // crosses 256
      {5, 5, 5, 5, 0},
  };
  for (const Rect &r : rects) {
    int32_t lim[4], off[2];
    gl_rect_uv_limits(r.u0, 0, r.u1, 8, lim, off);
    EXPECT_EQ(lim[0], r.lo) << r.u0 << ".." << r.u1;
    EXPECT_EQ(lim[2], r.hi) << r.u0 << ".." << r.u1;
    EXPECT_EQ(off[0], r.off) << r.u0 << ".." << r.u1;
    EXPECT_EQ(lim[1], 0);
    EXPECT_EQ(lim[3], 7);
  }
  // Triangles: u grows to the right (gradient > 0 on a clockwise-positive triangle) loses its top
  // texel; u falling to the right gains one at the bottom and is offset by one.
  struct Tri {
    int32_t x[3], y[3], u[3], lo, hi, off;
  };
  const Tri tris[] = {
      {{0, 16, 0}, {0, 0, 16}, {0, 16, 0}, 0, 15, 0},
      {{0, 16, 0}, {0, 0, 16}, {16, 0, 16}, 1, 16, 1},
      {{0, 16, 0}, {0, 0, 16}, {0, 16, 16}, 0, 16, 0}, // u depends on x and y: no gradient rule
      {{0, 16, 32}, {0, 0, 0}, {0, 8, 16}, 0, 16, 0},  // zero area
  };
  for (const Tri &t : tris) {
    const int32_t v[3] = {0, 0, 0};
    int32_t lim[4], off[2];
    gl_triangle_uv_limits(t.x, t.y, t.u, v, lim, off);
    EXPECT_EQ(lim[0], t.lo) << t.u[0] << "," << t.u[1] << "," << t.u[2];
    EXPECT_EQ(lim[2], t.hi) << t.u[0] << "," << t.u[1] << "," << t.u[2];
    EXPECT_EQ(off[0], t.off) << t.u[0] << "," << t.u[1] << "," << t.u[2];
  }
}

TEST_F(GlRender, CpuWritesQueueAsMergedRectangles) {
  ASSERT_TRUE(use_gl(1));
  const std::vector<uint16_t> px(64 * 64, 0x7FFF);
  struct Case {
    const char *what;
    std::vector<std::array<int32_t, 4>> transfers; // x, y, w, h
    std::vector<std::array<int32_t, 4>> queued;    // x0, y0, x1, y1
  };
  const Case cases[] = {
      {"side by side", {{0, 0, 16, 16}, {16, 0, 16, 16}}, {{0, 0, 31, 15}}},
      {"overlapping corners", {{0, 0, 16, 16}, {8, 8, 24, 24}}, {{0, 0, 15, 15}, {8, 8, 31, 31}}},
      {"one below the other", {{40, 0, 8, 4}, {40, 4, 8, 4}}, {{40, 0, 47, 7}}},
      {"inside", {{0, 0, 32, 32}, {4, 4, 8, 8}}, {{0, 0, 31, 31}}},
      {"around", {{4, 4, 8, 8}, {0, 0, 32, 32}}, {{0, 0, 31, 31}}},
      {"split at column 1024", {{1000, 0, 48, 2}}, {{1000, 0, 1023, 1}, {0, 0, 23, 1}}},
      {"split both ways", {{1020, 510, 8, 4}}, {{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1},
                                                 {0, 0, 3, 1}}},
      {"nothing", {{0, 0, 0, 5}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl_renderer_flush_cpu_uploads();
    for (const auto &t : c.transfers)
      gr_vram_transfer_in(t[0], t[1], t[2], t[3], px.data());
    int32_t got[16][4];
    const int32_t n = gl_renderer_queued_uploads(got, 16);
    ASSERT_EQ(n, (int32_t)c.queued.size());
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(got[i][k], c.queued[(size_t)i][(size_t)k]) << "rectangle " << i << " value " << k;
  }
  // The 17th disjoint rectangle draws the first 16 and is then the only one queued.
  gl_renderer_flush_cpu_uploads();
  const uint64_t flushes = counters().upload_flushes;
  for (int32_t i = 0; i < 17; ++i)
    gr_vram_transfer_in(i * 20, 100, 4, 4, px.data());
  EXPECT_EQ(counters().upload_flushes, flushes + 1);
  int32_t got[16][4];
  ASSERT_EQ(gl_renderer_queued_uploads(got, 16), 1);
  EXPECT_EQ(got[0][0], 320);
}

TEST_F(GlRender, OneReadBackAfterDrawingAndNoneOnTheNextRead) {
  ASSERT_TRUE(use_gl(2));
  const uint64_t r0 = counters().readbacks;
  EXPECT_EQ(gr_vram_read(5, 5), 0u);
  EXPECT_EQ(counters().readbacks, r0) << "nothing drawn: no read-back";
  gr_draw_flat_rect(0, 0, 16, 16, 0x7C1F);
  EXPECT_EQ(gl_renderer_gpu_dirty(), 1);
  EXPECT_EQ(gr_vram_read(5, 5), 0x7C1Fu);
  EXPECT_EQ(counters().readbacks, r0 + 1);
  EXPECT_EQ(gr_vram_read(6, 6), 0x7C1Fu);
  EXPECT_EQ(counters().readbacks, r0 + 1);
  EXPECT_EQ(gl_renderer_gpu_dirty(), 0);
}

// A pixel of (1.0, 0.5, 0, 1) in the upscaled target packs to 821Fh: an opaque red 31, green 16
// triangle under mask-set (248, 128, 0, 255), then red added on top saturates to 255.
TEST_F(GlRender, APixelPacksFromItsChannelsAndAlpha) {
  ASSERT_TRUE(use_gl(1));
  gr_set_mask_bits(1, 0);
  gr_draw_flat_rect(0, 0, 4, 4, 0x021F);
  gr_set_semi_transparency(1, 1);
  gr_draw_flat_rect(0, 0, 4, 4, 0x001F);
  gr_set_semi_transparency(0, 0);
  gr_set_mask_bits(0, 0);
  uint8_t stencil = 0;
  EXPECT_EQ(gl_renderer_peek_hr(1, 1, &stencil), 0xFF0080FFu);
  EXPECT_EQ(stencil & 1, 1);
  EXPECT_EQ(gr_vram_read(1, 1), 0x821Fu);
}

TEST_F(GlRender, WidthOrHeightZeroDrawsNothing) {
  ASSERT_TRUE(use_gl(1));
  gl_renderer_flush_cpu_uploads();
  const uint64_t p0 = counters().primitives;
  gr_draw_flat_rect(10, 10, 0, 8, 0x7FFF);
  gr_draw_flat_rect(10, 10, 8, 0, 0x7FFF);
  gr_draw_textured_rect(10, 10, 0, 8, 0, 0, 0, 480, 8);
  gr_fill_rect(10, 10, 0, 8, 0x7FFF);
  EXPECT_EQ(counters().primitives, p0);
  EXPECT_EQ(gl_renderer_batched_vertices(nullptr, nullptr), 0);
  int32_t pack[4];
  EXPECT_EQ(gl_renderer_pack_rect(pack), 0);
}

// The copy's destination past column 1023: cut at the edge on the GPU, wrapped by the software
// renderer in dual-raster mode.
TEST_F(GlRender, ACopyPastTheEdgeIsCutOnTheGpuAndWrappedInDualMode) {
  for (const bool dual : {false, true}) {
    SCOPED_TRACE(dual ? "dual" : "gpu");
    ASSERT_TRUE(use_gl(2, dual));
    std::vector<uint16_t> px(16 * 16);
    for (size_t i = 0; i < px.size(); ++i)
      px[i] = (uint16_t)(i + 1);
    gr_vram_transfer_in(100, 100, 16, 16, px.data());
    gr_copy_rect(100, 100, 1016, 200, 16, 16);
    const std::vector<uint16_t> v = transfer_out();
    EXPECT_EQ(v[200 * 1024 + 1016], 1u);
    EXPECT_EQ(v[215 * 1024 + 1023], 16u * 15u + 8u);
    EXPECT_EQ(v[200 * 1024 + 0], dual ? 9u : 0u);
    EXPECT_EQ(v[215 * 1024 + 7], dual ? 256u : 0u);
    gl_renderer_shutdown();
  }
}

TEST_F(GlRender, MaskCheckRebuildsTheStencilOnceAfterTexturedDrawing) {
  ASSERT_TRUE(use_gl(1));
  std::vector<uint16_t> tex(16 * 16, 0x801F); // STP set
  gr_vram_transfer_in(640, 0, 16, 16, tex.data());
  gr_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, 10 | 2 << 7);
  const uint64_t r0 = counters().stencil_rebuilds;
  gr_set_mask_bits(0, 1);
  EXPECT_EQ(counters().stencil_rebuilds, r0 + 1);
  uint8_t st = 0;
  gl_renderer_peek_hr(3, 3, &st);
  EXPECT_EQ(st & 1, 1) << "the STP texel's mask bit is in the stencil";
  // Protected pixels keep their colour under mask checking.
  gr_draw_flat_rect(0, 0, 32, 16, 0x03E0);
  EXPECT_EQ(gr_vram_read(3, 3), 0x801Fu);
  EXPECT_EQ(gr_vram_read(20, 3), 0x03E0u);
  gr_set_mask_bits(0, 0);
  gr_set_mask_bits(0, 1);
  EXPECT_EQ(counters().stencil_rebuilds, r0 + 1) << "the stencil was still valid";
  gr_set_mask_bits(0, 0);
}

TEST_F(GlRender, PerspectiveNeedsThreePositiveWeights) {
  ASSERT_TRUE(use_gl(1));
  // One weight 0: the triangle stays affine, the same picture as without weights.
  gr_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
  gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 15, 0, 0, 16, 0, 15, 0, 480, 10 | 2 << 7);
  const std::vector<uint16_t> a = transfer_out();
  gl_renderer_shutdown();
  ASSERT_TRUE(use_gl(1));
  gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 15, 0, 0, 16, 0, 15, 0, 480, 10 | 2 << 7);
  const std::vector<uint16_t> b = transfer_out();
  EXPECT_EQ(compare(a, b).pixels, 0);
}

// A textured primitive whose page or CLUT the GPU drew since the last pack makes the drawn area
// packed into the raw copy before it samples; one whose CLUT only the CPU wrote flushes the
// uploads instead.
TEST_F(GlRender, SamplingDrawnPixelsPacksThemFirst) {
  ASSERT_TRUE(use_gl(2));
  gl_renderer_flush_cpu_uploads();
  const uint32_t page4 = 8; // x 512, 4-bit: CLUT on row 480
  // The CLUT drawn on the GPU: entry 1 white, the texel index 1 everywhere.
  std::vector<uint16_t> tex(4 * 4, 0x1111);
  gr_vram_transfer_in(512, 0, 4, 4, tex.data());
  gr_draw_flat_rect(0, 480, 16, 1, 0x7FFF);
  int32_t rect[4];
  ASSERT_EQ(gl_renderer_pack_rect(rect), 1);
  const uint64_t packs = counters().packs;
  gr_draw_textured_rect(100, 100, 16, 4, 0, 0, 0, 480, page4);
  EXPECT_EQ(counters().packs, packs + 1);
  EXPECT_EQ(gr_vram_read(105, 101), 0x7FFFu) << "the texel's CLUT entry as the GPU drew it";
  // The CLUT written by the CPU: an upload flush, no pack.
  gl_renderer_flush_cpu_uploads();
  const uint64_t packs2 = counters().packs, flushes = counters().upload_flushes;
  const uint16_t entry[2] = {0, 0x001F};
  gr_vram_transfer_in(0, 481, 2, 1, entry);
  gr_draw_textured_rect(100, 110, 16, 4, 0, 0, 0, 481, page4);
  EXPECT_EQ(counters().packs, packs2);
  EXPECT_EQ(counters().upload_flushes, flushes + 1);
  EXPECT_EQ(gr_vram_read(105, 111), 0x001Fu);
  // A fill of the whole VRAM makes it all the pack rectangle: the next textured primitive packs
  // once.
  gr_fill_rect(0, 0, 1024, 512, 0x1234 & 0x7FFF);
  ASSERT_EQ(gl_renderer_pack_rect(rect), 1);
  EXPECT_EQ(rect[0], 0);
  EXPECT_EQ(rect[1], 0);
  EXPECT_EQ(rect[2], 1023);
  EXPECT_EQ(rect[3], 511);
  const uint64_t packs3 = counters().packs;
  gr_draw_textured_rect(100, 120, 16, 4, 0, 0, 0, 481, page4);
  gr_draw_textured_rect(100, 130, 16, 4, 0, 0, 0, 481, page4);
  EXPECT_EQ(counters().packs, packs3 + 1);
}

TEST_F(GlRender, DuringNetplayAReadAfterDrawingKeepsTheCpuArray) {
  ASSERT_TRUE(use_gl(1));
  const auto saved = psx_services.psx_netplay_active;
  psx_services.psx_netplay_active = [] { return 1; };
  gr_draw_flat_rect(0, 0, 8, 8, 0x7FFF);
  const uint64_t r0 = counters().readbacks;
  EXPECT_EQ(gr_vram_read(2, 2), 0u);
  EXPECT_EQ(counters().readbacks, r0);
  EXPECT_EQ(gl_renderer_gpu_dirty(), 0);
  psx_services.psx_netplay_active = saved;
}

// A filtered sprite at scale 3: the taps left of texel 0 and above row 0 stay inside the sprite
// (its far edge, here white, does not bleed in).
TEST_F(GlRender, FilterTapsAtASpritesEdgeStayInside) {
  ASSERT_TRUE(use_gl(3));
  std::vector<uint16_t> tex(16 * 16, 0x8000); // black with STP: drawn, not transparent
  for (int32_t i = 0; i < 16; ++i)
    tex[(size_t)i * 16 + 15] = tex[15 * 16 + (size_t)i] = 0x7FFF;
  gr_vram_transfer_in(640, 0, 16, 16, tex.data());
  gr_set_texture_filter(1);
  gr_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 0, 10 | 2 << 7);
  gl_renderer_flush_cpu_uploads();
  for (const int32_t sub : {0, 1, 2}) {
    EXPECT_EQ(gl_renderer_peek_hr(300 + sub, 310, nullptr) & 0xFFFFFF, 0u) << "left column, sub-pixel " << sub;
    EXPECT_EQ(gl_renderer_peek_hr(310, 300 + sub, nullptr) & 0xFFFFFF, 0u) << "top row, sub-pixel " << sub;
  }
  gr_set_texture_filter(0);
}
// A snapshot load writes the CPU array behind the renderer's back; the restage uploads it all, so
// the next primitive samples the loaded texels and a read shows them.
TEST_F(GlRender, RestagingAfterASnapshotLoadUploadsTheWholeVram) {
  ASSERT_TRUE(use_gl(2));
  gr_draw_flat_rect(0, 0, 64, 64, 0x1234);
  EXPECT_EQ(gr_vram_read(1, 1), 0x1234u);
  uint16_t *v = gpu_get_vram();
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      v[y * 1024 + x] = 0; // the loaded VRAM has nothing where the rectangle was drawn
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      v[y * 1024 + 640 + x] = 0x03E0; // a green 15-bit texture
  v[200 * 1024 + 700] = 0x7C00;
  gl_renderer_restage_vram_after_savestate();
  int32_t q[16][4];
  EXPECT_EQ(gl_renderer_queued_uploads(q, 16), 0) << "uploaded at once";
  gr_draw_textured_rect(300, 300, 16, 16, 0, 0, 0, 0, 10 | 2 << 7);
  EXPECT_EQ(gr_vram_read(305, 305), 0x03E0u);
  EXPECT_EQ(gr_vram_read(700, 200), 0x7C00u);
  EXPECT_EQ(gr_vram_read(1, 1), 0u) << "the drawn rectangle was not in the loaded VRAM";
}

// ---- native-wide framebuffers ------------------------------------------------------------------

class GlWide : public GlRender {
 protected:
  void TearDown() override {
    gl_renderer_set_wide_fast(1);
    gpu_ws_set_nw_flat_backdrop(0);
    g_ws_bd_stretch_pct = 0;
    gr_wide_configure(0, 0);
    GlRender::TearDown();
  }
  // Row y of base's wide framebuffer (W pixels at scale 1) as 0xFFRRGGBB.
  static std::vector<uint32_t> wide_row(int32_t base, int32_t y, int32_t w) {
    std::vector<uint32_t> row((size_t)w, 0);
    EXPECT_EQ(gr_render_wide_display(row.data(), w * 4, base, y, 1), w);
    return row;
  }
  // The first and last lit column of a row (-1, -1 when none).
  static std::pair<int32_t, int32_t> lit(const std::vector<uint32_t> &row) {
    int32_t lo = -1, hi = -1;
    for (int32_t x = 0; x < (int32_t)row.size(); ++x)
      if (row[(size_t)x] & 0xFFFFFFu) {
        if (lo < 0)
          lo = x;
        hi = x;
      }
    return {lo, hi};
  }
};

TEST_F(GlWide, DisplayColumnsLandAfterTheMargin) {
  ASSERT_TRUE(use_gl(1));
  gr_wide_configure(432, 56); // c = 320
  ASSERT_EQ(gr_wide_set_target(0), 1);
  gr_draw_flat_rect(0, 10, 319, 4, 0x7FFF); // columns 0..318: short of the full-width rule
  gr_draw_flat_rect(-20, 20, 40, 4, 0x001F); // over the left edge: mirrored
  for (const int fast : {1, 0}) {
    gl_renderer_set_wide_fast(fast);
    EXPECT_EQ(lit(wide_row(0, 10, 432)), std::make_pair(56, 374)) << "fast " << fast;
    const auto edge = wide_row(0, 21, 432);
    EXPECT_EQ(lit(edge), std::make_pair(36, 75)) << "fast " << fast;
    EXPECT_EQ(edge[40], 0xFFF80000u) << "red (31 x 8), alpha forced";
  }
  EXPECT_EQ(gr_vram_read(0, 21), 0x001Fu) << "VRAM has the on-screen half";
}

TEST_F(GlWide, AFullWidthRectangleCoversTheWideWidth) {
  ASSERT_TRUE(use_gl(2));
  gr_wide_configure(432, 56);
  ASSERT_EQ(gr_wide_set_target(0), 1);
  gr_draw_flat_rect(-53, 30, 426, 8, 0x03E0);
  std::vector<uint32_t> rows(432 * 2 * 2);
  ASSERT_EQ(gr_render_wide_display(rows.data(), 432 * 2 * 4, 0, 31, 1), 432 * 2 * 2);
  EXPECT_EQ(rows[0], 0xFF00F800u);
  EXPECT_EQ(rows[432 * 2 - 1], 0xFF00F800u);
}

// The native-wide frame of the software renderer's golden, drawn by OpenGL: the same 426-wide
// picture but for rounding along the triangle's edges.
TEST_F(GlWide, NativeWideFrameMatchesTheSoftwarePicture) {
  auto picture = [](bool gl) {
    std::vector<uint32_t> argb(426 * 240);
    native_wide_on();
    send_by_dma(native_wide_scene());
    EXPECT_EQ(gr_render_wide_display(argb.data(), 426 * 4, 0, 0, 240), 426 * 240) << (gl ? "gl" : "sw");
    native_wide_off();
    return argb;
  };
  use_software();
  const std::vector<uint32_t> sw = picture(false);
  ASSERT_TRUE(use_gl(1));
  const std::vector<uint32_t> gl = picture(true);
  int32_t differ = 0;
  for (size_t i = 0; i < sw.size(); ++i)
    differ += ((sw[i] ^ gl[i]) & 0xF8F8F8u) != 0;
  EXPECT_LT(differ, 426) << "pixels of another 5-bit colour";
  EXPECT_EQ(gl[15 * 426 + 10] & 0xFFFFFFu, 0x00F800u) << "the left HUD shifted out";
  EXPECT_EQ(gl[15 * 426 + 376] & 0xFFFFFFu, 0xF8F800u) << "the right HUD";
  EXPECT_EQ(gl[5 * 426], gl[5 * 426 + 425]) << "the stretched backdrop at both edges";
}

TEST_F(GlWide, FourSlotsAndWidthChanges) {
  ASSERT_TRUE(use_gl(1));
  gr_wide_configure(432, 56);
  for (const int32_t base : {0, 320, 640, 960}) EXPECT_EQ(gr_wide_set_target(base), 1) << base;
  EXPECT_EQ(gr_wide_set_target(100), 0) << "a fifth base";
  gr_draw_flat_rect(100, 0, 8, 8, 0x7FFF);
  EXPECT_EQ(gr_vram_read(101, 1), 0x7FFFu) << "drawn into VRAM only";
  std::vector<uint32_t> full(432 * 512);
  int32_t w = 0, h = 0;
  EXPECT_EQ(gr_wide_dump_full(full.data(), 100, &w, &h, 0), 0) << "100 pixels hold no row";
  EXPECT_EQ(gr_wide_dump_full(full.data(), 432 * 3, &w, &h, 0), 432 * 3);
  EXPECT_EQ(h, 3);
  gr_wide_configure(432, 56);
  EXPECT_EQ(gr_wide_dump_full(full.data(), 0, &w, &h, 960), 0) << "no capacity, no rows";
  EXPECT_EQ(gr_wide_dump_full(full.data(), 432 * 512, &w, &h, 960), 432 * 512) << "the same width keeps the slots";
  EXPECT_EQ(w, 432);
  gr_wide_configure(480, 80);
  EXPECT_EQ(gr_wide_dump_full(full.data(), 432 * 512, &w, &h, 0), 0) << "a new width released them";
  EXPECT_EQ(gr_wide_set_target(100), 1) << "and the slots are free again";
}

TEST_F(GlWide, ClearsByRowsAndMargins) {
  ASSERT_TRUE(use_gl(1));
  gr_wide_configure(432, 56);
  ASSERT_EQ(gr_wide_clear(0, 40, 2, 0x001F), 1);
  EXPECT_EQ(lit(wide_row(0, 41, 432)), std::make_pair(0, 431));
  gr_fill_rect(0, 40, 320, 2, 0);
  gr_wide_clear_margins(0, 40, 2, 0x7C00, 2); // the right margin only
  gl_renderer_set_wide_fast(1);
  const auto row = wide_row(0, 40, 432);
  EXPECT_EQ(row[10], 0xFFFF0000u) << "left margin kept";
  EXPECT_EQ(row[200], 0xFF000000u) << "the centre copied from VRAM";
  EXPECT_EQ(row[400], 0xFF0000FFu) << "right margin blue";
}

TEST_F(GlWide, BackdropLinesAreStretched) {
  ASSERT_TRUE(use_gl(1));
  gl_renderer_set_wide_fast(0); // no centre copy over the stretched picture
  gpu_ws_set_nw_flat_backdrop(1);
  gr_wide_configure(432, 56);
  ASSERT_EQ(gr_wide_set_target(0), 1);
  // 100..220 stretched by 432 / 320 = 1.35 about 160: 79..241, at wide x 135..297.
  gr_draw_line(100, 50, 220, 50, 0x7FFF);
  const auto [lo, hi] = lit(wide_row(0, 50, 432));
  EXPECT_NEAR(lo, 135, 1);
  EXPECT_NEAR(hi, 297, 1);
  gpu_ws_set_nw_flat_backdrop(0);
  g_ws_bd_stretch_on = 0;
  gr_draw_line(100, 60, 220, 60, 0x7FFF);
  g_ws_bd_stretch_on = 1;
  const auto [plo, phi] = lit(wide_row(0, 60, 432));
  EXPECT_EQ(plo, 156) << "no stretch";
  EXPECT_NEAR(phi, 276, 1);
}

} // namespace
} // namespace swtest
