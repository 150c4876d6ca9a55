// The idle poll loop's fast-forward changes nothing the machine does: a fresh copy of this test
// binary runs the product's main (ferrule_product_main) on the CD shell image and a disc with a
// guest program, with the skip on and off, interpreted (no game configuration) and translated
// (APP_POLL_GAME_TOML), with the BIOS's kernel calls run natively and by the BIOS's own code
// (PSX_BIOS_HLE=0). Everything the runs leave must be equal: a raw snapshot of the machine at
// every interrupt delivery and at the end, the cycle count at each, the frame, the text ring, the
// HLE call ring, the dispatch tail, the safe point's path counters, the exit trace and the run
// report (but for build stamps, times, host addresses and the host's stack use).
//
// Built for the drawing program (APP_POLL_PROGRAM_DRAW: its VBlank wait must be skipped), for
// tests/app/guest/poll.c, whose loops that read a counter ticking every cycle, store to RAM or the
// scratchpad, or count in a register must never be skipped (only wait_plain and wait_status, which
// reads registers that hold, may be), and for
// tests/app/guest/vsync_poll.c (APP_POLL_PROGRAM_RAM), whose wait on a RAM counter the VBlank
// handler bumps must be skipped as its TestEvent wait is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <atomic>
#include <thread>

#include "cdrom/crc32.h"
#include "core/bios/bios_hle.h"
#include "core/snapshot/boot_state.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/poll_skip.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "debug/fntrace.h"
#include "ramcode/dirty_ram.h"
#include "platform/platform.h"
#include "tests/app/draw_disc.h"
#include "tests/app/product_run.h"
#include "tests/debug/debug_client.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

std::string s_self;
std::ofstream s_out;
std::vector<uint32_t> s_skip_ra;

uint32_t snapshot_crc(CPUState *cpu) {
  uint8_t *buf = nullptr;
  uint64_t len = 0;
  if (!boot_state_save_buffer_raw(cpu, 0, 0, &buf, &len))
    return 0;
  const uint32_t crc = crc32_compute(buf, (size_t)len);
  std::free(buf);
  return crc;
}

// At a delivery the last skip lies a few polls back: the dispatch tail still holds its replay.
void on_delivery(CPUState *cpu) {
  s_out << "delivery " << g_irq_deliver_count << " cycle " << psx_get_cycle_count() << " snapshot "
        << snapshot_crc(cpu) << " tail " << g_disp_tail_seq << " " << crc32_compute(g_disp_tail, sizeof g_disp_tail)
        << " hle " << psx_hle_ring_seq() << " " << psx_hle_ring_folds();
  if (const PsxHleRingEntry *e = psx_hle_ring_entry(psx_hle_ring_last_hit()))
    s_out << " " << e->repeat << " " << e->last_cycle;
  s_out << "\n";
}

void on_skip(const CPUState *cpu, uint64_t) { s_skip_ra.push_back(cpu->gpr[31]); }

// After the run: the debug server started in dir and asked for the dispatch tail, the stack
// domain ring and the whole function-entry trace, while this thread serves it. Each reply goes
// to the figures with its length and checksum, and how many entries it lists.
void write_dispatch_replies(const std::string &dir, bool parity) {
  int port = 0, listening = 0;
  for (int tries = 0; tries < 5 && !listening; ++tries) {
    port = dbgclient::free_port();
    debug_server_init(port);
    debug_server_get_status(&listening, nullptr, nullptr);
  }
  if (!listening) {
    s_out << "no debug server\n";
    return;
  }
  const std::string tok = ",\"token\":\"" + dbgclient::read_token(dir) + "\"}\n";
  std::vector<const char *> asks = {"{\"cmd\":\"disp_ring\",\"id\":1,\"count\":128",
                                    "{\"cmd\":\"sp_ring\",\"id\":2,\"count\":512",
                                    "{\"cmd\":\"fntrace_dump\",\"id\":3,\"count\":4194304"};
  if (parity)
    asks = {"{\"cmd\":\"parity_dump\",\"id\":4", "{\"cmd\":\"parity_dump\",\"id\":5,\"transitions\":1"};
  std::vector<std::string> replies;
  std::atomic<bool> done{false};
  std::thread client([&] {
    for (const char *a : asks) replies.push_back(dbgclient::exchange(port, a + tok));
    done = true;
  });
  while (!done) {
    debug_server_poll();
    plat_sleep_ns(100000);
  }
  client.join();
  debug_server_shutdown();
  for (const std::string &r : replies) {
    size_t entries = 0;
    for (size_t at = r.find("{\"seq\":"); at != std::string::npos; at = r.find("{\"seq\":", at + 1)) ++entries;
    s_out << "reply " << r.size() << " " << crc32_compute(r.data(), r.size()) << " entries " << entries << " "
          << r.substr(0, 48) << "\n";
  }
}

