// The game.toml reader on the fixture files it shares with the generator's reader, against their
// expectations.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <toml.hpp>

#include "config/config_loader.h"
#include "tests/config/fixture_records.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using FerruleV4::GameConfig;
using fixturerecords::num;

fs::path fixtures() {
  fs::path p = fs::absolute(testsupport::test_data("fixtures/game_config")).lexically_normal();
  return p.has_filename() ? p : p.parent_path();
}

toml::value rel(const fs::path &p) { return fixturerecords::rel(p, fixtures()); }

// The members both readers give, in the expectations' form.
toml::value as_toml(const GameConfig &c) {
  toml::table t;
  t["config_path"] = rel(c.config_path);
  t["project_root"] = rel(c.project_root);
  t["name"] = c.name;
  t["id"] = c.id;
  t["region"] = c.region;
  t["players"] = toml::value(static_cast<int64_t>(c.players));
  t["exe_path"] = rel(c.exe_path);
  t["load_address"] = num(c.load_address);
  t["entry_pc"] = num(c.entry_pc);
  t["text_size"] = num(c.text_size);
  t["stack_base"] = num(c.stack_base);
  toml::array discs, serials, patches;
  for (const auto &d : c.discs) discs.push_back(rel(d));
  for (const auto &s : c.disc_serials) serials.push_back(s);
  for (const auto &p : c.patches)
    patches.push_back(toml::table{{"id", p.id},
                                  {"address", num(p.address)},
                                  {"expected", num(p.expected)},
                                  {"replacement", num(p.replacement)},
                                  {"note", p.note}});
  t["discs"] = discs;
  t["disc_serials"] = serials;
  t["has_disc_crc"] = c.has_disc_crc;
  t["disc_crc"] = num(c.disc_crc);
  t["disc_sha1"] = c.disc_sha1;
  t["seeds"] = rel(c.seeds);
  t["bios_thunks"] = rel(c.bios_thunks);
  t["bios_config"] = rel(c.bios_config);
  t["out_dir"] = rel(c.out_dir);
  t["strict"] = c.strict;
  t["discovery"] = c.discovery;
  t["out_stem"] = c.out_stem;
  t["patches"] = patches;
  return t;
}

TEST(GameConfigFixtures, SharedFixturesGiveTheirExpectations) {
  fixturerecords::check_cases(fixtures(), "config", 15u, [](const fs::path &f) { return FerruleV4::load_game_config(f); }, as_toml);
}

TEST(GameConfigFixtures, EveryFileOfTheFolderHasAnExpectation) {
  fixturerecords::check_every_file_listed(fixtures(), "config");
}

}  // namespace
