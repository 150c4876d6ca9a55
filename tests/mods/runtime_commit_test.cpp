// The mod runtime's start-up, its netplay reset and the plan commit over real mods roots and a
// disc made by discmaker.py: a commit is all or nothing, the disc is fingerprinted once per path,
// the stock ranges of overlays are checked, and disc patches are indexed by sector.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_resolution.h"
#include "mods/mod_runtime_internal.h"
#include "tests/mods/runtime_fixture.h"

using namespace FerruleV4;
using modtest::feature_block;
using modtest::feature_package;
using modtest::ManifestBuilder;
using modtest::sha256_hex;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

const char kGame[] = "SLUS-00001";

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 7 + 1);
  return out;
}

// A mods root beside one disc; packages written as manifests before start-up reads them.
class RuntimeCommit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    disc_ = new modtest::Disc(modtest::make_disc(*dir_, "game", {{"DATA.BIN", pattern(30000)}}));
    bin_ = new std::vector<uint8_t>(testsupport::read_file(disc_->bin));
  }
  static void TearDownTestSuite() {
    delete bin_;
    delete disc_;
    delete dir_;
  }

  // A package with feature main on by default for this game (and this disc, when disc is set).
  static ManifestBuilder package(const std::string &id, bool for_disc = false) {
    ManifestBuilder b = feature_package(id).add("feature", feature_block("main", "Main", true));
    if (for_disc) b.drop("target").add("target", std::string("game_id = \"") + kGame + "\"\ndisc_sha256 = \"" + disc_sha() + "\"");
    return b;
  }
  static std::string disc_sha() { return sha256_hex(*bin_); }

  void add(ManifestBuilder b, const std::string &id, const std::map<std::string, std::vector<uint8_t>> &files = {}) {
    b.set("id", "\"" + id + "\"");
    const fs::path dir = fs::path(root_.path()) / "packages" / id / "1.0.0";
    fs::create_directories(dir);
    testsupport::write_text((dir / "manifest.toml").string(), b.text());
    for (const auto &[name, bytes] : files) testsupport::write_file((dir / name).string(), bytes);
  }
  bool init(std::string *error = nullptr, const std::string &exe = "") {
    return mod_runtime_initialize(root_.path(), kGame, 0x80010000, exe, error);
  }
  std::string state_file() const { return testsupport::read_text(root_.file("state.toml")); }

  // A disc_user write of 2 bytes at offset, guarding what the disc holds there.
  static std::string user_write(uint64_t offset) {
    const uint64_t pos = offset % 2048 + offset / 2048 * 2352 + 24;
    return "feature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) + "\nexpected = \"" +
           modtest::hex(modtest::slice(*bin_, pos, 2)) + "\"\nreplace = \"abcd\"";
  }
  static std::string overlay(const std::string &target, uint64_t offset, const std::string &file,
                             const std::vector<uint8_t> &payload, const std::string &expected = "") {
    return "feature = \"main\"\ntarget = \"" + target + "\"\noffset = " + std::to_string(offset) + "\nfile = \"" + file +
           "\"\nsha256 = \"" + sha256_hex(payload) + "\"" + (expected.empty() ? "" : "\nexpected_sha256 = \"" + expected + "\"");
  }

  TempDir root_;
  static TempDir *dir_;
  static modtest::Disc *disc_;
  static std::vector<uint8_t> *bin_;
};
TempDir *RuntimeCommit::dir_ = nullptr;
modtest::Disc *RuntimeCommit::disc_ = nullptr;
std::vector<uint8_t> *RuntimeCommit::bin_ = nullptr;

TEST_F(RuntimeCommit, StartUpOverAnEmptyRootAndItsExecutable) {
  std::string error = "stale";
  ASSERT_TRUE(init(&error, root_.file("missing.exe")));
  EXPECT_EQ(error, "stale");  // success leaves it alone
  RuntimeMods &m = state();
  EXPECT_TRUE(m.initialized);
  EXPECT_TRUE(m.manager.installed.empty());
  EXPECT_EQ(m.exe_sha256, "");
  EXPECT_EQ(m.last_error, "");
  EXPECT_EQ(m.entry_pc, 0x00010000u);
  EXPECT_EQ(m.game_id, kGame);

  testsupport::write_text(root_.file("game.exe"), "PS-X EXE");
  ASSERT_TRUE(init(nullptr, root_.file("game.exe")));
  EXPECT_EQ(m.exe_sha256, sha256_hex({'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'}));
}