// The child: the product's main in dir with the skip on or off, then the figures to out: lines
// to compare, then "skips" lines that differ by design.
int run_child(const std::string &dir, const std::string &disc, const std::string &out, bool skip, bool translated,
              bool hle, bool replies, bool parity) {
  if (chdir(dir.c_str()) != 0)
    return 126;
  if (!hle)
    setenv("PSX_BIOS_HLE", "0", 1);
  if (replies && !parity)
    setenv("PSX_FNTRACE_ALL", "1", 1); // every dispatch into the function-entry trace
  if (parity) {
    setenv("PSX_PARITY_TRACE", "1", 1); // every dispatch of any thread into the parity trace
    setenv("PSX_PARITY_TCB", "0", 1);
  }
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  s_out.open(out);
  psx_poll_skip_set_enabled(skip ? 1 : 0);
  psx_poll_skip_set_observer(on_skip);
  psx_interrupt_set_delivery_observer(on_delivery);
  std::vector<std::string> args{s_self, "--headless", "--bios", APP_CDBOOT_ROM, "--disc", disc, "--memcard-dir",
                                dir + "/cards"};
  if (translated)
    args.insert(args.end(), {"--game", APP_POLL_GAME_TOML});
  const int status = apptest::run_product_main(args);
  psx_interrupt_set_delivery_observer(nullptr);

  GpuDisplayInfo info;
  const std::vector<uint32_t> px = apptest::displayed_pixels(info);
  const std::string text = testsupport::guest_text_ring(testsupport::read_symbols(APP_CDBOOT_SYM).at("k_tty"));
  s_out << "status " << status << " cycle " << psx_get_cycle_count() << " snapshot " << snapshot_crc(debug_cpu_ptr)
        << " frame " << crc32_compute(px.data(), px.size() * 4) << "\n";
  s_out << "interpreted " << g_dirty_ram_insns_run << " native " << g_dispatch_static_hits << "\n";
  uint64_t p[6] = {};
  psx_interrupt_check_path_diag(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  s_out << "paths " << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4] << " " << p[5] << " "
        << psx_interrupt_fast_maintenance() << "\n";
  const uint64_t seq = psx_hle_ring_seq();
  s_out << "hle " << seq << " " << psx_hle_ring_folds() << "\n";
  for (uint64_t n = seq > 64 ? seq - 64 : 0; n < seq; ++n) {
    const PsxHleRingEntry *e = psx_hle_ring_entry(n);
    s_out << "hle " << n << " " << e->first_cycle << " " << e->last_cycle << " " << e->vector << " " << e->function
          << " " << e->ra << " " << e->result << " " << e->repeat << "\n";
  }
  s_out << "tail " << g_disp_tail_seq << " " << crc32_compute(g_disp_tail, sizeof g_disp_tail) << " spdom "
        << g_spdom_seq << " fntrace " << g_fntrace_seq << "\n";
  s_out << "text " << text.size() << "\n" << text << "\n";
  if (replies)
    write_dispatch_replies(dir, parity);
  for (const uint32_t ra : s_skip_ra)
    s_out << "skips " << std::hex << ra << std::dec << "\n";
  s_out.close();
  return s_out ? 0 : 1;
}

// A run's figures, the exit trace and the run report, and where its skips returned to.
struct Outcome {
  std::string figures, exit_trace, report;
  std::vector<uint32_t> skip_ra;
};

