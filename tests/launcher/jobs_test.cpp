// Setup jobs on the worker thread: the start operations, the worker and its progress, the poll
// that publishes the result, the prepare-to-rebuild chain, the BIOS switch a failed job undoes,
// and the toolchain page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "setup_fixture.h"

using namespace launcher_test;

namespace {

// What the test's host callbacks answer and what they were called with.
struct Host {
  // Held by the callbacks on the worker thread while they record a call. The tests read the
  // records without it, once the job has been polled to its end or when none was started.
  std::mutex mu;
  // ok, output and message answer for generate, convert and the toolchain; the rebuild_ fields
  // answer for rebuild, pgo and fmv. That lets one test have the first job of a chain succeed and
  // the second fail.
  int32_t ok = 1;
  std::string output = "out";
  std::string message;
  // When set, a callback stops here before it records or answers anything, which keeps the job
  // running for as long as the test wants to look at it.
  Gate *gate = nullptr;
  std::string called;  // names of the callbacks run, in order
  std::string input;
  // Stays -1 until host_toolchain runs; the toolchain cases expect 0 for a zip, 1 for a download
  // and 2 for an update.
  int32_t mode = -1;
  std::string zip;
  bool ready = false;
  bool update = false;
  // A later callback of a chain answers with these when set.
  int32_t rebuild_ok = 1;
  std::string rebuild_output = "exe";
  std::string rebuild_message;
};
// The callbacks are plain functions, so they reach the running test's Host through this pointer.
// TearDown clears it, so a test has to see its job finish before it returns.
Host *g_host;

// Shared body of the host callbacks: wait at the gate, record the call, then copy the prepared
// answer into the caller's buffers. `rebuild` picks which set of answers is used.
int32_t answer(const char *name, const char *in, char *out, size_t out_size, char *msg, size_t msg_size,
               bool rebuild) {
  Host &h = *g_host;
  // The wait comes before the lock, so a callback held at the gate does not hold mu as well.
  if (h.gate)
    h.gate->arrive_and_wait();
  std::lock_guard<std::mutex> lock(h.mu);
  // A chain of two jobs leaves "generate,rebuild" here, so one comparison checks both which
  // callbacks ran and their order.
  h.called += std::string(h.called.empty() ? "" : ",") + name;
  // A null input is recorded as "(null)", because a std::string cannot be assigned from a null
  // pointer and an empty path should look different.
  h.input = in ? in : "(null)";
  std::snprintf(out, out_size, "%s", (rebuild ? h.rebuild_output : h.output).c_str());
  std::snprintf(msg, msg_size, "%s", (rebuild ? h.rebuild_message : h.message).c_str());
  return rebuild ? h.rebuild_ok : h.ok;
}

int32_t host_generate(const char *in, char *out, size_t os, char *msg, size_t ms, LauncherJobProgressFn, void *) {
  return answer("generate", in, out, os, msg, ms, false);
}
int32_t host_rebuild(const char *in, char *out, size_t os, char *msg, size_t ms, LauncherJobProgressFn, void *) {
  return answer("rebuild", in, out, os, msg, ms, true);
}
int32_t host_pgo(const char *in, char *out, size_t os, char *msg, size_t ms, LauncherJobProgressFn, void *) {
  return answer("pgo", in, out, os, msg, ms, true);
}
int32_t host_fmv(const char *in, char *out, size_t os, char *msg, size_t ms, LauncherJobProgressFn, void *) {
  return answer("fmv", in, out, os, msg, ms, true);
}
int32_t host_convert(const char *in, char *out, size_t os, char *msg, size_t ms) {
  return answer("convert", in, out, os, msg, ms, false);
}
int32_t host_toolchain(int32_t mode, const char *zip, char *msg, size_t ms, LauncherJobProgressFn, void *) {
  // This callback has no output path to return, so answer() writes into a small buffer that is
  // thrown away.
  char out[8];
  const int32_t r = answer("toolchain", "", out, sizeof out, msg, ms, false);
  // answer() has released mu by now; taking the lock around that call instead would deadlock, as
  // std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(g_host->mu);
  g_host->mode = mode;
  g_host->zip = zip ? zip : "(null)";
  return r;
}
int32_t host_ready() { return g_host->ready ? 1 : 0; }
int32_t host_update(char *cur, size_t cs, char *latest, size_t ls) {
  std::snprintf(cur, cs, "1.0");
  std::snprintf(latest, ls, "1.1");
  return g_host->update ? 1 : 0;
}

// The python child's progress lines, relayed by the generate callback below; the worker stops at
// the test's gate after each line.
std::string g_script;

int32_t python_generate(const char *in, char *out, size_t os, char *msg, size_t ms, LauncherJobProgressFn progress,
                        void *job) {
  // The expected result is handed to the child as its first argument and comes back on its "done"
  // line, so the path really makes the trip through the pipe.
  const std::string result = std::string(in) + ".prepared";
  const char *argv[] = {FERRULE_PYTHON, g_script.c_str(), result.c_str(), nullptr};
  plat_process_opts opts{};
  opts.capture_stdout = 1;
  opts.pipe_stdin = 1;
  // msg goes straight to the process start, so a reason written there for a failed start reaches
  // the job along with the 0 returned below.
  plat_process *p = plat_process_start(argv, &opts, msg, ms);
  if (!p)
    return 0;
  std::string pending;
  char buf[256];
  long n;
  while ((n = plat_process_read(p, buf, sizeof buf, -1)) > 0) {
    // A read can end in the middle of a line or hold several lines, so the bytes gather in
    // `pending` and only complete lines are taken out.
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      // The text after the 5 characters of "done " is the output path. No newline is sent back for
      // it, as the script does not wait after printing it.
      if (line.rfind("done ", 0) == 0) {
        std::snprintf(out, os, "%s", line.c_str() + 5);
        continue;
      }
      // "0.25 Reading disc" splits at index 4 into the progress 0.25 and the text "Reading disc".
      const size_t sp = line.find(' ');
      progress(job, std::stof(line.substr(0, sp)), line.c_str() + sp + 1);
      // The progress is reported before the wait, so a test that sees the arrival can poll for
      // exactly this line. The newline written afterwards ends the child's readline() and lets it
      // print the next one.
      g_host->gate->arrive_and_wait();
      plat_process_write(p, "\n", 1);
    }
  }
  // Starting from -1 means that a wait which stores no status counts as a failed job.
  int status = -1;
  plat_process_wait(p, -1, &status);
  plat_process_free(p);
  return status == 0;
}

