// The manifest reader: the version gates, the read order that picks the message, defaulted and
// optional keys, features, options, resources, constraints, plugins and derived discs. One valid
// base manifest, one change a row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_packages_internal.h"
#include "tests/mods/manifest_builder.h"
#include "tests/support/test_support.h"

using namespace FerruleV4;
using modtest::ManifestBuilder;
using modtest::Row;
using modtest::run_rows;

namespace {

// Both texts stop before the default line and end in a newline, so a row can append "default = 5"
// or another value. The labels differ from the ids on purpose: the ordered_integer message names
// options by label, and the expected text is built on Low and High.
const char *const kIntegerA = "feature = \"main\"\nid = \"a\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\n";
const char *const kIntegerB = "feature = \"main\"\nid = \"b\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\n";

// A legacy package with one derived disc; its output hash is always well formed.
std::string hash_of(char digit) { return std::string(64, digit); }
// Gives a change to apply to a builder, so the same helper fills a table row and can also be
// called directly on a builder. The version, hash and size rows differ in one argument each. For
// example hash_of('A') has the right length of 64 and can fail on its case alone.
std::function<void(ManifestBuilder &)> derived(const std::string &patch, const std::string &patch_sha,
                                               const std::string &size, const std::string &more = "") {
  // The capture must be by copy: the parameters refer to temporaries that are gone once the row is
  // built, while the change runs later. Copy capture of a reference parameter copies the string
  // itself.
  return [=](ManifestBuilder &b) {
    // legacy() is needed because a package with declared features refuses derived_disc. The size
    // goes in without quotes, so it reads as a TOML integer, and whatever is in more lands after
    // the last newline as further keys of the same entry.
    b.legacy().add("derived_disc", "patch = \"" + patch + "\"\npatch_sha256 = \"" + patch_sha + "\"\noutput_size = " + size +
                                       "\noutput_sha256 = \"" + hash_of('b') + "\"\n" + more);
  };
}

TEST(Manifest, BaseManifestReads) {
  testsupport::TempDir dir;
  ModPackage p;
  // A value left from earlier use must not survive the read; the name is expected to be Demo
  // below.
  p.name = "stale";
  // An empty string from read_back means the manifest was read. The check is an ASSERT because the
  // lines below rely on the filled package.
  ASSERT_EQ(modtest::read_back(dir, ManifestBuilder::base(), p), "");
  EXPECT_EQ(p.format_version, 5);
  EXPECT_EQ(p.id, "demo");
  EXPECT_EQ(p.version, "1.0.0");
  EXPECT_EQ(p.name, "Demo");
  EXPECT_EQ(p.resolver, "declarative");
  EXPECT_EQ(p.save_compatibility, "shared");
  // Without a source_url the name stays empty. A URL without a name gives "Project page" instead,
  // as a row of the next test shows.
  EXPECT_EQ(p.source_name, "");
  EXPECT_EQ(p.directory, std::filesystem::path(dir.path()));
  // Sizes are asserted before elements are indexed, so a failure ends the test instead of reading
  // past the end of the vector.
  ASSERT_EQ(p.targets.size(), 1u);
  EXPECT_EQ(p.targets[0].game_id, "SLUS-00001");
  ASSERT_EQ(p.features.size(), 1u);
  EXPECT_EQ(p.features[0].id, "main");
  EXPECT_EQ(p.features[0].group, "General");
  EXPECT_FALSE(p.features[0].implicit);
  ASSERT_EQ(p.options.size(), 2u);
  EXPECT_EQ(p.options[0].default_value, "false");  // a boolean without a default
  EXPECT_EQ(p.options[1].type, ModOptionType::integer);
  // Defaults are kept as text for each option type, so the integer 0 is compared as "0". The step,
  // by contrast, is a number.
  EXPECT_EQ(p.options[1].default_value, "0");
  EXPECT_EQ(p.options[1].step, 1);
}

TEST(Manifest, PackageKeysAndGates) {
  // The third field is the expected message and is empty where the manifest must read; the
  // optional fourth looks at the package. Rows with two faults fix the order of the checks:
  // format_version 6 with the id "Demo" has to report the version, while format_version 6 with an
  // ftp URL has to report the URL. Moving a check in the reader can therefore fail a row although
  // the same manifests are still refused.
  const Row rows[] = {
      {"format_version 6", [](auto &b) { b.set("format_version", "6"); }, "unsupported format_version"},
      {"format_version 0", [](auto &b) { b.set("format_version", "0"); }, "unsupported format_version"},
      {"format_version before the id rule", [](auto &b) { b.set("format_version", "6").set("id", "\"Demo\""); },
       "unsupported format_version"},
      {"a bad id", [](auto &b) { b.set("id", "\"Demo\""); }, "invalid package id"},
      {"a bad version", [](auto &b) { b.set("version", "\"1.0\""); }, "invalid semantic version"},
      {"an empty name", [](auto &b) { b.set("name", "\"\""); }, "package name is empty"},
      {"the URL is checked when read, before format_version",
       [](auto &b) { b.set("format_version", "6").set("source_url", "\"ftp://example.org/mod\""); },
       "source URL must use http or https"},
      {"an http source URL without a name", [](auto &b) { b.set("source_url", "\"http://example.org\""); }, "",
       [](const ModPackage &p) { EXPECT_EQ(p.source_name, "Project page"); }},
      {"a source URL with its name",
       [](auto &b) { b.set("source_url", "\"https://example.org\"").set("source_name", "\"Forum\""); }, "",
       [](const ModPackage &p) { EXPECT_EQ(p.source_name, "Forum"); }},
      {"builtin: alone", [](auto &b) { b.set("resolver", "\"builtin:\""); }, "",
       [](const ModPackage &p) { EXPECT_EQ(p.resolver, "builtin:"); }},
      {"another resolver", [](auto &b) { b.set("resolver", "\"script\""); }, "resolver must be declarative or builtin:<id>"},
      {"save_compatibility", [](auto &b) { b.set("save_compatibility", "\"private\""); },
       "save_compatibility must be shared or isolated"},
      {"a constraint key at format_version 2",
       [](auto &b) { b.set("format_version", "2").add("constraint", "kind = \"nonsense\""); },
       "constraints require format_version 3"},
      {"a resource key at format_version 4", [](auto &b) { b.set("format_version", "4").set("resource", "[]"); },
       "resources require format_version 5"},
      {"duplicate author link names",
       [](auto &b) {
         // The URLs differ, so only the repeated name can cause the refusal.
         b.add("author_link", "name = \"Site\"\nurl = \"https://a.example\"")
             .add("author_link", "name = \"Site\"\nurl = \"https://b.example\"");
       },
       "empty or duplicate author link name"},
      {"an author link name checked before its URL is read", [](auto &b) { b.add("author_link", "name = \"\""); },
       "empty or duplicate author link name"},
      {"an author link URL", [](auto &b) { b.add("author_link", "name = \"Site\"\nurl = \"mailto:a@b\""); },
       "author link URL must use http or https"},
  };
  run_rows(rows, std::size(rows));
}

TEST(Manifest, TargetsFeaturesAndOptions) {
  // A missing key and an empty array mean the same for target but not for feature: no feature key
  // gives the implicit legacy feature, while an empty feature array is an error. The entries are
  // dropped before the empty array is set, since TOML does not let one key be both a plain array
  // and a list of [[...]] tables.
  const Row rows[] = {
      {"no target", [](auto &b) { b.drop("target"); }, "package has no [[target]] entries"},
      {"an empty target array", [](auto &b) { b.drop("target").set("target", "[]"); }, "package has no [[target]] entries"},
      {"an empty game_id", [](auto &b) { b.add("target", "game_id = \"\""); }, "target game_id is empty"},
      {"a bad dependency id", [](auto &b) { b.add("dependency", "id = \"Other\""); }, "invalid dependency id"},
      {"a dependency without a version", [](auto &b) { b.add("dependency", "id = \"other\""); }, "",
       [](const ModPackage &p) { EXPECT_EQ(p.dependencies.at(0).version, "*"); }},
      {"a bad conflict id", [](auto &b) { b.set("conflicts", "[\"ok\", \"Not ok\"]"); }, "invalid conflict id"},
      {"an empty feature array", [](auto &b) { b.drop("feature").set("feature", "[]"); },
       "package has no [[feature]] entries"},
      {"no feature key: the legacy feature", [](auto &b) { b.legacy().set("author", "\"Ann\""); }, "",
       [](const ModPackage &p) {
         // The implicit feature has no entry of its own to read from, so it takes its name and
         // author from the package keys.
         ASSERT_EQ(p.features.size(), 1u);
         EXPECT_EQ(p.features[0].id, "legacy");
         EXPECT_TRUE(p.features[0].implicit);
         EXPECT_EQ(p.features[0].name, "Demo");
         EXPECT_EQ(p.features[0].author, "Ann");
         EXPECT_EQ(p.options.at(0).feature, "legacy");  // the option's feature key is ignored
       }},
      {"a feature named legacy is declared, not implicit",
       [](auto &b) { b.drop("option").drop("feature").add("feature", "id = \"legacy\"\nname = \"L\""); }, "",
       [](const ModPackage &p) { EXPECT_FALSE(p.features.at(0).implicit); }},
      {"a duplicate feature id", [](auto &b) { b.add("feature", "id = \"main\"\nname = \"Again\""); },
       "invalid or duplicate feature id"},
      {"an empty feature name", [](auto &b) { b.add("feature", "id = \"more\"\nname = \"\""); }, "feature name is empty"},
      {"defaulted feature flags of another type", [](auto &b) {
         // A flag of the wrong type falls back to false without an error: "yes" is a string and 1
         // an integer, and neither counts as true. This is softer than the author key, where a
         // wrong type makes the whole read fail.
         b.drop("option").drop("feature").add("feature", "id = \"main\"\nname = \"M\"\nhidden = \"yes\"\ndefault_enabled = 1");
       }, "", [](const ModPackage &p) { EXPECT_FALSE(p.features[0].hidden); EXPECT_FALSE(p.features[0].default_enabled); }},
      {"duplicate option ids in a legacy package",
       [](auto &b) { b.legacy().add("option", "feature = \"other\"\nid = \"fast\"\nlabel = \"F\"\ntype = \"boolean\""); },
       "invalid or duplicate option id"},
      {"one option id in two features",
       [](auto &b) {
         // Option ids need to be unique only inside their feature, so fast may exist in both main
         // and extra. In the legacy row above, the same id clashes even with feature = "other",
         // because there the options all belong to the one legacy feature.
         b.add("feature", "id = \"extra\"\nname = \"Extra\"")
             .add("option", "feature = \"extra\"\nid = \"fast\"\nlabel = \"F\"\ntype = \"boolean\"");
       },
       ""},
      {"an option of an unknown feature checked before its id",
       [](auto &b) { b.add("option", "feature = \"nope\"\nid = \"fast\"\nlabel = \"F\"\ntype = \"boolean\""); },
       "option references unknown feature"},
      {"an unknown option type", [](auto &b) { b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"text\""); },
       "unknown option type"},
      {"a TOML boolean default is of another type",
       [](auto &b) { b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndefault = true"); },
       "", [](const ModPackage &p) { EXPECT_EQ(p.options.at(2).default_value, "false"); }},
      {"a boolean default of yes",
       [](auto &b) { b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndefault = \"yes\""); },
       "boolean default must be true or false"},
      {"0..10 step 3, default 9",
       [](auto &b) {
         // A default must lie on the grid that starts at min: 0 + 3 * 3 = 9 is reached. The base
         // manifest already holds two options, so the added one is at index 2.
         b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 9");
       },
       "", [](const ModPackage &p) { EXPECT_EQ(p.options.at(2).default_value, "9"); EXPECT_EQ(p.options.at(2).step, 3); }},
      {"0..10 step 3, default 10",
       [](auto &b) {
         // 10 is equal to max but leaves a remainder of 1 when divided by 3, so being within the
         // bounds is not enough.
         b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 10");
       },
       "invalid integer bounds/default"},
      // The distance from min to max is 2^64 - 2: even, and beyond a signed difference.
      {"the widest range, step 2, default at the top",
       [](auto &b) {
         // The default equals max, so its distance from min is also 2^64 - 2, or exactly 2^63 - 1
         // steps of 2. Signed 64-bit subtraction would overflow here; the distance has to be taken
         // as unsigned, where it just fits.
         b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = -9223372036854775807\n"
                         "max = 9223372036854775807\nstep = 2\ndefault = 9223372036854775807");
       },
       "", [](const ModPackage &p) { EXPECT_EQ(p.options.at(2).default_value, "9223372036854775807"); }},
      {"the widest range, step 2, default off the grid",
       [](auto &b) {
         // One less than max makes the distance 2^64 - 3, which is odd. The value is within the
         // bounds, so only the step test can refuse it.
         b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = -9223372036854775807\n"
                         "max = 9223372036854775807\nstep = 2\ndefault = 9223372036854775806");
       },
       "invalid integer bounds/default"},
      {"step 0", [](auto &b) {
         // The default equals min, which leaves the step as the only fault. Zero has to be refused
         // before a remainder is taken, as integer division by zero is undefined.
         b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 0\ndefault = 0");
       }, "invalid integer bounds/default"},
      {"a choice default that is declared",
       [](auto &b) {
         // The default is the second choice, so the search has to go beyond the first. In the next
         // row the list is empty, and the refusal comes from the default, which then has nothing
         // to match.
         b.add("option", "feature = \"main\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"b\"\n"
                         "choice = [{value = \"a\", label = \"A\"}, {value = \"b\", label = \"B\"}]");
       },
       "", [](const ModPackage &p) { EXPECT_EQ(p.options.at(2).choices.size(), 2u); }},
      {"an empty choice array",
       [](auto &b) { b.add("option", "feature = \"main\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"a\"\nchoice = []"); },
       "choice default is not declared"},
      {"disabled_by itself",
       [](auto &b) { b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndisabled_by = \"x\""); },
       "option disabled_by references itself"},
      {"disabled_by a choice option",
       [](auto &b) {
         // Here c is declared after x and refused for its type, not its position: the next row
         // names a later boolean and must read. Such references can thus be judged only once the
         // later options are known.
         b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndisabled_by = \"c\"")
             .add("option", "feature = \"main\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"a\"\n"
                            "choice = [{value = \"a\", label = \"A\"}]");
       },
       "option disabled_by must name a boolean option in the same feature"},
      {"disabled_by a boolean declared later",
       [](auto &b) {
         b.add("option", "feature = \"main\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\ndisabled_by = \"y\"")
             .add("option", "feature = \"main\"\nid = \"y\"\nlabel = \"Y\"\ntype = \"boolean\"");
       },
       ""},
  };
  run_rows(rows, std::size(rows));
}

