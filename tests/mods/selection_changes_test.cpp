// Selection changes on a scanned mods root: a table of refusals (each leaving every stored choice
// as it was), requirement application and the cascade through the feature operations, resource
// paths against real files and folders, and removal of version folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_packages_internal.h"
#include "tests/mods/selection_fixture.h"

using namespace FerruleV4;
using modtest::ManifestBuilder;
using modtest::ModsRoot;
namespace fs = std::filesystem;

namespace {

// "old": a legacy package (options fast and level). "feat" 1.0.0 and 2.0.0: features main (low and
// high, nondecreasing; requires extra) and extra (mode), the resources dir (a folder) and rom (a
// file); 2.0.0 also has "later". "other" 1.0.0: the base package.
struct ChangeRoot : ModsRoot {
  // Real paths for the resource tests: folder is a directory and file is a regular file inside it,
  // so either one can be handed to the resource that expects the other kind.
  fs::path folder, file;
  // Each add() writes a manifest and rescans, so the manager knows all four versions once the
  // calls are done. No selection is stored here, which leaves feat on its highest version, 2.0.0,
  // until a test picks another.
  ChangeRoot() {
    add(ManifestBuilder::base().legacy(), "old", "1.0.0");
    add(feat(false), "feat", "1.0.0");
    add(feat(true), "feat", "2.0.0");
    add(ManifestBuilder::base(), "other", "1.0.0");
    folder = root() / "data";
    fs::create_directories(folder);
    file = root() / "data" / "image.bin";
    testsupport::write_text(file.string(), "x");
  }
  // Builds the manifest without settling its version, because add() overwrites id and version.
  // That lets a test write feat 1.0.0 again after removing it.
  static ManifestBuilder feat(bool later) {
    ManifestBuilder b = modtest::feature_package("feat");
    b.add("feature", modtest::feature_block("main", "Main"));
    b.add("feature", modtest::feature_block("extra", "Extra"));
    // Declared in one version only, so the same stored entry is a known feature under 2.0.0 and an
    // unknown one under 1.0.0.
    if (later) b.add("feature", modtest::feature_block("later", "Later"));
    // The defaults of low and high, 1 and 2, already satisfy the order between them, so main can
    // be enabled with nothing stored. Only values set by a test can break the order.
    b.add("option", "feature = \"main\"\nid = \"low\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1");
    b.add("option", "feature = \"main\"\nid = \"high\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 2");
    // The mode option belongs to extra alone. Asking for it under main must fail even though the
    // package declares an option of that id.
    b.add("option", modtest::mode_option("extra"));
    b.add("resource", "feature = \"main\"\nid = \"dir\"\nlabel = \"Folder\"\nformat = \"directory\"");
    // No format is given, and such a resource takes a file: the refusal rows expect a folder to be
    // turned down here.
    b.add("resource", "feature = \"main\"\nid = \"rom\"\nlabel = \"Image\"");
    b.add("constraint", "feature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"low\", \"high\"]");
    // Names no option, so extra only has to be enabled and its mode may have either value.
    b.add("constraint", modtest::requires_block("main", "extra"));
    return b;
  }
};

using Change = std::function<bool(ChangeRoot &, std::string *)>;

// Every row gets its own root, is optionally brought into a special state, and then attempts one
// change that must return false with the exact message. The stored selections and the installed
// versions are compared around the attempt, so a change that fails halfway shows up too.
TEST(SelectionChanges, Refusals) {
  struct Row {
    const char *what;
    // Left empty with {} when the fresh root already is the state wanted; the loop tests for that
    // before calling it, since calling an empty std::function throws.
    std::function<void(ChangeRoot &)> prepare;
    // Passes the error pointer through to the manager and returns the manager's own result, so the
    // loop can check both.
    Change change;
    std::string message;
  } rows[] = {
      {"set_enabled: not installed", {}, [](ChangeRoot &r, std::string *e) { return r.manager.set_enabled("nope", true, e); },
       "package is not installed"},
      {"set_enabled: stored version gone", [](ChangeRoot &r) { r.manager.selections["old"].version = "9.0.0"; },
       [](ChangeRoot &r, std::string *e) { return r.manager.set_enabled("old", true, e); },
       "package/version is not installed"},
      {"set_enabled: feature-style", {}, [](ChangeRoot &r, std::string *e) { return r.manager.set_enabled("feat", true, e); },
       "feature-style packages must be enabled per feature"},
      {"select_version: under another id only", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.select_version("other", "2.0.0", e); },
       "package version is not installed"},
      {"select_version: unknown id", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.select_version("nope", "1.0.0", e); },
       "package version is not installed"},
      {"set_option: no version in use", [](ChangeRoot &r) { r.manager.selections["old"].version = "0.1.0"; },
       [](ChangeRoot &r, std::string *e) { return r.manager.set_option("old", "fast", "true", e); },
       "package/version is not installed"},
      {"set_option: feature-style", {}, [](ChangeRoot &r, std::string *e) { return r.manager.set_option("feat", "low", "1", e); },
       "feature-style package options must name a feature"},
      {"set_option: unknown option", {}, [](ChangeRoot &r, std::string *e) { return r.manager.set_option("old", "speed", "1", e); },
       "unknown package option"},
      {"set_option: boolean", {}, [](ChangeRoot &r, std::string *e) { return r.manager.set_option("old", "fast", "yes", e); },
       "invalid option value"},
      {"set_option: above max", {}, [](ChangeRoot &r, std::string *e) { return r.manager.set_option("old", "level", "256", e); },
       "invalid option value"},
      {"legacy feature: enable", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_enabled("old", "legacy", true, e); },
       "unknown package feature"},
      {"legacy feature: option", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_option("old", "legacy", "fast", "true", e); },
       "unknown feature option"},
      {"legacy feature: resource", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_resource_path("old", "legacy", "dir", r.folder, e); },
       "unknown feature resource"},
      {"enable: a feature of the other version only", [](ChangeRoot &r) { r.manager.select_version("feat", "1.0.0"); },
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_enabled("feat", "later", true, e); },
       "unknown package feature"},
      {"feature option: option of another feature", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_option("feat", "main", "mode", "fast", e); },
       "unknown feature option"},
      {"feature option: invalid", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_option("feat", "main", "low", "01", e); },
       "invalid feature option value"},
      {"resource: unknown", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_resource_path("feat", "extra", "dir", r.folder, e); },
       "unknown feature resource"},
      {"resource: empty", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_resource_path("feat", "main", "dir", "", e); },
       "resource path is empty"},
      {"resource: folder given a file", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_resource_path("feat", "main", "dir", r.file, e); },
       "selected resource path is not a directory"},
      {"resource: file given a folder", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.set_feature_resource_path("feat", "main", "rom", r.folder, e); },
       "selected resource path is not a file"},
      {"resource: missing file", {},
       [](ChangeRoot &r, std::string *e) {
         // The parent folder exists and only the last component does not. A missing path gives the
         // same message as a path of the wrong kind.
         return r.manager.set_feature_resource_path("feat", "main", "rom", r.folder / "missing", e);
       },
       "selected resource path is not a file"},
      {"resource: not UTF-8", {},
       [](ChangeRoot &r, std::string *e) {
         // The byte 0xff never occurs in UTF-8. The dot after it is no hex digit, so the escape
         // ends there and the name holds exactly one bad byte.
         const fs::path odd = r.folder / "bad\xff.bin";
         // The file has to exist, otherwise the row would be refused for a missing file and never
         // reach the encoding check.
         testsupport::write_text(odd.string(), "x");
         return r.manager.set_feature_resource_path("feat", "main", "rom", odd, e);
       },
       "selected resource path is not valid UTF-8"},
      {"remove: unknown version", {},
       [](ChangeRoot &r, std::string *e) { return r.manager.remove_version("feat", "3.0.0", e); },
       "package version is not installed"},
      {"remove: unknown id", {}, [](ChangeRoot &r, std::string *e) { return r.manager.remove_version("nope", "1.0.0", e); },
       "package version is not installed"},
      {"remove: the active legacy version", [](ChangeRoot &r) { r.manager.selections["old"].enabled = true; },
       [](ChangeRoot &r, std::string *e) { return r.manager.remove_version("old", "1.0.0", e); },
       "cannot remove an active package version"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Built anew in each pass, so neither the preparation nor a wrongly accepted change of one row
    // can affect the next.
    ChangeRoot r;
    if (row.prepare) row.prepare(r);
    // Taken after the preparation, which edits the selections itself in some rows; an earlier
    // snapshot would differ for that reason alone.
    const std::string before = modtest::dump(r.manager.selections);
    // Two versions of feat and one of old, so 3 for a fresh root. This guards the removal rows,
    // whose damage would be in the installed map and not in the selections.
    const size_t versions = r.manager.installed.at("feat").size() + r.manager.installed.at("old").size();
    std::string error;
    EXPECT_FALSE(row.change(r, &error));
    EXPECT_EQ(error, row.message);
    // Also catches an entry created merely by looking an id up: dump prints a line for every id in
    // the map, so an empty selection for "nope" would make the texts differ.
    EXPECT_EQ(modtest::dump(r.manager.selections), before);
    EXPECT_EQ(r.manager.installed.at("feat").size() + r.manager.installed.at("old").size(), versions);
  }
}

