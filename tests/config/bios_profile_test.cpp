// The BIOS profile reader, on the shared fixture profiles and their expectations, and the
// model-token ROM search it uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <toml.hpp>

#include "config/bios_resolve.h"
#include "config/config_loader.h"
#include "tests/config/fixture_records.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using FerruleV4::BiosConfig;

fs::path fixtures() {
  fs::path p = fs::absolute(testsupport::test_data("fixtures/bios_profile")).lexically_normal();
  return p.has_filename() ? p : p.parent_path();
}

toml::value rel(const fs::path &p) { return fixturerecords::rel(p, fixtures()); }
using fixturerecords::num;
using fixturerecords::same;
using fixturerecords::with_file;

// The record in the expectations' form.
toml::value as_toml(const BiosConfig &c) {
  toml::table t;
  t["config_path"] = rel(c.config_path);
  t["project_root"] = rel(c.project_root);
  t["name"] = c.name;
  t["id"] = c.id;
  t["rom_path"] = rel(c.rom_path);
  t["load_address"] = num(c.load_address);
  t["entry_pc"] = num(c.entry_pc);
  t["text_size"] = num(c.text_size);
  t["image_sha256"] = c.image_sha256;
  t["redistributable"] = c.redistributable;
  t["seeds_path"] = rel(c.seeds_path);
  t["out_dir"] = rel(c.out_dir);
  t["strict"] = c.strict;
  t["out_stem"] = c.out_stem;
  toml::array vectors, aliases, copies, slots;
  for (const auto &v : c.bios_vectors)
    vectors.push_back(toml::table{{"ram_addr", num(v.ram_addr)},
                                  {"index_reg", num(v.index_reg)},
                                  {"table_rom_addr", num(v.table_rom_addr)},
                                  {"table_count", num(v.table_count)},
                                  {"table_ram_addr", num(v.table_ram_addr)}});
  for (const auto &a : c.bios_aliases)
    aliases.push_back(toml::table{{"ram_addr", num(a.ram_addr)}, {"target_key", num(a.target_key)}});
  for (const auto &r : c.address_copies)
    copies.push_back(toml::table{{"name", r.name},
                                 {"rom_lo", num(r.rom_lo)},
                                 {"rom_hi", num(r.rom_hi)},
                                 {"ram_lo", num(r.ram_lo)},
                                 {"runtime_base", num(r.runtime_base)},
                                 {"dispatch_key_ram", r.dispatch_key_ram},
                                 {"kernel_bless", r.kernel_bless}});
  for (uint32_t s : c.install_slots) slots.push_back(num(s));
  t["bios_vectors"] = vectors;
  t["bios_aliases"] = aliases;
  t["address_copies"] = copies;
  t["install_slots"] = slots;
  t["shell_entry_phys"] = num(c.shell_entry_phys);
  t["deliver_event_ret"] = num(c.deliver_event_ret);
  return t;
}

TEST(BiosProfile, SharedFixturesGiveTheirExpectations) {
  fixturerecords::check_cases(fixtures(), "profile", 10u, [](const fs::path &f) { return FerruleV4::load_bios_config(f); }, as_toml);
}

TEST(BiosProfile, EveryProfileOfTheFolderHasAnExpectation) {
  fixturerecords::check_every_file_listed(fixtures(), "profile");
}

class BiosProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::write_text(dir_.file(".git"), ""); }
  std::string error_of(const fs::path &p) const {
    try {
      FerruleV4::load_bios_config(p);
    } catch (const std::exception &e) {
      return e.what();
    }
    return "";
  }
  testsupport::TempDir dir_;
};

