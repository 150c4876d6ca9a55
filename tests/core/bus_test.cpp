// The memory map against the runtime library and a synthetic 512 KiB ROM: BIOS image loading and
// its refusals, ROM and RAM through their segments and mirrors, scratchpad bounds, expansion
// region 1 and the mod regions, KSEG2 and the cache control word, the cache-isolate rule, open
// bus, and the VBlank cadence through the device scheduler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "tests/support/test_support.h"

namespace {

// A ROM image in which every word differs: word i is i * 0x9E3779B1 XOR 0xB105F00D.
std::vector<uint8_t> synthetic_rom(size_t size = PSX_BIOS_SIZE) {
  std::vector<uint8_t> rom(size);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t w = (uint32_t)(i / 4) * 0x9E3779B1u ^ 0xB105F00Du;
    std::memcpy(&rom[i], &w, 4);
  }
  return rom;
}

uint32_t word_at(const std::vector<uint8_t> &b, size_t off) {
  uint32_t w;
  std::memcpy(&w, &b[off], 4);
  return w;
}

class Memory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    rom_ = synthetic_rom();
    testsupport::write_file(rom_path(), rom_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    memory_init(rom_path().c_str());
    memory_set_sr_ptr(nullptr);
  }
  static std::string rom_path() { return dir_->file("synthetic.rom"); }
  static testsupport::TempDir *dir_;
  static std::vector<uint8_t> rom_;
};

testsupport::TempDir *Memory::dir_;
std::vector<uint8_t> Memory::rom_;

TEST_F(Memory, RomReadsThroughEverySegment) {
  for (uint32_t seg : {0xBFC00000u, 0x9FC00000u, 0x1FC00000u}) {
    for (uint32_t off : {0x0u, 0x180u, 0x12344u, 0x7FFFCu}) {
      SCOPED_TRACE(testing::Message() << std::hex << seg + off);
      EXPECT_EQ(psx_read_word(seg + off), word_at(rom_, off));
      EXPECT_EQ(psx_read_half(seg + off + 2), (uint32_t)(word_at(rom_, off) >> 16));
      EXPECT_EQ(psx_read_byte(seg + off + 1), (uint32_t)rom_[off + 1]);
    }
  }
  psx_write_word(0xBFC00000, 0); // the guest never writes the ROM
  psx_write_byte(0x9FC00001, 0);
  EXPECT_EQ(psx_read_word(0xBFC00000), word_at(rom_, 0));
  EXPECT_EQ(psx_read_word(0xBFC80000), 0u); // past the image: unmapped

  uint32_t sum = 0;
  for (size_t i = 0; i < rom_.size(); i += 4)
    sum += word_at(rom_, i);
  EXPECT_EQ(memory_get_bios_checksum(), sum);
}

TEST_F(Memory, RamThroughEveryMirror) {
  psx_write_word(0x80000000, 0x12345678);
  for (uint32_t a : {0x80000000u, 0x00000000u, 0xA0600000u, 0x00200000u, 0x00400000u, 0x80600000u, 0xA0000000u})
    EXPECT_EQ(psx_read_word(a), 0x12345678u) << std::hex << a;
  psx_write_half(0xA07FFFFE, 0xBEEF); // the last half-word of the fourth mirror
  EXPECT_EQ(psx_read_half(0x801FFFFE), 0xBEEFu);
  psx_write_byte(0x00400001, 0xAA);
  EXPECT_EQ(psx_read_word(0x80000000), 0x1234AA78u);
  EXPECT_EQ(memory_get_ram_ptr()[1], 0xAA);
  // 0x800000 is past the mirrors: unmapped.
  psx_write_word(0x80800000, 0x1);
  EXPECT_EQ(psx_read_word(0x80800000), 0u);
  EXPECT_EQ(psx_read_word(0x80000000), 0x1234AA78u);
}

TEST_F(Memory, ScratchpadBounds) {
  psx_write_word(0x1F800000, 0x11111111);
  psx_write_word(0x9F8003FC, 0x22222222);
  EXPECT_EQ(psx_read_word(0x1F800000), 0x11111111u);
  EXPECT_EQ(psx_read_word(0x1F8003FC), 0x22222222u);
  EXPECT_EQ(psx_read_byte(0x1F8003FF), 0x22u);
  psx_write_word(0x1F800400, 0x33333333); // just past the end: dropped
  EXPECT_EQ(psx_read_word(0x1F800400), 0u);
  EXPECT_EQ(psx_read_word(0x1F800000), 0x11111111u);
  EXPECT_EQ(memory_get_scratchpad_ptr()[0x3FC], 0x22);
}

TEST_F(Memory, ExpansionRegionOneReadsAllOnes) {
  EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
  EXPECT_EQ(psx_read_half(0x9F7FFFFE), 0xFFFFu);
  EXPECT_EQ(psx_read_byte(0xBF400001), 0xFFu);
  EXPECT_EQ(psx_read_word(0x1E000000), 0u); // below it: unmapped
}

