// Code integrity against the runtime library: kernel-body verdicts checked against a synthetic
// ROM, cached and dropped by stores, dirty-RAM pages and the rules of native execution, the game's
// text image, and the overlay watch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "ramcode/dirty_ram.h"
#include "tests/support/test_support.h"
#include "tests/support/switches.h"

namespace {

// Asks the runtime whether translated code may still run at an address, after stores, direct edits
// to RAM, marks, blesses and restores have changed what lies there. A fixture loads a patterned
// ROM, copies its kernel part into RAM and installs a small table of bodies, so a verdict of 1
// means the RAM bytes equal the ROM bytes. Tests then alter RAM through the bus, which tracks the
// write, or through the raw pointer, which does not, and read back verdicts, page bitmaps and
// generation counters. Counters can run on from earlier work, so many checks compare with a value
// taken first.
constexpr uint32_t kRomKernel = 0x1E000; // where the synthetic ROM keeps its kernel
// The end is exclusive: the window spans 0x400 bytes, and a question about 0x900 itself is
// refused.
constexpr uint32_t kWinLo = 0x500, kWinHi = 0x900;

// Bodies sorted by key; two keys share the first body.
const PsxBiosKernelBody kBodies[] = {
    {0x500, 0x500, 0x600}, {0x540, 0x500, 0x600}, {0x600, 0x600, 0x700}, {0x700, 0x700, 0x900}};

// Holds the ROM shared by a whole suite and rebuilds the runtime's global state for each test. RAM
// address a in the window matches ROM offset 0x1E000 + (a - 0x500), so 0x650 is compared with
// offset 0x1E150.
class Integrity : public ::testing::Test {
 protected:
  // Runs once per suite, and again for the suite derived from this fixture, so the static members
  // are filled anew each time.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    std::vector<uint8_t> rom(PSX_BIOS_SIZE);
    // The product alone repeats after 256 bytes; adding i >> 9 changes the pattern from one
    // 512-byte block to the next, so bytes taken from a wrong offset are more likely to show as a
    // difference.
    for (size_t i = 0; i < rom.size(); ++i)
      rom[i] = (uint8_t)(i * 7 + (i >> 9));
    // The same bytes are kept in memory and written to disk: the file feeds the runtime, the
    // vector feeds the kernel copy in RAM, and a clean verdict needs both to agree.
    rom_ = rom;
    testsupport::write_file(dir_->file("k.rom"), rom);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Null leaves a switch unset. A leftover "0" for the first one would turn the expected
    // verdicts of 1 into 0.
    testsupport::set_switch("PSX_KERNEL_BLESS", nullptr);
    testsupport::set_switch("PSX_FORCE_INTERP", nullptr);
    testsupport::set_switch("PSX_SHELLWIN_INTERP", nullptr);
    memory_init(dir_->file("k.rom").c_str());
    psx_bios_image = PsxBiosImage{};
    psx_bios_image.kernel_window_start = kWinLo;
    psx_bios_image.kernel_window_end = kWinHi;
    psx_bios_image.kernel_rom_offset = kRomKernel;
    psx_bios_kernel_bodies = kBodies;
    psx_bios_kernel_body_count = 4;
    // The BIOS's kernel copy.
    std::memcpy(memory_get_ram_ptr() + kWinLo, rom_.data() + kRomKernel, kWinHi - kWinLo);
    // With the text starting right at 64 KiB there is no gap between the low area and the text.
    // Addresses from the floor upward count as dirty without any mark.
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
  }
  void TearDown() override {
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_image = PsxBiosImage{};
    // The on/off decision is latched until this call, so it has to be dropped along with the table
    // and window it was made for.
    psx_kernel_bless_reset_for_boot();
  }
  static KernelBlessStats stats() {
    KernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    return s;
  }
  static testsupport::TempDir *dir_;
  static std::vector<uint8_t> rom_;
};

testsupport::TempDir *Integrity::dir_;
std::vector<uint8_t> Integrity::rom_;

// ---- kernel bodies ------------------------------------------------------------------------

