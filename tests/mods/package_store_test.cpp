// The package store: scans of real mods roots (version folders, links, files in the way, manifests
// that do not match their folders), the byte order of versions, and set_root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "mods/mod_packages.h"
#include "tests/mods/manifest_builder.h"
#include "tests/support/test_support.h"

using namespace FerruleV4;
using modtest::ManifestBuilder;
namespace fs = std::filesystem;

namespace {

// Writes packages/<folder_id>/<folder_version>/manifest.toml naming id and version.
fs::path install(const fs::path &root, const std::string &folder_id, const std::string &folder_version,
                 const std::string &id, const std::string &version) {
  // The folder names and the names in the manifest are separate arguments, so that a test can make
  // them disagree.
  const fs::path dir = root / "packages" / folder_id / folder_version;
  fs::create_directories(dir);
  ManifestBuilder b = ManifestBuilder::base();
  // The values are TOML source, so the quotes belong to the text that is set.
  b.set("id", "\"" + id + "\"").set("version", "\"" + version + "\"");
  testsupport::write_text((dir / "manifest.toml").string(), b.text());
  return dir / "manifest.toml";
}

// The usual case, in which folder and manifest agree and the scan accepts the package.
fs::path install(const fs::path &root, const std::string &id, const std::string &version) {
  return install(root, id, version, id, version);
}

// Having nothing to scan is success, not failure, at all three stages: no root, no packages
// folder, and an empty one. The message stays untouched throughout.
TEST(PackageStore, EmptyRoots) {
  testsupport::TempDir dir;
  std::string error = "untouched";
  ModPackageManager missing(fs::path(dir.path()) / "nowhere");
  EXPECT_TRUE(missing.scan(&error));
  ModPackageManager no_packages(dir.path());
  EXPECT_TRUE(no_packages.scan(&error));
  fs::create_directories(fs::path(dir.path()) / "packages");
  EXPECT_TRUE(no_packages.scan(&error));
  EXPECT_TRUE(no_packages.installed.empty());
  EXPECT_EQ(error, "untouched");
}

TEST(PackageStore, VersionFoldersAndFiles) {
  testsupport::TempDir dir;
  const fs::path root = dir.path();
  const fs::path version = root / "packages" / "demo" / "1.0.0";
  fs::create_directories(version);
  // Plain files are placed at both levels, beside the id folders and beside the version folders,
  // and neither may stop the scan.
  testsupport::write_text((root / "packages" / "stray.toml").string(), "x = 1");
  testsupport::write_text((root / "packages" / "demo" / "notes.txt").string(), "x");
  ModPackageManager m(root);
  std::string error;
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_TRUE(m.installed.empty());  // no manifest yet, plain files ignored

  install(root, "demo", "1.0.0");
  // The same manager is used again, so a scan must read the disk anew and not reuse what it found
  // earlier.
  ASSERT_TRUE(m.scan(&error)) << error;
  ASSERT_EQ(m.installed.size(), 1u);
  const ModPackage &p = m.installed.at("demo").at("1.0.0");
  EXPECT_EQ(p.id, "demo");
  EXPECT_EQ(p.directory, version);

  // A manifest with a syntax error beside it is skipped; the rest still loads.
  fs::create_directories(root / "packages" / "broken" / "2.0.0");
  // A key without a value is a TOML syntax error. Such a package is left out and the scan still
  // returns true, unlike a readable manifest in the wrong folder, which fails the scan in the next
  // test.
  testsupport::write_text((root / "packages" / "broken" / "2.0.0" / "manifest.toml").string(), "id = ");
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_EQ(m.installed.size(), 1u);
}

// One case differs in the version and the other in the id, so both parts of the path are compared.
// The message names the manifest's full path.
TEST(PackageStore, ManifestNotMatchingItsFolderFailsTheScan) {
  struct Case {
    const char *id;
    const char *version;
  } cases[] = {{"demo", "1.0.1"}, {"other", "1.0.0"}};
  for (const Case &c : cases) {
    testsupport::TempDir dir;
    const fs::path manifest = install(dir.path(), "demo", "1.0.0", c.id, c.version);
    ModPackageManager m(dir.path());
    std::string error;
    EXPECT_FALSE(m.scan(&error));
    EXPECT_EQ(error, "package path does not match manifest id/version: " + manifest.string());
  }
}

// Versions are compared as text, not as numbers: 1.10.0 and 1.9.0 first differ at the third
// character, where 1 sorts before 9. Code that takes the last entry for the newest version would
// therefore pick 1.9.0 here.
TEST(PackageStore, VersionsInByteOrder) {
  testsupport::TempDir dir;
  install(dir.path(), "demo", "1.9.0");
  install(dir.path(), "demo", "1.10.0");
  install(dir.path(), "alpha", "0.1.0");
  ModPackageManager m(dir.path());
  ASSERT_TRUE(m.scan());
  ASSERT_EQ(m.installed.size(), 2u);
  EXPECT_EQ(m.installed.begin()->first, "alpha");
  const auto &versions = m.installed.at("demo");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions.begin()->first, "1.10.0");
  EXPECT_EQ(std::next(versions.begin())->first, "1.9.0");
}

