// The capture store driven by the real CD-ROM controller: DMA channel 3 reading sectors of a disc
// made by discmaker.py into RAM that held executed code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dma/dma.h"
#include "debug/fntrace.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_capture_file.h"
#include "tests/cdrom/cdrom_ports.h"
#include "tests/cdrom/disc_fixtures.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace cdromtest;

class CaptureDma : public CdromRegs {
 protected:
  void SetUp() override {
    CdromRegs::SetUp();
    cdrom_set_instant_rate(32);
    const std::string src = dir_.file("src");
    fs::create_directories(src);
    std::vector<uint8_t> file(4 * 2048);
    for (size_t i = 0; i < file.size(); i++) file[i] = (uint8_t)(i * 5 + i / 2048);
    testsupport::write_file(src + "/OVERLAY.BIN", file);
    disc_ = discfixtures::make_disc(dir_, src, "CAPTURE");
    ASSERT_FALSE(disc_.iso.empty());
    iso_ = testsupport::read_file(disc_.iso);
    dma_init();
    dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x8000u); // channel 3 enabled
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    clear_bitmaps();
    overlay_autocapture_reset();
    overlay_capture_reset();
    saved_floor_ = g_overlay_region_floor;
    g_overlay_region_floor = 0x98000;
    path_ = dir_.file("out/overlay_captures.json");
    fs::create_directories(dir_.file("out"));
    ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    overlay_capture_set_enabled(1);
    overlay_capture_configure_history(1, nullptr, "SLUS-99999");
    CPUState cpu{};
    fntrace_set_game_range(0x80010000, 0);
    fntrace_mark_game_started(&cpu);
    cdrom_init(disc_.cue.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
  }
  void TearDown() override {
    overlay_capture_reset();
    clear_bitmaps();
    g_overlay_region_floor = saved_floor_;
    fntrace_set_game_range(0, 0);
    cdrom_init("");
  }
  static void clear_bitmaps() {
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  }
  // One sector of the disc read into RAM at addr through channel 3.
  void read_sector(int lba, uint32_t addr) {
    ASSERT_TRUE(first_sector(0x80, lba));
    reg(kReqIndex0, 0, 0x80);
    dma_write(DMA_REG_BASE + 0x30, addr);
    dma_write(DMA_REG_BASE + 0x34, 0);
    dma_write(DMA_REG_BASE + 0x38, DMA_CHCR_BUSY);
    for (int i = 0; i < 100 && (dma_read(DMA_REG_BASE + 0x38) & DMA_CHCR_BUSY); i++) dma_advance(1000);
    ASSERT_EQ(dma_read(DMA_REG_BASE + 0x38) & DMA_CHCR_BUSY, 0u);
    issue(0x09); // pause
  }
  std::vector<uint8_t> user(int lba) const { return {iso_.begin() + lba * 2048, iso_.begin() + (lba + 1) * 2048}; }

  testsupport::TempDir dir_;
  discfixtures::Made disc_;
  std::vector<uint8_t> iso_;
  std::string path_;
  uint32_t saved_floor_ = 0;
};

TEST_F(CaptureDma, ASectorOverExecutedCodeIsPreservedFirst) {
  // The first block after the game started makes the store active; nothing ran there.
  read_sector(24, 0x60000);
  EXPECT_EQ(overlay_capture_count(), 1u);
  EXPECT_FALSE(fs::exists(path_));

  // Code that ran at 0x30000..0x30010 (entered at 0x30000), about to be overwritten.
  const uint32_t code[4] = {0x27BDFFF0u, 0xAFBF0000u, 0x03E00008u, 0x27BD0010u};
  std::memcpy(memory_get_ram_ptr() + 0x30000, code, sizeof code);
  for (uint32_t o = 0x30000; o < 0x30010; o += 4) g_dirty_ram_exec_pc_bitmap[o >> 7] |= 1u << ((o >> 2) & 31);
  g_dirty_ram_dispatch_pc_bitmap[0x30000 >> 7] |= 1u;
  g_dirty_ram_exec_page_bitmap[1] |= 1u << 16; // page 0x30
  // The file the old code gives: one window, page 0x30 and the word after it.
  std::string b64 = capture_base64(memory_get_ram_ptr() + 0x30000, 0x1004);
  const std::string expect = "[\n  {\n    \"schema\": \"ferrule overlay capture v2\",\n"
                             "    \"load_addr\": \"0x80030000\",\n    \"size\": 4100,\n"
                             "    \"bytes_b64\": \"" + b64 + "\",\n"
                             "    \"executed_pcs\": [\"0x80030000\", \"0x80030004\", \"0x80030008\", \"0x8003000C\"],\n"
                             "    \"dispatch_entry_pcs\": [\"0x80030000\"],\n"
                             "    \"function_entry_pcs\": [],\n    \"seeds\": [\"0x80030000\"]\n  }\n]\n";
  ASSERT_EQ(b64.substr(0, 8), "8P+9JwAA"); // 0x27BDFFF0 little-endian: F0 FF BD 27

  read_sector(25, 0x30000);
  EXPECT_EQ(std::vector<uint8_t>(memory_get_ram_ptr() + 0x30000, memory_get_ram_ptr() + 0x30800), user(25));
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x30000 >> 7], 0u);
  EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x30000 >> 7], 0u);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[1] & (1u << 16), 0u);
  EXPECT_EQ(overlay_capture_count(), 2u);
  overlay_capture_wait_pending(); // the preserve writer has written everything queued

  const uint64_t sig = capture_signature(expect.data(), expect.size());
  EXPECT_EQ(testsupport::read_text(path_), expect);
  EXPECT_EQ(testsupport::read_text(path_ + ".d/" + capture_hex64(sig) + ".json"), expect);
  const std::string addendum = testsupport::read_text(dir_.file("out/overlay_captures.addendum.jsonl"));
  const std::string tail = "\",\"sequence\":1,\"reason\":\"preserve-outgoing\",\"fnv64\":\"" + capture_hex64(sig) +
                           "\",\"captures\":[{\"schema\":\"ferrule overlay capture v2\",\"load_addr\":\"0x80030000\","
                           "\"size\":4100,\"bytes_b64\":\"" + b64 + "\",\"executed_pcs\":[\"0x80030000\",\"0x80030004\","
                           "\"0x80030008\",\"0x8003000C\"],\"dispatch_entry_pcs\":[\"0x80030000\"],"
                           "\"function_entry_pcs\":[],\"seeds\":[\"0x80030000\"]}]}\n";
  EXPECT_EQ(addendum.rfind("{\"schema\":\"ferrule overlay capture addendum v1\",\"game\":\"SLUS-99999\",\"session\":\"", 0),
            0u);
  ASSERT_GT(addendum.size(), tail.size());
  EXPECT_EQ(addendum.substr(addendum.size() - tail.size()), tail);
  EXPECT_EQ(std::count(addendum.begin(), addendum.end(), '\n'), 1);

  // The same sector again over RAM that nothing ran in since: no new snapshot.
  read_sector(25, 0x30000);
  overlay_capture_wait_pending();
  EXPECT_EQ(testsupport::read_text(path_), expect);
  EXPECT_EQ(overlay_capture_count(), 2u); // the same bytes at the same place
}

}  // namespace
