// Memory-card image files: creation, loading, flushing, formatting and the launcher's summary.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "core/sio/memcard.h"
#include "platform/platform.h"
#include "tests/core/sio/card_files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using sio_test::read_file;
using sio_test::write_file;

// Exercises memory-card slots and card files against real files in a directory made fresh for each
// test. The fixture creates that directory, init binds both slots to it, and the tests then
// compare what a slot reports (presence, dirty flag, frame contents) with the bytes on disk. Slot
// state lives in the card module rather than in the fixture, so init has to run before a test
// touches a slot, while the summary and formatting calls work on plain paths and need no init. The
// image built here is the reference for what a newly created card must contain, byte for byte.
Bytes formatted() {
  Bytes img(MEMCARD_SIZE);
  memcard_format(img.data());
  return img;
}

class Memcard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sio_test::fresh_test_dir("ferrule-memcard-");
    fs::create_directories(dir_);
  }
  // Armed write failures are held outside the fixture, so they are cleared here; otherwise a test
  // that stops early could make the next test's card creation fail.
  void TearDown() override {
    plat_test_fail_file_writes(0, 0);
    fs::remove_all(dir_);
  }
  // A null path makes a slot use card1.mcd or card2.mcd inside dir_. dir_ is read at the time of
  // the call, so a test may change it first, and calling init again binds the slots afresh.
  void init(int enable1 = 1, int enable2 = 1, const char *path1 = nullptr) {
    const MemcardSlotConfig slots[2] = {{path1, enable1}, {nullptr, enable2}};
    memcard_init_slots(dir_.c_str(), slots);
  }
  fs::path dir_;
};

TEST_F(Memcard, FormattedImage) {
  Bytes img = formatted();
  EXPECT_EQ(img[0], 'M');
  EXPECT_EQ(img[1], 'C');
  // Byte 127 of a frame is the XOR of the bytes before it. Here only the two letters count: 0x4D ^
  // 0x43 = 0x0E.
  EXPECT_EQ(img[127], 0x0E);
  EXPECT_EQ(img[8064], 'M') << "frame 63 copies frame 0";
  EXPECT_EQ(img[8065], 'C');
  // A free directory frame starts with 0xA0 and holds a two-byte 0xFF link at byte 8. The two 0xFF
  // bytes cancel in the XOR, so the checksum equals the first byte.
  for (int f = 1; f <= 15; f++) {
    EXPECT_EQ(img[f * 128], 0xA0) << "directory frame " << f;
    EXPECT_EQ(img[f * 128 + 127], 0xA0);
    EXPECT_EQ(img[f * 128 + 8], 0xFF);
  }
  // The 0xFF bytes of these frames come in pairs and cancel out, which is why the checksum is 0x00
  // and not 0xFF.
  for (int f = 16; f <= 35; f++) {
    EXPECT_EQ(img[f * 128], 0xFF) << "broken-frame list " << f;
    EXPECT_EQ(img[f * 128 + 127], 0x00);
  }
  EXPECT_EQ(img[40 * 128], 0x00);
  // Frame 64 starts at byte 8192, the first byte after the directory block. Save data is filled
  // with 0xFF, unlike the unused directory frame 40 above.
  EXPECT_EQ(img[64 * 128], 0xFF);
  EXPECT_EQ(img[MEMCARD_SIZE - 1], 0xFF);
}

TEST_F(Memcard, MissingCardsAreCreatedFormattedInANewFolder) {
  // Neither a nor a/b exists yet, so init has to create both levels before it can write the cards.
  dir_ /= "a/b";
  init();
  EXPECT_TRUE(memcard_is_present(0));
  EXPECT_TRUE(memcard_is_present(1));
  EXPECT_EQ(read_file(dir_ / "card1.mcd"), formatted());
  EXPECT_EQ(read_file(dir_ / "card2.mcd"), formatted());
  fs::remove_all(dir_.parent_path());
}

