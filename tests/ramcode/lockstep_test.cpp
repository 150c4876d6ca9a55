// Lockstep checkers on the real bus: the trace behind the bus hooks, the shadow pair, the block
// and function checkers replaying hand-written code in the interpreter, and their reports. Each
// checker keeps its first divergence for the rest of the run, so a test that makes one runs in a
// child process of its own.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Ramworkls_funcs.h"
#include "core/services.h"
#include "debug/diag_frame.h"
#include "ramcode/lockstep.h"
#include "tests/support/in_child.h"
#include "tests/ramcode/guest_run.h"
#include "tests/ramcode/ramcode_fixture.h"

namespace {

using namespace mips;

// The tests here act as the translated code: they call the leader, enter and exit entry points by
// hand and make its loads and stores with psx_read_word and psx_write_word, which reach the
// checkers through the hooks installed in SetUp.
class Lockstep : public RamcodeTest {
 protected:
  void SetUp() override {
    RamcodeTest::SetUp();
    psx_services.ls_read_hook = ls_read_hook;
    psx_services.ls_write_hook = ls_write_hook;
    psx_services.ls_note_exception_entry = ls_note_exception_entry;
    // Frame 5 lies inside the windows 1 to 100 and 5 to 1000000 used below, and just past the
    // window 1 to 4.
    s_frame_count = 5;
  }
  void TearDown() override {
    s_frame_count = 0xFFFFFFFFu; // out of every window: a block being recorded is abandoned
    // The abandoning happens inside this call, so the frame number has to change first. The
    // address must be one the block checker accepts, and 80010000h is such a leader.
    ls_at_leader(0x80010000u, &cpu);
    // Ends a shadow record or replay left open when an ASSERT leaves a test early; the trace has a
    // single owner, so the next record could not begin otherwise.
    ls_shadow_abort();
    ls_set_window(0, 0);
    ls_func_set_window(0, 0);
    psx_services = psx_services_default;
    RamcodeTest::TearDown();
  }
  // The report function returns the length it wrote, and the string is cut to that. 8192 bytes
  // leave ample room: 48 trace entries of about 23 characters take some 1100.
  static std::string block_json() {
    std::string s(8192, '\0');
    s.resize((size_t)ls_get_diverge_json(s.data(), (int32_t)s.size()));
    return s;
  }
  static std::string func_json() {
    std::string s(8192, '\0');
    s.resize((size_t)ls_get_func_json(s.data(), (int32_t)s.size()));
    return s;
  }
  // Finds the quoted key and reads the decimal digits behind it. The 3 skips both quotes and the
  // colon: for blocks_checked, 14 + 3 = 17 characters from the opening quote. A missing key gives
  // the largest 64-bit value.
  static unsigned long long counter(const std::string &json, const char *key) {
    const size_t at = json.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? ~0ull : std::stoull(json.substr(at + std::strlen(key) + 3));
  }
  static bool has(const std::string &json, const char *text) { return json.find(text) != std::string::npos; }
  // lw t0, 0(a0); addiu t0, t0, 1; sw t0, 0(a0); and the next block's leader.
  static void increment_block(uint32_t at) { code(at, {lw(t0, 0, a0), addiu(t0, t0, 1), sw(t0, 0, a0), nop()}); }
  // addiu v0, a0, 1; jr ra; nop
  static void returns_a0_plus_1(uint32_t at) { code(at, {addiu(v0, a0, 1), jr(ra), nop()}); }
};

TEST_F(Lockstep, TraceHoldsExactly65536AccessesAndAnOverflowedRecordCannotBeReplayed) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0) << "the trace has an owner";
  // Filling the trace to its last entry is not yet an overflow; the flag rises with the first
  // access that finds no room.
  for (uint32_t i = 0; i < LS_TRACE_CAPACITY; ++i)
    psx_read_word(kData);
  EXPECT_EQ(ls_trace_overflowed(), 0);
  psx_read_word(kData); // the 65537th
  EXPECT_EQ(ls_trace_overflowed(), 1);
  uint32_t n = 0;
  int32_t exc = -1;
  // The end call reports failure, yet still fills in the count, which stays at the capacity, and
  // returns the mode to 0 so that ordinary bus accesses go on.
  EXPECT_EQ(ls_shadow_record_end(&n, &exc), 0);
  EXPECT_EQ(n, LS_TRACE_CAPACITY);
  EXPECT_EQ(exc, 0);
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
  EXPECT_EQ(g_ls_mode, 0);
}

