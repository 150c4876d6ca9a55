// The debug server's RAM-code interpreter commands over real sockets: the break window and the
// per-block hook that fills it and the cycle watch, the call/return window rules, the logs and
// their dump files in the working folder, and the watches that only these commands set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "debug/debug_stores.h"
#include "platform/platform.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/dirty_ram_diag.h"
#include "ramcode/interp_calls.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/served_json.h"

namespace {

using jsonlite::Value;

// Plays both ends of the interpreter's diagnostics: a request arms a window, watch or filter,
// on_emu then calls the per-block hook or writes a log record straight into its global, and a
// further request must report what was recorded. The hook takes its time and frame from
// psx_cycle_count and s_frame_count, so tests set these before they call it. TearDown clears only
// the two logs and the call/return state; a test that arms another watch or fills another table
// has to put it back itself.
class RamcodeCmds : public ServedJson {
 protected:
  void TearDown() override {
    on_emu([] {
      g_dirty_ram_insn_log = DirtyRamInsnLogEntry{};
      g_dirty_ram_insn_log_seq = 0;
      g_dirty_ram_block_log = DirtyRamBlockLogEntry{};
      g_dirty_ram_block_log_seq = 0;
      // Equal bounds are an empty window, which records nothing.
      g_callret_lo = g_callret_hi = 0;
      g_callret_seq = 0;
    });
    ServedJson::TearDown();
  }
  // A file that cannot be opened reads as an empty string, which differs from the brackets and
  // line feed that an empty log leaves.
  std::string read(const std::string &name) {
    std::ifstream f(dir_.file(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The files in the working folder and below, the token file aside.
  size_t files() {
    size_t n = 0;
    // Only regular files count here; an empty folder left behind would not show.
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir_.file("")))
      if (e.is_regular_file() && e.path().filename() != "psx_debug_token") ++n;
    return n;
  }
};

TEST_F(RamcodeCmds, TheBreakWindowIsOneShotAndTheHookRecordsIt) {
  struct Case {
    const char *req, *reply;
  } errors[] = {
      {R"j({"cmd":"dirty_break_range","id":1,"lo":"0x80010000","hi":"0x80010000"})j",
       R"j({"id":1,"ok":false,"error":"invalid range"})j"},
      {R"j({"cmd":"dirty_break_range","id":1,"hi":"0x80010000"})j", R"j({"id":1,"ok":false,"error":"missing lo"})j"},
      {R"j({"cmd":"dirty_break_range","id":1,"lo":"0x80010000"})j", R"j({"id":1,"ok":false,"error":"missing hi"})j"},
  };
  // Equal bounds are refused, because hi is the first address outside the window and nothing would
  // lie within.
  for (const Case &c : errors) EXPECT_EQ(ask(c.req), std::string(c.reply) + "\n") << c.req;
  EXPECT_EQ(json(R"j({"cmd":"dirty_break_state","id":2})j")["active"].b, false);

  EXPECT_EQ(ask(R"j({"cmd":"dirty_break_range","id":3,"lo":"0x80010000","hi":"0x80010100"})j"),
            "{\"id\":3,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}\n");
  // Started at -1, a value not expected from the hook, so a call that did not happen cannot pass
  // for a 0.
  int r[4] = {-1, -1, -1, -1};
  s_frame_count = 7;
  on_emu([&] {
    CPUState cpu{};
    // Each register holds 0x1000 plus its number, so the reply shows which one was read: ra is
    // register 31 and gives 0x101F, sp is 29 and gives 0x101D, a0 is 4 and gives 0x1004.
    for (int i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000u + (uint32_t)i;
    // One instruction below lo; it must leave the window armed for the next call.
    r[0] = debug_server_dirty_break_maybe_pause(0x8000FFFCu, &cpu);  // below the window
    r[1] = debug_server_dirty_break_maybe_pause(0x80010000u, &cpu);
    r[2] = debug_server_dirty_break_maybe_pause(0x80010000u, &cpu);  // disarmed by the hit
    r[3] = debug_server_dirty_break_maybe_pause(0x80010004u, nullptr);
  });
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 0);
  // active is false because the hit used up the window, and paused is false because a hit takes a
  // snapshot without stopping the machine. The bounds stay readable after the hit.
  EXPECT_EQ(ask(R"j({"cmd":"dirty_break_state","id":4})j"),
            "{\"id\":4,\"ok\":true,\"active\":false,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"hits\":1,"
            "\"target\":\"0x80010000\",\"ra\":\"0x0000101F\",\"a0\":\"0x00001004\",\"a1\":\"0x00001005\","
            "\"a2\":\"0x00001006\",\"a3\":\"0x00001007\",\"sp\":\"0x0000101D\",\"frame\":7,\"paused\":false}\n");
  // Arming again clears the snapshot but keeps the hit count; a hit without a context reads 0s.
  ask(R"j({"cmd":"dirty_break_range","id":5,"lo":"0x80010000","hi":"0x80010100"})j");
  EXPECT_EQ(json(R"j({"cmd":"dirty_break_state","id":6})j")["target"].str, "0x00000000");
  // 0x800100FC is the last instruction address below hi, so this also checks the window's upper
  // edge.
  on_emu([&] { r[0] = debug_server_dirty_break_maybe_pause(0x800100FCu, nullptr); });
  EXPECT_EQ(r[0], 1);
  Value s = json(R"j({"cmd":"dirty_break_state","id":7})j");
  // One hit from the first arming and one from this.
  EXPECT_EQ(s["hits"].num, 2);
  EXPECT_EQ(s["ra"].str, "0x00000000");
  EXPECT_EQ(ask(R"j({"cmd":"dirty_break_clear","id":8})j"), "{\"id\":8,\"ok\":true}\n");
}

TEST_F(RamcodeCmds, TheHookRecordsTheCycleWatchInPointAndRegionMode) {
  // Point mode: each entry of the anchor at a new cycle is one hit, up to n.
  ask(R"j({"cmd":"cyc_watch","id":1,"pc":"0x80012000","n":2})j");
  on_emu([] {
    // Traced with n at 2: cycle 100 is the first hit, the repeat at 100 is ignored, 0x80013000 is
    // another address, and 0xA0012000 at 300 is the same place through another segment, so it is
    // the second hit and disarms the watch. The entry at 500 comes too late.
    const uint32_t pcs[] = {0x80012000u, 0x80012000u, 0x80013000u, 0xA0012000u, 0x80012000u};
    const uint64_t cycles[] = {100, 100, 150, 300, 500};  // the second is the same entry again
    for (int i = 0; i < 5; ++i) {
      // Set before the call, because the hook stamps its records with this counter.
      psx_cycle_count = cycles[i];
      debug_server_dirty_break_maybe_pause(pcs[i], nullptr);
    }
  });
  Value p = json(R"j({"cmd":"cyc_watch_dump","id":2})j");
  EXPECT_EQ(p["hits"].num, 2);
  EXPECT_EQ(p["armed"].num, 0);  // disarmed at n
  ASSERT_EQ(p["entries"].items.size(), 2u);
  EXPECT_EQ(p["entries"].items[0]["cycles"].num, 100);
  EXPECT_EQ(p["entries"].items[1]["cycles"].num, 300);
  // The entry made through 0xA0012000 is listed without its segment bits.
  EXPECT_EQ(p["entries"].items[1]["pc"].str, "0x00012000");

  // Region mode: anchor to end, timed.
  ask(R"j({"cmd":"cyc_watch","id":3,"pc":"0x80012000","end":"0x80012100","n":4})j");
  on_emu([] {
    // Traced: the end at 1000 has no anchor before it and is ignored; 1010 opens a region, 1020
    // falls inside it, and 1100 closes it with 90. The pair 2000 and 2035 gives 35.
    const uint32_t pcs[] = {0x80012100u, 0x80012000u, 0x80012000u, 0x80012100u, 0x80012000u, 0x80012100u};
    const uint64_t cycles[] = {1000, 1010, 1020, 1100, 2000, 2035};
    for (int i = 0; i < 6; ++i) {
      psx_cycle_count = cycles[i];
      debug_server_dirty_break_maybe_pause(pcs[i], nullptr);
    }
  });
  Value g = json(R"j({"cmd":"cyc_watch_dump","id":4})j");
  EXPECT_EQ(g["hits"].num, 2);
  // Two of the four hits asked for are in, so the watch stays armed and has to be cleared below.
  EXPECT_EQ(g["armed"].num, 1);
  ASSERT_EQ(g["entries"].items.size(), 2u);
  EXPECT_EQ(g["entries"].items[0]["cycles"].num, 90);  // 1010 to 1100: the second anchor is inside
  EXPECT_EQ(g["entries"].items[1]["cycles"].num, 35);
  ask(R"j({"cmd":"cyc_watch_clear","id":5})j");
}

TEST_F(RamcodeCmds, CallReturnWindowRules) {
  // Left without its closing brace, so that a row can add a note or just the brace.
  const std::string disarmed = R"j({"id":1,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000")j";
  struct Case {
    const char *req;
    std::string reply;
  } cases[] = {
      {R"j({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80020000"})j",
       R"j({"id":1,"ok":true,"lo":"0x80010000","hi":"0x80020000","armed":true})j"},
      {R"j({"cmd":"callret_watch","id":1,"lo":"0x80030000"})j",
       R"j({"id":1,"ok":false,"error":"lo without hi","armed":true,"lo":"0x80010000","hi":"0x80020000",)j"
       R"j("note":"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged"})j"},
      {R"j({"cmd":"callret_watch","id":1,"disarm":"yes"})j",
       R"j({"id":1,"ok":true,"armed":true,"lo":"0x80010000","hi":"0x80020000","total":0,"entries":[]})j"},
      {R"j({"cmd":"callret_watch","id":1,"lo":"0"})j",
       disarmed + R"j(,"note":"disarmed (legacy lo=0 spelling; prefer disarm=true)"})j"},
      {R"j({"cmd":"callret_watch","id":1,"lo":"0x80020000","hi":"0x80010000"})j",
       R"j({"id":1,"ok":true,"lo":"0x80020000","hi":"0x80010000","armed":false,"note":"empty window (hi <= lo) - NOT recording"})j"},
      {R"j({"cmd":"callret_watch","id":1,"disarm":1})j", disarmed + "}"},
  };
  // The rows build on each other. The refused lo without hi must report the first row's window
  // unchanged; disarm with the text yes does not disarm and is answered as a plain dump; lo 0
  // disarms; reversed bounds are stored but do not arm; the last row clears them with a numeric 1.
  for (const Case &c : cases) {
    // Every reply but the dump ends with a line break of its own.
    const bool dump = c.reply.find("\"entries\"") != std::string::npos;
    EXPECT_EQ(ask(c.req), c.reply + (dump ? "\n" : "\n\n")) << c.req;
  }

  // 70 calls recorded: the newest 64 are listed, oldest first.
  ask(R"j({"cmd":"callret_watch","id":2,"lo":"0x80010000","hi":"0x80020000"})j");
  on_emu([] {
    for (uint32_t i = 0; i < 70; ++i) {
      // The mask works as a modulo only while the ring's size is a power of two.
      CallRetRecord &r = g_callret_ring[g_callret_seq & (CALLRET_RING_SIZE - 1)];
      r = CallRetRecord{};
      r.cycle = 1000 + i;
      r.call_pc = 0x80010000u + 4 * i;
      r.exit_code = CALL_EXIT_NATIVE_RET;
      ++g_callret_seq;
    }
  });
  Value d = json(R"j({"cmd":"callret_watch","id":3})j");
  EXPECT_EQ(d["total"].num, 70);
  ASSERT_GE(d["entries"].items.size(), 60u);
  // Of records 0 to 69 the newest 64 start at number 6: cycle 1000 + 6, and call address
  // 0x80010000 + 4 * 6 = 0x80010018.
  EXPECT_EQ(d["entries"].items[0]["cyc"].num, 1006);
  EXPECT_EQ(d["entries"].items[0]["pc"].str, "0x80010018");
  // path is the record's exit code as a number; CALL_EXIT_NATIVE_RET goes out as 10.
  EXPECT_EQ(d["entries"].items[0]["path"].num, 10);
}

