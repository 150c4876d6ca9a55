// The autocompile service with a stand-in compiler (a python3 script printing given output): how
// each run is judged, the backoff on an injected clock, the prepare retries, the child's
// environment, descriptors and process group; and the start-up capture path resolution.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "ramcode/autocompile.h"
#include "ramcode/code_provider.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_shards.h"
#include "ramcode/overlay_startup.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Time moves only when a test adds to it, so waits of minutes pass at once. SetUp does not put it
// back, so tests work with steps from the current value, not with absolute times.
uint64_t g_now_ms = 1000000;
uint64_t test_clock() { return g_now_ms; }

// The loader's publish steps: prepare fails g_prepare_failures times first.
std::atomic<int> g_prepare_failures{0}, g_prepared{0}, g_commits{0}, g_rescans{0};
// A plain vector beside atomic counters: the tests look at its contents after the run has been
// reaped, not while one is going on.
std::vector<std::string> g_prepared_paths;
// A null return stands for a failed load and uses up one of the planned failures. A success
// returns a made-up non-null handle, 0x1001 for the first shard after SetUp, which the other fakes
// never dereference.
void *fake_prepare(const char *path) {
  if (g_prepare_failures.load() > 0) {
    --g_prepare_failures;
    return nullptr;
  }
  g_prepared_paths.push_back(path);
  ++g_prepared;
  return reinterpret_cast<void *>(uintptr_t(0x1000 + g_prepared.load()));
}
int fake_commit(void *) {
  ++g_commits;
  return 1;
}
void fake_discard(void *) {}
void fake_rescan() { ++g_rescans; }
const AutocompileLoaderOps kFakeOps = {fake_prepare, fake_commit, fake_discard, fake_rescan};

std::string status() {
  char buf[16384];
  autocompile_status_json(buf, sizeof buf);
  return buf;
}
// The number after "key": in the status object.
long long status_num(const std::string &key) {
  // The key is matched with both quotes and the colon, so "fails" does not match inside
  // "consecutive_fails". The number starts key.size() + 3 characters on: for "runs" the match is 7
  // long, 4 letters and 3 marks. A missing key gives -999, which no test expects, so a misspelt
  // key fails its check.
  const std::string s = status();
  const size_t at = s.find("\"" + key + "\":");
  if (at == std::string::npos)
    return -999;
  return std::atoll(s.c_str() + at + key.size() + 3);
}

// Fixture that starts each test from a reset service driven by the fake clock and the fake loader.
// Tests set up a command with configure, start it with autocompile_request and drive it to its end
// with reap; run does all three and reports the verdict.
class Autocompile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first and the clock and loader are installed after it; the case loop further
    // down, which resets again by itself, has to repeat the same order.
    autocompile_reset();
    autocompile_set_clock(test_clock);
    autocompile_set_loader_ops(&kFakeOps);
    g_prepare_failures = 0;
    g_prepared = g_commits = g_rescans = 0;
    g_prepared_paths.clear();
    // Prints the file named by its first argument byte for byte, then exits with the second.
    script_ = dir_.file("standin.py");
    // The script copies raw bytes, so carriage returns, control characters and a missing last line
    // feed reach the service exactly as the test wrote them. Python's print would add a line feed
    // of its own.
    testsupport::write_text(script_,
                            "import sys\n"
                            "sys.stdout.buffer.write(open(sys.argv[1], 'rb').read())\n"
                            "sys.stdout.flush()\n"
                            "sys.exit(int(sys.argv[2]) if len(sys.argv) > 2 else 0)\n");
  }
  // The service is global to the process, so the fakes are taken out again and do not leak into
  // the tests that follow.
  void TearDown() override {
    autocompile_reset();
    autocompile_set_clock(nullptr);
    autocompile_set_loader_ops(nullptr);
  }

  // Configures the stand-in to print output and exit with code.
  void configure(const std::string &output, int code = 0) {
    // A new file name for each call keeps the output of an earlier configuration from being
    // overwritten.
    const std::string out = dir_.file("out" + std::to_string(++n_) + ".txt");
    testsupport::write_text(out, output);
    // The single quotes keep a path with spaces in one piece when the command string is split; a
    // path that itself held a single quote would break it.
    const std::string cmd = "python3 '" + script_ + "' '" + out + "' " + std::to_string(code);
    autocompile_configure(cmd.c_str(), dir_.path().c_str());
  }

  // Polls as the emulation thread does until the run is reaped.
  static void reap() {
    // Gives up after 20000 polls with a 1 ms sleep after each, so at least 20 seconds. ASSERT_EQ
    // leaves this function but not the calling test, which goes on and may report further
    // failures.
    for (int i = 0; i < 20000 && autocompile_busy(); ++i) {
      autocompile_poll_main();
      plat_sleep_ns(1000000);
    }
    ASSERT_EQ(autocompile_busy(), 0) << status();
  }

  // One run of the stand-in; true when it was judged a success.
  bool run(const std::string &output, int code = 0) {
    configure(output, code);
    // Ten minutes is twice the longest wait of 300 seconds, so a failure in an earlier run cannot
    // make the request below return 0.
    g_now_ms += 10 * 60 * 1000;  // past any backoff
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function returning bool.
    EXPECT_EQ(autocompile_request(), 1);
    reap();
    return status_num("consecutive_fails") == 0 && status_num("retry_ms") == 0;
  }

  TempDir dir_;
  std::string script_;
  int n_ = 0;
};