TEST(SelectionChanges, LegacyChangesAndVersions) {
  ChangeRoot r;
  // A marker value: the successful calls below must leave the caller's string alone, not clear it.
  std::string error = "untouched";
  ASSERT_TRUE(r.manager.set_enabled("old", true, &error));
  // The upper end of the accepted range; the refusal table tries 256, one above it, on the same
  // option.
  ASSERT_TRUE(r.manager.set_option("old", "level", "255", &error));
  EXPECT_EQ(error, "untouched");
  // The package-level choices are read back through the implicit feature "legacy", although the
  // setters refuse that feature name.
  EXPECT_TRUE(r.manager.feature_enabled("old", "legacy"));
  EXPECT_EQ(r.manager.feature_option_value("old", "legacy", "level"), "255");

  // An older version: the features enabled by id carry over, the ones it lacks are ignored.
  ASSERT_TRUE(r.manager.set_feature_enabled("feat", "later", true, &error)) << error;
  ASSERT_TRUE(r.manager.set_feature_enabled("feat", "extra", true, &error)) << error;
  ASSERT_TRUE(r.manager.select_version("feat", "1.0.0", &error));
  EXPECT_EQ(r.manager.selected_package("feat")->version, "1.0.0");
  EXPECT_TRUE(r.manager.feature_enabled("feat", "extra"));
  EXPECT_FALSE(r.manager.feature_enabled("feat", "later"));
  // Changing the version does not prune the selection. The entry for later stays stored and is
  // merely not effective while 1.0.0, which does not declare it, is in use.
  EXPECT_EQ(r.manager.selections["feat"].features.count("later"), 1u);
  EXPECT_EQ(error, "untouched");
}

