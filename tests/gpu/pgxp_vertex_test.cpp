// A triangle projected by the GTE, stored by SWC2 into a GPU packet in RAM and sent from there:
// the software renderer at factor 2 places its edges at the projected sub-pixel positions.
#include "core/gte/gte.h"
#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "render/sw_renderer.h"
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

constexpr uint32_t kPacket = 0x1000;

class PgxpVertex : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    uninstall();  // the software table
    gpu_init();
    sw_renderer_set_scale(2);
    gp1(0x00000000u);
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
  }
  void TearDown() override {
    gte_geometry_correction_set(0);
    sw_renderer_set_scale(1);
    GpuTest::TearDown();
  }
  static uint16_t hr(int32_t x, int32_t y) { return g_hr[(size_t)y * (size_t)g_hr_w + (size_t)x] & 0x7FFF; }

  // RTPT of (0, 0), (8, 0), (0, 8) at z = H (factor 1.0) with the screen centre at (10.5, 20):
  // the screen words hold (10, 20), (18, 20), (10, 28); the positions are half a pixel further
  // right. SWC2 stores them into a flat-triangle packet, which goes to the GPU from RAM.
  void project_and_draw() {
    CPUState cpu{};
    gte_write_ctrl(&cpu, GTE_R11R12, 0x1000);
    gte_write_ctrl(&cpu, GTE_R22R23, 0x1000);
    gte_write_ctrl(&cpu, GTE_R33, 0x1000);
    gte_write_ctrl(&cpu, GTE_OFX, (10u << 16) + 0x8000u);
    gte_write_ctrl(&cpu, GTE_OFY, 20u << 16);
    gte_write_ctrl(&cpu, GTE_H, 1000);
    const uint32_t v[3] = {0, 8, 8u << 16};
    for (uint32_t k = 0; k < 3; ++k) {
      gte_write_data(&cpu, GTE_VXY0 + 2 * k, v[k]);
      gte_write_data(&cpu, GTE_VZ0 + 2 * k, 1000);
    }
    gte_execute(&cpu, 0x0280030);
    poke(kPacket, 0x20FFFFFFu);
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t addr = 0x80000000u | (kPacket + 4 + 4 * k), word = gte_read_data(&cpu, GTE_SXY0 + k);
      poke(kPacket + 4 + 4 * k, word);
      gte_precision_store_word(addr, GTE_SXY0 + k);
      psx_pgxp_cop2(&cpu, 0xE8000000u | (GTE_SXY0 + k) << 16, word, addr);
    }
    ASSERT_EQ(peek(kPacket + 4), 10u | 20u << 16);
    uint32_t words[4];
    std::memcpy(words, memory_get_ram_ptr() + kPacket, sizeof words);
    gpu_write_gp0_words(words, 4, 0x80000000u | kPacket);
  }
};

TEST_F(PgxpVertex, SubPixelEdgesInTheShadow) {
  gte_geometry_correction_set(1);  // asks for precise vertices; tracking follows
  ASSERT_EQ(pgxp_enabled(), 1);
  project_and_draw();
  // Row 24 (shadow row 48): the left edge at 10.5 (shadow column 21), not 10 (column 20).
  EXPECT_EQ(hr(20, 48), 0);
  EXPECT_EQ(hr(21, 48), 0x7FFF);
  PgxpStats s;
  pgxp_get_stats(&s);
  EXPECT_GE(s.dataflow_hit, 3u);
}

TEST_F(PgxpVertex, IntegerEdgesWithoutCorrection) {
  project_and_draw();
  EXPECT_EQ(hr(20, 48), 0x7FFF);
  EXPECT_EQ(hr(21, 48), 0x7FFF);
}

}  // namespace
}  // namespace gputest