// The mod regions are never reset, so their cases run in a child process with fresh regions.
TEST_F(Memory, ModMemoryAllocation) {
  EXPECT_EXIT(
      {
        int bad = 0;
        bad += psx_mod_memory_alloc(1, 3) != 0;    // not a power of two
        bad += psx_mod_memory_alloc(1, 8192) != 0; // above 4096
        bad += psx_mod_memory_alloc(0, 4) != 0;
        bad += psx_mod_memory_alloc(16, 4) != 0x9F000000u;
        psx_write_word(0x9F00000C, 0xCAFEF00D);
        bad += psx_read_word(0x9F00000C) != 0xCAFEF00Du;
        bad += psx_read_word(0x1F00000C) != 0xCAFEF00Du;
        bad += psx_read_word(0x9F000010) != 0xFFFFFFFFu; // just past the allocated part
        bad += psx_mod_memory_alloc(4, 0) != 0x9F000010u; // align 0 counts as 1
        bad += psx_mod_memory_alloc(8, 64) != 0x9F000040u;
        // The GPU-DMA region: one request of the whole region, then nothing more.
        bad += psx_mod_gpu_dma_memory_alloc(0x100000, 1) != 0x80F00000u;
        bad += psx_mod_gpu_dma_memory_alloc(1, 1) != 0;
        psx_write_word(0x80F00010, 0x1234);
        bad += psx_read_word(0x00F00010) != 0x1234u;
        bad += psx_mod_gpu_dma_resolve_address(0x80F00010) != 0xF00010u;
        bad += psx_mod_gpu_dma_resolve_address(0x80012345) != 0x12344u;
        std::exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        int bad = psx_mod_gpu_dma_resolve_address(0x80F00010) != 0x100010u; // nothing allocated: a RAM offset
        bad += psx_mod_gpu_dma_memory_alloc(16, 4) != 0x80F00000u;
        bad += psx_mod_gpu_dma_resolve_address(0x80F0000C) != 0xF0000Cu;
        bad += psx_mod_gpu_dma_resolve_address(0x80F00010) != 0x100010u;
        bad += psx_mod_memory_alloc(0x100000, 1) != 0x9F000000u;
        bad += psx_mod_memory_alloc(1, 1) != 0;
        std::exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Memory, Kseg2HoldsOnlyTheCacheControlWord) {
  const uint64_t r0 = g_kseg2_ignored_reads, w0 = g_kseg2_ignored_writes;
  psx_write_word(0xFFFE0130, 0x0001E988);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
  EXPECT_EQ(psx_read_half(0xFFFE0130), 0u); // narrow loads count as KSEG2
  psx_write_byte(0xFFFE0131, 0);             // a narrow store beside the word: dropped
  EXPECT_EQ(psx_read_word(0xC0000000), 0u);
  psx_write_word(0xFFFFFFFC, 1);
  EXPECT_EQ(g_kseg2_ignored_reads - r0, 2u);
  EXPECT_EQ(g_kseg2_ignored_writes - w0, 2u);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
  psx_write_byte(0xFFFE0130, 0x00000804u); // at the word itself: the whole register
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
}

TEST_F(Memory, IsolatedCacheDropsStores) {
  uint32_t sr = 0x00010000;
  memory_set_sr_ptr(&sr);
  EXPECT_EQ(memory_get_sr(), 0x00010000u);
  const uint64_t stores = g_guest_store_count;
  psx_write_word(0x80000100, 0xFFFFFFFF);
  psx_write_half(0x80000100, 0xFFFF);
  psx_write_byte(0x1F800000, 0xFF);
  psx_write_word(0xFFFE0130, 0x804); // the cache control word is still written
  EXPECT_EQ(g_guest_store_count - stores, 4u);
  EXPECT_EQ(psx_read_word(0x80000100), 0u);
  EXPECT_EQ(psx_read_byte(0x1F800000), 0u);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
  sr = 0;
  psx_write_word(0x80000100, 7);
  EXPECT_EQ(psx_read_word(0x80000100), 7u);
  memory_set_sr_ptr(nullptr);
  EXPECT_EQ(memory_get_sr(), 0u);
}

TEST_F(Memory, OpenBusCountsOnlyRegistersThatAreNotThere) {
  struct Row {
    uint32_t addr;
    unsigned width;
    uint64_t counted;
    uint32_t value;
  };
  // expansion region 2 has nothing attached: its data lines read all ones, not counted
  const Row rows[] = {{0x1F801100, 1, 1, 0},          {0x1F801C00, 1, 1, 0}, {0x1F801800, 2, 1, 0},
                      {0x1F802000, 4, 0, 0xFFFFFFFFu}, {0x1F802001, 1, 0, 0xFFu}, {0x1F801070, 4, 0, 0}};
  for (const Row &r : rows) {
    const uint64_t before = g_io_openbus_reads;
    const uint32_t v = r.width == 4 ? psx_read_word(r.addr) : r.width == 2 ? psx_read_half(r.addr) : psx_read_byte(r.addr);
    EXPECT_EQ(v, r.value) << std::hex << r.addr;
    EXPECT_EQ(g_io_openbus_reads - before, r.counted) << std::hex << r.addr;
  }
}

TEST_F(Memory, LowBootScratchIsCleared) {
  psx_write_word(0x80000000, 1);
  psx_write_word(0x8000000C, 2);
  psx_write_word(0x80000010, 3);
  memory_clear_low_boot_scratch();
  EXPECT_EQ(psx_read_word(0x80000000), 0u);
  EXPECT_EQ(psx_read_word(0x8000000C), 0u);
  EXPECT_EQ(psx_read_word(0x80000010), 3u);
}

// The hint cells keep only word-aligned addresses inside the ordering-table window.
TEST_F(Memory, OrderingTableHintCells) {
  EXPECT_EXIT(
      {
        int bad = psx_lumen_wood_batch_ot() != 0;
        psx_lumen_note_wood_batch_ot(0x800F0002);  // not aligned
        psx_lumen_note_wood_batch_ot(0x800F8000);  // past the window
        bad += psx_lumen_wood_batch_ot() != 0;
        psx_lumen_note_wood_batch_ot(0x800F1000);
        bad += psx_lumen_wood_batch_ot() != 0x800F1000u;
        psx_lumen_note_wood_batch_ot_tagged(0x800F2000, 0x574F4C47); // "GLOW"
        psx_lumen_note_wood_batch_ot(0x800F3000);
        bad += psx_lumen_wood_batch_ot() != 0x800F2000u; // a tagged hint wins over the plain one
        psx_lumen_note_wood_batch_ot_tagged(0x800F4000, 0x45444F43); // "CODE" comes first
        bad += psx_lumen_wood_batch_ot() != 0x800F4000u;
        psx_lumen_note_wood_batch_ot_tagged(0x800F5000, 0x12345678); // no such tag: plain only
        bad += psx_lumen_wood_batch_ot() != 0x800F4000u;
        psx_lumen_note_sibling_ot_hint(0x800F7FFC);
        psx_lumen_note_sibling_ot_hint(0x800EFFFC);
        bad += psx_lumen_sibling_ot_hint() != 0x800F7FFCu;
        std::exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- the BIOS file ------------------------------------------------------------------------

TEST(BiosFile, WrongSizesAreRefusedWithTheirMessages) {
  testsupport::TempDir dir;
  const std::string shortrom = dir.file("short.bin"), empty = dir.file("empty.bin"), missing = dir.file("none.bin");
  testsupport::write_file(shortrom, synthetic_rom(524287));
  testsupport::write_file(empty, {});
  EXPECT_EXIT(memory_init(shortrom.c_str()), ::testing::ExitedWithCode(1),
              "^FATAL: BIOS file " + shortrom + " is 524287 bytes \\(expected 524288\\)\n$");
  EXPECT_EXIT(memory_init(empty.c_str()), ::testing::ExitedWithCode(1),
              "^FATAL: BIOS file " + empty + " is 0 bytes \\(expected 524288\\)\n$");
  EXPECT_EXIT(memory_init(missing.c_str()), ::testing::ExitedWithCode(1),
              "^FATAL: cannot open BIOS file: " + missing + "\n$");
}

TEST(BiosFile, ALongerFileGivesItsFirst512KiB) {
  testsupport::TempDir dir;
  const std::string path = dir.file("long.bin");
  const std::vector<uint8_t> big = synthetic_rom(600000);
  testsupport::write_file(path, big);
  memory_init(path.c_str());
  EXPECT_EQ(psx_read_word(0xBFC7FFFC), word_at(big, 0x7FFFC));
  uint32_t sum = 0;
  for (size_t i = 0; i < PSX_BIOS_SIZE; i += 4)
    sum += word_at(big, i);
  EXPECT_EQ(memory_get_bios_checksum(), sum);
}

// ---- VBlank through the device scheduler --------------------------------------------------

std::vector<uint64_t> g_vblanks;

TEST(VBlank, CadenceOverSeveralFramesThroughTheScheduler) {
  for (uint32_t period : {PSX_VBLANK_CYCLES, PSX_VBLANK_CYCLES_PAL}) {
    SCOPED_TRACE(period);
    vblank_cycles = period;
    psx_cycles_reset_for_boot();
    interrupts_init();
    g_vblanks.clear();
    psx_set_midframe_audio_pump([] { g_vblanks.push_back(psx_cycle_count); });
    i_mask = 1;
    psx_devices_service_to_now();
    // Uneven charges, as translated code makes them; the scheduler stops at each VBlank.
    for (uint64_t spent = 0; spent < 4ull * period + 5;) {
      const uint32_t n = 1 + (uint32_t)(spent % 97);
      psx_advance_cycles(n);
      spent += n;
    }
    psx_set_midframe_audio_pump(nullptr);
    EXPECT_EQ(g_vblanks, (std::vector<uint64_t>{period, 2ull * period, 3ull * period, 4ull * period}));
    EXPECT_EQ(g_vblank_raise_count, 4u);
    EXPECT_EQ(i_stat & 1u, 1u);
    psx_write_word(0x1F801070, ~1u); // acknowledged by writing a zero
    EXPECT_EQ(i_stat & 1u, 0u);
  }
  vblank_cycles = PSX_VBLANK_CYCLES;
  i_mask = 0;
}

}  // namespace
