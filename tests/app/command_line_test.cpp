// The command line: options, the path joiner, positional arguments, the renderer names, the
// netplay options and PSX_HEADLESS.
#include "app/command_line.h"

#include <cstdlib>
#include <cstring>

#include "core/env_switches.h"
#include "tests/app/app_test_util.h"

namespace {

namespace fs = std::filesystem;

class CommandLine : public apptest::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    g_headless = 0;
    unsetenv("PSX_HEADLESS");
    psx_netplay_config_defaults(&net_);
    write_text("my bios.bin", "x");
    write_text("cards/slot a/keep", "x");
  }
  void TearDown() override {
    unsetenv("PSX_HEADLESS");
    g_headless = 1;
    InTempDir::TearDown();
  }
  // Parses the arguments after a program name; stderr into err_.
  CommandLineRequest parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ferrule");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    psx_env_reset(); // PSX_HEADLESS as the case set it
    testing::internal::CaptureStderr();
    CommandLineRequest req = parse_command_line(static_cast<int>(argv.size()), argv.data(), &net_);
    err_ = testing::internal::GetCapturedStderr();
    return req;
  }
  NetplayConfig net_{};
  std::string err_;
};

constexpr const char *kIgnored = "ferrule: ignoring unexpected positional argument after BIOS selection: ";

TEST_F(CommandLine, NoArgumentsKeepEveryDefault) {
  const CommandLineRequest r = parse({});
  EXPECT_EQ(r.bios_path, "bios/SCPH1001.BIN");
  EXPECT_FALSE(r.bios_explicit);
  EXPECT_FALSE(r.game_given);
  EXPECT_FALSE(r.disc_given);
  EXPECT_FALSE(r.memcard_dir_given);
  EXPECT_EQ(r.renderer_override, -1);
  EXPECT_FALSE(r.window_title_given);
  EXPECT_FALSE(r.launcher_forced || r.launcher_suppressed || r.headless);
  EXPECT_EQ(g_headless, 0);
  EXPECT_EQ(err_, "");
}

TEST_F(CommandLine, PathsAndPositionalArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string bios;
    bool bios_explicit;
    std::string disc;  // "-" for none
    int renderer;
    std::string err;
  } cases[] = {
      // a path with one blank, split in two, joins into the name that exists
      {{"--bios", "my", "bios.bin"}, "my bios.bin", true, "-", -1, ""},
      // neither word nor both exist: the first word; the second is positional (the BIOS)
      {{"--disc", "game", "disc", "--renderer", "vulkan"}, "disc", true, "game", 2, ""},
      {{"--bios", "b.bin", "--disc", "game", "disc", "--renderer", "vulkan"},
       "b.bin", true, "game", 2, std::string(kIgnored) + "disc\n"},
      // the joiner stops before an argument beginning with "--"
      {{"--bios", "my", "--renderer", "software"}, "my", true, "-", 0, ""},
      // --bios as the last argument is ignored, and said so
      {{"--bios"}, "bios/SCPH1001.BIN", false, "-", -1, "ferrule: ignoring --bios: it needs a value after it\n"},
      // an unknown renderer is consumed and changes nothing
      {{"--renderer", "metal", "--renderer", "opengl", "--renderer", "direct3d"}, "bios/SCPH1001.BIN", false, "-", 1, ""},
      // one plain argument is the BIOS; a second one is reported
      {{"first.bin", "second.bin"}, "first.bin", true, "-", -1, std::string(kIgnored) + "second.bin\n"},
      // a positional BIOS is taken as it is, not joined
      {{"my", "bios.bin"}, "my", true, "-", -1, std::string(kIgnored) + "bios.bin\n"},
      // unknown options and a value-less option are ignored, each with a line that says so
      {{"--frobnicate", "-x", "--window-title"}, "bios/SCPH1001.BIN", false, "-", -1,
       "ferrule: ignoring unknown option --frobnicate (ferrule --help lists the options)\n"
       "ferrule: ignoring unknown option -x (ferrule --help lists the options)\n"
       "ferrule: ignoring --window-title: it needs a value after it\n"},
      // the last occurrence wins
      {{"--bios", "a.bin", "--bios", "my", "bios.bin"}, "my bios.bin", true, "-", -1, ""},
      // --debug-port takes its number and has no effect
      {{"--debug-port", "4370", "x.bin"}, "x.bin", true, "-", -1, ""},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const auto &a : c.args) joined += "[" + a + "]";
    const CommandLineRequest r = parse(c.args);
    EXPECT_EQ(r.bios_path, c.bios) << joined;
    EXPECT_EQ(r.bios_explicit, c.bios_explicit) << joined;
    EXPECT_EQ(r.disc_given, c.disc != "-") << joined;
    if (c.disc != "-") {
      EXPECT_EQ(r.disc_path, c.disc) << joined;
    }
    EXPECT_EQ(r.renderer_override, c.renderer) << joined;
    EXPECT_EQ(err_, c.err) << joined;
  }
}