TEST(SelectionChanges, EnablingAppliesRequirementsEveryTime) {
  ModsRoot r;
  // Feature a requires b with mode fast, while b is enabled by default and its mode defaults to
  // slow. Enabling a therefore has to change a value as well as a state.
  r.add(modtest::feature_package("p")
            .add("feature", modtest::feature_block("a", "Ay"))
            .add("feature", modtest::feature_block("b", "Bee", true))
            .add("option", modtest::mode_option("b"))
            .add("constraint", modtest::requires_block("a", "b", "mode", "fast")),
        "p", "1.0.0");
  std::string error;
  // Accepted because a is still off and its requirement binds nothing yet. This stores a value
  // that conflicts with what a will need.
  ASSERT_TRUE(r.manager.set_feature_option("p", "b", "mode", "slow", &error)) << error;
  ASSERT_TRUE(r.manager.set_feature_enabled("p", "a", true, &error)) << error;
  // b was on by its default only; now explicit, with the required value over the user's.
  EXPECT_EQ(modtest::dump(r.manager.selections),
            "p off version=\n"
            "  a on explicit |\n"
            "  b on explicit mode=fast |\n");
  // A hand-edited value breaks the requirement; enabling a again applies it again.
  r.manager.selections["p"].features["b"].values["mode"] = "slow";
  // Feature a is already on here. The call must not return early for that reason, or mode would
  // stay slow.
  ASSERT_TRUE(r.manager.set_feature_enabled("p", "a", true, &error)) << error;
  EXPECT_EQ(r.manager.feature_option_value("p", "b", "mode"), "fast");

  // Setting b's mode to slow disables a, explicitly; b stays on.
  ASSERT_TRUE(r.manager.set_feature_option("p", "b", "mode", "slow", &error)) << error;
  // Compare with the ordered constraint, where a conflicting option change is refused. For a
  // feature requirement the new value wins and the feature that depended on it is switched off.
  EXPECT_EQ(modtest::dump(r.manager.selections),
            "p off version=\n"
            "  a off explicit |\n"
            "  b on explicit mode=slow |\n");
  // Disabling b, which enabled a requires, disables a explicitly.
  ASSERT_TRUE(r.manager.set_feature_enabled("p", "a", true, &error)) << error;
  ASSERT_TRUE(r.manager.set_feature_enabled("p", "b", false, &error)) << error;
  EXPECT_FALSE(r.manager.feature_enabled("p", "a"));
  // An explicit entry decides over the declared default, so a stays off by a stored choice and not
  // for want of one.
  EXPECT_TRUE(r.manager.selections["p"].features["a"].is_explicit);
}

