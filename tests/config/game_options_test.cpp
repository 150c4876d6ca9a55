// Persistent game options: game_options.toml, the values file read at start-up and written at
// exit, the translated code's hook and the debug report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "config/config_loader.h"
#include "config/game_options.h"
#include "core/bus/memory.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using FerruleV4::GameOption;

// ---- game_options.toml ----------------------------------------------------------------------

class GameOptionsFileTest : public ::testing::Test {
 protected:
  std::vector<GameOption> load(const std::string &text) const {
    testsupport::write_text(dir_.file("game_options.toml"), text);
    return FerruleV4::load_game_options(dir_.file("game_options.toml"));
  }
  std::string error(const std::string &text) const {
    try {
      load(text);
    } catch (const std::runtime_error &e) {
      return e.what();
    }
    return "";
  }
  testsupport::TempDir dir_;
};

TEST_F(GameOptionsFileTest, ReadsOptionsInFileOrder) {
  const auto o = load(R"(
[[option]]
name = "volume"
addr = "0x800A0000"
size = 1
init_store_pc = "80012340"
min = -2
max = 10

[[option]]
name = "speed"
addr = "800A0002"
size = 2
min = 4

[[option]]
name = "flags"
addr = "0"
size = 2
max = -1
min = -1
)");
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].name, "volume");
  EXPECT_EQ(o[0].addr, 0x800A0000u);
  EXPECT_EQ(o[0].size, 1u);
  EXPECT_EQ(o[0].init_store_pc, 0x80012340u);
  EXPECT_TRUE(o[0].has_range);
  EXPECT_EQ(o[0].min, -2);
  EXPECT_EQ(o[0].max, 10);
  // min without max: no range, min not read.
  EXPECT_EQ(o[1].size, 2u);
  EXPECT_FALSE(o[1].has_range);
  EXPECT_EQ(o[1].min, 0);
  EXPECT_EQ(o[1].init_store_pc, 0u);
  EXPECT_TRUE(o[2].has_range);
  EXPECT_EQ(o[2].max, -1);
}

TEST_F(GameOptionsFileTest, NoFileOrNoOptionsGiveNothing) {
  EXPECT_TRUE(FerruleV4::load_game_options("").empty());
  EXPECT_TRUE(FerruleV4::load_game_options(dir_.file("absent.toml")).empty());
  EXPECT_TRUE(load("[other]\nx = 1\n").empty());
}

TEST_F(GameOptionsFileTest, FirstProblemFails) {
  const std::string opt = "[[option]]\nname = \"v\"\naddr = \"800A0000\"\n";
  EXPECT_EQ(error(opt + "size = 3\n"), "game_options [[option]] 'v' size must be 1 or 2: 3");
  EXPECT_EQ(error(opt + "size = 0\n"), "game_options [[option]] 'v' size must be 1 or 2: 0");
  EXPECT_EQ(error(opt + "size = 1\nmax = 5\nmin = 9\n"), "game_options 'v' max (5) < min (9)");
  EXPECT_EQ(error("[[option]]\nname = \"v\"\naddr = \"zz\"\nsize = 1\n"),
            "config field 'game_options [[option]] 'v' addr': expected hex string, got 'zz' (stoul)");
  EXPECT_EQ(error(opt + "size = 1\ninit_store_pc = \"pc\"\n"),
            "config field 'game_options 'v' init_store_pc': expected hex string, got 'pc' (stoul)");
  // The TOML library's own errors arrive as runtime errors too.
  for (const std::string &text : {std::string("[[option]]\naddr = \"0\"\nsize = 1\n"), opt, opt + "size = \"1\"\n",
                                  std::string("option = 5\n"), std::string("[[option]\n")})
    EXPECT_NE(error(text), "") << text;
}

// ---- the option store -----------------------------------------------------------------------

constexpr uint32_t kVolume = 0x800A0000u;
constexpr uint32_t kSpeed = 0x800A0002u;

void poke(uint32_t addr, uint32_t value, int size) {
  uint8_t *ram = memory_get_ram_ptr();
  for (int i = 0; i < size; ++i) ram[((addr & 0x1FFFFFFFu) + i) & 0x1FFFFFu] = static_cast<uint8_t>(value >> (8 * i));
}

class OptionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    poke(kVolume, 0, 2);
    poke(kSpeed, 0, 2);
  }
  void TearDown() override { game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }

  std::string values() const { return dir_.file("GAME-01.options"); }

  // volume: one byte, 0..10; speed: two bytes, no range.
  int configure() const {
    const uint32_t addrs[] = {kVolume, kSpeed};
    const uint8_t sizes[] = {1, 2};
    const char *names[] = {"volume", "speed"};
    const int32_t mins[] = {0, INT32_MIN};
    const int32_t maxs[] = {10, INT32_MAX};
    return game_options_configure(values().c_str(), addrs, sizes, names, mins, maxs, 2);
  }

  std::string json() const {
    char buf[3072];
    game_options_debug_json(buf, sizeof buf);
    return buf;
  }

  testsupport::TempDir dir_;
};