TEST_F(CommandLine, FolderTitleAndLauncherOptions) {
  const CommandLineRequest r =
      parse({"--memcard-dir", "cards/slot", "a", "--window-title", "My", "Game", "--launcher", "--no-launcher"});
  EXPECT_TRUE(r.memcard_dir_given);
  EXPECT_EQ(r.memcard_dir, "cards/slot a");  // a folder counts as existing
  EXPECT_TRUE(r.window_title_given);
  EXPECT_EQ(r.window_title, "My");  // not joined
  EXPECT_EQ(r.bios_path, "Game");   // the surplus word is the positional BIOS
  EXPECT_TRUE(r.launcher_forced);
  EXPECT_TRUE(r.launcher_suppressed);
  EXPECT_FALSE(r.headless);

  const CommandLineRequest h = parse({"--headless"});
  EXPECT_TRUE(h.headless);
  EXPECT_TRUE(h.launcher_suppressed);
  EXPECT_EQ(g_headless, 1);
}

TEST_F(CommandLine, GameConfigurationIsLookedUpUnlessAbsolute) {
  EXPECT_FALSE(parse({}).game_given);
  write_text("game.toml", "");
  write_text("other/game.toml", "");
  const fs::path here = fs::absolute(dir_.path());
  CommandLineRequest r = parse({});
  EXPECT_TRUE(r.game_given);
  EXPECT_EQ(r.game_path, (here / "game.toml").string());
  r = parse({"--game", "other/game.toml"});
  EXPECT_EQ(r.game_path, (here / "other/game.toml").string());
  // a relative path that is found nowhere is kept as given
  r = parse({"--game", "nowhere/game.toml"});
  EXPECT_TRUE(r.game_given);
  EXPECT_EQ(r.game_path, "nowhere/game.toml");
  // an absolute one is used as it is, even when missing
  r = parse({"--game", "/no/such/game.toml"});
  EXPECT_EQ(r.game_path, "/no/such/game.toml");
}

TEST_F(CommandLine, NetplayOptions) {
  const std::string peer(100, 'p');
  const CommandLineRequest r = parse({"--net-slot", "1", "--net-input-player", "3x", "--net-delay", "abc",
                                      "--net-session-id", "4000000000", "--net-bind", "127.0.0.1:9", "--net-peer", peer});
  (void)r;
  EXPECT_EQ(net_.enabled, 1);
  EXPECT_EQ(net_.slot, 1);
  EXPECT_EQ(net_.input_player, 3);  // leading digits count
  EXPECT_EQ(net_.delay, 0);         // no digits give 0
  EXPECT_EQ(net_.session_id, 4000000000u);
  EXPECT_STREQ(net_.bind, "127.0.0.1:9");
  EXPECT_EQ(std::string(net_.peer), peer.substr(0, 63));

  psx_netplay_config_defaults(&net_);
  parse({"--netplay"});
  EXPECT_EQ(net_.enabled, 1);
  psx_netplay_config_defaults(&net_);
  parse({"--net-slot"});  // no value: ignored, netplay stays off
  EXPECT_EQ(net_.enabled, 0);
}

TEST_F(CommandLine, PsxHeadlessSwitch) {
  struct Case {
    const char *value;
    bool headless;
  } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"0yes", false}, {"", false}, {nullptr, false}};
  for (const Case &c : cases) {
    g_headless = 0;
    if (c.value) setenv("PSX_HEADLESS", c.value, 1);
    else unsetenv("PSX_HEADLESS");
    const CommandLineRequest r = parse({});
    EXPECT_EQ(r.headless, c.headless) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(r.launcher_suppressed, c.headless);
    EXPECT_EQ(g_headless, c.headless ? 1 : 0);
  }
}

}  // namespace
