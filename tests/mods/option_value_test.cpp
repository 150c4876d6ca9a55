// Option value rules: the value of each option type and the ordered-integer constraint.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "mods/mod_packages_internal.h"

using namespace FerruleV4;

namespace {

// Feature, id and label are left for the caller to set; plain value checks do not need them, while
// the fixture below fills them in for its messages.
ModOption integer_option(int64_t lo, int64_t hi, int64_t step) {
  ModOption o;
  o.type = ModOptionType::integer;
  o.min = lo;
  o.max = hi;
  o.step = step;
  return o;
}

// Exactly two spellings count, with no trimming, no other case and no numbers.
TEST(OptionValue, Boolean) {
  ModOption o;
  o.type = ModOptionType::boolean;
  for (const char *t : {"true", "false"}) EXPECT_TRUE(valid_option_value(o, t)) << t;
  for (const char *t : {"True", "FALSE", "1", "", " true"}) EXPECT_FALSE(valid_option_value(o, t)) << t;
}

TEST(OptionValue, ChoiceMatchesTheValueNotTheLabel) {
  ModOption o;
  o.type = ModOptionType::choice;
  // Each entry is the value followed by the label. Only the value is compared, so a label can be
  // reworded without making stored values invalid.
  o.choices = {{"fast", "Fast mode"}, {"slow", "Slow mode"}};
  EXPECT_TRUE(valid_option_value(o, "fast"));
  EXPECT_TRUE(valid_option_value(o, "slow"));
  EXPECT_FALSE(valid_option_value(o, "Fast mode"));
  EXPECT_FALSE(valid_option_value(o, "Fast"));
  EXPECT_FALSE(valid_option_value(o, ""));
}

// A value must pass three tests: canonical text, lying between the bounds, and lying a whole
// number of steps above the lowest value. With 0..10 step 5, 3 fails the step and 15 fails the
// bound although it is a multiple of 5. Steps count from the low bound, not from zero: with the
// lowest int64_t and step 3, the value 3 above it passes and the one 1 above it fails.
TEST(OptionValue, Integer) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t lo, hi, step;
    const char *text;
    bool valid;
  } cases[] = {
      {0, 10, 5, "0", true},
      {0, 10, 5, "5", true},
      {0, 10, 5, "10", true},
      {0, 10, 5, "3", false},
      {0, 10, 5, "15", false},
      {0, 10, 5, "-5", false},
      {0, 10, 1, "+5", false},
      {0, 10, 1, "05", false},
      {-10, 10, 1, "-0", false},
      {0, 10, 1, "5 ", false},
      {0, 10, 1, "", false},
      {0, 10, 0, "0", false},  // a step below 1 admits nothing
      {0, 10, -1, "0", false},
      {-7, 7, 7, "-7", true},
      {-7, 7, 7, "0", true},
      {-7, 7, 7, "1", false},
      // The difference from the lowest value only fits unsigned.
      {kMin, std::numeric_limits<int64_t>::max(), 1, "9223372036854775807", true},
      {kMin, std::numeric_limits<int64_t>::max(), 2, "9223372036854775807", false},  // 2^64 - 1 is odd
      {kMin, std::numeric_limits<int64_t>::max(), 2, "9223372036854775806", true},
      {kMin, 0, 3, "-9223372036854775807", false},
      {kMin, 0, 3, "-9223372036854775805", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(valid_option_value(integer_option(c.lo, c.hi, c.step), c.text), c.valid)
        << c.lo << ".." << c.hi << " step " << c.step << " \"" << c.text << '"';
}

// The arguments are the value, the lowest value and the step. The highest minus the lowest int64_t
// does not fit a signed number, so the distance has to be taken unsigned before the remainder is.
TEST(OptionValue, StepGridUsesTheUnsignedDifference) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // From the lowest to the highest value is 2^64 - 1 = 3 * 5 * 17 * 257 * 641 * 65537 * 6700417.
  EXPECT_TRUE(on_step_grid(kMax, kMin, 1));
  // 3 and 65537 are among the factors listed above, so they divide the distance exactly.
  EXPECT_TRUE(on_step_grid(kMax, kMin, 3));
  EXPECT_TRUE(on_step_grid(kMax, kMin, 65537));
  // Neither 2 nor 7 is a factor: 2^64 - 1 leaves a remainder of 1 for both.
  EXPECT_FALSE(on_step_grid(kMax, kMin, 2));
  EXPECT_FALSE(on_step_grid(kMax, kMin, 7));
  EXPECT_FALSE(on_step_grid(kMax, kMin, kMax));  // 2 * (2^63 - 1) + 1
  EXPECT_TRUE(on_step_grid(-1, kMin, kMax));     // 2^63 - 1 above the lowest
  // A step of zero gives false rather than a division by zero.
  EXPECT_FALSE(on_step_grid(5, 0, 0));
}

