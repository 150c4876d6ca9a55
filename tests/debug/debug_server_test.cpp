// The debug server: request values and escaping, the hot-address sets and the file-name rule as
// tables; then a real listener on 127.0.0.1 at a free port, driven through sockets by the test
// while a thread of its own plays the emulation thread, for the wire rules, the token and the
// session, frame, memory and register commands.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/psx_abi.h"
#include "core/sio/sio.h"
#include "debug/debug_commands.h"
#include "debug/debug_server.h"
#include "debug/debug_server_cmd.h"
#include "debug/diag_frame.h"
#include "debug/freeze_dump_stores.h"
#include "platform/platform.h"
#include "tests/debug/debug_client.h"
#include "tests/debug/report_util.h"
#include "tests/debug/served.h"
#include "tests/support/switches.h"

// The value, hot-set and file tests call the helpers directly with literal input. The Served tests
// send each request over a socket: the io thread reads the line and answers a quoted ping itself,
// and other commands wait until the emulation thread polls and runs them, which hold and release
// can stop and resume. RAM, the frame counter and the CPU pointer are globals shared by both
// sides, so tests change the pointer through on_emu and set it back to null at their end. The halt
// tests use a child process, because a fatal halt ends the process it happens in.
extern "C" uint64_t g_fp_wr_hash, g_fp_pc_hash, g_fp_mmio_hash, g_fp_sp_hash, g_fp_write_count, g_fp_mmio_count,
    g_fp_sp_count;

namespace {

using debugtest::InTempDir;

// ---- request values -------------------------------------------------------------------------

TEST(DebugValues, IntegersTakeTheFirstOccurrenceInBase0Notation) {
  // Numbers read as in C source: 0x5 is 5, 010 is octal and gives 8. Quotes and stray colons
  // before the number are skipped, values too large for an int stop at its limits, and a leading
  // plus is not accepted although a minus is.
  struct Case {
    const char *line;
    int want;
  } cases[] = {
      {R"({"id":5})", 5},
      {R"({"id":"5"})", 5},
      {R"({"id":0x5})", 5},
      {R"({"id": : 0X1f})", 31},
      {R"({"id":010})", 8},
      {R"({"id":"12"})", 12},
      {R"({"id":99999999999})", INT_MAX},
      {R"({"id":-99999999999})", INT_MIN},
      {R"({"id":-1})", -1},
      {R"({"id":true})", -7},   // not a number: the default
      {R"({"id":+5})", -7},
      {R"({"cmd":"x"})", -7},   // absent
      {R"({"a":["id",4],"id":9})", -7},  // the first occurrence counts, even inside another value
  };
  // The default is -7, which no row holds as a number, so a -7 can only mean that none was found.
  for (const Case &c : cases) EXPECT_EQ(json_get_int(c.line, "id", -7), c.want) << c.line;
}

TEST(DebugValues, StringsQuotedBareAndRewrittenDigits) {
  struct Case {
    const char *line;
    // The size passed to the function, which may be smaller than the real buffer so that a row can
    // test the cut; the closing zero counts, so size 4 leaves three characters.
    size_t size;
    const char *want;  // null: absent
  } cases[] = {
      {R"({"k":123})", 64, "0x7B"},
      {R"({"k":123,"j":1})", 64, "0x7B"},
      {R"({"k":-4})", 64, "-4"},
      {R"({"k":abc})", 64, "abc"},
      {R"({"k":"a\"b"})", 64, "a\\"},  // a backslash is plain: the escaped quote ends the value
      {R"({"k":"0x80080000"})", 64, "0x80080000"},
      {R"({"k":,"j":1})", 64, ""},
      {R"({"k":)", 64, ""},
      {R"({"k":"abcdef"})", 4, "abc"},
      {R"({"k":99999999999999999999999})", 64, "0xFFFFFFFFFFFFFFFF"},  // saturates
      {R"({"k":2148007936})", 6, "0x800"},  // the rewritten text cut to the buffer
      {R"({"j":1})", 64, nullptr},
  };
  // A bare number without a sign is rewritten in hexadecimal, 123 as 0x7B, while -4 and bare words
  // stay as they are. With size 6, 2148007936 becomes 0x80080000 and is cut to 0x800.
  for (const Case &c : cases) {
    char buf[64];
    // Known text in the buffer shows that an absent key writes nothing, not even an empty string.
    std::strcpy(buf, "untouched");
    const char *got = json_get_str(c.line, "k", buf, c.size);
    if (!c.want) {
      EXPECT_EQ(got, nullptr) << c.line;
      EXPECT_STREQ(buf, "untouched") << c.line;
    } else {
      ASSERT_EQ(got, buf) << c.line;
      EXPECT_STREQ(buf, c.want) << c.line;
    }
  }
}

TEST(DebugValues, AddressesAreHexadecimalWithOrWithoutThePrefixAndNumbersDecimal) {
  // The decimal 2148007936 is 0x80080000, so all three spellings must give one address.
  for (const char *line : {R"({"addr":2148007936})", R"({"addr":"0x80080000"})", R"({"addr":"80080000"})"}) {
    uint32_t a = 0;
    ASSERT_EQ(debug_get_addr(line, "addr", &a), 1) << line;
    EXPECT_EQ(a, 0x80080000u) << line;
  }
  // A missing key returns 0 and leaves the caller's value alone, so a default may be set
  // beforehand.
  uint32_t a = 7;
  EXPECT_EQ(debug_get_addr(R"({"x":1})", "addr", &a), 0);
  EXPECT_EQ(a, 7u);
}

TEST(DebugValues, EscapingStopsBeforeAnEscapeThatWouldNotFit) {
  char out[1024];
  // The function is given no size; its result stops at 1023 characters and a closing zero, which
  // fills the 1024 bytes of out exactly.
  json_escape_string(out, std::string(2000, 'a').c_str());
  EXPECT_EQ(std::string(out), std::string(1023, 'a'));
  json_escape_string(out, std::string(2000, '"').c_str());
  std::string quotes;
  // Each quote becomes two characters, so 511 of them take 1022. One place is left, too little for
  // another pair, and it stays unused.
  for (int i = 0; i < 511; ++i) quotes += "\\\"";
  EXPECT_EQ(std::string(out), quotes);  // 1022 characters, no lone backslash
  json_escape_string(out, "a\\b\x01\x1F\xC3\xA9");
  EXPECT_STREQ(out, "a\\\\b\\u0001\\u001F\xC3\xA9");
  // Null is taken as an empty string, so callers need no check of their own.
  json_escape_string(out, nullptr);
  EXPECT_STREQ(out, "");
}

TEST(DebugValues, WordArraysCloseTheirBracketWhenFull) {
  const uint32_t words[3] = {1, 0xDEADBEEF, 3};
  char buf[64];
  size_t pos = 0;
  append_word_array(buf, sizeof buf, &pos, words, 3);
  EXPECT_STREQ(buf, R"(["0x00000001","0xDEADBEEF","0x00000003"])");
  EXPECT_EQ(pos, std::strlen(buf));
  char small[32];
  pos = 0;
  // A value takes 12 characters with its quotes: the bracket, two values and a comma make 26. A
  // third with its comma would reach 39, past the buffer, so only the closing bracket follows.
  append_word_array(small, sizeof small, &pos, words, 3);
  EXPECT_STREQ(small, R"(["0x00000001","0xDEADBEEF"])");  // at 26 of 32 no value starts
}