TEST_F(Autocompile, RunsAreJudgedByResultLineExitCodeAndProtocol) {
  const std::string ok = "PSX_SHARD_RESULT ok=1 failed=0 skipped=0";
  // One run's output and exit code with the expected verdict. result_seen is kept apart from
  // success: a clean result line with exit code 3 is seen but still fails, while a stray "x" after
  // the last count means the line is not taken as a result at all.
  struct Case {
    const char *what;
    std::string output;
    int code;
    bool success;
    int result_seen;
  } cases[] = {
      {"result with an extra field", ok + " elapsed_ms=250\n", 0, true, 1},
      {"trailing spaces and a tab-separated field", ok + "\tcache_hits=3  \r\n", 0, true, 1},
      {"stray x after the last count", ok + "x\n", 0, false, 0},
      {"stray word after the counts", ok + " x\n", 0, false, 0},
      {"field without digits", ok + " elapsed_ms=\n", 0, false, 0},
      {"no result line at status 0", "compiled nothing\n", 0, false, 0},
      {"clean result, exit code 3", ok + "\n", 3, false, 1},
      {"failed shards", "PSX_SHARD_RESULT ok=1 failed=2 skipped=0\n", 0, false, 1},
      {"last line without its line feed", "noise\n" + ok, 0, false, 1},
      {"a line of 1023 bytes", std::string(1023, 'a') + "\n" + ok + "\n", 0, true, 1},
      {"a line of 1024 bytes", std::string(1024, 'a') + "\n" + ok + "\n", 0, false, 1},
      {"the last result line wins", "PSX_SHARD_RESULT ok=0 failed=4 skipped=0\n" + ok + "\n", 0, true, 1},
      {"announcement of a 767-byte path", "PSX_SHARD_PUBLISHED " + std::string(767, 'p') + "\n" + ok + "\n", 0,
       true, 1},
      {"announcement of a 768-byte path", "PSX_SHARD_PUBLISHED " + std::string(768, 'p') + "\n" + ok + "\n", 0,
       false, 1},
      {"empty announcement is an ordinary line", "PSX_SHARD_PUBLISHED \n" + ok + "\n", 0, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset "runs" would keep growing and a failed case would leave its failure count
    // to the next one.
    autocompile_reset();
    autocompile_set_clock(test_clock);
    autocompile_set_loader_ops(&kFakeOps);
    EXPECT_EQ(run(c.output, c.code), c.success) << status();
    EXPECT_EQ(status_num("shard_result_seen"), c.result_seen);
    EXPECT_EQ(status_num("last_exit"), c.code);
    EXPECT_EQ(status_num("runs"), 1);
  }
}

// Polls by hand instead of calling reap, because the number of commits has to be looked at after
// each single poll.
TEST_F(Autocompile, AnnouncedShardsArePreparedAndCommittedOnePerPoll) {
  std::string out;
  for (int i = 0; i < 3; ++i)
    out += "PSX_SHARD_PUBLISHED /cache/shard" + std::to_string(i) + ".so\r\n";
  out += "PSX_SHARD_RESULT ok=3 failed=0 skipped=0\n";
  configure(out);
  ASSERT_EQ(autocompile_request(), 1);
  EXPECT_EQ(autocompile_request(), 0);  // one run at a time
  int polls_with_commit = 0, last = 0;
  for (int i = 0; i < 20000 && autocompile_busy(); ++i) {
    autocompile_poll_main();
    if (g_commits.load() != last) {
      // Two commits in one poll would move the counter from, say, 0 to 2 and fail here, and would
      // also leave polls_with_commit below 3.
      EXPECT_EQ(g_commits.load(), last + 1);  // never two in one VBlank
      last = g_commits.load();
      ++polls_with_commit;
    }
    plat_sleep_ns(1000000);
  }
  EXPECT_EQ(g_commits.load(), 3);
  EXPECT_EQ(polls_with_commit, 3);
  // The loader's own rescan runs once for the whole run, while the "rescans" number in the status
  // also counts the commits and so reaches 4.
  EXPECT_EQ(g_rescans.load(), 1);
  ASSERT_EQ(g_prepared_paths.size(), 3u);
  EXPECT_EQ(g_prepared_paths[0], "/cache/shard0.so");  // carriage return dropped
  EXPECT_EQ(g_prepared_paths[2], "/cache/shard2.so");
  EXPECT_EQ(status_num("rescans"), 4);  // three commits and the reap
  EXPECT_EQ(status_num("publish_ready_highwater"), 1);
  EXPECT_EQ(status_num("consecutive_fails"), 0);
  EXPECT_EQ(status_num("shard_ok"), 3);
}

TEST_F(Autocompile, PrepareRetriesTwiceThenSucceeds) {
  // A shard gets three attempts. With two planned failures the third attempt succeeds, giving two
  // retries, one prepared shard and no failure.
  g_prepare_failures = 2;
  EXPECT_TRUE(run("PSX_SHARD_PUBLISHED /cache/a.so\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"));
  EXPECT_EQ(status_num("publish_prepare_retry"), 2);
  EXPECT_EQ(status_num("publish_prepare_count"), 1);
  EXPECT_EQ(status_num("publish_prepare_fail"), 0);
  EXPECT_EQ(g_commits.load(), 1);

  g_prepare_failures = 3;  // every attempt fails: a load failure fails the run
  // The output and exit code alone would pass, so the verdict comes from the shard that could not
  // be loaded.
  EXPECT_FALSE(run("PSX_SHARD_PUBLISHED /cache/b.so\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"));
  EXPECT_EQ(status_num("publish_prepare_giveup"), 1);
  // Still the one commit of the first half; the shard that was given up never reached the commit
  // step.
  EXPECT_EQ(g_commits.load(), 1);
}

TEST_F(Autocompile, BackoffDoublesFromOneSecondToFiveMinutes) {
  // Prints nothing and exits with 1, so each run below is a failure.
  configure("", 1);
  // Each failure doubles the wait until the cap: after 256 seconds would come 512, which is cut to
  // 300 and stays there.
  const uint64_t waits_s[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300};
  for (uint64_t w : waits_s) {
    SCOPED_TRACE(w);
    ASSERT_EQ(autocompile_request(), 1);
    reap();
    EXPECT_EQ(uint64_t(status_num("retry_ms")), w * 1000);
    // Stops one millisecond short of the end. For the 1 second wait, a request at +999 ms is
    // refused and the one at +1000 ms, at the top of the next round, is accepted. The refused
    // requests do not count as failures, as the total of 12 shows.
    g_now_ms += w * 1000 - 1;
    EXPECT_EQ(autocompile_request(), 0);  // still waiting
    g_now_ms += 1;
  }
  EXPECT_EQ(status_num("fails"), 12);
  EXPECT_EQ(status_num("consecutive_fails"), 12);
  ASSERT_NE(autocompile_degraded_reason(), nullptr);  // after the third failure
  // Twelve runs have failed by now, yet the text still speaks of three: the reason is recorded
  // once and not rewritten by later failures.
  EXPECT_NE(std::string(autocompile_degraded_reason()).find("failed 3 consecutive runs (last exit 1)"),
            std::string::npos);
  EXPECT_EQ(status_num("degraded"), 1);

  EXPECT_TRUE(run("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n"));  // success clears the wait
  // The clock has not moved since the success, so this request is accepted only if no wait is left
  // over.
  EXPECT_EQ(autocompile_request(), 1);
  reap();
}

TEST_F(Autocompile, ConfigurationChecksRecordTheFirstDegradedReason) {
  // Both the interpreter and the recompiler path are bad here; the reason names the interpreter.
  autocompile_configure("no-such-interpreter-xyz --recompiler missing/rec", dir_.path().c_str());
  ASSERT_NE(autocompile_degraded_reason(), nullptr);
  EXPECT_NE(std::string(autocompile_degraded_reason()).find("\"no-such-interpreter-xyz\" does not resolve on PATH"),
            std::string::npos);

  autocompile_reset();
  // Covers two spellings of an option, "--name=value" with quotes and "--name value". The relative
  // recompiler path is resolved against the folder given as the second argument, and the message
  // shows both forms.
  const std::string cmd = "python3 x.py --recompiler=\"missing/rec\" --runtime-include " + dir_.path();
  autocompile_configure(cmd.c_str(), dir_.path().c_str());
  ASSERT_NE(autocompile_degraded_reason(), nullptr);
  EXPECT_NE(std::string(autocompile_degraded_reason())
                .find("--recompiler \"missing/rec\" does not exist (resolved to \"" + dir_.path() + "/missing/rec\")"),
            std::string::npos);

  autocompile_reset();
  autocompile_configure(("python3 x.py --runtime-include " + dir_.path()).c_str(), nullptr);
  EXPECT_EQ(autocompile_degraded_reason(), nullptr);
  EXPECT_EQ(autocompile_configured(), 1);
  // A null command takes the configuration away again, after which a request starts nothing and
  // returns 0.
  autocompile_configure(nullptr, nullptr);
  EXPECT_EQ(autocompile_configured(), 0);
  EXPECT_EQ(autocompile_request(), 0);
}

// A built command reaches the child as its argument vector: quotes, "$" and backquotes in a path
// stay text; the child gets the service's variables, /dev/null for input and no other descriptor.
TEST_F(Autocompile, BuiltCommandEnvironmentAndDescriptors) {
  // The probe writes a report in a fixed order: its second argument, four variables, the target of
  // descriptor 0, the open descriptors and the working folder. The checks below read it by
  // position, so both must change together.
  const std::string probe = dir_.file("probe.py");
  testsupport::write_text(probe,
                          "import os, sys\n"
                          "out = open(sys.argv[1], 'w')\n"
                          "out.write(sys.argv[2] + '\\n')\n"
                          "for k in ('PSX_OVERLAY_CACHE_DIR', 'PSX_OVERLAY_CAPTURES', 'PSX_OVERLAY_LIVE_AUTOCOMPILE',"
                          " 'PSX_OVERLAY_FLAVOR'):\n"
                          "    out.write(k + '=' + os.environ.get(k, '-') + '\\n')\n"
                          "out.write(os.readlink('/proc/self/fd/0') + '\\n')\n"
                          "out.write(' '.join(sorted(os.listdir('/proc/self/fd'), key=int)) + '\\n')\n"
                          "out.write(os.getcwd() + '\\n')\n"
                          "print('PSX_SHARD_RESULT ok=0 failed=0 skipped=0')\n");
  // If a shell ever expanded this text, the commands in it would create "pwned" and "pwned2" in
  // the test's folder; their absence is checked after the run.
  const std::string hostile = dir_.path() + "/a\"b$(touch " + dir_.path() + "/pwned)`touch " + dir_.path() +
                              "/pwned2`'c";
  const std::string report = dir_.file("report.txt");
  const char *argv[] = {"python3", probe.c_str(), report.c_str(), hostile.c_str(), nullptr};
  autocompile_set_cache_paths("/some/cache", hostile.c_str());
  autocompile_configure_argv(argv, dir_.path().c_str());
  const int nul = open("/dev/null", O_RDONLY);
  // dup2 leaves close-on-exec off on the new descriptor, so a plain fork and exec would pass 200
  // on to the child. The number is high enough to stay clear of those the test and the child open
  // themselves.
  const int leak = dup2(nul, 200);  // no close-on-exec
  close(nul);
  ASSERT_EQ(leak, 200);
  ASSERT_EQ(autocompile_request(), 1);
  reap();
  close(leak);
  EXPECT_EQ(status_num("consecutive_fails"), 0) << status();
  EXPECT_FALSE(fs::exists(dir_.file("pwned")));
  EXPECT_FALSE(fs::exists(dir_.file("pwned2")));
  const std::string text = testsupport::read_text(report);
  const std::string expect_head = hostile + "\nPSX_OVERLAY_CACHE_DIR=/some/cache\nPSX_OVERLAY_CAPTURES=" + hostile +
                                  "\nPSX_OVERLAY_LIVE_AUTOCOMPILE=1\nPSX_OVERLAY_FLAVOR=0\n/dev/null\n";
  ASSERT_EQ(text.compare(0, expect_head.size(), expect_head), 0) << text;
  // the child's own descriptors only, never the runtime's
  const size_t line = text.find('\n', expect_head.size());
  // The spaces added at both ends let whole numbers be matched: " 200 " cannot match inside 1200.
  // Only the start of the list is compared, because the probe's report file and the folder being
  // listed hold descriptors of their own after 0, 1 and 2.
  const std::string fds = " " + text.substr(expect_head.size(), line - expect_head.size()) + " ";
  EXPECT_EQ(fds.compare(0, 7, " 0 1 2 "), 0) << fds;
  EXPECT_EQ(fds.find(" 200 "), std::string::npos) << fds;
  // The child reports its working folder with symbolic links resolved, so the expected path has to
  // be made canonical too.
  EXPECT_EQ(text.substr(line + 1), fs::canonical(dir_.path()).string() + "\n");
  EXPECT_EQ(getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);  // the runtime's environment untouched
}

// Waits for at least 10 seconds, 5000 rounds of 2 ms, before it reports that the process is still
// there.
bool process_gone(pid_t pid) {
  for (int i = 0; i < 5000; ++i) {
    // Signal 0 delivers nothing and just tests whether the process exists.
    if (kill(pid, 0) != 0)
      return true;
    // a zombie counts as gone
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::string stat = testsupport::read_text(path);
    // The state letter comes two characters after the parenthesis that closes the command name, as
    // in "1234 (sleep) S 1". The name may contain parentheses itself, so the last one is searched
    // for.
    const size_t rp = stat.rfind(')');
    if (rp != std::string::npos && rp + 2 < stat.size() && stat[rp + 2] == 'Z')
      return true;
    plat_sleep_ns(2000000);
  }
  return false;
}

// Returns the process number once the file holds more than one byte, at least a digit and the line
// feed, or -1 after about 10 seconds.
pid_t wait_pid_file(const std::string &file) {
  for (int i = 0; i < 5000; ++i) {
    std::error_code ec;
    if (fs::exists(file, ec) && fs::file_size(file, ec) > 1)
      return pid_t(std::atoi(testsupport::read_text(file).c_str()));
    plat_sleep_ns(2000000);
  }
  return -1;
}

TEST_F(Autocompile, ShutdownAndAKilledRuntimeTakeTheChildAlong) {
  const std::string pid_file = dir_.file("child.pid");
  // The number is written to a second file and renamed into place, so the reader never sees half
  // of it. "$$" is the shell's own process number, and exec keeps that number for sleep, so the
  // file names the process that must disappear.
  const std::string cmd = "echo $$ > '" + pid_file + ".tmp' && mv '" + pid_file + ".tmp' '" + pid_file +
                          "' && exec sleep 60";
  autocompile_configure(cmd.c_str(), nullptr);
  ASSERT_EQ(autocompile_request(), 1);
  pid_t child = wait_pid_file(pid_file);
  ASSERT_GT(child, 0);
  autocompile_shutdown();
  EXPECT_TRUE(process_gone(child));
  EXPECT_EQ(autocompile_busy(), 0);

  // A runtime killed outright: its child goes with it.
  fs::remove(pid_file);
  // Flushes buffered output before the fork; otherwise both processes would hold the same text and
  // could print it twice.
  fflush(nullptr);
  const pid_t runtime = fork();
  ASSERT_GE(runtime, 0);
  // The forked copy must never return into the test framework, so it waits here until it is
  // killed.
  if (runtime == 0) {
    autocompile_configure(cmd.c_str(), nullptr);
    autocompile_request();
    for (;;)
      pause();
  }
  child = wait_pid_file(pid_file);
  ASSERT_GT(child, 0);
  // SIGKILL cannot be caught, so the runtime gets no chance to call autocompile_shutdown; the
  // child's end has to come about without any help from it.
  kill(runtime, SIGKILL);
  int st;
  waitpid(runtime, &st, 0);
  // The child was started by the killed runtime, not by this process, so it cannot be waited for
  // here and is watched through its process number.
  EXPECT_TRUE(process_gone(child));
}

TEST_F(Autocompile, StatusEscapesTextAndCutsToTheBuffer) {
  // There is no result line, so the run fails; what matters is how its output appears in the
  // status.
  EXPECT_FALSE(run(std::string("say \"hi\"\\\t\x01\xc3\xa9\n") + "end"));
  const std::string s = status();
  EXPECT_EQ(s.front(), '{');
  EXPECT_NE(s.find("say \\\"hi\\\"\\\\\\t\\u0001\\u00c3\\u00a9\\nend\"}"), std::string::npos) << s;
  EXPECT_EQ(s.compare(0, 40, "{\"degraded\":0,\"degraded_reason\":\"\",\"conf"), 0) << s;
  char small[16];
  // Like snprintf, the call returns the full length even when the text is cut; 16 bytes hold 15
  // characters and the terminator.
  EXPECT_EQ(autocompile_status_json(small, sizeof small), s.size());
  EXPECT_EQ(std::string(small), s.substr(0, 15));
}

// ---- capture path resolution --------------------------------------------------------------

class CapturePath : public ::testing::Test {
 protected:
  // Both variables are cleared first, so values from the shell that started the tests cannot
  // change the result.
  void SetUp() override {
    testsupport::set_switch("PSX_OVERLAY_CAPTURES", nullptr);
    testsupport::set_switch("PSX_OVERLAY_CAPTURE_ROOT", nullptr);
    // The project root and the exe folder are siblings, so a path resolved against the wrong one
    // is told apart at once.
    root_ = dir_.path() + "/project";
    exe_ = dir_.path() + "/bin";
    fs::create_directories(root_);
    fs::create_directories(exe_);
  }
  void TearDown() override {
    testsupport::set_switch("PSX_OVERLAY_CAPTURES", nullptr);
    testsupport::set_switch("PSX_OVERLAY_CAPTURE_ROOT", nullptr);
  }
  std::string resolve(const std::string &game = "SLUS_000.01") { return overlay_capture_path_resolve(root_, exe_, game); }
  TempDir dir_;
  std::string root_, exe_;
};

TEST_F(CapturePath, EnvironmentAndSettingsFiles) {
  EXPECT_EQ(resolve(), exe_ + "/overlay_captures.json");  // nothing set

  testsupport::set_switch("PSX_OVERLAY_CAPTURES", "caps/c.json");  // relative to the project root
  EXPECT_EQ(resolve(), root_ + "/caps/c.json");
  // Resolving is not a pure lookup: it also creates the folder the capture file will go into.
  EXPECT_TRUE(fs::is_directory(root_ + "/caps"));
  testsupport::set_switch("PSX_OVERLAY_CAPTURES", nullptr);

  // Comment and blank lines are skipped, and spaces around the name and value as well as the
  // quotes are dropped.
  testsupport::write_text(exe_ + "/.env", "# comment\n\n  PSX_OVERLAY_CAPTURES = 'mine/c.json'  \n");
  EXPECT_EQ(resolve(), exe_ + "/mine/c.json");  // next to the file that named it

  // the exe folder's file is read after the project root's and wins
  testsupport::write_text(root_ + "/.ferrule.env", "PSX_OVERLAY_CAPTURES=\"root.json\"\n");
  EXPECT_EQ(resolve(), exe_ + "/mine/c.json");
  fs::remove(exe_ + "/.env");
  EXPECT_EQ(resolve(), root_ + "/root.json");

  testsupport::set_switch("PSX_OVERLAY_CAPTURE_ROOT", (dir_.path() + "/all").c_str());  // environment beats files
  fs::remove(root_ + "/.ferrule.env");
  // A capture root holds one folder per game, so the same setting gives GAME_A and GAME_B separate
  // files.
  EXPECT_EQ(resolve("GAME_A"), dir_.path() + "/all/GAME_A/overlay_captures.json");
  EXPECT_EQ(resolve("GAME_B"), dir_.path() + "/all/GAME_B/overlay_captures.json");
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/all/GAME_A"));
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/all/GAME_B"));
  testsupport::set_switch("PSX_OVERLAY_CAPTURE_ROOT", nullptr);

  // The folder "a" does not exist; "a/.." is removed as text, without looking at the disk.
  testsupport::set_switch("PSX_OVERLAY_CAPTURES", "a/../b/./c.json");  // lexically normalised
  EXPECT_EQ(resolve(), root_ + "/b/c.json");
}

TEST_F(CapturePath, UntrustedOrFarSettingsFilesAreIgnored) {
  // a file two folders above the exe folder is not read
  testsupport::write_text(dir_.path() + "/.ferrule.env", "PSX_OVERLAY_CAPTURES=/far.json\n");
  EXPECT_EQ(resolve(), exe_ + "/overlay_captures.json");
  // nor one in a folder others can write
  testsupport::write_text(exe_ + "/.env", "PSX_OVERLAY_CAPTURES=/shared.json\n");
  fs::permissions(exe_, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(resolve(), exe_ + "/overlay_captures.json");
  // The file itself has not changed, so the different result on the next line shows that the
  // folder's permission alone had kept it out.
  fs::permissions(exe_, fs::perms::others_write, fs::perm_options::remove);
  EXPECT_EQ(resolve(), "/shared.json");
}

TEST_F(CapturePath, UncreatableFolderFallsBackToTheExeFolder) {
  // A plain file where a folder is needed makes the creation fail even for root, which a
  // permission bit would not. The whole setting is then dropped: the result is the default name,
  // not c.json in the exe folder.
  testsupport::write_text(root_ + "/blocker", "a file");
  testsupport::set_switch("PSX_OVERLAY_CAPTURES", "blocker/sub/c.json");
  EXPECT_EQ(resolve(), exe_ + "/overlay_captures.json");
}

TEST(OverlayCompileCommand, BuiltCommandOrder) {
  // An empty game file argument becomes "game.toml". The choice of tcc adds a last pair, --tcc
  // with its path, which the gcc command below does not have, as its last word is "gcc".
  const auto argv = overlay_compile_command("/tc", "/c/caps.json", "", "/bin/cache", "tcc");
  const std::vector<std::string> want = {"/tc/python/python3", "/tc/compile_overlays.py", "--captures", "/c/caps.json",
                                         "--game-toml", "game.toml", "--recompiler", "/tc/ferrule-game",
                                         "--runtime-include", "/tc/include", "--out-dir", "/bin/cache",
                                         "--compiler", "tcc", "--tcc", "/tc/tcc/tcc"};
  EXPECT_EQ(argv, want);
  const auto gcc = overlay_compile_command("/tc", "/c/caps.json", "g/game.toml", "/bin/cache", "gcc");
  EXPECT_EQ(gcc[5], "g/game.toml");
  EXPECT_EQ(gcc.back(), "gcc");
}


// ---- the start-up steps ----------------------------------------------------------------------

// PSX_OVERLAY_AUTOCOMPILE_CMD gives a command even without a toolchain; PSX_OVERLAY_AUTOCOMPILE_OFF
// takes it away unless it starts with "0"; autocapture runs only with a command.
TEST(OverlayStartup, CommandAndOffSwitchFromTheEnvironment) {
  struct Case {
    const char *off;
    int configured;
  } cases[] = {{nullptr, 1}, {"0", 1}, {"", 1}, {"1", 0}, {"yes", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.off ? c.off : "(unset)");
    TempDir dir;
    autocompile_reset();
    testsupport::set_switch("PSX_OVERLAY_AUTOCOMPILE_CMD", "true");
    testsupport::set_switch("PSX_OVERLAY_AUTOCOMPILE_OFF", c.off);
    OverlayStartupInputs in;
    in.program_path = dir.path() + "/bin/ferrule";
    in.project_root = dir.path();
    in.game_id = "TEST_000.01";
    overlay_startup_run(in);
    EXPECT_EQ(autocompile_configured(), c.configured);
    // 9 is neither expected value, so a status call that left the variable alone would be noticed.
    uint32_t enabled = 9, triggers;
    uint64_t delta;
    overlay_autocapture_get_status(&enabled, &triggers, &delta);
    EXPECT_EQ(enabled, uint32_t(c.configured));
    // The test never creates "bin" itself, so the folder can only come from the start-up steps.
    EXPECT_TRUE(fs::is_directory(dir.path() + "/bin"));  // the capture file's folder
    // These parts keep global state, which is cleared before the next case starts with a new
    // folder and the current one is removed.
    overlay_autocapture_reset();
    overlay_capture_reset();
    overlay_shards_reset();
  }
  testsupport::set_switch("PSX_OVERLAY_AUTOCOMPILE_CMD", nullptr);
  testsupport::set_switch("PSX_OVERLAY_AUTOCOMPILE_OFF", nullptr);
  autocompile_reset();
  code_provider_select(nullptr);
}

}  // namespace