class LauncherJobs : public ::testing::Test {
 protected:
  void SetUp() override { g_host = &host; }
  void TearDown() override { g_host = nullptr; }

  // The usual host for these tests: the setup info with four job callbacks filled in. Tests that
  // need convert or the toolchain callbacks add them to the returned copy.
  LatticeLauncherCGameInfo info() {
    LatticeLauncherCGameInfo g = setup_info();
    g.generate = host_generate;
    g.rebuild = host_rebuild;
    g.pgo_optimize = host_pgo;
    g.fmv_timing = host_fmv;
    return g;
  }

  // Jobs write sidecars such as rom.cfg and bios.cfg into the working folder, so each test works
  // in a temporary one.
  CwdInTemp cwd;
  // GoogleTest builds a new fixture for every test, so the answers start from the defaults again;
  // changes made in a loop inside one test stay until that loop resets them.
  Host host;
};

// host_setup edits the game info before the model is built from it, and op then makes the start
// call. `called` is compared only in rows where a job starts.
struct StartCase {
  const char *what;
  std::function<void(LatticeLauncherCGameInfo &)> host_setup;
  bool game_file;
  std::function<void(LauncherModel &)> op;
  bool starts;
  const char *called;  // the host callback the worker ran
  const char *title;
  const char *message;
  const char *error;
};

}  // namespace

