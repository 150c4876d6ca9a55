// The in-place edit of one [controller] key of game.toml: what is replaced or inserted, and that
// everything else of the file stays byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <toml.hpp>

#include "config/config_loader.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class ControllerEditTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("game.toml"); }

  // The file after the edit of multitap_analog, which must succeed.
  std::string edited(const std::string &before, bool value = true) const {
    testsupport::write_text(path(), before);
    EXPECT_TRUE(FerruleV4::upsert_game_toml_controller_bool(path(), "multitap_analog", value)) << before;
    return testsupport::read_text(path());
  }

  testsupport::TempDir dir_;
};

TEST_F(ControllerEditTest, ReplacesOrInsertsTheKeyLine) {
  struct Case {
    const char *what, *before, *after;
  };
  const Case cases[] = {
      {"no table, no final newline", "[game]\nname = \"x\"", "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
      {"no table", "# top\n[game]\nname = \"x\"\n", "# top\n[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
      {"empty file", "", "\n[controller]\nmultitap_analog = true\n"},
      {"existing line keeps its comment", "[controller]\nmultitap_analog=false  # old\np1_mode = \"analog\"\n",
       "[controller]\nmultitap_analog = true  # old\np1_mode = \"analog\"\n"},
      {"a '#' in a string value is no comment", "[controller]\nmultitap_analog = \"a#b\" # c\n",
       "[controller]\nmultitap_analog = true # c\n"},
      {"indented line", "[controller]\n\t  multitap_analog \t= false\n", "[controller]\nmultitap_analog = true\n"},
      {"commented-out line",
       "[controller]\np1_mode = \"analog\"\n# multitap_analog = false\n\n[video]\nrenderer = \"opengl\"\n",
       "[controller]\np1_mode = \"analog\"\n# multitap_analog = false\nmultitap_analog = true\n\n[video]\n"
       "renderer = \"opengl\"\n"},
      {"key of a later table untouched", "[controller]\n\n[video]\nmultitap_analog = false\n",
       "[controller]\nmultitap_analog = true\n\n[video]\nmultitap_analog = false\n"},
      {"blank lines before the next header stay", "[controller]\na = 1\n\n\n[[recompiler.patch]]\nid = \"p\"\n",
       "[controller]\na = 1\nmultitap_analog = true\n\n\n[[recompiler.patch]]\nid = \"p\"\n"},
      {"a key with a longer name is another key", "[controller]\nmultitap_analog2 = false\n",
       "[controller]\nmultitap_analog2 = false\nmultitap_analog = true\n"},
      {"only the first line is replaced", "[controller]\nmultitap_analog = false\nmultitap_analog = false\n",
       "[controller]\nmultitap_analog = true\nmultitap_analog = false\n"},
      {"CR LF endings stay", "# top\r\n[controller]\r\nmultitap_analog = false\r\n\r\n[video]\r\nx = 1\r\n",
       "# top\r\n[controller]\r\nmultitap_analog = true\r\n\r\n[video]\r\nx = 1\r\n"},
      {"an inserted line takes the file's CR LF", "[controller]\r\np1_mode = 1\r\n",
       "[controller]\r\np1_mode = 1\r\nmultitap_analog = true\r\n"},
      {"a new table takes the file's CR LF", "[game]\r\nname = \"x\"\r\n",
       "[game]\r\nname = \"x\"\r\n\r\n[controller]\r\nmultitap_analog = true\r\n"},
      {"mixed endings stay each as it was", "[controller]\r\na = 1\nmultitap_analog = false\r\nb = 2\n",
       "[controller]\r\na = 1\nmultitap_analog = true\r\nb = 2\n"},
      {"a byte-order mark before the header", "\xEF\xBB\xBF[controller]\nmultitap_analog = false\n",
       "\xEF\xBB\xBF[controller]\nmultitap_analog = true\n"},
      {"a byte-order mark before the header, key missing", "\xEF\xBB\xBF[controller]\r\np1_mode = 1\r\n",
       "\xEF\xBB\xBF[controller]\r\np1_mode = 1\r\nmultitap_analog = true\r\n"},
      {"a header inside a multi-line string is text",
       "[game]\nnotes = \"\"\"\n[controller]\nmultitap_analog = false\n\"\"\"\n",
       "[game]\nnotes = \"\"\"\n[controller]\nmultitap_analog = false\n\"\"\"\n\n[controller]\nmultitap_analog = true\n"},
      {"a literal multi-line string too, and the table after it",
       "[game]\nnotes = \'\'\'\n[controller]\n\'\'\'\n[controller]\nmultitap_analog = false\n",
       "[game]\nnotes = \'\'\'\n[controller]\n\'\'\'\n[controller]\nmultitap_analog = true\n"},
      {"last line without newline", "[controller]\nmultitap_analog = false", "[controller]\nmultitap_analog = true"},
      {"insert at the end without newline", "[controller]\np1_mode = \"analog\"",
       "[controller]\np1_mode = \"analog\"\nmultitap_analog = true"},
      {"header with a comment", "[controller]   # pads\n", "[controller]   # pads\nmultitap_analog = true\n"},
      {"header with blanks inside", "[ controller ]\nx = 1\n", "[ controller ]\nx = 1\nmultitap_analog = true\n"},
      {"quoted key", "[controller]\n\"multitap_analog\" = false\n", "[controller]\nmultitap_analog = true\n"},
      {"sub-table is another table", "[controller.extra]\nx = 1\n",
       "[controller.extra]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(edited(c.before), c.after) << c.what;
  EXPECT_EQ(edited("[controller]\nmultitap_analog = true\n", false), "[controller]\nmultitap_analog = false\n");
}

TEST_F(ControllerEditTest, ResultReadsBackAsTheKey) {
  const std::string text = edited("# comment kept\n[game]\nname = \"x\" # trailing\n\n[controller]\np1_mode = \"digital\"\n"
                                  "\n[video]\nrenderer = \"vulkan\"\n",
                                  false);
  EXPECT_EQ(text,
            "# comment kept\n[game]\nname = \"x\" # trailing\n\n[controller]\np1_mode = \"digital\"\nmultitap_analog = "
            "false\n\n[video]\nrenderer = \"vulkan\"\n");
  const toml::value root = toml::parse(path());
  EXPECT_FALSE(toml::find<bool>(root, "controller", "multitap_analog"));
  EXPECT_EQ(toml::find<std::string>(root, "video", "renderer"), "vulkan");
}

TEST_F(ControllerEditTest, MissingFileIsCreated) {
  ASSERT_TRUE(FerruleV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true));
  EXPECT_EQ(testsupport::read_text(path()), "\n[controller]\nmultitap_analog = true\n");
}

TEST_F(ControllerEditTest, RefusedEditsChangeNothing) {
  const std::string before = "[controller]\nmultitap_analog = false\n";
  testsupport::write_text(path(), before);
  EXPECT_FALSE(FerruleV4::upsert_game_toml_controller_bool(path(), nullptr, true));
  EXPECT_FALSE(FerruleV4::upsert_game_toml_controller_bool(path(), "", true));
  EXPECT_EQ(testsupport::read_text(path()), before);

  // Forms that a new [controller] table would define a second time.
  for (const char *text : {"[[controller]]\nmultitap_analog = false\n", "controller = { multitap_analog = false }\n",
                           "controller.multitap_analog = false\n[video]\n", "\"controller\" . x = 1\n"}) {
    testsupport::write_text(path(), text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FerruleV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true)) << text;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ferrule: "), std::string::npos) << text;
    EXPECT_EQ(testsupport::read_text(path()), text);
  }
  // Keys under the key itself: setting it would define it twice.
  for (const char *text : {"[controller]\nmultitap_analog.x = 1\n", "[controller]\n[controller.multitap_analog]\nx = 1\n"}) {
    testsupport::write_text(path(), text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FerruleV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true)) << text;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("multitap_analog not saved"), std::string::npos) << text;
    EXPECT_EQ(testsupport::read_text(path()), text);
  }
  // A dotted key inside another table is that table's own.
  EXPECT_EQ(edited("[video]\ncontroller.x = 1\n"), "[video]\ncontroller.x = 1\n\n[controller]\nmultitap_analog = true\n");
}

