// The debug server as a user starts it: the test build of the product run headless on the
// stand-in BIOS with PSX_DEBUG_SERVER set, driven through a socket while the guest runs, and
// ended by quit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cdrom/crc32.h"
#include "tests/app/draw_disc.h"
#include "tests/app/product_child.h"
#include "tests/debug/debug_client.h"
#include "tests/support/test_support.h"

namespace {

using productchild::Child;
using productchild::has;
using testsupport::TempDir;

// Starts the product as a child process, waits for lines in its output files, sends it JSON
// commands over a local socket and checks the replies, the files it leaves and its exit status.
// wait_for_text is the link between the steps: it looks every 50 ms for a text in child.out or
// child.err and gives up at the time limit or when the child has ended. Commands carry a token
// that the running server keeps in a file, so a test waits for the LISTENING line before it reads
// the token.
bool wait_for_text(const std::string &dir, pid_t pid, const std::string &text, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    // Right after the start the output file may not exist yet, so it is checked before it is read.
    struct stat out {};
    if (stat((dir + "/child.out").c_str(), &out) == 0 &&
        (has(testsupport::read_text(dir + "/child.out"), text) || has(testsupport::read_text(dir + "/child.err"), text)))
      return true;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(DebugServerRun, TheSwitchStartsItAndQuitEndsTheRunWithStatus0) {
  TempDir dir;
  const int port = dbgclient::free_port();
  const std::string listening = "ferrule: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n";
  const pid_t pid = productchild::start_program(
      FERRULE_STANDIN_PRODUCT, dir.path(), {"--headless", "--bios", APP_CARD_SPIN_ROM, "--memcard-dir", dir.file("cards")},
      {"PSX_DEBUG_SERVER=" + std::to_string(port)});
  if (!wait_for_text(dir.path(), pid, listening, 60)) {
    // The guest does not end by itself, so it is killed before wait_program; otherwise the failure
    // report would wait for it.
    kill(pid, SIGKILL);
    const Child c = productchild::wait_program(dir.path(), pid);
    FAIL() << "no listener\n" << c.out << c.err;
  }
  struct stat st {};
  ASSERT_EQ(stat(dir.file("psx_debug_token").c_str(), &st), 0);
  // Whoever can read the token can command the server, so the file is for its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Also closes the JSON object: the commands below are written without their final brace and end
  // with this tail.
  const std::string tok = ",\"token\":\"" + dbgclient::read_token(dir.path()) + "\"}\n";

  // The guest runs while it is asked: the frame counter moves on.
  const std::string first = dbgclient::exchange(port, "{\"cmd\":\"frame\",\"id\":1" + tok);
  ASSERT_EQ(first.rfind("{\"id\":1,\"ok\":true,\"frame\":", 0), 0u) << first;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string later = dbgclient::exchange(port, "{\"cmd\":\"frame\",\"id\":2" + tok);
  ASSERT_EQ(later.rfind("{\"id\":2,\"ok\":true,\"frame\":", 0), 0u) << later;
  // The prefix checked above, {"id":1,"ok":true,"frame":, is 26 characters long, so the number
  // starts at index 26. stoull stops at the first character that is no digit.
  EXPECT_GT(std::stoull(later.substr(26)), std::stoull(first.substr(26))) << first << later;
  // The same command without a token: the refusal still carries the request's id.
  EXPECT_EQ(dbgclient::exchange(port, "{\"cmd\":\"frame\",\"id\":3}\n"),
            "{\"id\":3,\"ok\":false,\"error\":\"unauthorized\"}\n");
  const std::string regs = dbgclient::exchange(port, "{\"cmd\":\"get_registers\",\"id\":4" + tok);
  EXPECT_EQ(regs.rfind("{\"id\":4,\"ok\":true,\"frame\":", 0), 0u) << regs;
  EXPECT_TRUE(has(regs, ",\"pc\":\"0x")) << regs;
  // The reset vector's first word of the stand-in BIOS, read through the bus.
  const std::string rom = dbgclient::exchange(port, "{\"cmd\":\"mem_words\",\"id\":5,\"addr\":\"0xBFC00000\",\"count\":1" + tok);
  const auto image = testsupport::read_file(APP_CARD_SPIN_ROM);
  ASSERT_GE(image.size(), 4u);
  char word[16];
  // The PlayStation's CPU reads words little-endian, so the bytes are printed from the last to the
  // first: 01 02 03 04 in the image is the word 0x04030201. 0xBFC00000 is the start of the ROM,
  // hence offset 0.
  std::snprintf(word, sizeof word, "0x%02X%02X%02X%02X", image[3], image[2], image[1], image[0]);
  EXPECT_EQ(rom, std::string("{\"id\":5,\"ok\":true,\"addr\":\"0xBFC00000\",\"words\":[\"") + word + "\"]}\n");

  // The reply arrives before the process ends, so the exit status, the run report and the removed
  // token are checked after wait_program.
  EXPECT_EQ(dbgclient::exchange(port, "{\"cmd\":\"quit\",\"id\":9" + tok), "{\"id\":9,\"ok\":true}\n");
  const Child c = productchild::wait_program(dir.path(), pid);
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(testsupport::read_text(dir.file("psx_last_run_report.json")), "\"exit_origin\": \"tcp_quit\""));
  EXPECT_NE(stat(dir.file("psx_debug_token").c_str(), &st), 0) << "the token file outlived the run";
}

TEST(DebugServerRun, ASoftExitTakesTheTokenFileAlong) {
  TempDir dir;
  const int port = dbgclient::free_port();
  const pid_t pid = productchild::start_program(
      FERRULE_STANDIN_PRODUCT, dir.path(), {"--headless", "--bios", APP_CARD_SPIN_ROM, "--memcard-dir", dir.file("cards")},
      {"PSX_DEBUG_SERVER=" + std::to_string(port)});
  // The result is kept and asserted after the child has been stopped and collected; an ASSERT here
  // would leave the test with the child still running.
  const bool up = wait_for_text(dir.path(), pid, "ferrule: debug server LISTENING on 127.0.0.1:", 60);
  kill(pid, SIGTERM);
  const Child c = productchild::wait_program(dir.path(), pid);
  ASSERT_TRUE(up) << c.out << c.err;
  // SIGTERM counts as an ordinary end: status 0, not death by signal.
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  struct stat st {};
  EXPECT_NE(stat(dir.file("psx_debug_token").c_str(), &st), 0) << "the token file outlived the run";
}

// A disc run without a game configuration: its slots are the disc's, in a folder named after its
// boot file and that file's CRC-32, and a load resumes the run. Without a disc the refusal says why.
TEST(DebugServerRun, ADiscWithoutAGameConfigurationSavesAndLoads) {
  TempDir dir;
  const apptest::DrawDisc disc =
      apptest::make_draw_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n", 0,
                              APP_DRAW_FOREVER_EXE);
  const int port = dbgclient::free_port();
  const pid_t pid = productchild::start_program(
      FERRULE_STANDIN_PRODUCT, dir.path(),
      {"--headless", "--bios", APP_CDBOOT_ROM, "--disc", disc.cue, "--memcard-dir", dir.file("cards")},
      {"PSX_DEBUG_SERVER=" + std::to_string(port)});
  // Takes the members of a command without braces and adds id and token. The token is read at each
  // call, so the lambda may be defined before the server has written it.
  auto ask = [&](const std::string &cmd) {
    return dbgclient::exchange(port, "{" + cmd + ",\"id\":1,\"token\":\"" + dbgclient::read_token(dir.path()) + "\"}\n");
  };
  // For use in FAIL(): it ends the child first and returns its output, so a failed step leaves no
  // process behind.
  auto stop = [&](const std::string &why) {
    kill(pid, SIGKILL);
    const Child c = productchild::wait_program(dir.path(), pid);
    return why + "\n" + c.out + c.err;
  };
  if (!wait_for_text(dir.path(), pid, "ferrule: debug server LISTENING", 60)) FAIL() << stop("no listener");
  // the shell has started the disc's program once it draws
  if (!wait_for_text(dir.path(), pid, "ferrule runtime: executing from PC=", 60)) FAIL() << stop("no run");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string saved = ask("\"cmd\":\"savestate\",\"op\":\"save\",\"slot\":2");
  // This reply says that the request was taken. The SAVED line awaited next tells that the state
  // has been written, and the file check and the load depend on that.
  if (saved != "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":2}\n") FAIL() << stop(saved);
  if (!wait_for_text(dir.path(), pid, "savestate: SAVED slot 2", 30)) FAIL() << stop("no save");
  const std::vector<uint8_t> exe = testsupport::read_file(APP_DRAW_FOREVER_EXE);
  char folder[64];
  // PSX.EXE from the BOOT line becomes PSX_EXE, followed by the CRC-32 of the whole file in eight
  // hex digits.
  std::snprintf(folder, sizeof folder, "cards/discs/PSX_EXE_%08X/scph1001", crc32_compute(exe.data(), exe.size()));
  char slot[64];
  uint32_t pc0 = 0;
  // The PS-X EXE header holds the initial program counter at offset 0x10. The slot's file name
  // contains it: 0x80010000 would give /state_80010000_slot02.pst.
  std::memcpy(&pc0, exe.data() + 0x10, 4);
  std::snprintf(slot, sizeof slot, "/state_%08X_slot02.pst", pc0);
  struct stat st {};
  EXPECT_EQ(stat(dir.file(std::string(folder) + slot).c_str(), &st), 0) << folder << slot;
  const std::string loaded = ask("\"cmd\":\"savestate\",\"op\":\"load\",\"slot\":2");
  if (loaded != "{\"id\":1,\"ok\":true,\"op\":\"load\",\"slot\":2}\n") FAIL() << stop(loaded);
  if (!wait_for_text(dir.path(), pid, "savestate: LOADED slot 2", 30)) FAIL() << stop("no load");
  EXPECT_EQ(ask("\"cmd\":\"quit\""), "{\"id\":1,\"ok\":true}\n");
  const Child c = productchild::wait_program(dir.path(), pid);
  EXPECT_EQ(c.status, 0) << c.out << c.err;