TEST_F(LauncherJobs, StartOperationsRefuseOrStartWithTheirTitleAndText) {
  auto prepare = [](LauncherModel &m) { launcher_model_start_prepare_disc(&m, "/games/game.cue"); };
  auto rebuild = [](LauncherModel &m) { launcher_model_start_rebuild(&m); };
  // The request only opens the confirmation, even without a game file. Accepting closes it and
  // then either starts the job or sets the error.
  auto pgo = [](LauncherModel &m) {
    launcher_model_request_pgo_optimize(&m);
    EXPECT_TRUE(m.pgo_confirm_open);
    launcher_model_pgo_confirm_accept(&m);
    EXPECT_FALSE(m.pgo_confirm_open);
  };
  auto fmv = [](LauncherModel &m) {
    launcher_model_request_fmv_timing_optimize(&m);
    EXPECT_TRUE(m.fmv_timing_confirm_open);
    launcher_model_fmv_timing_confirm_accept(&m);
    EXPECT_FALSE(m.fmv_timing_confirm_open);
  };
  auto none = [](LatticeLauncherCGameInfo &) {};
  const StartCase cases[] = {
      {"prepare without generate or convert", [](auto &g) { g.generate = nullptr; }, false, prepare, false, "", "",
       "", ""},
      {"prepare on an empty path", none, false, [](LauncherModel &m) { launcher_model_start_prepare_disc(&m, ""); },
       false, "", "", "", ""},
      {"prepare through generate", none, false, prepare, true, "generate", "", "Preparing disc image\u2026", ""},
      {"prepare through convert when generate is missing",
       [](auto &g) {
         g.generate = nullptr;
         g.convert_raw_dump = host_convert;
       },
       false, prepare, true, "convert", "", "Preparing disc image\u2026", ""},
      {"prepare with the host's text", [](auto &g) { g.generate_progress_text = "Translating the game\u2026"; },
       false, prepare, true, "generate", "", "Translating the game\u2026", ""},
      {"rebuild without the callback", [](auto &g) { g.rebuild = nullptr; }, true, rebuild, false, "", "", "", ""},
      {"rebuild without a game file", none, false, rebuild, false, "", "", "", "Select a ROM before rebuilding."},
      {"rebuild", none, true, rebuild, true, "rebuild", "", "Building game\u2026", ""},
      {"FMV optimisation without a game file", none, false, pgo, false, "", "", "",
       "Select a disc image before optimizing FMV."},
      {"FMV optimisation", none, true, pgo, true, "pgo", "Optimize FMV Playback",
       "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026", ""},
      {"FMV timing without a game file", none, false, fmv, false, "", "", "",
       "Select a disc image before applying FMV timing."},
      {"FMV timing", none, true, fmv, true, "fmv", "Apply FMV Timing Opt", "Regenerating sources and rebuilding\u2026",
       ""},
  };
  for (const StartCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The closed gate holds the worker inside the callback, so the title and the message can be
    // checked before a result could replace them.
    Gate gate;
    host.gate = &gate;
    host.called.clear();
    LatticeLauncherCGameInfo g = info();
    c.host_setup(g);
    Model md(valid_settings(), g);
    LauncherModel &m = md.m;
    if (c.game_file)
      launcher_model_set_rom(&m, "/games/game.cue");
    // op runs on the test thread and returns at once; a refusal is therefore visible right away,
    // with no polling.
    c.op(m);
    EXPECT_EQ(m.job_running, c.starts);
    EXPECT_STREQ(m.job_title, c.title);
    EXPECT_STREQ(m.job_message, c.message);
    EXPECT_STREQ(m.job_error, c.error);
    if (c.starts) {
      // -1 stands for progress that is not known, the state of a job before its first report.
      EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
      gate.open_once();
      // The job has to be finished within the row, because the worker uses the gate and both gate
      // and model go out of scope at the end of it.
      ASSERT_TRUE(poll_until_done(m));
      EXPECT_EQ(host.called, c.called);
      EXPECT_EQ(host.input, "/games/game.cue");
    }
  }
}