TEST(DebugValues, ThreadEntriesNameTheirKind) {
  EXPECT_STREQ(thread_kind_name(1), "save");
  EXPECT_STREQ(thread_kind_name(33), "deferred_switch_stale");
  // A kind without a name gives a word and not null, so the result can go straight into a reply.
  EXPECT_STREQ(thread_kind_name(14), "unknown");
  ThreadTraceEntry e{};
  e.seq = 7;
  e.kind = 8;
  e.imask = 0xFF;
  e.in_exc = 1;
  char buf[4096];
  // The last argument says whether the entry opens its list: with 0 a comma goes in front. The
  // position returned is where the next call goes on.
  size_t pos = append_thread_entry(buf, 0, sizeof buf, &e, 1);
  pos = append_thread_entry(buf, pos, sizeof buf, &e, 0);
  const std::string text(buf, pos);
  // rfind with position 0 matches only at the start of the text; the tests below use it in the
  // same way to check how a reply begins.
  EXPECT_EQ(text.rfind(R"({"seq":7,"kind":8,"name":"switch_to","current_tcb":"0x00000000",)", 0), 0u);
  EXPECT_NE(text.find(R"("imask":"0x000000FF","frame":0,"in_exc":1},{"seq":7,)"), std::string::npos);
}

TEST(PhaseHotSet, TheSeventeenthCollidingAddressIsDropped) {
  // static keeps the whole slot table off the stack. It also keeps its contents between runs in
  // one process, which is why it is cleared first.
  static PhaseHotSet set;
  std::memset(&set, 0, sizeof set);
  // The hash keeps the low 12 bits of (address >> 2) times an odd number: addresses 4 * 4096
  // apart start at the same slot.
  std::vector<uint32_t> addrs;
  // 4 * 4096 is 0x4000. Shifted right by 2, address 0x100 + k * 0x4000 becomes 0x40 + k * 0x1000,
  // whose low 12 bits are 0x40 for every k, so all seventeen start their search at one slot.
  for (uint32_t k = 1; k <= 17; ++k) addrs.push_back(0x100u + k * 4u * 4096u);
  for (int i = 0; i < 16; ++i) phase_hot_count(&set, addrs[i]);
  // The address is found again within the full run of sixteen, so its count goes to 2 and nothing
  // is dropped.
  phase_hot_count(&set, addrs[3]);  // held: counted again
  phase_hot_count(&set, addrs[16]);
  EXPECT_EQ(set.dropped, 1u);
  int held = 0;
  for (const PhaseHotSlot &s : set.slot) {
    if (s.addr == addrs[16]) ADD_FAILURE() << "the seventeenth address was stored";
    // Address 0 marks a free slot.
    if (s.addr) ++held;
    if (s.addr == addrs[3]) {
      EXPECT_EQ(s.count, 2u);
    }
  }
  EXPECT_EQ(held, 16);
}

TEST(DebugFiles, ARequestPathIsABareNameInTheWorkingFolder) {
  struct Case {
    const char *name;
    int ok;
  } cases[] = {
      {"shot.png", 1}, {"a-b_c.9.csv", 1}, {"", 0},          {".hidden", 0},       {"../x", 0},
      {"/tmp/x", 0},   {"dir/x", 0},       {"a b", 0},       {"x\\y", 0},          {"x:y", 0},
  };
  // Letters, digits, dot, dash and underscore pass. A leading dot, a separator of either kind, a
  // space and a colon do not.
  for (const Case &c : cases) EXPECT_EQ(debug_file_name_ok(c.name), c.ok) << c.name;
  EXPECT_EQ(debug_file_name_ok(nullptr), 0);
  InTempDir dir;
  // The name is relative and the file turns up in dir, because InTempDir makes the temporary
  // folder the working folder.
  ASSERT_EQ(debug_write_file("out.txt", "hello", 5), 1);
  EXPECT_EQ(testsupport::read_text(dir.file("out.txt")), "hello");
  EXPECT_EQ(debug_write_file("../out.txt", "x", 1), 0);
  // The refused climb out of the folder must not touch the file of the same name inside it either.
  EXPECT_EQ(testsupport::read_text(dir.file("out.txt")), "hello");
  // A symbolic link of a bare name is refused, to a file elsewhere or to none; nothing is written
  // through it and it stays.
  testsupport::TempDir outside;
  testsupport::write_text(outside.file("kept.txt"), "theirs");
  ASSERT_EQ(symlink(outside.file("kept.txt").c_str(), "to-file.txt"), 0);
  // A link to a missing file is the harder case: an ordinary create follows it and makes the
  // target in the other folder.
  ASSERT_EQ(symlink(outside.file("new.txt").c_str(), "to-nothing.txt"), 0);
  EXPECT_EQ(debug_write_file("to-file.txt", "x", 1), 0);
  EXPECT_EQ(debug_write_file("to-nothing.txt", "x", 1), 0);
  EXPECT_EQ(testsupport::read_text(outside.file("kept.txt")), "theirs");
  EXPECT_FALSE(std::ifstream(outside.file("new.txt")).good());
  // plat_is_symlink shows that the link itself was not replaced by a regular file.
  EXPECT_TRUE(plat_is_symlink("to-file.txt"));
  EXPECT_TRUE(plat_is_symlink("to-nothing.txt"));
}

// ---- a served machine ---------------------------------------------------------------------------