TEST_F(Integrity, CleanVerdictIsCachedUntilTheBodyIsWritten) {
  // The verify and hit counts are read as differences from this snapshot, whereas clean and
  // entries describe the present state.
  const KernelBlessStats s0 = stats();
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  KernelBlessStats s = stats();
  EXPECT_EQ(s.entries, 4u);
  EXPECT_EQ(s.clean, 2u);
  // Three questions cost two comparisons: 0x540 is compared once and then answered from its
  // verdict, while 0x500 is compared separately although it covers the same bytes.
  EXPECT_EQ(s.verifies - s0.verifies, 2u); // one comparison per entry, then the cached verdict
  EXPECT_EQ(s.native_hits - s0.native_hits, 3u);

  psx_write_word(0x80001000, 1); // outside every body: verdicts stay
  EXPECT_EQ(stats().invalidations, s.invalidations);
  const uint8_t same = memory_get_ram_ptr()[0x5F0];
  psx_write_byte(0x800005F0, same); // inside the first body, even with the same byte
  // One stored byte drops two verdicts, because keys 0x500 and 0x540 both cover 0x500 to 0x5FF.
  // The store counts even when the value is unchanged: tracking goes by address, not by content.
  EXPECT_EQ(stats().invalidations - s.invalidations, 2u);
  EXPECT_EQ(stats().clean, 0u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  EXPECT_EQ(stats().verifies - s.verifies, 1u); // compared again
}

TEST_F(Integrity, DivergedBodyStaysInterpretedUntilWrittenAgain) {
  uint8_t *ram = memory_get_ram_ptr();
  const uint8_t orig = ram[0x650];
  ram[0x650] ^= 0xFF; // a direct write: no tracking
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
  EXPECT_EQ(stats().mismatch, 1u);
  // The bytes match the ROM again, but the raw pointer tells nobody, so the refusal stays until
  // the tracked store of the same byte drops it.
  ram[0x650] = orig;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0); // the verdict holds
  psx_write_byte(0x80000650, orig);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
  EXPECT_EQ(stats().mismatch, 0u);
  EXPECT_EQ(stats().clean, 1u);
}

TEST_F(Integrity, OnlyKeysOfTheTableInsideTheWindowRunNatively) {
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x504), 0); // inside the window, not a key
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x900), 0); // past the window
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FC), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
}

TEST_F(Integrity, SwitchedOffEveryKernelBodyIsInterpreted) {
  // This must come before the first question of the test, since that question fixes the decision
  // for the rest of the boot.
  testsupport::set_switch("PSX_KERNEL_BLESS", "0");
  for (const PsxBiosKernelBody &b : kBodies)
    EXPECT_EQ(psx_kernel_bless_dispatchable(b.key), 0);
  testsupport::set_switch("PSX_KERNEL_BLESS", nullptr);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0); // decided once per boot
  psx_kernel_bless_reset_for_boot();
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
}

TEST_F(Integrity, EmptyWindowIsOffAndAWindowPastTheRomIsFatal) {
  psx_bios_image.kernel_window_end = kWinLo;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
  // The empty window has already been judged, so the new window and offset are looked at only
  // after a reset.
  psx_kernel_bless_reset_for_boot();
  psx_bios_image.kernel_window_end = kWinHi;
  psx_bios_image.kernel_rom_offset = 0x7FF00;
  testsupport::set_switch("PSX_KERNEL_BLESS", "0"); // fatal even when switched off
  // The kernel would end at 0x7FF00 + 0x400 = 0x80300, past the ROM's 0x80000 bytes. The death
  // test runs the call in a child process, so the exit does not end the other tests.
  EXPECT_EXIT(psx_kernel_bless_dispatchable(0x500), ::testing::ExitedWithCode(1),
              "^FATAL: psx_bios_image kbless window \\[0x7FF00,\\+0x400\\) exceeds the 524288-byte ROM\n$");
  testsupport::set_switch("PSX_KERNEL_BLESS", nullptr);
}

TEST_F(Integrity, MarkingCodeDropsEveryVerdictAndMarksPages) {
  for (const PsxBiosKernelBody &b : kBodies)
    ASSERT_EQ(psx_kernel_bless_dispatchable(b.key), 1);
  const uint64_t inv = stats().invalidations;
  const uint32_t gen = g_dirty_ram_code_gen;
  // Four bytes inside one body are enough to drop all four verdicts, unlike a plain store, which
  // goes by the body it hits. Page 0 is marked as well.
  dirty_ram_mark_executable_range(0x600, 4);
  EXPECT_EQ(stats().clean, 0u);
  EXPECT_EQ(stats().invalidations - inv, 4u);
  EXPECT_EQ(dirty_ram_get_bitmap(), 1u);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);

  // Page 0 is still marked here, yet the bodies pass again: a kernel verdict rests on the
  // comparison with the ROM, not on the page's mark.
  for (const PsxBiosKernelBody &b : kBodies)
    ASSERT_EQ(psx_kernel_bless_dispatchable(b.key), 1);
  psx_kernel_bless_note_range(0x900, 0x100); // beside the window
  EXPECT_EQ(stats().clean, 4u);
  psx_kernel_bless_note_range(0, 0x200000); // a snapshot's RAM
  EXPECT_EQ(stats().clean, 0u);
  psx_kernel_bless_note_range(0x8FF, 0); // empty: nothing
}

