// Derived discs: a legacy package's VCDIFF patch of a disc made by discmaker.py, made by Debian's
// xdelta3 and decoded by it (or by python3 stand-ins for its exit codes and short output) into the
// mods root's cache, verified, cached by name and size, and mounted by the commit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/env_switches.h"
#include "mods/mod_runtime_internal.h"
#include "tests/mods/runtime_fixture.h"

using namespace FerruleV4;
using modtest::sha256_hex;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

const char kGame[] = "SLUS-00001";

std::vector<uint8_t> pattern(size_t n, uint8_t step) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * step + 3);
  return out;
}

// A python3 program standing in for the decoder; body runs with sys, os and subprocess imported.
void write_program(const std::string &path, const std::string &body) {
  testsupport::write_text(path, "#!/usr/bin/env python3\nimport json, os, subprocess, sys\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

// Runs Debian's decoder with the arguments it was given.
const char kDecode[] = "r = subprocess.run(['xdelta3'] + sys.argv[1:]).returncode\nif r: sys.exit(r)\n";

// The stock disc, the changed disc the patch makes of it, and that patch (xdelta3 -e -s).
class DerivedDisc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    stock_ = new modtest::Disc(modtest::make_disc(*dir_, "stock \"disc\" 1", {{"DATA.BIN", pattern(40000, 7)}}));
    const modtest::Disc changed = modtest::make_disc(*dir_, "changed", {{"DATA.BIN", pattern(40000, 11)}});
    changed_ = new std::vector<uint8_t>(testsupport::read_file(changed.bin));
    const std::string patch = dir_->file("delta.vcdiff");
    const auto r = testsupport::run({"xdelta3", "-e", "-s", stock_->bin, changed.bin, patch});
    ASSERT_EQ(r.status, 0) << r.output;
    patch_ = new std::vector<uint8_t>(testsupport::read_file(patch));
  }
  static void TearDownTestSuite() {
    delete patch_;
    delete changed_;
    delete stock_;
    delete dir_;
  }

  void SetUp() override { root_ = fs::path(top_.path()) / "mods"; }
  void TearDown() override {
    unsetenv("FERRULE_XDELTA3");
    psx_env_reset();
  }

  static void use_decoder(const std::string &path) {
    setenv("FERRULE_XDELTA3", path.c_str(), 1);
    psx_env_reset();
  }

  // A legacy package "remaster" with the patch (its digest as given, Debian's by default), on.
  void install(const std::string &patch_sha = "") {
    const fs::path dir = root_ / "packages" / "remaster" / "1.0.0";
    fs::create_directories(dir);
    testsupport::write_file((dir / "delta.vcdiff").string(), *patch_);
    modtest::ManifestBuilder b = modtest::ManifestBuilder::base();
    b.legacy().set("id", "\"remaster\"").add(
        "derived_disc", "patch = \"delta.vcdiff\"\npatch_sha256 = \"" + (patch_sha.empty() ? sha256_hex(*patch_) : patch_sha) +
                            "\"\noutput_size = " + std::to_string(changed_->size()) + "\noutput_sha256 = \"" +
                            sha256_hex(*changed_) + "\"");
    testsupport::write_text((dir / "manifest.toml").string(), b.text());
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root_, kGame, 0x80010000, "", &error)) << error;
    ASSERT_TRUE(state().manager.set_enabled("remaster", true, &error)) << error;
  }

  // A commit of the stock disc's cue sheet; stdout in *out when given.
  bool commit(std::string *error, std::string *out = nullptr) {
    ::testing::internal::CaptureStdout();
    const bool ok = mod_runtime_commit(stock_->cue, error);
    const std::string text = ::testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return ok;
  }
  // The plan the commits resolve, by its fingerprint.
  fs::path cache_file() const { return root_ / "cache" / (state().preview.fingerprint + ".bin"); }
  fs::path temporary() const {
    return root_ / "cache" / (state().preview.fingerprint + ".tmp." + std::to_string(::getpid()));
  }
  // What the cache folder holds besides the cache file.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(root_ / "cache", ec))
      if (e.path() != cache_file()) out.push_back(e.path().filename().string());
    return out;
  }

  TempDir top_;
  fs::path root_;
  static TempDir *dir_;
  static modtest::Disc *stock_;
  static std::vector<uint8_t> *changed_, *patch_;
};
TempDir *DerivedDisc::dir_ = nullptr;
modtest::Disc *DerivedDisc::stock_ = nullptr;
std::vector<uint8_t> *DerivedDisc::changed_ = nullptr;
std::vector<uint8_t> *DerivedDisc::patch_ = nullptr;