TEST(PackageStore, RescanAfterRemovalKeepsSelections) {
  testsupport::TempDir dir;
  install(dir.path(), "demo", "1.0.0");
  install(dir.path(), "demo", "2.0.0");
  ModPackageManager m(dir.path());
  ASSERT_TRUE(m.scan());
  // A second scan over the same folders must give the same two versions.
  ASSERT_TRUE(m.scan());
  EXPECT_EQ(m.installed.at("demo").size(), 2u);
  // The selection names the version whose folder is removed next. The scan drops the package but
  // keeps the selection, so a selected version need not be installed, and code that looks it up
  // has to allow for that.
  m.selections["demo"].version = "2.0.0";
  fs::remove_all(fs::path(dir.path()) / "packages" / "demo" / "2.0.0");
  ASSERT_TRUE(m.scan());
  EXPECT_EQ(m.installed.at("demo").size(), 1u);
  EXPECT_EQ(m.installed.at("demo").count("2.0.0"), 0u);
  EXPECT_EQ(m.selections.at("demo").version, "2.0.0");

  testsupport::TempDir empty;
  // A change of root does clear the selections, unlike a scan. The installed packages are checked
  // only after the next scan, so run one before reading them.
  m.set_root(empty.path());
  EXPECT_EQ(m.root, fs::path(empty.path()));
  EXPECT_TRUE(m.selections.empty());
  ASSERT_TRUE(m.scan());
  EXPECT_TRUE(m.installed.empty());
}

// Links are followed at both levels: for demo the version folder is a link, for linked the whole
// id folder is.
TEST(PackageStore, LinksToFoldersCount) {
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
  const fs::path root = dir.path();
  install(elsewhere.path(), "demo", "1.0.0");
  fs::create_directories(root / "packages" / "demo");
  fs::create_directory_symlink(fs::path(elsewhere.path()) / "packages" / "demo" / "1.0.0", root / "packages" / "demo" / "1.0.0");
  install(elsewhere.path(), "linked", "3.0.0");
  fs::create_directory_symlink(fs::path(elsewhere.path()) / "packages" / "linked", root / "packages" / "linked");
  // A link whose target is gone is no folder.
  fs::create_directory_symlink(root / "gone", root / "packages" / "dangling");
  ModPackageManager m(root);
  std::string error;
  ASSERT_TRUE(m.scan(&error)) << error;
  ASSERT_EQ(m.installed.size(), 2u);
  // The recorded directory is the path through the link, not the link's target, so it still
  // matches the id and version in its folder names.
  EXPECT_EQ(m.installed.at("demo").at("1.0.0").directory, root / "packages" / "demo" / "1.0.0");
  EXPECT_EQ(m.installed.at("linked").count("3.0.0"), 1u);
}

// A missing packages folder is fine, but a file of that name is an error, because it cannot be
// listed.
TEST(PackageStore, PackagesIsAFile) {
  testsupport::TempDir dir;
  testsupport::write_text(dir.file("packages"), "not a folder");
  ModPackageManager m(dir.path());
  std::string error;
  EXPECT_FALSE(m.scan(&error));
  // The expected text is built from the error code, so the test holds whatever wording the library
  // uses.
  EXPECT_EQ(error, "cannot scan packages: " + std::make_error_code(std::errc::not_a_directory).message());

}

// A type query that fails (a link to itself) fails the scan like a listing failure, after the
// folders listed before it were read.
TEST(PackageStore, LinkLoopFailsTheScan) {
  testsupport::TempDir dir;
  install(dir.path(), "demo", "1.0.0");
  const fs::path loop = fs::path(dir.path()) / "packages" / "demo" / "loop";
  // The link points at its own path, so resolving it ends in an error instead of in a missing
  // target. That is the difference from the dangling link above, which is simply no folder.
  fs::create_directory_symlink(loop, loop);
  ModPackageManager m(dir.path());
  std::string error;
  EXPECT_FALSE(m.scan(&error));
  EXPECT_EQ(error, "cannot scan packages: " + std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
}

// An id folder that cannot be listed fails the scan after the listing.
TEST(PackageStore, UnreadableIdFolder) {
  std::string error;
  // Root may list a folder whatever its mode, so the scan would succeed and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "the permission case needs a user that permissions bind";
  testsupport::TempDir locked;
  install(locked.path(), "aaa", "1.0.0");
  install(locked.path(), "zzz", "1.0.0");
  const fs::path closed = fs::path(locked.path()) / "packages" / "zzz";
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  ModPackageManager n(locked.path());
  // This must not be an ASSERT: a failure would leave the test before the mode is restored below.
  EXPECT_FALSE(n.scan(&error));
  // Restored before the temporary folder goes out of scope, since a folder with mode 0 cannot be
  // listed to remove its content.
  chmod(closed.c_str(), 0755);
  EXPECT_EQ(error, "cannot scan packages: " + std::make_error_code(std::errc::permission_denied).message());
}

}  // namespace
