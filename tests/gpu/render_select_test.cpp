// The renderer table: the choice of the current table with its messages, and the forwarders of
// empty optional slots.
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"
#include "tests/gpu/recording_backend.h"

namespace gputest {
namespace {

// Switches the renderer and returns what the switch printed to standard output, so the message can
// be checked together with the choice.
std::string select(int32_t kind) {
  testing::internal::CaptureStdout();
  gr_set_backend(kind);
  return testing::internal::GetCapturedStdout();
}

TEST(RenderSelect, AnAvailableRendererIsChosenAndOthersFallBackToSoftware) {
  struct Case {
    int32_t kind;
    const char *out;
    const GpuRenderBackend *table;
    int32_t effective;
  };
  const Case cases[] = {
      {1, "ferrule: renderer = opengl (opengl)\n", gl_backend_get(), 1},
      {2, "ferrule: renderer = vulkan (vulkan)\n", vk_backend_get(), 2},
      {0, "", &SW_BACKEND, 0},
      {5, "", &SW_BACKEND, 0},
      {-1, "", &SW_BACKEND, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // No case expects the recording table, so a switch that leaves the current one in place fails.
    // Kinds outside the known range (5 and -1) select software without a message, just as 0 does.
    g_b = &kRecordingBackend;
    g_effective = 2;
    EXPECT_EQ(select(c.kind), c.out);
    EXPECT_EQ(g_b, c.table);
    EXPECT_EQ(gr_backend(), c.effective);
  }
  // Leaves the software table current for the tests that follow.
  gr_set_backend(0);
  EXPECT_STREQ(SW_BACKEND.name, "software");
  // Both tables are built: asking for one selects it (start-up falls back when its context fails).
  ASSERT_NE(gl_backend_get(), nullptr);
  EXPECT_STREQ(gl_backend_get()->name, "opengl");
  ASSERT_NE(vk_backend_get(), nullptr);
  EXPECT_STREQ(vk_backend_get()->name, "vulkan");
}

TEST(RenderSelect, TheSoftwareTableFillsEveryRequiredSlot) {
  // Views the table as an array of pointers that starts just after the name, so every slot can be
  // checked in a loop. The static_assert below backs this up: the struct must be the name plus the
  // slots, each pointer-sized, with no padding.
  const auto *slots = reinterpret_cast<void *const *>(&SW_BACKEND.init);
  static_assert(sizeof(GpuRenderBackend) == (GPU_RENDER_BACKEND_SLOTS + 1) * sizeof(void *));
  for (int i = 0; i < GPU_RENDER_BACKEND_SLOTS; ++i)
    EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
  EXPECT_EQ(gr_wide_supported(), 1);
}

TEST(RenderSelect, EmptyOptionalSlotsForwardToNothing) {
  g_b = &kRecordingBackend; // slots 10, 11, 32-35, 37, 38 and 39 empty
  take();
  int32_t w = 7, h = 7;
  EXPECT_EQ(gr_set_precise_triangle(1, 1, 2, 3, 4, 5, 6), 0);
  EXPECT_EQ(gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f), 0);
  gr_wide_configure(400, 40);
  EXPECT_EQ(gr_wide_set_target(0), 0);
  EXPECT_EQ(gr_wide_disable_target(), 0);
  EXPECT_EQ(gr_wide_clear(0, 0, 10, 0x7FFF), 0);
  EXPECT_EQ(gr_render_wide_display(nullptr, 0, 0, 0, 1), 0);
  EXPECT_EQ(gr_wide_dump_full(nullptr, 0, &w, &h, 0), 0);
  gr_set_dither(1);
  EXPECT_EQ(gr_wide_supported(), 0);
  EXPECT_TRUE(take().empty());
  // A filled optional slot is called; 16-bit arguments arrive zero-extended.
  gr_wide_clear_margins(320, 1, 2, 0xFFFF, 3);
  // The margin colour keeps all 16 bits: were it sign-extended on the way, it would be logged as
  // 0xffffffff.
  EXPECT_EQ(take(), (std::vector<std::string>{"wide_clear_margins 320 1 2 0xffff 3"}));
  gr_set_backend(0);
}

TEST(RenderSelect, SwitchingTablesDoesNotInitialiseThem) {
  g_b = &kRecordingBackend;
  take();
  gr_set_backend(0);
  // Back to the recording table without any init call. Selecting only changes the pointer; it is
  // gpu_init that initialises the current table, and hands it the GPU's own VRAM.
  g_b = &kRecordingBackend;
  EXPECT_TRUE(take().empty());
  gpu_init();
  EXPECT_EQ(take(), (std::vector<std::string>{"init vram"}));
  gr_set_backend(0);
}

} // namespace
} // namespace gputest