TEST_F(ControllerEditTest, EditedFilesStillRead) {
  // Every edit of a file that reads gives a file that reads, with the key as asked.
  for (const char *before : {"\xEF\xBB\xBF[controller]\r\nmultitap_analog = false # keep\r\n[video]\r\nx = 1",
                             "a = \"\"\"\n[controller]\n\"\"\"\n[controller]\np = \"\\\"#\" # c\n"}) {
    edited(before);
    const toml::value root = toml::parse(path());
    EXPECT_TRUE(toml::find<bool>(root, "controller", "multitap_analog")) << before;
  }
}

TEST_F(ControllerEditTest, UnreadableFileIsLeftAlone) {
  // A folder exists but cannot be read as a file: nothing replaces it.
  fs::create_directory(path());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FerruleV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ferrule: cannot read " + path()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(path()));

  // A FIFO is neither read (which would block) nor replaced.
  fs::remove(path());
  ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FerruleV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("it is not a regular file"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(path()));
}

TEST_F(ControllerEditTest, FailedWriteKeepsTheOldFile) {
  const std::string before = "[controller]\nmultitap_analog = false\n";
  testsupport::write_text(path(), before);
  fs::create_directory(path() + ".tmp-" + std::to_string(getpid()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FerruleV4::upsert_game_toml_controller_bool(path(), "multitap_analog", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ferrule: cannot save " + path()), std::string::npos);
  EXPECT_EQ(testsupport::read_text(path()), before);
}

}  // namespace
