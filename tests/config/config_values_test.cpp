// Value parsers of the configuration readers and the project root search.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "config/config_loader.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace FerruleV4;

std::string hex_error(const std::string &text, const std::string &field = "game.load_address") {
  try {
    parse_hex(text, field);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "";
}

TEST(ParseHex, ReadsLikeStrtoulWith32BitLong) {
  const std::pair<const char *, uint32_t> accepted[] = {
      {"0x80010000", 0x80010000u}, {"80010000", 0x80010000u}, {"0X8001000a", 0x8001000Au}, {"  0x10", 0x10u},
      {"-1", 0xFFFFFFFFu},         {"-0x10", 0xFFFFFFF0u},    {"+ff", 0xFFu},            {"12g4", 0x12u},
      {"80010000h", 0x80010000u},  {"0x", 0u},                {"0xg", 0u},               {"\t\n0", 0u},
      {"FFFFFFFF", 0xFFFFFFFFu},   {"00000000080010000", 0x80010000u},
  };
  for (auto [text, value] : accepted) EXPECT_EQ(parse_hex(text, "f"), value) << text;

  for (const char *text : {"", "   ", "zz", "-", "0x1FFFFFFFF", "-100000000", "x10", "+"})
    EXPECT_EQ(hex_error(text), fmt::format("config field 'game.load_address': expected hex string, got '{}' (stoul)", text))
        << text;
}

TEST(ParseAspectRatio, AcceptsRatiosFrom4By3To32By9) {
  for (auto [text, w, h] : {std::tuple{"16:9", 16u, 9u}, {"4:3", 4u, 3u}, {"21:9", 21u, 9u}, {"32:9", 32u, 9u},
                            {" 16:9", 16u, 9u}, {"16: 9", 16u, 9u}, {"+16:9", 16u, 9u}}) {
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(parse_aspect_ratio(text, width, height)) << text;
    EXPECT_EQ(width, w) << text;
    EXPECT_EQ(height, h) << text;
  }
  for (const char *text : {"5:4", "33:9", "100:56", "16:", ":9", "16", "16:9x", "16.0:9", "0:0", "16 :9", "-16:9",
                           "16:9:1", "", "99999999999:9"}) {
    uint32_t width = 7, height = 7;
    EXPECT_FALSE(parse_aspect_ratio(text, width, height)) << text;
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 7u);
  }
}

TEST(DeriveOutStem, RemovesOneExecutableSuffix) {
  for (auto [name, stem] : {std::pair{"MAIN.PSX", "MAIN.PSX"}, {"MAIN.EXE", "MAIN"}, {"game.Bin", "game"},
                            {"bin", "bin"}, {"GAME.BIN.EXE", "GAME.BIN"}, {".bin", ""}, {"", ""}, {"SLUS_123.45", "SLUS_123.45"}})
    EXPECT_EQ(derive_out_stem(name), stem) << name;
}

TEST(FindProjectRoot, NearestMarkerWithinEightFolders) {
  testsupport::TempDir tmp;
  const fs::path top = fs::path(tmp.path()) / "m";
  fs::path deepest = top;
  for (int i = 1; i <= 8; ++i) deepest /= std::to_string(i);  // top/1/2/.../8
  fs::create_directories(deepest);
  const fs::path config = deepest / "game.toml";

  // No marker anywhere: the file's own folder.
  EXPECT_EQ(find_project_root(config), deepest);

  // A marker eight folders above the file's own is not looked at.
  testsupport::write_text((top / ".gitignore").string(), "");
  EXPECT_EQ(find_project_root(config), deepest);

  // Seven above: the eighth candidate, found. A folder named .git counts like a file.
  fs::create_directory(top / "1" / ".git");
  EXPECT_EQ(find_project_root(config), top / "1");

  // The nearest one wins: the grandparent.
  testsupport::write_text((deepest.parent_path().parent_path() / "CMakeLists.txt").string(), "");
  EXPECT_EQ(find_project_root(config), deepest.parent_path().parent_path());

  // The file's own folder.
  testsupport::write_text((deepest / "CMakeLists.txt").string(), "");
  EXPECT_EQ(find_project_root(config), deepest);
}

TEST(FindProjectRoot, RelativePathIsMadeAbsolute) {
  testsupport::TempDir tmp;
  testsupport::write_text(tmp.file("CMakeLists.txt"), "");
  fs::create_directory(tmp.file("game"));
  const fs::path old = fs::current_path();
  fs::current_path(tmp.file("game"));
  const fs::path root = find_project_root("game.toml");
  fs::current_path(old);
  EXPECT_EQ(root, fs::path(tmp.path()));
}

TEST(PadModeFromString, NamesAndFallback) {
  EXPECT_EQ(pad_mode_from_string("analog", 7), kPadModeAnalog);
  EXPECT_EQ(pad_mode_from_string("Digital", 7), kPadModeDigital);
  EXPECT_EQ(pad_mode_from_string("turbo", 7), 7);
  EXPECT_EQ(pad_mode_from_string("", 1), 1);
  try {
    pad_mode_from_string("HYBRID", 1);
    FAIL() << "hybrid accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(),
                 "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                 "game.toml value. Use \"analog\" or \"digital\" here.");
  }
}

}  // namespace