TEST_F(RamcodeCmds, LogsAnswerTheirMostRecentRecord) {
  EXPECT_EQ(ask(R"j({"cmd":"dirty_block_log","id":1})j"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","
            "\"entries\":[],\"emitted\":0}\n\n");
  EXPECT_EQ(json(R"j({"cmd":"dirty_flow_log","id":1,"target_lo":"0x10"})j")["target_lo"].str, "0x00000010");
  on_emu([] {
    g_dirty_ram_insn_log = DirtyRamInsnLogEntry{};
    // The log keeps one record, and numbering starts at 0: record 4 is the fifth, so the counter
    // below is 5. That gives a total of 5 with 1 available.
    g_dirty_ram_insn_log.seq = 4;
    g_dirty_ram_insn_log.pc = 0x80030000u;
    // The same value before and after, as in the fields left at zero, so changed_only has no
    // change to show and must drop the record.
    g_dirty_ram_insn_log.before_s0 = g_dirty_ram_insn_log.after_s0 = 5;
    g_dirty_ram_insn_log_seq = 5;
  });
  struct Case {
    const char *req;
    int emitted;
  } cases[] = {
      {R"j({"cmd":"dirty_insn_log","id":2})j", 1},
      {R"j({"cmd":"dirty_insn_log","id":2,"changed_only":1})j", 0},
      {R"j({"cmd":"dirty_insn_log","id":2,"pc_lo":"0x80030000","pc_hi":"0x80030004"})j", 1},
      {R"j({"cmd":"dirty_insn_log","id":2,"pc_lo":"0x80030004"})j", 0},
      {R"j({"cmd":"dirty_insn_log","id":2,"pc_hi":"0x80030000"})j", 0},
  };
  // total and available describe the log before filtering, so they stay at 5 and 1 even in the
  // rows where the filter drops the record. pc_lo is inclusive and pc_hi exclusive: with pc_hi at
  // the record's own address nothing is listed.
  for (const Case &c : cases) {
    Value v = json(c.req);
    EXPECT_EQ(v["total"].num, 5) << c.req;
    EXPECT_EQ(v["available"].num, 1) << c.req;
    EXPECT_EQ(v["emitted"].num, c.emitted) << c.req;
    EXPECT_EQ(v["entries"].items.size(), (size_t)c.emitted) << c.req;
  }
  Value v = json(R"j({"cmd":"dirty_insn_log","id":3})j");
  EXPECT_EQ(v["entries"].items[0]["seq"].num, 4);
  EXPECT_EQ(v["entries"].items[0]["pc"].str, "0x80030000");
  EXPECT_EQ(v["entries"].items[0].members.back().first, "transferred");

  // A freeze frame of 0 means off: the current frame is 0 too, and frozen still reads 0.
  EXPECT_EQ(ask(R"j({"cmd":"capture_freeze","id":4,"frame":0})j"),
            "{\"id\":4,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":0,\"frozen\":0}\n");
  s_frame_count = 10;
  // The freeze takes hold once the counter reaches the given frame: at frame 10 a limit of 10
  // freezes and 11 does not yet.
  EXPECT_EQ(json(R"j({"cmd":"capture_freeze","id":5,"frame":10})j")["frozen"].num, 1);
  EXPECT_EQ(json(R"j({"cmd":"capture_freeze","id":5,"frame":11})j")["frozen"].num, 0);
  ask(R"j({"cmd":"capture_freeze","id":5,"frame":0})j");
}

TEST_F(RamcodeCmds, DumpFilesAreBareNamesWrittenWhole) {
  // Refused names answer the open error and write nothing anywhere.
  const std::string names[] = {"sub/x.json", ".x.json", "..", "../x.json", std::string(300, 'n')};
  for (const char *cmd : {"dirty_insn_dump_file", "dirty_block_dump_file"})
    for (const std::string &name : names) {
      // Both commands go through every name, so neither can have a looser rule than the other.
      const std::string req = std::string("{\"cmd\":\"") + cmd + "\",\"id\":1,\"path\":\"" + name + "\"}";
      EXPECT_EQ(ask(req), "{\"id\":1,\"ok\":false,\"error\":\"open failed\"}\n\n") << cmd << " " << name;
    }
  EXPECT_EQ(files(), 0u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.file("")).parent_path() / "x.json"));

  // The default names, an empty log first.
  EXPECT_EQ(ask(R"j({"cmd":"dirty_block_dump_file","id":2})j"),
            "{\"id\":2,\"ok\":true,\"file\":\"dirty_block_log.json\",\"entries\":0}\n\n");
  // An empty log still leaves a complete JSON array in the file.
  EXPECT_EQ(read("dirty_block_log.json"), "[]\n");
  on_emu([] {
    g_dirty_ram_block_log = DirtyRamBlockLogEntry{};
    g_dirty_ram_block_log.seq = 0;
    g_dirty_ram_block_log.target = 0x80040000u;
    g_dirty_ram_block_log.sp = 0x801FFF00u;
    g_dirty_ram_block_log_seq = 1;
  });
  // A write that fails halfway leaves the old file as it was.
  on_emu([] { plat_test_fail_file_writes(PLAT_WRITE_FAIL_HALFWAY, 1); });
  // A failed write gives the same error as a refused name; the reply does not tell the two apart.
  EXPECT_EQ(ask(R"j({"cmd":"dirty_block_dump_file","id":3})j"), "{\"id\":3,\"ok\":false,\"error\":\"open failed\"}\n\n");
  EXPECT_EQ(read("dirty_block_log.json"), "[]\n");
  // The fault has to be lifted before the next request, which must succeed with the same file
  // name.
  on_emu([] { plat_test_fail_file_writes(0, 0); });
  EXPECT_EQ(json(R"j({"cmd":"dirty_block_dump_file","id":4})j")["entries"].num, 1);
  const std::string text = read("dirty_block_log.json");
  Value arr;
  jsonlite::Parser p(text);
  ASSERT_TRUE(p.parse(&arr)) << text;
  ASSERT_EQ(arr.items.size(), 1u);
  EXPECT_EQ(arr.items[0]["target"].str, "0x80040000");
  // In the file the block record has sp after t2.
  const auto &m = arr.items[0].members;
  // Counted from the end, so the check holds however many registers come first; one more key
  // follows sp.
  EXPECT_EQ(m[m.size() - 3].first, "t2");
  EXPECT_EQ(m[m.size() - 2].first, "sp");

  EXPECT_EQ(json(R"j({"cmd":"dirty_insn_dump_file","id":5,"path":"insn-1.json"})j")["file"].str, "insn-1.json");
  EXPECT_EQ(read("insn-1.json"), "[]\n");
}

