// The INI key writer: the key's line replaced or added inside its section, the rest of the file
// kept line for line, CRLF coming back as LF, and a file it cannot read left whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/launcher_binds.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::read_text;
using testsupport::write_text;

// Each row is one whole-file comparison: `before` is the text on disk, a single
// launcher_ini_kv_write call follows, and `after` has to match to the last byte, so a change to
// any unrelated line fails the row too.
struct Case {
  const char *what;
  const char *before;  // nullptr: no file
  const char *section, *key, *value;
  const char *after;
};

// A matched line is rewritten whole, in the caller's spelling: "turbo=Tab" comes back as "Turbo =
// F2", and an indent or a leading comment sign is dropped. A matched section header keeps its own
// text, as "[keymap]" shows.
const Case kCases[] = {
    {"missing file", nullptr, "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
    {"empty file", "", "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
    {"new key after the last filled line, before the blank line and the next section",
     "[KeyMap]\nReset = Ctrl+R\n\n[Other]\nx = 1\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nReset = Ctrl+R\nTurbo = Tab\n\n[Other]\nx = 1\n"},
    {"commented-out key made active again", "[KeyMap]\n# Turbo = Tab\nReset = R\n", "KeyMap", "Turbo", "F1",
     "[KeyMap]\nTurbo = F1\nReset = R\n"},
    {"key in lower case without spaces", "[KeyMap]\nturbo=Tab\n", "KeyMap", "Turbo", "F2", "[KeyMap]\nTurbo = F2\n"},
    {"a longer key is another key", "[KeyMap]\nTurboMode = 1\n", "KeyMap", "Turbo", "F2",
     "[KeyMap]\nTurboMode = 1\nTurbo = F2\n"},
    {"only the first matching line", "[KeyMap]\nTurbo = A\nTurbo = B\n", "KeyMap", "Turbo", "C",
     "[KeyMap]\nTurbo = C\nTurbo = B\n"},
    {"missing section appended after an empty line", "[Video]\nscale = 2", "KeyMap", "Turbo", "Tab",
     "[Video]\nscale = 2\n\n[KeyMap]\nTurbo = Tab\n"},
    {"no extra empty line when the file ends with one", "[Video]\n\n", "KeyMap", "Turbo", "Tab",
     "[Video]\n\n[KeyMap]\nTurbo = Tab\n"},
    {"a line of spaces is not empty", "[Video]\n  \n", "KeyMap", "Turbo", "Tab",
     "[Video]\n  \n\n[KeyMap]\nTurbo = Tab\n"},
    {"header in lower case is the section", "[keymap]\nReset = R\n", "KeyMap", "Turbo", "Tab",
     "[keymap]\nReset = R\nTurbo = Tab\n"},
    {"spaces inside the brackets make another section", "[ KeyMap ]\nReset = R\n", "KeyMap", "Turbo", "Tab",
     "[ KeyMap ]\nReset = R\n\n[KeyMap]\nTurbo = Tab\n"},
    {"blank body: right after the header", "[KeyMap]\n\n\n[Next]\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nTurbo = Tab\n\n\n[Next]\n"},
    {"a key before any header is not in the section", "Turbo = X\n[KeyMap]\n", "KeyMap", "Turbo", "Tab",
     "Turbo = X\n[KeyMap]\nTurbo = Tab\n"},
    {"indented header and key", "  [KeyMap]\n\tTurbo\t= X\n", "KeyMap", "Turbo", "Tab", "  [KeyMap]\nTurbo = Tab\n"},
    {"CRLF comes back as LF", "; c\r\n[KeyMap]\r\nTurbo = X\r\n[B]\r\ny = 2\r", "KeyMap", "Turbo", "Tab",
     "; c\n[KeyMap]\nTurbo = Tab\n[B]\ny = 2\n"},
    {"null value written empty", "[KeyMap]\nTurbo = X\n", "KeyMap", "Turbo", nullptr, "[KeyMap]\nTurbo = \n"},
    {"header without its bracket still names the section", "[KeyMap\nTurbo = X\n", "KeyMap", "Turbo", "Y",
     "[KeyMap\nTurbo = Y\n"},
};

TEST(IniKeyWriter, CasesOfTheTable) {
  testsupport::TempDir dir;
  int n = 0;
  for (const Case &c : kCases) {
    // Each row gets its own file (f0.ini, f1.ini and so on), so no row starts from the output of
    // the one before.
    const std::string path = dir.file("f" + std::to_string(n++) + ".ini");
    // With a null `before` the path is never created, which is how the missing-file row differs
    // from the empty-file row.
    if (c.before)
      write_text(path, c.before);
    launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read_text(path), c.after) << c.what;
  }
}

TEST(IniKeyWriter, LongValuesAreCutToTheLineLimit) {
  testsupport::TempDir dir;
  const std::string path = dir.file("long.ini");
  // Of the 1000 characters 763 remain, since "k = " takes 4 of the 767; the newline still follows
  // the cut value.
  const std::string value(1000, 'v');
  launcher_ini_kv_write(path.c_str(), "S", "k", value.c_str());
  // "k = " and the value make at most 767 characters.
  EXPECT_EQ(read_text(path), "[S]\nk = " + std::string(763, 'v') + "\n");
}

// The writer's outcome is judged only by what is on disk afterwards: the kind of the folder and
// the FIFO, then the text of a file without read permission.
TEST(IniKeyWriter, WhatItCannotReadIsLeftWhole) {
  testsupport::TempDir dir;
  // A folder and a FIFO under the name are not replaced (nor is the FIFO's writer waited for).
  const std::string folder = dir.file("dir.ini");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  launcher_ini_kv_write(folder.c_str(), "KeyMap", "Turbo", "F9");
  const std::string fifo = dir.file("fifo.ini");
  // No process holds the other end, so a plain blocking open of this FIFO would hang the test at
  // the next call; coming back from it is part of what is tested.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  launcher_ini_kv_write(fifo.c_str(), "KeyMap", "Turbo", "F9");
  struct stat st;
  // Checking the kind catches a writer that puts a new regular file over the name, which a mere
  // test for existence would miss.
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The folder and FIFO checks do not depend on permissions, so they have already run for root as
  // well.
  if (geteuid() == 0)
    return;  // root reads a file without read permission
  const std::string path = dir.file("locked.ini");
  write_text(path, "[KeyMap]\nTurbo = Tab\n[Other]\nkeep = 1\n");
  // Mode 0200 lets the owner write but not read. A writer that took the failed read for an empty
  // file could still replace the contents and lose [Other].
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "F9");
  // Read permission has to come back before read_text, or the test could not see the file either.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(read_text(path), "[KeyMap]\nTurbo = Tab\n[Other]\nkeep = 1\n");
}

TEST(IniKeyWriter, NoTemporaryFileIsLeftBeside) {
  testsupport::TempDir dir;
  const std::string path = dir.file("config.ini");
  launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab");
  // The first call creates the file and the second updates an existing one, so both ways of
  // writing are checked for leftovers.
  launcher_ini_kv_write(path.c_str(), "KeyMap", "Rewind", "F8");
  int files = 0;
  // is_regular_file() adds 0 or 1 per entry, so config.ini alone gives 1 and a leftover file
  // beside it would give 2.
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  EXPECT_EQ(read_text(path), "[KeyMap]\nTurbo = Tab\nRewind = F8\n");
}

}  // namespace