// Holds a package with three options, a constraint over two of them and the current values as
// text. GoogleTest builds a new object for each test, so a test may change any of these without
// affecting another.
class OrderedConstraint : public ::testing::Test {
 protected:
  OrderedConstraint() {
    ModOption low = integer_option(0, 100, 1);
    low.feature = "f";
    low.id = "low";
    low.label = "Low limit";
    ModOption high = low;
    high.id = "high";
    high.label = "High limit";
    // This one belongs to feature g. It lets Pairs show that a label is looked up only within the
    // constraint's own feature.
    ModOption elsewhere = low;
    elsewhere.feature = "g";
    elsewhere.id = "mid";
    elsewhere.label = "Other feature's mid";
    package.options = {low, high, elsewhere};
    constraint.feature = "f";
    constraint.kind = ModConstraintKind::ordered_integer;
    constraint.options = {"low", "high"};
  }
  // The constraint sees values only through the callback. The map's index operator adds an empty
  // text for an id that is not there, so a value that was never set is treated as a non-integer,
  // not as zero.
  bool check(std::string *error) {
    return constraint_satisfied(package, constraint, [&](const std::string &id) { return values[id]; }, error);
  }
  ModPackage package;
  ModConstraint constraint;
  std::map<std::string, std::string> values;
};

// Ids are compared pair by pair in the order of the constraint's list, and equal values pass in
// both directions. In the row with three ids, 1 before 0 already fails, so the empty text of x is
// not what gets reported. With one id or none there is no pair, so even text that is no number
// passes.
TEST_F(OrderedConstraint, Pairs) {
  struct Case {
    ModConstraintDirection dir;
    std::vector<std::string> options;
    std::map<std::string, std::string> values;
    bool ok;
    const char *message;
  } cases[] = {
      {ModConstraintDirection::nondecreasing, {"low", "high"}, {{"low", "5"}, {"high", "3"}}, false,
       "Low limit must be less than or equal to High limit"},
      {ModConstraintDirection::nondecreasing, {"low", "high"}, {{"low", "3"}, {"high", "3"}}, true, ""},
      {ModConstraintDirection::nondecreasing, {"low", "high"}, {{"low", "3"}, {"high", "5"}}, true, ""},
      {ModConstraintDirection::nonincreasing, {"low", "high"}, {{"low", "3"}, {"high", "5"}}, false,
       "Low limit must be greater than or equal to High limit"},
      {ModConstraintDirection::nonincreasing, {"low", "high"}, {{"low", "5"}, {"high", "5"}}, true, ""},
      {ModConstraintDirection::nondecreasing, {"low", "high"}, {{"low", ""}, {"high", "3"}}, false,
       "constraint references a non-integer value"},
      {ModConstraintDirection::nondecreasing, {"low", "high"}, {{"low", "1"}, {"high", "05"}}, false,
       "constraint references a non-integer value"},
      // Names come from options of the constraint's feature, else the id itself.
      {ModConstraintDirection::nondecreasing, {"high", "mid"}, {{"high", "9"}, {"mid", "2"}}, false,
       "High limit must be less than or equal to mid"},
      // The first failing pair decides.
      {ModConstraintDirection::nondecreasing, {"low", "high", "x"}, {{"low", "1"}, {"high", "0"}, {"x", ""}}, false,
       "Low limit must be less than or equal to High limit"},
      {ModConstraintDirection::nondecreasing, {"low"}, {{"low", "not a number"}}, true, ""},
      {ModConstraintDirection::nondecreasing, {}, {}, true, ""},
  };
  for (const auto &c : cases) {
    constraint.direction = c.dir;
    constraint.options = c.options;
    // The whole map is replaced, which also drops entries that the callback added in the row
    // before.
    values = c.values;
    // The message may be written only on failure; a satisfied constraint has to leave this text in
    // place.
    std::string error = "untouched";
    EXPECT_EQ(check(&error), c.ok) << c.message;
    EXPECT_EQ(error, c.ok ? "untouched" : c.message);
    // A caller that does not want the message may pass null and gets the same answer.
    EXPECT_EQ(check(nullptr), c.ok) << c.message;
  }
}

TEST_F(OrderedConstraint, OtherKindsAreNotSatisfied) {
  constraint.kind = ModConstraintKind::requires_feature;
  // These values would pass as a nondecreasing pair, so the refusal comes from the kind alone. It
  // gives no message, so a caller cannot count on having one after every false.
  values = {{"low", "1"}, {"high", "2"}};
  std::string error = "untouched";
  EXPECT_FALSE(check(&error));
  EXPECT_EQ(error, "untouched");
}

}  // namespace