TEST_F(Memcard, ExistingCardIsLoadedNotReplaced) {
  Bytes img = formatted();
  // Marks byte 643, byte 3 of frame 5, so that a card formatted anew would be noticed. The frame's
  // checksum is not updated, and loading accepts the image all the same.
  img[5 * 128 + 3] = 0x77;
  write_file(dir_ / "card1.mcd", img);
  init();
  uint8_t frame[128];
  ASSERT_EQ(memcard_read_sector(0, 5, frame), 0);
  EXPECT_EQ(frame[3], 0x77);
  EXPECT_FALSE(memcard_is_dirty(0));
}

TEST_F(Memcard, FilesThatAreNotCardsLeaveTheSlotEmptyAndUntouched) {
  struct Case {
    const char *what;
    size_t size;
  };
  // Loading takes exactly MEMCARD_SIZE bytes, so the sizes sit one byte on either side of it, plus
  // zero.
  for (const Case &c : {Case{"one byte short", MEMCARD_SIZE - 1}, Case{"one byte long", MEMCARD_SIZE + 1},
                        Case{"empty", 0}}) {
    SCOPED_TRACE(c.what);
    const Bytes junk(c.size, 0x5A);
    write_file(dir_ / "card1.mcd", junk);
    init();
    EXPECT_FALSE(memcard_is_present(0));
    // A flush has to skip an absent slot; if it wrote one out, the user's file would be replaced
    // by card data.
    memcard_flush_all();
    EXPECT_EQ(read_file(dir_ / "card1.mcd"), junk);
  }
}

TEST_F(Memcard, UnreadableCardFileIsNotReplaced) {
  fs::create_directories(dir_ / "card1.mcd"); // exists, but cannot be read as a file
  init();
  EXPECT_FALSE(memcard_is_present(0));
  EXPECT_TRUE(fs::is_directory(dir_ / "card1.mcd"));
  // A slot that fails to load does not stop the other one from being set up.
  EXPECT_TRUE(memcard_is_present(1));
}

TEST_F(Memcard, DisabledCardLeavesItsFileAlone) {
  const Bytes junk(100, 1);
  write_file(dir_ / "mine.mcd", junk);
  // Covers both kinds of disabled slot: the first names an existing file, which is not touched,
  // and the second has no file, and none is created.
  init(0, 0, (dir_ / "mine.mcd").c_str());
  EXPECT_FALSE(memcard_is_present(0));
  EXPECT_FALSE(fs::exists(dir_ / "card2.mcd"));
  EXPECT_EQ(read_file(dir_ / "mine.mcd"), junk);
}

TEST_F(Memcard, FrameAccessChecks) {
  init(1, 0);
  uint8_t frame[128] = {};
  // A card has 1024 frames of 128 bytes, so 1023 is the last valid number and 1024 is the first
  // one refused.
  EXPECT_EQ(memcard_read_sector(0, 1024, frame), -1);
  EXPECT_EQ(memcard_write_sector(0, 1024, frame), -1);
  EXPECT_EQ(memcard_read_sector(1, 0, frame), -1) << "absent card";
  EXPECT_EQ(memcard_read_sector(2, 0, frame), -1);
  EXPECT_EQ(memcard_write_sector(0, 1023, frame), 0);
  EXPECT_TRUE(memcard_is_dirty(0));
}

