// The file pickers through the native dialog (a stand-in zenity on PATH that prints its answer or
// exits for a cancel), the extension check and its warning (message boxes recorded, not shown),
// and the missing dialog program.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"
#include "platform/platform.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

namespace {

// Runs the launcher's pickers through SDL's dialog code against a shell script named zenity at the
// front of PATH. answer() writes the file the script prints as the chosen path, cancel() removes
// it so that the script exits with 1, and the arguments of each dialog collect in args.log.
// Warnings go through a hook into g_boxes, which the tests read and clear between picks. SetUp
// installs the script, PATH and hook before any picker runs.
struct Box {
  int kind;
  std::string title, text;
};
std::vector<Box> g_boxes;
// The hook carries no context pointer, so the records go to a global.
int record_box(int kind, const char *title, const char *text) {
  g_boxes.push_back({kind, title, text});
  return 1;
}

using launcher_test::set_env;

constexpr const char *kWarning =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

struct Pickers : ::testing::Test {
  testsupport::TempDir dir;
  // Copied into a string at construction, before SetUp changes PATH, because a pointer from getenv
  // may not survive the change.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  void SetUp() override {
    // A --version call succeeds before the logging line, so args.log holds dialog calls alone.
    // Logging comes before the answer check, so cancelled dialogs are recorded too.
    testsupport::write_text(dir.file("zenity"),
                            "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho \"$@\" >> '" + dir.file("args.log") +
                                "'\n[ -f '" + dir.file("answer") + "' ] || exit 1\ncat '" + dir.file("answer") +
                                "'\n");
    // The PATH search runs only files with the execute bit.
    ASSERT_EQ(chmod(dir.file("zenity").c_str(), 0755), 0);
    // The script's folder comes first to shadow an installed zenity; the old PATH stays behind it
    // because the script needs cat.
    set_env("PATH", (dir.path() + ":" + old_path).c_str());
    // Pins SDL to zenity, so that it doesn't use the desktop portal instead.
    set_env("SDL_FILE_DIALOG_DRIVER", "zenity");
    g_boxes.clear();
    plat_test_set_message_box_hook(record_box);
  }
  void TearDown() override {
    plat_test_set_message_box_hook(nullptr);
    set_env("PATH", old_path.c_str());
  }
  void answer(const std::string &path) { testsupport::write_text(dir.file("answer"), path + "\n"); }
  void cancel() { std::remove(dir.file("answer").c_str()); }
};

// Only the last extension of the last path component counts, whatever its case: "GAME.CUE" passes
// "*.cue", while "x.cue.txt" is judged as .txt and refused.
TEST_F(Pickers, TheExtensionCheckOfAnOpenDialog) {
  const char *const discs[] = {"*.cue", "*.bin"};
  const char *const anywhere[] = {"*.cue", "*"};
  const char *const star_dot[] = {nullptr, "", "*.*"};
  // A list with no usable pattern refuses the file; it doesn't turn into a picker without a
  // filter.
  const char *const odd[] = {"cue", "*.", "*cue"};
  struct Case {
    const char *path;
    const char *const *patterns;
    int count;
    bool accepted;
  } cases[] = {
      {"/games/GAME.CUE", discs, 2, true},
      {"/games/track.Bin", discs, 2, true},
      {"/games/x.cuex", discs, 2, false},
      {"/games/README", discs, 2, false},
      {"/games/x.cue.txt", discs, 2, false},
      {"/games/x.zip", anywhere, 2, true},
      {"/games/x", star_dot, 3, true},
      {"/games/my.discs/README", discs, 2, false},  // the folder's dot is no extension
      {"C:\\games\\my.cue\\x", discs, 2, false},
      {"/games/x.cue", odd, 3, false},              // patterns of other forms are ignored
  };
  for (const Case &c : cases) {
    answer(c.path);
    g_boxes.clear();
    // Filled beforehand, so an empty string afterwards proves that a refused pick clears the
    // buffer.
    char buf[256] = "junk";
    const int r = launcher_try_pick_file("Pick a disc", c.patterns, c.count, "Discs", buf, sizeof buf);
    EXPECT_EQ(r, c.accepted ? 1 : 0) << c.path;
    EXPECT_STREQ(buf, c.accepted ? c.path : "") << c.path;
    if (c.accepted) {
      EXPECT_TRUE(g_boxes.empty()) << c.path;
    } else {
      // ASSERT, since g_boxes[0] below must exist.
      ASSERT_EQ(g_boxes.size(), 1u) << c.path;
      EXPECT_EQ(g_boxes[0].kind, PLAT_MSGBOX_WARNING);
      EXPECT_EQ(g_boxes[0].title, "Pick a disc");
      EXPECT_EQ(g_boxes[0].text, kWarning);
    }
  }
  // A cancel: empty buffer, no warning; the untitled warning is titled "Select file".
  cancel();
  g_boxes.clear();
  char buf[64] = "junk";
  EXPECT_EQ(launcher_try_pick_file(nullptr, discs, 2, nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  answer("/x.iso");
  EXPECT_FALSE(launcher_pick_file("", discs, 2, nullptr, buf, sizeof buf));
  // The list wasn't cleared after the cancel, so a count of one also shows that the cancel added
  // no box.
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].title, "Select file");
  // No buffer, or one of size 0, is an error (-1), distinct from the 0 of a cancel or a refused
  // file.
  EXPECT_EQ(launcher_try_pick_file("t", discs, 2, nullptr, nullptr, 4), -1);
  EXPECT_EQ(launcher_try_pick_file("t", discs, 2, nullptr, buf, 0), -1);
}

