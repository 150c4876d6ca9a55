// game.toml: the record, the defaults taken from the executable's header, and the errors of the
// strict pass in the order the pass meets them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <toml.hpp>

#include "config_test_util.h"
#include "core/exe/ps1_exe_parser.h"
#include "exe_fixture.h"

namespace {

namespace fs = std::filesystem;
using configtest::base;
using configtest::kGame;
using configtest::kRecompiler;
using FerruleV4::GameConfig;
using u32s = std::vector<uint32_t>;

class GameConfigTest : public configtest::Project {};

TEST_F(GameConfigTest, FullFileFillsEveryMember) {
  const GameConfig c = load(R"(
[game]
name = "Full"
id = "SLUS-00001"
region = "NTSC-U"
players = 2
exe = "bin/MAIN.EXE"
rom = "ignored.rom"
load_address = "0x80010000"
entry_pc = "80010100"
text_size = "0x1A000"
stack_base = "801FFF00"
discs = ["discs/one.cue", "/abs/two.cue"]
disc = "not-used.cue"
disc_serials = ["SLUS-00001", "SLUS-00002"]
disc_crc = "DEADbeef"
disc_sha1 = "ABCDEF0123"

[netplay]
require_cue = true
required_tracks = 3
required_leadout_lba = 123456
required_disc_fp = "AbC"
required_disc_fps = ["X1", "y2"]
local_viewport = "Vertical_Split"
local_viewport_aspect = "ADAPTIVE"

[recompiler]
seeds = "gen/seeds.txt"
bios_thunks = "gen/thunks.toml"
bios_config = "/etc/bios.toml"
out_dir = "out"
strict = false
discovery = "reachable"
out_stem = "custom"
mod_function_entry_funcs = ["80012000", "80011000"]
hot_funcs = ["80013000"]
load_charge_batch = true
load_charge_batch_funcs = ["80014000"]

[[recompiler.patch]]
id = "skip-intro"
address = "80010040"
expected = "0C004000"
replacement = "00000000"
note = "jumps past the logo"

[[recompiler.patch]]
id = "fix"
address = "00010044"
expected = "1"
replacement = "2"

[video]
offer_vulkan = true

[data_shards]
funcs = ["80020000", "80020000"]

[load_accel.vsync_query]
func = "80030000"
counter_addr = "80030100"
gpustat_ptr_addr = "80030104"
timer1_ptr_addr = "80030108"
timer1_cache_addr = "8003010C"
event_horizon_sites = ["80030200"]
event_horizon_extra_sites = ["80030300", "80030304"]
event_horizon_any = true

[unknown_table]
whatever = 1
)");
  const fs::path r = root();
  EXPECT_EQ(c.config_path, r / "game.toml");
  EXPECT_EQ(c.project_root, r);
  EXPECT_EQ(c.name, "Full");
  EXPECT_EQ(c.id, "SLUS-00001");
  EXPECT_EQ(c.region, "NTSC-U");
  EXPECT_EQ(c.players, 2);
  EXPECT_EQ(c.exe_path, r / "bin/MAIN.EXE");
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, 0x80010100u);
  EXPECT_EQ(c.text_size, 0x1A000u);
  EXPECT_EQ(c.stack_base, 0x801FFF00u);
  EXPECT_EQ(c.discs, (std::vector<fs::path>{r / "discs/one.cue", "/abs/two.cue"}));
  EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLUS-00001", "SLUS-00002"}));
  EXPECT_TRUE(c.has_disc_crc);
  EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
  EXPECT_EQ(c.disc_sha1, "abcdef0123");
  EXPECT_TRUE(c.netplay_require_cue);
  EXPECT_EQ(c.netplay_required_tracks, 3);
  EXPECT_TRUE(c.has_netplay_required_leadout_lba);
  EXPECT_EQ(c.netplay_required_leadout_lba, 123456u);
  EXPECT_EQ(c.netplay_required_disc_fp, "abc");
  EXPECT_EQ(c.netplay_required_disc_fps, (std::vector<std::string>{"x1", "y2"}));
  EXPECT_EQ(c.netplay_local_viewport, "vertical_split");
  EXPECT_EQ(c.netplay_local_viewport_aspect, "adaptive");
  EXPECT_EQ(c.seeds, r / "gen/seeds.txt");
  EXPECT_EQ(c.bios_thunks, r / "gen/thunks.toml");
  EXPECT_EQ(c.bios_config, fs::path("/etc/bios.toml"));
  EXPECT_EQ(c.out_dir, r / "out");
  EXPECT_FALSE(c.strict);
  EXPECT_EQ(c.discovery, "reachable");
  EXPECT_EQ(c.out_stem, "custom");
  ASSERT_EQ(c.patches.size(), 2u);
  EXPECT_EQ(c.patches[0].id, "skip-intro");
  EXPECT_EQ(c.patches[0].address, 0x80010040u);
  EXPECT_EQ(c.patches[0].expected, 0x0C004000u);
  EXPECT_EQ(c.patches[0].replacement, 0u);
  EXPECT_EQ(c.patches[0].note, "jumps past the logo");
  EXPECT_EQ(c.patches[1].address, 0x00010044u);  // stored as written
  EXPECT_EQ(c.patches[1].note, "");
  EXPECT_TRUE(c.offer_vulkan);
  EXPECT_TRUE(c.runtime.offer_vulkan);
  EXPECT_EQ(c.data_shard_funcs, (u32s{0x80020000, 0x80020000}));
  EXPECT_EQ(c.mod_function_entry_funcs, (u32s{0x80012000, 0x80011000}));
  EXPECT_EQ(c.hot_funcs, (u32s{0x80013000}));
  EXPECT_TRUE(c.load_charge_batch);
  EXPECT_EQ(c.load_charge_batch_funcs, (u32s{0x80014000}));
  EXPECT_EQ(c.vsync_query_func, 0x80030000u);
  EXPECT_EQ(c.vsync_query_counter_addr, 0x80030100u);
  EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 0x80030104u);
  EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 0x80030108u);
  EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x8003010Cu);
  EXPECT_EQ(c.vsync_query_event_horizon_sites, (u32s{0x80030200}));
  EXPECT_EQ(c.vsync_query_event_horizon_extra_sites, (u32s{0x80030300, 0x80030304}));
  EXPECT_TRUE(c.vsync_query_event_horizon_any);
}

