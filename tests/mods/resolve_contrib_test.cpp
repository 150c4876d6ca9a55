// Resolution: what each package adds to the plan, option values turned into bytes, overlays read
// again from the package folder, plugins, resources and derived discs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "mods/mod_resolution.h"
#include "tests/mods/resolve_fixture.h"

using namespace FerruleV4;
using namespace modtest;

namespace {

// Resolves small package records and checks what their patches, overlays, plugins, resources,
// derived discs and built-in resolvers add to the plan, or which errors they give. This helper
// makes a patch whose new bytes are the guard with the encoded value of option level laid over
// them at a given position, and replaces() runs one such patch and returns its bytes as hex. Tests
// keep the reference returned by ResolveRoot::add, so they can change a record and resolve again.
// Plugins and resolvers go into process-wide maps and are erased at the end of their test.
ModPatch option_patch(const std::string &expected, ModValueEncoding encoding, int64_t at, bool omit) {
  ModPatch p;
  p.feature = "main";
  p.offset = 0x80010000;
  p.expected = bytes(expected);
  p.replace_from_option = "level";
  p.replace_from_encoding = encoding;
  p.replace_from_offset = at;
  p.omit_when_default = omit;
  return p;
}

// One package "a" with option level (default def, range min..max) and the patch; the stored value
// when not empty. The writes' replace bytes, or the errors when there are any.
std::vector<std::string> replaces(const ModPatch &patch, const std::string &def, const std::string &value,
                                  int64_t min = 0, int64_t max = 255) {
  ResolveRoot r;
  ModPackage &p = r.add(record("a"));
  p.options = {integer_option("main", "level", def, min, max)};
  p.patches = {patch};
  // An empty value stores nothing, so the option stays at its default. A stored value counts as
  // chosen, and omit_when_default treats the two cases differently.
  if (!value.empty()) r.manager.selections["a"].features["main"].values["level"] = value;
  const ModResolution plan = r.resolve();
  // Errors come back in the same vector as the bytes, so a failing row compares against the
  // message just as a good row compares against hex.
  if (!plan.ok) return plan.errors;
  std::vector<std::string> out;
  for (const auto &w : plan.writes) out.push_back(hex_bytes(w.replace));
  return out;
}

TEST(ResolveContrib, OptionDrivenPatchesEncodeOrLeaveOut) {
  using E = ModValueEncoding;
  using V = std::vector<std::string>;
  const std::string fail = "a/main: could not encode replace_from option level";
  // Default left, omit_when_default set: nothing; clear: nothing when it encodes to the guard.
  EXPECT_EQ(replaces(option_patch("05", E::u8, 0, true), "9", ""), V{});
  // The default 5 encodes to 05, which is already the guard, so no write is left.
  EXPECT_EQ(replaces(option_patch("05", E::u8, 0, false), "5", ""), V{});
  EXPECT_EQ(replaces(option_patch("05", E::u8, 0, false), "9", ""), V{"09"});
  // A chosen value that encodes to the guard is kept (as a write equal to its guard) only with omit set.
  EXPECT_EQ(replaces(option_patch("05", E::u8, 0, true), "9", "5"), V{"05"});
  EXPECT_EQ(replaces(option_patch("05", E::u8, 0, false), "9", "5"), V{});
  // 256 is 0x0100, stored low byte first as 00 01. Placed at position 1 it replaces the middle two
  // of the four guard bytes.
  EXPECT_EQ(replaces(option_patch("aaaaaaaa", E::u16le, 1, false), "0", "256", 0, 65535), V{"aa0001aa"});
  // 305419896 is 0x12345678, so bytes 4 to 7 become 78 56 34 12 and the first four keep the guard.
  EXPECT_EQ(replaces(option_patch("aaaaaaaaaaaaaaaa", E::u32le, 4, false), "0", "305419896", 0, 0xFFFFFFFF),
            V{"aaaaaaaa78563412"});
  // 0x12345678: bytes 0, 1, 4, 5 take 34 12 78 56; the rest of the pair stays.
  EXPECT_EQ(replaces(option_patch("aabbccddeeff0011", E::mips_lui_ori_u32, 0, false), "0", "305419896", 0,
                     0xFFFFFFFF),
            V{"3412ccdd78560011"});
  // The option's range of -10 to 300 lets both -1 and 256 through the value check, so the failure
  // comes from the encoding: a u8 holds 0 to 255.
  EXPECT_EQ(replaces(option_patch("05", E::u8, 0, false), "0", "-1", -10, 300), V{fail});
  EXPECT_EQ(replaces(option_patch("05", E::u8, 0, false), "0", "256", -10, 300), V{fail});
  ModPatch past = option_patch("00000000", E::u32le, 0, false);
  // The value is the largest int64_t, so adding 1 has no result in that type. The expected outcome
  // is the ordinary encoding error, not a wrapped value.
  past.replace_from_addend = 1;
  EXPECT_EQ(replaces(past, "0", "9223372036854775807", 0, std::numeric_limits<int64_t>::max()), V{fail});
}

TEST(ResolveContrib, SparsePatchesKeepOnlyChangedSpans) {
  ResolveRoot r;
  ModPackage &p = r.add(record("a"));
  p.options = {integer_option("main", "level", "0", 0, 0xFFFFFFFF)};
  ModPatch all_guard;
  all_guard.feature = "main";
  all_guard.offset = 0x100;
  all_guard.expected = bytes("11223344");
  // Both fields repeat the guard: 33 is its byte 2 and 1122 its bytes 0 and 1. With nothing
  // changed the patch gives no write, which is why two patches below leave one.
  all_guard.fields = {{2, bytes("33"), "", ModValueEncoding::u8, 0}, {0, bytes("1122"), "", ModValueEncoding::u8, 0}};
  ModPatch mixed = all_guard;
  mixed.offset = 0x200;
  mixed.expected = bytes("aabbccddeeff0011");
  // A LUI/ORI field of 0x0000bbaa-ish: high half equal to the guard (dropped), low half changed.
  mixed.fields = {{6, bytes("99"), "", ModValueEncoding::u8, 0}, {0, {}, "level", ModValueEncoding::mips_lui_ori_u32, 0}};
  // The high half bbaa is stored as aa bb in bytes 0-1 and the low half 0102 as 02 01 in bytes
  // 4-5. The value is above the signed 32-bit range, so the option's maximum is raised to
  // 0xFFFFFFFF.
  r.manager.selections["a"].features["main"].values["level"] = std::to_string(0xbbaa0102u);
  p.patches = {all_guard, mixed};
  const ModResolution plan = r.resolve();
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  ASSERT_EQ(plan.writes.size(), 1u);
  const auto &w = plan.writes[0];
  EXPECT_EQ(w.offset, 0x200u);
  EXPECT_TRUE(w.replace.empty());
  ASSERT_EQ(w.fields.size(), 2u);  // bytes 0-1 equal the guard (aa bb); 4-5 take 02 01; 6 takes 99
  // The spans come out by rising offset, although the patch lists the field at 6 first.
  EXPECT_EQ(w.fields[0].offset, 4u);
  EXPECT_EQ(hex_bytes(w.fields[0].bytes), "0201");
  EXPECT_EQ(w.fields[1].offset, 6u);
  EXPECT_EQ(hex_bytes(w.fields[1].bytes), "99");
}

TEST(ResolveContrib, SparseFieldThatCannotEncodeAbandonsThePatch) {
  ResolveRoot r;
  ModPackage &p = r.add(record("a"));
  p.options = {integer_option("main", "level", "0", -5, 5)};
  ModPatch s;
  s.feature = "main";
  s.expected = bytes("0000");
  // The first field is fine, but the second takes the default 0 with -1 added, and -1 does not fit
  // a u8. One bad field gives up the whole patch, so the good one is not written alone.
  s.fields = {{0, bytes("01"), "", ModValueEncoding::u8, 0}, {1, {}, "level", ModValueEncoding::u8, -1}};
  p.patches = {s};
  const ModResolution plan = r.resolve();
  EXPECT_EQ(plan.errors, std::vector<std::string>{"a/main: could not encode sparse field option level"});
  EXPECT_TRUE(plan.writes.empty());
}

TEST(ResolveContrib, PatchOrderAndIntegerTests) {
  ResolveRoot r;
  ModPackage &p = r.add(record("a"));
  // Lower order goes first, so 0xB with -1 leads. The two patches of order 5 keep the sequence in
  // which they were declared.
  p.patches = {whole_patch(0xA, "00", "01", 5), whole_patch(0xB, "00", "01", -1), whole_patch(0xC, "00", "01", 5)};
  const ModResolution plan = r.resolve();
  ASSERT_EQ(plan.writes.size(), 3u);
  EXPECT_EQ(plan.writes[0].offset, 0xBu);
  EXPECT_EQ(plan.writes[1].offset, 0xAu);
  EXPECT_EQ(plan.writes[2].offset, 0xCu);

  const struct {
    const char *value;
    // The test is "less than 3": 2 passes and 3 does not. 03 must not pass either, although as
    // text it sorts before 3.
    size_t writes;
  } cases[] = {{"2", 1}, {"3", 0}, {"03", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    ResolveRoot q;
    ModPackage &pk = q.add(record("a"));
    ModOption choice;  // a choice option, so that "03" is a value that can be stored
    choice.feature = "main";
    choice.id = "n";
    choice.type = ModOptionType::choice;
    choice.default_value = "2";
    choice.choices = {{"2", ""}, {"3", ""}, {"03", ""}};
    pk.options = {choice};
    ModPatch patch = whole_patch(0x10, "00", "01");
    patch.has_when_integer = true;
    patch.when_integer_option = "n";
    patch.when_integer_op = ModIntegerPredicateOp::lt;
    patch.when_integer_value = 3;
    pk.patches = {patch};
    q.manager.selections["a"].features["main"].values["n"] = c.value;
    const ModResolution got = q.resolve();
    ASSERT_TRUE(got.ok) << got.errors.front();
    EXPECT_EQ(got.writes.size(), c.writes);
  }
}

TEST(ResolveContrib, OverlaysAreReadAgainAndChecked) {
  ResolveRoot r;
  ModPackage &p = r.add(record("a"));
  std::filesystem::create_directories(p.directory);
  const std::string payload = "overlay bytes";
  testsupport::write_text((p.directory / "ok.bin").string(), payload);
  testsupport::write_text((p.directory / "changed.bin").string(), payload);
  ModOverlay o;
  o.feature = "main";
  o.target = ModPatchTarget::disc_user;
  o.offset = 0x930;
  o.file = p.directory / "ok.bin";
  // The hash is taken from the payload as first written, and the copies made below inherit it
  // together with the size.
  o.sha256 = fingerprint_text(payload);
  o.size = payload.size();
  ModOverlay changed = o, missing = o, gated_on = o, gated_off = o;
  changed.file = p.directory / "changed.bin";
  missing.file = p.directory / "missing.bin";
  // The named package is not installed: its feature counts as disabled.
  gated_on.has_when_feature = gated_off.has_when_feature = true;
  gated_on.when_feature_package = gated_off.when_feature_package = "other";
  gated_on.when_feature_id = gated_off.when_feature_id = "main";
  gated_on.when_feature_enabled = true;
  gated_off.when_feature_enabled = false;
  // Moved to its own offset, because an equal overlay at 0x930 would be merged with the first and
  // could not be counted.
  gated_off.offset = 0x2000;
  p.overlays = {o, changed, missing, gated_on, gated_off};
  // With the length unchanged the size check cannot notice the edit, so the hash has to.
  testsupport::write_text((p.directory / "changed.bin").string(), "overlay bytez");  // same length, new bytes

  const ModResolution plan = r.resolve();
  // Reading goes on after the first bad overlay, so both problems are reported in one pass.
  ASSERT_EQ(plan.errors.size(), 2u);
  EXPECT_EQ(plan.errors[0], "a/main: overlay payload changed after installation");
  // A search limited to position 0 is a prefix test. The rest of this message is not pinned, apart
  // from the file name.
  EXPECT_EQ(plan.errors[1].rfind("a/main: ", 0), 0u) << plan.errors[1];
  EXPECT_NE(plan.errors[1].find("missing.bin"), std::string::npos) << plan.errors[1];

  p.overlays = {o, gated_on, gated_off};
  const ModResolution ok = r.resolve();
  // The gate that wants the other feature enabled fails and the one that wants it disabled holds,
  // so two of the three overlays remain.
  ASSERT_TRUE(ok.ok) << ok.errors.front();
  ASSERT_EQ(ok.overlays.size(), 2u);
  EXPECT_EQ(ok.overlays[0].offset, 0x930u);
  EXPECT_EQ(std::string(ok.overlays[0].payload.begin(), ok.overlays[0].payload.end()), payload);
  EXPECT_EQ(ok.overlays[1].offset, 0x2000u);
}

TEST(ResolveContrib, PluginsResourcesAndDerivedDiscs) {
  // An entry with two null callbacks counts as unavailable, just like an id that is absent. One
  // callback, as in the next entry, is enough.
  registered_plugins()["test.none"] = {};
  registered_plugins()["test.some"] = {nullptr, [] {}};
  ResolveRoot r;
  ModPackage &p = r.add(record("a"));
  p.plugins = {{"main", "test.some", {}, 0}, {"main", "test.none", {}, 1}, {"main", "test.absent", {}, 2}};
  ModResource res;
  res.feature = "main";
  res.id = "music";
  ModResource needed = res;
  needed.id = "voices";
  needed.required = true;
  p.resources = {res, needed};
  // A selected path is passed on without checking that the file exists; the accepted plan below
  // still carries it.
  r.manager.selections["a"].features["main"].resources["music"] = r.dir.file("gone.ogg");  // never created
  ModPackage &l = r.add(legacy_record("l"));
  l.derived_discs = {{"vcdiff", l.directory / "d.vcdiff", "ps", 1048576, "os", "", "", {}}};
  // This package's feature is off by default, so it takes part because the selection enables the
  // package itself.
  r.manager.selections["l"].enabled = true;

  const ModResolution plan = r.resolve();
  EXPECT_EQ(plan.errors, (std::vector<std::string>{"a/main: trusted plugin is unavailable: test.none",
                                                    "a/main: trusted plugin is unavailable: test.absent",
                                                    "a/main: required resource not selected: voices"}));
  // Keeps the first entry of each list, test.some and music, which are the ones without an error.
  p.plugins.resize(1);
  p.resources.resize(1);
  const ModResolution ok = r.resolve();
  ASSERT_TRUE(ok.ok) << ok.errors.front();
  ASSERT_EQ(ok.plugins.size(), 1u);
  EXPECT_EQ(ok.plugins[0].id, "test.some");
  ASSERT_EQ(ok.resources.size(), 1u);
  EXPECT_EQ(ok.resources[0].path, r.dir.file("gone.ogg"));
  ASSERT_EQ(ok.derived_discs.size(), 1u);
  EXPECT_EQ(ok.derived_discs[0].package, "l");
  EXPECT_EQ(ok.derived_discs[0].output_size, 1048576u);
  // Entries left in the process-wide map would be seen by later tests.
  registered_plugins().erase("test.none");
  registered_plugins().erase("test.some");
}

TEST(ResolveContrib, BuiltinResolverWritesOrFails) {
  // The resolver captures this flag by reference, so changing it later alters the next resolve
  // without registering again.
  bool succeed = true;
  mod_register_builtin_resolver("test.writer", [&](const ModPackage &pkg, const ModSelection &,
                                                   const ModBuiltinResolverContext &ctx,
                                                   std::vector<ModResolution::Write> &writes,
                                                   std::vector<std::string> &) {
    // The context's package map is keyed by id and includes the package being resolved.
    EXPECT_EQ(ctx.packages->count(pkg.id), 1u);
    ModResolution::Write w;
    w.expected = {0};
    w.replace = {1};
    w.package = pkg.id;
    w.feature = "main";
    writes.push_back(w);
    // The write has been added even when this returns false; the failure still rejects the plan.
    return succeed;
  });
  ResolveRoot r;
  ModPackage &p = r.add(record("a"));
  // The part after "builtin:" is the name looked up in the resolver map.
  p.resolver = "builtin:test.writer";
  p.patches = {whole_patch(0x40, "00", "02")};  // not used by a built-in resolver
  ModResolution plan = r.resolve();
  ASSERT_TRUE(plan.ok) << plan.errors.front();
  ASSERT_EQ(plan.writes.size(), 1u);
  // The value 1 comes from the resolver. The patch at 0x40 would have given 2.
  EXPECT_EQ(plan.writes[0].replace, std::vector<uint8_t>{1});
  succeed = false;
  plan = r.resolve();
  EXPECT_EQ(plan.errors, std::vector<std::string>{"a: built-in resolver failed"});
  // The stored lambda refers to a local variable of this test, so it must not stay registered
  // after the test returns.
  builtin_resolvers().erase("test.writer");
}

}  // namespace
