// The sidecars rom.cfg, disc.cfg and bios.cfg: their folders (through a probe program copied into
// a folder of its own, which is then the executable's), the multi-disc form and its limits, the
// path limit of one write, a cut write, and the host's persistence callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "setup_fixture.h"

using namespace launcher_test;
namespace fs = std::filesystem;

namespace {

bool exists(const std::string &p) { return fs::exists(p); }

// Runs the probe from folder exe_dir with working folder cwd.
int run_probe(const std::string &exe_dir, const std::string &cwd, std::vector<std::string> args) {
  const std::string exe = exe_dir + "/sidecar_probe";
  if (!fs::exists(exe))
    fs::copy_file(SIDECAR_PROBE, exe);
  std::vector<const char *> argv = {exe.c_str()};
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  plat_process_opts opts{};
  opts.cwd = cwd.c_str();
  char *out = nullptr;
  size_t len = 0;
  const int status = plat_run(argv.data(), &opts, 60000, &out, &len);
  std::free(out);
  return status;
}

// A folder of exactly len characters under base, made of components of at most 200 characters.
std::string folder_of_length(const std::string &base, size_t len) {
  std::string p = base;
  while (p.size() < len) {
    const size_t k = std::min<size_t>(200, len - p.size() - 1);
    p += "/" + std::string(k, 'd');
    fs::create_directories(p);
  }
  return p;
}

struct Persisted {
  int calls = 0;
  std::vector<std::string> paths;
  std::string game, bios;
};
Persisted *g_persisted;

int32_t persist_setup(void *user, const char *game, const char *bios) {
  EXPECT_EQ(user, g_persisted);
  ++g_persisted->calls;
  g_persisted->game = game;
  g_persisted->bios = bios;
  return 7;
}

int32_t persist_discs(void *user, const char *const *paths, int32_t count, const char *bios) {
  EXPECT_EQ(user, g_persisted);
  ++g_persisted->calls;
  g_persisted->paths.assign(paths, paths + count);
  g_persisted->bios = bios;
  return 9;
}

}  // namespace

TEST(LauncherSidecars, WrittenInTheWorkingExecutableAndRelaunchFolders) {
  testsupport::TempDir exe, work, relaunch;
  for (const auto *d : {&exe, &work, &relaunch})
    testsupport::write_text(d->file("bios.cfg"), "/stale/bios.bin\n");
  ASSERT_EQ(run_probe(exe.path(), work.path(), {"rom=/g/game.cue", "relaunch=" + relaunch.file("ferrule")}), 0);
  for (const auto *d : {&exe, &work, &relaunch}) {
    SCOPED_TRACE(d->path());
    EXPECT_EQ(testsupport::read_text(d->file("rom.cfg")), "/g/game.cue\n");
    EXPECT_EQ(testsupport::read_text(d->file("disc.cfg")), "/g/game.cue\n");
    EXPECT_FALSE(exists(d->file("bios.cfg"))) << "a cleared BIOS deletes bios.cfg everywhere";
  }
  // Without a relaunch executable only two folders are written.
  ASSERT_EQ(run_probe(exe.path(), work.path(), {"rom=/g/other.cue", "bios=/b/scph1001.bin"}), 0);
  for (const auto *d : {&exe, &work}) {
    EXPECT_EQ(testsupport::read_text(d->file("rom.cfg")), "/g/other.cue\n");
    EXPECT_EQ(testsupport::read_text(d->file("bios.cfg")), "/b/scph1001.bin\n");
  }
  EXPECT_EQ(testsupport::read_text(relaunch.file("rom.cfg")), "/g/game.cue\n");
  EXPECT_FALSE(exists(relaunch.file("bios.cfg")));
  // A BIOS that is not offered is not kept either.
  ASSERT_EQ(run_probe(exe.path(), work.path(), {"rom=/g/other.cue", "bios=/b/scph1001.bin", "no-bios-choice"}), 0);
  EXPECT_FALSE(exists(exe.file("bios.cfg")));
  EXPECT_FALSE(exists(work.file("bios.cfg")));
}

