// The launcher's mod provider over a real mods root: packages installed through its own install
// slot from archives libarchive writes, rows read back through the table (holes, order, cut texts,
// links, disabled options, diagnostics from both sides, resources on disk), the changes with the
// store's own error texts, the preview resolved only after a commit, and the two commits.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_runtime_internal.h"
#include "tests/mods/runtime_fixture.h"
#include "tests/mods/zip_writer.h"

using namespace FerruleV4;
using modtest::feature_block;
using modtest::feature_package;
using modtest::ManifestBuilder;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

const char kGame[] = "SLUS-00001";

// A record filled with a byte no slot writes, to see whether a slot touched it.
template <typename Row>
Row marked() {
  Row r;
  std::memset(&r, 0x5A, sizeof r);
  return r;
}
template <typename Row>
bool untouched(const Row &r) {
  const auto *b = reinterpret_cast<const unsigned char *>(&r);
  for (size_t i = 0; i < sizeof r; ++i)
    if (b[i] != 0x5A) return false;
  return true;
}
// Every byte after the text's NUL is zero: the record was zero-filled before the copy.
template <size_t N>
bool zero_after_text(const char (&field)[N]) {
  for (size_t i = std::strlen(field); i < N; ++i)
    if (field[i] != 0) return false;
  return true;
}

// A main_exe write of feature fx at 0x80010100; two packages with it collide.
std::string exe_patch(const std::string &feature, const std::string &replace) {
  return "feature = \"" + feature + "\"\ntarget = \"main_exe\"\naddress = 0x80010100\nexpected = \"1122\"\nreplace = \"" +
         replace + "\"";
}

