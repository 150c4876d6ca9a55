// Selections and effective values over scanned packages: the version in use (never a fallback),
// enabled states, option values and resource paths, conditions; then the constraints against a
// selection with their messages, requirement application and the cascade.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mods/mod_packages_internal.h"
#include "tests/mods/selection_fixture.h"

using namespace FerruleV4;
using modtest::ManifestBuilder;
using modtest::ModsRoot;

namespace {

TEST(Selections, StoredVersionNotInstalledMeansNoVersion) {
  ModsRoot r;
  r.add(ManifestBuilder::base(), "demo", "1.0.0");
  EXPECT_NE(r.manager.selected_package("demo"), nullptr);
  EXPECT_EQ(r.manager.feature_option_value("demo", "main", "level"), "0");
  EXPECT_EQ(r.manager.selected_package("absent"), nullptr);
  EXPECT_TRUE(r.manager.selections.empty());  // queries create nothing

  r.manager.selections["demo"].version = "2.0.0";
  r.manager.selections["demo"].features["main"] = {true, true, {{"level", "4"}}, {{"tex", "/x"}}};
  EXPECT_EQ(r.manager.selected_package("demo"), nullptr);
  EXPECT_EQ(r.manager.selected_feature("demo", "main"), nullptr);
  EXPECT_FALSE(r.manager.feature_enabled("demo", "main"));
  EXPECT_EQ(r.manager.feature_option_value("demo", "main", "level"), "");
  EXPECT_EQ(r.manager.feature_resource_path("demo", "main", "tex"), std::filesystem::path());

  r.manager.selections["demo"].version = "1.0.0";
  EXPECT_TRUE(r.manager.feature_enabled("demo", "main"));
  EXPECT_EQ(r.manager.feature_option_value("demo", "main", "level"), "4");
}

TEST(Selections, HighestInstalledVersionBySemver) {
  struct Case {
    const char *first;
    const char *second;
    const char *in_use;
  } cases[] = {
      {"1.9.0", "1.10.0", "1.10.0"},   // numeric, not byte order
      {"1.0.0-rc", "1.0.0", "1.0.0"},  // a release above its prerelease
      {"1.2.3", "01.2.3", "01.2.3"},   // equals: the first in byte order stays
      {"2.0.0", "10.0.0", "10.0.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.first) + " and " + c.second);
    ModsRoot r;
    r.add(ManifestBuilder::base(), "demo", c.first);
    r.add(ManifestBuilder::base(), "demo", c.second);
    const ModPackage *p = r.manager.selected_package("demo");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->version, c.in_use);
    EXPECT_EQ(find_selected(r.manager.installed, "demo", ModSelection{}), p);
  }
}

TEST(Selections, DefaultEnabledUntilAnExplicitEntry) {
  ModsRoot r;
  ManifestBuilder b = ManifestBuilder::base();
  b.blocks[1].second += "\ndefault_enabled = true";  // the feature "main"
  r.add(b, "demo", "1.0.0");
  EXPECT_TRUE(r.manager.feature_enabled("demo", "main"));
  ModFeatureSelection &entry = r.manager.selections["demo"].features["main"];
  entry.values["level"] = "3";  // held for a value only: the default still decides
  EXPECT_TRUE(r.manager.feature_enabled("demo", "main"));
  entry.is_explicit = true;  // enabled is false
  EXPECT_FALSE(r.manager.feature_enabled("demo", "main"));
  EXPECT_FALSE(r.manager.feature_enabled("demo", "ghost"));
  EXPECT_EQ(r.manager.selected_feature("demo", "ghost"), nullptr);
}

TEST(Selections, LegacyPackageReadsThePackageSelection) {
  ModsRoot r;
  r.add(ManifestBuilder::base().legacy(), "old", "1.0.0");
  const ModFeature *legacy = r.manager.selected_feature("old", "legacy");
  ASSERT_NE(legacy, nullptr);
  EXPECT_TRUE(legacy->implicit);
  // A features entry named "legacy" is never read.
  r.manager.selections["old"].features["legacy"] = {true, true, {{"level", "9"}}, {{"tex", "/x"}}};
  EXPECT_FALSE(r.manager.feature_enabled("old", "legacy"));
  EXPECT_EQ(r.manager.feature_option_value("old", "legacy", "level"), "0");
  EXPECT_EQ(r.manager.feature_resource_path("old", "legacy", "tex"), std::filesystem::path());
  r.manager.selections["old"].enabled = true;
  r.manager.selections["old"].values["level"] = "7";
  EXPECT_TRUE(r.manager.feature_enabled("old", "legacy"));
  EXPECT_EQ(r.manager.feature_option_value("old", "legacy", "level"), "7");
  EXPECT_TRUE(has_enabled_feature(*r.manager.selected_package("old"), r.manager.selections["old"]));
}

TEST(Selections, OptionValueRules) {
  ModsRoot r;
  r.add(ManifestBuilder::base(), "demo", "1.0.0");
  ModSelection &s = r.manager.selections["demo"];
  s.features["main"].values["gone"] = "kept";     // the option is not declared (any more)
  s.features["ghost"].values["level"] = "12";     // the feature is not declared
  s.values["level"] = "13";                       // package values of a feature-style package
  struct Case {
    const char *feature;
    const char *option;
    const char *value;
  } cases[] = {
      {"main", "level", "0"},      // the declared default
      {"main", "fast", "false"},   // a boolean's default
      {"main", "gone", "kept"},    // stored under a declared feature: counts
      {"main", "never", ""},       // neither stored nor declared
      {"ghost", "level", ""},      // stored under an undeclared feature: ignored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.feature) + "/" + c.option);
    EXPECT_EQ(r.manager.feature_option_value("demo", c.feature, c.option), c.value);
  }
  s.features["main"].values["level"] = "200";
  EXPECT_EQ(r.manager.feature_option_value("demo", "main", "level"), "200");
}

TEST(Selections, ResourcePathsAndConditions) {
  ModsRoot r;
  r.add(ManifestBuilder::base(), "demo", "1.0.0");
  ModSelection &s = r.manager.selections["demo"];
  s.features["main"].resources["tex"] = "/data/tex";  // the feature is disabled: still answered
  EXPECT_EQ(r.manager.feature_resource_path("demo", "main", "tex"), std::filesystem::path("/data/tex"));
  EXPECT_EQ(r.manager.feature_resource_path("demo", "main", "other"), std::filesystem::path());
  s.features["ghost"].resources["tex"] = "/data/ghost";
  EXPECT_EQ(r.manager.feature_resource_path("demo", "ghost", "tex"), std::filesystem::path());

  const ModPackage &p = r.package("demo", "1.0.0");
  s.features["main"].values["level"] = "5";
  struct Case {
    std::map<std::string, std::string> conditions;
    bool match;
  } cases[] = {
      {{}, true},
      {{{"level", "5"}}, true},
      {{{"level", "5"}, {"fast", "false"}}, true},  // fast by its default
      {{{"level", "5"}, {"fast", "true"}}, false},
      {{{"level", "05"}}, false},                   // text, not number
      {{{"undeclared", ""}}, true},                 // no value, no default: only the empty text
      {{{"undeclared", "0"}}, false},
  };
  for (const Case &c : cases) EXPECT_EQ(conditions_match(p, s, "main", c.conditions), c.match);
}

// ---- Constraints ----

// Features a, b (a mode option, name "Bee") and c; the constraints given.
ManifestBuilder abc_package(std::initializer_list<std::string> constraints) {
  ManifestBuilder b = modtest::feature_package("abc");
  b.add("feature", modtest::feature_block("a", "Ay"));
  b.add("feature", modtest::feature_block("b", "Bee"));
  b.add("feature", modtest::feature_block("c", "Cee"));
  b.add("option", modtest::mode_option("b"));
  for (const std::string &c : constraints) b.add("constraint", c);
  return b;
}

ModSelection with_enabled(std::initializer_list<const char *> features) {
  ModSelection s;
  for (const char *f : features) s.features[f] = {true, true, {}, {}};
  return s;
}

TEST(Constraints, RequiresFeatureMessages) {
  ModsRoot r;
  r.add(abc_package({modtest::requires_block("a", "b", "mode", "fast"), modtest::requires_block("c", "b")}), "abc",
        "1.0.0");
  const ModPackage &p = r.package("abc", "1.0.0");
  struct Case {
    const char *what;
    ModSelection selection;
    size_t constraint;
    std::string message;  // "" when satisfied
  } cases[] = {
      {"a disabled binds nothing", with_enabled({}), 0, ""},
      {"b disabled", with_enabled({"a"}), 0, "requires Bee to be enabled"},
      {"b on with the default slow", with_enabled({"a", "b"}), 0, "requires Bee Mode = fast"},
      {"c needs b only", with_enabled({"c", "b"}), 1, ""},
      {"c without b", with_enabled({"c"}), 1, "requires Bee to be enabled"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string error = "untouched";
    EXPECT_EQ(runtime_constraint_satisfied(p, c.selection, p.constraints[c.constraint], &error), c.message.empty());
    EXPECT_EQ(error, c.message.empty() ? "untouched" : c.message);
  }
  ModSelection fast = with_enabled({"a", "b"});
  fast.features["b"].values["mode"] = "fast";
  std::string failed = "untouched", why = "untouched";
  EXPECT_TRUE(package_constraints_satisfied(p, fast, failed, why));
  EXPECT_EQ(failed + why, "untoucheduntouched");
  ModSelection both_fail = with_enabled({"a", "c"});
  EXPECT_FALSE(package_constraints_satisfied(p, both_fail, failed, why));
  EXPECT_EQ(failed, "a");  // the first in manifest order
  EXPECT_EQ(why, "requires Bee to be enabled");
}

// Labels fall back to the ids; values compare as text; constraints of undeclared features and
// kinds the reader never makes.
TEST(Constraints, LabelsTextAndOddConstraints) {
  ModPackage p;
  p.features = {{"a", "Ay"}, {"b", ""}};
  ModOption level;
  level.feature = "b";
  level.id = "level";
  level.type = ModOptionType::choice;
  level.choices = {{"1", "One"}, {"1.0", "One point oh"}};
  level.default_value = "1.0";
  p.options = {level};
  ModConstraint k;
  k.feature = "a";
  k.kind = ModConstraintKind::requires_feature;
  k.requires_feature = "b";
  k.requires_option = "level";
  k.requires_value = "1";
  ModSelection s = with_enabled({"a", "b"});
  std::string error;
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, k, &error));
  EXPECT_EQ(error, "requires b level = 1");  // no name, no label: the ids
  k.requires_feature = "ghost";
  k.requires_option.clear();
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, k, &error));
  EXPECT_EQ(error, "requires ghost to be enabled");
  k.feature = "undeclared";
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, k, &error));
  k.feature = "a";
  k.kind = static_cast<ModConstraintKind>(7);
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, k, &error));
  EXPECT_EQ(error, "unsupported constraint kind");
}