TEST_F(GameConfigTest, MinimalFileTakesTheDefaults) {
  const GameConfig c = load(base());
  EXPECT_EQ(c.id, "");
  EXPECT_EQ(c.region, "");
  EXPECT_EQ(c.players, 1);
  EXPECT_TRUE(c.discs.empty());
  EXPECT_TRUE(c.disc_serials.empty());
  EXPECT_FALSE(c.has_disc_crc);
  EXPECT_EQ(c.disc_crc, 0u);
  EXPECT_FALSE(c.netplay_require_cue);
  EXPECT_FALSE(c.has_netplay_required_leadout_lba);
  EXPECT_EQ(c.netplay_local_viewport, "");
  EXPECT_EQ(c.bios_thunks, fs::path());
  EXPECT_EQ(c.bios_config, fs::path());
  EXPECT_EQ(c.out_dir, root() / "generated");
  EXPECT_TRUE(c.strict);
  EXPECT_EQ(c.discovery, "whole-image");
  EXPECT_EQ(c.out_stem, "MAIN");  // from bin/MAIN.EXE
  EXPECT_TRUE(c.patches.empty());
  EXPECT_FALSE(c.offer_vulkan);
  EXPECT_FALSE(c.load_charge_batch);
  EXPECT_TRUE(c.load_charge_batch_funcs.empty());
  EXPECT_EQ(c.vsync_query_func, 0u);
  EXPECT_FALSE(c.vsync_query_event_horizon_any);
}

TEST_F(GameConfigTest, PathsResolveAgainstTheProjectRootNotTheFileFolder) {
  write("games/one/game.toml", std::string(kGame) + R"(disc = "discs/game.cue")" + "\n" + kRecompiler);
  const GameConfig c = FerruleV4::load_game_config(file("games/one/game.toml"));
  EXPECT_EQ(c.project_root, root());
  EXPECT_EQ(c.exe_path, root() / "bin/MAIN.EXE");
  EXPECT_EQ(c.discs, std::vector<fs::path>{root() / "discs/game.cue"});
  EXPECT_EQ(c.seeds, root() / "seeds.txt");
}