TEST(Manifest, ResourcesConstraintsPluginsAndDerivedDiscs) {
  // The gates differ by kind: constraints need format_version 3, the requires_feature kind needs
  // 4, and resources and plugins need 5. The plugin in a legacy package at version 4 breaks two
  // rules, and the message about feature ownership has to win over the one about the version.
  const Row rows[] = {
      {"a folder resource", [](auto &b) { b.add("resource", "feature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\""); },
       "", [](const ModPackage &p) { EXPECT_EQ(p.resources.at(0).format, "folder"); }},
      {"a resource format", [](auto &b) { b.add("resource", "feature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"zip\""); },
       "resource format must be file or directory"},
      {"a duplicate resource id",
       [](auto &b) {
         // The labels differ, so it is the id alone that counts as the repeat.
         b.add("resource", "feature = \"main\"\nid = \"r\"\nlabel = \"R\"").add("resource", "feature = \"main\"\nid = \"r\"\nlabel = \"S\"");
       },
       "invalid or duplicate resource id"},
      {"requires_value alone",
       [](auto &b) {
         // The constraint requires the feature that owns it, yet the message is about the missing
         // requires_option: the two option keys must come together or not at all.
         b.add("constraint", "feature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\nrequires_value = \"true\"");
       },
       "requires_feature option constraint requires both requires_option and requires_value"},
      {"requires_feature at format_version 3",
       [](auto &b) { b.set("format_version", "3").add("constraint", "feature = \"main\"\nkind = \"requires_feature\""); },
       "requires_feature constraints require format_version 4"},
      {"a requires_feature value that the option refuses",
       [](auto &b) {
         // The feature and the option both exist, so the value is the only fault. It is written as
         // text, like the defaults, and has to be tested against the rules of the option it names.
         b.add("constraint", "feature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n"
                             "requires_option = \"level\"\nrequires_value = \"256\"");
       },
       "requires_feature references invalid option value"},
      {"an unknown constraint kind checked after the feature",
       [](auto &b) { b.add("constraint", "feature = \"main\"\nkind = \"sometimes\""); }, "unknown constraint kind"},
      {"ordered defaults out of order",
       [](auto &b) {
         // Nondecreasing means that each listed option is at most the next one. With a = 5 and b =
         // 3 the defaults already break this, so the package is refused when it is read and not
         // when a user changes a setting.
         b.add("option", std::string(kIntegerA) + "default = 5")
             .add("option", std::string(kIntegerB) + "default = 3")
             .add("constraint", "feature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"a\", \"b\"]");
       },
       "constraint defaults are invalid: Low must be less than or equal to High"},
      {"ordered defaults equal",
       [](auto &b) {
         // 3 and 3 must pass: the comparison allows equality and is not strict.
         b.add("option", std::string(kIntegerA) + "default = 3")
             .add("option", std::string(kIntegerB) + "default = 3")
             .add("constraint", "feature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"a\", \"b\"]");
       },
       ""},
      {"an ordered option listed twice",
       [](auto &b) {
         // An option compared with itself is always equal and would satisfy either direction, so
         // the repeat needs a check of its own.
         b.add("option", std::string(kIntegerA) + "default = 3")
             .add("constraint", "feature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nonincreasing\"\noptions = [\"a\", \"a\"]");
       },
       "ordered_integer contains a duplicate option"},
      {"an ordered boolean option",
       [](auto &b) {
         // The integer option comes first and the boolean second, so testing only the first entry
         // would miss it. Both belong to main, which leaves the type as the fault.
         b.add("constraint", "feature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nonincreasing\"\noptions = [\"level\", \"fast\"]");
       },
       "ordered_integer must reference same-feature integer options"},
      {"a plugin in a legacy package at format_version 4",
       [](auto &b) { b.legacy().set("format_version", "4").add("plugin", "feature = \"legacy\"\nid = \"p\""); },
       "plugins require explicit [[feature]] ownership"},
      {"a plugin at format_version 4",
       [](auto &b) { b.set("format_version", "4").add("plugin", "feature = \"main\"\nid = \"p\""); },
       "plugins require format_version 5"},
      {"a plugin with when_option alone",
       [](auto &b) { b.add("plugin", "feature = \"main\"\nid = \"p\"\nwhen_option = \"fast\""); },
       "plugin condition requires both when_option and when_value"},
      {"plugins keep their index as order and their conditions",
       [](auto &b) {
         // The first plugin states order 7; the second has none and gets its index, 1. The inline
         // when table fills the conditions without the when_option and when_value pair.
         b.add("plugin", "feature = \"main\"\nid = \"p\"\norder = 7").add("plugin", "feature = \"main\"\nid = \"q\"\nwhen = {fast = \"true\"}");
       },
       "",
       [](const ModPackage &p) {
         ASSERT_EQ(p.plugins.size(), 2u);
         EXPECT_EQ(p.plugins[0].order, 7);
         EXPECT_EQ(p.plugins[1].order, 1);
         EXPECT_EQ(p.plugins[1].conditions.at("fast"), "true");
       }},
      {"a derived disc in a feature-style package", [](auto &b) { b.add("derived_disc", "patch = \"d.vcdiff\""); },
       "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
      {"a missing derived-disc patch", derived("sub/delta.vcdiff", hash_of('a'), "1"),
       "derived_disc patch asset is missing: sub/delta.vcdiff"},
      {"a derived-disc patch outside the package", derived("../delta.vcdiff", hash_of('a'), "1"),
       "derived_disc patch path is unsafe"},
      {"derived-disc hashes in upper case", derived("d.vcdiff", hash_of('A'), "1"), "derived_disc hashes must be lowercase SHA-256"},
      {"a derived-disc output_size of 0", derived("d.vcdiff", hash_of('a'), "0"), "derived_disc output_size must be positive"},
  };
  run_rows(rows, std::size(rows));
}

TEST(Manifest, DerivedDiscWithItsPatch) {
  testsupport::TempDir dir;
  // The patch has to exist before the read, since a missing one is an error. Its text does not
  // hash to 64 times the letter a, and the manifest still reads: at this stage the hash is checked
  // for its form, not against the file.
  testsupport::write_text(dir.file("delta.vcdiff"), "VCD");
  ManifestBuilder b = ManifestBuilder::base();
  // The conditions are written with level before fast, so the result below cannot come from the
  // order in the file.
  derived("delta.vcdiff", hash_of('a'), "4096", "when = {level = \"3\", fast = \"true\"}")(b);
  ModPackage p;
  ASSERT_EQ(modtest::read_back(dir, b, p), "");
  ASSERT_EQ(p.derived_discs.size(), 1u);
  const ModDerivedDisc &d = p.derived_discs[0];
  // The manifest gives no kind, so this is the default.
  EXPECT_EQ(d.kind, "vcdiff");
  // The relative patch path is joined to the package folder.
  EXPECT_EQ(d.patch, std::filesystem::path(dir.path()) / "delta.vcdiff");
  EXPECT_EQ(d.output_size, 4096);
  EXPECT_EQ(d.when_option, "fast");  // the first condition in byte order
  EXPECT_EQ(d.when_value, "true");
  // The single option and value pair repeats only the first condition; the map holds both, so code
  // that needs the full condition has to use the map.
  EXPECT_EQ(d.conditions.size(), 2u);
}

// The duplicate rules hold across a large manifest: a repeat found however far apart, the same
// option and resource ids in different features allowed, and references found in any feature.
TEST(Manifest, DuplicatesAndReferencesAcrossManyFeatures) {
  // Builds n features, each with one option and one resource, and then one optional extra entry.
  // The extra is written as "table:body", for example "feature:id = ...". The base options go
  // together with the base feature because they belong to main and would otherwise refer to an
  // unknown feature. Version 5 is needed for the resources.
  const auto many = [](int n, const std::string &last) {
    ManifestBuilder b = ManifestBuilder::base();
    b.drop("option").drop("feature").set("format_version", "5");
    for (int f = 0; f < n; ++f) {
      const std::string id = "f" + std::to_string(f);
      b.add("feature", "id = \"" + id + "\"\nname = \"F\"");
      b.add("option", "feature = \"" + id + "\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"");
      b.add("resource", "feature = \"" + id + "\"\nid = \"pack\"\nlabel = \"Pack\"");
    }
    // The constraint sits in the first feature and points at the last, f1999 for n = 2000, so the
    // lookup has to reach across the whole list.
    b.add("constraint", "feature = \"f0\"\nkind = \"requires_feature\"\nrequires_feature = \"f" +
                            std::to_string(n - 1) + "\"\nrequires_option = \"on\"\nrequires_value = \"true\"");
    // The split is at the first colon, so a table name must not contain one, though the body may.
    if (!last.empty()) b.add(last.substr(0, last.find(':')), last.substr(last.find(':') + 1));
    return b;
  };
  testsupport::TempDir dir;
  // With 2000 features the ids run from f0 to f1999. The repeats therefore lie far from their
  // first use: f0 is at the start, f1000 in the middle, and f2000 is one past the end and so
  // undeclared.
  struct Case {
    const char *what;
    std::string last, error;
  } cases[] = {
      {"none repeated", "", ""},
      {"the first feature again, last", "feature:id = \"f0\"\nname = \"Again\"", "invalid or duplicate feature id"},
      {"an option again in the first feature", "option:feature = \"f0\"\nid = \"on\"\nlabel = \"x\"\ntype = \"boolean\"",
       "invalid or duplicate option id"},
      {"a resource again in the middle feature", "resource:feature = \"f1000\"\nid = \"pack\"\nlabel = \"x\"",
       "invalid or duplicate resource id"},
      {"an option of a feature not declared", "option:feature = \"f2000\"\nid = \"on\"\nlabel = \"x\"\ntype = \"boolean\"",
       "option references unknown feature"},
  };
  for (const Case &c : cases) {
    ModPackage p;
    const std::string error = modtest::read_back(dir, many(2000, c.last), p);
    // On success the counts show that no entry was dropped or merged, although the features share
    // the ids on and pack. On failure a substring is enough, so text around the message does not
    // matter.
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.what;
      EXPECT_EQ(p.features.size(), 2000u);
      EXPECT_EQ(p.options.size(), 2000u);
      EXPECT_EQ(p.resources.size(), 2000u);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
  }
}

// Errors of the TOML library itself: only the prefix is fixed.
TEST(Manifest, LibraryErrorsCarryThePath) {
  testsupport::TempDir dir;
  const std::string path = dir.file("manifest.toml");
  const std::string prefix = path + ": ";
  // Each text fails for a reason of its own: broken syntax, a missing required key, a wrong type
  // for an optional or required key, an array element that is not a table, and a byte that TOML
  // forbids.
  const std::string cases[] = {
      "format_version = 5\nid = \"demo\"\nversion = ",         // syntax
      "format_version = 5\nid = \"demo\"\nversion = \"1.0.0\"\n",  // no name
      ManifestBuilder::base().set("author", "5").text(),          // an optional key of another type
      ManifestBuilder::base().set("format_version", "\"5\"").text(),
      ManifestBuilder::base().drop("target").set("target", "[1]").text(),
      std::string("format_version = 5\x01\n"),                    // a control byte
  };
  for (const std::string &text : cases) {
    testsupport::write_text(path, text);
    ModPackage p;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(path, p, &error)) << text;
    // Searching with rfind from position 0 can match only at the start, so this is a prefix test.
    // The next line makes sure that a message follows the path.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), prefix.size()) << text;
  }
  // The preset text shows that the failed read replaces the string instead of adding to it, since
  // the path must stand at its very start.
  std::string error = "untouched";
  ModPackage p;
  EXPECT_FALSE(ModPackageManager::read_manifest(dir.file("missing.toml"), p, &error));
  EXPECT_EQ(error.rfind(dir.file("missing.toml") + ": ", 0), 0u) << error;
  // The error pointer may be null; the failure is then reported by the return value alone.
  EXPECT_FALSE(ModPackageManager::read_manifest(dir.path(), p, nullptr));  // a folder, no error text
  // The path still holds the text with the control byte from the last case, so it is overwritten
  // with a valid manifest.
  testsupport::write_text(path, ManifestBuilder::base().text());
  error = "untouched";
  EXPECT_TRUE(ModPackageManager::read_manifest(path, p, &error));
  // A successful read leaves the error string as it was. Callers have to go by the return value,
  // because old text in the string does not mean that this read failed.
  EXPECT_EQ(error, "untouched");
}

// Every file of the TOML corpora the fuzz targets start from: a report, never a throw, and every
// failure after the path.
TEST(Manifest, FuzzCorporaReportAfterThePath) {
  // The corpus is read from the source tree, so the test needs that tree at run time. If a folder
  // is missing, directory_iterator throws and the test fails.
  const std::filesystem::path corpus = testsupport::source_dir() + "/tests/fuzz/corpus";
  size_t files = 0;
  for (const char *folder : {"toml", "manifest"}) {
    for (const auto &entry : std::filesystem::directory_iterator(corpus / folder)) {
      ModPackage p;
      std::string error;
      // Success is not required of a seed in general. An exception from the reader would end the
      // test as a failure, which is how the promise never to throw is checked.
      const bool ok = ModPackageManager::read_manifest(entry.path(), p, &error);
      // The manifest seed that names no other file uses every entry kind and must read.
      if (entry.path().filename() == "features.toml") {
        // The counts tie this test to the content of the seed: adding a patch or plugin entry
        // there means changing the numbers here.
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(p.patches.size(), 3u);
        EXPECT_EQ(p.plugins.size(), 1u);
      }
      if (!ok) {
        EXPECT_EQ(error.rfind(entry.path().string() + ": ", 0), 0u) << error;
      }
      ++files;
    }
  }
  // Without a minimum, empty folders would pass with nothing tested. The count covers both folders
  // together and needs at least eight files.
  EXPECT_GT(files, 7u);
}

}  // namespace