  // A folder of its own, so nothing saved by the first run is in reach. The port can be used again
  // because that process has already been waited for.
  TempDir bare;
  const pid_t shell = productchild::start_program(
      FERRULE_STANDIN_PRODUCT, bare.path(), {"--headless", "--bios", APP_CARD_SPIN_ROM, "--memcard-dir", bare.file("cards")},
      {"PSX_DEBUG_SERVER=" + std::to_string(port)});
  const bool up = wait_for_text(bare.path(), shell, "ferrule: debug server LISTENING", 60);
  const std::string refused =
      up ? dbgclient::exchange(port, "{\"cmd\":\"savestate\",\"op\":\"save\",\"slot\":0,\"id\":2,\"token\":\"" +
                                         dbgclient::read_token(bare.path()) + "\"}\n")
         : "";
  // The answer is all that is needed from this run, so it is killed and collected before the first
  // assertion can leave the test.
  kill(shell, SIGKILL);
  const Child b = productchild::wait_program(bare.path(), shell);
  ASSERT_TRUE(up) << b.out << b.err;
  EXPECT_EQ(refused, "{\"id\":2,\"ok\":false,\"error\":\"savestate request refused (save states are off in this "
                     "run: no game disc in this run)\"}\n");
}

// The values are below the range, above it, and a number with a letter behind it, which is refused
// as a whole rather than read as 43. The run goes on without a server and ends with status 0.
TEST(DebugServerRun, ASwitchThatIsNoPortStartsNoServer) {
  for (const char *value : {"0", "70000", "43x"}) {
    TempDir dir;
    // run_program waits for the end, and with no server there is nobody to send quit, so this test
    // uses a ROM that ends the run by itself.
    const Child c = productchild::run_program(FERRULE_STANDIN_PRODUCT, dir.path(),
                                              {"--headless", "--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")},
                                              {std::string("PSX_DEBUG_SERVER=") + value});
    EXPECT_EQ(c.status, 0) << value << "\n" << c.out << c.err;
    EXPECT_TRUE(has(c.err, std::string("ferrule: PSX_DEBUG_SERVER wants a port from 1 to 65535, not \"") + value +
                               "\"; no debug server\n"))
        << value << "\n" << c.err;
    EXPECT_FALSE(has(c.out, "LISTENING")) << value;
  }
}

}  // namespace