// ---- dirty-RAM pages ------------------------------------------------------------------------

TEST_F(Integrity, MarkedRangesSetTheirPages) {
  struct Row {
    uint32_t off, len;
    std::vector<uint32_t> pages;
  };
  // The rows cover clipping at the end of RAM, a two-byte range across a page border, and an exact
  // page that must not touch its neighbour. In the fourth row, offset plus length wraps in 32 bits
  // to 0x1FFFFB, below the start, and the last page must still be marked.
  const Row rows[] = {{0x1FF000, 0x2000, {511}},
                      {0x0FFF, 2, {0, 1}},
                      {0x50000, 0x1000, {0x50}},
                      {0x1FFFFC, 0xFFFFFFFF, {511}},
                      {0x200000, 4, {}},
                      {0x3000, 0, {}}};
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.off << "+" << r.len);
    // Marks add up, so each row needs an empty bitmap to show its own pages alone.
    dirty_ram_reset_for_boot();
    dirty_ram_mark_executable_range(r.off, r.len);
    std::vector<uint32_t> got;
    // The 2 MiB of RAM make 512 pages of 4 KiB, one bit each: page 0x50 is bit 16 of word 2.
    for (uint32_t p = 0; p < 512; ++p)
      if (dirty_ram_get_bitmap_word(p / 32) >> (p % 32) & 1)
        got.push_back(p);
    EXPECT_EQ(got, r.pages);
  }
  EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
}

TEST_F(Integrity, WhatMayRunNatively) {
  dirty_ram_mark_executable_range(0x50000, 4);
  dirty_ram_mark_executable_range(0x8000, 4);
  struct Row {
    uint32_t off;
    int dirty;
  };
  // The first two rows are dirty by position, at or above the floor, and 0x50000 and 0x8000 by
  // their marks. Marks work by page, so 0x51000 and 0x9000 stay clean, and an offset past RAM is
  // not dirty.
  const Row rows[] = {{0x98000, 1}, {0x1FFFFC, 1}, {0x50000, 1}, {0x51000, 0}, {0x8000, 1}, {0x9000, 0},
                      {0x200000, 0}, {0x0, 0},     {0x10000, 0}};
  for (const Row &r : rows)
    EXPECT_EQ(dirty_ram_is_dirty(r.off), r.dirty) << std::hex << r.off;
  EXPECT_EQ(dirty_ram_text_native_ok(0x200000), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x51000), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x50000), 0);

  g_text_image_lo = 0x20000; // between the kernel area and the game's text: dirty
  // Nothing marked 0x18000; it is dirty because it lies from 64 KiB up but below the new start of
  // the text. 0x9000 is in the low area and still goes by its mark.
  EXPECT_EQ(dirty_ram_is_dirty(0x18000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x9000), 0);

  testsupport::set_switch("PSX_FORCE_INTERP", "1");
  testsupport::set_switch("PSX_SHELLWIN_INTERP", "yes");
  // The reset also clears the marks set above, so the answer for 0x30000 comes from the switches
  // and not from a page.
  dirty_ram_reset_for_boot(); // the switches are read again after a boot
  EXPECT_EQ(dirty_ram_is_dirty(0x30000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x9000), 0);
  testsupport::set_switch("PSX_FORCE_INTERP", nullptr);
  testsupport::set_switch("PSX_SHELLWIN_INTERP", nullptr);
}

TEST_F(Integrity, StoresToTheFirst64KiBMarkTheirPage) {
  const uint32_t gen = g_dirty_ram_code_gen;
  psx_write_half(0x80003002, 1);
  psx_write_byte(0x80003003, 1); // already marked: no new generation
  psx_write_word(0x80010000, 1); // past the first 64 KiB: not code by itself
  // Word 0 covers addresses up to 0x1FFFF, so this equality also shows that the store at 0x10000
  // left page 16 unmarked.
  EXPECT_EQ(dirty_ram_get_bitmap(), 1u << 3);
  EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0u);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

