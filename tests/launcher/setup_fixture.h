// What the setup tests share: a working folder of their own (the sidecars land there), a gate
// that holds a job's worker where the test wants it, and the frame loop that polls a job to its
// end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "launcher_fixture.h"
#include "tests/support/test_support.h"

namespace launcher_test {

// The test runs in a fresh temporary working folder, left again at scope exit.
class CwdInTemp {
 public:
  CwdInTemp() {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  ~CwdInTemp() { EXPECT_EQ(chdir(old_.c_str()), 0); }
  const std::string &path() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }

 private:
  testsupport::TempDir dir_;
  std::string old_;
};

// The worker waits at the gate until the test opens it; the test can wait until it got there.
class Gate {
 public:
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return opened_ >= arrived_; });
  }
  // Waits (bounded) until the worker has arrived n times in all.
  bool wait_arrived(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n; });
  }
  void open_once() {
    std::lock_guard<std::mutex> lock(mu_);
    ++opened_;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0, opened_ = 0;
};

// The interface's frame loop: polls until the job has ended (bounded, so a stuck worker fails the
// test instead of hanging it).
inline bool poll_until_done(LauncherModel &m) {
  for (int i = 0; i < 30000 && m.job_running; ++i) {
    launcher_model_poll_prepare_disc(&m);
    if (m.job_running)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !m.job_running;
}

// A game information with the setup hooks on and nothing else of setup.
inline LatticeLauncherCGameInfo setup_info() {
  LatticeLauncherCGameInfo g = product_info();
  g.setup_hooks_present = 1;
  return g;
}

}  // namespace launcher_test
