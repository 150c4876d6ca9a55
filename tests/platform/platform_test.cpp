// The POSIX platform layer: time, threads, processes, dynamic libraries, fibers and atomic writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

TEST(PlatformTime, MonotonicAndSleepsAtLeastAsAsked) {
  uint64_t a = plat_time_ns();
  plat_sleep_ns(2000000);
  uint64_t b = plat_time_ns();
  EXPECT_GE(b - a, 2000000u);
  uint64_t deadline = plat_time_ns() + 1000000;
  plat_sleep_until_ns(deadline);
  EXPECT_GE(plat_time_ns(), deadline);
  // The precise sleep, first and later calls of a thread; one step, several and a part step.
  for (uint64_t ns : {1000000ull, 1000ull, 3500000ull}) {
    const uint64_t t0 = plat_time_ns();
    plat_sleep_precise_ns(ns);
    EXPECT_GE(plat_time_ns() - t0, ns);
  }
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1) << "the thread's timer slack after a precise sleep";
}

struct Shared {
  plat_mutex *m;
  plat_cond *c;
  int counter = 0;
  bool ready = false;
};

TEST(PlatformThreads, MutexProtectsCounterAndConditionWakes) {
  Shared s{plat_mutex_create(), plat_cond_create()};
  auto work = [](void *p) {
    auto *s = static_cast<Shared *>(p);
    for (int i = 0; i < 10000; ++i) {
      plat_mutex_lock(s->m);
      ++s->counter;
      plat_mutex_unlock(s->m);
    }
  };
  plat_thread *t[4];
  for (auto &x : t) ASSERT_NE(x = plat_thread_start(work, &s, "worker"), nullptr);
  for (auto &x : t) plat_thread_join(x);
  EXPECT_EQ(s.counter, 40000);

  plat_mutex_lock(s.m);
  EXPECT_EQ(plat_cond_wait_ms(s.c, s.m, 5), 0);  // nobody signals: times out
  plat_mutex_unlock(s.m);

  plat_thread *signaller = plat_thread_start(
      [](void *p) {
        auto *s = static_cast<Shared *>(p);
        plat_mutex_lock(s->m);
        s->ready = true;
        plat_cond_signal(s->c);
        plat_mutex_unlock(s->m);
      },
      &s, "signaller");
  plat_mutex_lock(s.m);
  while (!s.ready) plat_cond_wait(s.c, s.m);
  plat_mutex_unlock(s.m);
  plat_thread_join(signaller);
  plat_cond_destroy(s.c);
  plat_mutex_destroy(s.m);
}

// The nice value of the calling thread alone (Linux keeps one per thread).
int thread_nice() { return getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid)); }

TEST(PlatformThreads, ALowPriorityThreadRunsBelowItsStarter) {
  struct Seen {
    int nice = -100;
  } normal, low;
  auto probe = [](void *p) { static_cast<Seen *>(p)->nice = thread_nice(); };
  const int mine = thread_nice();
  plat_thread *a = plat_thread_start_priority(probe, &normal, "normal", PLAT_THREAD_PRIORITY_NORMAL);
  plat_thread *b = plat_thread_start_priority(probe, &low, "low", PLAT_THREAD_PRIORITY_LOW);
  ASSERT_TRUE(a && b);
  plat_thread_join(a);
  plat_thread_join(b);
  EXPECT_EQ(normal.nice, mine);
  EXPECT_EQ(low.nice, std::min(mine + 10, 19));
  EXPECT_EQ(thread_nice(), mine);  // the starter keeps its own
}

TEST(PlatformProcess, RunsArgvWithoutAShellAndReportsStatus) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string output;
  } cases[] = {
      {{"printf", "%s|", "a b", "$HOME;x"}, 0, "a b|$HOME;x|"},  // arguments reach the child untouched
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\nerr\n"},
      {{"sh", "-c", "kill -9 $$"}, 128 + SIGKILL, ""},
  };
  for (const auto &c : cases) {
    auto r = testsupport::run(c.argv);
    EXPECT_EQ(r.status, c.status) << c.argv[0];
    EXPECT_EQ(r.output, c.output) << c.argv[0];
  }
}