TEST_F(LauncherJobs, NothingStartsWhileAJobRuns) {
  Gate gate;
  host.gate = &gate;
  LatticeLauncherCGameInfo g = info();
  g.toolchain_managed = 1;
  g.ensure_toolchain = host_toolchain;
  Model md(valid_settings(), g);
  LauncherModel &m = md.m;
  launcher_model_set_rom(&m, "/games/game.cue");
  launcher_model_start_rebuild(&m);
  // Waiting for the arrival makes sure that the worker is inside the rebuild callback, so the
  // calls below meet a job that is truly under way.
  ASSERT_TRUE(gate.wait_arrived(1));
  launcher_model_start_prepare_disc(&m, "/games/other.cue");
  launcher_model_start_rebuild(&m);
  launcher_model_start_ensure_toolchain(&m);
  launcher_model_request_pgo_optimize(&m);
  launcher_model_request_fmv_timing_optimize(&m);
  // A running job already stops the request, so no confirmation opens that could be accepted
  // later.
  EXPECT_FALSE(m.pgo_confirm_open);
  EXPECT_FALSE(m.fmv_timing_confirm_open);
  // The refused prepare must not leave its own path behind: other.cue would otherwise become the
  // game file of the running rebuild.
  EXPECT_STREQ(m.rom_path, "/games/game.cue");
  EXPECT_STREQ(m.job_message, "Building game\u2026");
  gate.open_once();
  ASSERT_TRUE(poll_until_done(m));
  // Checked after the job has ended, so it also shows that the refused starts were not queued to
  // run later.
  EXPECT_EQ(host.called, "rebuild");
}

// host.ok is still 1 here: the callback reports success but gives no output path, and that alone
// makes the prepare fail. The host's message is shown if there is one, else the general text.
TEST_F(LauncherJobs, PrepareWithoutAnOutputFails) {
  struct {
    const char *message;
    const char *error;
  } cases[] = {{"", "Disc prepare failed."}, {"Generator exited with status 2.", "Generator exited with status 2."}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    host.output = "";
    host.message = c.message;
    Model md(valid_settings(), info());
    launcher_model_start_prepare_disc(&md.m, "/games/game.cue");
    ASSERT_TRUE(poll_until_done(md.m));
    EXPECT_STREQ(md.m.job_error, c.error);
    EXPECT_STREQ(md.m.job_message, "");
    EXPECT_FALSE(md.m.media_prepared);
    // The path given to the prepare stays selected after the failure, though it is not marked as
    // prepared.
    EXPECT_STREQ(md.m.rom_path, "/games/game.cue");
  }
}

TEST_F(LauncherJobs, AnotherModelsPollLeavesTheJobAlone) {
  Gate gate;
  host.gate = &gate;
  Model a(valid_settings(), info());
  Model b(valid_settings(), info());
  launcher_model_set_rom(&a.m, "/games/game.cue");
  launcher_model_start_rebuild(&a.m);
  // The gate opens before b starts to poll, so a's result may become ready at any moment during
  // the loop below, and b must not take it.
  gate.open_once();
  ASSERT_TRUE(gate.wait_arrived(1));
  b.m.job_running = true;  // as if b believed a job of its own ran
  for (int i = 0; i < 50; ++i)
    launcher_model_poll_prepare_disc(&b.m);
  // b still believes in its job and has no executable, so its polls neither ended that job nor
  // published a's result.
  EXPECT_TRUE(b.m.job_running);
  EXPECT_STREQ(b.m.relaunch_exe, "");
  // The result is still there for a, the model that started the job.
  ASSERT_TRUE(poll_until_done(a.m));
  EXPECT_STREQ(a.m.relaunch_exe, "exe");
  EXPECT_STREQ(a.m.job_message, "Build complete.");
}

