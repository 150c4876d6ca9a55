// The path helpers, the sidecar line reader, the notices and the text helpers.
#include "app/runtime_files.h"

#include "tests/app/app_test_util.h"

namespace {

namespace fs = std::filesystem;
using apptest::InTempDir;

using RuntimeFiles = InTempDir;

// The result is the folder that holds the wanted path, not the path itself. Both a and a/b hold
// the script, so a search from a/b/c has to stop at a/b.
TEST_F(RuntimeFiles, FindUpwardReturnsTheNearestFolderHoldingThePath) {
  write_text("a/tools/prepare_disc.py", "");
  write_text("a/b/c/file.txt", "");
  write_text("a/b/tools/prepare_disc.py", "");
  // Canonical, so that a symlink in the temporary folder's own path does not make equal folders
  // compare as different.
  const fs::path root = fs::canonical(dir_.path());
  EXPECT_EQ(find_upward(root / "a/b/c", "tools/prepare_disc.py"), root / "a/b");
  // a file as the start searches from its folder
  EXPECT_EQ(find_upward(root / "a/b/c/file.txt", "tools/prepare_disc.py"), root / "a/b");
  // The start folder itself is looked at before its parents.
  EXPECT_EQ(find_upward(root / "a", "tools/prepare_disc.py"), root / "a");
  EXPECT_EQ(find_upward(root / "a/b/c", "no/such/thing"), fs::path());
  // a relative start is taken against the current folder
  EXPECT_EQ(find_upward("a/b/c", "tools"), root / "a/b");
  // the walk reaches the root
  EXPECT_EQ(find_upward(root / "a/b/c", "tmp"), fs::path("/"));
}

TEST_F(RuntimeFiles, ResolveExistingRuntimePath) {
  write_text("game.toml", "");
  const fs::path here = fs::absolute(dir_.path());
  EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), here / "game.toml");
  EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
  // an absolute path that does not exist is not looked up anywhere else
  EXPECT_EQ(resolve_existing_runtime_path(file("missing/game.toml"), nullptr), fs::path());
  EXPECT_EQ(resolve_existing_runtime_path("no-such-file-anywhere.xyz", nullptr), fs::path());
}

// Every carriage return at the end of the line goes, but blanks stay because they may belong to
// the path. An empty first line gives an empty path; the reader does not go on to the second line.
TEST_F(RuntimeFiles, SidecarLineIsTheFirstLineWithoutItsLineEnd) {
  struct Case {
    const char *content;
    const char *path;
  } cases[] = {
      {"/games/bios.bin\r\n", "/games/bios.bin"},
      {"/games/disc1.cue\n/games/disc2.cue\n/games/disc3.cue\n", "/games/disc1.cue"},
      {"/a b/c.bin", "/a b/c.bin"},
      {"  /kept/blanks.bin \r\r\n", "  /kept/blanks.bin "},
      {"\n/second/line.bin\n", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    write_text("x.cfg", c.content);
    EXPECT_EQ(read_path_line(file("x.cfg")), fs::path(c.path)) << c.content;
  }
  // An absent file gives the same empty path as an empty one, so a caller cannot tell the two
  // apart from the result.
  EXPECT_EQ(read_path_line(file("absent.cfg")), fs::path());
}

TEST(TextHelpers, TrimAndUppercase) {
  EXPECT_EQ(trim_copy(" \t\n\v\f\r pad 1 \r\n"), "pad 1");
  EXPECT_EQ(trim_copy(" \t \n"), "");
  EXPECT_EQ(trim_copy(""), "");
  EXPECT_EQ(uppercase_ascii("slus-00594.Cue"), "SLUS-00594.CUE");
  // Each accented letter is two UTF-8 bytes above 0x7F. A locale-dependent conversion could alter
  // them and break the text.
  EXPECT_EQ(uppercase_ascii("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");  // only a-z change
}

TEST_F(RuntimeFiles, NoticesGoToStderrAndThePickerRefusesHeadless) {
  testing::internal::CaptureStderr();
  launcher_warning("Disc Image Warning", "two\nlines");
  launcher_info("Note", "text");
  // A marker value: the check at the end shows that a refused pick leaves the caller's path as it
  // was.
  fs::path out = "/unchanged";
  EXPECT_FALSE(pick_runtime_file("Game \xE2\x80\x94 Step 1 of 2", {{"All Files (*.*)", "*.*"}}, out, "--bios"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Disc Image Warning: two\nlines\nNote: text\n"
            "ferrule: headless \xE2\x80\x94 cannot prompt for 'Game \xE2\x80\x94 Step 1 of 2'.\n"
            "  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n");
  EXPECT_EQ(out, fs::path("/unchanged"));
}

// Linux only, through /proc/self/exe. The running binary decides the folder, not argv[0]: a null
// and a made-up name both lead to the same place.
TEST(ExeDir, IsTheFolderOfTheRunningBinary) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(exe_dir_from_argv(nullptr), self.parent_path());
  EXPECT_EQ(sidecar_cfg_path("ignored", "bios.cfg"), self.parent_path() / "bios.cfg");
}

}  // namespace
