// The debug server under test: started in a scratch folder at a free port, with a thread that
// plays the emulation thread. Shared by the debug server test files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "debug/debug_server.h"
#include "debug/debug_server_cmd.h"
#include "debug/diag_frame.h"
#include "tests/debug/debug_client.h"
#include "tests/debug/report_util.h"

// The server started in a scratch folder at a free port, with a thread that polls it as the
// emulation thread does, which the test can hold or give work to.
class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int tries = 0; tries < 5 && !listening(); ++tries) {
      port_ = dbgclient::free_port();
      debug_server_init(port_);
    }
    ASSERT_TRUE(listening());
    token_ = dbgclient::read_token(dir_.file(""));
    ASSERT_EQ(token_.size(), 32u);
    emu_ = std::thread([this] { emu_loop(); });
  }
  void TearDown() override {
    stop_ = true;
    emu_.join();
    debug_server_shutdown();
    debug_server_set_busy_timeout_ms(30000);
    debug_server_set_cpu(nullptr);
    s_frame_count = 0;
  }
  static bool listening() {
    int l = 0;
    debug_server_get_status(&l, nullptr, nullptr);
    return l == 1;
  }

  void emu_loop() {
    while (!stop_) {
      if (hold_) {
        held_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      held_ = false;
      {
        std::lock_guard<std::mutex> g(task_lock_);
        if (task_) {
          task_();
          task_ = nullptr;
        }
      }
      debug_server_poll();
      ++polls_;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // Runs fn on the emulation thread between two polls and waits for it.
  void on_emu(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> g(task_lock_);
      task_ = std::move(fn);
    }
    for (;;) {
      {
        std::lock_guard<std::mutex> g(task_lock_);
        if (!task_) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void hold() {
    hold_ = true;
    while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void release() { hold_ = false; }

  // The members with the token added before the closing brace.
  std::string with_token(const std::string &json) const {
    return json.substr(0, json.size() - 1) + ",\"token\":\"" + token_ + "\"}";
  }
  std::string ask(const std::string &json) { return dbgclient::exchange(port_, with_token(json) + "\n"); }

  debugtest::InTempDir dir_;
  int port_ = 0;
  std::string token_;
  std::thread emu_;
  std::atomic<bool> stop_{false}, hold_{false}, held_{false};
  std::atomic<uint64_t> polls_{0};
  std::mutex task_lock_;
  std::function<void()> task_;
};