// The files without what differs from run to run by design.
std::string masked(const std::string &path) {
  std::ifstream in(path);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.find("\"timestamp\"") == std::string::npos && line.find("\"build\"") == std::string::npos &&
        line.find("module_base") == std::string::npos && line.find("wall_") == std::string::npos &&
        line.find("host_") == std::string::npos && line.find("\"stack_profile\"") == std::string::npos)
      kept += line + "\n";
  return kept;
}

Outcome run(const std::string &disc, bool skip, bool translated, bool hle = true, bool replies = false,
            bool parity = false) {
  TempDir dir;
  const std::string out = dir.file("figures.txt");
  const auto r = testsupport::run(
      {s_self, "--child", dir.path(), disc, out, skip ? "1" : "0", translated ? "1" : "0", hle ? "1" : "0",
       replies ? "1" : "0", parity ? "1" : "0"},
      600000);
  EXPECT_EQ(r.status, 0) << r.output;
  Outcome run;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("skips ", 0) == 0)
      run.skip_ra.push_back((uint32_t)std::stoul(line.substr(6), nullptr, 16));
    else
      run.figures += line + "\n";
  }
  run.exit_trace = masked(dir.file("psx_cps_exit_trace.json"));
  run.report = masked(dir.file("psx_last_run_report.json"));
  EXPECT_NE(run.figures.find("status 0 "), std::string::npos) << run.figures;
  EXPECT_FALSE(run.exit_trace.empty());
  EXPECT_FALSE(run.report.empty());
  return run;
}

// The guest function a return address lies in, by the program's symbols.
std::string function_at(uint32_t ra) {
  std::string best;
  uint32_t best_addr = 0;
  for (const auto &[name, addr] : testsupport::read_symbols(APP_POLL_SYM))
    if (addr <= ra && addr >= best_addr && (addr & 0xFF000000u) == 0x80000000u) {
      best = name;
      best_addr = addr;
    }
  return best;
}

void expect_same(const Outcome &on, const Outcome &off) {
  EXPECT_EQ(on.figures, off.figures);
  EXPECT_EQ(on.exit_trace, off.exit_trace);
  EXPECT_EQ(on.report, off.report);
  EXPECT_TRUE(off.skip_ra.empty());
}

#if defined(APP_POLL_PROGRAM_DRAW)
#define POLL_SKIP PollSkipDraw
#elif defined(APP_POLL_PROGRAM_RAM)
#define POLL_SKIP PollSkipRamCounter
#else
#define POLL_SKIP PollSkipLoops
#endif

class POLL_SKIP : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    disc_ = apptest::make_draw_disc(*dir_, "BOOT = cdrom:\\PSX.EXE;1\r\n").cue;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir *dir_;
  static std::string disc_;
};
TempDir *POLL_SKIP::dir_;
std::string POLL_SKIP::disc_;


// Where the skips of a translated run returned to: each in a function that may be skipped, and
// each wait the program must have skipped among them.
void expect_skipped_in(const Outcome &on, const std::set<std::string> &may, const std::set<std::string> &must) {
  std::set<std::string> seen;
  for (const uint32_t ra : on.skip_ra) {
    const std::string f = function_at(ra);
    EXPECT_TRUE(may.count(f)) << f << " at " << std::hex << ra;
    seen.insert(f);
  }
  for (const std::string &f : must)
    EXPECT_TRUE(seen.count(f)) << "no skip returned to " << f;
}

// Interpreted, a TestEvent wait is proven at its answers, with the interpreter's counters in the
// ledger; a RAM counter's wait, proven at block ends, runs every poll.
#if defined(APP_POLL_PROGRAM_DRAW)
const std::set<std::string> kMaySkip{"main"}, kMustSkip{"main"}, kMustSkipInterpreted{"main"};
#elif defined(APP_POLL_PROGRAM_RAM)
// The counter's wait is a leaf: its polls return to main; TestEvent's to wait_event.
const std::set<std::string> kMaySkip{"main", "wait_event"}, kMustSkip{"main", "wait_event"},
    kMustSkipInterpreted{"wait_event"};