TEST_F(DerivedDisc, ARealPatchIsDecodedVerifiedCachedAndMounted) {
  use_decoder("/usr/bin/xdelta3");
  install();
  std::string error, out;
  ASSERT_TRUE(commit(&error, &out)) << error;
  const fs::path image = mod_runtime_effective_disc_path();
  EXPECT_EQ(image, cache_file());
  EXPECT_EQ(sha256_hex(testsupport::read_file(image.string())), sha256_hex(*changed_));
  EXPECT_EQ(out, "ferrule: building derived disc for remaster...\nferrule: cached derived disc " + image.string() + "\n");
  EXPECT_TRUE(leftovers().empty());

  // Cached by name and size: the next commit starts no decoder (there is none now) and says nothing.
  use_decoder(top_.file("gone"));
  ASSERT_TRUE(commit(&error, &out)) << error;
  EXPECT_EQ(mod_runtime_effective_disc_path(), image);
  EXPECT_EQ(out, "");

  // A cache file of another size is built again.
  fs::resize_file(image, 100);
  use_decoder("/usr/bin/xdelta3");
  ASSERT_TRUE(commit(&error, &out)) << error;
  EXPECT_EQ(fs::file_size(image), changed_->size());
  EXPECT_EQ(sha256_hex(testsupport::read_file(image.string())), sha256_hex(*changed_));
  EXPECT_NE(out.find("building derived disc"), std::string::npos);
}

// Without FERRULE_XDELTA3, or with it empty, the decoder is xdelta3 in the folder holding the
// mods root (the executable's).
TEST_F(DerivedDisc, AnEmptyChoiceMeansTheDecoderBesideTheExecutable) {
  use_decoder("");
  install();
  std::string error;
  EXPECT_FALSE(commit(&error));
  EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + top_.file("xdelta3"));
  EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
  EXPECT_FALSE(fs::exists(root_ / "state.toml"));  // the plan was not installed

  write_program(top_.file("xdelta3"), kDecode);
  ASSERT_TRUE(commit(&error)) << error;
  EXPECT_EQ(mod_runtime_effective_disc_path(), cache_file());
}

// The arguments reach the decoder one by one as they are, blanks and quotes included.
TEST_F(DerivedDisc, TheDecoderGetsItsArgumentsUnchanged) {
  root_ = fs::path(top_.path()) / "my \"mods\" folder" / "mods";
  const std::string decoder = top_.file("de coder \"x\"");
  const std::string seen = top_.file("argv");
  write_program(decoder, "open('" + seen + "', 'wb').write(b'\\0'.join(os.fsencode(a) for a in sys.argv[1:]))\n" +
                             kDecode);
  use_decoder(decoder);
  install();
  std::string error;
  ASSERT_TRUE(commit(&error)) << error;
  const std::string patch = (root_ / "packages" / "remaster" / "1.0.0" / "delta.vcdiff").string();
  const std::vector<std::string> expect{"-f", "-n", "-d", "-s", stock_->bin, patch, temporary().string()};
  std::vector<std::string> got(1);
  for (const char c : testsupport::read_text(seen)) {
    if (c) got.back() += c;
    else got.emplace_back();
  }
  EXPECT_EQ(got, expect);
  EXPECT_EQ(sha256_hex(testsupport::read_file(cache_file().string())), sha256_hex(*changed_));
}