TEST_F(Served, TheTokenFileIsTheOwnersAloneAndGoesAtShutdown) {
  struct stat st {};
  ASSERT_EQ(stat("psx_debug_token", &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int port = 0;
  debug_server_get_status(nullptr, &port, nullptr);
  EXPECT_EQ(port, port_);
  // The polling thread is stopped and joined first, so that nothing polls the server while it
  // shuts down.
  stop_ = true;
  emu_.join();
  debug_server_shutdown();
  EXPECT_NE(stat("psx_debug_token", &st), 0);
  EXPECT_FALSE(listening());
  EXPECT_EQ(dbgclient::connect_to(port_), -1);
  // Joining a std::thread a second time throws, so emu_ gets an empty thread that can still be
  // joined at teardown.
  emu_ = std::thread([] {});
}

TEST_F(Served, WireLines) {
  // A frame number other than 0, so a reply shows that it read the counter.
  s_frame_count = 42;
  // The token rows go to both sides of its length: 31 of its 32 characters and all of them plus
  // one more are refused alike, so the whole value has to match.
  const std::string T = token_;
  // A quoted ping anywhere in the line counts as a ping, even as the value of note beside cmd
  // frame, and its reply has id 0 whatever the request said. The bare word ping is a command of
  // its own, which reports the frame and the dispatch misses.
  struct Case {
    const char *what;
    std::string line;  // sent as is
    // An empty text means that the connection closed without a reply.
    std::string reply;
  } cases[] = {
      {"ping by cmd", with_token(R"({"cmd":"ping","id":9})") + "\n",
       "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
      {"a quoted ping anywhere", with_token(R"({"cmd":"frame","id":4,"note":"ping"})") + "\n",
       "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
      {"bare ping", "ping {\"token\":\"" + T + "\"}\n",
       "{\"id\":0,\"ok\":true,\"frame\":42,\"dispatch_miss_total\":0,\"dispatch_miss_unique\":0}\n"},
      {"bare frame with CR LF", "frame {\"token\":\"" + T + "\"}\r\n", "{\"id\":0,\"ok\":true,\"frame\":42}\n"},
      {"unknown name", with_token(R"({"cmd":"no_such_thing","id":3})") + "\n",
       "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"id quoted", with_token(R"({"cmd":"frame","id":"12"})") + "\n", "{\"id\":12,\"ok\":true,\"frame\":42}\n"},
      {"id hex", with_token(R"({"cmd":"frame","id":0x10})") + "\n", "{\"id\":16,\"ok\":true,\"frame\":42}\n"},
      {"id octal", with_token(R"({"cmd":"frame","id":010})") + "\n", "{\"id\":8,\"ok\":true,\"frame\":42}\n"},
      {"id saturated", with_token(R"({"cmd":"frame","id":99999999999})") + "\n",
       "{\"id\":2147483647,\"ok\":true,\"frame\":42}\n"},
      {"id negative", with_token(R"({"cmd":"frame","id":-1})") + "\n", "{\"id\":-1,\"ok\":true,\"frame\":42}\n"},
      {"no token", "{\"cmd\":\"frame\",\"id\":7}\n", "{\"id\":7,\"ok\":false,\"error\":\"unauthorized\"}\n"},
      {"no token, ping", "{\"cmd\":\"ping\"}\n", "{\"id\":0,\"ok\":false,\"error\":\"unauthorized\"}\n"},
      {"bare ping without a token", "ping\n", "{\"id\":0,\"ok\":false,\"error\":\"unauthorized\"}\n"},
      {"wrong token", "{\"cmd\":\"frame\",\"id\":7,\"token\":\"" + std::string(32, '0') + "\"}\n",
       "{\"id\":7,\"ok\":false,\"error\":\"unauthorized\"}\n"},
      {"a prefix of the token", "{\"cmd\":\"frame\",\"id\":7,\"token\":\"" + T.substr(0, 31) + "\"}\n",
       "{\"id\":7,\"ok\":false,\"error\":\"unauthorized\"}\n"},
      {"the token and more", "{\"cmd\":\"frame\",\"id\":7,\"token\":\"" + T + "0\"}\n",
       "{\"id\":7,\"ok\":false,\"error\":\"unauthorized\"}\n"},
      {"no reply command", with_token(R"({"cmd":"synth_recurse","id":2})") + "\n", ""},
      {"bytes after the line are not read", with_token(R"({"cmd":"frame","id":1})") + "\n{\"cmd\":\"quit\"}\n",
       "{\"id\":1,\"ok\":true,\"frame\":42}\n"},
  };
  // Each row opens its own connection, and the reply is what arrives before it closes. In the last
  // row the quit behind the first line feed is not run, or there would be no server for later
  // requests.
  for (const Case &c : cases) EXPECT_EQ(dbgclient::exchange(port_, c.line), c.reply) << c.what;

  // The io thread answers a ping while the emulation thread is held.
  hold();
  // Held, the emulation thread cannot run a command, so this reply can only come from the io
  // thread.
  EXPECT_EQ(ask(R"({"cmd":"ping"})"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
  release();
}

TEST_F(Served, ALineTooLongIsRefusedAndNeverRuns) {
  // A known byte at the write's target, so that a refused request that ran after all would show as
  // 0x55.
  g_psx_ram[0x1000] = 0x11;
  const std::string head = with_token(R"({"cmd":"write_ram","addr":"0x80001000","val":"0x55","id":6})");
  // The last character of head is its closing brace; it is cut off so that the padding goes inside
  // the object. The reply still carries id 6, so the id is read from the part of the line that was
  // kept.
  const std::string line = head.substr(0, head.size() - 1) + ",\"pad\":\"" + std::string(9000, 'x') + "\"}\n";
  EXPECT_EQ(dbgclient::exchange(port_, line), "{\"id\":6,\"ok\":false,\"error\":\"request too long\"}\n");
  // The longest line taken: 8191 characters before the LF.
  std::string fits = head.substr(0, head.size() - 1) + ",\"pad\":\"";
  // The 2 leaves room for the closing quote and brace, which brings the line to 8191 characters
  // before its line feed.
  fits += std::string(8191 - fits.size() - 2, 'y') + "\"}";
  ASSERT_EQ(fits.size(), 8191u);
  // Checked before the line that fits is sent, because that one writes the same address.
  EXPECT_EQ(g_psx_ram[0x1000], 0x11);
  EXPECT_EQ(dbgclient::exchange(port_, fits + "\n"), "{\"id\":6,\"ok\":true}\n");
  EXPECT_EQ(g_psx_ram[0x1000], 0x55);
  g_psx_ram[0x1000] = 0;
}

TEST_F(Served, ASilentPeerIsDroppedAndTheNextServed) {
  const int silent = dbgclient::connect_to(port_);
  ASSERT_GE(silent, 0);
  const int partial = dbgclient::connect_to(port_);
  ASSERT_GE(partial, 0);
  dbgclient::send_all(partial, with_token(R"({"cmd":"frame"})"));  // no LF, ever
  EXPECT_EQ(ask(R"({"cmd":"frame","id":5})"), "{\"id\":5,\"ok\":true,\"frame\":0}\n");
  // Waits up to ten seconds for the server to close the connection; the empty text shows that it
  // sent nothing first.
  EXPECT_EQ(dbgclient::read_to_close(silent, 10000), "");  // closed without a reply
  EXPECT_EQ(dbgclient::read_to_close(partial, 10000), "");
  close(silent);
  close(partial);
}

TEST_F(Served, SilentPeersHoldUpNoOtherRequest) {
  // Forty connections that send nothing, or a line without its LF: each is dropped 2 s after it
  // was taken, and a request behind them is answered while those taken last are still open
  // (served one after another, the request would wait for every one of them to be dropped).
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {
    const int fd = dbgclient::connect_to(port_);
    ASSERT_GE(fd, 0);
    // Every second connection sends a whole valid request but for its line feed, so both ways of
    // stalling are covered.
    if (i % 2) dbgclient::send_all(fd, with_token(R"({"cmd":"frame"})"));
    silent.push_back(fd);
  }
  EXPECT_EQ(ask(R"({"cmd":"frame","id":5})"), "{\"id\":5,\"ok\":true,\"frame\":0}\n");
  // Only the last four are checked, since they were taken latest and have the most of their 2 s
  // left. A poll without waiting returns 0 while a connection is open and quiet; a dropped one
  // would report readable.
  for (size_t i = silent.size() - 4; i < silent.size(); ++i) {
    pollfd p{silent[i], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "connection " << i << " was dropped before the request was answered";
  }
  for (const int fd : silent) {
    EXPECT_EQ(dbgclient::read_to_close(fd, 10000), "");
    close(fd);
  }
  // A line that arrives in pieces is read as its bytes come.
  const int slow = dbgclient::connect_to(port_);
  const std::string line = with_token(R"({"cmd":"frame","id":6})") + "\n";
  // Pieces of 16 bytes, 2 ms apart, so the line takes several reads and still ends well within the
  // 2 s limit.
  for (size_t at = 0; at < line.size(); at += 16) {
    dbgclient::send_all(slow, line.substr(at, 16));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(dbgclient::read_to_close(slow, 10000), "{\"id\":6,\"ok\":true,\"frame\":0}\n");
  close(slow);
}

TEST_F(Served, ABusyEmulationThreadGetsTheBusyReplyAndTheRequestIsWithdrawn) {
  // Short, because the request below waits this out in full while the emulation thread is held.
  debug_server_set_busy_timeout_ms(300);
  g_psx_ram[0x2000] = 0x11;
  hold();
  // This reply has no id and names its text err, unlike the errors that commands give.
  EXPECT_EQ(ask(R"({"cmd":"write_ram","addr":"0x80002000","val":"0x66","id":1})"),
            "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
  release();
  // The next exchange is served, with its own reply; the withdrawn write never ran.
  debug_server_set_busy_timeout_ms(30000);
  // Answering this takes a poll of the emulation thread, so a write still waiting would have had
  // its chance to run by the time the byte is checked.
  EXPECT_EQ(ask(R"({"cmd":"frame","id":2})"), "{\"id\":2,\"ok\":true,\"frame\":0}\n");
  EXPECT_EQ(g_psx_ram[0x2000], 0x11);
  g_psx_ram[0x2000] = 0;
}

TEST_F(Served, ALateReplyNeverReachesTheNextClient) {
  // A long read that outlasts a 1 ms wait: given up on while it runs (or withdrawn before).
  debug_server_set_busy_timeout_ms(1);
  // The reply is the same whether the read was already running or still waiting when the time ran
  // out, so the test does not depend on which of the two happens.
  EXPECT_EQ(ask(R"({"cmd":"read_ram","addr":"0x80000000","len":2097152,"id":1})"),
            "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
  debug_server_set_busy_timeout_ms(30000);
  // A late reply to request 1 would show up in one of these as a wrong id or as a long run of
  // hexadecimal.
  for (int id = 2; id < 5; ++id)
    EXPECT_EQ(ask(R"({"cmd":"frame","id":)" + std::to_string(id) + "}"),
              "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"frame\":0}\n");
}

TEST_F(Served, AClientThatNeverReadsStallsNeitherTheGameNorTheServer) {
  const int fd = dbgclient::connect_to(port_);
  ASSERT_GE(fd, 0);
  // A reply of 4 MiB that nobody reads: the send gives up on its own.
  dbgclient::send_all(fd, with_token(R"({"cmd":"read_ram","addr":"0x80000000","len":2097152})") + "\n");
  // polls_ counts the emulation thread's polls, so its growth during the pause shows that the
  // thread is not the one stuck in the send.
  const uint64_t before = polls_.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(polls_.load(), before + 10) << "the emulation thread stopped polling while a reply was stuck";
  EXPECT_EQ(ask(R"({"cmd":"frame","id":3})"), "{\"id\":3,\"ok\":true,\"frame\":0}\n");
  close(fd);
  // A client that leaves before its reply: the send fails without a signal.
  const int gone = dbgclient::connect_to(port_);
  // The connection closes straight after the request, so the reply finds no reader.
  dbgclient::send_all(gone, with_token(R"({"cmd":"read_ram","addr":"0x80000000","len":2097152})") + "\n");
  close(gone);
  EXPECT_EQ(ask(R"({"cmd":"frame","id":4})"), "{\"id\":4,\"ok\":true,\"frame\":0}\n");
}

// ---- the session, frame, memory and register commands -----------------------------------------

TEST_F(Served, ControlCommands) {
  struct Case {
    const char *req;
    const char *reply;
  } cases[] = {
      {R"({"cmd":"pause","id":1})",
       "{\"id\":1,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
       "gpu_frame_dump, etc.) instead of synthesizing a snapshot\"}\n"},
      {R"({"cmd":"continue","id":2})",
       "{\"id\":2,\"ok\":false,\"error\":\"continue is removed (pause is removed; nothing to resume)\"}\n"},
      {R"({"cmd":"step","id":3})",
       "{\"id\":3,\"ok\":false,\"error\":\"step is removed; query a ring buffer over the window of interest instead "
       "of advancing N frames synchronously\"}\n"},
      {R"({"cmd":"run_to_frame","id":4})",
       "{\"id\":4,\"ok\":false,\"error\":\"run_to_frame is removed; use frame_range / read_frame_ram against the "
       "live frame ring buffer instead\"}\n"},
      {R"({"cmd":"get_registers","id":5})", "{\"id\":5,\"ok\":false,\"error\":\"no cpu\"}\n"},
  };
  // The removed commands keep an answer of their own, which names what to use instead of reporting
  // an unknown command. get_registers has no CPU to read here, because each test that sets the
  // pointer clears it again.
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.reply) << c.req;
}

TEST_F(Served, EmptyHistory) {
  struct Case {
    const char *req;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"history","id":1})", "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n"},
      {R"({"cmd":"get_frame","id":2,"frame":0})", "{\"id\":2,\"ok\":false,\"error\":\"frame not in buffer\"}\n"},
      {R"({"cmd":"get_frame","id":2})", "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}\n"},
      {R"({"cmd":"frame_range","id":3,"start":0,"end":5})",
       "{\"id\":3,\"ok\":true,\"frames\":[{\"frame\":0,\"available\":false},{\"frame\":1,\"available\":false},"
       "{\"frame\":2,\"available\":false},{\"frame\":3,\"available\":false},{\"frame\":4,\"available\":false},"
       "{\"frame\":5,\"available\":false}]}\n"},
      {R"({"cmd":"frame_range","id":4,"start":10,"end":5})", "{\"id\":4,\"ok\":true,\"frames\":[]}\n"},
      {R"({"cmd":"frame_range","id":5,"start":10,"end":210})",
       "{\"id\":5,\"ok\":false,\"error\":\"max 200 frames per request\"}\n"},
      {R"({"cmd":"frame_range","id":6,"end":3})", "{\"id\":6,\"ok\":false,\"error\":\"missing start/end\"}\n"},
      {R"({"cmd":"frame_timeseries","id":7,"start":2,"end":3})", "{\"id\":7,\"ok\":true,\"ts\":[null,null]}\n"},
      {R"({"cmd":"first_failure","id":8})",
       "{\"id\":8,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
      {R"({"cmd":"frame_fingerprint","id":9})",
       "{\"id\":9,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
      {R"({"cmd":"read_frame_ram","id":10,"frame":0,"addr":"0x80000000"})",
       "{\"id\":10,\"ok\":false,\"error\":\"frame not in buffer\"}\n"},
  };
  // Ranges include both ends: 10 to 210 is 201 frames and is refused. An end below the start is no
  // error and gives an empty list, and a frame that was not recorded still takes its place, as
  // available false or as null.
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.reply) << c.req;
  // 200 frames is the most: 10 to 209.
  const std::string wide = ask(R"({"cmd":"frame_range","id":1,"start":10,"end":209})");
  // The last frame of the widest range is present and the list is closed, so the reply was not
  // cut.
  EXPECT_NE(wide.find("{\"frame\":209,\"available\":false}]}"), std::string::npos);
}

TEST_F(Served, SnapshotSlotsAndFrameRecords) {
  // static lets the lambda below use it without a capture, and keeps it alive while the server
  // holds its address.
  static CPUState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  for (int i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000u + (uint32_t)i;
  // Register 12 of coprocessor 0 is the status register, reported as cop0_sr or sr.
  cpu.cop0[12] = 0x40000401u;
  on_emu([] { debug_server_set_cpu(&cpu); });
  // Each byte holds its own offset, so the hexadecimal text of a reply shows where it was read
  // from.
  for (uint32_t i = 0; i < 256; ++i) g_psx_ram[0x3000 + i] = (uint8_t)i;
  struct Case {
    const char *req;
    const char *reply;
  } slots[] = {
      {R"({"cmd":"set_snapshot","id":1,"slot":4,"addr":"0x80003000"})",
       "{\"id\":1,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n"},
      {R"({"cmd":"set_snapshot","id":1,"slot":-1,"addr":"0x80003000"})",
       "{\"id\":1,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n"},
      {R"({"cmd":"set_snapshot","id":1,"slot":1})", "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n"},
      {R"({"cmd":"set_snapshot","id":2,"slot":1,"addr":"80003000"})",
       "{\"id\":2,\"ok\":true,\"slot\":1,\"addr\":\"0x80003000\"}\n"},
      {R"({"cmd":"set_snapshot","id":3,"slot":2,"addr":2147495936})",  // 0x80003000 as a number
       "{\"id\":3,\"ok\":true,\"slot\":2,\"addr\":\"0x80003000\"}\n"},
      {R"({"cmd":"set_snapshot","id":4,"slot":2,"addr":0})", "{\"id\":4,\"ok\":true,\"slot\":2,\"addr\":\"0x00000000\"}\n"},
      {R"({"cmd":"get_snapshots","id":5})",
       "{\"id\":5,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":1,\"addr\":"
       "\"0x80003000\",\"active\":1},{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":3,\"addr\":"
       "\"0x00000000\",\"active\":0}]}\n"},
  };
  // The rows run in order: slot 2 is armed and then given address 0, which turns it off, so the
  // final listing has slot 1 alone active. The refused slots 4 and -1 leave no trace in it.
  for (const Case &c : slots) EXPECT_EQ(ask(c.req), c.reply) << c.req;

  // Frames 0 and 1 recorded; the counter then skips to 36001 (presentations not recorded), whose
  // record lands in slot 1: frame 1 is gone and frame 36000's slot (0) holds frame 0.
  on_emu([] {
    s_frame_count = 0;
    debug_server_record_frame();
    // The byte changes between the two recordings, so frame 0 must answer 00 and frame 1 ee. A
    // read of live memory would give ee for both.
    g_psx_ram[0x3000] = 0xEE;
    debug_server_record_frame();
  });
  EXPECT_EQ(ask(R"({"cmd":"history","id":1})"), "{\"id\":1,\"ok\":true,\"count\":2,\"oldest\":0,\"newest\":1}\n");
  EXPECT_EQ(ask(R"({"cmd":"read_frame_ram","id":2,"frame":0,"addr":"0x80003000","len":4})"),
            "{\"id\":2,\"ok\":true,\"frame\":0,\"addr\":\"0x80003000\",\"len\":4,\"hex\":\"00010203\"}\n");
  // An address inside the region works as well as its start: offset 1 gives the bytes 01 and 02.
  EXPECT_EQ(ask(R"({"cmd":"read_frame_ram","id":3,"frame":1,"addr":"0x80003001","len":2})"),
            "{\"id\":3,\"ok\":true,\"frame\":1,\"addr\":\"0x80003001\",\"len\":2,\"hex\":\"0102\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"read_frame_ram","id":3,"frame":1,"addr":"0x80003000"})"),
            "{\"id\":3,\"ok\":true,\"frame\":1,\"addr\":\"0x80003000\",\"len\":1,\"hex\":\"ee\"}\n");
  // A length of 200 is cut to the 128 bytes kept per slot, so the last byte is 0x7F.
  const std::string all = ask(R"({"cmd":"read_frame_ram","id":4,"frame":0,"addr":"0x80003000","len":200})");
  EXPECT_NE(all.find("\"len\":128,"), std::string::npos) << all;
  EXPECT_NE(all.find("7c7d7e7f\"}"), std::string::npos) << all;
  // Offset 0x7F with 2 bytes ends one past the 128 kept, and is refused rather than shortened.
  EXPECT_EQ(ask(R"({"cmd":"read_frame_ram","id":5,"frame":0,"addr":"0x8000307F","len":2})"),
            "{\"id\":5,\"ok\":false,\"error\":\"address not in any snapshot region for this frame\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"read_frame_ram","id":6,"frame":0})"), "{\"id\":6,\"ok\":false,\"error\":\"missing addr\"}\n");

  const std::string rec = ask(R"({"cmd":"get_frame","id":7,"frame":1})");
  EXPECT_EQ(rec.rfind("{\"id\":7,\"ok\":true,\"frame\":1,\"verify_pass\":-1,\"diff_count\":0,\"cop0_sr\":\"0x40000401\",",
                      0),
            0u)
      << rec;
  EXPECT_NE(rec.find("\"total_dispatches\":1,\"last_func\":\"(no tracking)\",\"gpr\":[\"0x00001000\",\"0x00001001\","),
            std::string::npos)
      << rec;
  EXPECT_NE(rec.find("\"0x0000101F\"]}\n"), std::string::npos) << rec;
  char dev[64];  // I_STAT and the pad as the recorder read them
  std::snprintf(dev, sizeof dev, "\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"", i_stat, sio_get_pad_buttons());
  EXPECT_EQ(ask(R"({"cmd":"frame_range","id":8,"start":0,"end":2})"),
            std::string("{\"id\":8,\"ok\":true,\"frames\":[{\"frame\":0,\"verify\":-1,\"sr\":\"0x40000401\",") + dev +
                "},{\"frame\":1,\"verify\":-1,\"sr\":\"0x40000401\"," + dev + "},{\"frame\":2,\"available\":false}]}\n");

  on_emu([] {
    s_frame_count = 36001;
    debug_server_record_frame();
  });
  // The count follows the frame counter and not the number of records: 36001 + 1 is 36002, and
  // with 36000 slots the oldest is 36002 - 36000 = 2, though that frame was not recorded.
  EXPECT_EQ(ask(R"({"cmd":"history","id":1})"),
            "{\"id\":1,\"ok\":true,\"count\":36002,\"oldest\":2,\"newest\":36001}\n");
  EXPECT_EQ(ask(R"({"cmd":"get_frame","id":2,"frame":1})"), "{\"id\":2,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
  // Frame 36000 lies between oldest and newest, so the range check lets it pass; only the frame
  // number in the record shows that the slot belongs to frame 0.
  EXPECT_EQ(ask(R"({"cmd":"get_frame","id":3,"frame":36000})"),
            "{\"id\":3,\"ok\":false,\"error\":\"frame record mismatch\"}\n");
  // Frame 36000's slot holds frame 0's bytes: not an answer for frame 36000.
  EXPECT_EQ(ask(R"({"cmd":"read_frame_ram","id":4,"frame":36000,"addr":"0x80003000"})"),
            "{\"id\":4,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
  char ts[96];
  std::snprintf(ts, sizeof ts, "\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\"", i_stat, i_mask,
                sio_get_pad_buttons());
  // The slot that holds another frame gives null, so the list keeps one place for each frame asked
  // for.
  EXPECT_EQ(ask(R"({"cmd":"frame_timeseries","id":5,"start":36000,"end":36001})"),
            std::string("{\"id\":5,\"ok\":true,\"ts\":[null,{\"f\":36001,\"v\":-1,\"sr\":\"0x40000401\",") + ts +
                ",\"dc\":0}]}\n");

  // The freeze dumps' view: frames count - cap .. count - 1, each only where its slot holds it
  // (36000's slot holds frame 0, frame 2 .. 35999 were never recorded).
  for (const uint32_t cap : {3u, 40000u}) {
    char buf[4096];
    // The dump's text collects in buf, and f.pos is its length afterwards.
    FreezeDumpFile f{-1, buf, sizeof buf, 0, 0};
    debug_server_freeze_dump_frame_history_json(&f, cap);
    const std::string dump(buf, f.pos);
    // A cap of 3 covers frames 35999 to 36001. With 40000, more than the count of 36002, an
    // unchecked subtraction of unsigned numbers would wrap.
    EXPECT_EQ(dump.rfind("[{\"frame\":36001,\"verify\":-1,\"sr\":\"0x40000401\",", 0), 0u) << dump;
    const std::string tail = "\"last_func\":\"(no tracking)\"}]";
    ASSERT_GE(dump.size(), tail.size());
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail) << dump;
    // The search starts at 2, past the opening of the first record, so any hit would be a second
    // one.
    EXPECT_EQ(dump.find("{\"frame\"", 2), std::string::npos) << dump;  // one record only
  }
  char none[8];
  FreezeDumpFile f0{-1, none, sizeof none, 0, 0};
  debug_server_freeze_dump_frame_history_json(&f0, 0);
  EXPECT_EQ(std::string(none, f0.pos), "[]");
  on_emu([] { debug_server_set_cpu(nullptr); });
}

TEST_F(Served, FingerprintEntriesStayInsideTheirBuffer) {
  static CPUState cpu;
  on_emu([] {
    debug_server_set_cpu(&cpu);
    // The longest entries: every number at its widest.
    g_fp_wr_hash = g_fp_pc_hash = g_fp_mmio_hash = g_fp_sp_hash = ~0ull;
    g_fp_write_count = g_fp_mmio_count = g_fp_sp_count = ~0ull;
    // The counter is set on the emulation thread within the same call that records, and goes back
    // to 0 before anything else can use it.
    psx_cycle_count = 1ull << 62;  // 19 digits
    s_frame_count = 4000000000u;
    // More records than the 1000 asked for below, so the buffer and not the supply ends the list.
    for (int i = 0; i < 1200; ++i) debug_server_record_frame();
    psx_cycle_count = 0;
  });
  // 1000 entries of 231 characters do not fit in 1000 x 224 + 512 bytes.
  const std::string reply = ask(R"({"cmd":"frame_fingerprint","id":1,"count":1000,"frame_hi":0})");
  ASSERT_GE(reply.size(), 2u);
  // The list and the object are closed even though the buffer ran out.
  EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n");
  jsonlite::Value v;
  std::string body = reply.substr(0, reply.size() - 2);
  jsonlite::Parser p(body);
  ASSERT_TRUE(p.parse(&v)) << p.error() << "\n" << reply.substr(0, 600);
  EXPECT_GE(v["total"].num, 1200);
  const auto &entries = v["entries"].items;
  // 1000 * 224 + 512 is 224512 bytes, and at 231 characters an entry that is room for about 970,
  // which lies between the two limits.
  EXPECT_GE(entries.size(), 900u);
  EXPECT_LT(entries.size(), 1000u);
  // The counter stood at 4000000000 for the first recording and its entry says one more, so an
  // entry carries the frame number after it has moved on.
  EXPECT_EQ(entries[0]["frame"].num, 4000000001.0);
  EXPECT_EQ(entries[0]["wr"].str, "0xffffffffffffffff");
  // Frames compare as signed 32-bit values: those above 2^31 are below frame_lo 0.
  const std::string lo = ask(R"({"cmd":"frame_fingerprint","id":2,"frame_lo":0,"frame_hi":5})");
  jsonlite::Value lv;
  std::string lbody = lo.substr(0, lo.size() - 2);
  jsonlite::Parser lp(lbody);
  ASSERT_TRUE(lp.parse(&lv)) << lo.substr(0, 600);
  // 4000000000 is -294967296 as a signed 32-bit number, below frame_lo 0, so none of the frames
  // recorded here may appear. An empty list passes as well.
  for (const auto &e : lv["entries"].items) EXPECT_LE(e["frame"].num, 5) << lo.substr(0, 600);
  g_fp_wr_hash = g_fp_pc_hash = g_fp_mmio_hash = g_fp_sp_hash = 0x14650FB0739D0383ull;
  g_fp_write_count = g_fp_mmio_count = g_fp_sp_count = 0;
  on_emu([] { debug_server_set_cpu(nullptr); });
}

TEST_F(Served, MemoryAndRegisters) {
  for (uint32_t i = 0; i < 16; ++i) g_psx_ram[0x4000 + i] = (uint8_t)(0xA0 + i);
  // The last two and the first two bytes of RAM, set for the word read that runs over the end: 12
  // 34 56 78 in memory order is the little-endian word 0x78563412.
  g_psx_ram[0x1FFFFE] = 0x12;
  g_psx_ram[0x1FFFFF] = 0x34;
  g_psx_ram[0] = 0x56;
  g_psx_ram[1] = 0x78;
  struct Case {
    const char *req;
    const char *reply;
  } cases[] = {
      {R"({"cmd":"read_ram","id":1,"addr":"0x80004000","len":4})",
       "{\"id\":1,\"ok\":true,\"addr\":\"0x80004000\",\"len\":4,\"hex\":\"a0a1a2a3\"}\n"},
      {R"({"cmd":"dump_ram","id":2,"addr":"80004002","len":0})",
       "{\"id\":2,\"ok\":true,\"addr\":\"0x80004002\",\"len\":1,\"hex\":\"a2\"}\n"},
      {R"({"cmd":"read_ram","id":3})", "{\"id\":3,\"ok\":false,\"error\":\"missing addr\"}\n"},
      {R"({"cmd":"mem_words","id":4,"addr":"0x80004000","count":2})",
       "{\"id\":4,\"ok\":true,\"addr\":\"0x80004000\",\"words\":[\"0xA3A2A1A0\",\"0xA7A6A5A4\"]}\n"},
      {R"({"cmd":"mem_words","id":5,"addr":"0x80004001","count":1})",
       "{\"id\":5,\"ok\":true,\"addr\":\"0x80004001\",\"words\":[\"0xA4A3A2A1\"]}\n"},
      // Unaligned at the end of RAM: the bytes wrap to the mirror's start.
      {R"({"cmd":"mem_words","id":6,"addr":"0x801FFFFE","count":1})",
       "{\"id\":6,\"ok\":true,\"addr\":\"0x801FFFFE\",\"words\":[\"0x78563412\"]}\n"},
      {R"({"cmd":"mem_words","id":7})", "{\"id\":7,\"ok\":false,\"error\":\"missing addr\"}\n"},
      {R"({"cmd":"write_ram","id":8,"addr":"0x80004000"})", "{\"id\":8,\"ok\":false,\"error\":\"missing val\"}\n"},
      {R"({"cmd":"write_ram","id":9,"val":1})", "{\"id\":9,\"ok\":false,\"error\":\"missing addr\"}\n"},
      {R"({"cmd":"write_ram","id":10,"addr":"0x80004000","val":"0x1FF"})", "{\"id\":10,\"ok\":true}\n"},
      {R"({"cmd":"write_ram","id":11,"addr":"0x80004001","val":"2a"})", "{\"id\":11,\"ok\":true}\n"},
      {R"({"cmd":"write_ram","id":12,"addr":"0x80004002","val":16})", "{\"id\":12,\"ok\":true}\n"},
  };
  // The reads come before the writes, which change the same bytes. A length of 0 reads one byte.
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.reply) << c.req;
  // Only the low byte of 0x1FF is stored.
  EXPECT_EQ(g_psx_ram[0x4000], 0xFF);
  EXPECT_EQ(g_psx_ram[0x4001], 0x2A);
  EXPECT_EQ(g_psx_ram[0x4002], 0x10);  // a JSON number counts as decimal

  // A length above the RAM's size is cut to 2 MiB, and the reply reports the length that was used.
  const std::string big = ask(R"({"cmd":"read_ram","id":13,"addr":"0x80000000","len":3000000})");
  const std::string head = "{\"id\":13,\"ok\":true,\"addr\":\"0x80000000\",\"len\":2097152,\"hex\":\"";
  ASSERT_EQ(big.rfind(head, 0), 0u) << big.substr(0, 200);
  EXPECT_EQ(big.size(), head.size() + 2u * 2097152u + 3u);  // the hex, "}", newline
  // The first two bytes of RAM, as set at the start of the test.
  EXPECT_EQ(big.substr(head.size(), 4), "5678");

  static CPUState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  // Registers 31 and 29 are ra and sp, the two that the helper functions below read without a
  // request.
  cpu.gpr[31] = 0x80012345u;
  cpu.gpr[29] = 0x801FFF00u;
  cpu.hi = 7;
  cpu.pc = 0x80010000u;
  cpu.cop0[14] = 0xBFC00180u;
  s_frame_count = 77;
  on_emu([] { debug_server_set_cpu(&cpu); });
  EXPECT_EQ(debug_guest_ra(), 0x80012345u);
  EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
  const std::string regs = ask(R"({"cmd":"get_registers","id":14})");
  EXPECT_EQ(regs.rfind("{\"id\":14,\"ok\":true,\"frame\":77,\"gpr\":[\"0x00000000\",", 0), 0u) << regs;
  // The end of the register list: sp in 29, 0 in 30 and ra in 31, then hi. Register 14 of
  // coprocessor 0 is the exception address and comes out as cop0_epc.
  EXPECT_NE(regs.find("\"0x801FFF00\",\"0x00000000\",\"0x80012345\"],\"hi\":\"0x00000007\",\"lo\":\"0x00000000\","
                      "\"cop0_sr\":\"0x00000000\",\"cop0_cause\":\"0x00000000\",\"cop0_epc\":\"0xBFC00180\",\"i_stat\":"),
            std::string::npos)
      << regs;
  EXPECT_NE(regs.find(",\"pc\":\"0x80010000\"}\n"), std::string::npos) << regs;
  on_emu([] { debug_server_set_cpu(nullptr); });
  std::memset(g_psx_ram + 0x4000, 0, 16);
  g_psx_ram[0] = g_psx_ram[1] = g_psx_ram[0x1FFFFE] = g_psx_ram[0x1FFFFF] = 0;
}

TEST_F(Served, SaveStateRequests) {
  struct Case {
    const char *req;
    const char *reply;
  } cases[] = {
      {R"({"cmd":"savestate","id":1,"op":"save"})", "{\"id\":1,\"ok\":false,\"error\":\"missing slot\"}\n"},
      {R"({"cmd":"savestate","id":2,"slot":1})", "{\"id\":2,\"ok\":false,\"error\":\"missing op\"}\n"},
      {R"({"cmd":"savestate","id":3,"slot":1,"op":"Save"})",
       "{\"id\":3,\"ok\":false,\"error\":\"op must be save|load\"}\n"},
      {R"({"cmd":"savestate","id":4,"slot":12,"op":"save"})",
       "{\"id\":4,\"ok\":false,\"error\":\"savestate request refused (LLE run cannot load states; check slot / "
       "configuration / netplay host)\"}\n"},
  };
  // Slot and op are both required, and op is matched with its case, so Save is refused. The slot's
  // range is checked later, by the save state code, which gives one message for several causes.
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.reply) << c.req;
  const std::string status = ask(R"({"cmd":"savestate_status","id":5})");
  EXPECT_EQ(status.rfind("{\"id\":5,\"ok\":true,\"", 0), 0u) << status;
  jsonlite::Value v;
  std::string body = status.substr(0, status.size() - 1);
  jsonlite::Parser p(body);
  // Beyond its opening, the status is only required to be valid JSON.
  EXPECT_TRUE(p.parse(&v)) << status;
}

// ---- the read watch and the recorded frame --------------------------------------------------------

class ServedWatch : public Served {
 protected:
  // The switches are set before the base class starts the server, so the watch is already active
  // when the test begins.
  void SetUp() override {
    testsupport::set_switch("PSX_READ_WATCH", "0x5000,0x5010");
    testsupport::set_switch("PSX_RECORD_FRAME", "0x3");
    Served::SetUp();
  }
  void TearDown() override {
    Served::TearDown();
    // The active flag is a global; left at 1, it would keep the read watch on in later tests. Null
    // below removes each switch again.
    g_ram_read_watch_active = 0;
    testsupport::set_switch("PSX_READ_WATCH", nullptr);
    testsupport::set_switch("PSX_RECORD_FRAME", nullptr);
  }
};

TEST_F(ServedWatch, ReadsInTheWatchDuringTheRecordFrameAreListed) {
  ASSERT_EQ(g_ram_read_watch_active, 1);
  on_emu([] {
    s_frame_count = 2;
    (void)psx_read_word(0x80005000);  // not the record frame
    // From here on the reads count, if they fall in 0x5000 up to but not including 0x5010: 0x5004
    // and 0x500C are recorded, 0x5010 and 0x4FFC are not, which gives a total of 2.
    s_frame_count = 3;
    (void)psx_read_word(0x80005004);
    (void)psx_read_word(0x80005010);  // past the watch
    (void)psx_read_word(0x80004FFC);
    (void)psx_read_word(0x8000500C);
  });
  const std::string all = ask(R"({"cmd":"record_frame_dump","id":1})");
  EXPECT_EQ(all.rfind("{\"id\":1,\"ok\":true,\"frame\":3,\"total\":2,\"overflow\":0,\"offset\":0,\"entries\":["
                      "{\"i\":0,\"kind\":\"ramr\",\"addr\":\"0x00005004\",\"val\":\"0x00000000\",\"pc\":\"0x00000000\","
                      "\"ra\":\"0x00000000\",\"cyc\":",
                      0),
            0u)
      << all;
  // The listed address has no segment bits, and i is the record's place among those stored.
  EXPECT_NE(all.find("{\"i\":1,\"kind\":\"ramr\",\"addr\":\"0x0000500C\""), std::string::npos) << all;
  EXPECT_EQ(all.substr(all.size() - 4), "]}\n\n") << all;
  // Another kind lists nothing but reports the total of all kinds.
  EXPECT_EQ(ask(R"({"cmd":"record_frame_dump","id":2,"kind":0})"),
            "{\"id\":2,\"ok\":true,\"frame\":3,\"total\":2,\"overflow\":0,\"offset\":0,\"entries\":[]}\n\n");
  // kind 4 selects the ramr records. The offset skips the first one, and the second keeps its own
  // number 1.
  const std::string from1 = ask(R"({"cmd":"record_frame_dump","id":3,"offset":1,"kind":4})");
  EXPECT_NE(from1.find("\"offset\":1,\"entries\":[{\"i\":1,"), std::string::npos) << from1;
  // A negative offset counts as 0. This command lists none of the ramr records, though they are in
  // its total.
  EXPECT_EQ(ask(R"({"cmd":"record_reads_dump","id":4,"offset":-3})"),
            "{\"id\":4,\"ok\":true,\"frame\":3,\"total\":2,\"offset\":0,\"entries\":[]}\n\n");
  // Arming again clears the records; a negative frame disarms.
  EXPECT_EQ(ask(R"({"cmd":"record_frame","id":5,"frame":-5})"),
            "{\"id\":5,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":3}\n");
  // The counter still stands at 3, so this read would be recorded if the negative frame had not
  // disarmed the recorder.
  on_emu([] { (void)psx_read_word(0x80005004); });
  EXPECT_EQ(ask(R"({"cmd":"record_frame","id":6,"frame":3})"),
            "{\"id\":6,\"ok\":true,\"armed_frame\":3,\"cur_frame\":3}\n");
  on_emu([] { (void)psx_read_word(0x80005008); });
  const std::string again = ask(R"({"cmd":"record_frame_dump","id":7})");
  // The total of 1 proves both rules: the two old records are gone, and the read made while
  // disarmed was not added.
  EXPECT_NE(again.find("\"total\":1,"), std::string::npos) << again;
  EXPECT_NE(again.find("\"addr\":\"0x00005008\""), std::string::npos) << again;
}

// ---- a fatal halt while the server listens ---------------------------------------------------

// The halt ends the process with status 1 and its one line whether or not the server listens; the
// token file goes with it.
TEST(ServedFatalHalt, EndsTheProcessWithStatus1WhileServing) {
  testsupport::TempDir dir;
  // The port is chosen here, so that the child can be told it and the expected output line can
  // name it.
  const int port = dbgclient::free_port();
  const std::string child = std::string(FERRULE_BINARY_DIR) + "/tests/debug/debug_crash_child";
  const std::string port_text = std::to_string(port);
  const char *argv[] = {child.c_str(), "serve-fatal", port_text.c_str(), nullptr};
  plat_process_opts opts{};
  // The child works in the temporary folder, so its token file can be looked for there after it
  // has ended.
  opts.cwd = dir.path().c_str();
  opts.capture_stdout = 1;
  // Both output streams go into one text, so the checks need not know which of them carries a
  // message.
  opts.merge_stderr = 1;
  char *out = nullptr;
  size_t len = 0;
  const int status = plat_run(argv, &opts, 60000, &out, &len);
  // The captured text may be null, which std::string does not accept.
  const std::string output = out ? std::string(out, len) : std::string();
  std::free(out);
  EXPECT_EQ(status, 1) << output;
  // The listening line proves that the server was up when the halt came, so status 1 is not that
  // of a child that failed to start it.
  EXPECT_NE(output.find("ferrule: debug server LISTENING on 127.0.0.1:" + port_text + "\n"), std::string::npos)
      << output;
  // The three escaped bytes are an em dash in UTF-8.
  EXPECT_NE(output.find("FATAL: halted while serving \xE2\x80\x94 emulation halted; the report is in"),
            std::string::npos)
      << output;
  struct stat st {};
  EXPECT_NE(stat(dir.file("psx_debug_token").c_str(), &st), 0) << "the token file outlived the process";
}

TEST(ServedFatalHalt, APortInUseLeavesNoServerAndTheHaltExitsWithStatus1) {
  testsupport::TempDir dir;
  int step = 0, err = 0;
  // Port 0 lets the system pick a free one. The listener stays open while the child runs, so the
  // child's bind to the same port must fail.
  const plat_socket taken = plat_tcp_listen_loopback(0, 1, &step, &err);
  ASSERT_NE(taken, PLAT_SOCKET_INVALID) << step << " " << err;
  const std::string port = std::to_string(plat_tcp_local_port(taken));
  const std::string child = std::string(FERRULE_BINARY_DIR) + "/tests/debug/debug_crash_child";
  const char *argv[] = {child.c_str(), "serve-fatal", port.c_str(), nullptr};
  plat_process_opts opts{};
  opts.cwd = dir.path().c_str();
  opts.capture_stdout = 1;
  opts.merge_stderr = 1;
  char *out = nullptr;
  size_t len = 0;
  const int status = plat_run(argv, &opts, 60000, &out, &len);
  const std::string output = out ? std::string(out, len) : std::string();
  std::free(out);
  // Closed only after the child has ended; any sooner and the child might get the port.
  plat_tcp_close(taken);
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("ferrule: debug server bind(" + port + ") FAILED\n"), std::string::npos) << output;
  // The halt prints the same line and ends with the same status as with a working server, so it
  // does not depend on one.
  EXPECT_NE(output.find("FATAL: halted while serving \xE2\x80\x94 emulation halted; the report is in"),
            std::string::npos)
      << output;
  struct stat st {};
  EXPECT_NE(stat(dir.file("psx_debug_token").c_str(), &st), 0);
}

}  // namespace