TEST(SelectionChanges, OrderedViolationStoresNothing) {
  ChangeRoot r;
  std::string error;
  // main is off: its order binds nothing, and the option of a disabled feature leaves it off.
  ASSERT_TRUE(r.manager.set_feature_option("feat", "main", "low", "7", &error)) << error;
  ASSERT_TRUE(r.manager.set_feature_option("feat", "main", "high", "3", &error)) << error;
  EXPECT_FALSE(r.manager.feature_enabled("feat", "main"));
  EXPECT_FALSE(r.manager.selections["feat"].features["main"].is_explicit);
  const std::string before = modtest::dump(r.manager.selections);
  // Enabling main also means enabling extra, so two entries would change. The order check then
  // fails on 7 and 3, and neither change may be kept.
  EXPECT_FALSE(r.manager.set_feature_enabled("feat", "main", true, &error));
  EXPECT_EQ(error, "feat/main: Low must be less than or equal to High");
  EXPECT_EQ(modtest::dump(r.manager.selections), before);  // extra, which main requires, not enabled either
  EXPECT_FALSE(r.manager.feature_enabled("feat", "extra"));

  // Into order, then enabled; an option change out of order is refused, never corrected.
  ASSERT_TRUE(r.manager.set_feature_option("feat", "main", "high", "8", &error)) << error;
  ASSERT_TRUE(r.manager.set_feature_enabled("feat", "main", true, &error)) << error;
  EXPECT_TRUE(r.manager.feature_enabled("feat", "extra"));
  // 9 exceeds the stored high of 8. With main enabled the order binds, and the old value 7 must
  // survive the refusal.
  EXPECT_FALSE(r.manager.set_feature_option("feat", "main", "low", "9", &error));
  EXPECT_EQ(error, "feat/main: Low must be less than or equal to High");
  EXPECT_EQ(r.manager.feature_option_value("feat", "main", "low"), "7");

  // A violation of main left by a hand edit refuses a change to another feature, unless the
  // change repairs it: disabling main does.
  r.manager.selections["feat"].features["main"].values["low"] = "9";
  // The constraints of the whole package are checked, not just those of the feature being changed:
  // main holds 9 and 8, which blocks a harmless change to extra.
  EXPECT_FALSE(r.manager.set_feature_option("feat", "extra", "mode", "fast", &error));
  EXPECT_EQ(error, "feat/main: Low must be less than or equal to High");
  // A disabled feature's constraints bind nothing, so the state after this change is valid even
  // with the bad value in place, and the next call succeeds.
  ASSERT_TRUE(r.manager.set_feature_enabled("feat", "main", false, &error)) << error;
  ASSERT_TRUE(r.manager.set_feature_option("feat", "extra", "mode", "fast", &error)) << error;
}