// Each failure names its cause and leaves neither a temporary file nor a mounted image.
TEST_F(DerivedDisc, FailuresLeaveNoTemporaryFile) {
  const std::string program = top_.file("decoder");
  const struct {
    const char *what;
    std::string body;  // the stand-in; empty: none at that path
    std::string error;
  } cases[] = {
      {"a missing decoder", "", "this mod needs the trusted xdelta3 decoder, but it is missing: " + program},
      {"exit code 3 after a partial write", "open(sys.argv[-1], 'wb').write(b'partial')\nsys.exit(3)",
       "trusted xdelta3 decoder failed with exit code 3"},
      {"exit code 0, one byte short",
       std::string(kDecode) + "f = open(sys.argv[-1], 'r+b')\nf.truncate(os.path.getsize(sys.argv[-1]) - 1)",
       "remaster: derived disc has the wrong output size"},
      {"the right size with another byte",
       std::string(kDecode) + "f = open(sys.argv[-1], 'r+b')\nf.seek(100)\nb = f.read(1)\nf.seek(100)\nf.write(bytes([b[0] ^ 1]))",
       "remaster: derived disc checksum failed"},
      {"killed by a signal", "os.kill(os.getpid(), 9)", "trusted xdelta3 decoder failed with exit code 137"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(program);
    if (!c.body.empty()) write_program(program, c.body);
    use_decoder(program);
    install();
    std::string error;
    EXPECT_FALSE(commit(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(state().last_error, c.error);
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_FALSE(fs::exists(cache_file()));
  }
}

// A run killed while its decoder writes leaves the decoder's half-written temporary; the next
// decode removes it. A temporary of a process still running stays.
TEST_F(DerivedDisc, TheTemporaryOfAKilledDecodeGoesWithTheNextOne) {
  const std::string ready = top_.file("ready");
  write_program(top_.file("stalls"), "open(sys.argv[-1], 'wb').write(b'partial')\nopen('" + ready +
                                         "', 'w').close()\nimport time\ntime.sleep(600)");
  use_decoder(top_.file("stalls"));
  install();
  std::fflush(stdout);
  const pid_t run = fork();
  if (run == 0) {
    std::string error;
    mod_runtime_commit(stock_->cue, &error);
    _exit(0);
  }
  while (!fs::exists(ready)) usleep(1000);
  kill(run, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  const std::vector<std::string> left = leftovers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(testsupport::read_text((root_ / "cache" / left[0]).string()), "partial");
  EXPECT_TRUE(left[0].ends_with(".tmp." + std::to_string(run))) << left[0];
  const fs::path held = root_ / "cache" / ("other.tmp." + std::to_string(getppid()));
  testsupport::write_text(held.string(), "another process's");

  use_decoder("/usr/bin/xdelta3");
  std::string error;
  ASSERT_TRUE(commit(&error)) << error;
  EXPECT_EQ(sha256_hex(testsupport::read_file(cache_file().string())), sha256_hex(*changed_));
  EXPECT_EQ(leftovers(), std::vector<std::string>{held.filename().string()});
}

TEST_F(DerivedDisc, AProgramThatCannotStartGivesTheSystemError) {
  const std::string program = top_.file("decoder");
  testsupport::write_text(program, "not executable\n");  // mode 0644
  use_decoder(program);
  install();
  std::string error;
  EXPECT_FALSE(commit(&error));
  EXPECT_EQ(error, "cannot start trusted xdelta3 decoder (system error 13)");  // EACCES
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DerivedDisc, APatchOfAnotherDigestIsRefusedBeforeAnyDecoderRuns) {
  use_decoder(top_.file("gone"));
  install(std::string(64, 'a'));
  std::string error, out;
  EXPECT_FALSE(commit(&error, &out));
  EXPECT_EQ(error, "remaster: derived-disc patch checksum failed");
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(root_ / "cache"));
}

// rename replaces a file in one step, so when it fails whatever holds the cache name stays.
TEST_F(DerivedDisc, APublishThatFailsRemovesNothingButTheTemporaryFile) {
  use_decoder(top_.file("gone"));
  install();
  std::string error;
  ASSERT_FALSE(commit(&error));  // resolves the plan: its fingerprint names the cache file
  fs::create_directories(cache_file());
  testsupport::write_text((cache_file() / "keep").string(), "mine");
  use_decoder("/usr/bin/xdelta3");
  EXPECT_FALSE(commit(&error));
  EXPECT_EQ(error.rfind("cannot publish derived-disc cache: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("cannot publish derived-disc cache: ").size());
  EXPECT_EQ(testsupport::read_text((cache_file() / "keep").string()), "mine");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
}

// A plan without a derived disc mounts the chosen image and makes no cache folder.
TEST_F(DerivedDisc, APlanWithoutOneMakesNoCache) {
  RuntimeMods &m = state();
  ASSERT_TRUE(mod_runtime_initialize(root_, kGame, 0x80010000, "", nullptr));
  ModResolution plan;
  plan.ok = true;
  plan.fingerprint = std::string(64, 'c');
  fs::path out = "stale";
  std::string error = "stale";
  EXPECT_TRUE(materialize_derived_disc(m, plan, out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(error, "stale");
  EXPECT_FALSE(fs::exists(root_ / "cache"));
}

}  // namespace
