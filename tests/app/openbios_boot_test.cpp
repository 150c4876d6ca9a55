// Our drawing disc booted through OpenBIOS, translated from its image at build time. OpenBIOS
// starts the program, the program draws and returns, and the BIOS then halts in its boot failure
// (SystemError, which it does not implement), printing why on its debug text port; the product
// sends that text to stderr and runs on until Ctrl-C, which ends it cleanly.
//
// The frame: a fresh copy of this test binary runs the product's main headless on the image and
// a disc; the test waits for the BIOS's halt on the copy's stderr and sends SIGINT; the soft exit
// runs the copy's exit hook, which writes the displayed picture. Interpreted: the same run with
// the kernel's and the shell's RAM copies in the interpreter and the kernel calls as the BIOS's
// own code. Broken discs and Ctrl-C: the product itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/crc32.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/poll_skip.h"
#include "core/psx_cycles.h"
#include "core/snapshot/boot_state.h"
#include "ramcode/dirty_ram.h"
#include "tests/app/draw_disc.h"
#include "tests/app/golden_frame.h"
#include "tests/app/product_child.h"
#include "tests/app/product_run.h"
#include "tests/support/test_support.h"

namespace {

using productchild::Child;
using productchild::has;
using testsupport::TempDir;

// The program's discs need the kernel's sizes: without TCB and EVENT OpenBIOS sets up no events.
const char kCnf[] = "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
const char kHalting[] = "ferrule bios: === halting ===\n";
const char kSystemError[] = "ferrule bios: === Unimplemented A0:A1 syscall from 0x";

std::string s_self;
std::string s_figures;  // the child's figures file

// The child's exit hook: the cycle count, the interpreted instructions and the displayed picture.
void write_figures() {
  GpuDisplayInfo info;
  const std::vector<uint32_t> px = apptest::displayed_pixels(info);
  std::ofstream f(s_figures, std::ios::binary);
  f << psx_get_cycle_count() << " " << g_dirty_ram_insns_run << " " << info.width << " " << info.height << "\n";
  f.write(reinterpret_cast<const char *>(px.data()), (std::streamsize)(px.size() * 4));
}

int boot_child(const std::string &dir, const std::string &disc, const std::string &out, bool interpreted) {
  if (interpreted) {
    setenv("PSX_KERNEL_BLESS", "0", 1);
    setenv("PSX_SHELLWIN_INTERP", "1", 1);
    setenv("PSX_BIOS_HLE", "0", 1);
  }
  s_figures = out;
  std::atexit(write_figures);
  return apptest::run_product_main({s_self, "--headless", "--bios", APP_OPENBIOS_ROM, "--disc", disc, "--memcard-dir",
                                    dir + "/cards"});
}

// The skip child: the machine at each interrupt delivery (its cycle and a raw snapshot's CRC)
// until the delivery kLastDelivery, well after the program has drawn its frame, where the child
// ends with the count of skipped periods.
constexpr uint64_t kLastDelivery = 400;
std::ofstream s_deliveries;

void on_delivery(CPUState *cpu) {
  uint8_t *buf = nullptr;
  uint64_t len = 0;
  uint32_t crc = 0;
  if (boot_state_save_buffer_raw(cpu, 0, 0, &buf, &len)) {
    crc = crc32_compute(buf, (size_t)len);
    std::free(buf);
  }
  s_deliveries << "delivery " << g_irq_deliver_count << " cycle " << psx_get_cycle_count() << " snapshot " << crc
               << "\n";
  if (g_irq_deliver_count < kLastDelivery)
    return;
  s_deliveries << "skipped " << psx_poll_skip_periods() << "\n";
  s_deliveries.close();
  std::_Exit(s_deliveries ? 0 : 1);
}

int skip_child(const std::string &dir, const std::string &disc, const std::string &out, bool skip) {
  s_deliveries.open(out);
  psx_poll_skip_set_enabled(skip ? 1 : 0);
  psx_interrupt_set_delivery_observer(on_delivery);
  return apptest::run_product_main({s_self, "--headless", "--bios", APP_OPENBIOS_ROM, "--disc", disc, "--memcard-dir",
                                    dir + "/cards"});
}

// Waits until the child's stderr holds text (or the child ends, or a generous bound passes), then
// sends SIGINT and collects the run.
Child interrupt_when(pid_t pid, const std::string &dir, const std::string &text) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < give_up) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      Child c;
      c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      c.out = testsupport::read_text(dir + "/child.out");
      c.err = testsupport::read_text(dir + "/child.err");
      ADD_FAILURE() << "the run ended by itself before \"" << text << "\":\n" << c.out << c.err;
      return c;
    }
    seen = std::filesystem::exists(dir + "/child.err") && has(testsupport::read_text(dir + "/child.err"), text);
    if (!seen)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(seen) << "no \"" << text << "\" on stderr";
  kill(pid, SIGINT);
  return productchild::wait_program(dir, pid);
}

