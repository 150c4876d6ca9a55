// The open-file picker as a user meets it: SDL3's dialog, answered by a stand-in zenity on PATH.
#include "app/runtime_files.h"

#include <cstdlib>

#include "tests/app/app_test_util.h"

namespace {

// The open dialog through SDL3 with a stand-in zenity on PATH that answers like the real one.
class Picker : public apptest::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);  // no desktop portal: zenity
    g_headless = 0;
  }
  void TearDown() override {
    g_headless = 1;
    setenv("PATH", old_path_.c_str(), 1);
    InTempDir::TearDown();
  }
  void zenity(const std::string &body) {
    write_text("zenity", "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file("zenity"), std::filesystem::perms::owner_all);
  }
  std::string old_path_;
};

TEST_F(Picker, ReturnsTheChosenFile) {
  zenity("echo \"$@\" > " + file("args") + "\necho '/games/my disc.cue'");
  std::filesystem::path out;
  ASSERT_TRUE(pick_runtime_file("Pick a disc", {{"PS1 Disc Images", "*.cue;*.bin"}, {"All Files (*.*)", "*.*"}}, out,
                                "--disc"));
  EXPECT_EQ(out, std::filesystem::path("/games/my disc.cue"));
  const std::string args = testsupport::read_text(file("args"));
  EXPECT_NE(args.find("Pick a disc"), std::string::npos) << args;
}

TEST_F(Picker, CancelLeavesThePathAlone) {
  zenity("exit 1");
  std::filesystem::path out = "/kept";
  EXPECT_FALSE(pick_runtime_file("Pick a BIOS", {{"All Files (*.*)", "*.*"}}, out, "--bios"));
  EXPECT_EQ(out, std::filesystem::path("/kept"));
}

}  // namespace
