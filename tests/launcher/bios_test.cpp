// The BIOS choice: its status, the user's request with and without the host's check, the
// "Switch BIOS?" and "BIOS not ready to Play" prompts, and the Play, Finish and netplay gates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "setup_fixture.h"

using namespace launcher_test;

namespace {

// The host's BIOS check: answers from a table the test sets.
struct BiosHost {
  // The return value and the ok field are separate answers, so a row can make them disagree:
  // result 0 with ok 1 still has to end as "BIOS verification failed.".
  int32_t result = 1;
  int32_t ok = 1;
  uint32_t rebuild = 0, crc = 0;
  std::string message;
  int calls = 0;
  std::string last_path;
};
// Global because the check is given only a path and an out struct, with no pointer through which a
// test could pass its own table.
BiosHost g_bios;

// Fills every answer even when it returns 0, so the tests can show that the model ignores ok and
// needs_rebuild once the call itself has failed.
int32_t host_bios_verify(const char *path, LatticeLauncherCBiosVerify *out) {
  ++g_bios.calls;
  g_bios.last_path = path;
  out->ok = g_bios.ok;
  out->needs_rebuild = g_bios.rebuild;
  out->crc_mismatch = g_bios.crc;
  std::snprintf(out->message, sizeof out->message, "%s", g_bios.message.c_str());
  return g_bios.result;
}

// Hands the input path back as the output and reports success, so a prepare job can run to its end
// without reading the game file.
int32_t host_generate(const char *in, char *out, size_t os, char *, size_t, LauncherJobProgressFn, void *) {
  std::snprintf(out, os, "%s", in);
  return 1;
}

// Tests change g_bios and write bios.cfg, so each one starts with default answers and its own
// folder.
class LauncherBios : public ::testing::Test {
 protected:
  // The table outlives a test, and without this reset one test's rebuild or crc answer would leak
  // into the next.
  void SetUp() override { g_bios = BiosHost{}; }
  CwdInTemp cwd;
};

}  // namespace

TEST_F(LauncherBios, StatusRefresh) {
  // A path decides how the answers count. The rebuild flag is 1 both for "OpenBIOS, the check says
  // ok" and for "a file needing a rebuild", but only the second expects rebuild_needed. The host's
  // text wins over the built-in one: with no path, ok 1 and no text the message is "Using
  // OpenBIOS.", while ok 0 with a text shows that text.
  struct {
    const char *what;
    bool offered, host;
    const char *path;  // "FILE" for a file that exists
    int32_t result, ok;
    uint32_t rebuild;
    const char *host_message;
    // Not opposites: a file that passes the check but is not compiled in has both set, and a
    // failed check has neither, even when it answered rebuild 1.
    bool verified, rebuild_needed;
    const char *message;
  } cases[] = {
      {"no BIOS choice", false, true, "", 1, 0, 0, "", true, false, ""},
      {"OpenBIOS without a check", true, false, "", 1, 0, 0, "", true, false, "Using OpenBIOS."},
      {"OpenBIOS, the check says ok", true, true, "", 1, 1, 1, "", true, false, "Using OpenBIOS."},
      {"OpenBIOS, the check has a text", true, true, "", 1, 0, 0, "PlayStation BIOS required (SCPH1001.BIN).", false,
       false, "PlayStation BIOS required (SCPH1001.BIN)."},
      {"OpenBIOS, the check fails", true, true, "", 0, 1, 0, "", false, false, "BIOS verification failed."},
      {"a file without a check", true, false, "FILE", 1, 0, 0, "", true, false, ""},
      {"a missing file without a check", true, false, "/nowhere/scph1001.bin", 1, 0, 0, "", false, false,
       "BIOS file not found."},
      {"a file needing a rebuild", true, true, "FILE", 1, 1, 1, "Not compiled in.", true, true, "Not compiled in."},
      {"a file the check fails", true, true, "FILE", 0, 1, 1, "", false, false, "BIOS verification failed."},
  };
  const std::string file = cwd.file("scph1001.bin");
  testsupport::write_text(file, "BIOS");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The answers have to be in place before the Model is built, because building it already asks
    // the check.
    g_bios.result = c.result;
    g_bios.ok = c.ok;
    g_bios.rebuild = c.rebuild;
    g_bios.message = c.host_message;
    LatticeLauncherCGameInfo g = product_info();
    g.bios_choice = c.offered;
    // With no check the model can only look for the file itself, which is why the row with
    // /nowhere expects "BIOS file not found.".
    g.verify_bios = c.host ? host_bios_verify : nullptr;
    LatticeLauncherCSettings s = valid_settings();
    // strcmp returns nonzero for any text but "FILE", so other paths are taken as they stand, the
    // empty one for OpenBIOS included.
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", std::strcmp(c.path, "FILE") ? c.path : file.c_str());
    Model md(s, g);  // initialisation refreshes the status
    EXPECT_EQ(md.m.bios_verified, c.verified);
    EXPECT_EQ(md.m.bios_rebuild_needed, c.rebuild_needed);
    EXPECT_STREQ(md.m.bios_message, c.message);
  }
}