TEST_F(OptionStoreTest, ValuesPersistAcrossTwoRuns) {
  // First run: no file; the game sets its options; exit saves them.
  EXPECT_EQ(configure(), 0);
  EXPECT_EQ(psx_game_option_store(kVolume, 3), 3u);
  poke(kVolume, 7, 1);
  poke(kSpeed, 0x1234, 2);
  EXPECT_EQ(game_options_save_now(), 0);
  EXPECT_EQ(testsupport::read_text(values()),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nvolume=7\n"
            "speed=4660\n");

  // Second run: the game's initialising stores get the saved values instead, at any segment.
  poke(kVolume, 0, 2);
  poke(kSpeed, 0, 2);
  EXPECT_EQ(configure(), 0);
  EXPECT_EQ(psx_game_option_store(kVolume, 3), 7u);
  EXPECT_EQ(psx_game_option_store(kSpeed | 0x20000000u, 1), 0x1234u);  // KSEG1 of a KSEG0 option
  EXPECT_EQ(psx_game_option_store(kSpeed & 0x1FFFFFFFu, 1), 0x1234u);
  EXPECT_EQ(psx_game_option_store(0x800A0004u, 9), 9u);  // no option there
}

TEST_F(OptionStoreTest, UntouchedOptionsWriteNoFileUntilOneWasLoaded) {
  configure();
  EXPECT_EQ(game_options_save_now(), 2);
  EXPECT_FALSE(fs::exists(values()));

  testsupport::write_text(values(), "volume=5\n");
  configure();
  EXPECT_EQ(game_options_save_now(), 0);  // all 0 now, but a file was loaded
  EXPECT_EQ(testsupport::read_text(values()),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nvolume=0\n"
            "speed=0\n");
}

TEST_F(OptionStoreTest, ValuesFileLines) {
  struct Case {
    const char *file;
    uint32_t volume, speed;  // what the hook returns for game values 99 and 98
  };
  const Case cases[] = {
      {"volume=0x0a\nspeed=0x10\n", 10, 16},
      {"speed=010\n", 99, 8},                            // octal; volume alone keeps the game's value
      {"volume = 7\nspeed=3\n", 99, 3},                  // "volume " is not "volume"
      {"# volume=1\n\nvolume\n=5\nspeed=-1\n", 99, 0xFFFFFFFFu},
      {"volume=11\nspeed=2\n", 99, 2},                   // out of range: rejected
      {"volume=-1\nspeed=2\n", 99, 2},
      {"volume=4\nvolume=6\nspeed=1\n", 6, 1},           // the later accepted line wins
      {"volume=4\nvolume=60\nspeed=1\n", 4, 1},          // a rejected line does not undo an accepted one
      {"speed=12abc\r\nVolume=1\n", 99, 12},             // conversion stops at the first other character
      {"speed=99999999999\n", 99, 0x7FFFFFFFu},          // saturated like a 32-bit long
      {"format_version=1\nvolume=2\nspeed=3\n", 2, 3},
      {"volume=2\nspeed=3\nformat_version=2\n", 99, 98}, // newer format: nothing of the file is used
  };
  for (const Case &c : cases) {
    testsupport::write_text(values(), c.file);
    configure();
    EXPECT_EQ(psx_game_option_store(kVolume, 99), c.volume) << c.file;
    EXPECT_EQ(psx_game_option_store(kSpeed, 98), c.speed) << c.file;
  }
  // A line longer than 255 characters counts once, by its first 255.
  testsupport::write_text(values(), "speed=5" + std::string(300, ' ') + "speed=6\nvolume=1\n");
  configure();
  EXPECT_EQ(psx_game_option_store(kSpeed, 0), 5u);
  EXPECT_EQ(psx_game_option_store(kVolume, 0), 1u);
}