// The record holds two accesses in order, the store of 5 and the load of 1234h. The replay has to
// make the same accesses in the same order, and each is compared with its entry.
TEST_F(Lockstep, ShadowReplayAnswersReadsFromTheTraceAndWritesNothing) {
  poke(kData + 4, 0x1234u);
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  psx_write_word(kData, 5);
  EXPECT_EQ(psx_read_word(kData + 4), 0x1234u);
  // An exception during the record is handed back through exc but does not spoil the record: the
  // end call still returns 1 and the replay may begin.
  ls_note_exception_entry();
  uint32_t n = 0;
  int32_t exc = 0;
  ASSERT_EQ(ls_shadow_record_end(&n, &exc), 1);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(exc, 1);
  // RAM is changed between record and replay, so a load that went to memory instead of the trace
  // would show 9999h.
  poke(kData + 4, 0x9999u);
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  EXPECT_EQ(g_ls_replay_active, 1);
  psx_write_word(kData, 6); // same address, another value: noted, the replay goes on
  EXPECT_EQ(psx_read_word(kData + 4), 0x1234u) << "the recorded value, not RAM's";
  uint32_t pos = 0, pc, addr, exp = 0, act = 0;
  int32_t kind = 0;
  // The replay's own value counts as expected (6) and the recorded one as actual (5). The position
  // is 2 although the first access differed, because the replay went on to the end.
  EXPECT_EQ(ls_shadow_replay_end(&pos, &kind, &pc, &addr, &exp, &act), 0);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(exp, 6u);
  EXPECT_EQ(act, 5u);
  EXPECT_EQ(peek(kData), 5u) << "a replayed store writes nothing";
  EXPECT_EQ(g_ls_mode, 0);
  EXPECT_EQ(g_ls_replay_active, 0);

  // A matching replay that stops short of the trace's end does not pass.
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  psx_read_word(kData);
  psx_read_word(kData + 4);
  ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  psx_read_word(kData);
  EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The record outlives a finished replay, so it is replayed again without recording anew, this
  // time to its end.
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  psx_read_word(kData);
  psx_read_word(kData + 4);
  EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(Lockstep, BlockLeadersOutsideTheCodeRangeAreNeverRecorded) {
  ls_set_window(1, 100);
  // Two addresses in the first 64 KiB of RAM, the first one past the 2 MiB of RAM, and the BIOS
  // ROM. The first address accepted below is 80010000h, right after the 64 KiB.
  for (uint32_t pc : {0x80001000u, 0x8000FFFCu, 0x80200000u, 0xBFC00000u}) {
    ls_at_leader(pc, &cpu);
    EXPECT_EQ(g_ls_mode, 0) << std::hex << pc;
  }
  ls_at_leader(0x80010000u, &cpu);
  EXPECT_EQ(g_ls_mode, 1);
  s_frame_count = 101; // out of the window: abandoned
  ls_at_leader(0x80010010u, &cpu);
  EXPECT_EQ(g_ls_mode, 0);
}

// The first leader opens the record and the next one closes it and has the interpreter replay the
// block from the registers saved at its start. From 10 the interpreter stores 11 (0Bh) where the
// record has 12 (0Ch), and the pc reported is that of the sw, the third word.
TEST_F(Lockstep, BlockCheckerNamesAWrongStoredValue) {
  IN_CHILD({
    increment_block(kCode);
    poke(kData, 10);
    cpu.gpr[a0] = kData;
    ls_set_window(1, 100);
    ls_at_leader(kCode, &cpu);
    // The compiled block, wrongly adding 2.
    psx_write_word(kData, psx_read_word(kData) + 2);
    ls_at_leader(kCode + 12, &cpu);
    EXPECT_EQ(g_ls_mode, 0);
    const std::string j = block_json();
    EXPECT_TRUE(has(j, "\"found\":1,\"kind\":\"write-val\"")) << j;
    EXPECT_TRUE(has(j, "\"interp_expected\":\"0x0000000B\",\"compiled_actual\":\"0x0000000C\"")) << j;
    EXPECT_TRUE(has(j, "\"pc\":\"0x80100008\"")) << j;
    EXPECT_TRUE(has(j, "\"window\":[1,100]")) << j;
    EXPECT_TRUE(has(j, "\"trace\":[\"R4:80180000=0000000A\",\"W4:80180000=0000000C\"]}")) << j;
    EXPECT_EQ(peek(kData), 12u) << "the replay wrote nothing";
  });
}

// The load already differs in its address, so that is what gets named, ahead of any difference in
// the value stored after it. A diverging block counts as checked too.
TEST_F(Lockstep, BlockCheckerNamesAReadOfAnotherAddress) {
  IN_CHILD({
    increment_block(kCode);
    cpu.gpr[a0] = kData;
    ls_set_window(1, 100);
    ls_at_leader(kCode, &cpu);
    psx_write_word(kData, psx_read_word(kData + 4) + 1);
    ls_at_leader(kCode + 12, &cpu);
    const std::string j = block_json();
    EXPECT_TRUE(has(j, "\"kind\":\"read-addr\"")) << j;
    EXPECT_TRUE(has(j, "\"interp_expected\":\"0x80180000\",\"compiled_actual\":\"0x80180004\"")) << j;
    EXPECT_EQ(counter(j, "blocks_checked"), 1u) << j;
  });
}

// RAM already holds the incremented word when the replay runs. The replay gets the old word from
// the trace; taken from RAM it would be incremented twice and the store would differ.
TEST_F(Lockstep, BlockCheckerPassesAMatchingBlock) {
  increment_block(kCode);
  cpu.gpr[a0] = kData;
  ls_set_window(1, 100);
  // The counters run on across the tests of one process, so the test compares with the value
  // before it.
  const unsigned long long before = counter(block_json(), "blocks_checked");
  ls_at_leader(kCode, &cpu);
  psx_write_word(kData, psx_read_word(kData) + 1);
  ls_at_leader(kCode + 12, &cpu);
  const std::string j = block_json();
  EXPECT_TRUE(has(j, "\"found\":0")) << j;
  EXPECT_EQ(counter(j, "blocks_checked"), before + 1) << j;
}

// The order is enter, the leader at the entry, then exit with the registers the compiled function
// left. The function makes no bus access, so the registers alone can differ: 41 + 1 is 2Ah in the
// interpreter against 2Bh, in register 2 (v0).
TEST_F(Lockstep, FunctionCheckerNamesTheFirstDifferingRegister) {
  IN_CHILD({
    returns_a0_plus_1(kCode);
    cpu.gpr[a0] = 41;
    cpu.gpr[ra] = kStop;
    ls_func_set_window(1, 100);
    ls_func_enter(kCode, 1);
    ls_at_leader(kCode, &cpu);
    CPUState compiled = cpu;
    compiled.gpr[v0] = 43; // off by one
    compiled.pc = kStop;
    ls_func_exit(kCode, &compiled, 1);
    const std::string j = func_json();
    EXPECT_TRUE(has(j, "\"found\":1,\"kind\":\"gpr\"")) << j;
    EXPECT_TRUE(has(j, "\"entry\":\"0x80100000\"")) << j;
    EXPECT_TRUE(has(j, "\"interp_expected\":\"0x0000002A\",\"compiled_actual\":\"0x0000002B\",\"reg\":2")) << j;
    EXPECT_EQ(counter(j, "segments_checked"), 1u) << j;
  });
}

TEST_F(Lockstep, FunctionReplayLeavingMemoryTakesTheBusErrorAsTheTranslatedRunDid) {
  IN_CHILD({
    // lui t0, 0x80A0; jr t0; nop: the replay follows to 80A00000h, where no memory answers the
    // fetch: the bus error takes it to the vector, where the translated run went too.
    code(kCode, {lui(t0, 0x80A0), jr(t0), nop()});
    cpu.gpr[ra] = kStop;
    cpu.cop0[PSX_COP0_SR] = 0; // the RAM vector
    ls_func_set_window(1, 100);
    ls_func_enter(kCode, 1);
    ls_at_leader(kCode, &cpu);
    CPUState compiled = cpu;
    compiled.gpr[t0] = 0x80A00000u;
    compiled.pc = 0x80000080u;
    ls_func_exit(kCode, &compiled, 1);
    const std::string j = func_json();
    EXPECT_TRUE(has(j, "\"found\":0")) << j;
    EXPECT_FALSE(has(j, "\"kind\":\"unsupported\"")) << j;
  });
}

// Four reasons to skip, one after the other, each expected to raise its own counter by one. No
// divergence arises, so no child process is needed.
TEST_F(Lockstep, FunctionCheckerSkipsInterruptedAndOverflowedFunctions) {
  returns_a0_plus_1(kCode);
  cpu.gpr[ra] = kStop;
  ls_func_set_window(1, 100);
  const std::string before = func_json();
  CPUState compiled = cpu;
  compiled.gpr[v0] = 1;
  compiled.pc = kStop;

  // The exception entry falls inside the recorded function, so its accesses and registers are not
  // the function's own work alone, and the exit drops the record instead of replaying it.
  ls_func_enter(kCode, 1);
  ls_at_leader(kCode, &cpu);
  ls_note_exception_entry();
  ls_func_exit(kCode, &compiled, 1);
  EXPECT_EQ(g_ls_mode, 0);

  ls_func_enter(kCode, 1);
  ls_at_leader(kCode, &cpu);
  // The <= makes 65537 reads, one more than the trace holds.
  for (uint32_t i = 0; i <= LS_TRACE_CAPACITY; ++i)
    psx_read_word(kData);
  ls_func_exit(kCode, &compiled, 1);

  ls_func_enter(kCode, 1);
  ls_func_exit(kCode + 4, &compiled, 1); // another function's exit

  // Frame 200 is past the window's end at 100; the enter call alone counts the function as
  // disabled.
  s_frame_count = 200;
  ls_func_enter(kCode, 1);
  const std::string j = func_json();
  EXPECT_EQ(counter(j, "skipped_irq"), counter(before, "skipped_irq") + 1) << j;
  EXPECT_EQ(counter(j, "skipped_overflow"), counter(before, "skipped_overflow") + 1) << j;
  EXPECT_EQ(counter(j, "skipped_conflict"), counter(before, "skipped_conflict") + 1) << j;
  EXPECT_EQ(counter(j, "skipped_disabled"), counter(before, "skipped_disabled") + 1) << j;
  EXPECT_EQ(counter(j, "segments_checked"), counter(before, "segments_checked")) << "neither was replayed";
  EXPECT_TRUE(has(j, "\"found\":0")) << j;
}

// The first load goes to another address than the interpreter's, so the block diverges at once,
// while its 61 accesses exceed the 48 the report lists.
TEST_F(Lockstep, ReportsStayInsideSmallBuffers) {
  IN_CHILD({
    increment_block(kCode);
    cpu.gpr[a0] = kData;
    ls_set_window(1, 100);
    ls_at_leader(kCode, &cpu);
    for (int i = 0; i < 60; ++i)
      psx_read_word(kData + 8);
    psx_write_word(kData, 99);
    ls_at_leader(kCode + 12, &cpu);
    const std::string full = block_json();
    EXPECT_TRUE(has(full, "\"found\":1")) << full;
    EXPECT_EQ(std::count(full.begin(), full.end(), 'R'), 48 + 0) << "48 trace entries kept";
    for (int32_t size : {1, 16, 64, 300, 400}) {
      // Eight guard bytes follow the size passed in. The byte at index size must keep its mark,
      // and the terminator has to fall inside the size, even at size 1, where nothing else fits.
      std::vector<char> b((size_t)size + 8, '#');
      const int32_t n = ls_get_diverge_json(b.data(), size);
      EXPECT_LT(n, size);
      EXPECT_EQ(b[(size_t)n], '\0');
      EXPECT_EQ(b[(size_t)size], '#') << size;
      // From 300 bytes up, a report that had to be shortened still closes its trace list and
      // object; for smaller sizes just the bounds are checked.
      if (n > 0 && size >= 300) {
        EXPECT_EQ(std::string(b.data() + n - 2), "]}") << size << ": " << b.data();
      }
      const int32_t m = ls_get_func_json(b.data(), size);
      EXPECT_LT(m, size);
      EXPECT_EQ(b[(size_t)size], '#') << size;
    }
  });
}

// The RAM-code workload translated with the lockstep hooks: the translated code itself drives the
// checkers, block by block and function by function.
class LockstepTranslated : public Lockstep {
 protected:
  void SetUp() override {
    Lockstep::SetUp();
    im = guestrun::load_image(RAMWORK_EXE, RAMWORK_SYM);
    // An unreadable program file gives an empty image; the fatal failure here keeps the test body
    // from running without a program.
    ASSERT_FALSE(im.body.empty());
    cpu.cop0[PSX_COP0_SR] = 0x40400000u; // BEV, the GTE usable
    guestrun::place(im);
  }
  // Returns 0 when the guest stopped by itself, otherwise the address that had no translated code
  // or where the step limit was reached.
  uint32_t run() { return guestrun::run_image(cpu, im, true, {Ramworkls_dispatch_key, Ramworkls_dispatch_find}); }
  guestrun::Image im;
};

TEST_F(LockstepTranslated, EveryBlockOfTheWorkloadReplaysAlike) {
  const unsigned long long before = counter(block_json(), "blocks_checked");
  ls_set_window(5, 1000000);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(cpu.gpr[v0], 3u) << "every round sorted, as without the hooks";
  EXPECT_EQ(peek(im.sym.at("results") + 15 * 4), 0x600DF00Du);
  const std::string j = block_json();
  EXPECT_TRUE(has(j, "\"found\":0")) << j;
  // A lower bound instead of an exact count: it shows the checker really was at work, since
  // finding no divergence would also hold if no block had been replayed.
  EXPECT_GT(counter(j, "blocks_checked"), before + 10000) << j;
}

TEST_F(LockstepTranslated, EveryFunctionOfTheWorkloadReplaysAlike) {
  const std::string before = func_json();
  ls_func_set_window(5, 1000000);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(cpu.gpr[v0], 3u);
  const std::string j = func_json();
  EXPECT_TRUE(has(j, "\"found\":0")) << j;
  EXPECT_GT(counter(j, "segments_checked"), counter(before, "segments_checked") + 20) << j;
  // the program's end, a jump to 0, leaves no successor to replay to
  EXPECT_EQ(counter(j, "skipped_unhandled"), counter(before, "skipped_unhandled") + 1) << j;
}

// The hooks in the translated code still call in at frame 5, which is why the disabled counter
// grows while both checked counters stand still.
TEST_F(LockstepTranslated, OutsideTheWindowNothingIsRecorded) {
  ls_set_window(1, 4);
  ls_func_set_window(1, 4);
  const std::string b0 = block_json(), f0 = func_json();
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(counter(block_json(), "blocks_checked"), counter(b0, "blocks_checked"));
  EXPECT_EQ(counter(func_json(), "segments_checked"), counter(f0, "segments_checked"));
  EXPECT_GT(counter(func_json(), "skipped_disabled"), counter(f0, "skipped_disabled"));
  EXPECT_EQ(g_ls_mode, 0);
}

// main's first store (the return address into its frame) changed in RAM after the translation:
// the translated code stores where the program said, the interpreter one word further on.
TEST_F(LockstepTranslated, ACodeWordChangedUnderTheTranslationIsNamed) {
  uint32_t at = im.sym.at("main");
  while ((peek(at) >> 26) != 0x2Bu) at += 4;  // sw
  // The offset is the low half of the word, so adding 4 moves the store one word up and leaves
  // opcode and registers alone. An offset of 14h becomes 18h.
  poke(at, peek(at) + 4);
  for (const bool function : {false, true}) {
    SCOPED_TRACE(function ? "function checker" : "block checker");
    // Each checker gets a child of its own, with the changed word already in RAM. The 21 used
    // below is the length of the key, its punctuation and the 0x, which puts the eight hex digits
    // next.
    IN_CHILD({
      if (function) ls_func_set_window(5, 1000000);
      else ls_set_window(5, 1000000);
      run();
      const std::string j = function ? func_json() : block_json();
      EXPECT_TRUE(has(j, "\"found\":1,\"kind\":\"write-addr\"")) << j;
      char pc[40];
      std::snprintf(pc, sizeof pc, "\"pc\":\"0x%08X\"", at | 0x80000000u);
      EXPECT_TRUE(has(j, pc)) << j;
      const size_t e = j.find("\"interp_expected\":\"0x");
      const size_t a = j.find("\"compiled_actual\":\"0x");
      ASSERT_NE(e, std::string::npos);
      ASSERT_NE(a, std::string::npos);
      EXPECT_EQ(std::stoul(j.substr(e + 21, 8), nullptr, 16), std::stoul(j.substr(a + 21, 8), nullptr, 16) + 4) << j;
    });
  }
}

} // namespace