TEST(PlatformProcess, MissingProgramFailsToStartWithAMessage) {
  const char *argv[] = {"ferrule-no-such-program", nullptr};
  char err[256] = {};
  EXPECT_EQ(plat_process_start(argv, nullptr, err, sizeof err), nullptr);
  EXPECT_NE(std::string(err).find("ferrule-no-such-program"), std::string::npos) << err;
  EXPECT_EQ(plat_run(argv, nullptr, 1000, nullptr, nullptr), -1);
}

// The reason also comes back as errno, for callers that report the number.
TEST(PlatformProcess, AFailedStartLeavesItsReasonInErrno) {
  testsupport::TempDir dir;
  const std::string plain = dir.file("not-a-program");
  testsupport::write_text(plain, "text\n");
  const std::string missing = dir.file("missing");
  const struct {
    const char *path;
    int reason;
  } cases[] = {{missing.c_str(), ENOENT}, {plain.c_str(), EACCES}};
  for (const auto &c : cases) {
    const char *argv[] = {c.path, nullptr};
    errno = 0;
    EXPECT_EQ(plat_process_start(argv, nullptr, nullptr, 0), nullptr) << c.path;
    EXPECT_EQ(errno, c.reason) << c.path;
  }
  const char *none[] = {nullptr};
  errno = 0;
  EXPECT_EQ(plat_process_start(none, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(PlatformProcess, EnvironmentWorkingFolderAndStdin) {
  testsupport::TempDir dir;
  const char *env[] = {"FERRULE_PLAT_TEST=hello", nullptr};
  plat_process_opts o{};
  o.cwd = dir.path().c_str();
  o.env = env;
  o.capture_stdout = 1;
  o.pipe_stdin = 1;
  const char *argv[] = {"sh", "-c", "pwd; echo $FERRULE_PLAT_TEST; cat", nullptr};
  plat_process *p = plat_process_start(argv, &o, nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(plat_process_write(p, "piped\n", 6), 6);
  plat_process_close_stdin(p);
  std::string out;
  char buf[256];
  long n;
  while ((n = plat_process_read(p, buf, sizeof buf, 5000)) > 0) out.append(buf, (size_t)n);
  int status = -1;
  EXPECT_EQ(plat_process_wait(p, 5000, &status), 1);
  EXPECT_EQ(status, 0);
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(out, std::string(real) + "\nhello\npiped\n");
  plat_process_free(p);
}

TEST(PlatformProcess, TimeoutKillsTheWholeProcessGroup) {
  testsupport::TempDir dir;
  std::string pidfile = dir.file("grandchild.pid");
  // The child starts a grandchild that would outlive it; the timeout must take both.
  std::string script = "sleep 30 & echo $! > " + pidfile + "; wait";
  const char *argv[] = {"sh", "-c", script.c_str(), nullptr};
  uint64_t t0 = plat_time_ms();
  EXPECT_EQ(plat_run(argv, nullptr, 300, nullptr, nullptr), -1);
  EXPECT_LT(plat_time_ms() - t0, 10000u);
  pid_t grandchild = (pid_t)std::stol(testsupport::read_text(pidfile));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = kill(grandchild, 0) != 0;
    if (!gone) plat_sleep_ns(10000000);
  }
  EXPECT_TRUE(gone) << "grandchild " << grandchild << " survived";
}

TEST(PlatformDynlib, LoadsAModuleAndFindsItsSymbol) {
  char err[512] = {};
  plat_dynlib *lib = plat_dynlib_open(PLAT_TEST_MODULE, err, sizeof err);
  ASSERT_NE(lib, nullptr) << err;
  auto fn = reinterpret_cast<int (*)(int)>(plat_dynlib_symbol(lib, "plat_test_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(20), 41);
  EXPECT_EQ(plat_dynlib_symbol(lib, "plat_test_missing"), nullptr);
  plat_dynlib_close(lib);

  EXPECT_EQ(plat_dynlib_open("/nonexistent/ferrule.so", err, sizeof err), nullptr);
  EXPECT_NE(std::string(err).find("/nonexistent/ferrule.so"), std::string::npos) << err;
}

TEST(PlatformDynlib, ExportWalkSeesEachExportOnceAtItsAddress) {
  char err[512] = {};
  plat_dynlib *lib = plat_dynlib_open(PLAT_TEST_MODULE, err, sizeof err);
  ASSERT_NE(lib, nullptr) << err;
  std::map<std::string, std::vector<void *>> seen;
  ASSERT_EQ(plat_dynlib_exports(
                lib, [](const char *name, void *addr, void *ctx) {
                  (*static_cast<std::map<std::string, std::vector<void *>> *>(ctx))[name].push_back(addr);
                },
                &seen),
            0);
  for (const char *name : {"plat_test_answer", "plat_test_value", "plat_test_uses_hidden"}) {
    ASSERT_EQ(seen[name].size(), 1u) << name;
    EXPECT_EQ(seen[name][0], plat_dynlib_symbol(lib, name)) << name;
  }
  EXPECT_EQ(seen.count("plat_test_local"), 0u);
  EXPECT_EQ(seen.count("plat_test_hidden"), 0u);
  EXPECT_EQ(seen.count("malloc"), 0u);  // undefined here: not an export
  plat_dynlib_close(lib);
  EXPECT_EQ(plat_dynlib_exports(nullptr, nullptr, nullptr), EINVAL);
}

TEST(PlatformFiles, PrivatePathsAndRealPaths) {
  char tmpl[] = "/tmp/ferrule-private-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string sub = dir + "/sub";
  ASSERT_EQ(plat_mkdir_private(sub.c_str()), 0);
  struct stat st{};
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(plat_mkdir_private(sub.c_str()), EEXIST);
  const std::string file = sub + "/f";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  const struct {
    mode_t mode;
    int ok;
  } cases[] = {{0600, 1}, {0644, 1}, {0755, 1}, {0664, 0}, {0646, 0}, {0622, 0}};
  for (const auto &c : cases) {
    chmod(file.c_str(), c.mode);
    EXPECT_EQ(plat_path_private(file.c_str()), c.ok) << std::oct << c.mode;
  }
  chmod(file.c_str(), 0644);
  const std::string link = sub + "/l";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(plat_path_private(link.c_str()), 0);  // a link is judged itself, never followed
  EXPECT_EQ(plat_path_private((sub + "/missing").c_str()), 0);
  char real[512];
  ASSERT_EQ(plat_real_path((sub + "/../sub/l").c_str(), real, sizeof real), 1);
  char want[512];
  ASSERT_NE(realpath(file.c_str(), want), nullptr);
  EXPECT_STREQ(real, want);
  EXPECT_EQ(plat_real_path(file.c_str(), real, strlen(want)), 0);  // no room for the terminator
  EXPECT_EQ(plat_real_path((sub + "/missing").c_str(), real, sizeof real), 0);
  EXPECT_EQ(plat_real_path("", real, sizeof real), 0);
  unlink(link.c_str());
  unlink(file.c_str());
  rmdir(sub.c_str());
  rmdir(dir.c_str());
}

struct FiberTest {
  plat_fiber *main = nullptr;
  plat_fiber *a = nullptr, *b = nullptr;
  std::string log;
};

// The absolute form folds "." and ".." by name, follows no link and needs no file.
TEST(PlatformFiles, AbsolutePaths) {
  testsupport::TempDir dir;
  const std::string link = dir.file("link");
  ASSERT_EQ(symlink("/usr", link.c_str()), 0);
  char here[PLAT_PATH_MAX];
  ASSERT_TRUE(getcwd(here, sizeof here));
  const std::string cwd = here;
  struct {
    std::string in, want;
  } cases[] = {
      {"/a/b/../c/./d.bin", "/a/c/d.bin"},
      {"/../../x", "/x"},
      {"//a//b/", "/a/b"},
      {"missing/./bios.bin", cwd + "/missing/bios.bin"},
      {link + "/../f", dir.path() + "/f"},  // ".." takes the link's name, not what it names
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    char out[PLAT_PATH_MAX];
    ASSERT_EQ(plat_absolute_path(c.in.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), c.want);
  }
  char small[8];
  EXPECT_EQ(plat_absolute_path("/abcdefg", small, sizeof small), 0);  // no room for the terminator
  EXPECT_EQ(plat_absolute_path("/abcdef", small, sizeof small), 1);
  EXPECT_EQ(plat_absolute_path("", small, sizeof small), 0);
  EXPECT_EQ(plat_absolute_path(nullptr, small, sizeof small), 0);
}

TEST(PlatformThreads, InjectedStartFailures) {
  static std::atomic<int> runs{0};
  plat_test_fail_thread_starts(2);
  auto run = [](void *) { ++runs; };
  EXPECT_EQ(plat_thread_start(run, nullptr, "t"), nullptr);
  EXPECT_EQ(plat_thread_start(run, nullptr, "t"), nullptr);
  plat_thread *t = plat_thread_start(run, nullptr, "t");
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  EXPECT_EQ(runs.load(), 1);
}

TEST(PlatformFiber, SwitchesKeepEachFibersOwnStack) {
  static FiberTest t;
  t = FiberTest{};
  t.main = plat_fiber_convert_thread();
  ASSERT_NE(t.main, nullptr);
  EXPECT_EQ(plat_fiber_convert_thread(), t.main);  // once per thread
  auto body = [](void *arg) {
    char tag = *static_cast<const char *>(arg);
    for (int i = 0; i < 3; ++i) {
      char local[64];
      snprintf(local, sizeof local, "%c%d", tag, i);  // lives on this fiber's stack across switches
      plat_fiber_switch(tag == 'a' ? t.b : t.main);
      t.log += local;
    }
    plat_fiber_switch(t.main);
  };
  static const char ta = 'a', tb = 'b';
  t.a = plat_fiber_create(256 * 1024, body, (void *)&ta);
  t.b = plat_fiber_create(256 * 1024, body, (void *)&tb);
  ASSERT_NE(t.a, nullptr);
  ASSERT_NE(t.b, nullptr);
  for (int i = 0; i < 3; ++i) {
    plat_fiber_switch(t.a);  // a switches to b, b back to main
    EXPECT_EQ(plat_fiber_current(), t.main);
  }
  plat_fiber_switch(t.a);
  plat_fiber_switch(t.b);
  EXPECT_EQ(t.log, "a0b0a1b1a2b2");
  plat_fiber_delete(t.a);
  plat_fiber_delete(t.b);
}

// The stack base is the high end of the stack the caller runs on: a fiber's own, else its thread's.
TEST(PlatformFiber, TheStackBaseIsTheFibersOwnWhileOnOne) {
  static uintptr_t main_base, fiber_base, fiber_local, thread_base, thread_local_addr;
  static plat_fiber *main_fiber;
  char here = 0;
  main_base = plat_stack_base();
  ASSERT_GT(main_base, (uintptr_t)&here);
  main_fiber = plat_fiber_convert_thread();
  EXPECT_EQ(plat_stack_base(), main_base) << "the converted thread keeps its own stack";
  plat_fiber *f = plat_fiber_create(256 * 1024, [](void *) {
    char local = 0;
    fiber_local = (uintptr_t)&local;
    fiber_base = plat_stack_base();
    plat_fiber_switch(main_fiber);
  }, nullptr);
  ASSERT_NE(f, nullptr);
  plat_fiber_switch(f);
  EXPECT_GT(fiber_base, fiber_local);
  EXPECT_LT(fiber_base - fiber_local, 256u * 1024u);
  EXPECT_EQ(plat_stack_base(), main_base) << "back on the thread's stack";
  plat_thread *t = plat_thread_start([](void *) {
    char local = 0;
    thread_local_addr = (uintptr_t)&local;
    thread_base = plat_stack_base();
  }, nullptr, "stack");
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  EXPECT_GT(thread_base, thread_local_addr);
  EXPECT_NE(thread_base, main_base);
  plat_fiber_delete(f);
}

// Whether child ended within tenths tenths of a second (its wait status in status).
bool ended_within_tenths(pid_t child, int &status, int tenths) {
  for (int i = 0; i < tenths; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    usleep(100000);
  }
  return false;
}

// Ctrl-C and SIGTERM only set the soft-exit flag, which a message box's wait never looked at: a
// box shown before any window (a start-up notice) kept the process alive until someone closed it.
TEST(PlatformDialogs, ASoftExitClosesAMessageBoxShownBeforeAnyWindow) {
  for (const int sig : {SIGTERM, SIGINT}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      plat_crash_set_soft_exit_handler(+[](int) {});
      const int shown = plat_message_box(PLAT_MSGBOX_WARNING, "ferrule test", "Closed by a signal.");
      _exit(10 + shown);
    }
    int status = 0;
    auto ended_within = [&](int tenths) { return ended_within_tenths(child, status, tenths); };
    if (ended_within(15)) GTEST_SKIP() << "no message box could be shown here (no display?)";
    kill(child, sig);
    if (!ended_within(300)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the box outlived signal " << sig;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 10) << "the box reports that it was not closed by the user";
  }
}

// The same for the open-file dialog: here a stand-in zenity (SDL's dialog program where no portal
// runs) that never answers.
TEST(PlatformDialogs, ASoftExitEndsTheWaitForAFileDialog) {
  testsupport::TempDir dir;
  const std::string zenity = dir.file("zenity");
  const std::string pid_file = dir.file("zenity.pid");
  testsupport::write_text(zenity, "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho $$ > '" + pid_file +
                                      ".tmp' && mv '" + pid_file + ".tmp' '" + pid_file + "'\nexec sleep 600\n");
  ASSERT_EQ(chmod(zenity.c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // the stand-in's sleep goes with the group below
    setenv("PATH", (dir.path() + ":" + getenv("PATH")).c_str(), 1);
    setenv("SDL_FILE_DIALOG_DRIVER", "zenity", 1);
    plat_crash_set_soft_exit_handler(+[](int) {});
    char out[256] = "untouched";
    const plat_file_filter all = {"All Files (*.*)", "*.*"};
    const int picked = plat_open_file_dialog("ferrule test", &all, 1, out, sizeof out);
    _exit(picked == 0 && std::strcmp(out, "untouched") == 0 ? 20 : 21);
  }
  setpgid(child, child);
  int status = 0;
  auto ended_within = [&](int tenths) { return ended_within_tenths(child, status, tenths); };
  if (ended_within(15)) {
    kill(-child, SIGKILL);
    GTEST_SKIP() << "no file dialog could be shown here (no display?)";
  }
  // The stand-in is up when it has written its pid.
  for (int i = 0; i < 300 && !std::filesystem::exists(pid_file); ++i) usleep(100000);
  const pid_t dialog =
      std::filesystem::exists(pid_file) ? static_cast<pid_t>(std::atoi(testsupport::read_text(pid_file).c_str())) : 0;
  kill(child, SIGTERM);
  const bool ended = ended_within(300);
  // The dialog program goes with the wait (it would stay on the screen otherwise); left alone by
  // its parent it is waited for by init, so a zombie counts as gone.
  auto dialog_gone = [&] {
    std::ifstream f("/proc/" + std::to_string(dialog) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
  };
  bool gone = dialog > 0 && dialog_gone();
  for (int i = 0; i < 50 && !gone; ++i) {
    usleep(100000);
    gone = dialog_gone();
  }
  kill(-child, SIGKILL);
  if (!ended) {
    waitpid(child, &status, 0);
    FAIL() << "the dialog's wait outlived SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 20) << "the wait ends as on a cancel";
  EXPECT_GT(dialog, 0);
  EXPECT_TRUE(gone) << "the dialog program " << dialog << " outlived the wait";
}

TEST(PlatformFiles, AtomicWriteReplacesOrLeavesTheOldFile) {
  testsupport::TempDir dir;
  std::string path = dir.file("card1.mcd");
  ASSERT_EQ(plat_write_file_atomic(path.c_str(), "first", 5), 0);
  ASSERT_EQ(plat_write_file_atomic(path.c_str(), "second", 6), 0);
  EXPECT_EQ(testsupport::read_text(path), "second");

  // A folder in the way of the rename: the write fails and nothing is left behind.
  std::string blocked = dir.file("blocked");
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((blocked + "/x").c_str(), 0755), 0);
  EXPECT_NE(plat_write_file_atomic(blocked.c_str(), "data", 4), 0);
  struct stat st;
  EXPECT_EQ(stat((blocked + "/x").c_str(), &st), 0);
  EXPECT_NE(plat_write_file_atomic(dir.file("missing/dir/file").c_str(), "x", 1), 0);
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2);  // card1.mcd and blocked: no temporary files
}

TEST(PlatformFiles, AppendAddsToTheEndOrStopsWhereTheHookSays) {
  testsupport::TempDir dir;
  const std::string path = dir.file("log.jsonl");
  ASSERT_EQ(plat_append_file(path.c_str(), "one\n", 4), 0);  // created
  ASSERT_EQ(plat_append_file(path.c_str(), "two\n", 4), 0);
  EXPECT_EQ(testsupport::read_text(path), "one\ntwo\n");
  struct Case {
    int step;
    const char *left;
  } cases[] = {{PLAT_WRITE_FAIL_OPEN, ""}, {PLAT_WRITE_FAIL_HALFWAY, "thr"}, {PLAT_WRITE_FAIL_FLUSH, "three\n"}};
  std::string expect = "one\ntwo\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    plat_test_fail_file_writes(c.step, 1);
    EXPECT_EQ(plat_append_file(path.c_str(), "three\n", 6), EIO);
    expect += c.left;
    EXPECT_EQ(testsupport::read_text(path), expect);
  }
  plat_test_fail_file_writes(PLAT_WRITE_FAIL_RENAME, 1);  // no rename in an append
  EXPECT_EQ(plat_append_file(path.c_str(), "x", 1), 0);
  plat_test_fail_file_writes(0, 0);
  EXPECT_NE(plat_append_file(dir.file("missing/log").c_str(), "x", 1), 0);
}

// A writer holds its temporary locked until it has its final name. One that nobody holds was
// left by a write that ended and is taken over or cleaned; one that is held belongs to a live
// writer, even when its id names no process here (a process of another pid namespace).
TEST(PlatformFiles, TemporariesHeldByAWriterAreNeverTakenAway) {
  testsupport::TempDir dir;
  const std::string target = dir.file("t");
  const std::string mine = target + ".tmp-" + std::to_string(getpid());
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string theirs = target + ".tmp-" + std::to_string(ended);
  auto is_t = +[](const char *name) { return std::strcmp(name, "t") == 0 ? 1 : 0; };
  auto hold = [](const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    return fd;
  };

  // Held by a live writer: kept while held, cleaned once its writer has gone.
  int fd = hold(theirs);
  EXPECT_EQ(plat_remove_stale_temps(dir.path().c_str(), is_t), 0);
  EXPECT_TRUE(std::filesystem::exists(theirs));
  close(fd);
  EXPECT_EQ(plat_remove_stale_temps(dir.path().c_str(), is_t), 1);
  EXPECT_FALSE(std::filesystem::exists(theirs));

  // A temporary of this very name that nobody holds is taken over.
  testsupport::write_text(mine, "left by a write that ended");
  ASSERT_EQ(plat_write_file_atomic(target.c_str(), "one", 3), 0);
  EXPECT_EQ(testsupport::read_text(target), "one");
  EXPECT_FALSE(std::filesystem::exists(mine));

  // One held by a writer still at work (here a stand-in that gives it its name later) is waited
  // for, not written over: both writes land whole, the waiting one last.
  fd = hold(mine);
  ASSERT_EQ(write(fd, "two", 3), 3);
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rename(mine.c_str(), target.c_str()), 0);
    close(fd);
  });
  EXPECT_EQ(plat_write_file_atomic(target.c_str(), "three", 5), 0);
  finisher.join();
  EXPECT_EQ(testsupport::read_text(target), "three");
  for (auto &e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string(), "t");
}

// A write killed between its temporary and the rename leaves the temporary (a card's is 128 KiB):
// the next write of that file, of either kind, removes those whose writer has ended, and nothing
// else: not those of a running writer, not those beside other files, not names that merely
// look like one.
TEST(PlatformFiles, AWriteRemovesWhatKilledWritesOfTheSameFileLeft) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  const auto killed_writer = [](const std::string &temp) {
    const pid_t child = fork();
    if (child == 0) {
      testsupport::write_text(temp + std::to_string(getpid()), std::string(128 * 1024, 'x'));
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return temp + std::to_string(child);
  };
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    pause();
    _exit(0);
  }
  for (const bool replace : {true, false}) {
    const std::string card = dir.file(replace ? "card1.mcd" : "card2.mcd");
    if (replace) testsupport::write_text(card, "old");
    const std::string gone[] = {killed_writer(card + ".tmp-"), killed_writer(card + ".tmp-")};
    const std::string ended = gone[0].substr(gone[0].rfind('-') + 1);
    const std::string kept[] = {card + ".tmp-" + std::to_string(running), card + ".tmp-0" + ended,
                                card + ".tmp-" + ended + "x", dir.file("keybinds.ini.tmp-" + ended),
                                card + ".bak.tmp-" + ended};
    for (const std::string &k : kept) testsupport::write_text(k, "kept");
    ASSERT_TRUE(fs::exists(gone[0]) && fs::exists(gone[1]));
    const int e = replace ? plat_write_file_atomic(card.c_str(), "new", 3) : plat_write_file_new(card.c_str(), "new", 3);
    ASSERT_EQ(e, 0);
    EXPECT_EQ(testsupport::read_text(card), "new");
    for (const std::string &g : gone) EXPECT_FALSE(fs::exists(g)) << g;
    for (const std::string &k : kept) EXPECT_TRUE(fs::exists(k)) << k;
  }
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
}

TEST(PlatformFiles, AtomicWriteKeepsLinksModesAndOtherFiles) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  struct stat st;

  // Through a link (relative, and a link to that link) to the file it names: the links stay links.
  const std::string real = dir.file("saves/real.toml");
  fs::create_directories(dir.file("saves"));
  ASSERT_EQ(plat_write_file_atomic(real.c_str(), "old", 3), 0);
  ASSERT_EQ(symlink("saves/real.toml", dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("link").c_str(), dir.file("link2").c_str()), 0);
  ASSERT_EQ(plat_write_file_atomic(dir.file("link2").c_str(), "new", 3), 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(fs::is_symlink(dir.file("link2")));
  EXPECT_EQ(testsupport::read_text(real), "new");
  // A dangling link names the file to create.
  ASSERT_EQ(symlink("made.toml", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(plat_write_file_atomic(dir.file("dangling").c_str(), "made", 4), 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));
  EXPECT_EQ(testsupport::read_text(dir.file("made.toml")), "made");
  // A loop of links is refused.
  ASSERT_EQ(symlink("loop-b", dir.file("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", dir.file("loop-b").c_str()), 0);
  EXPECT_EQ(plat_write_file_atomic(dir.file("loop-a").c_str(), "x", 1), ELOOP);

  // A private file stays private; a new one gets the usual mode less the umask.
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(plat_write_file_atomic(real.c_str(), "again", 5), 0);
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const mode_t mask = umask(022);
  ASSERT_EQ(plat_write_file_atomic(dir.file("fresh").c_str(), "x", 1), 0);
  umask(mask);
  ASSERT_EQ(stat(dir.file("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A FIFO, and a device node reached through a link, are refused and stay what they were.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(plat_write_file_atomic(dir.file("fifo").c_str(), "x", 1), EINVAL);
  EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
  ASSERT_EQ(symlink("/dev/null", dir.file("null").c_str()), 0);
  EXPECT_EQ(plat_write_file_atomic(dir.file("null").c_str(), "x", 1), EINVAL);
  EXPECT_TRUE(fs::is_symlink(dir.file("null")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  for (auto &e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
}

}  // namespace

namespace {

// ---- thread stops and stack capture ------------------------------------------------------------
TEST(PlatformStackCapture, RefusesNoThreadAndTheCallerItself) {
  plat_thread_ref none{};
  uint64_t frames[8];
  EXPECT_EQ(plat_thread_capture_stack(&none, frames, 8, 50), -1);
  EXPECT_EQ(plat_thread_capture_stack(nullptr, frames, 8, 50), -1);
  plat_thread_ref self{};
  ASSERT_EQ(plat_thread_ref_self(&self), 1);
  EXPECT_NE(self.id, 0u);
  EXPECT_EQ(plat_thread_capture_stack(&self, frames, 8, 50), -1);
}

// A thread that cannot take the stop signal gives no answer: the capture gives up, and once the
// thread takes the signal later its handler finds nothing asked and lets it run on.
TEST(PlatformStackCapture, AThreadThatDoesNotAnswerIsLetGo) {
  std::atomic<int> phase{0};
  plat_thread_ref ref{};
  std::thread t([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    plat_thread_ref_self(&ref);
    phase.store(1);
    while (phase.load() == 1) std::this_thread::yield();
    pthread_sigmask(SIG_UNBLOCK, &all, nullptr);  // the pending stop arrives now
    phase.store(3);
  });
  while (phase.load() == 0) std::this_thread::yield();
  uint64_t frames[8];
  EXPECT_EQ(plat_thread_capture_stack(&ref, frames, 8, 20), -1);
  phase.store(2);
  t.join();
  EXPECT_EQ(phase.load(), 3);
}

TEST(PlatformStackCapture, CapturesAndNamesAnExportedFunction) {
  char err[512] = {};
  plat_dynlib *lib = plat_dynlib_open(PLAT_TEST_MODULE, err, sizeof err);
  ASSERT_NE(lib, nullptr) << err;
  void *answer = plat_dynlib_symbol(lib, "plat_test_answer");
  ASSERT_NE(answer, nullptr);
  plat_symbol sym;
  ASSERT_EQ(plat_symbolize((uint64_t)(uintptr_t)answer + 1, &sym), 1);
  EXPECT_STREQ(sym.name, "plat_test_answer");
  EXPECT_EQ(sym.addr, (uint64_t)(uintptr_t)answer);
  ASSERT_NE(sym.module, nullptr);
  EXPECT_NE(std::string(sym.module).find("plat_test_module"), std::string::npos) << sym.module;
  EXPECT_LT(sym.module_base, sym.addr);
  // An address in no loaded file (this stack) is unknown.
  int stack_local = 0;
  EXPECT_EQ(plat_symbolize((uint64_t)(uintptr_t)&stack_local, &sym), 0);
  plat_dynlib_close(lib);

  // A live thread answers with its frames, the interrupted instruction first.
  std::atomic<int> stop{0};
  plat_thread_ref ref{};
  std::atomic<int> ready{0};
  std::thread t([&] {
    plat_thread_ref_self(&ref);
    ready.store(1);
    while (stop.load(std::memory_order_relaxed) == 0) {
    }
  });
  while (ready.load() == 0) std::this_thread::yield();
  uint64_t frames[128];
  int n = plat_thread_capture_stack(&ref, frames, 128, 5000);
  stop.store(1);
  t.join();
  ASSERT_GT(n, 1);
  for (int i = 0; i < n; ++i) EXPECT_NE(frames[i], 0u) << i;
  EXPECT_EQ(plat_thread_capture_stack(&ref, frames, 4, 50), -1) << "the thread has ended";
}

// Only a regular file (or a link to one) opens for reading; a FIFO is refused at once, with no
// writer to wait for.
TEST(PlatformFiles, RegularFilesAloneOpenForReading) {
  testsupport::TempDir dir;
  testsupport::write_text(dir.file("plain"), "abc");
  ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int err;  // 0: opens
  } cases[] = {{dir.file("plain"), 0}, {dir.file("link"), 0},     {dir.file("fifo"), EINVAL},
               {dir.path(), EISDIR},   {"/dev/null", EINVAL},     {dir.file("none"), ENOENT}};
  for (const Case &c : cases) {
    errno = 0;
    FILE *f = plat_fopen_regular(c.path.c_str());
    EXPECT_EQ(f != nullptr, c.err == 0) << c.path;
    if (f) {
      char buf[4] = {};
      EXPECT_EQ(std::fread(buf, 1, 3, f), 3u);
      EXPECT_STREQ(buf, "abc");
      std::fclose(f);
    } else {
      EXPECT_EQ(errno, c.err) << c.path;
    }
    EXPECT_EQ(plat_is_regular_file(c.path.c_str()), c.err == 0 ? 1 : 0) << c.path;
  }
}

TEST(PlatformFiles, CrashFileCreatedOnlyWhenNew) {
  testsupport::TempDir dir;
  const std::string path = dir.file("dump.json");
  int fd = plat_crash_file_create_new(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(plat_crash_file_write(fd, "abc", 3), 0);
  EXPECT_EQ(plat_crash_file_close(fd), 0);
  EXPECT_EQ(plat_crash_file_create_new(path.c_str()), -EEXIST);
  EXPECT_EQ(testsupport::read_text(path), "abc");
  EXPECT_EQ(plat_crash_file_remove(path.c_str()), 0);
  EXPECT_EQ(plat_crash_file_remove(path.c_str()), ENOENT);
  EXPECT_LT(plat_crash_file_create_new(dir.file("missing/dump.json").c_str()), 0);
}

}  // namespace
