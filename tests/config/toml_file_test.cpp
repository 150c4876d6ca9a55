// The checks in front of every TOML file: bytes the TOML library would loop or recurse on, files
// that are not regular, sizes no configuration has; and that ordinary files still read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "config/config_loader.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace FerruleV4;

// The message each raising reader gives for path, "" when it reads.
std::string error_of(const std::function<void()> &read) {
  try {
    read();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

struct Readers {
  std::string game, options, bios;
  bool settings_failed = false;
  std::string settings_stderr;
};

Readers read_all(const std::string &path) {
  Readers r;
  r.game = error_of([&] { load_game_config(path); });
  r.options = error_of([&] { load_game_options(path); });
  r.bios = error_of([&] { load_bios_config(path); });
  testing::internal::CaptureStderr();
  r.settings_failed = load_user_settings(path).parse_error;
  r.settings_stderr = testing::internal::GetCapturedStderr();
  return r;
}

class TomlFileTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("file.toml"); }
  testsupport::TempDir dir_;
};

TEST_F(TomlFileTest, BadBytesAreRefusedWithTheirPlace) {
  struct Case {
    const char *what;
    std::string text, message;
  };
  const Case cases[] = {
      {"NUL in a comment, another comment after", std::string("#\0\n#\n", 5), ":1:2: control byte 0x00"},
      {"Latin-1 comments", "# caf\xE9\n# two\n", ":1:6: invalid UTF-8 (byte 0xE9)"},
      {"control byte in a string", "a = \"x\x01\"\n", ":1:7: control byte 0x01"},
      {"DEL on the third line", "a = 1\n\nb = \x7F\n", ":3:5: control byte 0x7F"},
      {"a lone CR", "a = 1\rb = 2\n", ":1:6: control byte 0x0D"},
      {"an overlong form", "# \xC0\xAF\n", ":1:3: invalid UTF-8 (byte 0xC0)"},
      {"a surrogate", "a = \"\xED\xA0\x80\"\n", ":1:6: invalid UTF-8 (byte 0xED)"},
      {"a cut-off sequence at the end", "# \xE2\x82", ":1:3: invalid UTF-8 (byte 0xE2)"},
      {"columns count characters", "# \xC3\xA9\xC3\xA9\x02\n", ":1:5: control byte 0x02"},
      {"an escaped quote does not end the string", "a = \"\\\"\x03\"\n", ":1:8: control byte 0x03"},
      {"nested arrays", "a = " + std::string(5000, '[') + std::string(5000, ']') + "\n",
       ":1:69: arrays and tables nested more than 64 deep"},
      {"nested inline tables", "a = " + [] { std::string s; for (int i = 0; i < 100; ++i) s += "{b="; return s; }() + "1\n",
       ":1:197: arrays and tables nested more than 64 deep"},
      // The library's error recovery, met with an '=' inside an array that opens on the '=' line,
      // goes back to the line's start and recurses there without end.
      {"the nine bytes", "r=[[2\n[[=", ":2:3: '=' inside an array"},
      {"on the first line", "[[=", ":1:3: '=' inside an array"},
      {"after other text on the line", "r = [\n  x[[a = 1\n", ":2:8: '=' inside an array"},
      {"an array in an inline table", "r = [\n{[=\n", ":2:3: '=' inside an array"},
      {"after a closed inline table", "r = [\n[{a = 1} = 2\n", ":2:10: '=' inside an array"},
      // The recovery ends a string at its next quote, escaped or not.
      {"a quote the recovery takes for a string's end", "r = [x\n[\"\\\"=\" 1]\n]\n", ":2:5: '=' inside an array"},
  };
  for (const Case &c : cases) {
    testsupport::write_text(path(), c.text);
    const Readers r = read_all(path());
    const std::string want = path() + c.message;
    EXPECT_NE(r.game.find(want), std::string::npos) << c.what << ": " << r.game;
    EXPECT_NE(r.options.find(want), std::string::npos) << c.what << ": " << r.options;
    EXPECT_NE(r.bios.find(want), std::string::npos) << c.what << ": " << r.bios;
    // Settings never fail: the defaults, and the file and the reason on stderr.
    EXPECT_TRUE(r.settings_failed) << c.what;
    EXPECT_NE(r.settings_stderr.find("ferrule: settings " + path() + " cannot be read, using the defaults: " + want),
              std::string::npos)
        << c.what << ": " << r.settings_stderr;
    // The controller edit takes a file that does not read as it stands, and still ends.
    testing::internal::CaptureStderr();
    upsert_game_toml_controller_bool(path(), "multitap_analog", true);
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(TomlFileTest, OrdinaryFilesStillRead) {
  const char *const texts[] = {
      "\xEF\xBB\xBF[video]\r\nrenderer = \"vulkan\"\r\n",
      "# caf\xC3\xA9 \xF0\x9F\x8E\xAE\t tab in a comment\n[video]\nrenderer = \"vulkan\" # [ { unclosed in a comment\n",
      "[launcher]\nnote = \"[[[[{ in a string\"\nlit = '\\'\nmulti = \"\"\"\n[video]\n\\\"\"\" \"\"\"\"\n"
      "[video]\nrenderer = \"vulkan\"\n",
      "[launcher]\nm = '''\nx = \"'''''\n[video]\nrenderer = \"vulkan\"\n",
      "[launcher]\nlist = [[1, [2, [3]]], {a = {b = [4]}}]\n[video]\nrenderer = \"vulkan\"\n",
      // '=' after a '[' on its line, but not inside an array.
      "[launcher]\nlist = [\n  [{a = 1}], {b = [2], c = 3},\n]\nnote = \"a [b = c\" # [d = e\n"
      "m = \"\"\"\n[x = y\n\"\"\"\n[launcher.\"a\\\"b\"]\nz = 1\n[video]\nrenderer = \"vulkan\"\n",
  };
  for (const char *text : texts) {
    testsupport::write_text(path(), text);
    testing::internal::CaptureStderr();
    const UserSettings s = load_user_settings(path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s.parse_error) << text << err;
    EXPECT_EQ(s.renderer, 2) << text << err;
  }
}

TEST_F(TomlFileTest, OnlyRegularFilesOfAConfigurationsSizeAreRead) {
  // A FIFO would block the reader forever; nothing writes to this one.
  ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
  Readers r = read_all(path());
  const std::string fifo = "cannot read " + path() + ": it is not a regular file";
  EXPECT_NE(r.game.find(fifo), std::string::npos) << r.game;
  EXPECT_NE(r.options.find(fifo), std::string::npos) << r.options;
  EXPECT_NE(r.bios.find(fifo), std::string::npos) << r.bios;
  EXPECT_TRUE(r.settings_failed);
  EXPECT_NE(r.settings_stderr.find(fifo), std::string::npos) << r.settings_stderr;

  // A sparse 2 GB file is refused by its size, not read.
  fs::remove(path());
  testsupport::write_text(path(), "a = 1\n");
  fs::resize_file(path(), uintmax_t{2} << 30);
  r = read_all(path());
  const std::string big = "cannot read " + path() + ": 2147483648 bytes is more than a configuration file may hold";
  EXPECT_NE(r.game.find(big), std::string::npos) << r.game;
  EXPECT_NE(r.options.find(big), std::string::npos) << r.options;
  EXPECT_NE(r.bios.find(big), std::string::npos) << r.bios;
  EXPECT_NE(r.settings_stderr.find(big), std::string::npos) << r.settings_stderr;

  // A device node.
  r = read_all("/dev/zero");
  EXPECT_NE(r.options.find("cannot read /dev/zero: it is not a regular file"), std::string::npos) << r.options;
  EXPECT_TRUE(read_all("/dev/zero").settings_failed);
}

}  // namespace
