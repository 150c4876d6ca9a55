// Cue sheets: FILE, TRACK and INDEX lines, name resolution and the record's helpers.
#include "cdrom/cue_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

using FerruleV4::CueSheet;
using FerruleV4::parse_cue_sheet;
using testsupport::TempDir;
namespace fs = std::filesystem;

// The sheet is written into dir because FILE names resolve relative to the sheet's own directory.
// A second call with the same name replaces the first sheet.
CueSheet parse_text(const TempDir &dir, const std::string &text, const std::string &name = "disc.cue") {
  testsupport::write_text(dir.file(name), text);
  return parse_cue_sheet(dir.file(name));
}

// Puts a carriage return before each newline, so one text serves for both kinds of line end.
std::string crlf(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A missing sheet is reported through parsed being false, with empty lists.
TEST(CueSheet, UnreadableFileGivesAnEmptyUnparsedSheet) {
  TempDir dir;
  CueSheet s = parse_cue_sheet(dir.file("missing.cue"));
  EXPECT_FALSE(s.parsed);
  EXPECT_TRUE(s.files.empty());
  EXPECT_TRUE(s.tracks.empty());
  EXPECT_FALSE(s.usable());
}

TEST(CueSheet, DataAndAudioTracksWithIndexPositions) {
  TempDir dir;
  // One byte is enough, since this test asks only whether the file exists and what the sheet says
  // about it.
  testsupport::write_text(dir.file("game.bin"), "x");
  const std::string cue =
      "FILE \"game.bin\" BINARY\n"
      "  TRACK 01 MODE2/2352\n"
      "    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n"
      "    INDEX 00 10:02:00\n"
      "    INDEX 01 10:04:00\n"
      "    INDEX 02 10:05:00\n"
      "    INDEX 01 11:00:00\n";
  // The carriage return must not end up in a name, type or position, so both forms have to give
  // the same record.
  for (const std::string &text : {cue, crlf(cue)}) {
    CueSheet s = parse_text(dir, text);
    ASSERT_TRUE(s.parsed);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "game.bin");
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[0].path, fs::path(dir.file("game.bin")));
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[0].number, 1);
    EXPECT_FALSE(s.tracks[0].audio);
    EXPECT_EQ(s.tracks[0].index01_frames, 0);
    // Distinguishes a track without INDEX 00 from one whose INDEX 00 is at position 0.
    EXPECT_FALSE(s.tracks[0].has_index00);
    EXPECT_EQ(s.tracks[1].number, 2);
    EXPECT_TRUE(s.tracks[1].audio);
    EXPECT_TRUE(s.tracks[1].has_index00);
    // Minutes count 60 * 75 = 4500 frames: 10:02:00 is 45000 + 150.
    EXPECT_EQ(s.tracks[1].index00_frames, 45150);
    // 10:04:00 is 45000 + 300. The INDEX 02 line and the second INDEX 01 at 11:00:00, which would
    // be 49500, leave it unchanged: the first INDEX 01 stands.
    EXPECT_EQ(s.tracks[1].index01_frames, 45300);
    EXPECT_TRUE(s.usable());
  }
}