// A failed start-up leaves the runtime inert: a commit does nothing and succeeds, the netplay
// reset says nothing, no disc is mounted instead.
TEST_F(RuntimeCommit, AfterAFailedStartUpNothingHappens) {
  add(package("a"), "a");
  testsupport::write_text(root_.file("state.toml"), "format_version = [");
  std::string error;
  ASSERT_FALSE(init(&error));
  EXPECT_EQ(error.rfind(root_.file("state.toml") + ": ", 0), 0u) << error;
  EXPECT_FALSE(state().initialized);
  error = "stale";
  EXPECT_TRUE(mod_runtime_commit(disc_->cue, &error));
  EXPECT_EQ(error, "stale");
  EXPECT_EQ(state().disc_sha256, "");  // never hashed
  EXPECT_TRUE(state().source_disc.empty());
  EXPECT_EQ(mod_runtime_fingerprint(), "");
  EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
  EXPECT_EQ(state_file(), "format_version = [");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(error, "");
}

TEST_F(RuntimeCommit, AnEmptyPlanCommitsAndWritesTheState) {
  ASSERT_TRUE(init());
  std::string error = "stale";
  ASSERT_TRUE(mod_runtime_commit(disc_->cue, &error)) << error;
  const RuntimeMods &m = state();
  EXPECT_TRUE(m.active.ok);
  EXPECT_TRUE(m.active.writes.empty() && m.active.overlays.empty() && m.active.plugins.empty());
  EXPECT_TRUE(m.active.derived_discs.empty());
  EXPECT_EQ(m.disc_sha256, "");  // no package installed: no plan can need the disc's hash
  EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
  EXPECT_TRUE(fs::exists(root_.file("state.toml")));
  EXPECT_FALSE(m.boot_checked);
  EXPECT_EQ(m.last_error, "");
  EXPECT_EQ(mod_runtime_fingerprint(), m.active.fingerprint);
  EXPECT_EQ(m.active.fingerprint.size(), 64u);
}

// The disc is read again only for another path: a package for this disc still resolves after the
// image changed under the same path, and not from a copy of the changed image elsewhere.
TEST_F(RuntimeCommit, TheDiscIsFingerprintedOncePerPath) {
  TempDir copy;
  fs::copy_file(disc_->cue, copy.file("disc.cue"));
  fs::copy_file(disc_->bin, copy.file("disc_01.bin"));
  add(package("a", true).add("patch", user_write(100)), "a");
  ASSERT_TRUE(init());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(copy.file("disc.cue"), &error)) << error;
  ASSERT_EQ(state().active.writes.size(), 1u);

  std::vector<uint8_t> changed = *bin_;
  changed[5000] ^= 0xFF;
  testsupport::write_file(copy.file("disc_01.bin"), changed);
  ASSERT_TRUE(mod_runtime_commit(copy.file("disc.cue"), &error)) << error;
  EXPECT_EQ(state().disc_sha256, disc_sha());
  EXPECT_EQ(state().active.writes.size(), 1u);

  TempDir other;
  fs::copy_file(copy.file("disc.cue"), other.file("disc.cue"));
  fs::copy_file(copy.file("disc_01.bin"), other.file("disc_01.bin"));
  mod_runtime_commit(other.file("disc.cue"), &error);
  EXPECT_EQ(state().disc_sha256, sha256_hex(changed));
  EXPECT_EQ(state().source_disc, fs::path(other.file("disc.cue")));
  EXPECT_TRUE(state().preview.writes.empty());  // the package is not for that image
}