TEST(SelectionChanges, ResourcePathsFollowTheFormat) {
  ChangeRoot r;
  std::string error;
  ASSERT_TRUE(r.manager.set_feature_resource_path("feat", "main", "dir", r.folder, &error)) << error;
  ASSERT_TRUE(r.manager.set_feature_resource_path("feat", "main", "rom", r.file, &error)) << error;
  // A link is followed to what it names.
  const fs::path link = r.root() / "link-to-data";
  fs::create_directory_symlink(r.folder, link);
  ASSERT_TRUE(r.manager.set_feature_resource_path("feat", "main", "dir", link, &error)) << error;
  // The link's own path is stored, not the folder it resolves to. Following it serves only to
  // check the kind of path.
  EXPECT_EQ(r.manager.feature_resource_path("feat", "main", "dir"), link);
  EXPECT_EQ(r.manager.feature_resource_path("feat", "main", "rom"), r.file);
  // Stored under a feature that stays off and not explicit.
  EXPECT_FALSE(r.manager.selections["feat"].features["main"].is_explicit);
  EXPECT_FALSE(r.manager.feature_enabled("feat", "main"));
}

TEST(SelectionChanges, RemovingTheHighestVersion) {
  ChangeRoot r;
  std::string error;
  // No version is stored, so this puts 2.0.0, the highest installed, in active use.
  ASSERT_TRUE(r.manager.set_feature_enabled("feat", "extra", true, &error)) << error;
  EXPECT_FALSE(r.manager.remove_version("feat", "2.0.0", &error));
  EXPECT_EQ(error, "cannot remove an active package version");
  EXPECT_TRUE(r.manager.remove_version("feat", "1.0.0", &error)) << error;  // not in use
  EXPECT_FALSE(fs::exists(r.version_dir("feat", "1.0.0")));

  // With no feature enabled the package is no longer active, which lifts the refusal seen above
  // for the same version.
  ASSERT_TRUE(r.manager.set_feature_enabled("feat", "extra", false, &error)) << error;
  // Puts the lower version back so that one remains to fall to once 2.0.0 is gone.
  r.add(ChangeRoot::feat(false), "feat", "1.0.0");
  ASSERT_TRUE(r.manager.remove_version("feat", "2.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(r.version_dir("feat", "2.0.0")));
  EXPECT_EQ(r.manager.installed.at("feat").count("2.0.0"), 0u);
  // The selection names no version, so the highest of those left is used. A stored version that is
  // not installed would give none instead.
  EXPECT_EQ(r.manager.selected_package("feat")->version, "1.0.0");
}

TEST(SelectionChanges, DependentsBlockRemoval) {
  ModsRoot r;
  r.add(ManifestBuilder::base().legacy(), "lib", "1.0.0");
  r.add(ManifestBuilder::base().legacy(), "lib", "1.5.0");
  // The caret range ^1.0.0 covers 1.0.0 up to but not including 2.0.0, so both versions of lib
  // satisfy app.
  r.add(ManifestBuilder::base().legacy().add("dependency", "id = \"lib\"\nversion = \"^1.0.0\""), "app", "1.0.0");
  // Only 1.5.0 satisfies tool, so each version of lib has a different set of dependents. Lib
  // itself is never enabled, which keeps the active-version refusal out of this test.
  r.add(ManifestBuilder::base().legacy().add("dependency", "id = \"lib\"\nversion = \">=1.2.0\""), "tool", "1.0.0");
  std::string error;
  ASSERT_TRUE(r.manager.set_enabled("app", true, &error));
  ASSERT_TRUE(r.manager.set_enabled("tool", true, &error));
  EXPECT_FALSE(r.manager.remove_version("lib", "1.0.0", &error));
  EXPECT_EQ(error, "cannot remove a version required by app");  // 1.5.0 would do, and is installed
  // A disabled package's dependencies do not hold anything in place, so this alone frees 1.0.0.
  ASSERT_TRUE(r.manager.set_enabled("app", false, &error));
  EXPECT_TRUE(r.manager.remove_version("lib", "1.0.0", &error)) << error;  // tool's >=1.2.0 does not take it
  // App would accept 1.5.0 too but is off, so the message must name tool.
  EXPECT_FALSE(r.manager.remove_version("lib", "1.5.0", &error));
  EXPECT_EQ(error, "cannot remove a version required by tool");
}

TEST(SelectionChanges, LastVersionRemovedKeepsTheSelection) {
  ChangeRoot r;
  std::string error;
  // Stores a value without enabling the package; an enabled one would be refused as active.
  ASSERT_TRUE(r.manager.set_option("old", "level", "12", &error));
  ASSERT_TRUE(r.manager.remove_version("old", "1.0.0", &error)) << error;
  // The id itself leaves the map, not just its version, so code using at() on an id must expect it
  // to be absent after a removal.
  EXPECT_EQ(r.manager.installed.count("old"), 0u);
  EXPECT_FALSE(fs::exists(r.root() / "packages" / "old" / "1.0.0"));
  EXPECT_EQ(r.manager.selections.at("old").values.at("level"), "12");
  EXPECT_EQ(r.manager.selected_package("old"), nullptr);
}

// Removing a version folder that is a link removes the link; the folder it names stays.
TEST(SelectionChanges, RemovingALinkedVersion) {
  ModsRoot r;
  // A separate temporary folder, so the link's target lies outside the mods root.
  testsupport::TempDir elsewhere;
  const fs::path target = fs::path(elsewhere.path()) / "demo-1.0.0";
  fs::create_directories(target / "assets");
  testsupport::write_text((target / "manifest.toml").string(), ManifestBuilder::base().text());
  testsupport::write_text((target / "assets" / "a.bin").string(), "keep");
  // Creates only the id folder, because the version folder has to be the link itself; add() would
  // make a real directory there.
  fs::create_directories(r.root() / "packages" / "demo");
  fs::create_directory_symlink(target, r.version_dir("demo", "1.0.0"));
  // The package was laid out by hand, without add(), so the manager learns of it only through this
  // scan.
  r.rescan();
  std::string error;
  ASSERT_TRUE(r.manager.remove_version("demo", "1.0.0", &error)) << error;
  // symlink_status looks at the link and does not follow it. A plain exists() would also be false
  // for a link left behind with its target deleted, and would miss that failure.
  EXPECT_FALSE(fs::exists(fs::symlink_status(r.version_dir("demo", "1.0.0"))));
  // A recursive delete that went through the link would have emptied the target, and this file
  // would be gone.
  EXPECT_EQ(testsupport::read_text((target / "assets" / "a.bin").string()), "keep");
  EXPECT_TRUE(r.manager.installed.empty());
}

// Makes a folder immutable, or mutable again; false where the file system or the user cannot.
bool set_immutable(const fs::path &folder, bool on) {
  // A read-only descriptor is enough for the flag calls, and O_DIRECTORY makes the open fail for
  // anything that is not a folder.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first because the set call writes the whole word; starting from
  // zero would clear the folder's other flags.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// A version folder that cannot be deleted from its id folder (closed to this user, or immutable
// for the superuser) fails the removal and leaves the maps; the files deleted before stay deleted.
TEST(SelectionChanges, RemovalFailure) {
  ModsRoot r;
  r.add(ManifestBuilder::base(), "demo", "1.0.0");
  // Deleting a folder needs write access to the folder that holds it, so the obstacle is put on
  // the id folder and not on the version folder.
  const fs::path parent = r.root() / "packages" / "demo";
  std::errc expected = std::errc::permission_denied;
  // The superuser is normally not held back by permission bits, so that case needs the immutable
  // flag and fails with a different error code.
  if (geteuid() != 0) {
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    // Skipping here is clean: the flag was not set, so there is nothing to undo.
    if (!set_immutable(parent, true)) GTEST_SKIP() << "no immutable folders here";
    expected = std::errc::operation_not_permitted;
  }
  std::string error;
  // The result is kept and checked later, so the folder is made writable again before any check.
  // Otherwise the temporary root could not be deleted at the end.
  const bool removed = r.manager.remove_version("demo", "1.0.0", &error);
  if (geteuid() != 0) fs::permissions(parent, fs::perms::owner_all);
  else set_immutable(parent, false);
  EXPECT_FALSE(removed);
  EXPECT_EQ(error, "cannot remove package version: " + std::make_error_code(expected).message());
  // The maps follow the disk only after a complete removal, so the version is still listed here
  // although its manifest is already gone.
  EXPECT_EQ(r.manager.installed.at("demo").count("1.0.0"), 1u);
  EXPECT_FALSE(fs::exists(r.version_dir("demo", "1.0.0") / "manifest.toml"));
}

}  // namespace
