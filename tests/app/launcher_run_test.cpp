// The launcher round trip as a new user meets it: a test build of the product that carries a
// stand-in BIOS of ours built in (as the product carries OpenBIOS), copied into a folder of its
// own with that image at bios/openbios.bin, a disc made by discmaker.py and an earlier
// settings.toml; the launcher in a window of the test's X server, driven by its script.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/product_child.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using productchild::Child;
using productchild::has;
using testsupport::TempDir;

constexpr const char *kEarlierSettings =
    "[video]\nrenderer = \"opengl\"\nvsync = \"immediate\"\nlow_latency_input = false\n\n"
    "[controller]\np1_device = \"keyboard\"\np1_mode = \"analog\"\np2_device = \"gamepad\"\n\n"
    "[quillet_timing]\nmode = \"permissive\"\nextra_early = 2\n";

// The product, its folder and what a user brings: the disc, and the settings of an earlier run.
class LauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_.file("ferrule");
    fs::copy_file(FERRULE_STANDIN_BUILTIN_PRODUCT, program_);
    fs::permissions(program_, fs::perms::owner_all, fs::perm_options::add);
    fs::create_directory_symlink(fs::path(FERRULE_STANDIN_BUILTIN_PRODUCT).parent_path() / "assets",
                                 dir_.file("assets"));
    fs::create_directories(dir_.file("bios"));
    fs::copy_file(APP_BUILTIN_ROM, dir_.file("bios/openbios.bin"));
    fs::create_directories(dir_.file("src"));
    testsupport::write_text(dir_.file("src/SYSTEM.CNF"), "BOOT = cdrom:\\PSX.EXE;1\r\n");
    testsupport::write_text(dir_.file("src/PSX.EXE"), "not run");
    const auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", dir_.file("src"), "--out",
                                                          dir_.file("disc"), "--volume-id", "LAUNCHER"});
    ASSERT_EQ(r.status, 0) << r.output;
    testsupport::write_text(dir_.file("settings.toml"), std::string(kEarlierSettings) + "\n[disc]\npath = \"" +
                                                            dir_.file("disc/disc.cue") + "\"\n");
  }
  Child run(const std::vector<std::string> &env) {
    std::vector<std::string> all = env;
    // The window loads the GPU drivers, which keep their allocations until exit.
    all.push_back("ASAN_OPTIONS=detect_leaks=0");
    return productchild::run_program(program_, dir_.path(), {"--memcard-dir", dir_.file("cards")}, all);
  }
  std::vector<std::string> window_env(const std::string &script) {
    return {std::string("DISPLAY=") + display_, "SDL_VIDEO_DRIVER=x11", "LNG_SCRIPT=" + script};
  }
  // Every file of the folder (links not followed) with its bytes.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const auto &e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file() && !e.is_symlink() && e.path().filename() != "child.out" &&
          e.path().filename() != "child.err")
        out.emplace_back(e.path().string(), testsupport::read_file(e.path().string()));
    std::sort(out.begin(), out.end());
    return out;
  }
  const char *display_ = std::getenv("DISPLAY");
  TempDir dir_;
  std::string program_;
};

TEST_F(LauncherRun, PlaySavesTheChoicesAndBootsWithThem) {
  if (!display_) GTEST_SKIP() << "no X display";
  // PLAY sits at the footer's right, where the launcher's window tests press it too.
  const Child c = run(window_env("wait:5;click:971,817;wait:30"));
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_FALSE(has(c.out, "launcher closed")) << c.out;
  // no BIOS chosen: the product's own image, from bios/openbios.bin
  EXPECT_TRUE(has(c.out, "ferrule runtime: loading BIOS from ")) << c.out;
  EXPECT_TRUE(has(c.out, "bios/openbios.bin")) << c.out;
  EXPECT_TRUE(has(c.out, "ferrule runtime: the guest jumped to address 0x00000000")) << c.out;
  EXPECT_EQ(testsupport::read_text(dir_.file("bios.cfg")), "\n");
  // the cue sheet's data file is disc_01.bin, not its sibling name: the cue sheet itself
  const std::string disc_cue = dir_.file("disc/disc.cue");
  EXPECT_EQ(testsupport::read_text(dir_.file("disc.cfg")), disc_cue + "\n");

  const std::string settings = testsupport::read_text(dir_.file("settings.toml"));
  for (const char *line : {"p1_device = \"keyboard\"", "p1_mode   = \"digital\"", "vsync             = \"immediate\"",
                           "low_latency_input = false", "p2_device = \"gamepad\"", "[quillet_timing]",
                           "mode = \"permissive\"", "extra_early = 2", "renderer          = \"opengl\""})
    EXPECT_TRUE(has(settings, line)) << line << " not in\n" << settings;
  EXPECT_TRUE(has(settings, "path = \"" + disc_cue + "\"")) << settings;
  EXPECT_FALSE(has(settings, "[bios]")) << settings;
}