TEST_F(Memcard, FlushFailureAtEveryStepKeepsTheOldFile) {
  // The second slot stays disabled so that card1.mcd is the only entry in the folder; the
  // directory count in the loop relies on that.
  init(1, 0);
  const Bytes before = read_file(dir_ / "card1.mcd");
  uint8_t frame[128];
  std::fill(frame, frame + 128, 0x42);
  for (int step : {PLAT_WRITE_FAIL_OPEN, PLAT_WRITE_FAIL_HALFWAY, PLAT_WRITE_FAIL_FLUSH, PLAT_WRITE_FAIL_RENAME}) {
    SCOPED_TRACE(step);
    memcard_write_sector(0, 100, frame);
    // Arms a single failure at this step, which the flush below uses up. The dirty flag must
    // survive the failure, because it is what makes a later flush try again.
    plat_test_fail_file_writes(step, 1);
    EXPECT_EQ(memcard_flush(0), -1);
    EXPECT_TRUE(memcard_is_dirty(0));
    EXPECT_EQ(read_file(dir_ / "card1.mcd"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file is left";
  }
  // No failure is armed any more, so the frame still held in memory reaches the file at byte 12800
  // (100 * 128).
  memcard_flush_all();
  EXPECT_FALSE(memcard_is_dirty(0));
  EXPECT_EQ(read_file(dir_ / "card1.mcd")[100 * 128], 0x42);
}

// The exit writes what the game saved last; when that write fails too, the exit says the card
// was not saved (the earlier message promised a retry that no longer comes).
TEST_F(Memcard, TheExitWritesTheCardOrSaysItWasNotSaved) {
  init(1, 0);
  uint8_t frame[128];
  std::fill(frame, frame + 128, 0x42);
  // The statement runs in a child process, so its frame write and any failure it arms stay out of
  // this process; only the file on disk is shared. The pattern "^$" demands that a successful exit
  // prints nothing to stderr.
  EXPECT_EXIT(
      {
        memcard_write_sector(0, 100, frame);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(read_file(dir_ / "card1.mcd")[100 * 128], 0x42);
  // A new value tells the two children apart: if the second one's write got through, the file
  // would hold 0x43 instead of 0x42.
  std::fill(frame, frame + 128, 0x43);
  // The failure count of 100 outlasts the first attempt, so the write made during the exit fails
  // as well and both messages appear in order.
  EXPECT_EXIT(
      {
        memcard_write_sector(0, 100, frame);
        plat_test_fail_file_writes(PLAT_WRITE_FAIL_RENAME, 100);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "retrying later\nmemcard: card 1 was not saved: .*card1\\.mcd could not be written before the exit\n$");
  EXPECT_EQ(read_file(dir_ / "card1.mcd")[100 * 128], 0x42);
}

TEST_F(Memcard, FormatterCreatesOnlyNewFilesUnlessAskedToReplace) {
  const fs::path p = dir_ / "new.mcd";
  EXPECT_EQ(trellis_memcard_format_file(p.c_str()), 0);
  EXPECT_EQ(read_file(p), formatted());
  const Bytes save(MEMCARD_SIZE, 0x33);
  write_file(p, save);
  EXPECT_EQ(trellis_memcard_format_file(p.c_str()), -1);
  EXPECT_EQ(read_file(p), save) << "an existing card is never formatted over";
  // The second argument permits replacing an existing file; the plain formatter above refuses to.
  EXPECT_EQ(memcard_write_formatted_file(p.c_str(), 1), 0);
  EXPECT_EQ(read_file(p), formatted());
  EXPECT_EQ(trellis_memcard_format_file(""), -1);
  EXPECT_EQ(trellis_memcard_format_file(nullptr), -1);
  plat_test_fail_file_writes(PLAT_WRITE_FAIL_HALFWAY, 1);
  EXPECT_EQ(trellis_memcard_format_file((dir_ / "other.mcd").c_str()), -1);
  EXPECT_FALSE(fs::exists(dir_ / "other.mcd")) << "a failed format leaves no partial card";
}

TEST_F(Memcard, Summary) {
  MemcardSummary s;
  // A missing file is an ordinary answer, not an error: the call returns 0 with exists cleared and
  // total_blocks still filled in. A null result pointer is what gives -1.
  EXPECT_EQ(memcard_summary_path((dir_ / "none.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.exists, 0);
  EXPECT_EQ(s.total_blocks, 15);
  EXPECT_EQ(memcard_summary_path("x", nullptr), -1);

  Bytes img = formatted();
  write_file(dir_ / "f.mcd", img);
  ASSERT_EQ(memcard_summary_path((dir_ / "f.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.exists, 1);
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.used_blocks, 0);
  EXPECT_EQ(s.bytes_read, (int64_t)MEMCARD_SIZE);
  EXPECT_GT(s.mtime, 1600000000);

  // Byte 128 is the state byte of directory frame 1, and byte 256 that of frame 2. Frame n
  // describes block n, while used[] counts from 0, so these two set used[0] and used[1].
  img[128] = 0x51;
  img[256] = 0x52;
  write_file(dir_ / "u.mcd", img);
  ASSERT_EQ(memcard_summary_path((dir_ / "u.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.used_blocks, 2);
  EXPECT_EQ(s.used[0], 1);
  EXPECT_EQ(s.used[1], 1);
  EXPECT_EQ(s.used[2], 0);

  // A file of the wrong size still exists; it is reported as not valid, with the number of bytes
  // really read.
  write_file(dir_ / "short.mcd", Bytes(1000, 'M'));
  ASSERT_EQ(memcard_summary_path((dir_ / "short.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.exists, 1);
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.bytes_read, 1000);
}

TEST_F(Memcard, SummaryAcceptsWhatLoadingAccepts) {
  // A formatted card followed by another 128 KiB: loading refuses it, so the summary does too.
  Bytes twice = formatted();
  twice.insert(twice.end(), twice.begin(), twice.end());
  write_file(dir_ / "card1.mcd", twice);
  MemcardSummary s;
  // The first half alone would pass as a good card, so a summary that stopped reading after
  // MEMCARD_SIZE bytes would wrongly call this file valid.
  ASSERT_EQ(memcard_summary_path((dir_ / "card1.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.exists, 1);
  EXPECT_EQ(s.valid, 0);
  init(1, 0);
  EXPECT_EQ(memcard_is_present(0), 0);
  EXPECT_EQ(read_file(dir_ / "card1.mcd").size(), 2 * MEMCARD_SIZE);

  // A FIFO is neither read (which would block) nor taken for a card.
  ASSERT_EQ(mkfifo((dir_ / "fifo.mcd").c_str(), 0600), 0);
  ASSERT_EQ(memcard_summary_path((dir_ / "fifo.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.exists, 1);
  EXPECT_EQ(s.valid, 0);
  init(1, 0, (dir_ / "fifo.mcd").c_str());
  EXPECT_EQ(memcard_is_present(0), 0);
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.mcd"));
}

TEST_F(Memcard, RebindKeepsACardAlreadyInTheNewFolder) {
  init();
  Bytes mine = formatted();
  mine[128] = 0x51;
  // The import gives slot 0 contents that differ from a formatted card, so the checks below can
  // tell whose card ended up in which folder.
  ASSERT_EQ(memcard_import_raw(0, mine.data()), 0);
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  Bytes theirs = formatted();
  theirs[256] = 0x52;
  write_file(other / "card2.mcd", theirs);

  // Only card2.mcd collides, yet card1 must not move either: the collision check has to cover both
  // slots before anything is written.
  EXPECT_EQ(memcard_rebind_dir(other.c_str(), 0), -1);
  EXPECT_EQ(read_file(other / "card2.mcd"), theirs);
  EXPECT_FALSE(fs::exists(other / "card1.mcd")) << "nothing is rebound when one card would be replaced";
  const char *path = nullptr;
  ASSERT_EQ(memcard_debug_info(0, &path, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(fs::path(path), dir_ / "card1.mcd");

  // Rebinding to the folder the cards are in is no replacement.
  EXPECT_EQ(memcard_rebind_dir(dir_.c_str(), 0), 0);
  EXPECT_EQ(read_file(dir_ / "card1.mcd"), mine);

  // Asked to, it replaces.
  EXPECT_EQ(memcard_rebind_dir(other.c_str(), 1), 0);
  EXPECT_EQ(read_file(other / "card1.mcd"), mine);
  // Slot 1 still held its formatted card, and that is what replaces the other folder's file.
  EXPECT_EQ(read_file(other / "card2.mcd"), formatted());
}

TEST_F(Memcard, ReloadReadsTheBoundFilesAgain) {
  enum File { kWhole, kShort, kMissing, kUnopenable };
  struct Case {
    const char *what;
    File file;
    bool present_after, dirty_after;
    uint8_t frame_after; // byte 0 of frame 100
  };
  // A file that can be read decides the slot's state, even when it is too short to be a card. A
  // file that cannot be opened leaves the card in memory as it was, still dirty, so unsaved data
  // is not lost. frame_after is not looked at when the slot ends up empty.
  const Case cases[] = {
      {"a whole card file", kWhole, true, false, 0x24},
      {"a short file", kShort, false, false, 0},
      {"a missing file", kMissing, true, true, 0x5C},
      {"a file that exists but does not open", kUnopenable, true, true, 0x5C},
  };
  uint8_t frame[128];
  std::fill(frame, frame + 128, 0x5C);
  const fs::path p = dir_ / "other.mcd";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    init(1, 0);
    // Makes the slot dirty with 0x5C, so a card kept in memory differs from both a reloaded one
    // (0x24) and a formatted one.
    memcard_write_sector(0, 100, frame);
    fs::remove_all(p);
    if (c.file == kWhole) {
      Bytes img = formatted();
      img[100 * 128] = 0x24;
      write_file(p, img);
    } else if (c.file == kShort) {
      write_file(p, Bytes(1000, 0x24));
    } else if (c.file == kUnopenable) {
      fs::create_symlink(p.filename(), p); // a link to itself: it exists, but opening it fails
    }
    // Rebinding changes only the path; the reload then reads the file. The two calls together are
    // what each row of the table describes.
    memcard_rebind_paths(p.c_str(), nullptr);
    memcard_reload_bound();
    EXPECT_EQ(memcard_is_present(0), c.present_after ? 1 : 0);
    EXPECT_EQ(memcard_is_dirty(0), c.dirty_after ? 1 : 0);
    uint8_t got[128] = {};
    if (c.present_after) {
      ASSERT_EQ(memcard_read_sector(0, 100, got), 0);
      EXPECT_EQ(got[0], c.frame_after);
    }
    fs::remove_all(p);
  }
}

TEST_F(Memcard, ImportExportAndDebugAccess) {
  init(1, 0);
  Bytes img(MEMCARD_SIZE, 0x99);
  img[0] = 'M';
  img[1] = 'C';
  // An import is written to the file at once, which is why the slot is clean right afterwards. The
  // image has the two header letters but no proper directory, and it is accepted.
  EXPECT_EQ(memcard_import_raw(0, img.data()), 0);
  EXPECT_FALSE(memcard_is_dirty(0));
  EXPECT_EQ(read_file(dir_ / "card1.mcd"), img);
  Bytes out(MEMCARD_SIZE);
  EXPECT_EQ(memcard_export_raw(0, out.data()), 0);
  EXPECT_EQ(out, img);
  EXPECT_EQ(memcard_export_raw(1, out.data()), -1);
  const char *path = nullptr;
  uint8_t hdr[2];
  int32_t present = 0, dirty = 1;
  EXPECT_EQ(memcard_debug_info(0, &path, hdr, &present, &dirty), 0);
  EXPECT_EQ(fs::path(path), dir_ / "card1.mcd");
  EXPECT_EQ(hdr[0], 'M');
  EXPECT_EQ(present, 1);
  EXPECT_EQ(memcard_debug_info(2, nullptr, nullptr, nullptr, nullptr), -1);
  uint8_t buf[16];
  // The read is cut at the end of the card: 16 bytes are asked for, 4 are left. Starting at the
  // end, or on an absent card, gives 0.
  EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_SIZE - 4, 16, buf), 4u);
  EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_SIZE, 16, buf), 0u);
  EXPECT_EQ(memcard_debug_read_buffer(1, 0, 16, buf), 0u);
}

} // namespace