TEST_F(LauncherJobs, ProgressFromARealChildCrossesToThePoll) {
  g_script = cwd.file("progress.py");
  // flush=True sends each line through the pipe at once; without it Python would buffer the text
  // and both sides would wait for each other. Each readline() holds the child until the callback
  // has passed the gate.
  testsupport::write_text(g_script,
                          "import sys\n"
                          "print('0.25 Reading disc', flush=True); sys.stdin.readline()\n"
                          "print('-1 Translating', flush=True); sys.stdin.readline()\n"
                          "print('done ' + sys.argv[1], flush=True)\n");
  Gate gate;
  host.gate = &gate;
  LatticeLauncherCGameInfo g = info();
  g.generate = python_generate;
  Model md(valid_settings(), g);
  LauncherModel &m = md.m;
  launcher_model_start_prepare_disc(&m, "/games/game.cue");
  // The callback arrives after reporting 0.25, so this poll cannot come too early, and the closed
  // gate keeps the second line from overtaking it.
  ASSERT_TRUE(gate.wait_arrived(1));
  launcher_model_poll_prepare_disc(&m);
  EXPECT_FLOAT_EQ(m.job_progress, 0.25f);
  EXPECT_STREQ(m.job_message, "Reading disc");
  gate.open_once();
  // Arrivals add up over the life of the gate, so the second progress line is arrival 2.
  ASSERT_TRUE(gate.wait_arrived(2));
  launcher_model_poll_prepare_disc(&m);
  EXPECT_FLOAT_EQ(m.job_progress, 0.25f) << "an unknown progress keeps the value";
  EXPECT_STREQ(m.job_message, "Translating") << "but its text is shown";
  EXPECT_TRUE(m.job_running);
  // Only progress lines stop at the gate; once this one is let through, the "done" line takes the
  // job to its end.
  gate.open_once();
  ASSERT_TRUE(poll_until_done(m));
  EXPECT_STREQ(m.rom_path, "/games/game.cue.prepared");
  EXPECT_STREQ(m.job_message, "Disc ready.");
  // The last known 0.25 does not stay behind; a finished job goes back to the unknown value.
  EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
  EXPECT_TRUE(m.media_prepared);
}

// One start call leads to two jobs: with rebuild_offered set, the poll that publishes the prepared
// image also starts the rebuild on it.
TEST_F(LauncherJobs, PrepareChainsIntoRebuildThatAsksForARelaunch) {
  for (const int relaunch : {0, 1}) {
    SCOPED_TRACE(relaunch);
    // The executable lies in a folder of its own, so the rom.cfg beside it cannot be mistaken for
    // the one in the working folder.
    testsupport::TempDir bin;
    host.called.clear();
    host.output = cwd.file("game.prepared.cue");
    host.rebuild_output = bin.file("ferrule");
    LatticeLauncherCGameInfo g = info();
    g.rebuild_offered = 1;
    g.relaunch_after_rebuild = relaunch;
    Model md(valid_settings(), g);
    LauncherModel &m = md.m;
    launcher_model_start_prepare_disc(&m, "/games/game.cue");
    ASSERT_TRUE(poll_until_done(m));
    EXPECT_EQ(host.called, "generate,rebuild");
    EXPECT_EQ(host.input, host.output) << "the rebuild works on the prepared image";
    EXPECT_STREQ(m.rom_path, host.output.c_str());
    EXPECT_STREQ(m.relaunch_exe, host.rebuild_output.c_str());
    // relaunch_exe is filled in both rows; the exit code, 3 against 0, and the message are what
    // tell a restart from a plain finished build.
    EXPECT_EQ(m.exit_code, relaunch ? 3 : 0);
    EXPECT_STREQ(m.job_message, relaunch ? "Build complete \u2014 restarting\u2026" : "Build complete.");
    EXPECT_TRUE(m.media_prepared);
    // The sidecars went to the working folder and beside the new executable.
    EXPECT_EQ(testsupport::read_text(cwd.file("rom.cfg")), host.output + "\n");
    EXPECT_EQ(testsupport::read_text(bin.file("rom.cfg")), host.output + "\n");
  }
}

