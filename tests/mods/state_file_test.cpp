// The selection state file: the exact text save_state writes, what load_state makes of versions 1
// and 2 and of every refused form, strings with quotes and control bytes, selections of packages
// not installed across a reinstall, and failed saves that keep the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "mods/mod_packages_internal.h"
#include "tests/mods/selection_fixture.h"

using namespace FerruleV4;
using modtest::ManifestBuilder;
using modtest::ModsRoot;
namespace fs = std::filesystem;

namespace {

std::string state_path(const ModsRoot &r) { return (r.root() / "state.toml").string(); }
// The save's temporary file, this process's own.
fs::path temporary_path(const ModsRoot &r) { return r.root() / ("state.toml.tmp." + std::to_string(getpid())); }

std::string saved(const ModsRoot &r) {
  std::string error;
  EXPECT_TRUE(r.manager.save_state(&error)) << error;
  return testsupport::read_text(state_path(r));
}

// Writes state.toml and loads it; the error, "" on success.
std::string load(ModsRoot &r, const std::string &text) {
  testsupport::write_text(state_path(r), text);
  std::string error;
  return r.manager.load_state(&error) ? std::string() : error;
}

// A feature-style package "feat" (main default on with level and mode; extra off) and a legacy
// package "old".
void install_both(ModsRoot &r) {
  r.add(modtest::feature_package("feat")
            .add("feature", modtest::feature_block("main", "Main", true))
            .add("feature", modtest::feature_block("extra", "Extra"))
            .add("option", "feature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1")
            .add("option", modtest::mode_option("main")),
        "feat", "1.0.0");
  r.add(ManifestBuilder::base().legacy(), "old", "1.0.0");
}

TEST(QuoteToml, Escapes) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\rreturn", "\"line\\nfeed\\rreturn\""},
      {"tab\there", "\"tab\there\""},  // TOML allows a tab as it is
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001F\\u007F\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 bytes as they are
  };
  for (const Case &c : cases) EXPECT_EQ(quote_toml(c.text), c.quoted);
}

TEST(StateFile, WrittenText) {
  ModsRoot r;
  install_both(r);
  EXPECT_EQ(saved(r), "format_version = 2\n");  // no selections: exactly one line

  ModSelection &feat = r.manager.selections["feat"];
  feat.enabled = true;                       // not written: feat is feature-style
  feat.values["stray"] = "1";                // neither
  feat.version = "1.0.0";
  feat.features["main"].values["level"] = "3";  // values only: written with main's default
  feat.features["extra"] = {true, true, {}, {{"rom", "/games/a b.bin"}}};
  ModSelection &old = r.manager.selections["old"];
  old.enabled = true;
  old.values = {{"fast", "true"}, {"level", "7"}};
  EXPECT_EQ(saved(r),
            "format_version = 2\n"
            "\n[[package]]\nid = \"feat\"\nversion = \"1.0.0\"\n"
            "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\nfast = \"true\"\nlevel = \"7\"\n"
            "\n[[feature]]\npackage_id = \"feat\"\nid = \"extra\"\nenabled = true\n"
            "[feature.resources]\nrom = \"/games/a b.bin\"\n"
            "\n[[feature]]\npackage_id = \"feat\"\nid = \"main\"\nenabled = true\n[feature.values]\nlevel = \"3\"\n");
  EXPECT_FALSE(fs::exists(temporary_path(r)));

  // Read back: main is now explicit with the default it was written with.
  const std::string first = testsupport::read_text(state_path(r));
  const std::string before = modtest::dump(r.manager.selections);
  std::string error;
  ASSERT_TRUE(r.manager.load_state(&error)) << error;
  EXPECT_TRUE(r.manager.selections.at("feat").features.at("main").is_explicit);
  EXPECT_TRUE(r.manager.selections.at("feat").features.at("main").enabled);
  EXPECT_FALSE(r.manager.selections.at("feat").enabled);
  EXPECT_TRUE(r.manager.selections.at("feat").values.empty());
  EXPECT_EQ(r.manager.selections.at("old").values.at("level"), "7");
  EXPECT_NE(modtest::dump(r.manager.selections), before);
  EXPECT_EQ(saved(r), first);
}