TEST_F(GameConfigTest, RelativeConfigPathIsMadeAbsolute) {
  write("game.toml", base());
  const fs::path old = fs::current_path();
  fs::current_path(root());
  std::string missing;
  GameConfig c;
  try {
    c = FerruleV4::load_game_config("game.toml");
    FerruleV4::load_game_config("nope/game.toml");
  } catch (const std::exception &e) {
    missing = e.what();
  }
  fs::current_path(old);
  EXPECT_EQ(c.config_path, root() / "game.toml");
  EXPECT_EQ(missing, "game config not found: " + (root() / "nope/game.toml").string());
}

TEST_F(GameConfigTest, LoadLayoutFromTheExecutableHeader) {
  exefixture::ExeFields f;
  f.pc = 0x80010100;
  f.text_size = 0x12800;
  f.stack = 0x801FFF00;   // the stack base word, not used
  f.word38 = 0x801FFF80;  // the word the loader takes as the stack
  write("bin/MAIN.EXE", "");
  testsupport::write_file(file("bin/MAIN.EXE"), exefixture::make_exe(f));
  const std::string game = "[game]\nname = \"Hdr\"\nexe = \"bin/MAIN.EXE\"\n";

  GameConfig c = load(game + kRecompiler);
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, 0x80010100u);
  EXPECT_EQ(c.text_size, 0x13000u);  // rounded up to 4 KiB
  EXPECT_EQ(c.stack_base, 0x801FFF80u);

  // Keys win over the header, each on its own.
  c = load(game + "entry_pc = \"80010200\"\ntext_size = \"4000\"\n" + kRecompiler);
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, 0x80010200u);
  EXPECT_EQ(c.text_size, 0x4000u);

  f.text_size = 0x13000;
  f.word38 = 0;
  testsupport::write_file(file("bin/MAIN.EXE"), exefixture::make_exe(f));
  c = load(game + kRecompiler);
  EXPECT_EQ(c.text_size, 0x13000u);       // a multiple stays
  EXPECT_EQ(c.stack_base, 0x801FFFF0u);   // word 0x38 is 0
}

TEST_F(GameConfigTest, LoadLayoutFromOurGuestExecutable) {
  std::string message;
  const auto exe = Ferrule::PS1ExeParser::parse_file(CONFIG_GUEST_EXE, message);
  ASSERT_TRUE(exe) << message;
  const Ferrule::PS1ExeHeader &h = exe->header;
  const GameConfig c = load(fmt::format("[game]\nname = \"Guest\"\nexe = \"{}\"\n", CONFIG_GUEST_EXE) + kRecompiler);
  EXPECT_EQ(c.exe_path, fs::path(CONFIG_GUEST_EXE));
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, h.initial_pc);
  EXPECT_EQ(c.text_size, (h.text_size + 0xFFFu) & ~0xFFFu);
  EXPECT_EQ(c.text_size % 0x1000, 0u);
  EXPECT_EQ(c.stack_base, 0x801FFFF0u);
  EXPECT_EQ(c.out_stem, "config_guest_exe");
}