TEST_F(OptionStoreTest, ConfigurationLimits) {
  EXPECT_EQ(game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3), 3);
  EXPECT_EQ(game_options_configure(values().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(game_options_save_now(), 0);  // nothing configured

  // 33 options, the first with a 40-character name: 32 kept, the name cut to 31 characters.
  std::vector<uint32_t> addrs;
  std::vector<uint8_t> sizes(33, 1);
  std::vector<std::string> names;
  for (int i = 0; i < 33; ++i) {
    addrs.push_back(0x800B0000u + i);
    names.push_back(i == 0 ? std::string(40, 'n') : "o" + std::to_string(i));
    poke(addrs.back(), i + 1, 1);
  }
  std::vector<const char *> name_ptrs;
  for (const auto &n : names) name_ptrs.push_back(n.c_str());
  name_ptrs[1] = nullptr;
  EXPECT_EQ(game_options_configure(values().c_str(), addrs.data(), sizes.data(), name_ptrs.data(), nullptr, nullptr, 33),
            0);
  EXPECT_EQ(game_options_save_now(), 0);
  const std::string text = testsupport::read_text(values());
  EXPECT_NE(text.find("\n" + std::string(31, 'n') + "=1\n"), std::string::npos);
  EXPECT_NE(text.find("\nf=2\n"), std::string::npos);  // a null name
  EXPECT_NE(text.find("\no31=32\n"), std::string::npos);
  EXPECT_EQ(text.find("o32="), std::string::npos);

  // The cut name is the one that matches when reading.
  testsupport::write_text(values(), std::string(31, 'n') + "=77\n");
  game_options_configure(values().c_str(), addrs.data(), sizes.data(), name_ptrs.data(), nullptr, nullptr, 33);
  EXPECT_EQ(psx_game_option_store(addrs[0], 0), 77u);
  for (int i = 0; i < 33; ++i) poke(addrs[i], 0, 1);
}

TEST_F(OptionStoreTest, FailedSaveKeepsTheOldFile) {
  testsupport::write_text(values(), "volume=5\n");
  configure();
  poke(kVolume, 6, 1);
  fs::create_directory(values() + ".tmp-" + std::to_string(getpid()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(game_options_save_now(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ferrule: cannot save " + values()), std::string::npos);
  EXPECT_EQ(testsupport::read_text(values()), "volume=5\n");
}

// A FIFO in the values file's place would block start-up for good, a folder has nothing to read:
// both are refused with the file named, the game keeps its own values, and they stay as they were.
TEST_F(OptionStoreTest, AFileThatIsNotRegularIsRefusedWithItsName) {
  for (const bool fifo : {true, false}) {
    if (fifo) ASSERT_EQ(mkfifo(values().c_str(), 0600), 0);
    else ASSERT_TRUE(fs::create_directory(values()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(configure(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ferrule: cannot read " + values() + (fifo ? ": it is not a regular file" : ": it is a folder")),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_game_option_store(kVolume, 3), 3u);
    EXPECT_NE(json().find("\"fopen\":0"), std::string::npos) << json();
    EXPECT_TRUE(fifo ? fs::is_fifo(values()) : fs::is_directory(values()));
    fs::remove(values());
  }
}

TEST_F(OptionStoreTest, DebugReport) {
  testsupport::write_text(values(), "volume=4\nspeed=-5\nvolume=40\n");
  configure();
  poke(kSpeed, 0x0102, 2);
  EXPECT_EQ(json(), "{\"count\":2,\"have_file\":1,\"fopen\":1,\"matched\":2,\"rejected\":1,\"version_rejected\":0,"
                    "\"format_version\":1,\"path\":\"" +
                        values() +
                        "\",\"fields\":[{\"name\":\"volume\",\"addr\":\"0x800A0000\",\"size\":1,\"min\":0,\"max\":10,"
                        "\"loaded\":4,\"valid\":1,\"cur\":0},{\"name\":\"speed\",\"addr\":\"0x800A0002\",\"size\":2,"
                        "\"min\":-2147483648,\"max\":2147483647,\"loaded\":4294967291,\"valid\":1,\"cur\":258}]}");

  // Names and the path are escaped; backslashes of the path become slashes first.
  const uint32_t addr[] = {kVolume};
  const char *name[] = {"a\"b\\c\x01"};
  const std::string odd = dir_.file("x\\y\"z.options");
  game_options_configure(odd.c_str(), addr, nullptr, name, nullptr, nullptr, 1);
  const std::string report = json();
  EXPECT_NE(report.find("\"path\":\"" + dir_.path() + "/x/y\\\"z.options\""), std::string::npos) << report;
  EXPECT_NE(report.find("{\"name\":\"a\\\"b\\\\c\\u0001\""), std::string::npos) << report;
}

TEST_F(OptionStoreTest, DebugReportIsCutToTheBuffer) {
  configure();
  char full[3072];
  const int length = game_options_debug_json(full, sizeof full);
  ASSERT_EQ(static_cast<size_t>(length), std::strlen(full));
  for (size_t size : {size_t{1}, size_t{20}, size_t{200}, static_cast<size_t>(length) - 1}) {
    std::vector<char> buf(size + 8, '#');
    const int n = game_options_debug_json(buf.data(), size);
    EXPECT_GT(n, static_cast<int>(size) - 1) << size;
    EXPECT_EQ(std::strlen(buf.data()), size - 1) << size;  // cut, NUL-terminated inside
    EXPECT_EQ(std::string(buf.data()), std::string(full, size - 1)) << size;
    EXPECT_EQ(buf[size], '#') << size;  // nothing past the buffer
  }
  // With no room at all only the head is counted.
  EXPECT_GT(game_options_debug_json(nullptr, 0), 2);
}

TEST(GameIdFileName, PlainNamesOnly) {
  for (const char *id : {"SLUS-01234", "game_1.2", "a", "Z9-._"}) EXPECT_EQ(FerruleV4::game_id_file_name(id), id);
  EXPECT_EQ(FerruleV4::game_id_file_name(std::string(63, 'x')), std::string(63, 'x'));
  EXPECT_EQ(FerruleV4::game_id_file_name(""), "game");
  for (const std::string &id : std::vector<std::string>{".", "..", "../x", "a/b", "a\\b", "C:", "sp ace", std::string(64, 'x'),
                               std::string("nul\0", 4)}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(FerruleV4::game_id_file_name(id), "game") << id;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ferrule: "), std::string::npos) << id;
  }
}

}  // namespace
