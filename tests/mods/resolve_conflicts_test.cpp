// Resolution: the plan-wide conflict checks and the canonical text behind the fingerprint.
#include <gtest/gtest.h>

#include "mods/mod_resolution.h"
#include "tests/mods/resolve_fixture.h"

using namespace FerruleV4;
using namespace modtest;

namespace {

// Checks how a plan's writes, overlays, plugins and derived discs are tested against each other,
// and the exact text that is hashed into the fingerprint. Most conflict tests build a plan by hand
// and pass it to check_plan_conflicts, which edits it in place: the earlier entry stays, and a
// later one that repeats or contradicts it is dropped. Contradictions leave an error text and,
// where two owners meet at one resource, a diagnostic too. The other tests go through a full
// resolve or call canonical_resolution directly.
ModResolution::Write write(const std::string &package, uint64_t offset, const std::string &guard,
                           const std::string &replace, ModPatchTarget target = ModPatchTarget::main_exe) {
  ModResolution::Write w;
  w.target = target;
  w.offset = offset;
  w.expected = bytes(guard);
  w.replace = bytes(replace);
  w.package = package;
  w.feature = "main";
  return w;
}

// Covers as many bytes as the payload has: "0203" at 0x1001 covers 0x1001 and 0x1002. Both hashes
// stay empty, since the conflict check is given the bytes themselves.
ModResolution::Overlay overlay(const std::string &package, uint64_t offset, const std::string &payload) {
  ModResolution::Overlay o;
  o.target = ModPatchTarget::disc_user;
  o.offset = offset;
  o.payload = bytes(payload);
  o.package = package;
  o.feature = "main";
  return o;
}

// The error is compared with the first message of the plan. A resource, when set, means one
// diagnostic with b as the later package and a as the earlier; when empty, no diagnostic is
// expected even if there is an error.
struct WriteRow {
  const char *what;
  std::vector<ModResolution::Write> writes;
  size_t kept;
  std::string error;  // "" for none
  std::string resource = "";
};

TEST(ResolveConflicts, WritesKeepTheEarlierAndReportTheLater) {
  // A sparse write has an empty replace and lists its changed bytes as fields. This one guards
  // 0x100-0x107 but owns just 0x104-0x105, so a whole write of 0x100-0x103 with the same guard
  // bytes can stand beside it.
  ModResolution::Write sparse = write("b", 0x100, "1122334455667788", "");
  sparse.fields = {{4, bytes("0000")}};
  ModResolution::Write bad_sparse = sparse;
  // Two fields at the same offset overlap, which makes the shape invalid even though their bytes
  // agree.
  bad_sparse.fields = {{4, bytes("00")}, {4, bytes("00")}};
  // Ranges in messages have an exclusive end. In the overlap rows a covers 0x100-0x103 and b
  // covers 0x102-0x105, so they share 0x102 and 0x103. Guard 3399 against 3344 first differs at
  // 0x103, and so does replacement cc00 against ccdd, which gives 0x103-0x104 both times. Equal
  // shared bytes keep both writes, while fully equal writes become one.
  const WriteRow rows[] = {
      {"equal writes of two packages", {write("a", 0x10, "1234", "0000"), write("b", 0x10, "1234", "0000")}, 1, ""},
      {"agreeing overlap", {write("a", 0x100, "11223344", "aabbccdd"), write("b", 0x102, "33445566", "ccdd7788")}, 2,
       ""},
      {"guards differ at 0x103",
       {write("a", 0x100, "11223344", "aabbccdd"), write("b", 0x102, "33995566", "ccdd7788")}, 1,
       "b/main has an incompatible guard at main_exe:0x103-0x104 with a/main", "main_exe:0x103-0x104"},
      {"owned bytes differ at 0x103",
       {write("a", 0x100, "11223344", "aabbccdd"), write("b", 0x102, "33445566", "cc007788")}, 1,
       "b/main collides at main_exe:0x103-0x104 with a/main", "main_exe:0x103-0x104"},
      {"other target never meets", {write("a", 0x100, "11", "22"), write("b", 0x100, "33", "44", ModPatchTarget::disc_raw)},
       2, ""},
      {"sparse 0x104-0x105 beside a whole 0x100-0x103", {write("a", 0x100, "11223344", "00000000"), sparse}, 2, ""},
      {"invalid shapes",
       {write("a", 0, "", ""), write("a", 0, "11", "2233"), bad_sparse}, 0, "a/main: resolver emitted invalid write"},
  };
  for (const WriteRow &row : rows) {
    SCOPED_TRACE(row.what);
    ModResolution plan;
    plan.writes = row.writes;
    check_plan_conflicts(plan);
    EXPECT_EQ(plan.writes.size(), row.kept);
    if (row.error.empty()) {
      // The streamed front() is evaluated only when the expectation fails, so it is not called on
      // an empty list.
      EXPECT_TRUE(plan.errors.empty()) << plan.errors.front();
    } else {
      ASSERT_FALSE(plan.errors.empty());
      EXPECT_EQ(plan.errors[0], row.error);
    }
    if (!row.resource.empty()) {
      // Stops the test before the list is indexed if the diagnostic is absent.
      ASSERT_EQ(plan.diagnostics.size(), 1u);
      EXPECT_EQ(plan.diagnostics[0].message, row.error);
      EXPECT_EQ(plan.diagnostics[0].resource, row.resource);
      EXPECT_EQ(plan.diagnostics[0].package, "b");
      EXPECT_EQ(plan.diagnostics[0].other_package, "a");
    } else {
      EXPECT_TRUE(plan.diagnostics.empty());
    }
  }
}

TEST(ResolveConflicts, PluginsOnceDerivedDiscsAtMostOne) {
  ModResolution plan;
  // The second entry repeats the first with the same owner and disappears silently. The third asks
  // for the same plugin from another owner, which is reported.
  plan.plugins = {{"x", "a", "main"}, {"x", "a", "main"}, {"x", "b", "extra"}};
  plan.derived_discs.resize(2);
  plan.derived_discs[0].package = "l1";
  plan.derived_discs[1].package = "l2";
  check_plan_conflicts(plan);
  ASSERT_EQ(plan.plugins.size(), 1u);
  EXPECT_EQ(plan.plugins[0].package, "a");
  // The derived-disc message comes first and has no diagnostic, hence two errors but one
  // diagnostic.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"more than one derived-disc provider is active: l1, l2",
                                                   "b/extra collides at plugin:x with a/main"}));
  ASSERT_EQ(plan.diagnostics.size(), 1u);
  EXPECT_EQ(plan.diagnostics[0].resource, "plugin:x");
  EXPECT_EQ(plan.diagnostics[0].other_feature, "main");
}