TEST_F(LauncherJobs, AFailedJobUndoesTheBiosSwitchAndReopensTheWizard) {
  // The host's BIOS check: the retail image needs a rebuild.
  static auto verify = [](const char *path, LatticeLauncherCBiosVerify *out) -> int32_t {
    out->ok = 1;
    // Any path that is not empty needs a rebuild, so choosing the retail image below has to open
    // the confirmation instead of switching at once.
    out->needs_rebuild = path[0] != 0;
    return 1;
  };
  struct {
    const char *what;
    int32_t generate_ok, rebuild_ok;
    const char *error;
  } cases[] = {{"prepare fails", 0, 1, "Disc prepare failed."}, {"rebuild fails", 1, 0, "Rebuild failed."}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // In the first row the chain stops at the prepare; in the second the prepare succeeds and the
    // rebuild after it fails. The undo has to work from either point.
    host.ok = c.generate_ok;
    host.rebuild_ok = c.rebuild_ok;
    host.output = cwd.file("prepared.cue");
    LatticeLauncherCGameInfo g = info();
    g.rebuild_offered = 1;
    g.verify_bios = verify;
    LatticeLauncherCSettings s = valid_settings();
    const std::string old_bios = cwd.file("old.bin");
    // The old path is in the settings before the model is built from them, which makes it the
    // value that the undo must bring back.
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", old_bios.c_str());
    Model md(s, g);
    LauncherModel &m = md.m;
    launcher_model_set_rom(&m, "/games/game.cue");
    // The BIOS is chosen as if from the open wizard. The confirmation then takes the wizard's
    // place, and setup_return remembers to bring it back.
    m.setup_open = true;
    m.setup_page = 0;
    const std::string retail = cwd.file("retail.bin");
    launcher_model_request_bios_path(&m, retail.c_str());
    ASSERT_TRUE(m.bios_confirm_open);
    EXPECT_FALSE(m.setup_open);
    EXPECT_TRUE(m.setup_return);
    launcher_model_bios_confirm_accept(&m);
    ASSERT_TRUE(m.job_running);
    // The new path is in the settings while the job is still running, and bios_switched marks that
    // there is a switch to undo if the job fails.
    EXPECT_TRUE(m.bios_switched);
    EXPECT_STREQ(m.settings.bios_path, retail.c_str());
    ASSERT_TRUE(poll_until_done(m));
    EXPECT_STREQ(m.job_error, c.error);
    EXPECT_STREQ(m.settings.bios_path, old_bios.c_str());
    EXPECT_FALSE(m.bios_switched);
    // The undo reaches the sidecar as well as the settings in memory; otherwise bios.cfg would
    // still name the retail image.
    EXPECT_EQ(testsupport::read_text(cwd.file("bios.cfg")), old_bios + "\n");
    EXPECT_TRUE(m.setup_open);
    // The wizard was on page 0 when it closed and comes back on page 1.
    EXPECT_EQ(m.setup_page, 1);
    EXPECT_FALSE(m.setup_return);
  }
}

TEST_F(LauncherJobs, AWorkerThatCannotStartIsReported) {
  Model md(valid_settings(), info());
  LauncherModel &m = md.m;
  launcher_model_set_rom(&m, "/games/game.cue");
  // Makes one thread start fail, so the first rebuild is refused and the second gets its worker.
  plat_test_fail_thread_starts(1);
  launcher_model_start_rebuild(&m);
  EXPECT_FALSE(m.job_running);
  EXPECT_STREQ(m.job_message, "");
  EXPECT_STREQ(m.job_error, "Failed to start prepare thread.");
  // The failed start has to leave the model idle and must not run the callback on the calling
  // thread instead.
  EXPECT_EQ(host.called, "");
  launcher_model_start_rebuild(&m);  // the next start works
  EXPECT_TRUE(m.job_running);
  ASSERT_TRUE(poll_until_done(m));
  EXPECT_EQ(host.called, "rebuild");
}

TEST_F(LauncherJobs, TheWorkerNeverReachesAModelThatDiedMidJob) {
  Gate gate;
  host.gate = &gate;
  // The model is on the heap so that its memory can really be released while the worker still
  // runs.
  auto doomed = std::make_unique<LauncherModel>();
  LatticeLauncherCSettings s = valid_settings();
  LatticeLauncherCGameInfo g = info();
  launcher_model_init(doomed.get(), &s, &g, "/games/game.cue");
  launcher_model_start_rebuild(doomed.get());
  ASSERT_TRUE(gate.wait_arrived(1));
  // The window closes: the model goes while the worker is inside the host callback.
  std::memset(doomed.get(), 0xA5, sizeof *doomed);
  doomed.reset();
  Model next(s, g);
  launcher_model_set_rom(&next.m, "/games/game.cue");
  launcher_model_start_rebuild(&next.m);
  // The new model has no job of its own, yet its start is refused: the job record is shared
  // between models and stays taken until the old worker is done.
  EXPECT_FALSE(next.m.job_running) << "the old worker still owns the job record";
  gate.open_once();
  // The second rebuild is not meant to stop, so its callback finds no gate and answers straight
  // away.
  host.gate = nullptr;
  // Nothing tells the new model when the record becomes free, so it tries again about every
  // millisecond, at most 30000 times, until a start is accepted.
  for (int i = 0; i < 30000 && !next.m.job_running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    launcher_model_start_rebuild(&next.m);
  }
  ASSERT_TRUE(next.m.job_running);
  ASSERT_TRUE(poll_until_done(next.m));
  // Both callbacks ran, but only the second result was published; the one meant for the dead model
  // was dropped.
  EXPECT_EQ(host.called, "rebuild,rebuild");
  EXPECT_STREQ(next.m.relaunch_exe, "exe");
}

