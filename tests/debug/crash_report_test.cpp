// Crash and exit reports: the report's contents composed in-process, and the ways a child
// process ends (normal exit, fatal halt, fatal signals, soft-exit signals).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "platform/platform.h"
#include "tests/debug/report_util.h"

using debugtest::ChildRun;
using debugtest::child_path;
using debugtest::InTempDir;
using debugtest::run_child;
using debugtest::parse_report;
using jsonlite::Value;

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void put_word(uint32_t addr, uint32_t value) { std::memcpy(g_psx_ram + (addr & PSX_RAM_MASK), &value, 4); }

Value dump_here(const InTempDir &dir, const char *reason) {
  EXPECT_EQ(psx_crash_trace_dump(reason, nullptr), 1);
  return parse_report(dir.file(PSX_RUN_REPORT_FILE));
}

class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&cpu_, 0, sizeof cpu_);
    debug_server_set_cpu(nullptr);
  }
  void TearDown() override { debug_server_set_cpu(nullptr); }
  CPUState cpu_;
};

TEST_F(CrashReport, ReasonIsEscapedAndControlBytesDropped) {
  InTempDir dir;
  struct Case {
    const char *reason;
    const char *expected;
  } cases[] = {
      {"plain", "plain"},
      {"quote \" and \\ back\x01slash\nnext", "quote \" and \\ backslashnext"},
      {"\x01\x02\n\t", "(unknown)"},
      {"", "(unknown)"},
      {nullptr, "(unknown)"},
  };
  for (const Case &c : cases) {
    Value r = dump_here(dir, c.reason);
    EXPECT_EQ(r["reason"].str, c.expected) << (c.reason ? c.reason : "(null)");
  }
}