TEST(ResolveConflicts, OverlaysAgainstWritesAndEachOther) {
  ModResolution plan;
  // The write puts 01 02 03 04 at 0x1000. Overlay b repeats 02 03 at 0x1001 and stays; c has 04
  // where the write has 03, at 0x1002. Overlay e equals d and is dropped without a message, and f
  // has cc where d has bb, at 0x2001.
  plan.writes = {write("a", 0x1000, "00000000", "01020304", ModPatchTarget::disc_user)};
  plan.overlays = {overlay("b", 0x1001, "0203"), overlay("c", 0x1001, "0204"), overlay("d", 0x2000, "aabb"),
                   overlay("e", 0x2000, "aabb"), overlay("f", 0x2001, "cc")};
  check_plan_conflicts(plan);
  ASSERT_EQ(plan.overlays.size(), 2u);
  EXPECT_EQ(plan.overlays[0].package, "b");
  EXPECT_EQ(plan.overlays[1].package, "d");
  // Overlay c also disagrees with b at 0x1002, yet the one message about it names the write of a.
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"c/main collides at disc_user:0x1002-0x1003 with a/main",
                                                   "f/main collides at disc_user:0x2001-0x2002 with d/main"}));
  EXPECT_EQ(plan.diagnostics.size(), 2u);
}

