// Semantic versions: reading, ordering and requirements.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mods/mod_packages_internal.h"

using namespace FerruleV4;

namespace {

// Table-driven checks, plus one random sweep, of how version texts are parsed, ordered and matched
// against requirements. Each test feeds its texts straight to parse_semver, compare_semver or
// version_satisfies, and the tests share no state, so they can run in any order. Comparison
// results are first reduced to -1, 0 or 1, so the tables pin down the direction of a result and
// not its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Semver, Reading) {
  struct Case {
    const char *text;
    bool valid;
    // 9223372036854775807 is the int64_t maximum and must be read exactly; the 20-digit row must
    // be refused rather than wrap.
    int64_t major, minor, patch;
    // Everything after the first '-' that follows the patch number, so "1.2.3-a-b" gives "a-b" and
    // a '+' stays in. It is empty for both "1.2.3" and "1.2.3-".
    const char *prerelease;
  } cases[] = {
      {"1.2.3", true, 1, 2, 3, ""},
      {"1.2.3.", true, 1, 2, 3, ""},
      {"01.002.3", true, 1, 2, 3, ""},
      {"1.2.3-rc.1", true, 1, 2, 3, "rc.1"},
      {"1.2.3-", true, 1, 2, 3, ""},
      {"1.2.3-rc+5", true, 1, 2, 3, "rc+5"},
      {"1.2.3-a-b", true, 1, 2, 3, "a-b"},
      {"1.2.3-../x", true, 1, 2, 3, "../x"},  // kept as text; the installer guards its folder name
      {"1.2", false, 0, 0, 0, ""},
      {"1.2.3.4", false, 0, 0, 0, ""},
      {"1.2.3..", false, 0, 0, 0, ""},
      {"1..3", false, 0, 0, 0, ""},
      {"v1.2.3", false, 0, 0, 0, ""},
      {"1.2.x", false, 0, 0, 0, ""},
      {"+1.2.3", false, 0, 0, 0, ""},
      {" 1.2.3", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
      {"-1.2.3", false, 0, 0, 0, ""},
      {"1.2.3+build5", false, 0, 0, 0, ""},
      {"99999999999999999999.0.0", false, 0, 0, 0, ""},
      {"9223372036854775807.0.0", true, 9223372036854775807, 0, 0, ""},
  };
  for (const auto &c : cases) {
    const Semver s = parse_semver(c.text);
    EXPECT_EQ(s.valid, c.valid) << '"' << c.text << '"';
    // For a refused text only the flag is checked; the zeros in those rows promise nothing about
    // the other fields.
    if (!c.valid) continue;
    EXPECT_EQ(s.major, c.major) << c.text;
    EXPECT_EQ(s.minor, c.minor) << c.text;
    EXPECT_EQ(s.patch, c.patch) << c.text;
    EXPECT_EQ(s.prerelease, c.prerelease) << c.text;
  }
}

TEST(Semver, Ordering) {
  struct Case {
    const char *a, *b;
    // Expected direction for (a, b). Prereleases compare as text, not by number: "rc.10" sorts
    // below "rc.9" because '1' is less than '9'.
    int sign;
  } cases[] = {
      {"1.2.3", "1.2.3", 0},
      {"01.002.3", "1.2.3", 0},
      {"1.2.3-", "1.2.3", 0},
      {"1.2.3.", "1.2.3", 0},
      {"1.10.0", "1.9.0", 1},
      {"1.0.0-rc.10", "1.0.0-rc.9", -1},
      {"1.0.0-beta", "1.0.0", -1},
      {"1.0.0", "1.0.0-beta", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"2.0.0-alpha", "1.9.9", 1},
      // An invalid side compares the whole texts bytewise: '9' after '1' although 99...9 is larger.
      {"99999999999999999999.0.0", "2.0.0", 1},
      {"10000000000000000000.0.0", "2.0.0", -1},
      {"1.2.3+build5", "1.2.3", 1},
      {"1.2", "1.10", 1},
      {"1.0.0-\xff", "1.0.0-a", 1},  // unsigned bytes
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sign(compare_semver(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compare_semver(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(Semver, OrderingIsAntisymmetricOverRandomTexts) {
  const char alphabet[] = "0123456789.-+ a";
  // The fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937 rng(75);
  for (int i = 0; i < 20000; ++i) {
    std::string t[2];
    for (auto &s : t) {
      // Lengths run from 0 to 11, so empty texts are compared too.
      const int n = static_cast<int>(rng() % 12);
      // sizeof counts the closing NUL; subtracting 1 leaves the 15 real characters.
      for (int k = 0; k < n; ++k) s += alphabet[rng() % (sizeof(alphabet) - 1)];
    }
    EXPECT_EQ(sign(compare_semver(t[0], t[1])), -sign(compare_semver(t[1], t[0]))) << '"' << t[0] << "\" \"" << t[1] << '"';
  }
}

TEST(Semver, Requirements) {
  struct Case {
    const char *version, *requirement;
    // A caret keeps the major number and sets a lower bound, even for major 0: "0.9.0" meets
    // "^0.3.0". '~' and '=' are not operators, so "~1.2" matches only the identical text.
    bool ok;
  } cases[] = {
      {"1.2.3", "", true},
      {"not a version", "*", true},
      {"not a version", "", true},
      {"1.2.3", "1.2.3", true},
      {"01.002.3", "1.2.3", false},  // exact is a text match
      {"1.2.0", "^1.2.0", true},
      {"1.9.9", "^1.2.0", true},
      {"2.0.0", "^1.2.0", false},
      {"1.1.9", "^1.2.0", false},
      {"1.2.0-rc", "^1.2.0", false},
      {"0.9.0", "^0.3.0", true},
      {"1.2.0", "^bad", false},
      {"bad", "^1.0.0", false},
      {"1.2.0", ">= 1.0.0", true},   // the blank makes it a text comparison; '1' after ' '
      {"1.0.0", ">=1.0.0", true},
      {"0.9.9", ">=1.0.0", false},
      {"1.0.0", ">1.0.0", false},
      {"1.0.0-rc", ">1.0.0", false},
      {"1.0.1", ">1.0.0", true},
      {"1.0.0-rc", "<=1.0.0", true},
      {"1.0.0", "<=1.0.0", true},
      {"1.0.1", "<=1.0.0", false},
      {"0.9.9", "<1.0.0", true},
      {"1.0.0", "<1.0.0", false},
      {"1.2.0", "~1.2", false},
      {"~1.2", "~1.2", true},
      {"1.2.0", "=1.2.0", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(version_satisfies(c.version, c.requirement), c.ok) << '"' << c.version << "\" against \"" << c.requirement << '"';
}

}  // namespace