// Without a package the disc is not hashed; once one is installed, the next commit of the same
// path hashes it, and a package for that disc resolves.
TEST_F(RuntimeCommit, TheDiscIsHashedOnlyOnceAPackageIsInstalled) {
  ASSERT_TRUE(init());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc_->cue, &error)) << error;
  EXPECT_EQ(state().disc_sha256, "");
  add(package("a", true).add("patch", user_write(100)), "a");
  ASSERT_TRUE(state().manager.scan(&error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc_->cue, &error)) << error;
  EXPECT_EQ(state().disc_sha256, disc_sha());
  EXPECT_EQ(state().active.writes.size(), 1u);
}

// A commit that fails at any step keeps the active plan, its indices and state.toml; the
// preview shows the plan that failed.
TEST_F(RuntimeCommit, AFailedCommitKeepsTheActivePlan) {
  add(package("a").add("patch", user_write(2048 * 3 + 10)), "a");
  add(feature_package("b")
          .add("feature", feature_block("main", "Main"))
          .add("plugin", "feature = \"main\"\nid = \"test.absent\"")
          .add("resource", "feature = \"main\"\nid = \"voices\"\nlabel = \"Voices\"\nformat = \"file\"\nrequired = true"),
      "b");
  ASSERT_TRUE(init());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc_->cue, &error)) << error;
  const std::string fingerprint = mod_runtime_fingerprint();
  const std::string saved = state_file();
  RuntimeMods &m = state();
  ASSERT_EQ(m.user_write_lbas.count(3), 1u);

  ASSERT_TRUE(m.manager.set_feature_enabled("b", "main", true, &error)) << error;
  EXPECT_FALSE(mod_runtime_commit(disc_->cue, &error));
  const std::string lines = "b/main: trusted plugin is unavailable: test.absent\nb/main: required resource not selected: voices";
  EXPECT_EQ(error, lines);
  EXPECT_EQ(m.last_error, lines);
  EXPECT_FALSE(m.preview.ok);
  EXPECT_EQ(m.preview.errors.size(), 2u);
  EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
  EXPECT_EQ(m.user_write_lbas.count(3), 1u);
  EXPECT_EQ(state_file(), saved);

  // The state file cannot be written: the plan that resolved is still not installed.
  ASSERT_TRUE(m.manager.set_feature_enabled("b", "main", false, &error)) << error;
  ASSERT_TRUE(m.manager.set_feature_enabled("a", "main", false, &error)) << error;
  fs::remove(root_.file("state.toml"));
  fs::create_directories(root_.file("state.toml/inside"));
  EXPECT_FALSE(mod_runtime_commit(disc_->cue, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(m.last_error, error);
  EXPECT_TRUE(m.preview.ok);
  EXPECT_TRUE(m.preview.writes.empty());
  EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
  EXPECT_EQ(m.active.writes.size(), 1u);
  EXPECT_EQ(m.user_write_lbas.count(3), 1u);
}

TEST_F(RuntimeCommit, StockRangesAreCheckedBeforeThePlanIsInstalled) {
  const std::vector<uint8_t> payload = pattern(3000);
  const uint64_t at = 4000, pos = at % 2048 + at / 2048 * 2352 + 24;
  // The stock bytes under the overlay: sector 1 from byte 1952, sectors 2 and 3 in part.
  std::vector<uint8_t> stock;
  for (uint64_t u = at; u < at + payload.size(); ++u) stock.push_back((*bin_)[u % 2048 + u / 2048 * 2352 + 24]);
  ASSERT_EQ(stock[0], (*bin_)[pos]);
  const struct {
    const char *what;
    std::string expected;
    std::string error;  // "" for a commit that succeeds
  } cases[] = {
      {"no stock digest is not checked", "", ""},
      {"the right stock digest", sha256_hex(stock), ""},
      {"a wrong one names its own package", std::string(64, 'e'), "stock/main: stock overlay range checksum failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const fs::path dir = fs::path(root.path()) / "packages" / "stock" / "1.0.0";
    fs::create_directories(dir);
    ManifestBuilder b = package("stock", true).add("overlay", overlay("disc_user", at, "p.bin", payload, c.expected));
    b.set("id", "\"stock\"");
    testsupport::write_text((dir / "manifest.toml").string(), b.text());
    testsupport::write_file((dir / "p.bin").string(), payload);
    ASSERT_TRUE(mod_runtime_initialize(root.path(), kGame, 0x80010000, "", nullptr));
    state().last_error = "an earlier launcher change";
    std::string error;
    const bool ok = mod_runtime_commit(disc_->cue, &error);
    EXPECT_EQ(ok, c.error.empty()) << error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(state().last_error, c.error);
    EXPECT_EQ(state().active.overlays.size(), ok ? 1u : 0u);
    EXPECT_EQ(fs::exists(root.file("state.toml")), ok);
  }
}

// Writes under the sector they start in, overlays under every sector they touch; a later commit
// rebuilds the indices and clears the boot check.
TEST_F(RuntimeCommit, DiscPatchesAreIndexedBySector) {
  const std::vector<uint8_t> payload = pattern(3000);
  const uint64_t raw_at = 2352 * 16 + 100;
  add(package("a", true)
          .add("overlay", overlay("disc_user", 4000, "p.bin", payload))
          .add("overlay", overlay("disc_raw", 2352 * 5 + 2000, "r.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))
          .add("patch", "feature = \"main\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(raw_at) +
                            "\nexpected = \"" + modtest::hex(modtest::slice(*bin_, raw_at, 4)) + "\"\nreplace = \"01020304\"")
          .add("patch", user_write(2048 * 7 + 2046)),
      "a", {{"p.bin", payload}, {"r.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
  ASSERT_TRUE(init());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc_->cue, &error)) << error;
  const RuntimeMods &m = state();
  ASSERT_EQ(m.active.overlays.size(), 2u);
  ASSERT_EQ(m.active.writes.size(), 2u);
  const size_t user_overlay = m.active.overlays[0].target == ModPatchTarget::disc_user ? 0 : 1;
  const size_t raw_write = m.active.writes[0].target == ModPatchTarget::disc_raw ? 0 : 1;
  EXPECT_EQ(m.user_overlay_lbas, (ModSectorIndex{{1, {user_overlay}}, {2, {user_overlay}}, {3, {user_overlay}}}));
  EXPECT_EQ(m.raw_overlay_lbas, (ModSectorIndex{{5, {1 - user_overlay}}}));
  EXPECT_EQ(m.raw_write_lbas, (ModSectorIndex{{16, {raw_write}}}));
  EXPECT_EQ(m.user_write_lbas, (ModSectorIndex{{7, {1 - raw_write}}}));
  // The plans keep no pointers into the installed packages.
  EXPECT_TRUE(m.active.packages.empty());
  EXPECT_TRUE(m.preview.packages.empty());

  state().boot_checked = true;
  ASSERT_TRUE(state().manager.set_feature_enabled("a", "main", false, &error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc_->cue, &error)) << error;
  EXPECT_FALSE(m.boot_checked);
  EXPECT_TRUE(m.user_overlay_lbas.empty() && m.raw_overlay_lbas.empty());
  EXPECT_TRUE(m.raw_write_lbas.empty() && m.user_write_lbas.empty());
}

// A netplay session runs the game unmodified and keeps the user's selections.
TEST_F(RuntimeCommit, TheNetplayResetDropsThePlanNotTheSelections) {
  add(package("a").add("patch", user_write(2048 * 3 + 10)), "a");
  ASSERT_TRUE(init());
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc_->cue, &error)) << error;
  mod_runtime_enable_disc_patches();
  ASSERT_TRUE(state().manager.set_feature_enabled("a", "main", true, &error)) << error;
  const auto selections = state().manager.selections;
  error = "stale";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ferrule: mods cleared for netplay (vanilla session)\n");
  EXPECT_EQ(error, "");
  const RuntimeMods &m = state();
  EXPECT_FALSE(m.active.ok);
  EXPECT_TRUE(m.active.writes.empty());
  EXPECT_TRUE(m.user_write_lbas.empty());
  EXPECT_FALSE(m.disc_patches_enabled);
  EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
  EXPECT_EQ(m.manager.selections.size(), selections.size());
  EXPECT_EQ(m.disc_sha256, disc_sha());
  EXPECT_TRUE(m.initialized);
}

}  // namespace