TEST_F(Pickers, ACutPathIsWhatTheCheckSees) {
  const char *const discs[] = {"*.cue"};
  answer("/games/long.cue");
  char buf[14];  // "/games/long.c"
  // Thirteen characters and the terminator fit, so the check sees the extension "c", refuses it
  // and warns, although the full path ends in .cue.
  EXPECT_EQ(launcher_try_pick_file("t", discs, 1, nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(g_boxes.size(), 1u);
  char small[14];
  EXPECT_TRUE(launcher_pick_rom(small, sizeof small));
  EXPECT_STREQ(small, "/games/long.c") << "no filter: the cut path is kept";
  const std::string args = testsupport::read_text(dir.file("args.log"));
  EXPECT_NE(args.find("Select game file"), std::string::npos) << args;
}

TEST_F(Pickers, SaveAndFolderDialogsNeverWarn) {
  const char *const cards[] = {"*.mcd"};
  answer("/saves/new card.txt");
  char buf[256];
  // The .txt name passes despite the "*.mcd" filter: a save dialog's answer isn't checked against
  // its patterns.
  EXPECT_TRUE(launcher_pick_save_file(nullptr, cards, 1, "Memory cards", buf, sizeof buf));
  EXPECT_STREQ(buf, "/saves/new card.txt");
  answer("/saves/folder.d");
  EXPECT_TRUE(launcher_pick_folder(nullptr, buf, sizeof buf));
  EXPECT_STREQ(buf, "/saves/folder.d");
  EXPECT_TRUE(g_boxes.empty());
  // The log is appended to, so this one read covers both the save and the folder dialog, including
  // the default titles used for null.
  const std::string args = testsupport::read_text(dir.file("args.log"));
  EXPECT_NE(args.find("--save"), std::string::npos) << args;
  EXPECT_NE(args.find("Save file"), std::string::npos) << args;
  EXPECT_NE(args.find("--directory"), std::string::npos) << args;
  EXPECT_NE(args.find("Select folder"), std::string::npos) << args;
  cancel();
  EXPECT_FALSE(launcher_pick_folder("f", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  // A null list with a negative count still ends as a plain cancel.
  EXPECT_FALSE(launcher_pick_save_file("s", nullptr, -2, nullptr, buf, sizeof buf));
  EXPECT_TRUE(launcher_native_file_picker_available());
}

TEST_F(Pickers, NoDialogProgramIsAFailureNotACancel) {
  // PATH becomes a single folder that doesn't exist, without the old entries, so an installed
  // zenity can't be found either.
  set_env("PATH", (dir.path() + "/none").c_str());
  const char *const discs[] = {"*.cue"};
  char buf[256] = "junk";
  EXPECT_EQ(launcher_try_pick_file("t", discs, 1, nullptr, buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(g_boxes.empty());
  plat_file_filter all = {"All", "*.*"};
  char out[256] = "";
  EXPECT_EQ(plat_open_file_dialog("t", &all, 1, out, sizeof out), -1);
  EXPECT_EQ(plat_save_file_dialog("t", &all, 1, out, sizeof out), -1);
  EXPECT_EQ(plat_folder_dialog("t", out, sizeof out), -1);
  // The platform calls leave a message in the output buffer on failure, whereas
  // launcher_try_pick_file above hands back an empty one.
  EXPECT_NE(out[0], '\0') << "the reason";
}

}  // namespace
