// The setup host's toolchain over packs the tests make (bin/ scripts calling the real clang, or
// failing on demand), the system's own tools, ZIPs written by python3's zipfile, and downloads from
// a python3 HTTP server on 127.0.0.1 that counts the requests it answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/codegen_toolchain.h"
#include "app/ferrule_codegen_host.h"
#include "cdrom/psx_sha256.h"
#include "core/env_switches.h"
#include "platform/platform.h"
#include "tests/app/codegen_test_util.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace codegen_host;

namespace {

using namespace codegentest;

// What a pack's tools do.
struct PackSpec {
  // The defaults describe a healthy pack without a version file, so a test names just what
  // differs. Designated initializers must follow this order of declaration: {.link_fails = true,
  // .version = "1.0.14"} compiles, the reverse does not.
  bool clang = true, ld_lld = true, lld = false;
  bool cmake_fails = false;
  bool link_fails = false;  // clang answers --version but cannot build the probe
  std::string version;      // corbel-toolchain.json's version; empty: no file
};

// A pack whose tools hand on to the system's cmake and clang.
void make_pack(const std::string &root, const PackSpec &s) {
  // bin/cmake is written for any spec, and with cmake_fails it exits 1 whatever its arguments.
  // Mode 0755 matters: a script without the execute bit could not be started.
  put(root + "/bin/cmake", s.cmake_fails ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\nexec /usr/bin/cmake \"$@\"\n", 0755);
  // The --version line comes first and replaces the shell by exec, so with link_fails the script
  // still reports a version and exits 1 for any other call. That makes a pack that looks complete
  // until something is built with it.
  if (s.clang)
    put(root + "/bin/clang",
        std::string("#!/bin/sh\n[ \"$1\" = --version ] && exec /usr/bin/clang --version\n") +
            (s.link_fails ? "exit 1\n" : "exec /usr/bin/clang \"$@\"\n"),
        0755);
  if (s.ld_lld) put(root + "/bin/ld.lld", "#!/bin/sh\nexec /usr/bin/ld.lld \"$@\"\n", 0755);
  if (s.lld) put(root + "/bin/lld", "#!/bin/sh\nexec /usr/bin/lld \"$@\"\n", 0755);
  // The version goes into the JSON unescaped, so it must not contain a quote or a backslash. An
  // empty one writes nothing, and a file left from an earlier pack in the same folder stays.
  if (!s.version.empty()) put(root + "/corbel-toolchain.json", "{\n  \"name\": \"cmake-clang-v1\",\n  \"version\": \"" + s.version + "\"\n}\n");
}

// The entries of a ZIP python3's zipfile writes: name, content, mode; a link names its target.
struct ZipEntry {
  // Entries are filled by position as {name, content, mode, link}. When link is not empty,
  // make_zip ignores content and mode.
  std::string name, content;
  int mode = 0644;
  std::string link;
};

// Returns void because ASSERT_EQ needs that. A failure inside ends this function alone; the caller
// runs on, with the test marked as failed.
void make_zip(const std::string &zip, const std::vector<ZipEntry> &entries, const std::string &tmp) {
  std::string py = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
  // Writes a string as a Python bytes literal of numbers, so quotes, newlines and backslashes need
  // no escaping: "ab" becomes bytes([97,98,]), and the empty string bytes([]). The unsigned char
  // keeps bytes above 127 from turning negative, which bytes() rejects.
  auto lit = [](const std::string &s) {
    std::string o = "bytes([";
    for (unsigned char c : s) o += std::to_string(c) + ",";
    return o + "])";
  };
  for (const auto &e : entries) {
    // The name is handed to ZipInfo directly, so entries such as "../x" or an absolute path reach
    // the archive as they are given. The tests of escaping names depend on that.
    py += "i = zipfile.ZipInfo(" + lit(e.name) + ".decode())\n";
    if (!e.link.empty()) {
      // The upper 16 bits of external_attr hold the Unix mode. 0o120777 marks the entry as a
      // symbolic link, and the entry's data is then the link's target.
      py += "i.external_attr = (0o120777 << 16)\nz.writestr(i, " + lit(e.link) + ")\n";
    } else {
      // to_string prints the mode in decimal, which Python reads back as the same number: 0755 is
      // written as 493, and 0o100000 | 493 is 0o100755, a regular file with its execute bits.
      py += "i.external_attr = ((0o100000 | " + std::to_string(e.mode) + ") << 16)\nz.writestr(i, " + lit(e.content) +
            ")\n";
    }
  }
  // close() writes the ZIP's central directory; without it the archive could not be opened.
  py += "z.close()\n";
  put(tmp + "/mkzip.py", py);
  const std::string script = tmp + "/mkzip.py";
  const char *argv[] = {"python3", script.c_str(), zip.c_str(), nullptr};
  ASSERT_EQ(plat_run(argv, nullptr, 60000, nullptr, nullptr), 0);
}

// The files of a pack in a ZIP under prefix (which ends with "/" or is empty).
std::vector<ZipEntry> pack_entries(const std::string &prefix, const std::string &version) {
  // The prefix is simply joined on: "p/" gives "p/bin/cmake", while "p" would give "pbin/cmake".
  // The scripts carry mode 0755 in the archive, so extraction has to keep the modes for the
  // installed tools to run.
  std::vector<ZipEntry> e = {
      {prefix + "bin/cmake", "#!/bin/sh\nexec /usr/bin/cmake \"$@\"\n", 0755, ""},
      {prefix + "bin/clang", "#!/bin/sh\nexec /usr/bin/clang \"$@\"\n", 0755, ""},
      {prefix + "bin/ld.lld", "#!/bin/sh\nexec /usr/bin/ld.lld \"$@\"\n", 0755, ""},
  };
  if (!version.empty())
    e.push_back({prefix + "corbel-toolchain.json", "{\"version\": \"" + version + "\"}\n", 0644, ""});
  return e;
}

// Gives 64 lowercase digits for the 32 bytes. The buffer holds two digits and the terminating
// zero, and %02x keeps a leading zero, so the byte 10 becomes "0a".
std::string sha256_hex(const std::string &data) {
  uint8_t d[32];
  psx_sha256_compute(data.data(), data.size(), d);
  std::string out;
  char b[3];
  for (uint8_t x : d) {
    std::snprintf(b, sizeof b, "%02x", x);
    out += b;
  }
  return out;
}

// Every test runs in a private world: its own HOME, cache, project and PATH.
class Toolchain : public ::testing::Test {
 protected:
  void SetUp() override {
    // These variables are cleared before anything else so that settings of the machine running the
    // tests cannot choose a pack, a minimum version or a download address. Their former values are
    // not kept; just PATH, HOME and TMPDIR are saved for TearDown.
    for (const char *v :
         {"CORBEL_TOOLCHAIN_DIR", "FERRULE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "WREN_TOOLCHAIN_DIR", "CORBEL_DATA_HOME",
          "LOCALAPPDATA", "XDG_DATA_HOME", "CORBEL_TOOLCHAIN_MIN_VERSION", "CMAKE", "CMAKE_PREFIX_PATH",
          "CORBEL_TOOLCHAIN_SKIP_UPDATE", "CORBEL_PYTHON", "PSX_TOOLCHAIN_ASSET_URL", "PSX_TOOLCHAIN_ASSET_SHA256",
          "PSX_TOOLCHAIN_MEDIA_TYPE", "PSX_TOOLCHAIN_RELEASE_METADATA_URL", "PSX_TOOLCHAIN_RELEASE_PAGE_URL"})
      unsetenv(v);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    // An empty string stands for "was not set" here, and TearDown then unsets TMPDIR instead of
    // setting it to nothing.
    old_tmp_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("HOME", (t_.path() + "/home").c_str(), 1);
    // The folder's name matters. CacheBasesAndTheSharedCache shows that a cache path such as
    // /x/mine is passed over for new installs, whereas the install tests expect their folders
    // under cache_.
    cache_ = t_.path() + "/corbel-cache";
    setenv("CORBEL_TOOLCHAIN_CACHE", cache_.c_str(), 1);
    // The system's tools are on PATH unless a test takes them away (tools/ keeps what the host
    // starts besides them).
    tools_ = t_.path() + "/tools";
    fs::create_directories(tools_);
    // These are linked one by one so that PATH can be cut down to tools_ without losing them.
    // make_zip, for one, starts python3 by its bare name while the system toolchain is hidden. A
    // tool that is not found is left out, with no error here.
    for (const char *tool : {"curl", "bsdtar", "python3", "sh"}) {
      const std::string at = find(tool);
      if (!at.empty()) fs::create_symlink(at, tools_ + "/" + tool);
    }
    root_ = t_.path() + "/proj";
    // The two files have the names that kCfg gives for the project's game.toml and command-line
    // script; they and ORRERY_PROJECT_ROOT must be in place before restart() looks for the
    // project.
    put(root_ + "/game.toml", "[game]\nname = \"T\"\n");
    put(root_ + "/ferrule/ferrule_cli.py", "#!/usr/bin/env python3\n", 0755);
    fs::permissions(root_, fs::perms(0755));
    setenv("ORRERY_PROJECT_ROOT", root_.c_str(), 1);
    restart();
    // PSX_* variables are changed together with a psx_env_reset() throughout these tests. A test
    // that sets one itself needs the same call afterwards, before it queries the host.
    psx_env_reset();
  }
  // Forgets all host state, then finds the project again.
  void restart() {
    // The order counts: the reset drops the configuration as well, so it has to be stored again
    // before discovery. When an ASSERT fails here during SetUp, gtest skips the test's body but
    // still runs TearDown.
    reset_state();
    ASSERT_TRUE(store_config(&kCfg));
    ASSERT_TRUE(discover_project_root());
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    setenv("HOME", old_home_.c_str(), 1);
    if (old_tmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_tmp_.c_str(), 1);
    // XDG_DATA_HOME and CMAKE_PREFIX_PATH are not in this list; the tests that set them unset them
    // at their end. If such a test leaves early through an ASSERT, the next SetUp clears them.
    for (const char *v : {"ORRERY_PROJECT_ROOT", "CORBEL_TOOLCHAIN_CACHE", "CORBEL_TOOLCHAIN_DIR",
                          "CORBEL_TOOLCHAIN_MIN_VERSION", "CORBEL_TOOLCHAIN_SKIP_UPDATE", "PSX_TOOLCHAIN_ASSET_URL",
                          "PSX_TOOLCHAIN_ASSET_SHA256", "PSX_TOOLCHAIN_MEDIA_TYPE",
                          "PSX_TOOLCHAIN_RELEASE_METADATA_URL", "PSX_TOOLCHAIN_RELEASE_PAGE_URL"})
      unsetenv(v);
    psx_env_reset();
    reset_state();
  }
  // Looks in fixed folders instead of PATH, so the result is the same after a test has narrowed
  // PATH. Returns an empty string when no folder has an executable of that name.
  std::string find(const char *tool) {
    for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
      const std::string p = std::string(dir) + "/" + tool;
      if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
  }
  // PATH without cmake: only the tools the host starts besides the toolchain.
  void without_system_toolchain() { setenv("PATH", tools_.c_str(), 1); }
  // tools_ stays in front, so the process's PATH does not begin with /usr/bin. Readiness relies on
  // this to tell the process's PATH from the one composed for the children.
  void with_system_toolchain() { setenv("PATH", (tools_ + ":/usr/bin:/bin").c_str(), 1); }
  testsupport::TempDir t_;
  // The paths all lie inside the folder of t_, except for the three old_ values, which hold the
  // environment as it was before SetUp.
  std::string cache_, tools_, root_, old_path_, old_home_, old_tmp_;
};

// ---- versions and names --------------------------------------------------------------------------

TEST(ToolchainVersion, ComparesNumericComponents) {
  struct Case {
    const char *a, *b;
    int want;
  };
  // Components compare as numbers, so 1.2 is below 1.10 and 007 equals 7. A leading v or V is
  // dropped, and reading stops at the first text that is no number: "1.0.14 beta" equals "1.0.14",
  // and "vx1" equals an empty version. When one version runs out first it is the lower one, even
  // against a zero: 1.0.14 is below 1.0.14.0. A null pointer counts as empty.
  const Case cases[] = {
      {"v1.0.14", "1.0.14", 0},   {"1.0.14", "1.0.14.0", -1}, {"1.2", "1.10", -1},   {"1.10", "1.2", 1},
      {"1.0", "1.0.0", -1},       {nullptr, "", 0},           {"", "0", -1},         {"V2", "1.9.9", 1},
      {"1.0.14 beta", "1.0.14", 0}, {"1.0.15", "v1.0.14", 1}, {"vx1", "", 0},        {"007.1", "7.1", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + c.b);
    // The exact values -1, 0 and 1 are expected, not just the sign.
    EXPECT_EQ(version_cmp(c.a, c.b), c.want);
  }
}

TEST(ToolchainVersion, InstallTags) {
  struct Case {
    std::string version;
    // Tells a version that is absent from one that is present but empty; both lead to "offline".
    bool has;
    std::string want;
  };
  // The tag becomes a folder name in the cache. A slash must not survive, or "1.0.14 beta/2" would
  // name a nested folder; "latest" would collide with the link of that name, and ".." would name
  // the folder above the cache. Those names and the ones starting with a dot fall back to
  // "offline". Long versions are cut: 100 characters become 79.
  const Case cases[] = {
      {"1.0.14 beta/2", true, "1.0.14_beta_2"}, {"", false, "offline"}, {"latest", true, "offline"},
      {"..", true, "offline"},                  {".", true, "offline"}, {".hidden", true, "offline"},
      {"v1.0.15", true, "v1.0.15"},             {"", true, "offline"},  {std::string(100, 'a'), true, std::string(79, 'a')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(toolchain_install_tag(c.version, c.has), c.want);
  }
}

// ---- health and readiness --------------------------------------------------------------------------

TEST_F(Toolchain, HealthOfPacks) {
  struct Case {
    const char *name;
    PackSpec spec;
    int want;
  };
  // One linker is enough, either ld.lld or lld. In the last case clang still answers --version, so
  // the verdict 0 can come only from trying to build with it. The third possible result, -1, is
  // covered by AProbeThatCannotBeWrittenGivesNoVerdict.
  const Case cases[] = {
      {"complete", {}, 1},
      {"no clang", {.clang = false}, 0},
      {"lld only", {.ld_lld = false, .lld = true}, 1},
      {"no linker", {.ld_lld = false}, 0},
      {"cmake fails", {.cmake_fails = true}, 0},
      {"clang cannot link", {.link_fails = true}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name is the folder's name, so five of the six packs also have spaces in their
    // path.
    const std::string root = t_.path() + "/packs/" + c.name;
    make_pack(root, c.spec);
    EXPECT_EQ(toolchain_bin_is_healthy(root + "/bin"), c.want);
  }
}

TEST_F(Toolchain, Readiness) {
  struct Case {
    const char *name;
    const char *min;  // CORBEL_TOOLCHAIN_MIN_VERSION, null: unset
    std::string version;
    bool system;      // the system's tools on PATH
    int want;
    // Also decides whether the loop makes a pack at all, which is why it is true for packs that
    // are expected to be refused.
    bool from_pack;   // the active bin is the pack's
  };
  // The first and third rows enclose the default minimum: 1.0.14 passes it and 1.0.13 does not.
  // OFF, none and 0 switch the check off, so even a pack without a version file passes. While the
  // check is active a missing version counts as too old.
  const Case cases[] = {
      {"1.0.14 at the default minimum", nullptr, "1.0.14", false, 1, true},
      {"v1.0.14 at the default minimum", nullptr, "v1.0.14", false, 1, true},
      {"1.0.13 below it", nullptr, "1.0.13", false, 0, true},
      {"minimum OFF, no version", "OFF", "", false, 1, true},
      {"minimum none", "none", "0.1", false, 1, true},
      {"minimum 0", "0", "", false, 1, true},
      {"minimum 2.0 fails 1.0.14", "2.0", "1.0.14", false, 0, true},
      {"empty minimum is the default", "", "1.0.14", false, 1, true},
      {"no version fails an active check", nullptr, "", false, 0, true},
      {"the system toolchain with no pack", nullptr, "", true, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a version file from the previous case would remain, because make_pack writes
    // none for an empty version: "minimum OFF, no version" would run with 1.0.13 from the row
    // before it.
    fs::remove_all(cache_);
    if (c.min) setenv("CORBEL_TOOLCHAIN_MIN_VERSION", c.min, 1);
    else unsetenv("CORBEL_TOOLCHAIN_MIN_VERSION");
    if (c.system) with_system_toolchain();
    else without_system_toolchain();
    if (c.from_pack) make_pack(cache_ + "/latest", {.version = c.version});
    // Comes after the environment and the pack are set up, so that no answer from the previous
    // case is reused for this one.
    restart();
    EXPECT_EQ(host_toolchain_is_ready(), c.want);
    if (c.want) {
      EXPECT_EQ(toolchain_bin(), c.from_pack ? cache_ + "/latest/bin" : std::string("/usr/bin"));
      // Activated for the children only: PATH starts with the bin folder, the process's is untouched.
      EXPECT_EQ(toolchain_env("PATH").rfind(toolchain_bin() + ":", 0), 0u) << toolchain_env("PATH");
      // rfind with position 0 can match only at the very start, so it serves as a "starts with"
      // test; npos means that PATH does not begin with the bin folder.
      EXPECT_EQ(std::string(getenv("PATH")).rfind(toolchain_bin() + ":", 0), std::string::npos);
    }
    // A pack that is healthy but too old is never removed.
    if (c.from_pack) {
      EXPECT_TRUE(fs::exists(cache_ + "/latest/bin/cmake"));
    }
    // Being too old is not a repair: there is no note, even in the rows where the answer is 0.
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);
  }
}

TEST_F(Toolchain, TheSystemToolchainStaysReadyOnTheNextQueries) {
  // Its activation names /usr as the toolchain folder; the next query still judges /usr/bin as
  // the system's tools (no version file: cmake 3.25 or newer).
  with_system_toolchain();
  // There is deliberately no restart() between the rounds. The first one activates the system's
  // tools, and the later ones run with what that activation left in the host's state.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_EQ(toolchain_bin(), "/usr/bin");
    EXPECT_EQ(toolchain_env("CORBEL_TOOLCHAIN_DIR"), "/usr");
  }
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
}

TEST_F(Toolchain, ALegacyPackIsLinkedIntoTheSharedCache) {
  without_system_toolchain();
  // With the override gone, the cache folders are derived from XDG_DATA_HOME, which is where the
  // old pack lies.
  unsetenv("CORBEL_TOOLCHAIN_CACHE");
  setenv("XDG_DATA_HOME", (t_.path() + "/xdg").c_str(), 1);
  const std::string legacy = t_.path() + "/xdg/ferrule/toolchains/cmake-clang-v1/latest";
  make_pack(legacy, {.version = "1.0.14"});
  EXPECT_EQ(host_toolchain_is_ready(), 1);
  const std::string shared = t_.path() + "/xdg/corbel/toolchains/cmake-clang-v1/latest";
  // is_symlink looks at the link itself, while equivalent follows it, so together they show that
  // the pack was linked and not copied.
  EXPECT_TRUE(fs::is_symlink(shared));
  EXPECT_TRUE(fs::equivalent(shared, legacy));
  // The tools are named through the shared path, although the files lie in the legacy folder.
  EXPECT_EQ(toolchain_bin(), shared + "/bin");
  unsetenv("XDG_DATA_HOME");
}

TEST_F(Toolchain, ActivationGivesTheChildrenThePackAndItsPython) {
  without_system_toolchain();
  setenv("CMAKE_PREFIX_PATH", "/opt/x", 1);
  make_pack(cache_ + "/latest", {.version = "1.0.14"});
  put(cache_ + "/latest/python/bin/python3", "#!/bin/sh\n", 0755);
  ASSERT_EQ(host_toolchain_is_ready(), 1);
  const std::string root = cache_ + "/latest";
  // The pack's Python folder comes first, then its tools, then the PATH of the process, so a child
  // finds the pack's own python3 before the one linked in tools_.
  EXPECT_EQ(toolchain_env("PATH"), root + "/python/bin:" + root + "/bin:" + tools_);
  EXPECT_EQ(toolchain_env("CORBEL_PYTHON"), root + "/python/bin/python3");
  EXPECT_EQ(toolchain_env("CORBEL_TOOLCHAIN_DIR"), root);
  EXPECT_EQ(toolchain_env("ZLIB_ROOT"), root);
  EXPECT_EQ(toolchain_env("CMAKE_PREFIX_PATH"), root + ":/opt/x");
  // Activating again composes from the process's values, not from the last activation.
  ASSERT_EQ(toolchain_reactivate(), 1);
  // Composing from the last activation's value would have put the root in twice, as
  // root:root:/opt/x.
  EXPECT_EQ(toolchain_env("CMAKE_PREFIX_PATH"), root + ":/opt/x");
  EXPECT_EQ(toolchain_env("PATH"), root + "/python/bin:" + root + "/bin:" + tools_);
  EXPECT_EQ(getenv("CORBEL_TOOLCHAIN_DIR"), nullptr);
  // A pack without an interpreter, already named in the prefix path: nothing of the first stays.
  const std::string other = t_.path() + "/other";
  make_pack(other, {.version = "1.0.14"});
  setenv("CMAKE_PREFIX_PATH", ("/opt/x:" + other).c_str(), 1);
  // cache_/latest still holds a working pack at this point, so the checks below also show that the
  // folder named by CORBEL_TOOLCHAIN_DIR takes precedence over the cache.
  setenv("CORBEL_TOOLCHAIN_DIR", other.c_str(), 1);
  ASSERT_EQ(toolchain_reactivate(), 1);
  EXPECT_EQ(toolchain_bin(), other + "/bin");
  // The first pack had set this to its own python3. A value left over would send the children to
  // an interpreter of a pack that is no longer active.
  EXPECT_EQ(toolchain_env("CORBEL_PYTHON"), "");
  // The pack is already in the list, so it is neither added a second time nor moved to the front.
  EXPECT_EQ(toolchain_env("CMAKE_PREFIX_PATH"), "/opt/x:" + other);
  unsetenv("CMAKE_PREFIX_PATH");
}

TEST_F(Toolchain, ADanglingLatestIsHealedWithTheNote) {
  with_system_toolchain();
  make_pack(t_.path() + "/gone", {.version = "1.0.14"});
  fs::create_directories(cache_);
  // The link is made while its target exists, and the target is removed afterwards, which leaves
  // cache_/latest pointing at nothing.
  fs::create_directory_symlink(t_.path() + "/gone", cache_ + "/latest");
  fs::remove_all(t_.path() + "/gone");
  EXPECT_EQ(host_toolchain_is_ready(), 1);  // the system's tools take over
  // exists() would not do here: it follows the link and is false for a dangling one whether or not
  // the link was removed.
  EXPECT_FALSE(fs::is_symlink(cache_ + "/latest"));
  ASSERT_NE(host_toolchain_repair_note(), nullptr);
  EXPECT_STREQ(host_toolchain_repair_note(), kRepairNoteHealed);
  EXPECT_EQ(toolchain_bin(), "/usr/bin");
}

TEST_F(Toolchain, AFailingPackInTheCacheIsSetAsideOnce) {
  without_system_toolchain();
  // The folder is named after a version, so it is renamed with ".broken" and its files stay. A
  // failing "latest", further down, is deleted instead.
  make_pack(cache_ + "/1.0.14", {.link_fails = true, .version = "1.0.14"});
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_FALSE(fs::exists(cache_ + "/1.0.14"));
  EXPECT_TRUE(fs::exists(cache_ + "/1.0.14.broken/bin/cmake"));
  EXPECT_FALSE(fs::exists(cache_ + "/1.0.14.broken.broken"));  // a set-aside pack is not picked up again
  ASSERT_NE(host_toolchain_repair_note(), nullptr);
  EXPECT_STREQ(host_toolchain_repair_note(), kRepairNoteDiscarded);
  // A failing "latest" is removed.
  make_pack(cache_ + "/latest", {.link_fails = true, .version = "1.0.14"});
  // The renamed pack is still in the cache during this second query. The answer stays 0 because it
  // is not considered again.
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_FALSE(fs::exists(cache_ + "/latest"));
}

TEST_F(Toolchain, PacksOutsideTheCachesAreLeftAlone) {
  with_system_toolchain();
  // The pack lies beside cache_, not in it. Being named by CORBEL_TOOLCHAIN_DIR makes it a
  // candidate, but does not allow the host to rename or delete it when it fails.
  const std::string mine = t_.path() + "/my-pack";
  make_pack(mine, {.link_fails = true, .version = "1.0.14"});
  setenv("CORBEL_TOOLCHAIN_DIR", mine.c_str(), 1);
  EXPECT_EQ(host_toolchain_is_ready(), 1);  // not used: the system's tools are
  EXPECT_EQ(toolchain_bin(), "/usr/bin");
  EXPECT_TRUE(fs::exists(mine + "/bin/cmake"));
  EXPECT_FALSE(fs::exists(mine + ".broken"));
  // A failing system toolchain (a cmake first on PATH that fails) is not touched either.
  const std::string fake = t_.path() + "/fake-usr";
  make_pack(fake, {.cmake_fails = true});
  unsetenv("CORBEL_TOOLCHAIN_DIR");
  // tools_ has no cmake, so the failing one is the only one on PATH, and cache_ holds no pack to
  // fall back on. Hence the answer 0.
  setenv("PATH", (fake + "/bin:" + tools_).c_str(), 1);
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_TRUE(fs::exists(fake + "/bin/cmake"));
  EXPECT_FALSE(fs::exists(fake + ".broken"));
}

TEST_F(Toolchain, AProbeThatCannotBeWrittenGivesNoVerdict) {
  without_system_toolchain();
  make_pack(cache_ + "/1.0.14", {.version = "1.0.14"});
  setenv("TMPDIR", (t_.path() + "/no-such-folder").c_str(), 1);
  // -1 is kept apart from 0 because a failed probe file says nothing about the pack. Treating it
  // as a failure would set a working pack aside just because the temporary folder is missing.
  EXPECT_EQ(toolchain_bin_is_healthy(cache_ + "/1.0.14/bin"), -1);
  EXPECT_EQ(host_toolchain_is_ready(), 0);
  EXPECT_TRUE(fs::exists(cache_ + "/1.0.14/bin/cmake"));
  EXPECT_EQ(host_toolchain_repair_note(), nullptr);
}

TEST_F(Toolchain, TheProbeLeavesNothingInTheTemporaryFolder) {
  const std::string tmp = t_.path() + "/tmp";
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  make_pack(cache_ + "/p", {});
  EXPECT_EQ(toolchain_bin_is_healthy(cache_ + "/p/bin"), 1);
  // The pack is under cache_, outside this folder, so whatever were found here would come from the
  // health check.
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(Toolchain, CacheBasesAndTheSharedCache) {
  setenv("CORBEL_TOOLCHAIN_CACHE", "/x/mine", 1);
  setenv("XDG_DATA_HOME", "/xdg", 1);
  // None of these folders is created, so the list is built from the variables alone, without
  // asking whether a folder exists. The order is the explicit cache, then the shared and legacy
  // folders under XDG_DATA_HOME, then the same pair under HOME.
  const auto bases = collect_toolchain_cache_bases();
  const std::vector<std::string> want = {"/x/mine", "/xdg/corbel/toolchains/cmake-clang-v1",
                                         "/xdg/ferrule/toolchains/cmake-clang-v1",
                                         t_.path() + "/home/.local/share/corbel/toolchains/cmake-clang-v1",
                                         t_.path() + "/home/.local/share/ferrule/toolchains/cmake-clang-v1"};
  EXPECT_EQ(bases, want);
  // A cache path without the word still gets new installs in the first base that has it.
  EXPECT_EQ(shared_toolchain_cache(), "/xdg/corbel/toolchains/cmake-clang-v1");
  unsetenv("XDG_DATA_HOME");
}

// ---- installation from a ZIP --------------------------------------------------------------------------

struct InstallRun {
  int ok = 0;
  std::string msg;
};

class ToolchainInstall : public Toolchain {
 protected:
  InstallRun install(const std::vector<ZipEntry> &entries) {
    const std::string zip = t_.path() + "/pack.zip";
    // A failure in make_zip does not stop this function, so an archive left from the previous call
    // would be installed in its place.
    fs::remove(zip);
    make_zip(zip, entries, t_.path());
    InstallRun r;
    char msg[512] = "";
    // The message starts out empty, so an empty r.msg means that the host wrote none.
    r.ok = host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, msg, sizeof msg);
    r.msg = msg;
    return r;
  }
};

TEST_F(ToolchainInstall, OneTopLevelFolderInstallsAndLinks) {
  without_system_toolchain();
  const InstallRun r = install(pack_entries("cmake-clang-v1/", "1.0.14"));
  ASSERT_EQ(r.ok, 1) << r.msg;
  EXPECT_TRUE(fs::is_regular_file(cache_ + "/1.0.14/bin/cmake"));
  EXPECT_TRUE(fs::is_symlink(cache_ + "/latest"));
  EXPECT_TRUE(fs::equivalent(cache_ + "/latest", cache_ + "/1.0.14"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/toolchain"));
  // The file is read through the project's link, so it lies in the installed pack. It names the
  // versioned folder, not "latest", and ends with a newline.
  EXPECT_EQ(slurp(root_ + "/toolchain/.ferrule-bin"), cache_ + "/1.0.14/bin\n");
  // The archive is unpacked in this folder inside the cache; it must be gone after success as well
  // as after failure.
  EXPECT_FALSE(fs::exists(cache_ + "/.staging-host"));
  EXPECT_EQ(toolchain_cli_bin(), cache_ + "/1.0.14/bin");
  EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(ToolchainInstall, LayoutsAndTags) {
  without_system_toolchain();
  struct Case {
    const char *name;
    std::vector<ZipEntry> entries;
    int ok;
    std::string msg_or_folder;  // the message on failure, the install folder on success
  };
  // cmake may lie at the top or one folder down. At "a/b/bin/cmake" the archive does contain it,
  // but it is not found after extraction, hence a different message from the archive that has no
  // bin/cmake at all. The remaining rows carry the tag rules through a real install, with ".."
  // ending up in "offline".
  const std::vector<Case> cases = {
      {"pack at the top", pack_entries("", "1.0.14"), 1, "1.0.14"},
      {"two folders deep", pack_entries("a/b/", "1.0.14"), 0, "Extracted toolchain but cmake was not found."},
      {"no cmake", {{"a/readme.txt", "x", 0644, ""}}, 0, "Toolchain zip missing bin/cmake."},
      {"version with a space and a slash", pack_entries("p/", "1.0.14 beta/2"), 1, "1.0.14_beta_2"},
      {"no version", pack_entries("p/", ""), 1, "offline"},
      {"version latest", pack_entries("p/", "latest"), 1, "offline"},
      {"version ..", pack_entries("p/", ".."), 1, "offline"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_);
    // root_/toolchain may be a link whose target went with the cache. remove_all deletes the link
    // itself and does not follow it.
    fs::remove_all(root_ + "/toolchain");
    restart();
    // Some of these packs have no version, or one that is no number; switching the minimum off
    // leaves the layout and the tag as the only things tested.
    setenv("CORBEL_TOOLCHAIN_MIN_VERSION", "off", 1);
    const InstallRun r = install(c.entries);
    EXPECT_EQ(r.ok, c.ok) << r.msg;
    if (c.ok) {
      EXPECT_TRUE(fs::is_regular_file(cache_ + "/" + c.msg_or_folder + "/bin/cmake"));
      // If ".." were taken as the folder name, the install would replace cache_/.., which is the
      // test's whole folder with the project in it.
      EXPECT_TRUE(fs::exists(root_ + "/game.toml"));  // nothing above the cache went
    } else {
      EXPECT_EQ(r.msg, c.msg_or_folder);
      EXPECT_FALSE(fs::exists(cache_ + "/.staging-host"));
      EXPECT_FALSE(fs::exists(cache_ + "/latest"));
    }
  }
}

TEST_F(ToolchainInstall, NothingIsWrittenOutsideTheStaging) {
  without_system_toolchain();
  const std::string outside = t_.path() + "/outside";
  fs::create_directories(outside);
  struct Case {
    const char *name;
    std::vector<ZipEntry> extra;
    int installs;  // an absolute name is taken as relative, inside the staging folder
  };
  // The paths are counted from cache_/.staging-host. Both "../x" and "p/../../x" lead to cache_/x.
  // The relative link in p/lib climbs through p, the staging folder and cache_ to the test's
  // folder, and so reaches outside.
  const std::vector<Case> cases = {
      {"a name with ..", {{"../x", "escaped", 0644, ""}, {"p/../../x", "escaped", 0644, ""}}, 0},
      {"an absolute name", {{outside + "/abs", "escaped", 0644, ""}}, 1},
      {"a link leading out, then a write through it",
       {{"p/bin/out", "", 0777, outside}, {"p/bin/out/through", "escaped", 0644, ""}}, 0},
      {"a relative link leading out", {{"p/lib/up", "", 0777, "../../../../outside"}}, 0},
      {"an absolute link", {{"p/lib/abs", "", 0777, "/etc"}}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_);
    std::vector<ZipEntry> entries = pack_entries("p/", "1.0.14");
    // The extra entries follow a complete, valid pack, so a refusal is due to them alone, and it
    // has to discard the good files that came before them.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    const InstallRun r = install(entries);
    EXPECT_EQ(r.ok, c.installs) << r.msg;
    // Checked for the absolute name too: that install succeeds, but its file must not appear here.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(cache_ + "/x"));
    EXPECT_FALSE(fs::exists(t_.path() + "/x"));
    EXPECT_EQ(fs::exists(cache_ + "/1.0.14"), c.installs == 1);
    EXPECT_FALSE(fs::exists(cache_ + "/.staging-host"));
  }
}

TEST_F(ToolchainInstall, ANewVersionRemovesOlderInstalls) {
  without_system_toolchain();
  make_pack(cache_ + "/1.0.13", {.version = "1.0.13"});
  make_pack(cache_ + "/offline", {});
  // A name beginning with a dot is not an install tag, so this folder has to survive the removal
  // of the older installs.
  put(cache_ + "/.keep/file", "kept");
  const InstallRun r = install(pack_entries("p/", "1.0.14"));
  ASSERT_EQ(r.ok, 1) << r.msg;
  EXPECT_FALSE(fs::exists(cache_ + "/1.0.13"));
  EXPECT_FALSE(fs::exists(cache_ + "/offline"));
  EXPECT_TRUE(fs::exists(cache_ + "/.keep/file"));
  EXPECT_TRUE(fs::exists(cache_ + "/latest/bin/cmake"));
  EXPECT_TRUE(fs::exists(cache_ + "/1.0.14/bin/cmake"));
}

// ---- downloads and the release queries ---------------------------------------------------------------

// A python3 HTTP server on 127.0.0.1: the asset at /asset.zip, the metadata at /api/latest (only
// with the Accept header "application/test+json"), the release page /releases/latest redirecting
// to /releases/tag/v1.0.15?x=1. Every request it answers adds a line to the count file.
const char *const kServer = R"(import http.server, sys
asset, count = sys.argv[1], sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def answer(self, body):
        with open(count, "a") as f: f.write(self.path + "\n")
        if self.path == "/asset.zip":
            data = open(asset, "rb").read()
            self.send_response(200); self.send_header("Content-Length", str(len(data))); self.end_headers()
            if body: self.wfile.write(data)
        elif self.path == "/api/latest" and self.headers.get("Accept") == "application/test+json":
            data = b'{"url": "x", "tag_name": "v1.0.16", "name": "y"}'
            self.send_response(200); self.send_header("Content-Length", str(len(data))); self.end_headers()
            if body: self.wfile.write(data)
        elif self.path == "/releases/latest":
            self.send_response(302); self.send_header("Location", "/releases/tag/v1.0.15?x=1")
            self.send_header("Content-Length", "0"); self.end_headers()
        elif self.path.startswith("/releases/tag/"):
            self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
        else:
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers()
    def do_GET(self): self.answer(True)
    def do_HEAD(self): self.answer(False)
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

class ToolchainDownload : public Toolchain {
 protected:
  void SetUp() override {
    // The base class comes first: it creates the environment and fills tools_ and root_ before the
    // archive is made and the server is started.
    Toolchain::SetUp();
    zip_ = t_.path() + "/served.zip";
    make_zip(zip_, pack_entries("cmake-clang-v1/", "1.0.15"), t_.path());
    count_ = t_.path() + "/requests.txt";
    put(t_.path() + "/server.py", kServer);
    const std::string py = find("python3"), script = t_.path() + "/server.py";
    const char *argv[] = {py.c_str(), script.c_str(), zip_.c_str(), count_.c_str(), nullptr};
    plat_process_opts opts{};
    // The server binds to port 0, so the system picks a free port, and its printed first line is
    // the only way to learn which one.
    opts.capture_stdout = 1;
    char err[256];
    server_ = plat_process_start(argv, &opts, err, sizeof err);
    ASSERT_NE(server_, nullptr) << err;
    std::string line;
    char buf[64];
    long n;
    // A read may return part of the line, so the pieces are collected up to the newline; a result
    // of 0 or less ends the wait. The server prints after it has bound its socket, so it can be
    // reached as soon as the line is here.
    while (line.find('\n') == std::string::npos && (n = plat_process_read(server_, buf, sizeof buf, 30000)) > 0)
      line.append(buf, static_cast<size_t>(n));
    base_ = "http://127.0.0.1:" + line.substr(0, line.find('\n'));
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp failed, and server_ is null if the process did not
    // start.
    if (server_) plat_process_free(server_);
    Toolchain::TearDown();
  }
  // The server appends its line before it sends the answer, so the count is complete once the host
  // has its reply. It reopens the file for every request, so deleting the file sets the count back
  // to 0. A redirect that is followed counts as two requests.
  int requests() {
    std::ifstream f(count_);
    int n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
  }
  void configure(const std::string &digest) {
    setenv("PSX_TOOLCHAIN_ASSET_URL", (base_ + "/asset.zip").c_str(), 1);
    // An empty digest leaves the variable as it is, so a caller that wants none has to unset it
    // first.
    if (!digest.empty()) setenv("PSX_TOOLCHAIN_ASSET_SHA256", digest.c_str(), 1);
    psx_env_reset();
  }
  std::string zip_, count_, base_;
  plat_process *server_ = nullptr;
};

TEST_F(ToolchainDownload, OnlyAMatchingDigestInstalls) {
  without_system_toolchain();
  struct Case {
    const char *name;
    std::string digest;
    int ok;
    int requests;
    const char *msg;
  };
  const std::string good = sha256_hex(slurp(zip_));
  std::string upper = good;
  // The cast matters because toupper is undefined for negative values. Digits stay as they are, so
  // just a to f change.
  for (char &c : upper) c = static_cast<char>(std::toupper((unsigned char)c));
  // The request counts separate the two refusals: without a digest nothing is fetched, while a
  // wrong one is noticed only after the single download.
  const std::vector<Case> cases = {
      {"no digest: no request", "", 0, 0,
       "No SHA-256 of the toolchain download is configured (PSX_TOOLCHAIN_ASSET_SHA256): nothing is downloaded."},
      {"wrong digest", std::string(64, '0'), 0, 1,
       "The downloaded toolchain does not match the configured SHA-256 (PSX_TOOLCHAIN_ASSET_SHA256); it was not "
       "installed."},
      {"good digest", good, 1, 1, ""},
      {"good digest in capitals", upper, 1, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_);
    fs::remove(count_);
    unsetenv("PSX_TOOLCHAIN_ASSET_SHA256");
    configure(c.digest);
    restart();
    // c is a reference into the vector, so the subtraction gives its index: "tmp-0" for the first
    // case. With a folder for each case, the check for emptiness below concerns that case alone.
    const std::string tmp = t_.path() + "/tmp-" + std::to_string(&c - cases.data());
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    char msg[512] = "";
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, msg, sizeof msg), c.ok) << msg;
    EXPECT_EQ(std::string(msg), c.msg);
    EXPECT_EQ(requests(), c.requests);
    EXPECT_EQ(fs::exists(cache_ + "/1.0.15/bin/cmake"), c.ok == 1);
    EXPECT_TRUE(fs::is_empty(tmp));  // the download folder went on every way out
  }
}

TEST_F(ToolchainDownload, AddressesMustBeConfiguredAndSafe) {
  struct Case {
    const char *url;
    const char *msg;
  };
  const Case cases[] = {
      {nullptr, "No toolchain download address is configured (PSX_TOOLCHAIN_ASSET_URL)."},
      {"http://example.invalid/a.zip",
       "The toolchain download address must use https (PSX_TOOLCHAIN_ASSET_URL): http://example.invalid/a.zip"},
      {"file:///etc/passwd", "The toolchain download address must use https (PSX_TOOLCHAIN_ASSET_URL): file:///etc/passwd"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url ? c.url : "(unset)");
    if (c.url) setenv("PSX_TOOLCHAIN_ASSET_URL", c.url, 1);
    else unsetenv("PSX_TOOLCHAIN_ASSET_URL");
    // A digest in the right form is set so that its absence cannot be the reason for the refusal.
    setenv("PSX_TOOLCHAIN_ASSET_SHA256", std::string(64, 'a').c_str(), 1);
    psx_env_reset();
    char msg[512] = "";
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, c.msg);
  }
  EXPECT_EQ(requests(), 0);
}

TEST_F(ToolchainDownload, RemoteVersionAndTheUpdateQuery) {
  without_system_toolchain();
  make_pack(cache_ + "/latest", {.version = "1.0.14"});
  // Starts with a value so that the check below proves the host empties the buffer when it has no
  // answer.
  char buf[64] = "x";
  // Nothing configured: no query at all.
  EXPECT_EQ(host_remote_toolchain_version(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  char local[64], remote[64];
  EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
  EXPECT_EQ(requests(), 0);
  // The release page's final address names the tag.
  setenv("PSX_TOOLCHAIN_RELEASE_PAGE_URL", (base_ + "/releases/latest").c_str(), 1);
  psx_env_reset();
  EXPECT_EQ(host_remote_toolchain_version(buf, sizeof buf), 1);
  // The server redirects /releases/latest to /releases/tag/v1.0.15?x=1; the tag is the last part
  // of that path, without the query.
  EXPECT_STREQ(buf, "v1.0.15");
  EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
  // The local version comes as it stands in the pack's file and the remote one keeps its v; the
  // comparison ignores that letter.
  EXPECT_STREQ(local, "1.0.14");
  EXPECT_STREQ(remote, "v1.0.15");
  // The metadata's tag_name comes first when the media type is configured.
  setenv("PSX_TOOLCHAIN_RELEASE_METADATA_URL", (base_ + "/api/latest").c_str(), 1);
  setenv("PSX_TOOLCHAIN_MEDIA_TYPE", "application/test+json", 1);
  psx_env_reset();
  EXPECT_EQ(host_remote_toolchain_version(buf, sizeof buf), 1);
  // The release page is still configured and would give v1.0.15. The server answers 404 on this
  // path without the configured Accept header, so this value also shows that the header was sent.
  EXPECT_STREQ(buf, "v1.0.16");
  // Skipping updates sends nothing.
  fs::remove(count_);
  // The release addresses stay configured, so the missing requests are due to this switch.
  setenv("CORBEL_TOOLCHAIN_SKIP_UPDATE", "1", 1);
  EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
  EXPECT_STREQ(remote, "");
  EXPECT_EQ(requests(), 0);
}

TEST_F(ToolchainDownload, TheToolchainStepByMode) {
  without_system_toolchain();
  configure(sha256_hex(slurp(zip_)));
  char msg[512] = "";
  // Mode 0 never downloads.
  EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, msg, sizeof msg, nullptr, nullptr), 0);
  // The address and digest are already configured at this point, so it is the mode that prevents
  // the download, not missing settings.
  EXPECT_STREQ(msg,
               "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
               "CORBEL_TOOLCHAIN_DIR.");
  EXPECT_EQ(requests(), 0);
  // Mode 1 downloads when nothing else works.
  std::vector<std::string> texts;
  // The lambda captures nothing, so it can convert to a plain function pointer; the list reaches
  // it through ctx.
  auto cb = [](void *ctx, float, const char *text) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(text ? text : "");
  };
  EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, msg, sizeof msg, cb, &texts), 1) << msg;
  EXPECT_EQ(requests(), 1);
  // After an install the active folder is the versioned one, not the "latest" link.
  EXPECT_EQ(toolchain_bin(), cache_ + "/1.0.15/bin");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Downloading latest portable cmake/clang\xE2\x80\xA6"), texts.end());
  // Ready now: mode 1 asks nothing more.
  EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, msg, sizeof msg, nullptr, nullptr), 1);
  EXPECT_EQ(requests(), 1);
  // Mode 2 reinstalls from a given ZIP without a download.
  const std::string own = t_.path() + "/own.zip";
  make_zip(own, pack_entries("q/", "1.0.16"), t_.path());
  EXPECT_EQ(host_ensure_toolchain_with_progress(2, own.c_str(), msg, sizeof msg, nullptr, nullptr), 1) << msg;
  // The count is still 1, although the download settings remain in force: the given ZIP is used
  // instead of the configured address.
  EXPECT_EQ(requests(), 1);
  EXPECT_TRUE(fs::exists(cache_ + "/1.0.16/bin/cmake"));
  EXPECT_FALSE(fs::exists(cache_ + "/1.0.15"));
  // The project's link follows the new install rather than dangling at the removed one.
  EXPECT_TRUE(fs::equivalent(root_ + "/toolchain", cache_ + "/1.0.16"));
}

}  // namespace