TEST_F(Integrity, GameStartTrustsTheTextAgain) {
  // The range ends at 0xA0000 and marks pages 0x08 to 0x9F. Clearing takes away 0x10 to 0x97,
  // which leaves pages 8 to 15 in word 0 and pages 0x98 to 0x9F as the top byte of word 4.
  dirty_ram_mark_executable_range(0x8000, 0x98000);
  const uint32_t before = g_dirty_ram_code_gen;
  dirty_ram_clear_image_baseline();
  EXPECT_EQ(g_dirty_ram_code_gen, before + 1) << "verdicts kept with the generation see the cleared pages";
  EXPECT_EQ(dirty_ram_get_bitmap(), 0x0000FF00u); // below 64 KiB stays marked
  EXPECT_EQ(dirty_ram_get_bitmap_word(3), 0u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(4), 0xFF000000u); // from the floor's page on
  const uint32_t words[3] = {1, 2, 3};
  const uint32_t gen = g_dirty_ram_code_gen;
  dirty_ram_set_bitmap_words(words, 3);
  EXPECT_EQ(dirty_ram_get_bitmap_word(2), 3u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(4), 0xFF000000u); // words past count keep their value
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

// ---- the game's text image ----------------------------------------------------------------

class TextImage : public Integrity {
 protected:
  // RAM receives the image before registration, so each test starts with live bytes equal to the
  // reference. The static array outlives a test, so its pattern is written afresh each time.
  void SetUp() override {
    Integrity::SetUp();
    for (size_t i = 0; i < sizeof image_; ++i)
      image_[i] = (uint8_t)(i ^ 0x3C);
    std::memcpy(memory_get_ram_ptr() + kLo, image_, sizeof image_);
    ASSERT_EQ(dirty_ram_register_text_image(kLo, image_, sizeof image_), kLo + 0x3000);
  }
  static constexpr uint32_t kLo = 0x10000;
  // Registered images are used in place for the rest of the run: static storage.
  static uint8_t image_[0x3000];
};

uint8_t TextImage::image_[0x3000];

TEST_F(TextImage, StoresOfTheImagesOwnBytesLeaveItUnmodified) {
  uint32_t same;
  std::memcpy(&same, image_ + 0x104, 4);
  psx_write_word(0x80010104, same);
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
  psx_write_word(0x80011104, ~same);
  // Bits are numbered by page of RAM, not of the image: 0x11104 is page 0x11. Page 0x10 has no bit
  // because the first store wrote the bytes already there.
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x11);
  EXPECT_EQ(dirty_ram_text_native_ok(0x10104), 1); // an unmodified page needs no comparison
}

TEST_F(TextImage, AModifiedPageIsComparedAndBlockedWhenItDiffers) {
  const uint64_t blocked = dirty_ram_text_native_blocked();
  psx_write_byte(0x80011110, 0xEE);
  // The order of these questions matters. The store hit 0x11110, outside the 256 bytes from
  // 0x11000, so this one passes; the next compares 0x11100 to 0x111FF, finds 0xEE where the image
  // has 0x2C, and marks the page diverged. From then on 0x11000 is refused too.
  EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1); // its 256 bytes still match
  EXPECT_EQ(dirty_ram_text_native_ok(0x11100), 0);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 1u << 0x11);
  EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0); // the whole page now
  EXPECT_EQ(dirty_ram_text_native_blocked() - blocked, 2u);

  // The text translation blesses what it wrote.
  EXPECT_NE(dirty_ram_text_bless(0x80011110, memory_get_ram_ptr() + 0x11110, 1), 0);
  // The first bless took the live byte into the reference, so a second one finds nothing to change
  // and returns 0.
  EXPECT_EQ(dirty_ram_text_bless(0x80011110, memory_get_ram_ptr() + 0x11110, 1), 0);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x11100), 1);
  EXPECT_EQ(dirty_ram_text_bless(0x80020000, memory_get_ram_ptr(), 4), 0); // outside the image

  dirty_ram_text_guard_resync_after_restore();
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
}