TEST(Constraints, RequirementApplication) {
  ModsRoot r;
  r.add(abc_package({modtest::requires_block("a", "b", "mode", "fast"), modtest::requires_block("b", "a"),
                     modtest::requires_block("c", "a")}),
        "abc", "1.0.0");
  const ModPackage &p = r.package("abc", "1.0.0");
  ModSelection s;
  s.features["b"].values["mode"] = "slow";  // the user's choice, replaced
  std::set<std::string> in_progress;
  std::string error = "untouched";
  // a -> b -> a: the inner application of a stops at once.
  ASSERT_TRUE(apply_feature_requirements(p, s, "a", in_progress, &error));
  EXPECT_TRUE(in_progress.empty());
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(modtest::dump({{"abc", s}}),
            "abc off version=\n"
            "  a on explicit |\n"
            "  b on explicit mode=fast |\n");

  // A requirement naming an undeclared or implicit feature, deep in the chain.
  ModPackage broken = p;
  broken.features.push_back({"legacy", "Legacy"});
  broken.features.back().implicit = true;
  broken.constraints[1].requires_feature = "legacy";  // b requires the implicit feature
  ModSelection t;
  EXPECT_FALSE(apply_feature_requirements(broken, t, "c", in_progress, &error));
  EXPECT_EQ(error, "b: has an invalid feature requirement");
  EXPECT_TRUE(in_progress.empty());
  broken.constraints[1].requires_feature = "ghost";
  EXPECT_FALSE(apply_feature_requirements(broken, t, "b", in_progress, &error));
  EXPECT_EQ(error, "b: has an invalid feature requirement");
}