// ---- The toolchain page ----------------------------------------------------------------------

namespace {

// ready_at_init is the host's answer while the model is built and ready_now its answer at the
// start call, so a row can have the tools turn up in between. A mode of -1 belongs to rows that
// start nothing.
struct ToolchainCase {
  const char *what;
  bool managed, ensure, ready_at_init, ready_now, update, auto_download;
  const char *zip;
  bool starts;
  int32_t mode;
  const char *title, *message, *error;
};

}  // namespace

TEST_F(LauncherJobs, ToolchainStartTakesTheRightMode) {
  const ToolchainCase cases[] = {
      {"not managed", false, true, false, false, false, true, "", false, -1, "", "", ""},
      {"ready, no update", true, true, true, true, false, true, "", false, -1, "",
       "Using existing portable toolchain.", ""},
      {"ready by now", true, true, false, true, false, true, "", false, -1, "", "Using existing portable toolchain.",
       ""},
      {"no install callback", true, false, false, false, false, true, "", false, -1, "", "",
       "Toolchain install is not available in this build."},
      {"download off and no zip", true, true, false, false, false, false, "", false, -1, "", "",
       "Select a cmake-clang-v1 toolchain zip, or enable automatic download."},
      {"download off, from a zip", true, true, false, false, false, false, "/dl/tools.zip", true, 0,
       "Installing build tools\u2026", "Installing toolchain from zip\u2026", ""},
      {"download", true, true, false, false, false, true, "", true, 1, "Installing build tools\u2026",
       "Downloading portable cmake/clang\u2026", ""},
      {"update while ready", true, true, true, true, true, true, "", true, 2, "Updating build tools\u2026",
       "Downloading toolchain update\u2026", ""},
  };
  for (const ToolchainCase &c : cases) {
    SCOPED_TRACE(c.what);
    Gate gate;
    host.gate = &gate;
    host.called.clear();
    host.ready = c.ready_at_init;
    host.update = c.update;
    LatticeLauncherCGameInfo g = info();
    g.toolchain_managed = c.managed;
    g.toolchain_is_ready = host_ready;
    g.ensure_toolchain = c.ensure ? host_toolchain : nullptr;
    g.toolchain_update_available = host_update;
    Model md(valid_settings(), g);
    LauncherModel &m = md.m;
    // Changed only after the model was built: in the "ready by now" row the start has to ask the
    // host again instead of trusting what it learned at init.
    host.ready = c.ready_now;
    m.toolchain_auto_download = c.auto_download;
    std::snprintf(m.toolchain_zip_path, sizeof m.toolchain_zip_path, "%s", c.zip);
    m.setup_page = 0;
    launcher_model_start_ensure_toolchain(&m);
    EXPECT_EQ(m.job_running, c.starts);
    EXPECT_STREQ(m.job_title, c.title);
    EXPECT_STREQ(m.job_message, c.message);
    EXPECT_STREQ(m.job_error, c.error);
    if (!c.starts) {
      // A toolchain that is not managed counts as ready. Ready rows move on to page 1 without a
      // job, while the refused ones stay on page 0 with their error.
      const bool ready = !c.managed || c.ready_now;
      EXPECT_EQ(m.toolchain_is_ready, ready);
      EXPECT_EQ(m.setup_page, ready ? 1 : 0);
      continue;
    }
    gate.open_once();
    ASSERT_TRUE(poll_until_done(m));
    EXPECT_EQ(host.mode, c.mode);
    // An empty zip path reaches the host as a null pointer, recorded as "(null)"; only the zip row
    // passes "/dl/tools.zip".
    EXPECT_EQ(host.zip, c.zip[0] ? c.zip : "(null)");
    EXPECT_STREQ(m.job_title, "");
    EXPECT_STREQ(m.job_message, "Build tools ready \u2014 continue with BIOS and disc.");
    // In the zip and download rows host_ready still answers no, so it is the job's success that
    // makes the toolchain ready. In the same way the update offer goes away though host_update
    // still reports one.
    EXPECT_TRUE(m.toolchain_is_ready);
    EXPECT_FALSE(m.toolchain_update_offered);
    EXPECT_EQ(m.setup_page, 1);
  }
}