TEST_F(TextImage, RangeListsAreComparedExactlyWhenAPageIsInDoubt) {
  const uint64_t blocked = dirty_ram_text_native_blocked();
  // A list holds pairs of address and length, and the count is in pairs. One empty range refuses
  // the whole list, even with a good range after it, and counts as one block.
  const uint32_t zero_first[] = {0x80010000, 0, 0x80010000, 16};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(zero_first, 2), 0);
  EXPECT_EQ(dirty_ram_text_native_blocked() - blocked, 1u);

  // Addresses may carry segment bits or not, and the second range ends exactly at the image's end,
  // 0x13000. The list after it reaches 0x13100 and is refused.
  const uint32_t good[] = {0x80010000, 0x100, 0x00012000, 0x1000};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(good, 2), 1);
  const uint32_t past[] = {0x80012F00, 0x200};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(past, 1), 0);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);

  psx_write_byte(0x80012345, 0x99);
  const uint32_t hit[] = {0x80012300, 0x100};
  uint64_t total0 = 0;
  dirty_ram_text_exact_mismatch_stats(&total0, nullptr);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(hit, 1), 0);
  uint64_t total = 0;
  TextExactMismatch last{};
  dirty_ram_text_exact_mismatch_stats(&total, &last);
  EXPECT_EQ(total - total0, 1u);
  EXPECT_EQ(last.range_lo, 0x12300u);
  EXPECT_EQ(last.range_len, 0x100u);
  // The report gives the physical address of the differing byte, without the segment bits of the
  // store.
  EXPECT_EQ(last.mismatch_addr, 0x12345u);
  EXPECT_EQ(last.live, 0x99u);
  EXPECT_EQ(last.ref, (uint32_t)image_[0x2345]);
  // A refused range list does not condemn its page: the same page passes for a range whose bytes
  // are equal, unlike the page question after a divergence.
  const uint32_t other[] = {0x80012000, 0x100}; // same page, equal bytes: accepted after comparing
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(other, 1), 1);
}

// Verdicts on the text are kept while the guard's generation stays: every store into the image's
// range moves it (even one of the image's own bytes), a store beside it does not; so do a bless
// that changes the image, a restore and a new image.
TEST_F(TextImage, EveryChangeTheGuardCouldSeeMovesItsGeneration) {
  uint32_t same;
  std::memcpy(&same, image_ + 0x104, 4);
  const struct {
    const char *what;
    void (*act)(uint32_t);
    bool moves;
  } cases[] = {
      {"word of the image's own bytes", [](uint32_t w) { psx_write_word(0x80010104, w); }, true},
      {"byte", [](uint32_t) { psx_write_byte(0x80012FFF, 1); }, true},
      {"half-word, uncached view", [](uint32_t) { psx_write_half(0xA0011000, 1); }, true},
      {"word below the image", [](uint32_t) { psx_write_word(0x8000FFFC, 1); }, false},
      {"word past its end", [](uint32_t) { psx_write_word(0x80013000, 1); }, false},
      {"the stack", [](uint32_t) { psx_write_word(0x801FFF00, 1); }, false},
      {"a bless that changes the image", [](uint32_t) { dirty_ram_text_bless(0x80011000, memory_get_ram_ptr() + 0x11000, 2); }, true},
      {"a bless of the same bytes", [](uint32_t) { dirty_ram_text_bless(0x80011000, memory_get_ram_ptr() + 0x11000, 2); }, false},
      {"a restore", [](uint32_t) { dirty_ram_text_guard_resync_after_restore(); }, true},
      {"a new image", [](uint32_t) { dirty_ram_register_text_image(kLo, image_, sizeof image_); }, true},
  };
  // The cases share state and must run in this order: the half-word store makes 0x11000 differ
  // from the image, the first bless takes that difference over, and the second then has nothing to
  // change. The generation is therefore read anew before each.
  for (const auto &k : cases) {
    const uint64_t gen = g_text_guard_gen;
    k.act(same);
    EXPECT_EQ(g_text_guard_gen != gen, k.moves) << k.what;
  }
}

// ---- overlay watch --------------------------------------------------------------------------

TEST_F(Integrity, OverlayWatchCountsWritesPerPage) {
  // Whole pages are watched: the range ends at 0x417FF, but the store at 0x41FFF below still
  // counts.
  overlay_watch_set_range(0x40800, 0x1000); // pages 0x40 and 0x41
  const uint32_t g0 = overlay_watch_pagegen_sum(0x40000, 0x2000);
  psx_write_word(0x80040004, 1);
  psx_write_byte(0x80041FFF, 1);
  psx_write_word(0x80042000, 1); // not watched
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), g0 + 2);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x42000, 0x1000), 0u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 4), 0u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0), 0u);
  // One byte is enough to stop watching page 0x41. Its earlier count stays in the sum, while the
  // next store there adds nothing.
  overlay_watch_clear_range(0x41000, 1);
  psx_write_byte(0x80041000, 1);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), g0 + 2);

  for (const PsxBiosKernelBody &b : kBodies)
    ASSERT_EQ(psx_kernel_bless_dispatchable(b.key), 1);
  overlay_watch_invalidate_after_ram_restore(); // every page a new generation, verdicts unknown
  // The restore adds one to both pages, including 0x41, which is no longer watched: two stores
  // plus two pages make g0 + 4.
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), g0 + 4);
  EXPECT_EQ(stats().clean, 0u);
  // The watch is global state, so it is lifted from all of RAM before the next test.
  overlay_watch_clear_range(0, 0x200000);
}

}  // namespace