TEST_F(CrashReport, MembersInOrderWithoutExceptionBlock) {
  InTempDir dir;
  Value r = dump_here(dir, "order");
  std::vector<std::string> keys;
  for (const auto &m : r.members) keys.push_back(m.first);
  const std::vector<std::string> expected = {
      "reason", "exit_origin", "autocompile_degraded", "autocompile_degraded_reason", "build", "timestamp",
      "frame", "dispatch_depth", "last_func_addr", "last_store_pc", "interp_unsupported", "cpu", "ram_peeks",
      "overlay_loader", "recursion_func", "recent_fn", "reentry_interp_8001A954", "dispatch_8001A954",
      "dispatch_80046264", "stack_profile", "xprobe", "ce_profile", "native_stack", "dispatch_tail",
      "unknown_dispatch_tail", "dirty_block_tail"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(r["ce_profile"]["cur_frame"].num, 4294967295.0);
  EXPECT_TRUE(r["ce_profile"]["frames"].items.empty());
  EXPECT_EQ(r["build"].str.rfind("unknown (", 0), 0u);
  EXPECT_EQ(r["timestamp"].str.size(), 20u);
  EXPECT_EQ(r["interp_unsupported"]["reason"].str, "(none)");
  EXPECT_EQ(r["recursion_func"].str, "0x00000000");
  EXPECT_EQ(r["recent_fn"]["total"].num, 0);
  EXPECT_TRUE(r["recent_fn"]["addrs"].items.empty());
  EXPECT_EQ(r["dispatch_tail"]["total"].num, 0);
  EXPECT_EQ(r["dispatch_tail"]["count"].num, 0);
  EXPECT_TRUE(r["dispatch_tail"]["addrs"].items.empty());
  EXPECT_EQ(r["overlay_loader"]["loads_allowed"].num, 1);
  // The report routine is called from this program's code: its callers are on the stack.
  EXPECT_GE(r["native_stack"]["total_frames"].num, 1);
  EXPECT_FALSE(r["native_stack"]["histogram"].items.empty());
}

// A report that cannot be written (a full disk) leaves no empty file where none was, and an
// older report as it was; no temporary stays either way.
TEST_F(CrashReport, AFullDiskLeavesNoEmptyReportAndTheOldOneWhole) {
  InTempDir dir;
  const auto no_temporary = [&] {
    return debugtest::files_with_prefix(dir.file(""), PSX_RUN_REPORT_FILE ".tmp").empty();
  };
  EXPECT_TRUE(debugtest::on_full_disk([&] {
    return psx_crash_trace_dump("full", nullptr) == 0 && !exists(dir.file(PSX_RUN_REPORT_FILE)) && no_temporary();
  }));
  EXPECT_EQ(dump_here(dir, "before")["reason"].str, "before");
  const std::string old_text = testsupport::read_text(dir.file(PSX_RUN_REPORT_FILE));
  EXPECT_TRUE(debugtest::on_full_disk([&] {
    return psx_crash_trace_dump("full", nullptr) == 0 &&
           testsupport::read_text(dir.file(PSX_RUN_REPORT_FILE)) == old_text && no_temporary();
  }));
}

TEST_F(CrashReport, ExitOriginKeepsTheLastTag) {
  InTempDir dir;
  psx_crash_trace_set_exit_origin("netplay_escape");
  psx_crash_trace_set_exit_origin(nullptr);
  EXPECT_EQ(dump_here(dir, "x")["exit_origin"].str, "netplay_escape");
  psx_crash_trace_set_exit_origin("unknown");
}

TEST_F(CrashReport, WithoutCpuWindowsStartAtZero) {
  InTempDir dir;
  Value r = dump_here(dir, "nocpu");
  EXPECT_EQ(r["cpu"].type, Value::Null);
  const Value &p = r["ram_peeks"];
  EXPECT_EQ(p["ra"]["addr"].str, "0x00000000");
  EXPECT_EQ(p["ra"]["len"].num, 64);
  EXPECT_EQ(p["s0"]["addr"].str, "0x00000000");
  EXPECT_EQ(p["s0"]["len"].num, 48);
  EXPECT_EQ(p["jal_target"]["len"].num, 0);
  EXPECT_EQ(p["jal_target"]["hex"].str, "");
  EXPECT_EQ(p["scratchpad"]["len"].num, 1024);
  EXPECT_EQ(p["scratchpad"]["hex"].str.size(), 2048u);
}

TEST_F(CrashReport, CpuRegistersAndReturnAddressWindows) {
  InTempDir dir;
  cpu_.gpr[31] = 0x80010011u;  // masked to 0x80010010
  cpu_.gpr[16] = 0x801FFFF8u;  // s0 window cut at the end of RAM
  cpu_.pc = 0x80010008u;
  cpu_.cop0[PSX_COP0_SR] = 0x00000401u;
  for (int i = 0; i < 32; ++i) cpu_.gpr[i] = i == 31 || i == 16 ? cpu_.gpr[i] : 0x1000u + (uint32_t)i;
  put_word(0x80010008u, (3u << 26) | (0x80020000u >> 2 & 0x03FFFFFFu));  // jal 0x80020000
  put_word(0x80020000u, 0xA1B2C3D4u);
  debug_server_set_cpu(&cpu_);
  Value r = dump_here(dir, "cpu");
  const Value &c = r["cpu"];
  EXPECT_EQ(c["pc"].str, "0x80010008");
  EXPECT_EQ(c["iec"].num, 1);
  EXPECT_EQ(c["im2"].num, 1);
  ASSERT_EQ(c["gpr"].items.size(), 32u);
  EXPECT_EQ(c["gpr"].items[5].str, "0x00001005");
  const Value &p = r["ram_peeks"];
  EXPECT_EQ(p["ra"]["addr"].str, "0x8000FFF0");
  EXPECT_EQ(p["s0"]["addr"].str, "0x801FFFE8");
  EXPECT_EQ(p["s0"]["len"].num, 24);
  EXPECT_EQ(p["jal_target"]["addr"].str, "0x80020000");
  EXPECT_EQ(p["jal_target"]["len"].num, 64);
  EXPECT_EQ(p["jal_target"]["hex"].str.substr(0, 8), "d4c3b2a1");
  put_word(0x80010008u, 0);
  put_word(0x80020000u, 0);
}

TEST_F(CrashReport, SmallReturnAddressesAndScratchpadEdge) {
  InTempDir dir;
  struct Case {
    uint32_t ra, s0;
    const char *ra_addr;
    const char *s0_addr;
    int s0_len;
    int jal_len;
  } cases[] = {
      {0x00000010u, 0x1F800404u, "0x00000010", "0x1F8003F4", 12, 0},  // ra < 32; s0 window at the scratchpad's end
      {0x00000004u, 0x00000008u, "0x00000004", "0x00000008", 48, 0},  // ra < 8: no call word
      {0x80010010u, 0x1F801010u, "0x8000FFF0", "0x1F801000", 0, 0},   // an I/O address shows nothing
  };
  for (const Case &c : cases) {
    cpu_.gpr[31] = c.ra;
    cpu_.gpr[16] = c.s0;
    debug_server_set_cpu(&cpu_);
    Value r = dump_here(dir, "edge");
    const Value &p = r["ram_peeks"];
    EXPECT_EQ(p["ra"]["addr"].str, c.ra_addr);
    EXPECT_EQ(p["s0"]["addr"].str, c.s0_addr);
    EXPECT_EQ(p["s0"]["len"].num, c.s0_len);
    EXPECT_EQ((int)p["s0"]["hex"].str.size(), 2 * c.s0_len);
    EXPECT_EQ(p["jal_target"]["len"].num, c.jal_len);
  }
}

// Code of this test program, for a fault's pc.
__attribute__((noinline)) int code_of_this_program(int x) { return x * 3 + 1; }

TEST_F(CrashReport, ExceptionBlockFromCrashInfo) {
  InTempDir dir;
  plat_crash_info info{};
  info.signo = SIGSEGV;
  info.access = 1;
  info.fault_addr = 0x10;
  info.pc = (uint64_t)(uintptr_t)&code_of_this_program;
  volatile uint64_t here = 0;
  info.sp = (uint64_t)(uintptr_t)&here;
  info.thread_id = plat_crash_thread_id();
  ASSERT_EQ(psx_crash_trace_dump("seh", &info), 1);
  Value r = parse_report(dir.file(PSX_RUN_REPORT_FILE));
  ASSERT_TRUE(r.has("seh"));
  const Value &s = r["seh"];
  EXPECT_EQ(s["code"].str, "0x0000000B");
  EXPECT_EQ(s["access"].str, "write");
  EXPECT_EQ(s["fault_addr"].str, "0x0000000000000010");
  // The faulting code lies in this test program.
  EXPECT_NE(s["module"].str.find("debug_tests"), std::string::npos) << s["module"].str;
  EXPECT_FALSE(s["stack_scan"].items.empty());
  EXPECT_TRUE(s["registers"].has("r9"));
}

// ---- child processes ------------------------------------------------------------------

TEST(CrashChild, EndingsLeaveAValidReport) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *reason;
    bool seh;
    bool flushed;     // the exit hooks ran
    bool fatal_dump;  // one freeze dump of the kind "fatal" beside the report
  } cases[] = {
      {{"exit"}, 0, "atexit", false, true, false},
      {{"fatal", "disc \"gone\""}, 1, "disc \"gone\"", false, true, true},
      {{"fatal-null"}, 1, "(fatal)", false, true, true},
      {{"segv"}, 128 + SIGSEGV, "seh", true, false, true},
      {{"overflow"}, 128 + SIGSEGV, "seh", true, false, true},
      {{"abort"}, 128 + SIGABRT, "signal_6", true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    testsupport::TempDir dir;
    ChildRun r = run_child(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    Value rep = parse_report(dir.file(PSX_RUN_REPORT_FILE));
    EXPECT_EQ(rep["reason"].str, c.reason);
    EXPECT_EQ(rep.has("seh"), c.seh);
    EXPECT_EQ(exists(dir.file("flushed.txt")), c.flushed);
    EXPECT_EQ(rep["cpu"]["pc"].str, "0x80010008");
    EXPECT_EQ(rep["native_stack"].type, Value::Object);
    std::vector<std::string> dumps = debugtest::files_with_prefix(dir.path(), "psx_freeze_dump_psx-runtime_");
    ASSERT_EQ(dumps.size(), c.fatal_dump ? 1u : 0u) << r.output;
    if (c.fatal_dump) {
      Value dump = parse_report(dir.file(dumps[0]));
      EXPECT_EQ(dump["wedge_kind_name"].str, "fatal");
      EXPECT_EQ(dump["cpu"]["pc"].str, "0x80010008");
      EXPECT_TRUE(dump["main_stack"].items.empty());
    }
    if (c.args[0] == "exit") {
      EXPECT_EQ(rep["exit_origin"].str, "sdl_window_close");
    }
    if (c.args[0].rfind("fatal", 0) == 0) {
      EXPECT_NE(r.output.find(std::string("FATAL: ") + c.reason + " \xE2\x80\x94 emulation halted; the report is in "
                              PSX_RUN_REPORT_FILE "\n"),
                std::string::npos)
          << r.output;
    }
    if (c.args[0] == "segv") {
      EXPECT_EQ(rep["seh"]["access"].str, "write");
      EXPECT_EQ(rep["seh"]["fault_addr"].str, "0x0000000000000010");
      EXPECT_NE(rep["seh"]["module"].str.find("debug_crash_child"), std::string::npos);
    }
  }
}

// Whether signal sig is still waiting for the process (from its /proc status): once it is not,
// the process has taken it. False when the process cannot be looked at.
bool signal_pending(int pid, int sig) {
  std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return false;
  char line[256];
  unsigned long long mask = 0, m;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "SigPnd: %llx", &m) == 1 || std::sscanf(line, "ShdPnd: %llx", &m) == 1) mask |= m;
  std::fclose(f);
  return (mask >> (sig - 1)) & 1u;
}