// Every kind of text round-trips, keys with '.' included (quoted, or they would nest).
TEST(StateFile, StringsRoundTrip) {
  ModsRoot r;
  const std::string odd = std::string("q\"b\\l\nt\tc\x01r\rd\x7f", 14);
  ModSelection &s = r.manager.selections["pkg.with.dots"];
  s.version = "2.0.0-rc.1";
  s.enabled = true;
  s.values = {{"a.b", odd}, {"Upper Key", "x"}, {"", "empty key"}};
  s.features["f.1"] = {false, true, {{"v.1", odd}}, {{"r.1", "/p\x01/\"q\"/\nx"}}};
  const std::string text = saved(r);
  EXPECT_NE(text.find("\"a.b\" = "), std::string::npos);
  const std::string before = modtest::dump(r.manager.selections);
  std::string error;
  ASSERT_TRUE(r.manager.load_state(&error)) << error;
  EXPECT_EQ(modtest::dump(r.manager.selections), before);
  EXPECT_EQ(r.manager.selections.at("pkg.with.dots").values.at("a.b"), odd);
}

TEST(StateFile, Reading) {
  struct Row {
    const char *what;
    std::string text;
    std::string selections;  // dump of what was read
  } rows[] = {
      {"version 1 skips features",
       "format_version = 1\n[[package]]\nid = \"old\"\nenabled = true\n"
       "[[feature]]\npackage_id = \"feat\"\nid = \"main\"\nenabled = true\n",
       "old on version=\n"},
      {"scalars of every kind",
       "format_version = 2\n[[package]]\nid = \"old\"\nvalues = {a = \"s\", b = true, c = 7, d = -12, e = false}\n",
       "old off version= a=s b=true c=7 d=-12 e=false\n"},
      {"mistyped enabled and version read as defaults",
       "format_version = 2\n[[package]]\nid = \"old\"\nenabled = 1\nversion = 3\n", "old off version=\n"},
      {"a feature without a package table",
       "format_version = 2\n[[feature]]\npackage_id = \"feat\"\nid = \"main\"\nenabled = false\n"
       "values = {level = 4}\nresources = {rom = \"/a\"}\n",
       "feat off version=\n  main off explicit level=4 | rom=/a\n"},
      {"an id twice: the later table wins",
       "format_version = 2\n[[package]]\nid = \"old\"\nenabled = true\nversion = \"1.0.0\"\nvalues = {a = \"1\"}\n"
       "[[package]]\nid = \"old\"\n",
       "old off version=\n"},
      {"features after a repeated package stay",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
       "[[package]]\nid = \"p\"\n[[package]]\nid = \"p\"\nversion = \"2.0.0\"\n",
       "p off version=2.0.0\n  f on explicit |\n"},
      {"a feature twice: the later wins",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nvalues = {x = 1}\n"
       "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = false\n",
       "p off version=\n  f off explicit |\n"},
      {"unknown keys ignored", "format_version = 2\nnote = \"hand edit\"\n[[package]]\nid = \"old\"\ncolour = 3\n",
       "old off version=\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ModsRoot r;
    r.manager.selections["stale"].enabled = true;  // emptied by every load
    EXPECT_EQ(load(r, row.text), "");
    EXPECT_EQ(modtest::dump(r.manager.selections), row.selections);
  }
  ModsRoot none;
  none.manager.selections["stale"].enabled = true;
  std::string error = "untouched";
  EXPECT_TRUE(none.manager.load_state(&error));  // no state.toml: an empty state
  EXPECT_TRUE(none.manager.selections.empty());
  EXPECT_EQ(error, "untouched");
}

TEST(StateFile, RefusedFiles) {
  struct Row {
    const char *what;
    std::string text;
    std::string message;  // after "<path>: "; a trailing '*' matches any rest
  } rows[] = {
      {"format 3", "format_version = 3\n", "unsupported state format_version"},
      {"format 0", "format_version = 0\n", "unsupported state format_version"},
      {"float value", "format_version = 2\n[[package]]\nid = \"old\"\n[package.values]\nlevel = 1.5\n",
       "state option values must be scalar"},
      {"array value", "format_version = 2\n[[package]]\nid = \"old\"\nvalues = {a = [1]}\n",
       "state option values must be scalar"},
      {"float feature value",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nvalues = {a = 1.5}\n",
       "state feature option values must be scalar"},
      {"package id", "format_version = 2\n[[package]]\nid = \"Old\"\n", "invalid state package id"},
      {"feature package id", "format_version = 2\n[[feature]]\npackage_id = \".p\"\nid = \"f\"\nenabled = true\n",
       "invalid state feature identity"},
      {"feature id", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"\"\nenabled = true\n",
       "invalid state feature identity"},
      {"resource id",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nresources = {\"R\" = \"/a\"}\n",
       "invalid state feature resource id"},
      {"resource path",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nresources = {r = 1}\n",
       "state feature resource paths must be strings"},
      {"feature without enabled", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\n", "*enabled*"},
      {"feature enabled mistyped", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = 1\n",
       "*feature[0].enabled must be true or false, not an integer"},
      {"no format_version", "[[package]]\nid = \"old\"\n", "*format_version*"},
      {"package is a table", "format_version = 2\n[package]\nid = \"old\"\n", "*package must be an array*"},
      {"values not a table", "format_version = 2\n[[package]]\nid = \"old\"\nvalues = 3\n", "*values must be a table*"},
      {"syntax error", "format_version = \n", "*"},
      {"a control byte", "format_version = 2\n[[package]]\nid = \"o\x01ld\"\n", "*control byte 0x01*"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ModsRoot r;
    const std::string error = load(r, row.text);
    const std::string prefix = state_path(r) + ": ";
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    const std::string message = error.substr(prefix.size());
    if (row.message.front() != '*') {
      EXPECT_EQ(message, row.message);
    } else {
      const std::string inner = row.message.substr(1, row.message.size() - (row.message.back() == '*' ? 2 : 1));
      EXPECT_NE(message.find(inner), std::string::npos) << message;
    }
    EXPECT_EQ(testsupport::read_text(state_path(r)), row.text);  // never rewritten
  }
}

// A selection of a package that is not installed keeps its package-level state through a save
// and a load, and applies again once the package is back.
TEST(StateFile, SelectionsOfPackagesNotInstalledSurviveAReinstall) {
  ModsRoot r;
  install_both(r);
  std::string error;
  ASSERT_TRUE(r.manager.set_option("old", "level", "42", &error)) << error;
  ASSERT_TRUE(r.manager.remove_version("old", "1.0.0", &error)) << error;
  r.manager.selections["old"].enabled = true;  // as a state file written before could hold
  ASSERT_TRUE(r.manager.set_feature_option("feat", "main", "level", "5", &error)) << error;
  fs::remove_all(r.version_dir("feat", "1.0.0"));  // removed by hand
  r.rescan();
  const std::string text = saved(r);
  EXPECT_NE(text.find("id = \"old\"\nenabled = true\n[package.values]\nlevel = \"42\"\n"), std::string::npos) << text;

  ModsRoot again;
  fs::copy_file(state_path(r), state_path(again));
  ASSERT_TRUE(again.manager.load_state(&error)) << error;
  install_both(again);
  EXPECT_TRUE(again.manager.feature_enabled("old", "legacy"));
  EXPECT_EQ(again.manager.feature_option_value("old", "legacy", "level"), "42");
  EXPECT_EQ(again.manager.feature_option_value("feat", "main", "level"), "5");
  // main was held for a value only; with feat gone it was written with its stored state (off).
  EXPECT_FALSE(again.manager.feature_enabled("feat", "main"));
}

// What a save killed halfway leaves (its process's temporary, partly written) goes with the next
// save; the temporary of a process still running stays.
TEST(StateFile, TemporariesOfSavesKilledHalfwayGoWithTheNextSave) {
  ModsRoot r;
  r.manager.selections["a"].enabled = true;
  const std::string text = saved(r);
  const auto temporary_of = [&](pid_t pid) { return r.root() / ("state.toml.tmp." + std::to_string(pid)); };
  const pid_t gone = fork();
  if (gone == 0) {
    testsupport::write_text(temporary_of(getpid()).string(), "format_version = 2\n\n[[pack");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t running = fork();
  if (running == 0) {
    testsupport::write_text(temporary_of(getpid()).string(), "format_version = 2\n");
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_TRUE(fs::exists(temporary_of(gone)));
  r.manager.selections["b"].enabled = true;  // a save that writes (an unchanged one writes nothing)
  EXPECT_NE(saved(r), text);
  EXPECT_FALSE(fs::exists(temporary_of(gone)));
  EXPECT_TRUE(fs::exists(temporary_of(running)));
  kill(running, SIGKILL);
  waitpid(running, &status, 0);
  close(ready[0]);
  close(ready[1]);
}

// Processes saving over one mods root at once (each start-up commits) write temporaries of their
// own: no save fails, and the file is whole after every rename.
TEST(StateFile, ProcessesSavingAtOnceNeverFail) {
  ModsRoot r;
  r.manager.selections["a"].enabled = true;
  const std::string text = saved(r);
  std::vector<pid_t> children;
  for (int k = 0; k < 4; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < 300; ++i)
        if (!r.manager.save_state(nullptr) || testsupport::read_text(state_path(r)) != text) _exit(1);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(testsupport::read_text(state_path(r)), text);
}

// A start-up commits every time: one that changes nothing writes nothing, so a mods folder that
// cannot be written (a read-only install) does not stop it.
TEST(StateFile, ACommitThatChangesNothingWritesNothing) {
  ModsRoot r;
  r.manager.selections["old"].enabled = true;
  const std::string text = saved(r);
  struct stat before {}, after {};
  ASSERT_EQ(stat(state_path(r).c_str(), &before), 0);
  fs::create_directory(temporary_path(r));  // any write would fail
  std::string error;
  EXPECT_TRUE(r.manager.save_state(&error)) << error;
  ASSERT_EQ(stat(state_path(r).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "state.toml was replaced";
  EXPECT_EQ(testsupport::read_text(state_path(r)), text);

  // No mods selected and no file: a save that cannot be written loses nothing.
  ModsRoot bare;
  fs::create_directory(temporary_path(bare));
  EXPECT_TRUE(bare.manager.save_state(&error)) << error;
  EXPECT_FALSE(fs::exists(state_path(bare)));
  // A selection that cannot be written still fails.
  bare.manager.selections["old"].enabled = true;
  EXPECT_FALSE(bare.manager.save_state(&error));
  EXPECT_EQ(error, "cannot write " + temporary_path(bare).string());
}

TEST(StateFile, FailedSavesKeepTheOldFile) {
  ModsRoot r;
  r.manager.selections["old"].enabled = true;
  const std::string old_text = saved(r);
  r.manager.selections["new"].enabled = true;
  std::string error;

  // The temporary file cannot be opened.
  fs::create_directory(temporary_path(r));
  EXPECT_FALSE(r.manager.save_state(&error));
  EXPECT_EQ(error, "cannot write " + temporary_path(r).string());
  EXPECT_EQ(testsupport::read_text(state_path(r)), old_text);
  fs::remove(temporary_path(r));

  // Writing fails (a full disk): the temporary goes.
  fs::create_symlink("/dev/full", temporary_path(r));
  EXPECT_FALSE(r.manager.save_state(&error));
  EXPECT_EQ(error, "cannot finish " + temporary_path(r).string());
  EXPECT_EQ(testsupport::read_text(state_path(r)), old_text);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_path(r))));

  // The rename fails: nothing is removed to try again.
  fs::remove(state_path(r));
  fs::create_directory(state_path(r));
  EXPECT_FALSE(r.manager.save_state(&error));
  EXPECT_EQ(error, "cannot publish state: " + std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_TRUE(fs::is_directory(state_path(r)));
  EXPECT_FALSE(fs::exists(temporary_path(r)));
  fs::remove(state_path(r));

  // A stale temporary file is truncated by the next save.
  testsupport::write_text(temporary_path(r).string(), std::string(4096, 'x'));
  ASSERT_TRUE(r.manager.save_state(&error)) << error;
  EXPECT_EQ(testsupport::read_text(state_path(r)),
            "format_version = 2\n\n[[package]]\nid = \"new\"\nenabled = true\n\n[[package]]\nid = \"old\"\nenabled = true\n");
  EXPECT_FALSE(fs::exists(temporary_path(r)));

  // The mods root is a plain file.
  testsupport::TempDir dir;
  testsupport::write_text(dir.file("mods"), "a file");
  ModPackageManager blocked(dir.file("mods"));
  EXPECT_FALSE(blocked.save_state(&error));
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
  EXPECT_EQ(testsupport::read_text(dir.file("mods")), "a file");

  // A missing root is created.
  ModPackageManager fresh(fs::path(dir.path()) / "a" / "b");
  ASSERT_TRUE(fresh.save_state(&error)) << error;
  EXPECT_EQ(testsupport::read_text(dir.path() + "/a/b/state.toml"), "format_version = 2\n");
}

}  // namespace