struct Frame {
  Child run;
  uint64_t cycles = 0, interpreted = 0;
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Frame boot_in_process(const std::string &disc, bool interpreted) {
  TempDir dir;
  const std::string out = dir.file("figures.bin");
  const pid_t pid = productchild::start_program(
      s_self, dir.path(), {"--boot-child", dir.path(), disc, out, interpreted ? "interpreted" : "translated"}, {});
  Frame f;
  f.run = interrupt_when(pid, dir.path(), kHalting);
  std::ifstream in(out, std::ios::binary);
  if (!(in >> f.cycles >> f.interpreted >> f.width >> f.height) || in.get() != '\n') {
    ADD_FAILURE() << "no figures from the run:\n" << f.run.out << f.run.err;
    return f;
  }
  f.pixels.resize((size_t)f.width * f.height);
  in.read(reinterpret_cast<char *>(f.pixels.data()), (std::streamsize)(f.pixels.size() * 4));
  EXPECT_TRUE(in) << "short figures from the run";
  return f;
}

uint32_t crc_of(const Frame &f) { return crc32_compute(f.pixels.data(), f.pixels.size() * 4); }

// The run's BIOS text: OpenBIOS's banner, then, once the program has returned, its boot failure.
void expect_bios_text(const Child &c) {
  EXPECT_TRUE(has(c.err, "ferrule bios: uC-sdk - booting\n")) << c.err;
  EXPECT_TRUE(has(c.err, kSystemError)) << c.err;
  EXPECT_TRUE(has(c.err, kHalting)) << c.err;
}

// The addresses the run handed to the interpreter for want of translated code that lie in the
// BIOS: its ROM, its kernel's RAM copy (0x500 up to 0x4CC0) or its shell's (from 0x30000 up to
// 0x43E8C, read by hand from the image's copy loop).
std::vector<uint32_t> bios_code_left_untranslated(const std::string &log) {
  std::vector<uint32_t> found;
  const std::string key = "no translated code at 0x";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const uint32_t a = (uint32_t)std::strtoul(log.c_str() + at + key.size(), nullptr, 16);
    const uint32_t phys = a & 0x1FFFFFFFu;
    if (phys >= 0x1FC00000u || (phys >= 0x500u && phys < 0x4CC0u) || (phys >= 0x30000u && phys < 0x43E8Cu))
      found.push_back(a);
  }
  return found;
}

// From the cue sheet and from the CHD, translated, and from the cue sheet with the BIOS's RAM
// code interpreted: the golden frame each time, the same picture.
TEST(OpenBiosBoot, TheDrawingDiscReachesItsGoldenFrameTranslatedAndInterpreted) {
  TempDir dir;
  const apptest::DrawDisc disc = apptest::make_draw_disc(dir, kCnf);
  struct Case {
    const std::string *image;
    bool interpreted;
  } cases[] = {{&disc.cue, false}, {&disc.chd, false}, {&disc.cue, true}};
  std::vector<Frame> frames;
  for (const Case &k : cases) {
    SCOPED_TRACE(*k.image + (k.interpreted ? " interpreted" : " translated"));
    frames.push_back(boot_in_process(*k.image, k.interpreted));
    const Frame &f = frames.back();
    EXPECT_EQ(f.run.status, 0) << f.run.out << f.run.err;
    expect_bios_text(f.run);
    if (!k.interpreted)
      EXPECT_TRUE(bios_code_left_untranslated(f.run.out + f.run.err).empty()) << f.run.out << f.run.err;
    EXPECT_FALSE(has(f.run.err, "AddressSanitizer")) << f.run.err;
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, 240u);
    apptest::expect_golden(f.width, f.height, f.pixels, "draw_frame");
  }
  EXPECT_EQ(crc_of(frames[1]), crc_of(frames[0]));
  EXPECT_EQ(crc_of(frames[2]), crc_of(frames[0]));
  EXPECT_GT(frames[2].interpreted, frames[0].interpreted + 100000) << "the BIOS's RAM code was not interpreted";
}