class Provider : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(init()); }

  bool init() {
    std::string error;
    const bool ok = mod_runtime_initialize(root_.path(), kGame, 0x80010000, "", &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // The archive of one package (the builder's id and version replaced), written beside the root.
  std::string archive(ManifestBuilder b, const std::string &id, const std::string &version,
                      const std::vector<modtest::ZipItem> &extra = {}) {
    b.set("id", "\"" + id + "\"").set("version", "\"" + version + "\"");
    std::vector<modtest::ZipItem> items{{"manifest.toml", b.text()}};
    items.insert(items.end(), extra.begin(), extra.end());
    const std::string path = files_.file(id + "-" + version + ".psxmod");
    testsupport::write_file(path, modtest::libarchive_zip(items));
    return path;
  }
  void install(ManifestBuilder b, const std::string &id, const std::string &version) {
    ASSERT_EQ(mp->install(mp->context, archive(std::move(b), id, version).c_str()), 1) << mp->error(mp->context);
  }
  // The row of a package id, found by walking the list.
  LatticeLauncherCModPackage package(const std::string &id) {
    LatticeLauncherCModPackage row{};
    for (int i = 0; i < mp->package_count(mp->context); ++i)
      if (mp->package_get(mp->context, i, &row) && row.id == id) return row;
    ADD_FAILURE() << "no package row " << id;
    return {};
  }
  LatticeLauncherCModFeature feature(const std::string &package_id, const std::string &feature_id) {
    LatticeLauncherCModFeature row{};
    for (int i = 0; i < mp->feature_count(mp->context); ++i)
      if (mp->feature_get(mp->context, i, &row) && row.package_id == package_id && row.feature_id == feature_id)
        return row;
    ADD_FAILURE() << "no feature row " << package_id << "/" << feature_id;
    return {};
  }
  std::string error() const { return mp->error(mp->context); }

  const LatticeLauncherCModProvider *mp = mod_runtime_launcher_provider();
  TempDir root_, files_;
};

TEST_F(Provider, TheTableFillsEveryFunctionSlotAndNoText) {
  ASSERT_NE(mp, nullptr);
  EXPECT_EQ(mp, mod_runtime_launcher_provider()) << "one table for the process";
  EXPECT_EQ(mp->context, nullptr);
  EXPECT_EQ(mp->package_extension, nullptr);
  EXPECT_EQ(mp->package_file_description, nullptr);
  const void *const slots[] = {
      (void *)mp->package_count,      (void *)mp->package_get,         (void *)mp->option_get,
      (void *)mp->choice_get,         (void *)mp->version_count,       (void *)mp->version_get,
      (void *)mp->install,            (void *)mp->remove,              (void *)mp->enable,
      (void *)mp->select,             (void *)mp->set_option,          (void *)mp->commit,
      (void *)mp->error,              (void *)mp->feature_count,       (void *)mp->feature_get,
      (void *)mp->feature_option_get, (void *)mp->feature_choice_get,  (void *)mp->feature_enable,
      (void *)mp->feature_set_option, (void *)mp->diagnostic_count,    (void *)mp->diagnostic_get,
      (void *)mp->commit_netplay,     (void *)mp->feature_resource_count, (void *)mp->feature_resource_get,
      (void *)mp->feature_resource_set_path};
  for (const void *slot : slots) EXPECT_NE(slot, nullptr);
}

TEST_F(Provider, AnEmptyStoreAndRefusedArgumentsTouchNothing) {
  EXPECT_EQ(mp->package_count(nullptr), 0);
  EXPECT_EQ(mp->feature_count(nullptr), 0);
  auto pkg = marked<LatticeLauncherCModPackage>();
  auto feat = marked<LatticeLauncherCModFeature>();
  auto opt = marked<LatticeLauncherCModOption>();
  auto choice = marked<LatticeLauncherCModChoice>();
  auto ver = marked<LatticeLauncherCModVersion>();
  auto diag = marked<LatticeLauncherCModDiagnostic>();
  auto res = marked<LatticeLauncherCModResource>();
  EXPECT_EQ(mp->package_get(nullptr, 0, &pkg), 0);
  EXPECT_EQ(mp->feature_get(nullptr, 0, &feat), 0);
  EXPECT_EQ(mp->option_get(nullptr, "demo", 0, &opt), 0);
  EXPECT_EQ(mp->version_count(nullptr, "demo"), 0);
  EXPECT_EQ(mp->version_get(nullptr, "demo", 0, &ver), 0);
  EXPECT_EQ(mp->diagnostic_count(nullptr, "demo", "main"), 0);
  EXPECT_EQ(mp->feature_resource_count(nullptr, "demo", "main"), 0);

  // With a package installed: null records, null ids, negative and past-the-end indices.
  install(ManifestBuilder::base().add("option", modtest::mode_option("main")), "demo", "1.0.0");
  ASSERT_EQ(mp->package_count(nullptr), 1);
  EXPECT_EQ(mp->package_get(nullptr, 0, nullptr), 0);
  for (const bool past : {false, true}) {
    const auto at = [&](int end) { return past ? end : -1; };  // past the end, or negative
    EXPECT_EQ(mp->package_get(nullptr, at(1), &pkg), 0) << past;
    EXPECT_EQ(mp->feature_get(nullptr, at(1), &feat), 0) << past;
    EXPECT_EQ(mp->option_get(nullptr, "demo", at(3), &opt), 0) << past;
    EXPECT_EQ(mp->choice_get(nullptr, "demo", "mode", at(2), &choice), 0) << past;
    EXPECT_EQ(mp->version_get(nullptr, "demo", at(1), &ver), 0) << past;
    EXPECT_EQ(mp->feature_option_get(nullptr, "demo", "main", at(3), &opt), 0) << past;
    EXPECT_EQ(mp->feature_choice_get(nullptr, "demo", "main", "mode", at(2), &choice), 0) << past;
    EXPECT_EQ(mp->diagnostic_get(nullptr, "demo", "main", at(0), &diag), 0) << past;
    EXPECT_EQ(mp->feature_resource_get(nullptr, "demo", "main", at(0), &res), 0) << past;
  }
  EXPECT_EQ(mp->option_get(nullptr, nullptr, 0, &opt), 0);
  EXPECT_EQ(mp->option_get(nullptr, "demo", 0, nullptr), 0);
  EXPECT_EQ(mp->choice_get(nullptr, "demo", nullptr, 0, &choice), 0);
  EXPECT_EQ(mp->choice_get(nullptr, "demo", "fast", 0, &choice), 0) << "a boolean has no choices";
  EXPECT_EQ(mp->version_get(nullptr, nullptr, 0, &ver), 0);
  EXPECT_EQ(mp->feature_option_get(nullptr, "demo", nullptr, 0, &opt), 0);
  EXPECT_EQ(mp->feature_option_get(nullptr, "demo", "other", 0, &opt), 0);
  EXPECT_EQ(mp->feature_choice_get(nullptr, nullptr, "main", "mode", 0, &choice), 0);
  EXPECT_EQ(mp->diagnostic_get(nullptr, "demo", nullptr, 0, &diag), 0);
  EXPECT_EQ(mp->feature_resource_get(nullptr, nullptr, "main", 0, &res), 0);
  EXPECT_EQ(mp->version_count(nullptr, nullptr), 0);
  EXPECT_EQ(mp->diagnostic_count(nullptr, nullptr, "main"), 0);
  EXPECT_TRUE(untouched(pkg) && untouched(feat) && untouched(opt) && untouched(choice) && untouched(ver) &&
              untouched(diag) && untouched(res));
  // A found row is zero-filled first.
  ASSERT_EQ(mp->choice_get(nullptr, "demo", "mode", 1, &choice), 1);
  EXPECT_STREQ(choice.value, "slow");
  EXPECT_STREQ(choice.label, "Slow");
  EXPECT_TRUE(zero_after_text(choice.value) && zero_after_text(choice.label));
  ASSERT_EQ(mp->package_get(nullptr, 0, &pkg), 1);
  EXPECT_TRUE(zero_after_text(pkg.diagnostic) && zero_after_text(pkg.author_links[0].name));
  EXPECT_EQ(pkg.has_diagnostic, 0);
}

TEST_F(Provider, AnIdWithoutAUsableVersionIsCountedButNotFetched) {
  install(feature_package("a").add("feature", feature_block("one", "One", true)), "a", "1.0.0");
  install(feature_package("b").add("feature", feature_block("one", "One")).add("feature", feature_block("two", "Two")),
          "b", "1.0.0");
  install(feature_package("c").add("feature", feature_block("one", "One")), "c", "1.0.0");
  ASSERT_EQ(mp->package_count(nullptr), 3);
  ASSERT_EQ(mp->feature_count(nullptr), 4);
  state().manager.selections["b"].version = "9.9.9";  // as a state file naming a removed version reads
  EXPECT_EQ(mp->package_count(nullptr), 3);
  EXPECT_EQ(mp->feature_count(nullptr), 2);
  auto row = marked<LatticeLauncherCModPackage>();
  EXPECT_EQ(mp->package_get(nullptr, 1, &row), 0) << "a hole in the list";
  EXPECT_TRUE(untouched(row));
  ASSERT_EQ(mp->package_get(nullptr, 2, &row), 1);
  EXPECT_STREQ(row.id, "c");
  LatticeLauncherCModFeature f{};
  ASSERT_EQ(mp->feature_get(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.package_id, "c") << "b adds no rows";
  EXPECT_EQ(mp->feature_get(nullptr, 2, &f), 0);
  // Its versions are still listed, none selected.
  ASSERT_EQ(mp->version_count(nullptr, "b"), 1);
  auto v = marked<LatticeLauncherCModVersion>();
  ASSERT_EQ(mp->version_get(nullptr, "b", 0, &v), 1);
  EXPECT_STREQ(v.version, "1.0.0");
  EXPECT_EQ(v.selected, 0);
  EXPECT_EQ(v.inactive, 1);
}

TEST_F(Provider, VersionsInByteOrderWithTheSelectedOneMarked) {
  const ManifestBuilder b = feature_package("demo").add("feature", feature_block("main", "Main", true));
  for (const char *v : {"1.2.0", "2.0.0", "1.10.0"}) install(b, "demo", v);
  ASSERT_EQ(mp->version_count(nullptr, "demo"), 3);
  ASSERT_EQ(mp->select(nullptr, "demo", "2.0.0"), 1);
  struct Want {
    const char *version;
    int selected, inactive;
  } want[] = {{"1.10.0", 0, 1}, {"1.2.0", 0, 1}, {"2.0.0", 1, 0}};
  for (int i = 0; i < 3; ++i) {
    LatticeLauncherCModVersion v{};
    ASSERT_EQ(mp->version_get(nullptr, "demo", i, &v), 1);
    EXPECT_STREQ(v.version, want[i].version) << i;
    EXPECT_EQ(v.selected, want[i].selected) << i;
    EXPECT_EQ(v.inactive, want[i].inactive) << i;
  }
  // The selected version with its only feature off is inactive too.
  ASSERT_EQ(mp->feature_enable(nullptr, "demo", "main", 0), 1);
  LatticeLauncherCModVersion v{};
  ASSERT_EQ(mp->version_get(nullptr, "demo", 2, &v), 1);
  EXPECT_EQ(v.selected, 1);
  EXPECT_EQ(v.inactive, 1);
  const LatticeLauncherCModPackage row = package("demo");
  EXPECT_STREQ(row.version, "2.0.0");
  EXPECT_EQ(row.enabled, 0);
  EXPECT_EQ(row.inactive, 1);
}

TEST_F(Provider, TextsAreCutAndLinksStopAtEight) {
  const std::string name = std::string(150, 'n') + std::string(50, 'm');  // 200 bytes
  ManifestBuilder b = ManifestBuilder::base()
                          .set("name", "\"" + name + "\"")
                          .set("author", "\"Ann\"")
                          .set("description", "\"" + std::string(600, 'd') + "\"")
                          .set("license", "\"MIT\"")
                          .set("source_url", "\"https://example.org/demo\"");
  for (int i = 0; i < 10; ++i)
    b.add("author_link", "name = \"L" + std::to_string(i) + "\"\nurl = \"https://example.org/" + std::to_string(i) + "\"");
  b.drop("feature").drop("option").add("feature", "id = \"main\"\nname = \"Main\"\ngroup = \"Look\"\nhidden = true");
  b.add("option", "feature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"");
  install(b, "demo", "1.0.0");
  const LatticeLauncherCModPackage p = package("demo");
  EXPECT_EQ(std::string(p.name), name.substr(0, 127));
  EXPECT_EQ(std::string(p.description), std::string(511, 'd'));
  EXPECT_STREQ(p.author, "Ann");
  EXPECT_STREQ(p.license, "MIT");
  EXPECT_STREQ(p.source_name, "Project page") << "the reader's default name";
  EXPECT_STREQ(p.source_url, "https://example.org/demo");
  EXPECT_EQ(p.author_link_count, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(std::string(p.author_links[i].name), "L" + std::to_string(i));
    EXPECT_EQ(std::string(p.author_links[i].url), "https://example.org/" + std::to_string(i));
  }
  EXPECT_EQ(p.option_count, 1);
  const LatticeLauncherCModFeature f = feature("demo", "main");
  EXPECT_EQ(f.author_link_count, 8);
  EXPECT_STREQ(f.author_links[7].name, "L7");
  EXPECT_STREQ(f.author, "Ann") << "the package's author for a feature without one";
  EXPECT_EQ(std::string(f.package_name), name.substr(0, 127));
  EXPECT_STREQ(f.name, "Main");
  EXPECT_STREQ(f.group, "Look");
  EXPECT_STREQ(f.version, "1.0.0");
  EXPECT_EQ(f.hidden, 1) << "hidden features are listed";
  EXPECT_EQ(f.option_count, 1);
  EXPECT_EQ(f.enabled, 0);
  EXPECT_EQ(f.camera_input, 0);
}

TEST_F(Provider, AnOptionIsDisabledOnlyByExactlyTrue) {
  ManifestBuilder b = feature_package("demo").add("feature", feature_block("main", "Main", true));
  b.add("option", "feature = \"main\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\ndefault = \"true\"");
  b.add("option", "feature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 3\nmax = 10"
                  "\nstep = 4\ndefault = 7\ndisabled_by = \"off\"\ngroup = \"Tuning\"\ndescription = \"How much\"");
  install(b, "demo", "1.0.0");
  const auto level = [&] {
    LatticeLauncherCModOption o{};
    EXPECT_EQ(mp->feature_option_get(nullptr, "demo", "main", 1, &o), 1);
    return o;
  };
  const LatticeLauncherCModOption o = level();
  EXPECT_STREQ(o.id, "level");
  EXPECT_STREQ(o.label, "Level");
  EXPECT_STREQ(o.group, "Tuning");
  EXPECT_STREQ(o.description, "How much");
  EXPECT_STREQ(o.value, "7");
  EXPECT_STREQ(o.default_value, "7");
  EXPECT_EQ(o.type, 2);
  EXPECT_EQ(o.min, 3);
  EXPECT_EQ(o.max, 10);
  EXPECT_EQ(o.step, 4);
  EXPECT_EQ(o.disabled, 1) << "the boolean's default reads true";
  // Values a state file may hold, put straight into the selection.
  struct Case {
    const char *value;
    int disabled;
  } cases[] = {{"true", 1}, {"false", 0}, {"TRUE", 0}, {"1", 0}, {"true ", 0}};
  for (const Case &c : cases) {
    state().manager.selections["demo"].features["main"].values["off"] = c.value;
    EXPECT_EQ(level().disabled, c.disabled) << c.value;
  }
  // The package-wide read of a feature-style package sees no stored legacy value: the default.
  LatticeLauncherCModOption wide{};
  ASSERT_EQ(mp->option_get(nullptr, "demo", 1, &wide), 1);
  EXPECT_STREQ(wide.value, "7");
  EXPECT_EQ(wide.disabled, 1);
}

TEST_F(Provider, ADiagnosticIsSeenFromBothSides) {
  install(feature_package("p").add("feature", feature_block("a", "A", true)).add("patch", exe_patch("a", "0000")),
          "p", "1.0.0");
  install(feature_package("q").add("feature", feature_block("b", "B", true)).add("patch", exe_patch("b", "0001")),
          "q", "1.0.0");
  EXPECT_EQ(mp->diagnostic_count(nullptr, "p", "a"), 0) << "no preview before a commit";
  EXPECT_EQ(mp->commit(nullptr, files_.file("none.bin").c_str()), 0);
  EXPECT_EQ(error(), "q/b collides at main_exe:0x80010101-0x80010102 with p/a");
  ASSERT_EQ(mp->diagnostic_count(nullptr, "p", "a"), 1);
  ASSERT_EQ(mp->diagnostic_count(nullptr, "q", "b"), 1);
  EXPECT_EQ(mp->diagnostic_count(nullptr, "p", "b"), 0) << "the pair, not either half";
  EXPECT_EQ(mp->diagnostic_count(nullptr, "q", "a"), 0);
  struct Side {
    const char *package, *feature, *other_package, *other_feature;
  } sides[] = {{"p", "a", "q", "b"}, {"q", "b", "p", "a"}};
  for (const Side &s : sides) {
    LatticeLauncherCModDiagnostic d{};
    ASSERT_EQ(mp->diagnostic_get(nullptr, s.package, s.feature, 0, &d), 1);
    EXPECT_EQ(d.kind, 2);
    EXPECT_STREQ(d.resource, "main_exe:0x80010101-0x80010102");
    EXPECT_STREQ(d.message, "q/b collides at main_exe:0x80010101-0x80010102 with p/a");
    EXPECT_STREQ(d.other_package, s.other_package) << s.package;
    EXPECT_STREQ(d.other_feature, s.other_feature) << s.package;
    const LatticeLauncherCModFeature f = feature(s.package, s.feature);
    EXPECT_EQ(f.has_diagnostic, 1);
    EXPECT_STREQ(f.diagnostic, d.message);
  }
}

TEST_F(Provider, AResourceIsCheckedOnDisk) {
  ManifestBuilder b = feature_package("demo").add("feature", feature_block("main", "Main"));
  b.add("resource", "feature = \"main\"\nid = \"rom\"\nlabel = \"ROM\"\nfile_patterns = \"*.bin\"\nfile_description = "
                    "\"Images\"\nrequired = true");
  b.add("resource", "feature = \"main\"\nid = \"dir\"\nlabel = \"Folder\"\nformat = \"directory\"");
  install(b, "demo", "1.0.0");
  ASSERT_EQ(mp->feature_resource_count(nullptr, "demo", "main"), 2);
  const auto resource = [&](int index) {
    LatticeLauncherCModResource r{};
    EXPECT_EQ(mp->feature_resource_get(nullptr, "demo", "main", index, &r), 1);
    return r;
  };
  LatticeLauncherCModResource rom = resource(0);
  EXPECT_STREQ(rom.id, "rom");
  EXPECT_STREQ(rom.status, "Not selected");
  EXPECT_STREQ(rom.path, "");
  EXPECT_EQ(rom.path_valid, 0);
  EXPECT_EQ(rom.required, 1);
  EXPECT_STREQ(rom.format, "file");
  EXPECT_STREQ(rom.file_patterns, "*.bin");
  EXPECT_STREQ(rom.file_description, "Images");

  const std::string image = files_.file("r\xC3\xB6m.bin");
  testsupport::write_text(image, "x");
  ASSERT_EQ(mp->feature_resource_set_path(nullptr, "demo", "main", "rom", image.c_str()), 1) << error();
  rom = resource(0);
  EXPECT_EQ(std::string(rom.path), image);
  EXPECT_STREQ(rom.status, "Selected");
  EXPECT_EQ(rom.path_valid, 1);
  // The file replaced by a folder of the same name.
  fs::remove(image);
  fs::create_directory(image);
  rom = resource(0);
  EXPECT_STREQ(rom.status, "Selected path is missing");
  EXPECT_EQ(rom.path_valid, 0);
  ASSERT_EQ(mp->feature_resource_set_path(nullptr, "demo", "main", "dir", image.c_str()), 1) << error();
  EXPECT_STREQ(resource(1).status, "Selected");
  EXPECT_EQ(mp->feature_resource_set_path(nullptr, "demo", "main", "rom", image.c_str()), 0);
  EXPECT_EQ(error(), "selected resource path is not a file");
}

// ---- changes ----

TEST_F(Provider, TheImplicitFeatureStandsForTheWholePackage) {
  install(ManifestBuilder::base().legacy(), "old", "1.0.0");
  const LatticeLauncherCModFeature f = feature("old", "legacy");
  EXPECT_STREQ(f.name, "Demo");
  EXPECT_EQ(f.option_count, 2);
  ASSERT_EQ(mp->feature_set_option(nullptr, "old", "legacy", "level", "7"), 1) << error();
  LatticeLauncherCModOption o{};
  ASSERT_EQ(mp->option_get(nullptr, "old", 1, &o), 1);
  EXPECT_STREQ(o.id, "level");
  EXPECT_STREQ(o.value, "7") << "stored package-wide";
  ASSERT_EQ(mp->feature_option_get(nullptr, "old", "legacy", 1, &o), 1);
  EXPECT_STREQ(o.value, "7");
  ASSERT_EQ(mp->feature_enable(nullptr, "old", "legacy", 5), 1) << error();
  EXPECT_TRUE(state().manager.selections["old"].enabled);
  EXPECT_EQ(package("old").enabled, 1);
  ASSERT_EQ(mp->enable(nullptr, "old", 0), 1);
  EXPECT_EQ(feature("old", "legacy").enabled, 0);
  // The package-wide slots on a feature-style package pass the store's refusals on.
  install(ManifestBuilder::base(), "new", "1.0.0");
  EXPECT_EQ(mp->enable(nullptr, "new", 1), 0);
  EXPECT_EQ(error(), "feature-style packages must be enabled per feature");
  EXPECT_EQ(mp->set_option(nullptr, "new", "level", "1"), 0);
  EXPECT_EQ(error(), "feature-style package options must name a feature");
  EXPECT_EQ(mp->set_option(nullptr, "old", "level", "x"), 0);
  EXPECT_EQ(error(), "invalid option value");
}

TEST_F(Provider, FailuresKeepTheStoresTextAndASuccessClearsIt) {
  install(ManifestBuilder::base(), "demo", "1.0.0");
  struct Case {
    const char *what;
    int (*call)(const LatticeLauncherCModProvider *);
    const char *error;
  } cases[] = {
      {"undeclared feature", [](const LatticeLauncherCModProvider *p) { return p->feature_enable(nullptr, "demo", "nope", 1); },
       "unknown package feature"},
      {"unknown option",
       [](const LatticeLauncherCModProvider *p) { return p->feature_set_option(nullptr, "demo", "main", "nope", "1"); },
       "unknown feature option"},
      {"out of range",
       [](const LatticeLauncherCModProvider *p) { return p->feature_set_option(nullptr, "demo", "main", "level", "256"); },
       "invalid feature option value"},
      {"missing version", [](const LatticeLauncherCModProvider *p) { return p->select(nullptr, "demo", "2.0.0"); },
       "package version is not installed"},
      {"missing removal", [](const LatticeLauncherCModProvider *p) { return p->remove(nullptr, "demo", "9.0.0"); },
       "package version is not installed"},
      {"not an archive", [](const LatticeLauncherCModProvider *p) { return p->install(nullptr, "/nonexistent.psxmod"); },
       nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(mp), 0) << c.what;
    if (c.error) EXPECT_EQ(error(), c.error) << c.what;
    else EXPECT_NE(error(), "") << c.what;
    ASSERT_EQ(mp->feature_set_option(nullptr, "demo", "main", "level", "9"), 1) << c.what;
    EXPECT_EQ(error(), "") << "cleared after " << c.what;
  }
  // A null text returns at once and leaves the last error.
  EXPECT_EQ(mp->feature_enable(nullptr, "demo", "nope", 1), 0);
  EXPECT_EQ(mp->feature_set_option(nullptr, "demo", "main", "level", nullptr), 0);
  EXPECT_EQ(mp->install(nullptr, nullptr), 0);
  EXPECT_EQ(mp->select(nullptr, nullptr, "1.0.0"), 0);
  EXPECT_EQ(mp->feature_resource_set_path(nullptr, "demo", "main", "r", nullptr), 0);
  EXPECT_EQ(error(), "unknown package feature");
}

TEST_F(Provider, InstallingAnotherVersionSelectsIt) {
  const ManifestBuilder b = feature_package("demo").add("feature", feature_block("main", "Main"));
  install(b, "demo", "2.0.0");
  install(b, "demo", "1.0.0");
  EXPECT_STREQ(package("demo").version, "1.0.0") << "the installed one, not the highest";
  EXPECT_EQ(state().manager.selections["demo"].version, "1.0.0");
  // The same version again is refused by the store, which keeps the selection.
  EXPECT_EQ(mp->install(nullptr, archive(b, "demo", "2.0.0").c_str()), 0);
  EXPECT_NE(error(), "");
  EXPECT_STREQ(package("demo").version, "1.0.0");
}

TEST_F(Provider, ThePreviewIsResolvedOnlyOnceADiscWasCommitted) {
  install(feature_package("p").add("feature", feature_block("a", "A")).add("patch", exe_patch("a", "0000")), "p",
          "1.0.0");
  install(feature_package("q").add("feature", feature_block("b", "B")).add("patch", exe_patch("b", "0001")), "q",
          "1.0.0");
  ASSERT_EQ(mp->feature_enable(nullptr, "p", "a", 1), 1);
  ASSERT_EQ(mp->feature_enable(nullptr, "q", "b", 1), 1) << "conflicts are no failure of a change";
  EXPECT_EQ(mp->diagnostic_count(nullptr, "p", "a"), 0);
  EXPECT_EQ(mp->diagnostic_count(nullptr, "q", "b"), 0);
  EXPECT_EQ(feature("q", "b").has_diagnostic, 0);

  ASSERT_EQ(mp->feature_enable(nullptr, "q", "b", 0), 1);
  const std::string disc = files_.file("game.bin");
  testsupport::write_text(disc, "not a real disc");
  ASSERT_EQ(mp->commit(nullptr, disc.c_str()), 1) << error();
  EXPECT_EQ(state().source_disc, fs::path(disc));
  ASSERT_EQ(mp->feature_enable(nullptr, "q", "b", 1), 1);
  EXPECT_EQ(mp->diagnostic_count(nullptr, "p", "a"), 1);
  EXPECT_EQ(mp->diagnostic_count(nullptr, "q", "b"), 1);
  EXPECT_EQ(error(), "") << "the preview's errors are no slot error";
  // A failed change keeps that preview.
  EXPECT_EQ(mp->select(nullptr, "q", "3.0.0"), 0);
  EXPECT_EQ(mp->diagnostic_count(nullptr, "q", "b"), 1);
  ASSERT_EQ(mp->feature_enable(nullptr, "q", "b", 0), 1);
  EXPECT_EQ(mp->diagnostic_count(nullptr, "p", "a"), 0);
}

TEST_F(Provider, CommitsWithANullPathAndForNetplay) {
  install(feature_package("demo").add("feature", feature_block("main", "Main", true)), "demo", "1.0.0");
  EXPECT_FALSE(fs::exists(root_.file("state.toml")));
  ASSERT_EQ(mp->commit(nullptr, nullptr), 1) << error();
  EXPECT_TRUE(fs::exists(root_.file("state.toml"))) << "the commit ran";
  EXPECT_TRUE(state().source_disc.empty()) << "with an empty path";
  EXPECT_TRUE(state().active.ok);

  // The netplay commit drops the plans and any error, and needs no plan.
  EXPECT_EQ(mp->feature_enable(nullptr, "demo", "nope", 1), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mp->commit_netplay(nullptr, nullptr), 1);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(error(), "");
  EXPECT_FALSE(state().active.ok);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mp->commit_netplay(nullptr, "/ignored.cue"), 1) << "no plan";
  ::testing::internal::GetCapturedStdout();

  // A failing commit keeps the runtime's text.
  install(feature_package("p").add("feature", feature_block("a", "A", true)).add("patch", exe_patch("a", "0000")), "p",
          "1.0.0");
  install(feature_package("q").add("feature", feature_block("b", "B", true)).add("patch", exe_patch("b", "0001")), "q",
          "1.0.0");
  EXPECT_EQ(mp->commit(nullptr, ""), 0);
  EXPECT_EQ(error(), "q/b collides at main_exe:0x80010101-0x80010102 with p/a");
}

// An install after a commit rescans the store: no plan may point into the old map (the address
// sanitizer build sees a stale pointer).
TEST_F(Provider, InstallAndRemoveAfterACommitLeaveNoStalePointers) {
  const ManifestBuilder b = feature_package("demo").add("feature", feature_block("main", "Main", true));
  install(b, "demo", "1.0.0");
  ASSERT_EQ(mp->commit(nullptr, files_.file("none.bin").c_str()), 1) << error();
  EXPECT_TRUE(state().active.packages.empty());
  EXPECT_TRUE(state().preview.packages.empty());
  install(b, "demo", "1.1.0");
  install(b, "other", "1.0.0");
  EXPECT_TRUE(state().active.packages.empty());
  EXPECT_TRUE(state().preview.packages.empty());
  ASSERT_EQ(mp->remove(nullptr, "demo", "1.0.0"), 1) << error();
  EXPECT_EQ(mp->version_count(nullptr, "demo"), 1);
  EXPECT_TRUE(state().preview.packages.empty());
  ASSERT_EQ(mp->commit(nullptr, files_.file("none.bin").c_str()), 1) << error();
  EXPECT_EQ(mp->package_count(nullptr), 2);
}

}  // namespace
