// Resolution: which packages take part, their checks and their dependency order.
#include <gtest/gtest.h>

#include <functional>

#include "mods/mod_resolution.h"
#include "tests/mods/resolve_fixture.h"
#include "tests/mods/selection_fixture.h"

using namespace FerruleV4;
using namespace modtest;

namespace {

// Runs the whole resolve over small stores and checks which packages take part, which messages a
// rejected store gives and in what order accepted packages come out. A row's setup fills a fresh
// ResolveRoot, and its expected errors also decide whether the plan must be accepted. The
// remaining tests cover the fingerprint of an empty store, the default state and copying of a
// ModResolution, and a store built from manifests on disk.
struct StepRow {
  const char *what;
  std::function<void(ResolveRoot &)> setup;
  std::vector<std::string> errors;  // empty: the plan is accepted
  std::string order = "";           // of an accepted plan
};

TEST(ResolveSteps, EveryRowGivesItsPlanOrItsMessages) {
  const StepRow rows[] = {
      {"no packages", [](ResolveRoot &) {}, {}},
      {"all features off, no matching target: silent",
       [](ResolveRoot &r) {
         // A package with no enabled feature takes no part, so its wrong target is not an error
         // and it is absent from the order.
         ModPackage p = record("a");
         p.features[0].default_enabled = false;
         p.targets = {{"SCES-99999", "", ""}};
         r.add(p);
       },
       {}},
      {"stored version missing while disabled",
       [](ResolveRoot &r) {
         ModPackage p = record("a");
         p.features[0].default_enabled = false;
         r.add(p);
         // A selected version that is not installed is reported even though the package's feature
         // is off, unlike the wrong target in the row before.
         r.manager.selections["a"].version = "9.9.9";
       },
       {"selected package/version is not installed: a"}},
      {"no target entry", [](ResolveRoot &r) { r.add(record("a")).targets.clear(); },
       {"package does not target this game/image: a"}},
      {"target of another image", [](ResolveRoot &r) { r.add(record("a")).targets = {{"*", "", "d1"}}; },
       {"package does not target this game/image: a"}},
      {"target of this executable, any game", [](ResolveRoot &r) { r.add(record("a")).targets = {{"*", "e0", ""}}; },
       {}, "a"},
      {"dependency inactive",
       [](ResolveRoot &r) {
         ModPackage a = record("a");
         a.features[0].default_enabled = false;
         r.add(a);
         // The range "*" accepts whatever version a has, so the message is about a being inactive,
         // not about its version.
         r.add(record("b")).dependencies = {{"a", "*"}};
       },
       {"b requires enabled package a"}},
      {"dependency of the wrong version",
       [](ResolveRoot &r) {
         r.add(record("a", "1.2.0"));
         // 1.2.0 is below 2.0.0, which gives the version message. Package c is not installed at
         // all and gets the same message as an inactive one. Both appear, so checking goes on
         // after the first.
         r.add(record("b")).dependencies = {{"a", ">=2.0.0"}, {"c", "*"}};
       },
       {"b requires a >=2.0.0", "b requires enabled package c"}},
      {"mutual conflicts",
       [](ResolveRoot &r) {
         r.add(record("a")).conflicts = {"b"};
         // The conflict is reported once from each side. The id zz is not installed, so naming it
         // has no effect.
         r.add(record("b")).conflicts = {"a", "zz"};
       },
       {"a conflicts with b", "b conflicts with a"}},
      {"ordered constraint broken",
       [](ResolveRoot &r) {
         ModPackage &p = r.add(record("a"));
         p.options = {integer_option("main", "lo", "1"), integer_option("main", "hi", "2")};
         p.constraints.push_back({"main", ModConstraintKind::ordered_integer, ModConstraintDirection::nondecreasing,
                                  {"lo", "hi"}, "", "", ""});
         // The defaults 1 and 2 satisfy the constraint; the stored 5 and 3 break it, since 5 is
         // greater than 3.
         r.manager.selections["a"].features["main"].values = {{"lo", "5"}, {"hi", "3"}};
       },
       {"a/main: lo must be less than or equal to hi"}},
      {"hand-edited stored value out of range",
       [](ResolveRoot &r) {
         r.add(record("a")).options = {integer_option("main", "level", "0")};
         // 300 is above the helper's default maximum of 255. It is stored straight into the
         // selections, so resolve itself has to catch it.
         r.manager.selections["a"].features["main"].values["level"] = "300";
       },
       {"a/main: invalid value for level"}},
      {"invalid value of a disabled feature is not checked",
       [](ResolveRoot &r) {
         r.add(record_with_off_option("a", "level", "0"));
         // The same bad value as in the row before, but its feature is off, so the plan is
         // accepted.
         r.manager.selections["a"].features["off"].values["level"] = "300";
       },
       {}, "a"},
      {"built-in resolver missing", [](ResolveRoot &r) { r.add(record("a")).resolver = "builtin:none"; },
       {"a: built-in resolver is unavailable: none"}},
      {"every problem of the first steps at once",
       [](ResolveRoot &r) {
         // Three packages fail three different checks. The messages come target first, then
         // dependency, then resolver, and a failed check does not hide the later ones.
         r.add(record("a")).targets.clear();
         r.add(record("b")).dependencies = {{"a", "*"}};
         r.add(record("c")).resolver = "builtin:x";
       },
       {"package does not target this game/image: a", "b requires enabled package a",
        "c: built-in resolver is unavailable: x"}},
      {"c on a and b", [](ResolveRoot &r) {
         r.add(record("a"));
         r.add(record("b"));
         // The dependencies are listed as b, a, yet the plan gives a,b,c.
         r.add(record("c")).dependencies = {{"b", "*"}, {"a", "*"}};
       },
       {}, "a,b,c"},
      {"b on c", [](ResolveRoot &r) {
         r.add(record("a"));
         // By id alone b would come before c, but it has to wait for its dependency, so the order
         // is a,c,b.
         r.add(record("b")).dependencies = {{"c", "*"}};
         r.add(record("c"));
       },
       {}, "a,c,b"},
      {"a on c and b: its list is sorted", [](ResolveRoot &r) {
         // Listed as c, b but taken as b, c. Both must come before a.
         r.add(record("a")).dependencies = {{"c", "*"}, {"b", "*"}};
         r.add(record("b"));
         r.add(record("c"));
       },
       {}, "b,c,a"},
      {"two-package cycle", [](ResolveRoot &r) {
         // The cycle is reported once and names a, the first of the two by id.
         r.add(record("a")).dependencies = {{"b", "*"}};
         r.add(record("b")).dependencies = {{"a", "*"}};
       },
       {"dependency cycle includes a"}},
  };
  for (const StepRow &row : rows) {
    SCOPED_TRACE(row.what);
    ResolveRoot r;
    row.setup(r);
    // Indexing a map with a missing key inserts it, so an unchanged count shows that resolving did
    // not create selections for packages without one.
    const auto before = r.manager.selections.size();
    const ModResolution plan = r.resolve();
    EXPECT_EQ(r.manager.selections.size(), before);  // reads, never creates
    EXPECT_EQ(plan.errors, row.errors);
    EXPECT_EQ(plan.ok, row.errors.empty());
    // A rejected plan has no packages, which gives an empty string and matches the default of the
    // row's order.
    EXPECT_EQ(order_of(plan), row.order);
    EXPECT_EQ(plan.fingerprint.empty(), !plan.ok);
  }
}

TEST(ResolveSteps, EmptyStoreFingerprintIsTheSourceDiscLine) {
  ResolveRoot r;
  // The third argument is the disc text that ends up in the source_disc line. With no packages
  // that line is the whole hashed text.
  const ModResolution plan = r.manager.resolve("SLUS-00001", "e0", "abc");
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(plan.fingerprint, fingerprint_text("source_disc=abc\n"));
  // The fingerprint is a hash written as 64 hex digits.
  EXPECT_EQ(plan.fingerprint.size(), 64u);
}

TEST(ResolveRecord, DefaultIsRejectedAndCopiesAreDeep) {
  // A plan starts out rejected, so code that returns early with an untouched record does not
  // report success.
  const ModResolution empty;
  EXPECT_FALSE(empty.ok);
  EXPECT_TRUE(empty.fingerprint.empty() && empty.writes.empty() && empty.errors.empty() && empty.packages.empty());
  ModResolution plan;
  ModResolution::Write w;
  w.expected = {1, 2};
  w.fields = {{1, {9}}};
  plan.writes.push_back(w);
  ModResolution copy = plan;
  // Changes the innermost level, bytes inside a field inside a write, where a shared buffer would
  // show up as 7 in the original.
  copy.writes[0].fields[0].bytes[0] = 7;
  EXPECT_EQ(plan.writes[0].fields[0].bytes[0], 9);
}

}  // namespace

