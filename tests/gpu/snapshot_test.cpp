// Snapshot sections 7 and 8, the register dump and the GPU's device record.
#include <cstring>

#include "core/device.h"
#include "tests/support/board_rows.h"
#include "core/snapshot/pst_cursor.h"
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes section() {
  Bytes b(gpu_snapshot_bytes());
  EXPECT_TRUE(gpu_snapshot_write(b.data()));
  return b;
}
uint32_t u32_at(const Bytes &b, size_t off) {
  uint32_t v;
  std::memcpy(&v, &b[off], 4);
  return v;
}
uint16_t u16_at(const Bytes &b, size_t off) {
  uint16_t v;
  std::memcpy(&v, &b[off], 2);
  return v;
}
void put32(Bytes &b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }
void put16(Bytes &b, size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }

TEST_F(GpuTest, SectionLayoutIsPackedLittleEndian) {
  EXPECT_EQ(gpu_snapshot_bytes(), 288u);
  GpuState &g = g_gpu;
  g.texpage_x = 0x11;
  g.draw_to_display = 1;
  g.draw_offset_x = -5;
  g.gp0_state = 3;
  g.gp0_cmd_buf[0] = 0xA1B2C3D4u;
  g.gp0_cmd_buf[15] = 0x01020304u;
  g.gp0_words_collected = 7;
  g.gp0_cmd_source_addr = 0x00123450u;
  g.polyline_color = 0x7FFF;
  g.polyline_prev_x = -1000;
  g.polyline_prev_y = 0x12345;
  g.polyline_prev_c = 0x1234;
  g.polyline_has_prev = 2;
  g.vram_write_x = 1023;
  g.vram_write_row = 9;
  g.vram_read_row = 0xABCD;
  g.s_d24_upload_x1 = 640;
  g.s_d24_present_hold = 3;
  g.s_d24_prev_disp_h = 240;
  const Bytes b = section();
  EXPECT_EQ(u32_at(b, 0), 0x11u);
  EXPECT_EQ(u32_at(b, 20), 1u);
  EXPECT_EQ(u32_at(b, 64), 0xFFFFFFFBu);
  EXPECT_EQ(u32_at(b, 96), 1u) << "display_disabled after a reset";
  EXPECT_EQ(u32_at(b, 140), 3u);
  EXPECT_EQ(u32_at(b, 144), 0xA1B2C3D4u);
  EXPECT_EQ(u32_at(b, 204), 0x01020304u);
  EXPECT_EQ(u32_at(b, 208), 7u);
  EXPECT_EQ(u32_at(b, 216), 0xFFFFFFFFu) << "no source";
  EXPECT_EQ(u32_at(b, 220), 0x00123450u);
  EXPECT_EQ(u16_at(b, 224), 0x7FFFu);
  EXPECT_EQ(u32_at(b, 226), (uint32_t)-1000) << "unaligned";
  EXPECT_EQ(u32_at(b, 230), 0x12345u);
  EXPECT_EQ(u16_at(b, 234), 0x1234u);
  EXPECT_EQ(u32_at(b, 240), 2u);
  EXPECT_EQ(u16_at(b, 244), 1023u);
  EXPECT_EQ(u16_at(b, 254), 9u);
  EXPECT_EQ(u16_at(b, 274), 0xABCDu);
  EXPECT_EQ(u32_at(b, 276), 640u);
  EXPECT_EQ(u32_at(b, 280), 3u);
  EXPECT_EQ(u32_at(b, 284), 240u);
}