// A child of the crash-child program, started with the signals in ignored ignored (as a shell
// starts a background job), its output read up to its "ready" line.
struct SignalChild {
  plat_process *p = nullptr;
  int pid = -1;
  SignalChild(const std::string &cwd, const char *mode, const std::vector<int> &ignored = {}) {
    const char *argv[] = {child_path().c_str(), mode, nullptr};
    plat_process_opts opts{};
    opts.cwd = cwd.c_str();
    opts.capture_stdout = 1;
    char err[256] = {};
    std::vector<struct sigaction> kept(ignored.size());
    for (size_t i = 0; i < ignored.size(); ++i) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigaction(ignored[i], &ign, &kept[i]);
    }
    p = plat_process_start(argv, &opts, err, sizeof err);
    for (size_t i = 0; i < ignored.size(); ++i) sigaction(ignored[i], &kept[i], nullptr);
    EXPECT_NE(p, nullptr) << err;
    if (!p) return;
    pid = plat_process_pid(p);
    std::string out;
    char buf[256];
    while (out.find("ready\n") == std::string::npos) {
      long n = plat_process_read(p, buf, sizeof buf, 30000);
      if (n <= 0) break;
      out.append(buf, (size_t)n);
    }
  }
  ~SignalChild() { plat_process_free(p); }
  // Sends sig and waits until the child has taken it (two signals sent close together could
  // otherwise arrive as one).
  void send(int sig) const {
    kill(pid, sig);
    for (int i = 0; i < 30000 && signal_pending(pid, sig); ++i) plat_sleep_ns(1000000);
  }
  // Whether the child is still running after ms milliseconds.
  bool running_after(int ms) const {
    plat_sleep_ns((uint64_t)ms * 1000000ull);
    return plat_process_wait(p, 0, nullptr) == 0;
  }
  // The child's wait status once it has ended, -1 when it outlives 30 s.
  int status() const {
    int status = -1;
    EXPECT_EQ(plat_process_wait(p, 30000, &status), 1);
    return status;
  }
};