namespace {

// Through real manifests and a scan: a dependency first, its patch, then the dependant's overlay
// read from its package folder.
TEST(ResolveSteps, ScannedStoreResolvesInDependencyOrder) {
  // Has the length of a SHA-256 in hex. The app manifest and the resolve call must use the same
  // value for the target to match.
  const std::string disc(64, 'd');
  ModsRoot root;
  ManifestBuilder lib = feature_package("lib");
  lib.set("format_version", "5").drop("target").add("target", "game_id = \"*\"");
  lib.add("feature", feature_block("main", "Main", true));
  lib.add("patch", "feature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"0a00\"\nreplace = \"0102\"");
  root.add(lib, "lib", "1.0.0");
  ManifestBuilder app = feature_package("app");
  app.drop("target").add("target", "game_id = \"SLUS-00001\"\ndisc_sha256 = \"" + disc + "\"");
  // The lib package is installed as 1.0.0, the lowest version this range accepts. Since app sorts
  // before lib, the dependency is what puts lib first.
  app.add("dependency", "id = \"lib\"\nversion = \">=1.0.0\"");
  app.add("feature", feature_block("main", "Main", true));
  // 2352 is 0x930, the form in which this offset appears in the expected fingerprint text.
  app.add("overlay", "feature = \"main\"\ntarget = \"disc_raw\"\noffset = 2352\nfile = \"o.bin\"\nsha256 = \"" +
                         fingerprint_text("payload") + "\"");
  // The folder has to exist before the payload is written into it, and the payload is in place
  // before the manifest that names it is added.
  std::filesystem::create_directories(root.version_dir("app", "2.0.0"));
  testsupport::write_text((root.version_dir("app", "2.0.0") / "o.bin").string(), "payload");
  root.add(app, "app", "2.0.0");

  // The executable hash is empty here. That does not matter to either package: lib names just a
  // game wildcard, and app names a game and a disc hash.
  const ModResolution plan = root.manager.resolve("SLUS-00001", "", disc);
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  ASSERT_EQ(plan.packages.size(), 2u);
  EXPECT_EQ(plan.packages[0]->id, "lib");
  EXPECT_EQ(plan.packages[1]->id, "app");
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].offset, 0x80010000u);
  ASSERT_EQ(plan.overlays.size(), 1u);
  EXPECT_EQ(plan.overlays[0].package, "app");
  // Packages come in dependency order, each followed by its features, then the writes, then the
  // overlays. The two colons after the payload hash enclose the expected hash, which the manifest
  // does not give.
  EXPECT_EQ(plan.fingerprint,
            fingerprint_text("source_disc=" + disc + "\nlib@1.0.0\nfeature:main=enabled\napp@2.0.0\nfeature:main=enabled\n"
                             "main_exe@80010000:0a00>0102:lib:main\ndisc_raw_overlay@930:" + fingerprint_text("payload") +
                             "::app:main\n"));
  // The app package is still enabled through its default feature, so the mismatch rejects the plan
  // instead of quietly leaving it out.
  EXPECT_FALSE(root.manager.resolve("SLUS-00002", "", disc).ok);  // app no longer targets the game
}

}  // namespace