TEST_F(RamcodeCmds, WatchesSetOnlyByTheirCommands) {
  const std::string note = "no targets watched - the xprobe watched dump will be empty regardless of what the game "
                           "calls; pass targets=0x... to watch";
  // An empty list clears what was watched, so the reply below does not depend on tests that ran
  // earlier.
  ask(R"j({"cmd":"xprobe_watch","id":1,"targets":""})j");
  // Without targets the command changes nothing and reports the list as it stands.
  EXPECT_EQ(ask(R"j({"cmd":"xprobe_watch","id":1})j"),
            "{\"id\":1,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"" + note + "\"}\n");
  EXPECT_EQ(ask(R"j({"cmd":"xprobe_watch","id":2,"targets":"0x80010000,0x80020004"})j"),
            "{\"id\":2,\"ok\":true,\"count\":2,\"watching\":[\"0x00010000\",\"0x00020004\"]}\n");
  ask(R"j({"cmd":"xprobe_watch","id":2,"targets":""})j");

  Value f = json(R"j({"cmd":"insn_freeze","id":3,"addr":"0x80012345","nth":3})j");
  EXPECT_EQ(f["freeze_addr"].str, "0x00012345");
  EXPECT_EQ(f["nth"].num, 3);
  Value s = json(R"j({"cmd":"insn_freeze_status","id":4})j");
  // The address is set but nothing has executed there, so no hit is counted toward the third.
  EXPECT_EQ(s["count"].num, 0);
  EXPECT_EQ(s["frozen"].num, 0);
  on_emu([] { g_insn_freeze_addr = 0; });

  Value sm = json(R"j({"cmd":"s3_smear_watch","id":5,"lo":"0x100","hi":"0x200"})j");
  EXPECT_EQ(sm["armed"].b, true);
  // A request without bounds leaves the window as it was and reports it.
  EXPECT_EQ(json(R"j({"cmd":"s3_smear_watch","id":6})j")["hi"].str, "0x00000200");
  // A missing hi counts as 0, which makes the window empty. This also leaves the watch off when
  // the test ends.
  EXPECT_EQ(json(R"j({"cmd":"s3_smear_watch","id":7,"lo":"0x100"})j")["armed"].b, false);  // hi 0

  Value ra = json(R"j({"cmd":"ra_load_watch","id":8,"value":"0x80055555"})j");
  EXPECT_EQ(ra["watch"].str, "0x80055555");
  // One member for each general register, in register order, so zero comes first and ra last.
  EXPECT_EQ(ra["regs"].members.size(), 32u);
  EXPECT_EQ(ra["regs"].members.front().first, "zero");
  EXPECT_EQ(ra["regs"].members.back().first, "ra");
  EXPECT_EQ(json(R"j({"cmd":"dirty_insn_gate","id":9,"lo":"0x10"})j")["gate_lo"].str, "0x00000010");
  EXPECT_EQ(json(R"j({"cmd":"insn_freeze_snapshot","id":10})j")["regs"].members.size(), 32u);
  Value u = json(R"j({"cmd":"dirty_ram_unsupported","id":11})j");
  EXPECT_EQ(u.members.back().first, "reason");
}