// One FILE line each: what the sheet takes from it.
TEST(CueSheet, FileLineForms) {
  TempDir dir;
  testsupport::write_text(dir.file("a.bin"), "x");
  // A name with blanks and parentheses, which only the quotes hold together.
  testsupport::write_text(dir.file("My Game (Disc 1).bin"), "x");
  // Rows with added false are checked for leaving no file and no track; their name and binary
  // values are not used.
  struct Case {
    const char *line;
    bool added;
    const char *name;
    bool binary;
  } cases[] = {
      {"FILE \"a.bin\" BINARY", true, "a.bin", true},
      {"file \"a.bin\" binary", true, "a.bin", true},
      {" \t File \"a.bin\" Binary", true, "a.bin", true},
      {"FILE a.bin BINARY", true, "a.bin", true},
      // No blank between the keyword and the quote, or after the closing quote.
      {"FILE\"a.bin\" BINARY", true, "a.bin", true},
      {"FILE\"a.bin\"BINARY", true, "a.bin", true},
      {"file\"My Game (Disc 1).bin\" binary", true, "My Game (Disc 1).bin", true},
      {"FILE \"My Game (Disc 1).bin\" BINARY", true, "My Game (Disc 1).bin", true},
      {"FILE \"a.bin\" WAVE", true, "a.bin", false},
      {"FILE \"a.bin\"", true, "a.bin", false},
      {"FILE \"\" BINARY", false, "", false},
      {"FILE \"a.bin BINARY", false, "", false},
      {"FILE", false, "", false},
      // Only a line's first keyword counts.
      {"CDTEXTFILE \"a.cdt\"", false, "", false},
      {"REM this FILE is fine", false, "", false},
      {"FILEX a.bin BINARY", false, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // Every line is followed by the same good track, so the track list shows whether the FILE line
    // was accepted: a track needs a file to attach to.
    CueSheet s = parse_text(dir, std::string(c.line) + "\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(s.files.size(), c.added ? 1u : 0u);
    if (!c.added) {
      EXPECT_TRUE(s.tracks.empty());
      continue;
    }
    EXPECT_EQ(s.files[0].name, c.name);
    EXPECT_EQ(s.files[0].binary, c.binary);
    EXPECT_EQ(s.has_non_binary_file(), !c.binary);
    // Both named files exist, so among the accepted rows only the file type decides whether the
    // sheet is usable. A missing type counts as non-binary.
    EXPECT_EQ(s.usable(), c.binary);
    EXPECT_EQ(s.tracks.size(), 1u);
  }
}

TEST(CueSheet, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  TempDir dir;
  testsupport::write_text(dir.file("a.bin"), "x");
  // The literal is split after the byte order mark because a hex escape takes in every hex digit
  // that follows; joined, the F of FILE would become part of the last escape.
  CueSheet s = parse_text(dir, "\xEF\xBB\xBF" "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0].name, "a.bin");
  EXPECT_TRUE(s.usable());
  EXPECT_EQ(s.tracks.size(), 1u);
}

// A CDTEXTFILE or REM line mentioning FILE keeps a good cue usable with all its tracks.
TEST(CueSheet, CdTextAndRemarksDoNotEndTracksOrAddFiles) {
  TempDir dir;
  testsupport::write_text(dir.file("d.bin"), "x");
  // The word FILE stands in a remark before the file, in a CDTEXTFILE line and in a remark inside
  // track 1. That last one must not end the track before its INDEX 01 arrives.
  CueSheet s = parse_text(dir,
                          "REM GENRE Game FILE dump\n"
                          "CDTEXTFILE \"d.cdt\"\n"
                          "FILE \"d.bin\" BINARY\n"
                          "  TRACK 01 MODE2/2352\n"
                          "    REM the FILE starts here\n"
                          "    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n"
                          "    INDEX 01 01:00:00\n");
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_TRUE(s.usable());
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_TRUE(s.tracks[1].audio);
  // One minute is 60 * 75 = 4500 frames.
  EXPECT_EQ(s.tracks[1].index01_frames, 4500);
}

// The second track's INDEX 01 at 00:02:00 is 150 frames into t2.bin. The sheet does not add the
// length of t1.bin, so users of these positions must take file_index into account.
TEST(CueSheet, TwoFilesCountPositionsFromTheirOwnStart) {
  TempDir dir;
  testsupport::write_text(dir.file("t1.bin"), "x");
  testsupport::write_text(dir.file("t2.bin"), "x");
  CueSheet s = parse_text(dir,
                          "FILE \"t1.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"t2.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 00 00:00:00\n"
                          "    INDEX 01 00:02:00\n");
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[0].file_index, 0u);
  EXPECT_EQ(s.tracks[1].file_index, 1u);
  EXPECT_EQ(s.tracks[1].index01_frames, 150);
  // The data track is in the second file, so the index follows the track type and not the file
  // order.
  EXPECT_EQ(s.data_file_index(), 1u);

  CueSheet audio_only = parse_text(dir, "FILE \"t1.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  // With no data track the answer falls back to the first file, so 0 alone does not prove that
  // there is data.
  EXPECT_EQ(audio_only.data_file_index(), 0u);
}

// A track enters the list only once a well-formed INDEX 01 completes it, and a new FILE or TRACK
// line drops one still waiting. The expected counts follow from that, for instance 0 when a second
// FILE line stands between TRACK and INDEX.
TEST(CueSheet, IndexLinesOutOfPlaceAreIgnored) {
  TempDir dir;
  testsupport::write_text(dir.file("a.bin"), "x");
  struct Case {
    const char *text;
    size_t tracks;
  } cases[] = {
      {"  INDEX 01 00:00:00\nFILE a.bin BINARY\n", 0},                        // before any FILE
      {"FILE a.bin BINARY\n  INDEX 01 00:00:00\n", 0},                        // before any TRACK
      {"FILE a.bin BINARY\n  TRACK 00 MODE2/2352\n  INDEX 01 00:00:00\n", 0}, // track 0
      {"FILE a.bin BINARY\n  TRACK 01\n  INDEX 01 00:00:00\n", 0},            // TRACK without type
      {"FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n  INDEX 01 00:xx:00\n", 0}, // malformed
      {"FILE a.bin BINARY\n  TRACK 01 MODE2/2352\nFILE a.bin BINARY\n  INDEX 01 00:00:00\n", 0},
      // A TRACK replacing one without INDEX 01 discards it.
      {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n  TRACK 02 MODE2/2352\n  INDEX 01 00:00:00\n", 1},
      // A bad FILE line ends the track; a following one attaches to the earlier file.
      {"FILE a.bin BINARY\nFILE \"\" BINARY\n  TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CueSheet s = parse_text(dir, c.text);
    EXPECT_EQ(s.tracks.size(), c.tracks);
    // The subtraction cannot wrap: the loop body runs only when there is a track, and a track
    // needs a file before it.
    for (const auto &t : s.tracks) EXPECT_EQ(t.file_index, s.files.size() - 1);
  }
}

// a.bin is not created here: tracks are recorded even when their file is missing.
TEST(CueSheet, PositionsAreNotRangeChecked) {
  TempDir dir;
  CueSheet s = parse_text(dir,
                          "FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:99:99\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 1874919324:00:00\n");
  ASSERT_EQ(s.tracks.size(), 2u);
  // Seconds and frames above their usual limits are simply added up: 99 * 75 + 99 = 7524.
  EXPECT_EQ(s.tracks[0].index01_frames, 99 * 75 + 99);
  // The product is 8437136958000, which modulo 2^32 leaves 1821188656. The arithmetic is unsigned
  // because signed overflow is undefined behaviour in C++.
  EXPECT_EQ(s.tracks[1].index01_frames, static_cast<int32_t>(1874919324u * 4500u));  // wraps, no overflow
}

TEST(CueSheet, NamesResolveCaseInsensitivelyAndThroughBackslashes) {
  TempDir dir;
  fs::create_directories(dir.file("tracks"));
  testsupport::write_text(dir.file("tracks/game (track 1).bin"), "x");
  // The spelling on disk, which each of the lookups below must return whatever case or separator
  // was asked for. On a case-sensitive file system the path would not open otherwise.
  const fs::path real = dir.file("tracks/game (track 1).bin");
  EXPECT_EQ(FerruleV4::resolve_cue_relative_file(dir.path(), "tracks/GAME (TRACK 1).BIN"), real);
  EXPECT_EQ(FerruleV4::resolve_cue_relative_file(dir.path(), "tracks\\game (track 1).bin"), real);
  EXPECT_EQ(FerruleV4::resolve_cue_relative_file(dir.path(), "tracks\\Game (Track 1).Bin"), real);
  // Missing: the expected place is kept.
  EXPECT_EQ(FerruleV4::resolve_cue_relative_file(dir.path(), "tracks/none.bin"), fs::path(dir.file("tracks/none.bin")));
  EXPECT_EQ(FerruleV4::resolve_cue_relative_file(dir.path(), "nodir/x.bin"), fs::path(dir.file("nodir/x.bin")));

  CueSheet s = parse_text(dir, "FILE \"tracks\\GAME (TRACK 1).BIN\" BINARY\n"
                               "FILE \"MISSING.BIN\" BINARY\n");
  ASSERT_EQ(s.files.size(), 2u);
  // The name stays as the sheet spells it, backslash and capitals included; only path carries the
  // resolved spelling.
  EXPECT_EQ(s.files[0].name, "tracks\\GAME (TRACK 1).BIN");
  EXPECT_EQ(s.files[0].path, real);
  EXPECT_TRUE(s.files[0].exists);
  EXPECT_FALSE(s.files[1].exists);
  // One missing file is enough to make the sheet unusable, although the other was found.
  EXPECT_FALSE(s.usable());
}

// Only the part from the last dot counts, so game.chd.bak is no .chd. As in std::filesystem, a
// name that merely starts with a dot has no extension: .cue matches the empty string.
TEST(CueSheet, ExtensionsCompareIgnoringCase) {
  struct Case {
    const char *path, *ext;
    bool match;
  } cases[] = {
      {"/x/GAME.CHD", ".chd", true}, {"/x/game.chd.bak", ".chd", false}, {"/x/game", "", true},
      {"/x/game", ".chd", false},    {"/x/.cue", ".cue", false},        {"/x/.cue", "", true},
      {"/x/a.Cue", ".CUE", true},    {"/x/a.cuex", ".cue", false},
  };
  for (const auto &c : cases) EXPECT_EQ(FerruleV4::path_has_extension_ci(c.path, c.ext), c.match) << c.path << " " << c.ext;
}

}  // namespace

// The first line that keeps a sheet from describing a disc: damaged or cut-short lines in file
// order, then a last FILE or TRACK that nothing completes, and track files that end inside a
// sector (100,000 bytes: 42 raw sectors and 1,216 bytes, 48 cooked ones and 1,696 bytes).
TEST(CueSheet, TheFirstProblemLineIsNamed) {
  TempDir dir;
  // Whole numbers of sectors, 20 raw and 17 cooked, so these two files raise no problem of their
  // own.
  testsupport::write_file(dir.file("a.bin"), std::vector<uint8_t>(2352 * 20));
  testsupport::write_file(dir.file("iso.bin"), std::vector<uint8_t>(2048 * 17));
  testsupport::write_file(dir.file("cut.bin"), std::vector<uint8_t>(100000));
  testsupport::write_file(dir.file("empty.bin"), {});
  const std::string good = "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  struct Case {
    std::string text;
    int32_t line;
    const char *line_text;
    const char *what;
  } cases[] = {
      {good, 0, "", ""},
      {"REM x\nCATALOG 0000000000000\nTITLE \"t\"\n\n" + good + "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
       "    INDEX 01 00:10:00\n    FLAGS DCP\n",
       0, "", ""},
      {"FILE \"iso.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00", 0, "", ""},
      {"FILE \"a.bin\" BINARY\n  TRAC", 2, "TRAC", "is not a cue sheet command (the sheet may have been cut short)"},
      {good + "  TRACK 02 AUD", 4, "TRACK 02 AUD", "is not a whole TRACK line (TRACK number type)"},
      {good + "  TRACK 02", 4, "TRACK 02", "is not a whole TRACK line (TRACK number type)"},
      {good + "  TRACK 02 AUDIO\n    INDEX 01 00:1", 5, "INDEX 01 00:1",
       "is not a whole INDEX line (INDEX number mm:ss:ff)"},
      {good + "FILE \"", 4, "FILE \"", "names no usable file"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n", 2, "TRACK 01 MODE2/2352",
       "is followed by no INDEX 01 line (the sheet may have been cut short)"},
      {"FILE \"a.bin\" BINARY\n", 1, "FILE \"a.bin\" BINARY",
       "is followed by no TRACK with an INDEX 01 line (the sheet may have been cut short)"},
      {good + "FILE \"a.bin\" BINARY\n", 4, "FILE \"a.bin\" BINARY",
       "is followed by no TRACK with an INDEX 01 line (the sheet may have been cut short)"},
      {"FILE \"cut.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", 1, "FILE \"cut.bin\" BINARY",
       "names \"cut.bin\", which is 100000 bytes long, a whole number of neither 2352- nor 2048-byte sectors: the "
       "file is cut short"},
      {good + "FILE \"empty.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n", 4, "FILE \"empty.bin\" BINARY",
       "names \"empty.bin\", which is empty"},
      // A damaged line comes first, wherever the cut-short file is.
      {"FILE \"cut.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\nBOGUS\n", 4, "BOGUS",
       "is not a cue sheet command (the sheet may have been cut short)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const CueSheet s = parse_text(dir, c.text);
    // All three parts are compared, since the line number alone would not show which rule was
    // broken.
    EXPECT_EQ(s.problem.line, c.line);
    EXPECT_EQ(s.problem.text, c.line_text);
    EXPECT_EQ(s.problem.what, c.what);
  }
  // What the sheet holds stays as it was: the cut-short sheet still lists its file, no track.
  const CueSheet cut = parse_text(dir, "FILE \"a.bin\" BINARY\n  TRAC");
  EXPECT_EQ(cut.files.size(), 1u);
  EXPECT_TRUE(cut.tracks.empty());
  EXPECT_TRUE(cut.usable());
}
