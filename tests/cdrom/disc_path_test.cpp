// Disc path resolution: owning cue sheets, fallbacks and the notes for the user.
#include "cdrom/disc_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {

using FerruleV4::DiscPathResolution;
using FerruleV4::resolve_disc_path;
using testsupport::TempDir;
namespace fs = std::filesystem;

// One byte is enough for the resolution tests: the results they expect follow from file names,
// from which files exist and from the text of the cue sheet, not from sector contents.
void touch(const std::string &path) { testsupport::write_text(path, "x"); }

// Builds a sheet with one track per file, numbered from 1. The first file becomes the MODE2/2352
// data track and later ones AUDIO, whatever type is passed: {Data.bin, BINARY}, {Track2.wav, WAVE}
// gives track 1 as data in Data.bin and track 2 as audio in Track2.wav. An empty list gives an
// empty string.
std::string cue_of(const std::vector<std::pair<std::string, std::string>> &files) {
  std::string s;
  int n = 1;
  for (const auto &[name, type] : files) {
    s += "FILE \"" + name + "\" " + type + "\n";
    // The number is not padded, so the sheet reads "TRACK 1" rather than "TRACK 01".
    s += "  TRACK " + std::to_string(n) + (n == 1 ? " MODE2/2352\n" : " AUDIO\n");
    s += "    INDEX 01 00:00:00\n";
    ++n;
  }
  return s;
}

TEST(DiscPath, ChdOtherExtensionsAndEmptyComeBackUnchanged) {
  TempDir dir;
  touch(dir.file("game.chd"));
  touch(dir.file("game.mdf"));
  touch(dir.file("game.cue"));  // beside them, owning nothing
  // nofile.bin is not created, so a path that leads to no file must come back unchanged as well,
  // without a note.
  for (const char *name : {"game.chd", "game.mdf", "nofile.bin", "GAME.CHD"}) {
    SCOPED_TRACE(name);
    DiscPathResolution r = resolve_disc_path(dir.file(name));
    EXPECT_EQ(r.requested, fs::path(dir.file(name)));
    EXPECT_EQ(r.mount_path, r.requested);
    EXPECT_EQ(r.data_path, r.requested);
    // The three flags share one check; if it fails, look at each of them to see which was set.
    EXPECT_FALSE(r.from_cue || r.redirected_to_owning_cue || r.cue_fell_back);
    EXPECT_TRUE(r.note.empty());
  }
  // An empty path has to stay empty. Made absolute like other relative paths, it would turn into
  // the current folder.
  DiscPathResolution e = resolve_disc_path("");
  EXPECT_TRUE(e.requested.empty());
  EXPECT_TRUE(e.note.empty());
}

TEST(DiscPath, RelativePathsAreMadeAbsolute) {
  // Nothing exists at this path, so making it absolute must not depend on finding the file.
  DiscPathResolution r = resolve_disc_path("some/where/disc.mdf");
  EXPECT_TRUE(r.requested.is_absolute());
  EXPECT_EQ(r.requested, fs::current_path() / "some/where/disc.mdf");
}