// A full per-address table: the list stops past 30,719 bytes and the reply stays whole.
TEST_F(RamcodeCmds, RamStatsWithAFullPerAddressTable) {
  on_emu([] {
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
      // Every slot gets its own address and, but for the first, a count above 0, which is the
      // longest list the table can produce.
      g_dirty_ram_pc_table[i].pc = 0x10000u + 4 * i;
      g_dirty_ram_pc_table[i].dispatches = 1 + i;
    }
    g_dirty_ram_pc_table[0].dispatches = 0;  // no hits: not listed
  });
  const std::string reply = ask(R"j({"cmd":"dirty_ram_stats","id":1})j");
  // The list is cut by size and not by count, so the reply as a whole must stay under 32 KiB.
  EXPECT_LT(reply.size(), 32768u);
  Value v;
  jsonlite::Parser p(reply);
  ASSERT_TRUE(p.parse(&v)) << p.error();
  const auto &per = v["per_pc"].items;
  ASSERT_GT(per.size(), 200u);
  // Slot 0 has no dispatches and is skipped, so the list starts with slot 1 at 0x10000 + 4.
  EXPECT_EQ(per[0]["pc"].str, "0x00010004");
  // Both bitmaps must be complete even though the address list was cut short.
  EXPECT_EQ(v["dirty_bitmap_words"].items.size(), 16u);
  EXPECT_EQ(v["text_diverged_bitmap_words"].items.size(), 16u);
  // TearDown does not cover this table, so the test empties it.
  on_emu([] {
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) g_dirty_ram_pc_table[i] = DirtyRamPcEntry{};
  });
}

}  // namespace