TEST_F(GpuTest, RestoredTransferContinuesWithTheNextWord) {
  gp0({0xE5000000u | (2u << 11) | 1u, 0xA0000000u, (10u << 16) | 20u, (2u << 16) | 4u, 0x00020001u});
  const Bytes saved = section();
  gp0({0x00040003u, 0x00060005u});
  EXPECT_EQ(vram_px(22, 10), 3u);
  // Somewhere else entirely, then back.
  gp1(0x00000000u);
  gp0({0xE3000000u | (7u << 10) | 3u, 0xE4000000u | (200u << 10) | 100u});
  take();
  ASSERT_EQ(gpu_snapshot_read(saved.data(), saved.size()), 1);
  EXPECT_EQ(take(), (Calls{"set_draw_area 0 0 0 0"})) << "the restored drawing area reaches the renderer";
  gp0({0x00BB00AAu, 0x00DD00CCu, 0x00FF00EEu});
  EXPECT_EQ(g_gpu.gp0_state, 0u);
  EXPECT_EQ(take(), (Calls{"vram_transfer_in 20 10 4 2"}));
  EXPECT_EQ(vram_px(20, 10), 1u);
  EXPECT_EQ(vram_px(22, 10), 0xAAu);
  EXPECT_EQ(vram_px(23, 10), 0xBBu);
  EXPECT_EQ(vram_px(20, 11), 0xCCu);
  EXPECT_EQ(vram_px(23, 11), 0xFFu);
  EXPECT_EQ(g_gpu.draw_offset_y, 2);
}

TEST_F(GpuTest, RestoredTransferMidRowIsNotConfusedWithTheRunningOne) {
  // Two wide uploads, each stopped a few words into its first row; loading the first one's state
  // while the second runs puts the next word after the first one's pixels.
  gp0({0xA0000000u, 0u, (2u << 16) | 64u, 0x00020001u, 0x00040003u, 0x00060005u});
  const Bytes saved = section();
  gp1(0x01000000u);
  gp0({0xA0000000u, (100u << 16) | 100u, (2u << 16) | 64u, 0x00110011u, 0x00220022u, 0x00330033u});
  ASSERT_EQ(gpu_snapshot_read(saved.data(), saved.size()), 1);
  gp0({0x00080007u});
  EXPECT_EQ(vram_px(6, 0), 7u);
  EXPECT_EQ(vram_px(7, 0), 8u);
  EXPECT_EQ(vram_px(106, 100), 0u);
  EXPECT_EQ(g_gpu.vram_write_col, 8u);
  // The same through a GP1 reset: the next upload starts at its own corner.
  gp1(0x01000000u);
  gp0({0xA0000000u, (200u << 16) | 300u, (1u << 16) | 8u, 0x00AA00AAu});
  EXPECT_EQ(vram_px(300, 200), 0xAAu);
  EXPECT_EQ(vram_px(8, 0), 0u);
}

TEST_F(GpuTest, RestoredCommandAndPolylineContinue) {
  gp0({0xC0000000u, 0x00000000u}); // half a VRAM-to-CPU command
  const Bytes half = section();
  gp0({0x00010001u});
  gp1(0x01000000u);
  ASSERT_EQ(gpu_snapshot_read(half.data(), half.size()), 1);
  gp0({0x00010002u});
  EXPECT_EQ(g_gpu.vram_read_active, 1u);
  EXPECT_EQ(g_gpu.vram_read_w, 2u);

  // The section holds the polyline's colour in 15 bits; the load gives it back as the command
  // colour with the low three bits of each component clear (all the line below had).
  install();
  gp0({0x4810F8F8u, 0x00050005u});
  const Bytes line = section();
  gp0({0x55555555u});
  ASSERT_EQ(gpu_snapshot_read(line.data(), line.size()), 1);
  take();
  gp0({0x00060006u, 0x55555555u});
  EXPECT_EQ(take(), (Calls{"draw_line 5 5 6 6 0x10f8f8"}));
}

