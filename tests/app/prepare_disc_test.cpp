// The raw-dump conversion: python3 runs a stand-in tools/prepare_disc.py of ours, placed above
// this program's folder for the test, with the dump and the output folder as whole arguments.
// The stand-in does what the dump's first line says and records the arguments it got.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/launcher_host.h"
#include "app/runtime_files.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kStandInScript = R"PY(import os, sys
source, flag, out = sys.argv[1:4] if len(sys.argv) == 4 and sys.argv[2] == '--out-dir' else sys.exit(9)
open(os.path.join(out, 'args.txt'), 'w').write('\n'.join(sys.argv) + '\n')
what = open(source).readline().strip()
if what.startswith('exit '):
    sys.exit(int(what[5:]))
if what in ('cue+bin', 'cue'):
    open(os.path.join(out, 'brae.cue'), 'w').write('FILE "brae.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
if what in ('cue+bin', 'bin'):
    open(os.path.join(out, 'brae.bin'), 'wb').write(b'\0' * 2352)
)PY";

class PrepareDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = exe_dir_from_argv(nullptr).parent_path();
    fs::create_directories(root_ / "tools");
    testsupport::write_text((root_ / kPrepareDiscScript).string(), kStandInScript);
    fs::remove_all(root_ / "brae");
    g_lnch_argv0 = nullptr;
  }
  void TearDown() override {
    fs::remove_all(root_ / "tools");
    fs::remove_all(root_ / "brae");
  }
  std::string dump(const std::string &name, const std::string &what) {
    const std::string p = dir_.file(name);
    testsupport::write_text(p, what + "\n");
    return p;
  }
  int32_t convert(const std::string &source, size_t msg_size = sizeof msg_) {
    std::memset(out_, 'x', sizeof out_);
    std::memset(msg_, 'x', sizeof msg_);
    return ko_prepare_disc(source.c_str(), out_, sizeof out_, msg_size ? msg_ : nullptr, msg_size);
  }
  fs::path root_;
  testsupport::TempDir dir_;
  char out_[512];
  char msg_[256];
};

TEST_F(PrepareDisc, OutcomesOfTheScript) {
  const fs::path brae = fs::absolute(root_ / "brae");
  struct Case {
    const char *what;
    int32_t ok;
    std::string out, msg;
  } cases[] = {
      // the cue sheet is taken first; the launch form of a cue sheet is its sibling data file
      {"cue+bin", 1, (brae / "brae.bin").string(), ""},
      {"cue", 1, (brae / "brae.cue").string(), ""},
      {"bin", 1, (brae / "brae.bin").string(), ""},
      {"none", 0, "", "prepare_disc finished but no .cue/.bin was written."},
      {"exit 3", 0, "", "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector."},
  };
  for (const Case &k : cases) {
    fs::remove_all(root_ / "brae");
    EXPECT_EQ(convert(dump("dump.bin", k.what)), k.ok) << k.what;
    EXPECT_EQ(std::string(out_), k.out) << k.what;
    EXPECT_EQ(std::string(msg_), k.msg) << k.what;
    EXPECT_TRUE(fs::is_directory(root_ / "brae")) << k.what;
  }
}

TEST_F(PrepareDisc, EveryPathIsOneArgument) {
  // Characters a shell would act on reach the script unchanged, and nothing runs.
  const std::string source = dump("dump; touch pwned $(touch pwned2) `x` 'q\" *.bin", "bin");
  ASSERT_EQ(convert(source), 1) << msg_;
  const std::string args = testsupport::read_text((root_ / "brae" / "args.txt").string());
  EXPECT_EQ(args, (root_ / kPrepareDiscScript).string() + "\n" + source + "\n--out-dir\n" +
                      (root_ / "brae").string() + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

TEST_F(PrepareDisc, AZeroSizeMessageBufferIsNeverWritten) {
  EXPECT_EQ(convert(dump("dump.bin", "bin"), 0), 1);
  EXPECT_EQ(std::string(out_), fs::absolute(root_ / "brae" / "brae.bin").string());
  EXPECT_EQ(msg_[0], 'x');
  EXPECT_EQ(convert(dump("dump.bin", "exit 3"), 0), 0);
  EXPECT_EQ(out_[0], '\0');
  EXPECT_EQ(msg_[0], 'x');
  // a message buffer of size 0 but not null is not written either
  std::memset(msg_, 'x', sizeof msg_);
  EXPECT_EQ(ko_prepare_disc(dump("dump.bin", "exit 3").c_str(), out_, sizeof out_, msg_, 0), 0);
  EXPECT_EQ(msg_[0], 'x');
}

TEST_F(PrepareDisc, WhatIsCheckedBeforeTheScriptRuns) {
  EXPECT_EQ(convert(dir_.file("missing.bin")), 0);
  EXPECT_STREQ(msg_, "Source dump not found.");
  EXPECT_STREQ(out_, "");
  fs::create_directories(dir_.file("folder"));
  EXPECT_EQ(convert(dir_.file("folder")), 0);
  EXPECT_STREQ(msg_, "Source dump not found.");

  fs::remove_all(root_ / "tools");
  EXPECT_EQ(convert(dump("dump.bin", "bin")), 0);
  EXPECT_STREQ(msg_, "tools/prepare_disc.py not found near the executable.");
  EXPECT_FALSE(fs::exists(root_ / "brae"));

  // nothing is touched for a missing source text or output buffer
  std::memset(out_, 'x', sizeof out_);
  std::memset(msg_, 'x', sizeof msg_);
  EXPECT_EQ(ko_prepare_disc("", out_, sizeof out_, msg_, sizeof msg_), 0);
  EXPECT_EQ(ko_prepare_disc(nullptr, out_, sizeof out_, msg_, sizeof msg_), 0);
  EXPECT_EQ(ko_prepare_disc("x", out_, 0, msg_, sizeof msg_), 0);
  EXPECT_EQ(ko_prepare_disc("x", nullptr, 16, msg_, sizeof msg_), 0);
  EXPECT_EQ(out_[0], 'x');
  EXPECT_EQ(msg_[0], 'x');
}

TEST_F(PrepareDisc, TheOutputPathIsCutToItsBuffer) {
  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(ko_prepare_disc(dump("dump.bin", "bin").c_str(), small, sizeof small, nullptr, 0), 1);
  EXPECT_EQ(std::string(small), fs::absolute(root_ / "brae" / "brae.bin").string().substr(0, 7));
}

}  // namespace