TEST(CrashChild, SoftExitSignalsLeaveAtTheSafePoint) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    testsupport::TempDir dir;
    SignalChild child(dir.path(), "soft");
    ASSERT_NE(child.p, nullptr);
    child.send(sig);
    EXPECT_EQ(child.status(), 0);
    EXPECT_TRUE(exists(dir.file("flushed.txt")));
    Value rep = parse_report(dir.file(PSX_RUN_REPORT_FILE));
    EXPECT_EQ(rep["reason"].str, "atexit");
    EXPECT_EQ(rep["exit_origin"].str, "tcp_quit");
  }
}

// The first signal asks for the safe point, which never comes; the second ends the process at once,
// without the exit hooks.
TEST(CrashChild, SecondSignalEndsAStuckProcess) {
  testsupport::TempDir dir;
  SignalChild child(dir.path(), "stuck");
  ASSERT_NE(child.p, nullptr);
  child.send(SIGINT);
  EXPECT_TRUE(child.running_after(100));
  child.send(SIGINT);
  EXPECT_EQ(child.status(), 0);
  EXPECT_FALSE(exists(dir.file("flushed.txt")));
}

// A process started with SIGINT, SIGQUIT or SIGHUP ignored (a shell's background job, nohup) keeps
// ignoring it; SIGTERM still ends it at the safe point.
TEST(CrashChild, SignalsIgnoredAtTheStartStayIgnored) {
  for (int sig : {SIGINT, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE(sig);
    testsupport::TempDir dir;
    SignalChild child(dir.path(), "soft", {sig});
    ASSERT_NE(child.p, nullptr);
    child.send(sig);
    child.send(sig);
    EXPECT_TRUE(child.running_after(200));
    child.send(SIGTERM);
    EXPECT_EQ(child.status(), 0);
    EXPECT_TRUE(exists(dir.file("flushed.txt")));
  }
}

}  // namespace