TEST_F(LauncherJobs, AFailedToolchainInstallShowsTheHostsReason) {
  for (const char *msg : {"", "Download failed: no network."}) {
    SCOPED_TRACE(msg);
    host.ok = 0;
    host.message = msg;
    LatticeLauncherCGameInfo g = info();
    g.toolchain_managed = 1;
    g.ensure_toolchain = host_toolchain;
    Model md(valid_settings(), g);
    launcher_model_start_ensure_toolchain(&md.m);
    ASSERT_TRUE(poll_until_done(md.m));
    // The host's text wins over the general one, and only an empty message falls back to
    // "Toolchain install failed."
    EXPECT_STREQ(md.m.job_error, msg[0] ? msg : "Toolchain install failed.");
    EXPECT_STREQ(md.m.job_message, "");
    EXPECT_STREQ(md.m.job_title, "");
    EXPECT_FALSE(md.m.toolchain_is_ready);
  }
}

// The flags are set directly on the model, with no host and no worker, so each row tests just the
// rule for leaving the page and the rule for skipping an update.
TEST(LauncherToolchain, AdvanceAndSkip) {
  struct {
    const char *what;
    bool managed, running, ready, update, skipped, auto_download;
    const char *zip;
    bool advance, skip_takes;
  } cases[] = {
      {"not managed", false, false, false, false, false, false, "", true, false},
      {"a job runs", true, true, true, false, false, true, "", false, false},
      {"ready", true, false, true, false, false, false, "", true, false},
      {"ready with an update offered", true, false, true, true, false, false, "", false, true},
      {"ready with the update skipped", true, false, true, true, true, false, "", true, true},
      {"not ready, download on", true, false, false, false, false, true, "", true, false},
      {"not ready, a zip chosen", true, false, false, false, false, false, "/dl/t.zip", true, false},
      {"not ready, nothing chosen", true, false, false, false, false, false, "", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Model md;
    LauncherModel &m = md.m;
    m.toolchain_managed = c.managed;
    m.job_running = c.running;
    m.toolchain_is_ready = c.ready;
    m.toolchain_update_offered = c.update;
    m.toolchain_update_skipped = c.skipped;
    m.toolchain_auto_download = c.auto_download;
    std::snprintf(m.toolchain_zip_path, sizeof m.toolchain_zip_path, "%s", c.zip);
    m.setup_page = 0;
    EXPECT_EQ(launcher_model_can_advance_toolchain(&m), c.advance);
    launcher_model_skip_toolchain_update(&m);
    // Where the skip is refused, the flag has to keep the value it had before.
    EXPECT_EQ(m.toolchain_update_skipped, c.skip_takes || c.skipped);
    if (c.skip_takes) {
      EXPECT_EQ(m.setup_page, 1);
      EXPECT_STREQ(m.job_message, "Keeping current toolchain \u2014 continue with BIOS and disc.");
      // A skip that is taken also opens the way: with an update offered the page could not be left
      // before the call, and now it can.
      EXPECT_TRUE(launcher_model_can_advance_toolchain(&m));
    }
  }
  // Without a model there is nothing to wait for, so the answer is yes.
  EXPECT_TRUE(launcher_model_can_advance_toolchain(nullptr));
}