TEST(LauncherSidecars, MultiDiscListOneLinePerSlot) {
  CwdInTemp cwd;
  const std::string a = cwd.file("Game (Disc 1).cue"), c = cwd.file("Game (Disc 3).cue");
  testsupport::write_text(a, "FILE");
  const LatticeLauncherCDiscEntry roster[] = {{1, nullptr, a.c_str()}, {2, nullptr, nullptr}, {3, nullptr, c.c_str()}};
  Persisted persisted;
  g_persisted = &persisted;
  LatticeLauncherCGameInfo g = product_info();
  g.persist_discs = persist_discs;
  g.persist_setup = persist_setup;
  g.setup_user_data = &persisted;
  Model md(valid_settings(), g);
  LauncherModel &m = md.m;
  // The host's roster as the model keeps it, with a middle slot that has no default path.
  m.disc_roster = roster;
  m.disc_count = 3;
  launcher_model_set_rom(&m, a.c_str());
  EXPECT_EQ(lm_persist_setup_sidecars(&m), 9);
  EXPECT_EQ(testsupport::read_text(cwd.file("disc.cfg")), a + "\n\n" + c + "\n");
  EXPECT_EQ(testsupport::read_text(cwd.file("rom.cfg")), a + "\n");
  EXPECT_EQ(persisted.calls, 1);
  EXPECT_EQ(persisted.paths, (std::vector<std::string>{a, "", c}));
  EXPECT_EQ(persisted.bios, "");

  // A list no slot of which opens falls back to the game file.
  std::remove(a.c_str());
  lm_persist_setup_sidecars(&m);
  EXPECT_EQ(testsupport::read_text(cwd.file("disc.cfg")), a + "\n");
  testsupport::write_text(a, "FILE");
  // So does one past 4159 characters (only the host's default paths can be that long).
  const std::string l1 = "/" + std::string(2000, 'x');
  for (const size_t total : {size_t{4159}, size_t{4160}}) {
    SCOPED_TRACE(total);
    const std::string l2 = "/" + std::string(total - a.size() - 2 - l1.size() - 1, 'y');
    const LatticeLauncherCDiscEntry long_roster[] = {
        {1, nullptr, a.c_str()}, {2, nullptr, l1.c_str()}, {3, nullptr, l2.c_str()}};
    m.disc_roster = long_roster;
    std::memset(m.disc_paths, 0, sizeof m.disc_paths);
    const std::string list = a + "\n" + l1 + "\n" + l2;
    ASSERT_EQ(list.size(), total);
    lm_persist_setup_sidecars(&m);
    EXPECT_EQ(testsupport::read_text(cwd.file("disc.cfg")), (total == 4159 ? list : a) + "\n");
  }
  g_persisted = nullptr;
}

TEST(LauncherSidecars, SingleGameFileGoesToTheSetupCallback) {
  CwdInTemp cwd;
  Persisted persisted;
  g_persisted = &persisted;
  LatticeLauncherCGameInfo g = product_info();
  g.persist_setup = persist_setup;
  g.setup_user_data = &persisted;
  LatticeLauncherCSettings s = valid_settings();
  std::snprintf(s.bios_path, sizeof s.bios_path, "/b/scph1001.bin");
  Model md(s, g);
  EXPECT_EQ(lm_persist_setup_sidecars(&md.m), 7);
  EXPECT_EQ(persisted.game, "");
  EXPECT_EQ(persisted.bios, "/b/scph1001.bin");
  EXPECT_FALSE(exists(cwd.file("rom.cfg"))) << "no game file deletes rom.cfg";
  EXPECT_EQ(testsupport::read_text(cwd.file("bios.cfg")), "/b/scph1001.bin\n");
  // Without a model the working folder's sidecars go.
  EXPECT_EQ(lm_persist_setup_sidecars(nullptr), 0);
  EXPECT_FALSE(exists(cwd.file("bios.cfg")));
  EXPECT_EQ(persisted.calls, 1);
  g_persisted = nullptr;
}

TEST(LauncherSidecars, OneWriteNeedsAPathUnder1100Characters) {
  testsupport::TempDir base;
  // "/bios.cfg" adds 9 characters: a folder of 1090 gives a path of 1099, one of 1091 gives 1100.
  const std::string fits = folder_of_length(base.path() + "/a", 1090);
  const std::string too_long = folder_of_length(base.path() + "/b", 1091);
  lm_write_sidecar_in_dir(fits.c_str(), "bios.cfg", "/b/x.bin");
  lm_write_sidecar_in_dir(too_long.c_str(), "bios.cfg", "/b/x.bin");
  EXPECT_EQ(testsupport::read_text(fits + "/bios.cfg"), "/b/x.bin\n");
  EXPECT_FALSE(exists(too_long + "/bios.cfg"));
  // A folder given with its separator gets no second one.
  lm_write_sidecar_in_dir((fits + "/").c_str(), "rom.cfg", "/g/a.cue");
  EXPECT_EQ(testsupport::read_text(fits + "/rom.cfg"), "/g/a.cue\n");
  lm_write_sidecar_in_dir(fits.c_str(), "", "/g/a.cue");  // no name: nothing
  lm_write_sidecar_in_dir(fits.c_str(), "rom.cfg", nullptr);
  EXPECT_FALSE(exists(fits + "/rom.cfg"));

  // The working folder is written by bare names, so its own length does not matter.
  const std::string deep = folder_of_length(base.path() + "/c", 1090);
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(deep.c_str()), 0);
  Model md;
  launcher_model_set_rom(&md.m, "/g/game.cue");
  lm_persist_setup_sidecars(&md.m);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(testsupport::read_text(deep + "/rom.cfg"), "/g/game.cue\n");
}

TEST(LauncherSidecars, ACutWriteKeepsTheOldFileAndSaysSo) {
  testsupport::TempDir dir;
  const std::string path = dir.file("disc.cfg");
  testsupport::write_text(path, "/g/old.cue\n");
  for (const int step : {PLAT_WRITE_FAIL_HALFWAY, PLAT_WRITE_FAIL_RENAME}) {
    SCOPED_TRACE(step);
    plat_test_fail_file_writes(step, 1);
    ::testing::internal::CaptureStderr();
    lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", "/g/new.cue");
    const std::string err = ::testing::internal::GetCapturedStderr();
    plat_test_fail_file_writes(0, 0);
    EXPECT_EQ(testsupport::read_text(path), "/g/old.cue\n");
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", "/g/new.cue");
  EXPECT_EQ(testsupport::read_text(path), "/g/new.cue\n");
  // Only the sidecar is left in the folder: no temporary survives a cut write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