TEST_F(GameConfigTest, UnreadableExecutable) {
  // All four keys given: the executable is never opened.
  EXPECT_EQ(error(base()), "");
  // Only entry_pc missing: it follows load_address.
  const GameConfig c = load("[game]\nname = \"N\"\nexe = \"missing.exe\"\nload_address = \"80020000\"\n"
                            "text_size = \"1000\"\n" + std::string(kRecompiler));
  EXPECT_EQ(c.entry_pc, 0x80020000u);
  EXPECT_EQ(c.stack_base, 0x801FFFF0u);
  // A broken executable counts as none.
  write("broken.exe", std::string(4096, 'x'));
  EXPECT_EQ(error("[game]\nname = \"N\"\nexe = \"broken.exe\"\n" + std::string(kRecompiler)),
            "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
  EXPECT_EQ(error("[game]\nname = \"N\"\nexe = \"broken.exe\"\nload_address = \"80010000\"\n" + std::string(kRecompiler)),
            "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
}

// A run with a disc: the disc's boot executable gives what [game] exe and the keys leave open.
class DiscExeTest : public GameConfigTest {
 protected:
  void SetUp() override {
    GameConfigTest::SetUp();
    exefixture::ExeFields f;
    f.pc = 0x80010100;
    f.text_size = 0x12800;
    f.word38 = 0x801FFF80;  // the stack the loader takes
    std::string message;
    const auto exe = Ferrule::PS1ExeParser::parse_buffer(exefixture::make_exe(f), message);
    ASSERT_TRUE(exe) << message;
    boot_.disc = "/discs/game.cue";
    boot_.boot_name = "SLUS_123.45";
    boot_.header = exe->header;
  }
  // Loads with a reader that answers boot_ and records what it was asked.
  GameConfig load_with_disc(const std::string &toml) {
    write("game.toml", toml);
    calls_ = 0;
    return FerruleV4::load_game_config(file("game.toml"), [this](const std::vector<fs::path> &discs) {
      ++calls_;
      asked_ = discs;
      return boot_;
    });
  }
  std::string disc_error(const std::string &toml) {
    try {
      load_with_disc(toml);
    } catch (const std::exception &e) {
      return e.what();
    }
    return "";
  }
  FerruleV4::DiscBootExe boot_;
  int calls_ = 0;
  std::vector<fs::path> asked_;
};

TEST_F(DiscExeTest, AMinimalFileTakesTheLayoutAndStemFromTheDisc) {
  GameConfig c = load_with_disc("[game]\nname = \"Bare\"\ndisc = \"discs/game.cue\"\n\n[recompiler]\n");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(asked_, std::vector<fs::path>{root() / "discs/game.cue"});
  EXPECT_EQ(c.exe_path, fs::path());
  EXPECT_EQ(c.seeds, fs::path());
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, 0x80010100u);
  EXPECT_EQ(c.text_size, 0x13000u);  // rounded up to 4 KiB
  EXPECT_EQ(c.stack_base, 0x801FFF80u);
  EXPECT_EQ(c.out_stem, "SLUS_123.45");
  c = load_with_disc("[game]\nname = \"Bare\"\n\n[recompiler]\nout_stem = \"Mine\"\n");
  EXPECT_EQ(c.out_stem, "Mine");
}

TEST_F(DiscExeTest, KeysWinOverTheDiscEachOnItsOwn) {
  const struct {
    const char *key;
    uint32_t GameConfig::*member;
  } keys[] = {{"load_address", &GameConfig::load_address},
              {"entry_pc", &GameConfig::entry_pc},
              {"text_size", &GameConfig::text_size},
              {"stack_base", &GameConfig::stack_base}};
  const GameConfig disc = load_with_disc("[game]\nname = \"Bare\"\n[recompiler]\n");
  for (const auto &k : keys) {
    const GameConfig c = load_with_disc(fmt::format("[game]\nname = \"Bare\"\n{} = \"80123450\"\n[recompiler]\n", k.key));
    for (const auto &other : keys)
      EXPECT_EQ(c.*other.member, other.member == k.member ? 0x80123450u : disc.*other.member) << k.key << " " << other.key;
  }
}

TEST_F(DiscExeTest, TheNamedExecutableComesBeforeTheDisc) {
  exefixture::ExeFields f;
  f.load = 0x80020000;
  f.pc = 0x80020010;
  f.text_size = 0x1000;
  write("bin/MAIN.EXE", "");
  testsupport::write_file(file("bin/MAIN.EXE"), exefixture::make_exe(f));
  GameConfig c = load_with_disc("[game]\nname = \"N\"\nexe = \"bin/MAIN.EXE\"\n" + std::string(kRecompiler));
  EXPECT_EQ(calls_, 0);  // nothing needs the disc
  EXPECT_EQ(c.entry_pc, 0x80020010u);
  EXPECT_EQ(c.load_address, 0x80020000u);
  EXPECT_EQ(c.out_stem, "MAIN");
  // a named file that is not there (it is on the disc)
  c = load_with_disc("[game]\nname = \"N\"\nexe = \"SLUS_123.45\"\n" + std::string(kRecompiler));
  EXPECT_EQ(c.exe_path, root() / "SLUS_123.45");
  EXPECT_EQ(c.load_address, 0x80010000u);
  EXPECT_EQ(c.entry_pc, 0x80010100u);
  // every key given: the disc is not read
  load_with_disc(base());
  EXPECT_EQ(calls_, 0);
}

TEST_F(DiscExeTest, WithoutAReadableDiscTheMessageSaysWhy) {
  const std::string bare = "[game]\nname = \"Bare\"\n[recompiler]\n";
  boot_.header.reset();
  boot_.why = "SLUS_123.45: not a PS-X EXE";
  EXPECT_EQ(disc_error(bare), "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header; "
                              "the boot executable of the disc /discs/game.cue could not be read: SLUS_123.45: not a "
                              "PS-X EXE");
  EXPECT_EQ(disc_error("[game]\nname = \"Bare\"\nload_address = \"80010000\"\n[recompiler]\n"),
            "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header; the boot executable "
            "of the disc /discs/game.cue could not be read: SLUS_123.45: not a PS-X EXE");
  EXPECT_EQ(calls_, 1);

  boot_ = {};
  boot_.why = "no disc given";
  EXPECT_EQ(disc_error(bare), with_file("{file}: [game] missing 'exe' or 'rom' field; no disc given"));
  EXPECT_EQ(disc_error("[game]\nname = \"N\"\nexe = \"missing.exe\"\n" + std::string(kRecompiler)),
            "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header; no disc given");
  EXPECT_EQ(disc_error(std::string(kGame) + "[recompiler]\n"), with_file("{file}: [recompiler] missing 'seeds' field"));
}

TEST_F(GameConfigTest, GameTableChoicesAndDiscs) {
  GameConfig c = load(std::string(kGame) + "[program]\nname = \"Other\"\n" + kRecompiler);
  EXPECT_EQ(c.name, "Test Game");  // [game] wins over [program]

  const std::string program = "[program]\nname = \"Prog\"\nrom = \"rom/GAME.BIN\"\nload_address = \"80010000\"\n"
                              "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n";
  c = load(program + kRecompiler);
  EXPECT_EQ(c.name, "Prog");
  EXPECT_EQ(c.exe_path, root() / "rom/GAME.BIN");
  EXPECT_EQ(c.out_stem, "GAME");
  EXPECT_EQ(with_file("{file}: [game] missing 'exe' or 'rom' field"),
            error("[program]\nname = \"P\"\n" + std::string(kRecompiler)));

  c = load(std::string(kGame) + "discs = []\ndisc = \"one.cue\"\n" + kRecompiler);
  EXPECT_TRUE(c.discs.empty());  // discs is present and wins

  c = load(std::string(kGame) + "rom = \"x.rom\"\n" + kRecompiler);
  EXPECT_EQ(c.exe_path, root() / "bin/MAIN.EXE");

  // out_stem: empty stays empty; an exe value ending in a separator has no file name.
  c = load(base() + "out_stem = \"\"\n");
  EXPECT_EQ(c.out_stem, "");
  const std::string layout = "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                             "stack_base = \"801FFFF0\"\n";
  c = load("[game]\nname = \"D\"\nexe = \"bin/\"\n" + layout + kRecompiler);
  EXPECT_EQ(c.out_stem, "");
}

TEST_F(GameConfigTest, LoadChargeBatchDefaultsToHotFuncs) {
  GameConfig c = load(base() + "hot_funcs = [\"80012000\"]\nload_charge_batch = true\n");
  EXPECT_EQ(c.load_charge_batch_funcs, u32s{0x80012000});
  c = load(base() + "hot_funcs = [\"80012000\"]\nload_charge_batch = true\nload_charge_batch_funcs = []\n");
  EXPECT_EQ(c.load_charge_batch_funcs, u32s{0x80012000});
  c = load(base() + "hot_funcs = [\"80012000\"]\nload_charge_batch_funcs = [\"80015000\"]\n");
  EXPECT_EQ(c.load_charge_batch_funcs, u32s{0x80015000});  // flag off: kept as read
  c = load(base() + "hot_funcs = [\"80012000\"]\n");
  EXPECT_TRUE(c.load_charge_batch_funcs.empty());
}

TEST_F(GameConfigTest, VsyncQueryWithoutItsAddressesReadsNothingElse) {
  const GameConfig c = load(base() + "[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]\nevent_horizon_any = true\n");
  EXPECT_TRUE(c.vsync_query_event_horizon_sites.empty());
  EXPECT_FALSE(c.vsync_query_event_horizon_any);
  EXPECT_EQ(error(base() + "[load_accel]\nother = 1\n"), "");
}

TEST_F(GameConfigTest, ErrorsInPassOrder) {
  const std::string game = kGame;
  const std::string rec = kRecompiler;
  const std::string patch_a = "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n";
  struct Case {
    std::string toml;
    std::string message;  // {file}: the configuration file
  };
  const Case cases[] = {
      {"[other]\nx = 1\n", "{file}: missing [game] (or [program]) block"},
      {"[game]\nname = \"N\"\n" + rec, "{file}: [game] missing 'exe' or 'rom' field"},
      {game + "disc_crc = \"nothex\"\n" + rec,
       "config field 'game.disc_crc': expected hex string, got 'nothex' (stoul)"},
      {"[game]\nname = \"N\"\nexe = \"x\"\nload_address = \"80010000\"\nentry_pc = \"1\"\ntext_size = \"1\"\n"
       "stack_base = \"-\"\n" + rec,
       "config field 'game.stack_base': expected hex string, got '-' (stoul)"},
      // [netplay] comes before [recompiler]: its error wins over the missing table.
      {game + "[netplay]\nlocal_viewport = \"horizontal\"\n", "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
      {game + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
       "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
      {game + "[netplay]\nlocal_viewport = \"\"\nlocal_viewport_aspect = \"16:9\"\n" + rec,
       "[netplay] local_viewport_aspect requires local_viewport"},
      {game, "{file}: missing [recompiler] block"},
      {game + "[recompiler]\nstrict = true\n", "{file}: [recompiler] missing 'seeds' field"},
      {game + rec + "discovery = \"Reachable\"\n", "{file}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
      {game + rec + "discovery = \"\"\n", "{file}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
      {game + rec + "[[recompiler.patch]]\nid = \"\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "recompiler.patch.id must not be empty"},
      {game + rec + "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"q\"\n",
       "config field 'recompiler.patch.replacement': expected hex string, got 'q' (stoul)"},
      // Unaligned is tested before the duplicate id.
      {game + rec + patch_a + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010002\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "{file}: recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
      {game + rec + patch_a + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010004\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "{file}: duplicate [[recompiler.patch]] id 'a'"},
      {game + rec + patch_a + "[[recompiler.patch]]\nid = \"b\"\naddress = \"00010000\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "{file}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
      {game + rec + patch_a + "[[recompiler.patch]]\nid = \"b\"\naddress = \"A0010000\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "{file}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
      {game + rec + "[data_shards]\nfuncs = [\"80010000\", \"x\"]\n",
       "config field 'data_shards.funcs': expected hex string, got 'x' (stoul)"},
      {game + rec + "hot_funcs = [\"g\"]\n", "config field 'recompiler.hot_funcs': expected hex string, got 'g' (stoul)"},
      {game + rec + "[load_accel.vsync_query]\nfunc = \"80010000\"\ncounter_addr = \"80010004\"\n",
       "{file}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr must "
       "be set together"},
      // [widescreen] is read before the run-time tables: its error wins.
      {game + rec + "[runtime]\ndebug_port = 70000\n[widescreen]\nnw_textured_edge_scale = 99\n",
       "{file}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {game + rec + "[runtime]\ndebug_port = 70000\n", "[runtime] debug_port out of range (0..65535): 70000"},
  };
  for (const Case &c : cases) EXPECT_EQ(error(c.toml), with_file(c.message)) << c.toml;
}

TEST_F(GameConfigTest, SyntaxErrorsComeFirstAndNameTheFile) {
  // A broken [runtime] table hides everything else that is wrong, even the missing [game].
  const std::string e = error("[runtime\nlanguage = \"fr\"\n");
  const std::string prefix = with_file("TOML syntax error in {file}: ");
  EXPECT_EQ(e.substr(0, prefix.size()), prefix) << e;
  EXPECT_GT(e.size(), prefix.size());
}

// A value of the wrong type is still the library's type error, but its message names the file,
// the line and column, the key and both types; a hexadecimal value written as a bare number says
// how to write it.
TEST_F(GameConfigTest, WrongTypesNameTheKeyAndTheWantedForm) {
  const std::string game = "[game]\nname = \"G\"\nexe = \"x\"\nentry_pc = \"80010010\"\ntext_size = \"2000\"\n";
  const struct {
    std::string toml, message;
  } cases[] = {
      {game + "load_address = 0x80010000\n" + kRecompiler,
       "{file}:6:16: game.load_address must be a hexadecimal string in quotes, such as load_address = "
       "\"0x80010000\", not an integer"},
      {game + "load_address = -1\n" + kRecompiler,
       "{file}:6:16: game.load_address must be a hexadecimal string in quotes, such as load_address = "
       "\"0x80010000\", not an integer"},
      {game + "load_address = [\"80010000\"]\n" + kRecompiler,
       "{file}:6:16: game.load_address must be a hexadecimal string in quotes, such as load_address = "
       "\"0x80010000\", not an array"},
      {base() + "hot_funcs = [\"80013000\", 0x80014000]\n",
       "{file}:12:26: recompiler.hot_funcs must be a list of hexadecimal strings in quotes, such as hot_funcs = "
       "[\"0x80014000\"], not an integer"},
      {base() + "hot_funcs = \"80013000\"\n",
       "{file}:12:13: recompiler.hot_funcs must be a list of hexadecimal strings in quotes, such as hot_funcs = "
       "[\"0x80010000\"], not a string"},
      {"[game]\nname = 5\nexe = \"x\"\n", "{file}:2:8: game.name must be a string, not an integer"},
      {std::string(kGame) + "discs = [\"a.cue\", 3]\n" + kRecompiler,
       "{file}:9:19: game.discs[1] must be a string, not an integer"},
      {std::string(kGame) + "players = \"two\"\n" + kRecompiler,
       "{file}:9:11: game.players must be an integer, not a string"},
      {base() + "[runtime]\nbios_hle_keep_intro = \"yes\"\n",
       "{file}:13:23: runtime.bios_hle_keep_intro must be true or false, not a string"},
      {base() + "[video]\npgxp_tolerance = 1\n",
       "{file}:13:18: video.pgxp_tolerance must be a number with a decimal point, not an integer"},
      {"game = 5\n", "{file}:1:8: game must be a table, not an integer"},
      {"[game]\nexe = \"x\"\n[game.name]\nfirst = \"G\"\n", "{file}:3:1: game.name must be a string, not a table"},
  };
  for (const auto &c : cases) {
    write("game.toml", c.toml);
    try {
      FerruleV4::load_game_config(file("game.toml"));
      ADD_FAILURE() << "loaded:\n" << c.toml;
    } catch (const toml::type_error &e) {
      EXPECT_EQ(std::string(e.what()), with_file(c.message)) << c.toml;
    }
  }
}

TEST_F(GameConfigTest, TomlLibraryErrorsPassThrough) {
  write("game.toml", "[game]\nname = 5\nexe = \"x\"\n");
  EXPECT_THROW(FerruleV4::load_game_config(file("game.toml")), toml::type_error);
  write("game.toml", "[game]\nexe = \"x\"\n");
  EXPECT_THROW(FerruleV4::load_game_config(file("game.toml")), std::out_of_range);
  write("game.toml", base() + "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010000\"\nexpected = \"0\"\n");
  EXPECT_THROW(FerruleV4::load_game_config(file("game.toml")), std::out_of_range);

  // A folder passes the existence test and fails with a message that names it.
  fs::create_directory(file("folder.toml"));
  try {
    FerruleV4::load_game_config(file("folder.toml"));
    ADD_FAILURE() << "a folder loaded";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "cannot read game config " + file("folder.toml") + ": it is a folder");
  }
}

}  // namespace