TEST_F(LauncherRun, QuitLeavesEveryFileAsItWas) {
  if (!display_) GTEST_SKIP() << "no X display";
  testsupport::write_text(dir_.file("bios.cfg"), "old/bios.bin\r\n");
  testsupport::write_text(dir_.file("disc.cfg"), "old/disc.cue\n");
  const auto before = files();
  const Child c = run(window_env("wait:5;quit"));
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.out, "ferrule: launcher closed; exiting.\n")) << c.out;
  EXPECT_FALSE(has(c.out, "the guest jumped to address 0x00000000"));
  // New are only the run's diagnostic report and the binding files the stores create with their
  // defaults when none exist; every earlier file keeps its bytes.
  auto after = files();
  const auto was_there = [&](const std::string &path) {
    return std::any_of(before.begin(), before.end(), [&](const auto &f) { return f.first == path; });
  };
  std::erase_if(after, [&](const auto &f) {
    return f.first == dir_.file("psx_last_run_report.json") ||
           ((f.first == dir_.file("keybinds.ini") || f.first == dir_.file("input.ini")) && !was_there(f.first));
  });
  EXPECT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first);
    EXPECT_TRUE(after[i].second == before[i].second) << before[i].first;
  }
}

// Ctrl+C in the terminal closes the launcher as its close button does: the run ends with status 0
// and runs nothing.
TEST_F(LauncherRun, CtrlCInTheTerminalClosesIt) {
  if (!display_) GTEST_SKIP() << "no X display";
  std::vector<std::string> env = window_env("wait:100000");
  env.push_back("PSX_LAUNCHER_BOOT_TIMING=1");
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  const pid_t pid = productchild::start_program(program_, dir_.path(), {"--memcard-dir", dir_.file("cards")}, env);
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    up = fs::exists(dir_.file("child.err")) && has(testsupport::read_text(dir_.file("child.err")), "tre:first_swap");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGINT);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string out = testsupport::read_text(dir_.file("child.out"));
  ASSERT_TRUE(up) << "the launcher never drew\n" << out << testsupport::read_text(dir_.file("child.err"));
  ASSERT_TRUE(ended) << "SIGINT left the launcher open";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(has(out, "ferrule: launcher closed; exiting.\n")) << out;
  EXPECT_FALSE(has(out, "ferrule runtime: executing from")) << out;  // the guest never ran
}

TEST_F(LauncherRun, AWindowThatCannotOpenGoesOnUnsaved) {
  const auto before = files();
  const Child c = run({"SDL_VIDEO_DRIVER=dummy", "PSX_LAUNCHER_BOOT_TIMING=1"});
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.err, "host:before_run_window")) << c.err;
  EXPECT_TRUE(has(c.out, "the guest jumped to address 0x00000000")) << c.out;
  // the run writes its cards and trace, never the settings or the sidecars
  for (const auto &[path, bytes] : before)
    EXPECT_EQ(testsupport::read_file(path), bytes) << path;
  EXPECT_FALSE(fs::exists(dir_.file("bios.cfg")));
  EXPECT_FALSE(fs::exists(dir_.file("disc.cfg")));
}

}  // namespace