TEST_F(GpuTest, CorruptSectionsAreRefusedWithNothingChanged) {
  gp0({0xE1000123u, 0x28000000u, 0x00010001u}); // collecting a quad: 2 of 5 words
  const Bytes good = section();
  struct Case {
    const char *name;
    size_t offset;
    int width; // 2 or 4
    uint32_t value;
  };
  const Case cases[] = {
      {"state 5", 140, 4, 5},
      {"collected beyond the buffer", 208, 4, 17},
      {"collected negative", 208, 4, 0xFFFFFFFFu},
      {"needed beyond the buffer", 212, 4, 40},
      {"collected not below needed while collecting", 208, 4, 5},
      {"needed not the command's count", 212, 4, 6},
      {"command word changed under the count", 144, 4, 0x3C000000u},
      {"texpage_x 16", 0, 4, 16},
      {"semi_transparency 4", 8, 4, 4},
      {"texture window above 20 bits", 28, 4, 0x100000u},
      {"draw area right 1024", 56, 4, 1024},
      {"draw offset 1024", 64, 4, 1024},
      {"hres1 4", 72, 4, 4},
      {"dma direction 4", 104, 4, 4},
      {"display area y 512", 116, 4, 512},
      {"h display x2 4096", 124, 4, 4096},
      {"lcf 2", 108, 4, 2},
      {"polyline has_prev 3", 240, 4, 3},
      {"polyline colour 16 bits", 224, 2, 0x8000},
      {"polyline vertex far out", 226, 4, 0x40000000u},
      {"write x 1024", 244, 2, 1024},
      {"write w 1025", 248, 2, 1025},
      {"write remaining above its rectangle", 256, 4, 1},
      {"read active 2", 260, 4, 2},
      {"read h 513", 270, 2, 513},
      {"24-bit upload edge 1025", 276, 4, 1025},
      {"present hold negative", 280, 4, 0xFFFFFFFFu},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    if (c.width == 2)
      put16(bad, c.offset, (uint16_t)c.value);
    else
      put32(bad, c.offset, c.value);
    take();
    EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0);
    EXPECT_EQ(section(), good);
    EXPECT_TRUE(take().empty()) << "the renderer hears nothing";
  }
  // Running transfers must have their position inside the rectangle.
  gp0({0x00010001u, 0x00010001u, 0x00010001u, 0xA0000000u, 0, 0x00020002u});
  const Bytes running = section();
  for (const auto &[off, v] : std::vector<std::pair<size_t, uint16_t>>{{252, 2}, {254, 2}, {248, 0}}) {
    Bytes bad = running;
    put16(bad, off, v);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0) << off;
  }
  // A sound section still loads; the wrong size never does.
  EXPECT_EQ(gpu_snapshot_read(good.data(), good.size()), 1);
  EXPECT_EQ(gpu_snapshot_read(good.data(), 287), 0);
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_EQ(gpu_snapshot_read(longer.data(), longer.size()), 0);
  EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
}

TEST_F(GpuTest, VramSectionGoesThroughTheRenderer) {
  vram_px(1, 0) = 0xBEEF;
  vram_px(1023, 511) = 0x1234;
  Bytes vr(GPU_VRAM_SNAPSHOT_BYTES);
  PstCursor size_pass = pst_cursor(nullptr, 0);
  ASSERT_TRUE(gpu_vram_snapshot_walk(&size_pass, 0));
  EXPECT_EQ(size_pass.count, 1048576u);
  EXPECT_TRUE(take().empty()) << "the size pass reads nothing back";
  PstCursor w = pst_cursor(vr.data(), vr.size());
  ASSERT_TRUE(gpu_vram_snapshot_walk(&w, 0));
  EXPECT_EQ(take(), (Calls{"vram_transfer_out 0 0 1024 512"}));
  EXPECT_EQ(vr[2], 0xEF);
  EXPECT_EQ(vr[3], 0xBE);
  EXPECT_EQ(vr[vr.size() - 2], 0x34);
  gpu_init();
  EXPECT_EQ(vram_px(1, 0), 0u);
  PstCursor r = pst_cursor(vr.data(), vr.size());
  ASSERT_TRUE(gpu_vram_snapshot_walk(&r, 1));
  EXPECT_EQ(take(), (Calls{"init vram", "vram_transfer_in 0 0 1024 512"}));
  EXPECT_EQ(vram_px(1, 0), 0xBEEFu);
  EXPECT_EQ(vram_px(1023, 511), 0x1234u);
  PstCursor shorter = pst_cursor(vr.data(), vr.size() - 2);
  EXPECT_FALSE(gpu_vram_snapshot_walk(&shorter, 1));
  EXPECT_TRUE(take().empty());
}