// The boot's wait loops poll the interrupt status, the drive's flags and an hblank counter (with
// the drive's index stored again each time): skipped, they leave the machine as they find it at
// every interrupt delivery, at the same cycle.
TEST(OpenBiosBoot, ThePollSkipLeavesEveryDeliveryAsItWas) {
  TempDir dir;
  const apptest::DrawDisc disc = apptest::make_draw_disc(dir, kCnf);
  std::string figures[2];
  for (int skip = 0; skip < 2; ++skip) {
    TempDir run;
    const auto r = testsupport::run({s_self, "--skip-child", run.path(), disc.cue, run.file("deliveries.txt"),
                                     skip ? "on" : "off"},
                                    600000);
    ASSERT_EQ(r.status, 0) << r.output;
    figures[skip] = testsupport::read_text(run.file("deliveries.txt"));
  }
  const size_t off_at = figures[0].rfind("skipped "), on_at = figures[1].rfind("skipped ");
  ASSERT_NE(off_at, std::string::npos) << figures[0].substr(0, 400);
  ASSERT_NE(on_at, std::string::npos) << figures[1].substr(0, 400);
  EXPECT_EQ(figures[1].substr(0, on_at), figures[0].substr(0, off_at));
  EXPECT_EQ(figures[0].substr(off_at), "skipped 0\n");
  EXPECT_GT(std::stoull(figures[1].substr(on_at + 8)), 100000u) << "the boot's waits were not skipped";
}

Child start_product(const TempDir &dir, const std::string &disc, const std::string &text) {
  const pid_t pid = productchild::start_program(
      FERRULE_OPENBIOS_PRODUCT, dir.path(),
      {"--headless", "--bios", APP_OPENBIOS_ROM, "--disc", disc, "--memcard-dir", dir.file("cards")}, {});
  return interrupt_when(pid, dir.path(), text);
}

// A disc without the program SYSTEM.CNF names, or with a PSX.EXE cut short inside its header:
// the BIOS cannot load it and says so on stderr; Ctrl-C then ends the product cleanly.
TEST(OpenBiosBoot, ABrokenDiscShowsTheBiosFailureOnStderr) {
  struct Case {
    const char *name, *cnf;
    uintmax_t exe_bytes;
  } cases[] = {
      {"missing program", "BOOT = cdrom:\\MISSING.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n", 0},
      {"truncated program", kCnf, 1024},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const apptest::DrawDisc disc = apptest::make_draw_disc(dir, k.cnf, k.exe_bytes);
    TempDir run;
    const Child c = start_product(run, disc.cue, kHalting);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    expect_bios_text(c);
  }
}

// A build that runs only its own OpenBIOS: a --bios it cannot take is named on stderr, with what
// runs instead (here the run then ends on its missing disc, before any guest code).
TEST(OpenBiosBoot, ABiosItCannotTakeIsNamed) {
  TempDir dir;
  testsupport::write_file(dir.file("random.bin"), std::vector<uint8_t>(524288, 0x5A));
  testsupport::write_file(dir.file("small.bin"), std::vector<uint8_t>(1024, 0x11));
  struct Case {
    const char *what;
    std::string bios, said;
  } cases[] = {
      {"missing", dir.file("none.bin"),
       "ferrule: BIOS image not found: " + dir.file("none.bin") + "; running the built-in OpenBIOS\n"},
      {"random bytes", dir.file("random.bin"), dir.file("random.bin") + " (524288 bytes, CRC32 "},
      {"1 KB", dir.file("small.bin"), dir.file("small.bin") + " (1024 bytes, CRC32 "},
      {"the built-in image itself", APP_OPENBIOS_ROM, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const productchild::Child c = productchild::run_program(
        FERRULE_OPENBIOS_PRODUCT, dir.path(),
        {"--headless", "--bios", k.bios, "--disc", dir.file("none.cue"), "--memcard-dir", dir.file("cards")}, {});
    EXPECT_EQ(c.status, 1) << c.out << c.err;
    if (k.said.empty()) {
      EXPECT_FALSE(productchild::has(c.err, "running the built-in OpenBIOS")) << c.err;
    } else {
      EXPECT_TRUE(productchild::has(c.err, k.said)) << c.err;
      EXPECT_TRUE(productchild::has(c.err, "running the built-in OpenBIOS")) << c.err;
    }
  }
}

// Ctrl-C while the BIOS still boots, and once it spins in its halt: the product leaves at its
// next safe point with status 0 and its memory cards written.
TEST(OpenBiosBoot, CtrlCEndsTheProductCleanly) {
  TempDir dir;
  const apptest::DrawDisc disc = apptest::make_draw_disc(dir, kCnf);
  for (const char *text : {"ferrule bios: uC-sdk - booting\n", kHalting}) {
    SCOPED_TRACE(text);
    TempDir run;
    const Child c = start_product(run, disc.cue, text);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_TRUE(std::filesystem::exists(run.file("cards/card1.mcd"))) << c.out << c.err;
  }
}

}  // namespace

int main(int argc, char **argv) {
  s_self = std::filesystem::absolute(argv[0]).string();
  if (argc == 6 && std::string(argv[1]) == "--boot-child")
    return boot_child(argv[2], argv[3], argv[4], std::string(argv[5]) == "interpreted");
  if (argc == 6 && std::string(argv[1]) == "--skip-child")
    return skip_child(argv[2], argv[3], argv[4], std::string(argv[5]) == "on");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