TEST(ResolveConflicts, RejectedPlanKeepsOnlyDiagnosticsAndErrors) {
  ResolveRoot r;
  r.add(record("a")).patches = {whole_patch(0x100, "1122", "0000")};
  // The patch at 0x200 conflicts with nothing, but it goes too: one collision empties the whole
  // plan, not just the entry at fault.
  r.add(record("b")).patches = {whole_patch(0x100, "1122", "0001"), whole_patch(0x200, "00", "01")};
  const ModResolution plan = r.resolve();
  EXPECT_FALSE(plan.ok);
  EXPECT_EQ(plan.errors, std::vector<std::string>{"b/main collides at main_exe:0x101-0x102 with a/main"});
  EXPECT_EQ(plan.diagnostics.size(), 1u);
  EXPECT_TRUE(plan.writes.empty() && plan.packages.empty() && plan.fingerprint.empty());
}

TEST(ResolveCanonical, TextMatchesItsGolden) {
  ModPackage p = record("a");
  ModFeature off;
  off.id = "off";
  p.features.push_back(off);
  p.options = {integer_option("main", "level", "0"), integer_option("off", "speed", "3")};
  // Writes are printed in the order given, not by address, and addresses are hex without leading
  // zeros.
  std::vector<ModResolution::Write> writes = {write("a", 0x80010000, "0a00", "0102"), write("a", 0, "ff", "00"),
                                              write("a", 0x10, "0000000000", "", ModPatchTarget::disc_raw)};
  // In the text each field is an offset, an equals sign and its bytes, with a comma after the last
  // one too: 0=0a,4=01,
  writes[2].fields = {{0, bytes("0a")}, {4, bytes("01")}};
  // The payload is empty because the overlay line carries the two hash strings and not the bytes.
  ModResolution::Overlay o = overlay("a", 0x930, "");
  o.sha256 = "s";
  o.expected_sha256 = "e";
  // The patch file's path is left out of the canonical text, so moving that file does not change
  // the fingerprint. A resource's path is printed.
  ModResolution::DerivedDisc d{"vcdiff", "ignored.vcdiff", "ps", 1048576, "os", "l"};
  // The empty selections make the text show default values and default feature states.
  const std::string text = canonical_resolution({&p}, {}, writes, {o}, {d}, {{"p.x", "a", "main"}},
                                                {{"a", "main", "music", "/tmp/x.ogg"}}, "D");
  EXPECT_EQ(text,
            "source_disc=D\n"
            "a@1.0.0\n"
            "feature:main=enabled\n"
            "feature:main:level=0\n"
            "feature:off=disabled\n"
            "feature:off:speed=3\n"
            "main_exe@80010000:0a00>0102:a:main\n"
            "main_exe@0:ff>00:a:main\n"
            "sparse_disc_raw@10:guard=0000000000:owned=0=0a,4=01,:a:main\n"
            "disc_user_overlay@930:s:e:a:main\n"
            "derived_disc:vcdiff:ps:1048576:os:l\n"
            "plugin:p.x:a:main\n"
            "resource:a:main:music=/tmp/x.ogg\n");
}

TEST(ResolveCanonical, DisabledFeatureOptionChangesTheFingerprint) {
  ResolveRoot r;
  r.add(record_with_off_option("a", "speed", "3"));
  const ModResolution before = r.resolve();
  // No patch reads this option and its feature stays off, so both plans do the same work. The
  // fingerprint differs because the text lists options of disabled features as well.
  r.manager.selections["a"].features["off"].values["speed"] = "4";
  const ModResolution after = r.resolve();
  ASSERT_TRUE(before.ok && after.ok);
  EXPECT_NE(before.fingerprint, after.fingerprint);
  EXPECT_EQ(before.fingerprint, fingerprint_text("source_disc=d0\na@1.0.0\nfeature:main=enabled\n"
                                                 "feature:off=disabled\nfeature:off:speed=3\n"));
}

}  // namespace