TEST_F(GpuTest, RegisterDump) {
  gp0({0xE5000000u | (1u << 11) | 0x7FFu, 0xE2000010u}); // offset x -1
  char buf[4096];
  gpu_cosim_dump(buf, sizeof buf);
  const std::string d = buf;
  EXPECT_EQ(d.rfind(" texpage_x 0 texpage_y 0 semi_transparency 0 texpage_colors 0", 0), 0u) << d;
  EXPECT_NE(d.find(" texture_window_value 10 "), std::string::npos);
  EXPECT_NE(d.find(" draw_offset_x ffffffff draw_offset_y 1 "), std::string::npos) << "zero-extended";
  EXPECT_NE(d.find(" gp0_state 0 gp0_cmd_buf0 e2000010 gp0_cmd_buf1 00000000"), std::string::npos);
  EXPECT_NE(d.find(" gp0_cmd_buf15 00000000 gp0_words_collected 1 gp0_words_needed 1"), std::string::npos);
  EXPECT_NE(d.find(" gp0_next_source_addr 1f801810"), std::string::npos);
  EXPECT_EQ(d.size() - d.rfind(" vram_read_row 0"), std::string(" vram_read_row 0").size()) << "the last field";
  EXPECT_EQ(d.find("s_d24"), std::string::npos);
  // A short buffer stops cleanly, terminated.
  char small[20];
  std::memset(small, 'x', sizeof small);
  gpu_cosim_dump(small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(" texpage_x 0 texpag"));
  gpu_cosim_dump(small, 1);
  EXPECT_EQ(small[0], '\0');
}

TEST_F(GpuTest, DeviceRecord) {
  EXPECT_STREQ(gpu_device.name, "gpu");
  EXPECT_EQ(testsupport::board_section_of(&gpu_device), 7u);
  psx_device_register(6, &gpu_device); // the GPU's slot on the board
  EXPECT_EQ(psx_device_for_address(0x1F801814u), &gpu_device);
  EXPECT_EQ(psx_device_for_address(0x1F801818u), nullptr);
  gpu_device.write(kGp0, 0xE3000000u | 5u, 4);
  gpu_device.write(kGp0, 0xE3000000u | 9u, 1); // narrow: the whole register on the bus
  EXPECT_EQ(take(), (Calls{"set_draw_area 5 0 0 0", "set_draw_area 9 0 0 0"}));
  EXPECT_EQ(g_gpu.gp0_next_source_addr, kGp0);
  EXPECT_EQ(gpu_device.read(kGp1, 4), 0x14800000u);
  EXPECT_EQ(gpu_device.read(kGp1, 2), 0u);
  // The walk round-trips through one cursor.
  Bytes b(288);
  PstCursor c = pst_cursor(b.data(), b.size());
  ASSERT_TRUE(gpu_device.walk(&c, 0));
  gp0({0xE3000000u | 1u});
  PstCursor r = pst_cursor(b.data(), b.size());
  ASSERT_TRUE(gpu_device.walk(&r, 1));
  EXPECT_EQ(g_gpu.draw_area_left, 9u);
  psx_device_register_board();
}

} // namespace
} // namespace gputest

namespace gputest {
namespace {

// Sections and word streams nobody shaped: random sections are refused or, when accepted, leave a
// GPU that takes any further words without touching memory outside its own (the sanitizer build
// checks that), and any word stream leaves the state a section can describe.
TEST_F(GpuTest, RandomSectionsAndStreams) {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return (uint32_t)seed;
  };
  // Words a guest could send: anything but the opcodes that end the run.
  auto word = [&] {
    uint32_t w = next();
    if ((w >> 24) >= 0xF0 && (w >> 24) <= 0xFE)
      w &= ~0x10000000u;
    return w;
  };
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    install();
    for (int i = 0; i < 200; ++i)
      gpu_write_gp0(word());
    const Bytes own = section();
    ASSERT_EQ(gpu_snapshot_read(own.data(), own.size()), 1) << "a stream's own state always loads";
    Bytes b(288);
    for (uint8_t &x : b)
      x = (uint8_t)next();
    // Half the rounds start from a sound section with a few bytes changed.
    if (round & 1) {
      b = own;
      for (int k = 0; k < 3; ++k)
        b[next() % 288] = (uint8_t)next();
    }
    if (gpu_snapshot_read(b.data(), b.size())) {
      ++accepted;
      for (int i = 0; i < 200; ++i)
        gpu_write_gp0(word());
      gpuread();
    }
    take();
  }
  EXPECT_GT(accepted, 0);
}

} // namespace
} // namespace gputest