// C requires B, B requires A; all on, then A off. The cascade disables B and C whichever of their
// constraints comes first (that needs a second pass).
TEST(Constraints, CascadeChainInBothOrders) {
  const std::string b_needs_a = modtest::requires_block("b", "a");
  const std::string c_needs_b = modtest::requires_block("c", "b");
  for (const bool b_first : {true, false}) {
    SCOPED_TRACE(b_first ? "b's constraint first" : "c's constraint first");
    ModsRoot r;
    r.add(b_first ? abc_package({b_needs_a, c_needs_b}) : abc_package({c_needs_b, b_needs_a}), "abc", "1.0.0");
    const ModPackage &p = r.package("abc", "1.0.0");
    ModSelection s = with_enabled({"a", "b", "c"});
    s.features["a"].enabled = false;
    cascade_unsatisfied_feature_requirements(p, s);
    EXPECT_EQ(modtest::dump({{"abc", s}}),
              "abc off version=\n"
              "  a off explicit |\n"
              "  b off explicit |\n"
              "  c off explicit |\n");
  }
}

TEST(Constraints, CascadeLeavesOrderedViolationsAndDisabledFeatures) {
  ModsRoot r;
  ManifestBuilder b = abc_package({modtest::requires_block("c", "b")});
  b.add("option", "feature = \"a\"\nid = \"low\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1");
  b.add("option", "feature = \"a\"\nid = \"high\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 2");
  b.add("constraint", "feature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"low\", \"high\"]");
  r.add(b, "abc", "1.0.0");
  const ModPackage &p = r.package("abc", "1.0.0");
  ModSelection s = with_enabled({"a"});
  s.features["a"].values = {{"low", "5"}, {"high", "3"}};
  s.features["c"].values["x"] = "y";  // c disabled: its requirement is never cascaded
  const std::string before = modtest::dump({{"abc", s}});
  cascade_unsatisfied_feature_requirements(p, s);
  EXPECT_EQ(modtest::dump({{"abc", s}}), before);
  std::string failed, why;
  EXPECT_FALSE(package_constraints_satisfied(p, s, failed, why));
  EXPECT_EQ(failed, "a");
  EXPECT_EQ(why, "Low must be less than or equal to High");
}

}  // namespace
