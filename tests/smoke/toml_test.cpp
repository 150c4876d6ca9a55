// toml11 parses tables, arrays and typed values, and reports syntax errors as exceptions.
#include <gtest/gtest.h>
#include <toml.hpp>

#include <sstream>

namespace {

// Parses a small document from a string stream, reads values back by key path and type, and checks
// that a wrong type and a broken table header each throw their own exception.
TEST(Toml, ParsesTypedValuesAndRejectsBadSyntax) {
  std::istringstream in(R"(
[game]
title = "Synthetic"
load_address = "0x80010000"
[[recompiler.patch]]
id = "a"
[[recompiler.patch]]
id = "b"
[video]
scale = 3
vsync = true
)");
  auto root = toml::parse(in, "game.toml");
  EXPECT_EQ(toml::find<std::string>(root, "game", "title"), "Synthetic");
  EXPECT_EQ(toml::find<int>(root, "video", "scale"), 3);
  EXPECT_TRUE(toml::find<bool>(root, "video", "vsync"));
  // Each double-bracket header appends one table to the same array, so two headers give two
  // elements in file order.
  const auto &patches = toml::find(root, "recompiler", "patch").as_array();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(toml::find<std::string>(patches[1], "id"), "b");
  EXPECT_FALSE(root.at("video").contains("missing"));
  // The key exists but holds a string, so the failure comes from the type.
  EXPECT_THROW(toml::find<int>(root, "game", "title"), toml::type_error);

  std::istringstream bad("[video\nscale = 3\n");
  EXPECT_THROW(toml::parse(bad, "bad.toml"), toml::syntax_error);
}

}  // namespace
