// VRAM dirty rows: off all run in the product, specified so that it can be switched on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "gpu/gpu_vram_dirty.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/switches.h"

namespace gputest {
namespace {

// Reads the raw mask rather than the row count, because the count answers 512 while tracking is
// off and so cannot show that nothing was marked. Row y is bit y & 63 of word y >> 6: row 70 is
// bit 6 of word 1.
std::set<uint32_t> marked_rows() {
  std::set<uint32_t> rows;
  const uint64_t *m = gpu_vram_dirty_mask();
  for (uint32_t y = 0; y < 512; ++y)
    if ((m[y >> 6] >> (y & 63)) & 1u)
      rows.insert(y);
  return rows;
}

class VramDirty : public ::testing::Test {
 protected:
  void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(VramDirty, OffReportsEverythingAndMarksNothing) {
  gpu_vram_dirty_set_tracking(0);
  EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
  EXPECT_EQ(gpu_vram_dirty_any(), 1);
  gpu_vram_dirty_mark_rows(3, 2);
  gpu_vram_dirty_mark_rect(0, 9, 1, 1);
  gpu_vram_dirty_mark_all();
  EXPECT_TRUE(marked_rows().empty());
  // Clearing does not bring the count down while tracking is off: a reader must still treat every
  // row as changed.
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
  gpu_vram_dirty_mark_row_impl(7); // does not test the flag
  EXPECT_EQ(marked_rows(), (std::set<uint32_t>{7}));
}

TEST_F(VramDirty, OnCountsRowsSinceTheLastClear) {
  gpu_vram_dirty_set_tracking(1);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u) << "everything changed";
  gpu_vram_dirty_clear();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
  EXPECT_EQ(gpu_vram_dirty_any(), 0);
  struct Case {
    const char *name;
    int kind; // 0 rows (a = y, b = count), 1 rect (a = y, b = h, w)
    int32_t a, b, w;
    std::set<uint32_t> rows;
    uint32_t count;
  };
  std::set<uint32_t> all511;
  // Rows 100 to 610 taken modulo 512, which is every row except 99. The one missing row tells
  // row-by-row marking from marking everything.
  for (uint32_t y = 0; y < 511; ++y)
    all511.insert((100 + y) & 511u);
  const Case cases[] = {
      {"rows wrap at 512", 0, 510, 4, 0, {510, 511, 0, 1}, 4},
      {"count 0", 0, 5, 0, 0, {}, 0},
      {"count 511 marks single rows", 0, 100, 511, 0, all511, 511},
      {"rect rows", 1, 20, 3, 5, {20, 21, 22}, 3},
      {"rect h 0", 1, 20, 0, 5, {}, 0},
      {"rect w -1", 1, 20, 3, -1, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gpu_vram_dirty_clear();
    // The rect call takes x, y, w, h, so the case's b goes last although it stands before w in the
    // struct.
    if (c.kind == 0)
      gpu_vram_dirty_mark_rows((uint32_t)c.a, (uint32_t)c.b);
    else
      gpu_vram_dirty_mark_rect(0, c.a, c.w, c.b);
    EXPECT_EQ(marked_rows(), c.rows);
    EXPECT_EQ(gpu_vram_dirty_row_count(), c.count);
  }
  gpu_vram_dirty_clear();
  gpu_vram_dirty_mark_rows(0, 512);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
  gpu_vram_dirty_clear();
  // 600 rows are more than VRAM has, so the count must stop at 512.
  gpu_vram_dirty_mark_rect(0, 0, 1, 600);
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

class VramDirtyGpu : public GpuTest {
 protected:
  void TearDown() override {
    gpu_vram_dirty_set_tracking(0);
    GpuTest::TearDown();
  }
};

TEST_F(VramDirtyGpu, UploadsAndResetsMarkTheirRows) {
  gpu_vram_dirty_set_tracking(1);
  gpu_vram_dirty_clear();
  // A 1 x 2 upload at x 4, y 511: the one data word holds both pixels, and the second row wraps to
  // 0.
  gp0({0xA0000000u, (511u << 16) | 4u, (2u << 16) | 1u, 0x00010001u}); // rows 511 and 0
  EXPECT_EQ(marked_rows(), (std::set<uint32_t>{0, 511}));
  gpu_vram_dirty_clear();
  gp1(0x00000000u); // a GPU reset keeps VRAM
  EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
  gpu_init();
  EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

TEST(VramDirtyVerify, ReadOnceFromTheEnvironment) {
  // Each value in a fresh process: the answer is cached for the run.
  struct Case {
    const char *value;
    int want;
  };
  const Case cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0x", 0}, {"1", 1}, {"yes", 1}};
  const testsupport::FreshProcessDeathTests fresh;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    const auto run = [&c] {
      testsupport::set_switch("PSX_NET_VRAM_DIRTY_VERIFY", c.value);
      const int first = gpu_vram_dirty_verify_enabled();
      // The opposite value would flip the second answer if the environment were read again.
      setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.want ? "0" : "1", 1); // a later change has no effect
      // EXPECT_EXIT needs its statement to end the process, so the child reports through the exit
      // code: 0 when both answers match, 3 otherwise.
      std::exit(first == c.want && gpu_vram_dirty_verify_enabled() == c.want ? 0 : 3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

} // namespace
} // namespace gputest