TEST_F(BiosProfileFileTest, FileErrors) {
  EXPECT_EQ(error_of(dir_.file("absent.toml")), "config file not found: " + dir_.file("absent.toml"));
  fs::create_directory(dir_.file("folder.toml"));
  EXPECT_EQ(error_of(dir_.file("folder.toml")), "cannot read " + dir_.file("folder.toml") + ": it is a folder");

  // A missing required key is the TOML library's own error.
  testsupport::write_text(dir_.file("p.toml"), "[program]\nname = \"x\"\nrom = \"r.bin\"\ntext_size = \"1\"\n"
                                               "[recompiler]\nseeds = \"s\"\n");
  EXPECT_THROW(FerruleV4::load_bios_config(dir_.file("p.toml")), std::out_of_range);
  testsupport::write_text(dir_.file("p.toml"), "[program]\nname = 5\n");
  EXPECT_THROW(FerruleV4::load_bios_config(dir_.file("p.toml")), toml::type_error);
}

TEST_F(BiosProfileFileTest, RelativePathsFollowTheProjectRoot) {
  fs::create_directories(dir_.file("profiles/deep"));
  testsupport::write_text(dir_.file("profiles/deep/b.toml"),
                          "[program]\nname = \"x\"\nrom = \"/abs/rom.bin\"\nload_address = \"0\"\ntext_size = \"1\"\n"
                          "[recompiler]\nseeds = \"gen/seeds.txt\"\nout_dir = \"/out\"\n");
  const BiosConfig c = FerruleV4::load_bios_config(dir_.file("profiles/deep/b.toml"));
  EXPECT_EQ(c.project_root, fs::path(dir_.path()));
  EXPECT_EQ(c.seeds_path, fs::path(dir_.file("gen/seeds.txt")));
  EXPECT_EQ(c.out_dir, fs::path("/out"));
  EXPECT_EQ(c.rom_path, fs::path("/abs/rom.bin"));
  EXPECT_EQ(c.out_stem, "rom");
}

TEST(BiosModelToken, UpperCasedTailOfTheStem) {
  const std::pair<const char *, const char *> cases[] = {
      {"SCPH1001.BIN", "SCPH1001"}, {"psx-scph1001.bin", "SCPH1001"}, {"/a/b-c/x-y-scph7502.rom", "SCPH7502"},
      {"noext", "NOEXT"},           {"trailing-.bin", ""},            {".hidden", ".HIDDEN"},
      {"dir/", ""},                 {"", ""}};
  for (auto [path, token] : cases) EXPECT_EQ(FerruleV4::bios_model_token(path), token) << path;
}

TEST(ResolveBiosRom, SearchesTheFolderThenItsBiosFolder) {
  testsupport::TempDir dir;
  fs::create_directories(dir.file("bios"));
  fs::create_directories(dir.file("sub/bios"));
  testsupport::write_text(dir.file("x-scph5501.txt"), "");   // wrong extension
  testsupport::write_text(dir.file("bios/SCPH5501.ROM"), "");
  fs::create_directories(dir.file("SCPH7001.bin"));           // a folder is not a ROM file
  testsupport::write_text(dir.file("sub/bios/scph7001.Bin"), "");

  EXPECT_EQ(FerruleV4::resolve_bios_rom(""), fs::path());
  EXPECT_EQ(FerruleV4::resolve_bios_rom(dir.file("x-scph5501.txt")), fs::path(dir.file("x-scph5501.txt")));  // exists
  EXPECT_EQ(FerruleV4::resolve_bios_rom(dir.file("psx-scph5501.bin")), fs::path(dir.file("bios/SCPH5501.ROM")));
  // The named folder is not a file: the search looks beside it.
  EXPECT_EQ(FerruleV4::resolve_bios_rom(dir.file("SCPH7001.bin")), fs::path(dir.file("SCPH7001.bin")));
  EXPECT_EQ(FerruleV4::resolve_bios_rom(dir.file("sub/SCPH7001.BIN")), fs::path(dir.file("sub/bios/scph7001.Bin")));
  EXPECT_EQ(FerruleV4::resolve_bios_rom(dir.file("gone/scph5501.bin")), fs::path(dir.file("gone/scph5501.bin")));
  EXPECT_EQ(FerruleV4::resolve_bios_rom(dir.file("trailing-.bin")), fs::path(dir.file("trailing-.bin")));
}

}  // namespace