#else
const std::set<std::string> kMaySkip{"wait_plain", "wait_status"}, kMustSkip{"wait_plain", "wait_status"},
    kMustSkipInterpreted{"wait_plain", "wait_status"};
#endif

TEST_F(POLL_SKIP, InterpretedRunsAreEqualWithAndWithoutTheSkip) {
  const Outcome on = run(disc_, true, false), off = run(disc_, false, false);
  expect_same(on, off);
  EXPECT_NE(on.figures.find("delivery "), std::string::npos);
  expect_skipped_in(on, kMaySkip, kMustSkipInterpreted);
}

TEST_F(POLL_SKIP, TranslatedRunsAreEqualWithAndWithoutTheSkip) {
  const Outcome on = run(disc_, true, true), off = run(disc_, false, true);
  expect_same(on, off);
  EXPECT_FALSE(on.skip_ra.empty()) << "the translated VBlank wait was never skipped";
  expect_skipped_in(on, kMaySkip, kMustSkip);
  // A second run with the skip gives the same again.
  EXPECT_EQ(run(disc_, true, true).figures, on.figures);
}

// With the BIOS's own kernel calls TestEvent runs as translated BIOS code: its loop is proven at
// the block ends, as a RAM counter's is.
TEST_F(POLL_SKIP, TranslatedRunsWithTheBiosOwnKernelCallsAreEqualWithAndWithoutTheSkip) {
  const Outcome on = run(disc_, true, true, false), off = run(disc_, false, true, false);
  expect_same(on, off);
  expect_skipped_in(on, kMaySkip, kMustSkip);
  EXPECT_NE(on.figures, run(disc_, true, true).figures) << "the kernel calls ran natively all the same";
}

// With every dispatch in the function-entry trace, the debug server's dispatch tail, stack domain
// ring and whole trace answer the same with and without the skip: the skipped periods are
// replayed into them.
TEST_F(POLL_SKIP, DispatchRecordsAnswerTheSameWithAndWithoutTheSkip) {
  const Outcome on = run(disc_, true, true, true, true), off = run(disc_, false, true, true, true);
  expect_same(on, off);
  EXPECT_FALSE(on.skip_ra.empty()) << "nothing was skipped with every dispatch recorded";
  const size_t first = on.figures.find("reply ");
  ASSERT_NE(first, std::string::npos) << on.figures;
  EXPECT_EQ(on.figures.find("entries 0 "), std::string::npos) << on.figures.substr(first);
}

#if defined(APP_POLL_PROGRAM_RAM)
// With the parity trace armed the fast-forward stands aside: nothing is skipped, and the trace
// the debug server dumps is the same with the skip switched on and off.
TEST_F(POLL_SKIP, TheParityTraceAnswersTheSameWithAndWithoutTheSkip) {
  const Outcome on = run(disc_, true, true, true, true, true), off = run(disc_, false, true, true, true, true);
  expect_same(on, off);
  EXPECT_TRUE(on.skip_ra.empty()) << "a period was skipped while the parity trace was armed";
  const size_t first = on.figures.find("reply ");
  ASSERT_NE(first, std::string::npos) << on.figures;
  EXPECT_EQ(on.figures.find("entries 0 "), std::string::npos) << on.figures.substr(first);
  // The translated run without the trace skips its waits, so the trace is what keeps it exact.
  EXPECT_FALSE(run(disc_, true, true).skip_ra.empty());
}
#endif

TEST_F(POLL_SKIP, InterpretedRunsWithTheBiosOwnKernelCallsAreEqualWithAndWithoutTheSkip) {
  const Outcome on = run(disc_, true, false, false), off = run(disc_, false, false, false);
  expect_same(on, off);
}

}  // namespace

int main(int argc, char **argv) {
  s_self = std::filesystem::absolute(argv[0]).string();
  if (argc == 10 && std::string(argv[1]) == "--child")
    return run_child(argv[2], argv[3], argv[4], argv[5][0] == '1', argv[6][0] == '1', argv[7][0] == '1',
                     argv[8][0] == '1', argv[9][0] == '1');
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