TEST_F(LauncherBios, RequestWithoutAHostCheckStoresThePath) {
  Model md;
  LauncherModel &m = md.m;
  // The file does not exist and the path has a "." step in it, so this shows that the absolute
  // form is worked out from the text alone: missing/./scph1001.bin becomes
  // <cwd>/missing/scph1001.bin.
  launcher_model_request_bios_path(&m, "missing/./scph1001.bin");
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  const std::string abs = std::string(here) + "/missing/scph1001.bin";
  EXPECT_STREQ(m.settings.bios_path, abs.c_str()) << "stored in its absolute form";
  // Without a host check a path that leads nowhere is still stored; only the status tells the user
  // about it.
  EXPECT_FALSE(m.bios_verified);
  EXPECT_STREQ(m.bios_message, "BIOS file not found.");
  EXPECT_EQ(testsupport::read_text(cwd.file("bios.cfg")), abs + "\n");
  // A name differing only in letter case is another file here.
  launcher_model_request_bios_path(&m, "missing/SCPH1001.BIN");
  EXPECT_STREQ(m.settings.bios_path, (std::string(here) + "/missing/SCPH1001.BIN").c_str());
  // Back to OpenBIOS: the path goes, and bios.cfg with it.
  launcher_model_request_bios_path(&m, nullptr);
  EXPECT_STREQ(m.settings.bios_path, "");
  EXPECT_TRUE(m.bios_verified);
  EXPECT_FALSE(std::filesystem::exists(cwd.file("bios.cfg")));
}