// The chosen image, the cue sheets beside it, and what is mounted.
TEST(DiscPath, ImagesAreRedirectedToTheCueThatOwnsThem) {
  // In the folder walk case the sheet's stem (Disc) differs from the image's (Track 01), so a
  // lookup by the image's own name cannot find it. The one-track cases expect a redirect with an
  // empty note; the note appears once the sheet has two or more tracks.
  struct Case {
    const char *label;
    std::vector<std::pair<std::string, std::string>> cue_files;  // of the cue written
    const char *cue_name;
    const char *chosen;
    bool redirected;
    const char *note;
  } cases[] = {
      {"one track", {{"Game.bin", "BINARY"}}, "Game.cue", "Game.bin", true, ""},
      {"three tracks",
       {{"Game.bin", "BINARY"}, {"Game (Track 2).bin", "BINARY"}, {"Game (Track 3).bin", "BINARY"}},
       "Game.cue",
       "Game.bin",
       true,
       "Mounting \"Game.cue\" instead of \"Game.bin\" so the disc's 3 tracks (including CD audio) are available."},
      {"upper-case extensions", {{"GAME.BIN", "BINARY"}}, "GAME.CUE", "GAME.BIN", true, ""},
      {"found by the folder walk", {{"Track 01.bin", "BINARY"}, {"Track 02.bin", "BINARY"}}, "Disc.cue",
       "Track 01.bin", true,
       "Mounting \"Disc.cue\" instead of \"Track 01.bin\" so the disc's 2 tracks (including CD audio) are available."},
      {"an unusable cue owns nothing", {{"Game.bin", "BINARY"}, {"Gone.bin", "BINARY"}}, "Game.cue", "Game.bin",
       false, ""},
      {"a cue that lists other files", {{"Other.bin", "BINARY"}}, "Game.cue", "Game.bin", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, since a sheet left by an earlier case could claim this one's
    // image.
    TempDir dir;
    // Gone.bin is the reserved name for a file that the sheet lists but the folder lacks; that is
    // what makes the unusable sheet.
    for (const auto &f : c.cue_files)
      if (f.first != "Gone.bin") touch(dir.file(f.first));
    // Made separately because the sheet may not list the chosen image, as in the case where it
    // names Other.bin. In the other cases this only writes the same byte again.
    touch(dir.file(c.chosen));
    testsupport::write_text(dir.file(c.cue_name), cue_of(c.cue_files));
    DiscPathResolution r = resolve_disc_path(dir.file(c.chosen));
    EXPECT_EQ(r.redirected_to_owning_cue, c.redirected);
    // The chosen file is an image in each case, so the result can come from a cue only by way of a
    // redirect.
    EXPECT_EQ(r.from_cue, c.redirected);
    EXPECT_FALSE(r.cue_fell_back);
    EXPECT_EQ(r.note, c.note);
    // A redirect changes what is mounted but not the data path, which stays on the chosen image.
    // In the redirected cases that image is also the sheet's first file, the data track.
    EXPECT_EQ(r.mount_path, fs::path(c.redirected ? dir.file(c.cue_name) : dir.file(c.chosen)));
    EXPECT_EQ(r.data_path, fs::path(dir.file(c.chosen)));
  }
}

TEST(DiscPath, CueSheetsThatCannotBeUsedFallBackOrExplain) {
  // Three outcomes are covered. The sheet is usable and gets mounted, one image is mounted in its
  // place (mount names it), or nothing can be mounted and the sheet's own path stays, with a note
  // giving the reason (mount is null).
  struct Case {
    const char *label;
    std::string cue_text;
    std::vector<std::string> present;  // files made beside the cue
    const char *mount;                 // file name mounted; null: the cue itself
    const char *note;
  } cases[] = {
      {"usable", cue_of({{"Disc.bin", "BINARY"}, {"Disc (Track 2).bin", "BINARY"}}), {"Disc.bin", "Disc (Track 2).bin"},
       "Disc.cue", ""},
      {"audio files missing", cue_of({{"Disc.bin", "BINARY"}, {"Disc (Track 2).bin", "BINARY"}}), {"Disc.bin"},
       "Disc.bin",
       "The cue sheet \"Disc.cue\" does not resolve to a usable BINARY payload; falling back to \"Disc.bin\". CD "
       "audio tracks described by the cue will not be available."},
      {"WAVE tracks with a BINARY data file", cue_of({{"Data.bin", "BINARY"}, {"Track2.wav", "WAVE"}}),
       {"Data.bin", "Track2.wav"}, "Data.bin",
       "The cue sheet \"Disc.cue\" does not resolve to a usable BINARY payload; falling back to \"Data.bin\". CD "
       "audio tracks described by the cue will not be available."},
      {"all files missing", cue_of({{"A.bin", "BINARY"}, {"B.bin", "BINARY"}}), {}, nullptr,
       "The cue sheet \"Disc.cue\" references files that are not next to it: \"A.bin\", \"B.bin\"."},
      {"all missing, an image of its stem beside it", cue_of({{"A.bin", "BINARY"}}), {"Disc.img"}, "Disc.img",
       "The cue sheet \"Disc.cue\" does not resolve to a usable BINARY payload; falling back to \"Disc.img\". CD "
       "audio tracks described by the cue will not be available."},
      {"only non-BINARY files", cue_of({{"A.wav", "WAVE"}}), {"A.wav"}, nullptr,
       "The cue sheet \"Disc.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
       "geometry and cannot be mounted."},
      {"no FILE", "REM nothing\n", {}, nullptr, "The cue sheet \"Disc.cue\" names no FILE."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // A file named in cue_text but left out of present is a missing one; the cases differ mainly
    // in that gap.
    for (const auto &f : c.present) touch(dir.file(f));
    testsupport::write_text(dir.file("Disc.cue"), c.cue_text);
    DiscPathResolution r = resolve_disc_path(dir.file("Disc.cue"));
    EXPECT_EQ(r.note, c.note);
    // The label is part of the logic here: renaming the "usable" case would turn its expectations
    // into those of a fallback.
    const bool usable = std::string(c.label) == "usable";
    const fs::path mount = c.mount ? fs::path(dir.file(c.mount)) : fs::path(dir.file("Disc.cue"));
    EXPECT_EQ(r.mount_path, mount);
    EXPECT_EQ(r.from_cue, usable);
    // The usable case sets mount too, so a mount name alone does not mean a fallback; only a name
    // without a usable sheet does.
    EXPECT_EQ(r.cue_fell_back, c.mount && !usable);
    // After a fallback the single image serves as both paths and the sheet plays no further part.
    if (r.cue_fell_back) {
      EXPECT_EQ(r.data_path, r.mount_path);
    }
    // With a usable sheet the two paths differ: Disc.cue is mounted while the data path points at
    // the first file, Disc.bin.
    if (usable) {
      EXPECT_EQ(r.data_path, fs::path(dir.file("Disc.bin")));
    }
    // With nothing to mount, the data path stays on the sheet too instead of naming a file that is
    // missing or unfit.
    if (!c.mount) {
      EXPECT_EQ(r.data_path, fs::path(dir.file("Disc.cue")));
    }
  }
}

TEST(DiscPath, UnreadableCueIsNamed) {
  TempDir dir;
  // The upper-case extension must still count as a cue sheet, and the note repeats the name as it
  // was given.
  DiscPathResolution r = resolve_disc_path(dir.file("Missing.CUE"));
  EXPECT_EQ(r.note, "The cue sheet \"Missing.CUE\" could not be read.");
  EXPECT_FALSE(r.from_cue);
  // Neither a FIFO given as the cue nor one the walk for an image's cue meets blocks the open (the
  // alarm ends a run that hangs).
  ASSERT_EQ(mkfifo(dir.file("Pipe.cue").c_str(), 0600), 0);
  // No sheet shares the stem Game, so the search for an owner has to go through the folder, where
  // it meets Pipe.cue.
  touch(dir.file("Game.bin"));
  // One 60-second limit covers both calls below. SIGALRM ends the process by default, so a blocked
  // open shows up as a failed run.
  alarm(60);
  r = resolve_disc_path(dir.file("Pipe.cue"));
  EXPECT_EQ(r.note, "The cue sheet \"Pipe.cue\" could not be read.");
  r = resolve_disc_path(dir.file("Game.bin"));
  // Cancels the alarm; left pending, it could kill a later test in the same process.
  alarm(0);
  EXPECT_FALSE(r.redirected_to_owning_cue);
  EXPECT_EQ(r.mount_path, fs::path(dir.file("Game.bin")));
}

}  // namespace

// What keeps the drive from mounting the resolution's image, chosen as the cue or as its data file.
TEST(DiscPath, MountRefusalNamesTheCueSheetAndItsLine) {
  // An empty refusal means the image can be mounted. The cut-short sheet appears twice because
  // choosing Disc.bin leads to the same sheet as choosing Disc.cue, and must give the same
  // message.
  struct Case {
    const char *label;
    std::string cue_text;
    std::vector<std::string> present;  // files made beside the cue, whole sectors
    const char *chosen;
    std::string refusal;
  } cases[] = {
      {"usable", cue_of({{"Disc.bin", "BINARY"}}), {"Disc.bin"}, "Disc.cue", ""},
      {"usable, chosen as its data file", cue_of({{"Disc.bin", "BINARY"}}), {"Disc.bin"}, "Disc.bin", ""},
      {"cut short", "FILE \"Disc.bin\" BINARY\n  TRAC", {"Disc.bin"}, "Disc.cue",
       "The cue sheet \"Disc.cue\" cannot be mounted: line 2 (TRAC) is not a cue sheet command (the sheet may have "
       "been cut short)."},
      {"cut short, chosen as its data file", "FILE \"Disc.bin\" BINARY\n  TRAC", {"Disc.bin"}, "Disc.bin",
       "The cue sheet \"Disc.cue\" cannot be mounted: line 2 (TRAC) is not a cue sheet command (the sheet may have "
       "been cut short)."},
      {"no FILE", "", {}, "Disc.cue", "The cue sheet \"Disc.cue\" names no FILE."},
      {"file missing", cue_of({{"Gone.bin", "BINARY"}}), {}, "Disc.cue",
       "The cue sheet \"Disc.cue\" references files that are not next to it: \"Gone.bin\"."},
      // Falling back to the data file mounts that file alone: the cue sheet does not matter.
      {"fell back", cue_of({{"Disc.bin", "BINARY"}, {"Gone.bin", "BINARY"}}) + "BOGUS\n", {"Disc.bin"}, "Disc.cue", ""},
      {"plain image", "", {"Other.iso"}, "Other.iso", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // 20 sectors of 2352 bytes, 47040 bytes of zeros. The single byte that touch writes would not
    // fill even one sector.
    for (const auto &f : c.present) testsupport::write_file(dir.file(f), std::vector<uint8_t>(2352 * 20));
    // Disc.cue is written in every case, also beside the plain image, where it is empty and
    // therefore claims nothing.
    testsupport::write_text(dir.file("Disc.cue"), c.cue_text);
    // The refusal is worked out from the resolution and not from the chosen path. So the BOGUS
    // line does no harm in the fallback case: by then the sheet is no longer what gets mounted.
    EXPECT_EQ(FerruleV4::disc_mount_refusal(resolve_disc_path(dir.file(c.chosen))), c.refusal);
  }
}