TEST_F(LauncherBios, RequestThroughTheHostCheck) {
  const std::string retail = cwd.file("scph1001.bin");
  // A rebuild request and a failed call both lead to the prompt, and the rebuild flag is weighed
  // before ok: ok 0 with rebuild 1 prompts, ok 0 with rebuild 0 is refused outright. Only the
  // first row stores the path.
  struct {
    const char *what;
    int32_t result, ok;
    uint32_t rebuild;
    const char *host_message;
    bool stored, prompt;
    const char *message;
  } cases[] = {
      {"ok", 1, 1, 0, "", true, false, ""},
      {"needs a rebuild", 1, 1, 1, "", false, true,
       "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."},
      {"needs a rebuild, with the host's text", 1, 0, 1, "Rebuild to use it.", false, true, "Rebuild to use it."},
      {"the check fails: a rebuild is asked", 0, 1, 0, "", false, true, "BIOS verification failed."},
      {"not ok", 1, 0, 0, "Wrong size (4096 bytes).", false, false, "Wrong size (4096 bytes)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LatticeLauncherCGameInfo g = product_info();
    g.verify_bios = host_bios_verify;
    // Built before this row's answers are set, so a check made during construction still sees the
    // previous row's; only the request below is meant to meet the new ones.
    Model md(valid_settings(), g);
    LauncherModel &m = md.m;
    // Opens the wizard so that the prompt has something to replace; setup_return then records that
    // it must come back.
    m.setup_open = true;
    g_bios.result = c.result;
    g_bios.ok = c.ok;
    g_bios.rebuild = c.rebuild;
    g_bios.message = c.host_message;
    launcher_model_request_bios_path(&m, retail.c_str());
    EXPECT_EQ(g_bios.last_path, retail);
    EXPECT_STREQ(m.settings.bios_path, c.stored ? retail.c_str() : "");
    EXPECT_EQ(m.bios_confirm_open, c.prompt);
    EXPECT_STREQ(m.bios_pending_path, c.prompt ? retail.c_str() : "");
    EXPECT_EQ(m.setup_open, !c.prompt) << "the prompt takes the wizard's place";
    EXPECT_EQ(m.setup_return, c.prompt);
    // A stored path with no expected text leaves the message unchecked, so the "ok" row says
    // nothing about it.
    if (!c.stored || c.message[0]) {
      EXPECT_STREQ(m.bios_message, c.message);
    }
  }
}

// A file that is not the validated dump is no "retail BIOS" to the prompt.
TEST_F(LauncherBios, ThePromptKnowsAFileItDoesNotKnow) {
  // Both values ask for a rebuild and so open the prompt; only crc_mismatch differs, and it has to
  // arrive in bios_pending_unknown.
  for (const uint32_t mismatch : {0u, 1u}) {
    SCOPED_TRACE(mismatch);
    LatticeLauncherCGameInfo g = product_info();
    g.verify_bios = host_bios_verify;
    Model md(valid_settings(), g);
    g_bios.result = 1;
    g_bios.ok = 0;
    g_bios.rebuild = 1;
    g_bios.crc = mismatch;
    g_bios.message = "";
    launcher_model_request_bios_path(&md.m, "/b/some.bin");
    ASSERT_TRUE(md.m.bios_confirm_open);
    EXPECT_EQ(md.m.bios_pending_unknown, mismatch != 0);
  }
  g_bios.crc = 0;
}

// Accepting a switch needs a game file to generate from. Without one the old path stays in both
// the settings and bios.cfg, and the wizard opens on page 1.
TEST_F(LauncherBios, SwitchPromptAcceptedWithoutAGameFile) {
  LatticeLauncherCGameInfo g = setup_info();
  g.verify_bios = host_bios_verify;
  // With a generate hook present, the absence of a job can only come from the absent game file.
  g.generate = host_generate;
  LatticeLauncherCSettings s = valid_settings();
  std::snprintf(s.bios_path, sizeof s.bios_path, "/b/old.bin");
  Model md(s, g);
  LauncherModel &m = md.m;
  m.setup_open = false;
  g_bios.rebuild = 1;
  launcher_model_request_bios_path(&m, "/b/retail.bin");
  ASSERT_TRUE(m.bios_confirm_open);
  // The wizard was closed when the prompt opened, so there is nothing to return to. In the second
  // request below it is open, left so by the accept, and the same flag becomes true.
  EXPECT_FALSE(m.setup_return);
  launcher_model_bios_confirm_accept(&m);
  EXPECT_FALSE(m.bios_confirm_open);
  EXPECT_FALSE(m.job_running) << "no game file: no generation";
  EXPECT_STREQ(m.settings.bios_path, "/b/old.bin");
  EXPECT_FALSE(m.bios_switched);
  EXPECT_TRUE(m.setup_open);
  EXPECT_EQ(m.setup_page, 1);
  EXPECT_EQ(testsupport::read_text(cwd.file("bios.cfg")), "/b/old.bin\n");

  // Cancel: the pending path goes and the wizard the prompt replaced comes back.
  launcher_model_request_bios_path(&m, "/b/retail.bin");
  EXPECT_TRUE(m.setup_return);
  launcher_model_bios_confirm_cancel(&m);
  EXPECT_FALSE(m.bios_confirm_open);
  EXPECT_STREQ(m.bios_pending_path, "");
  EXPECT_TRUE(m.setup_open);
  EXPECT_FALSE(m.setup_return);
  EXPECT_STREQ(m.settings.bios_path, "/b/old.bin");
}

// The same accept with product_info() in place of setup_info(): the old path stays again, but no
// wizard opens.
TEST_F(LauncherBios, SwitchWithoutSetupHooksIsUndone) {
  LatticeLauncherCGameInfo g = product_info();
  g.verify_bios = host_bios_verify;
  LatticeLauncherCSettings s = valid_settings();
  std::snprintf(s.bios_path, sizeof s.bios_path, "/b/old.bin");
  Model md(s, g);
  g_bios.rebuild = 1;
  launcher_model_request_bios_path(&md.m, "/b/retail.bin");
  launcher_model_bios_confirm_accept(&md.m);
  EXPECT_STREQ(md.m.settings.bios_path, "/b/old.bin");
  EXPECT_FALSE(md.m.setup_open);
}

TEST_F(LauncherBios, PlayPromptWaysOut) {
  LatticeLauncherCGameInfo g = setup_info();
  g.verify_bios = host_bios_verify;
  g.generate = host_generate;
  LatticeLauncherCSettings s = valid_settings();
  std::snprintf(s.bios_path, sizeof s.bios_path, "/b/retail.bin");
  g_bios.rebuild = 1;
  Model md(s, g);
  LauncherModel &m = md.m;
  // The file need not exist, as host_generate only copies its name.
  launcher_model_set_rom(&m, "/games/game.cue");
  launcher_model_bios_play_prompt(&m);
  EXPECT_TRUE(m.bios_play_prompt_open);
  launcher_model_bios_play_cancel(&m);
  EXPECT_FALSE(m.bios_play_prompt_open);
  // Generate: the prepare job starts on the game file.
  launcher_model_bios_play_prompt(&m);
  launcher_model_bios_play_generate(&m);
  EXPECT_FALSE(m.bios_play_prompt_open);
  EXPECT_TRUE(m.job_running);
  // The job has to end before the next prompt, or its state would run into the second half of the
  // test.
  ASSERT_TRUE(poll_until_done(m));
  EXPECT_STREQ(m.job_message, "Disc ready.");
  // Use OpenBIOS: the check says OpenBIOS is fine, so the path goes.
  g_bios.rebuild = 0;
  launcher_model_bios_play_prompt(&m);
  launcher_model_bios_play_use_openbios(&m);
  EXPECT_FALSE(m.bios_play_prompt_open);
  EXPECT_STREQ(m.settings.bios_path, "");
}

namespace {

// A disc model that can play: a game file that opens, a good verdict, the BIOS verified.
struct Gate2Case {
  const char *what;
  // Runs last on a model that passes every gate, so what a row expects comes from its own change
  // alone.
  std::function<void(LauncherModel &)> change;
  // Three separate gates. A waiting rebuild gives blocks true and launch true, since blocking is
  // reported apart from the launch conditions; a running job gives blocks false and launch false.
  bool blocks, launch, finish;
};

}  // namespace

TEST_F(LauncherBios, PlayFinishAndBlockingTables) {
  const std::string game = cwd.file("game.cue");
  testsupport::write_text(game, "FILE");
  const Gate2Case cases[] = {
      {"everything holds", [](LauncherModel &) {}, false, true, true},
      {"a job runs", [](LauncherModel &m) { m.job_running = true; }, false, false, false},
      {"no game file", [](LauncherModel &m) { launcher_model_set_rom(&m, nullptr); }, false, false, false},
      {"a game file that does not open", [](LauncherModel &m) { launcher_model_set_rom(&m, "/nowhere/x.cue"); }, false,
       false, true},
      {"verdict none", [](LauncherModel &m) { m.disc_verdict.verdict = 0; }, false, false, false},
      {"verdict unusable", [](LauncherModel &m) { m.disc_verdict.verdict = 3; }, false, false, false},
      {"verdict with warnings", [](LauncherModel &m) { m.disc_verdict.verdict = 2; }, false, true, true},
      {"BIOS not verified", [](LauncherModel &m) { m.bios_verified = false; }, true, false, false},
      {"BIOS waiting for a rebuild", [](LauncherModel &m) { m.bios_rebuild_needed = true; }, true, true, true},
      {"OpenBIOS not verified",
       [](LauncherModel &m) {
         // Emptying the path selects OpenBIOS. The unverified flag is the same as in the "BIOS not
         // verified" row, yet blocks is now false, while launch and finish still refuse.
         m.settings.bios_path[0] = 0;
         m.bios_verified = false;
       },
       false, false, false},
      {"patching on without a patch",
       [](LauncherModel &m) {
         // Offered and enabled, but no patch is set: launch refuses, while the wizard can still be
         // finished.
         m.rom_patch_offered = true;
         m.settings.rom_patch_enabled = 1;
       },
       false, false, true},
      {"forced setup before the media is prepared", [](LauncherModel &m) { m.setup_forced = true; }, false, true,
       false},
      {"netplay without a netplay match", [](LauncherModel &m) { m.netplay_available = true; }, false, true, false},
  };
  for (const Gate2Case &c : cases) {
    SCOPED_TRACE(c.what);
    LatticeLauncherCSettings s = valid_settings();
    std::snprintf(s.bios_path, sizeof s.bios_path, "/b/retail.bin");
    Model md(s, product_info());
    LauncherModel &m = md.m;
    launcher_model_set_rom(&m, game.c_str());  // the fixed identity: verdict 1
    // Set by hand because the path is invented, and before the change so that a row can take it
    // back.
    m.bios_verified = true;
    c.change(m);
    EXPECT_EQ(launcher_model_bios_blocks_play(&m), c.blocks);
    EXPECT_EQ(launcher_model_can_launch(&m), c.launch);
    EXPECT_EQ(launcher_model_can_finish_setup(&m), c.finish);
  }
}

TEST_F(LauncherBios, FinishNeedsEveryDiscAndNetplayNeedsAFingerprint) {
  const std::string one = cwd.file("one.cue"), two = cwd.file("two.cue");
  testsupport::write_text(one, "1");
  // The entries point into the text of one and two, so both strings must stay alive and unchanged
  // while the roster is in use.
  const LatticeLauncherCDiscEntry roster[] = {{1, nullptr, one.c_str()}, {2, nullptr, two.c_str()}};
  LatticeLauncherCGameInfo g = product_info();
  g.discs = roster;
  g.disc_count = 2;
  Model md(valid_settings(), g);
  LauncherModel &m = md.m;
  launcher_model_set_rom(&m, one.c_str());
  EXPECT_FALSE(launcher_model_can_finish_setup(&m)) << "disc 2 is not there";
  // Nothing in the model changes between the two calls, so the gate looks at the disk each time it
  // is asked.
  testsupport::write_text(two, "2");
  EXPECT_TRUE(launcher_model_can_finish_setup(&m));
  m.setup_open = true;
  // A leftover job text, put there to show that finishing clears it as well as closing the wizard.
  std::snprintf(m.job_message, sizeof m.job_message, "Disc ready.");
  launcher_model_finish_setup(&m);
  EXPECT_FALSE(m.setup_open);
  EXPECT_STREQ(m.job_message, "");

  EXPECT_FALSE(launcher_model_netplay_disc_ok(&m)) << "netplay is not available";
  // The conditions are met one at a time and the answer stays false until the last: available,
  // netplay_ok, then a fingerprint. Verdict 2 takes it away again, although the same verdict is
  // enough to launch.
  m.netplay_available = true;
  EXPECT_FALSE(launcher_model_netplay_disc_ok(&m)) << "the fixed identity carries no netplay match";
  m.disc_verdict.netplay_ok = 1;
  EXPECT_FALSE(launcher_model_netplay_disc_ok(&m)) << "nor a fingerprint";
  std::snprintf(m.disc_verdict.toc_fingerprint, sizeof m.disc_verdict.toc_fingerprint, "ab12");
  EXPECT_TRUE(launcher_model_netplay_disc_ok(&m));
  m.disc_verdict.verdict = 2;
  EXPECT_FALSE(launcher_model_netplay_disc_ok(&m)) << "only a verified disc";
}

// Of the three models only the one with a generate hook and no forced setup gets true; each is
// built after the change to g that it has to see.
TEST_F(LauncherBios, MediaConfirmOnly) {
  LatticeLauncherCGameInfo g = setup_info();
  Model none(valid_settings(), g);
  EXPECT_FALSE(launcher_model_setup_media_confirm_only(&none.m));
  g.generate = host_generate;
  Model with(valid_settings(), g);
  EXPECT_TRUE(launcher_model_setup_media_confirm_only(&with.m));
  g.setup_forced = 1;
  Model forced(valid_settings(), g);
  EXPECT_FALSE(launcher_model_setup_media_confirm_only(&forced.m));
}
