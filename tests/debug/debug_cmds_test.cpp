// The debug server's trace commands over real sockets: dispatch misses and records, the
// function-entry trace, BIOS and thread traces; the write-trace range list, watchpoints and write
// dumps; the MMIO, probe and register traces, the cycle watch and the PC probe; and the
// trace-range parser. Stores that nothing in the product fills are filled through the test
// appenders, which keep each store's own numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/bios/bios_hle.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "debug/debug_stores.h"
#include "debug/dispatch_trace.h"
#include "debug/fntrace.h"
#include "debug/freeze_dump_stores.h"
#include "debug/debug_server_cmd.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/served.h"
#include "tests/support/switches.h"

namespace {

using jsonlite::Value;

// Fills the trace stores with known records, sends the debug server one JSON command at a time,
// and checks the reply either as exact text or as a parsed value. Most tests hand their filling
// code to on_emu, then read back through ask (raw text) or json (parsed), and compare sequence
// numbers with seqs against range. Those numbers are absolute, so a test depends on its store
// being empty at its start, and several clear or reset it first. Two groups work without a
// command: the range-parser cases call the parser directly, and the freeze-dump test has the
// section writers fill a memory buffer.
class Cmds : public Served {
 protected:
  // A gtest ASSERT cannot be used in a function that returns a value, so a reply that does not
  // parse is recorded as a failure and the test goes on with whatever the parser filled in. Tests
  // that index into items guard the size themselves with ASSERT_EQ where a short list would be
  // read past its end. The message shows the first 400 characters, because some replies run to
  // many thousands of entries.
  Value json(const std::string &request) {
    const std::string reply = ask(request);
    Value v;
    jsonlite::Parser p(reply);
    EXPECT_TRUE(p.parse(&v)) << p.error() << " in " << reply.substr(0, 400);
    return v;
  }
  static std::vector<double> seqs(const Value &list) {
    std::vector<double> out;
    for (const Value &e : list.items) out.push_back(e["seq"].num);
    return out;
  }
  // Both ends are included, and the sign of step gives the direction: range(9, 7, -1) is 9, 8, 7
  // and range(299, 295, -2) is 299, 297, 295. The step must not be 0. Doubles are used because
  // that is how the parsed JSON numbers are held, and whole numbers of this size are exact in
  // them.
  static std::vector<double> range(double lo, double hi_inclusive, double step = 1) {
    std::vector<double> out;
    if (step > 0)
      for (double s = lo; s <= hi_inclusive; s += step) out.push_back(s);
    else
      for (double s = lo; s >= hi_inclusive; s += step) out.push_back(s);
    return out;
  }
};

// ---- dispatch records -------------------------------------------------------------------------------

TEST_F(Cmds, UnknownDispatchTailsAndSummariesOverAWrappedRing) {
  // 10,000 misses at one address, then 60,000 at another: the ring keeps the last 65,536.
  on_emu([] {
    debug_test_unknown_reset();
    for (int i = 0; i < 70000; ++i) {
      // The a0 argument is the loop counter, so a listed entry shows which record it is
      // independently of its sequence number. The physical address is the low 29 bits: 0x80200004
      // & 0x1FFFFFFF = 0x00200004.
      const uint32_t addr = i < 10000 ? 0x80100000u : 0x80200004u;
      psx_unknown_dispatch_record(addr, addr & 0x1FFFFFFFu, 0x80010000u + (uint32_t)i, (uint32_t)i, 7);
    }
  });
  Value t = json(R"({"cmd":"unknown_dispatch_log","id":1,"tail":100})");
  EXPECT_EQ(t["total"].num, 70000);
  EXPECT_EQ(t["unique"].num, 2);
  EXPECT_EQ(t["tail"].num, 100);
  EXPECT_EQ(seqs(t["entries"]), range(69900, 69999));
  EXPECT_EQ(t["entries"].items[0]["a0"].str, "0x0001110C");  // 69900
  EXPECT_EQ(t["entries"].items[0]["phys"].str, "0x00200004");

  // A tail larger than the ring is cut to what the ring holds, and the reply reports the cut
  // number. The oldest record left is 70000 - 65536 = 4464.
  t = json(R"({"cmd":"unknown_dispatch_log","id":2,"tail":100000})");
  EXPECT_EQ(t["tail"].num, 65536);
  EXPECT_EQ(seqs(t["entries"]), range(4464, 69999));

  // The first summary has the full counts; the table is then counted again from the ring, where
  // only 5,536 of the first address's misses remain.
  Value s = json(R"({"cmd":"unknown_dispatch_log","id":3})");
  ASSERT_EQ(s["summary"].items.size(), 2u);
  EXPECT_EQ(s["summary"].items[0]["phys"].str, "0x00200004");
  EXPECT_EQ(s["summary"].items[0]["count"].num, 60000);
  EXPECT_EQ(s["summary"].items[1]["count"].num, 10000);
  // A tail of 0 asks for the summary, as leaving tail out does. The first address was recorded as
  // numbers 0 to 9999 and the ring now starts at 4464, which leaves 10000 - 4464 = 5536. The
  // second address lies wholly inside the ring, so its count does not change.
  s = json(R"({"cmd":"unknown_dispatch_log","id":4,"tail":0})");
  EXPECT_EQ(s["unique"].num, 2);
  ASSERT_EQ(s["summary"].items.size(), 2u);
  EXPECT_EQ(s["summary"].items[0]["count"].num, 60000);
  EXPECT_EQ(s["summary"].items[1]["phys"].str, "0x00100000");
  EXPECT_EQ(s["summary"].items[1]["count"].num, 5536);

  Value d = json(R"({"cmd":"dispatch_stats","id":5})");
  EXPECT_EQ(d["miss_total"].num, 70000);
  EXPECT_EQ(d["miss_unique"].num, 2);
}

// The cut at 200 falls inside a group of equal counts, which is what makes the order of ties
// visible. Counts 7, 6, 5, 4 and 3 belong to 35 + 35 + 36 + 36 + 36 = 178 addresses, so 22 of the
// 36 addresses with count 2 still fit. Taken in slot order those are k = 1, 8, 15 and so on up to
// 148; another tie order would list other addresses.
TEST_F(Cmds, ASummaryListsTheLargest200WithEqualCountsInSlotOrder) {
  // Address k sits in hit-table slot k; its count is 1 + k % 7.
  std::vector<std::pair<int, int>> expect;  // (count, k)
  on_emu([] {
    debug_test_unknown_reset();
    for (int k = 0; k < 250; ++k)
      for (int c = 0; c < 1 + k % 7; ++c) psx_unknown_dispatch_record(0x80080000u + 4u * k, 0x80000u + 4u * k, 0, 0, 0);
  });
  for (int k = 0; k < 250; ++k) expect.push_back({1 + k % 7, k});
  // The sort has to be stable: the pairs are compared by count alone, and equal counts must keep
  // the rising k they were pushed in. A plain std::sort may reorder them and the expected list
  // would no longer be defined.
  std::stable_sort(expect.begin(), expect.end(), [](auto a, auto b) { return a.first > b.first; });
  Value s = json(R"({"cmd":"unknown_dispatch_log","id":1})");
  EXPECT_EQ(s["unique"].num, 250);
  ASSERT_EQ(s["summary"].items.size(), 200u);
  for (size_t i = 0; i < 200; ++i) {
    char phys[16];
    std::snprintf(phys, sizeof phys, "0x%08X", 0x80000u + 4u * expect[i].second);
    EXPECT_EQ(s["summary"].items[i]["phys"].str, phys) << i;
    EXPECT_EQ(s["summary"].items[i]["count"].num, expect[i].first) << i;
  }
}

// A request without addr is read as address 0, so 0 must come back as not found instead of
// matching an unused place in the set. The total stays 0 throughout because putting an address in
// the set does not count as a dispatch.
TEST_F(Cmds, DispatchCheckNeverFindsAddressZero) {
  on_emu([] { debug_test_dispatch_set_add(0x80010000u); });
  struct Case {
    const char *req;
    const char *addr;
    bool found;
  } cases[] = {
      {R"({"cmd":"dispatch_check","id":1,"addr":"0x80010000"})", "0x80010000", true},
      {R"({"cmd":"dispatch_check","id":1,"addr":2147549184})", "0x80010000", true},  // decimal
      {R"({"cmd":"dispatch_check","id":1,"addr":"0x80010004"})", "0x80010004", false},
      {R"({"cmd":"dispatch_check","id":1,"addr":"0"})", "0x00000000", false},
      {R"({"cmd":"dispatch_check","id":1})", "0x00000000", false},
  };
  for (const Case &c : cases) {
    Value v = json(c.req);
    EXPECT_EQ(v["addr"].str, c.addr) << c.req;
    EXPECT_EQ(v["found"].b, c.found) << c.req;
    EXPECT_EQ(v["total"].num, 0);
  }
  EXPECT_EQ(ask(R"({"cmd":"dispatch_tail","id":3,"count":9})"),
            "{\"id\":3,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n");
}

// ---- the function-entry trace -------------------------------------------------------------------------

TEST_F(Cmds, FntraceDumpDirectionsAndArming) {
  on_emu([] {
    fntrace_arm_clear();
    fntrace_clear();
    for (uint32_t s = 0; s < 10; ++s) {
      FntraceEntry &e = g_fntrace_ring[s];
      e = FntraceEntry{};
      e.target = 0x80010000u + 4u * s;
      e.frame = s;
    }
    // The sequence counter is the number of entries written, so it is set to match the ten slots
    // filled by hand above. Slot s then stands for sequence number s.
    g_fntrace_seq = 10;
  });
  // With no bounds the dump walks from the newest entry back, and seq_lo and seq_hi are reported
  // as 0. Giving seq_lo, even as 0, turns it into a forward walk from that number, as the next
  // requests show.
  Value v = json(R"({"cmd":"fntrace_dump","id":1})");
  EXPECT_EQ(v["seq_lo"].num, 0);
  EXPECT_EQ(v["seq_hi"].num, 0);
  EXPECT_EQ(seqs(v["entries"]), range(9, 0, -1));
  EXPECT_EQ(v["emitted"].num, 10);
  v = json(R"({"cmd":"fntrace_dump","id":1,"seq_lo":"3"})");
  EXPECT_EQ(seqs(v["entries"]), range(3, 9));
  // The upper bound is exclusive, so the default of 10 is one past the last entry, 9. An explicit
  // seq_hi of 0 means no upper bound and does not select an empty window.
  EXPECT_EQ(v["seq_hi"].num, 10);
  v = json(R"({"cmd":"fntrace_dump","id":1,"seq_lo":"5","seq_hi":"0"})");
  EXPECT_EQ(seqs(v["entries"]), range(5, 9));
  v = json(R"({"cmd":"fntrace_dump","id":1,"seq_lo":"0","seq_hi":"4","target_lo":"0x80010004"})");
  // Entries 0 to 3 lie below seq_hi 4, and target_lo then drops entry 0, whose target is
  // 0x80010000. Entry 1 has exactly 0x80010004, so the lower target bound is inclusive.
  EXPECT_EQ(seqs(v["entries"]), range(1, 3));
  EXPECT_EQ(v["entries"].items[0]["target"].str, "0x80010004");
  v = json(R"({"cmd":"fntrace_dump","id":1,"count":2})");
  EXPECT_EQ(seqs(v["entries"]), range(9, 8, -1));

  EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":2})"), "{\"id\":2,\"ok\":false,\"error\":\"missing target\"}\n");
  v = json(R"({"cmd":"fntrace_arm","id":2,"target":"0x80020000"})");
  EXPECT_EQ(v["armed"].num, 1);
  v = json(R"({"cmd":"fntrace_arm","id":2,"target":"0xFFFFFFFF"})");
  EXPECT_EQ(v["target"].str, "0xFFFFFFFF");
  EXPECT_EQ(v["armed"].num, 1);  // record-all is not a list entry
  v = json(R"({"cmd":"fntrace_armed","id":2})");
  ASSERT_EQ(v["targets"].items.size(), 1u);
  EXPECT_EQ(v["targets"].items[0].str, "0x80020000");
  // Target 0 empties the armed list instead of arming address 0, and its reply carries no armed
  // count. It is not the same as leaving target out, which is refused above.
  EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":2,"target":"0"})"), "{\"id\":2,\"ok\":true}\n");
  EXPECT_EQ(json(R"({"cmd":"fntrace_armed","id":2})")["count"].num, 0);
  on_emu([] { fntrace_clear(); });
}

TEST_F(Cmds, DispRingIsBoundedByTheTailAndTheDispatchesMade) {
  on_emu([] {
    g_disp_tail_seq = 5;
    // The whole ring is filled although the counter says 5, so the slots past the counter hold
    // plausible entries. A dump bounded by the ring size alone would list them.
    for (uint32_t i = 0; i < DISP_TAIL_SIZE; ++i) g_disp_tail[i] = DispatchTailEntry{i * 10ull, 0x80010000u + i, 0, 0};
  });
  Value v = json(R"({"cmd":"disp_ring","id":1,"count":500})");
  EXPECT_EQ(seqs(v["entries"]), range(0, 4));
  // Only the counter moves here and the slots keep their first contents. The dump therefore starts
  // at 1000 - 128 = 872, and the target it shows for that entry tells which slot was read.
  on_emu([] { g_disp_tail_seq = 1000; });
  v = json(R"({"cmd":"disp_ring","id":1,"count":500})");
  EXPECT_EQ(seqs(v["entries"]), range(872, 999));
  EXPECT_EQ(v["entries"].items[0]["target"].str, "0x80010068");  // slot 872 & 127 = 104
  on_emu([] { g_disp_tail_seq = 0; });
}

// ---- the function tracer ---------------------------------------------------------------------------------

TEST_F(Cmds, FunctionTracerDumpsTailsAndFilter) {
  on_emu([] {
    for (uint32_t i = 0; i < 300000; ++i) {
      FnEntryRecord r{};
      // Eight function addresses repeat in turn, so an address filter picks records by their
      // number modulo 8. Entry and exit records go to separate stores with separate totals, which
      // the single exit record below shows.
      r.func = 0x80010000u + 4u * (i % 8);
      r.frame = i;
      debug_test_append_fn_entry(&r);
    }
    FnExitRecord x{};
    x.func = 0x80020000u;
    debug_test_append_fn_exit(&x);
  });
  Value st = json(R"({"cmd":"fn_stats","id":1})");
  EXPECT_EQ(st["entry_total"].num, 300000);
  EXPECT_EQ(st["exit_total"].num, 1);
  EXPECT_EQ(st["entry_capacity"].num, 262144);
  EXPECT_EQ(st["active"].num, 0);
  // The window starts at the oldest stored record (300000 - 262144).
  Value d = json(R"({"cmd":"fn_entry_dump","id":1,"seq_lo":"0","count":3})");
  EXPECT_EQ(d["oldest"].num, 37856);
  EXPECT_EQ(d["seq_lo"].num, 37856);
  EXPECT_EQ(seqs(d["entries"]), range(37856, 37858));
  d = json(R"({"cmd":"fn_entry_dump","id":1,"seq_lo":"299990","addr_lo":"0x80010008","addr_hi":"0x8001000C"})");
  // Record 299994 is 2 modulo 8 and so has function 0x80010008, which the inclusive lower bound
  // takes. Record 299995 has 0x8001000C, equal to addr_hi, and is left out because the upper bound
  // is exclusive. No other record from 299990 on has a matching address.
  EXPECT_EQ(seqs(d["entries"]), std::vector<double>({299994}));
  Value tail = json(R"({"cmd":"fn_entry_tail","id":1,"count":3})");
  EXPECT_EQ(seqs(tail["entries"]), range(299997, 299999));
  Value x = json(R"({"cmd":"fn_exit_dump","id":1})");
  EXPECT_EQ(x["entries"].items.size(), 1u);
  EXPECT_EQ(x["entries"].items[0]["func"].str, "0x80020000");

  // A filter with only lo reaches up to 0xFFFFFFFF and is active at once.
  EXPECT_EQ(ask(R"({"cmd":"fn_filter","id":2,"lo":"0x80010000"})"),
            "{\"id\":2,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0xFFFFFFFF\",\"active\":1}\n\n");
  EXPECT_EQ(ask(R"({"cmd":"fn_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
  st = json(R"({"cmd":"fn_stats","id":1})");
  EXPECT_EQ(st["entry_total"].num, 0);
  EXPECT_EQ(st["filter_lo"].str, "0x80010000");  // the filter stays
  EXPECT_EQ(st["active"].num, 1);
  EXPECT_TRUE(json(R"({"cmd":"fn_entry_tail","id":1})")["entries"].items.empty());
  EXPECT_EQ(ask(R"({"cmd":"fn_disable","id":4})"), "{\"id\":4,\"ok\":true,\"active\":0}\n\n");
}

// ---- BIOS -----------------------------------------------------------------------------------------------

TEST_F(Cmds, BiosInfoReportsAWordSumMismatch) {
  // The image description is a global that this test overwrites, so it is copied here and put back
  // at the end. The body uses no ASSERT, which would return before the restore and leave later
  // tests with the made-up values.
  const PsxBiosImage saved = psx_bios_image;
  const uint32_t loaded = memory_get_bios_checksum();
  // One more than the sum of the loaded image mismatches whatever image is in use. The quote in
  // the name below must be escaped in the reply, or the reply would not parse.
  psx_bios_image.rom_word_sum = loaded + 1;
  psx_bios_image.name = "test\"bios";
  psx_bios_image.sha256 = "ab";
  Value v = json(R"({"cmd":"bios_info","id":1})");
  char want[16];
  std::snprintf(want, sizeof want, "%08X", loaded + 1);
  EXPECT_EQ(v["image_wordsum"].str, want);
  std::snprintf(want, sizeof want, "%08X", loaded);
  EXPECT_EQ(v["loaded_wordsum"].str, want);
  EXPECT_EQ(v["match"].num, 0);
  EXPECT_EQ(v["image_id"].str, "test\"bios");
  psx_bios_image.rom_word_sum = loaded;
  EXPECT_EQ(json(R"({"cmd":"bios_info","id":1})")["match"].num, 1);
  psx_bios_image = saved;
}

TEST_F(Cmds, HleDumpSinceBeyondTheTotalListsNothing) {
  const uint64_t total = psx_hle_ring_seq();
  Value v = json("{\"cmd\":\"hle_dump\",\"id\":1,\"tail\":10,\"since\":" + std::to_string(total + 100) + "}");
  EXPECT_TRUE(v["entries"].items.empty());
  EXPECT_EQ(v["truncated"].num, 0);
  // The start is reported as it was asked for, past the total, and is not pulled back to the end
  // of the ring. The total is read from the ring beforehand, since this test does not set how many
  // calls have been recorded.
  EXPECT_EQ(v["start"].num, (double)(total + 100));
  v = json(R"({"cmd":"hle_dump","id":1})");
  EXPECT_TRUE(v.has("backend"));
  EXPECT_EQ(v["total"].num, (double)total);
}

TEST_F(Cmds, BiosCallCountsAndTailsFollowTheirFilters) {
  on_emu([] {
    for (int i = 0; i < 5; ++i) {
      BiosCallRecord r{};
      r.table = 0xA0;
      r.index = (uint32_t)(i % 2);
      debug_test_append_bioscall(&r);
    }
  });
  Value v = json(R"({"cmd":"bioscall_dump","id":1,"index":1})");
  ASSERT_GE(v["counts"].items.size(), 1u);
  for (const Value &e : v["counts"].items) EXPECT_EQ(e["index"].num, 1);
  v = json(R"({"cmd":"bioscall_dump","id":1,"tail":5,"index":0,"table":"0xA0"})");
  // The tail value counts the records looked at and not the matches. The five records have the
  // indexes 0, 1, 0, 1, 0, so the filter on index 0 leaves three entries.
  EXPECT_EQ(v["tail"].num, 5);
  EXPECT_EQ(v["entries"].items.size(), 3u);
}

// ---- BIOS threads ----------------------------------------------------------------------------------------

TEST_F(Cmds, ThreadTraceCountsAndFilteredStarts) {
  on_emu([] {
    for (uint32_t i = 0; i < 300; ++i) {
      ThreadTraceEntry e{};
      e.kind = 1 + i % 2;
      e.frame = i;
      e.current_tcb = 0x100 + (i % 3);
      debug_test_append_thread(&e);
    }
  });
  const uint64_t base = 0;  // the first test to fill the trace
  // A count of 0 really lists nothing here, unlike wtrace_dump, where a count of 0 still gives one
  // entry.
  Value v = json(R"({"cmd":"thread_trace","id":1,"count":0})");
  EXPECT_TRUE(v["entries"].items.empty());
  EXPECT_EQ(v["emitted"].num, 0);
  v = json(R"({"cmd":"thread_trace","id":1,"count":5})");
  EXPECT_EQ(seqs(v["entries"]), range(base + 295, base + 299));
  // Only frame_hi given: filtered, so the walk starts at the oldest stored entry.
  v = json(R"({"cmd":"thread_trace","id":1,"count":5,"frame_hi":"1000"})");
  EXPECT_EQ(seqs(v["entries"]), range(base, base + 4));
  v = json(R"({"cmd":"thread_trace","id":1,"count":3,"newest":1,"kind":"2"})");
  // The count applies to the matches: kind 2 belongs to the odd records, so walking back from 299
  // for three of them passes over the even ones and ends at 295.
  EXPECT_EQ(seqs(v["entries"]), range(base + 299, base + 295, -2));
  EXPECT_EQ(v["entries"].items[0]["name"].str, "restore");
  v = json(R"({"cmd":"thread_trace","id":1,"count":4,"seq_lo":"298"})");
  EXPECT_EQ(seqs(v["entries"]), range(298, 299));
  // Clearing also takes the total back to 0, so numbering starts again. The freeze-dump test
  // further down expects its five thread records to be numbered from 0.
  EXPECT_EQ(ask(R"({"cmd":"thread_trace_clear","id":2})"), "{\"id\":2,\"ok\":true}\n");
  EXPECT_EQ(json(R"({"cmd":"thread_trace","id":1})")["total"].num, 0);
}

TEST_F(Cmds, RestoreTraceWindowSelectsByteSeqs) {
  on_emu([] {
    for (uint32_t b = 0; b <= 40; ++b) {
      RestoreTraceEntry e{};
      e.kind = 3;
      e.byte_seq = b;
      debug_test_append_restore(&e);
    }
  });
  Value v = json(R"({"cmd":"restore_trace_window","id":1,"byte_seq":5,"before":8,"after":16})");
  // The window would run from 5 - 8 = -3 to 5 + 16 = 21. Its lower end stops at 0 instead of
  // wrapping round to a huge unsigned number, which leaves 0 to 21, or 22 entries.
  ASSERT_EQ(v["entries"].items.size(), 22u);
  EXPECT_EQ(v["entries"].items.front()["byte_seq"].num, 0);
  EXPECT_EQ(v["entries"].items.back()["byte_seq"].num, 21);
  EXPECT_EQ(v["entries"].items[0]["name"].str, "restore_resume");
  EXPECT_EQ(v["emitted"].num, 22);
  EXPECT_EQ(ask(R"({"cmd":"restore_trace_window","id":1})"),
            "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n");
  v = json(R"({"cmd":"restore_trace","id":1,"count":3})");
  EXPECT_EQ(seqs(v["entries"]), range(38, 40));
  EXPECT_EQ(ask(R"({"cmd":"restore_trace_clear","id":1})"), "{\"id\":1,\"ok\":true}\n");
}

// ---- write-trace range list and watchpoints -----------------------------------------------------------------

TEST_F(Cmds, WriteRangeListEdits) {
  Value v = json(R"({"cmd":"wtrace_stats","id":1})");
  // The list is not empty after a start: 22 ranges are already there, so the first range added
  // below lands in slot 22.
  EXPECT_EQ(v["ranges"].num, 22);
  EXPECT_EQ(v["total"].num, 0);
  EXPECT_EQ(json(R"({"cmd":"wtrace_trans_stats","id":1})")["ranges"].num, 1);
  EXPECT_EQ(json(R"({"cmd":"wtrace_boot_stats","id":1})")["ranges"].num, 1);
  v = json(R"({"cmd":"wtrace_ranges","id":1})");
  ASSERT_EQ(v["ranges"].items.size(), 22u);
  EXPECT_EQ(v["ranges"].items[21]["lo"].str, "0x00007260");
  EXPECT_EQ(v["ranges"].items[4]["hi"].str, "0x001B6830");

  struct Case {
    const char *req;
    const char *reply;
  } cases[] = {
      {R"({"cmd":"wtrace_add","id":1,"lo":"0x80001000","hi":"0x80001000"})",  // lo = hi is stored
       "{\"id\":1,\"ok\":true,\"slot\":22,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"}\n"},
      {R"({"cmd":"wtrace_arm","id":1,"lo":4096,"hi":"1000"})",  // a number is decimal, quoted text hex
       "{\"id\":1,\"ok\":true,\"slot\":23,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"}\n"},
      {R"({"cmd":"wtrace_add","id":1,"hi":"0x10"})", "{\"id\":1,\"ok\":false,\"error\":\"missing lo\"}\n"},
      {R"({"cmd":"wtrace_add","id":1,"lo":"0x10"})", "{\"id\":1,\"ok\":false,\"error\":\"missing hi\"}\n"},
      {R"({"cmd":"wtrace_del","id":1,"slot":24})", "{\"id\":1,\"ok\":false,\"error\":\"invalid slot\"}\n"},
      {R"({"cmd":"wtrace_disarm","id":1})", "{\"id\":1,\"ok\":false,\"error\":\"invalid slot\"}\n"},
      {R"({"cmd":"wtrace_del","id":1,"slot":0})", "{\"id\":1,\"ok\":true}\n"},
  };
  // The cases run in order on one list, and each slot number depends on those before it. Two
  // additions bring 22 ranges to 24, so slot 24 is one past the end and is refused. Deleting slot
  // 0 leaves 23 and moves the later ones down. Addresses are stored as physical ones: 0x80001000
  // becomes 0x00001000.
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), c.reply) << c.req;
  v = json(R"({"cmd":"wtrace_ranges","id":1})");
  EXPECT_EQ(v["count"].num, 23);
  EXPECT_EQ(v["ranges"].items[0]["lo"].str, "0x00079DF0");  // slot 1 moved down
  EXPECT_EQ(v["ranges"].items[0]["slot"].num, 0);

  // The list holds 23 ranges here, so 41 more fill it to its limit of 64.
  for (int i = 23; i < 64; ++i) ask(R"({"cmd":"wtrace_add","id":1,"lo":"0x10","hi":"0x20"})");
  EXPECT_EQ(json(R"({"cmd":"wtrace_ranges","id":1})")["ranges"].items.size(), 64u);
  // This request lacks lo and hi as well, yet the answer is that the list is full: room is checked
  // before the arguments.
  EXPECT_EQ(ask(R"({"cmd":"wtrace_add","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"max ranges reached\"}\n");

  // Unlike wtrace_add, which stores a range with lo equal to hi, this command replaces the whole
  // list, and an empty range leaves it with no entries. With lo below hi it leaves exactly that
  // one range.
  EXPECT_EQ(ask(R"({"cmd":"wtrace_range","id":1,"lo":"0x300","hi":"0x300"})"),
            "{\"id\":1,\"ok\":true,\"lo\":\"0x00000300\",\"hi\":\"0x00000300\"}\n");
  EXPECT_EQ(json(R"({"cmd":"wtrace_ranges","id":1})")["count"].num, 0);
  ask(R"({"cmd":"wtrace_range","id":1,"lo":"0x300","hi":"0x400"})");
  EXPECT_EQ(json(R"({"cmd":"wtrace_ranges","id":1})")["count"].num, 1);
  EXPECT_EQ(ask(R"({"cmd":"wtrace_disarm_all","id":1})"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(ask(R"({"cmd":"wtrace_ranges","id":1})"), "{\"id\":1,\"ok\":true,\"count\":0,\"ranges\":[]}\n");
}

TEST_F(Cmds, WatchpointSlots) {
  EXPECT_EQ(ask(R"({"cmd":"watch","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"watch","id":1,"addr":"0x80001000"})"),
            "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x80001000\"}\n");
  // Watching the same address again takes another slot, since duplicates are not merged. With
  // slots 0 and 1 on this address, the six watches that follow fill the eight slots.
  EXPECT_EQ(ask(R"({"cmd":"watch","id":1,"addr":"0x80001000"})"),
            "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x80001000\"}\n");
  for (int i = 2; i < 8; ++i) ask(R"({"cmd":"watch","id":1,"addr":"0x80002000"})");
  EXPECT_EQ(ask(R"({"cmd":"watch","id":1,"addr":"0x80003000"})"),
            "{\"id\":1,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n");
  EXPECT_EQ(ask(R"({"cmd":"unwatch","id":1,"addr":"0x80001000"})"), "{\"id\":1,\"ok\":true}\n");
  // Only slot 0 was freed: the next watch takes it, then the list is full again.
  EXPECT_EQ(ask(R"({"cmd":"watch","id":1,"addr":"0x80004000"})"),
            "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x80004000\"}\n");
  // An unwatch frees one slot, the lowest that matches. The first freed slot 0, this one frees the
  // duplicate in slot 1, and the next finds nothing.
  EXPECT_EQ(ask(R"({"cmd":"unwatch","id":1,"addr":"0x80001000"})"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(ask(R"({"cmd":"unwatch","id":1,"addr":"0x80001000"})"),
            "{\"id\":1,\"ok\":false,\"error\":\"watchpoint not found\"}\n");
  debug_server_check_watchpoints();  // no client is ever held: nothing happens
}

// ---- write dumps --------------------------------------------------------------------------------------------

TEST_F(Cmds, EmptyStoresAfterStart) {
  const char *dumps[] = {"wtrace_dump", "wtrace_boot_dump", "wtrace_all_dump", "wtrace_trans_dump", "call_focus_dump",
                         "rtrace_dump", "mmio_dump"};
  for (const char *d : dumps) {
    Value v = json(std::string("{\"cmd\":\"") + d + "\",\"id\":1}");
    EXPECT_TRUE(v["ok"].b) << d;
    EXPECT_EQ(v["total"].num, 0) << d;
    EXPECT_TRUE(v["entries"].items.empty()) << d;
    EXPECT_EQ(v["emitted"].num, 0) << d;
  }
  const char *stats[] = {"wtrace_stats", "wtrace_trans_stats", "wtrace_all_stats", "call_focus_stats", "rtrace_stats"};
  for (const char *s : stats) {
    Value v = json(std::string("{\"cmd\":\"") + s + "\",\"id\":1}");
    EXPECT_EQ(v["total"].num, 0) << s;
    // Both ends read 0 for an empty store, and a store with a single record numbered 0 would give
    // the same pair. The total is what tells the two apart.
    EXPECT_EQ(v["oldest_seq"].num, 0) << s;
    EXPECT_EQ(v["newest_seq"].num, 0) << s;
  }
  EXPECT_EQ(json(R"({"cmd":"rtrace_stats","id":1})")["ranges"].num, 2);
  EXPECT_EQ(ask(R"({"cmd":"sreg_trace_find","id":1})"),
            "{\"id\":1,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n");
  Value b = json(R"({"cmd":"wtrace_boot_summary","id":1})");
  EXPECT_EQ(b["distinct"].num, 0);
  EXPECT_FALSE(b["overflow"].b);
  EXPECT_TRUE(json(R"({"cmd":"cyc_watch_dump","id":1})")["entries"].items.empty());
  EXPECT_TRUE(json(R"({"cmd":"probe_trace","id":1})")["entries"].items.empty());
  EXPECT_TRUE(json(R"({"cmd":"sreg_trace_dump","id":1})")["entries"].items.empty());
}

TEST_F(Cmds, WriteRingsWalkBothWaysBeforeAndAfterTheyWrap) {
  // The frame restarts at 0 with each fill while the sequence number goes on. After the second
  // fill, record s therefore has frame s - 10 and an address chosen by (s - 10) % 4.
  auto fill = [this](uint32_t n) {
    on_emu([n] {
      for (uint32_t i = 0; i < n; ++i) {
        WriteTraceRecord r{};
        r.addr = 0x1000u + 4u * (i % 4);
        r.frame = i;
        r.dma_ch = -1;
        debug_test_append_wtrace(&r);
      }
    });
  };
  // The checks below use absolute record numbers, so the ring has to start empty.
  ask(R"({"cmd":"wtrace_clear","id":1})");
  fill(10);
  EXPECT_EQ(seqs(json(R"({"cmd":"wtrace_dump","id":1,"count":3})")["entries"]), range(0, 2));
  EXPECT_EQ(seqs(json(R"({"cmd":"wtrace_dump","id":1,"count":3,"newest":1})")["entries"]), range(9, 7, -1));
  fill(WTRACE_SIZE);  // wrapped: the oldest is record 10
  Value v = json(R"({"cmd":"wtrace_dump","id":1,"count":2})");
  EXPECT_EQ(v["available"].num, WTRACE_SIZE);
  EXPECT_EQ(seqs(v["entries"]), range(10, 11));
  EXPECT_EQ(v["entries"].items[0]["dma_ch"].num, -1);
  EXPECT_EQ(seqs(json(R"({"cmd":"wtrace_dump","id":1,"count":2,"newest":1})")["entries"]),
            range(WTRACE_SIZE + 9, WTRACE_SIZE + 8, -1));
  // Filters: the address range and the signed frame bounds.
  v = json(R"({"cmd":"wtrace_dump","id":1,"count":5,"addr_lo":"0x1004","addr_hi":"0x1008","frame_lo":100,"frame_hi":120})");
  // Address 0x1004 belongs to records whose frame is 1 modulo 4, and addr_hi 0x1008 is exclusive.
  // Frames 100 to 120 then give 101, 105, 109, 113 and 117, and the ten records of the first fill
  // shift these to the numbers 111, 115, 119, 123 and 127.
  EXPECT_EQ(seqs(v["entries"]), std::vector<double>({111, 115, 119, 123, 127}));
  // count 0 gives at most one entry.
  EXPECT_EQ(json(R"({"cmd":"wtrace_dump","id":1,"count":0})")["entries"].items.size(), 1u);
  Value s = json(R"({"cmd":"wtrace_stats","id":1})");
  EXPECT_EQ(s["oldest_seq"].num, 10);
  EXPECT_EQ(s["newest_seq"].num, WTRACE_SIZE + 9);
  EXPECT_EQ(ask(R"({"cmd":"wtrace_reset","id":1})"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(json(R"({"cmd":"wtrace_dump","id":1})")["total"].num, 0);
}

TEST_F(Cmds, BootDumpAndSummary) {
  // The summary reports the number of the first nonzero write, so the boot ring must be numbered
  // from 0.
  ask(R"({"cmd":"wtrace_boot_reset","id":1})");
  on_emu([] {
    const uint32_t news[] = {0, 0xFF, 0xFF, 0xFFFF, 5};
    for (uint32_t n : news) {
      WriteTraceRecord r{};
      r.addr = 0x2000;
      r.new_ = n;
      r.pc = 0x80010000u + n;
      debug_test_append_wtrace_boot(&r);
    }
    WriteTraceRecord r{};
    r.addr = 0x3000;
    r.new_ = 1;
    debug_test_append_wtrace_boot(&r);
  });
  EXPECT_EQ(json(R"({"cmd":"wtrace_boot_dump","id":1,"count":5000})")["entries"].items.size(), 6u);
  EXPECT_EQ(seqs(json(R"({"cmd":"wtrace_boot_dump","id":1,"newest":1,"count":2})")["entries"]), range(5, 4, -1));
  // With room for one address, the first one seen, 0x2000, keeps its place and is still counted in
  // full. The write to 0x3000 finds no room: it sets overflow and is not part of distinct, which
  // stays at 1.
  Value v = json(R"({"cmd":"wtrace_boot_summary","id":1,"max_addrs":1})");
  EXPECT_EQ(v["distinct"].num, 1);
  EXPECT_TRUE(v["overflow"].b);
  ASSERT_EQ(v["entries"].items.size(), 1u);
  const Value &e = v["entries"].items[0];
  EXPECT_EQ(e["addr"].str, "0x00002000");
  EXPECT_EQ(e["writes"].num, 5);
  EXPECT_EQ(e["nonzero_writes"].num, 4);
  // Record 0 wrote 0, so the first nonzero write is record 1, with the value 0xFF.
  EXPECT_EQ(e["first_nonzero_seq"].num, 1);
  EXPECT_EQ(e["first_nonzero_new"].str, "0x000000FF");
  EXPECT_EQ(e["min_new"].str, "0x00000000");
  EXPECT_EQ(e["max_new"].str, "0x0000FFFF");
  EXPECT_EQ(e["or_new"].str, "0x0000FFFF");
  EXPECT_TRUE(e["has_ff"].b);
  EXPECT_TRUE(e["has_ffff"].b);
  // 0 -> FF -> FF -> FFFF -> 5: the first value and three changes.
  EXPECT_EQ(e["transition_count"].num, 4);
  ASSERT_EQ(e["transitions"].items.size(), 4u);
  EXPECT_EQ(e["transitions"].items[3].str, "0x00000005");
  v = json(R"({"cmd":"wtrace_boot_summary","id":1})");
  EXPECT_EQ(v["distinct"].num, 2);
  EXPECT_FALSE(v["entries"].items[1].has("first_nonzero_seq") && v["entries"].items[1]["nonzero_writes"].num == 0);
}

TEST_F(Cmds, TransitionAndCallFocusWalks) {
  on_emu([] {
    for (uint32_t i = 0; i < 20; ++i) {
      WriteTransRecord t{};
      t.addr = 0x100;
      debug_test_append_wtrace_trans(&t);
      CallFocusRecord c{};
      c.func = 0x80010000u + (i % 2) * 4;
      // The last record gets the largest possible frame number to show that the default upper
      // frame bound is exclusive.
      c.frame = i == 19 ? 0xFFFFFFFFu : i;
      debug_test_append_call_focus(&c);
    }
  });
  // newest ignores seq_lo.
  EXPECT_EQ(seqs(json(R"({"cmd":"wtrace_trans_dump","id":1,"newest":1,"seq_lo":"15","count":3})")["entries"]),
            range(19, 17, -1));
  EXPECT_EQ(seqs(json(R"({"cmd":"wtrace_trans_dump","id":1,"seq_lo":"15"})")["entries"]), range(15, 19));
  // Without frame_hi the frame 0xFFFFFFFF is never listed; func wins over func_lo/func_hi.
  Value v = json(R"({"cmd":"call_focus_dump","id":1,"func":"0x80010004","func_lo":"0","func_hi":"0x80010004"})");
  // Function 0x80010004 belongs to the odd records. The range func_lo to func_hi also covers
  // 0x80010000, so even records would appear if it were used. Record 19 is odd too but is dropped
  // for its frame.
  EXPECT_EQ(seqs(v["entries"]), range(1, 17, 2));
  EXPECT_EQ(v["seq_lo"].num, 0);
  EXPECT_EQ(v["seq_hi"].num, 20);
  v = json(R"({"cmd":"call_focus_dump","id":1,"seq_lo":"10","seq_hi":"99","newest":1,"count":2})");
  EXPECT_EQ(v["seq_hi"].num, 20);
  // The walk starts at the top of the window, 19, passes over it because of its frame, and so
  // lists 18 and 17. The upper bound 99 was first cut to the total of 20.
  EXPECT_EQ(seqs(v["entries"]), range(18, 17, -1));
}

// ---- MMIO, probe and register traces --------------------------------------------------------------------------

TEST_F(Cmds, ReadRangesAndMmioRings) {
  EXPECT_EQ(ask(R"({"cmd":"rtrace_ranges","id":1})"),
            "{\"id\":1,\"ok\":true,\"count\":2,\"ranges\":[\n"
            "{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
            "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n");
  // Two ranges exist from the start, so six more fill the eight slots. The address 0xBF801000 is
  // stored without its segment bits, as 0x1F801000.
  for (int i = 2; i < 8; ++i)
    EXPECT_EQ(json(R"({"cmd":"rtrace_arm","id":1,"lo":"0xBF801000","hi":"0x1F801004"})")["slot"].num, i);
  EXPECT_EQ(json(R"({"cmd":"rtrace_ranges","id":1})")["ranges"].items[7]["lo"].str, "0x1F801000");
  EXPECT_EQ(ask(R"({"cmd":"rtrace_arm","id":1,"lo":"1","hi":"2"})"),
            "{\"id\":1,\"ok\":false,\"error\":\"max ranges reached\"}\n");

  on_emu([] {
    for (uint32_t i = 0; i < MMIO_TRACE_SIZE + 3; ++i) {
      MmioTraceRecord r{};
      r.addr = 0x1F801810u + 4u * (i % 2);
      r.frame = i;
      // The first argument selects the store: 0 is the one mmio_dump reads, 1 the one behind
      // rtrace_dump and rtrace_stats. Three records more than the ring holds push out numbers 0 to
      // 2, so the oldest left is 3.
      debug_test_append_mmio(0, &r);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      MmioTraceRecord r{};
      r.addr = 0x1F801070u;
      debug_test_append_mmio(1, &r);
    }
  });
  EXPECT_EQ(seqs(json(R"({"cmd":"mmio_dump","id":1,"count":2})")["entries"]), range(3, 4));
  EXPECT_EQ(seqs(json(R"({"cmd":"mmio_dump","id":1,"count":2,"newest":1})")["entries"]),
            range(MMIO_TRACE_SIZE + 2, MMIO_TRACE_SIZE + 1, -1));
  EXPECT_EQ(seqs(json(R"({"cmd":"mmio_dump","id":1,"count":2,"addr":"0x1F801814"})")["entries"]),
            std::vector<double>({3, 5}));
  EXPECT_EQ(seqs(json(R"({"cmd":"rtrace_dump","id":1,"newest":1})")["entries"]), range(3, 0, -1));
  EXPECT_EQ(json(R"({"cmd":"rtrace_stats","id":1})")["total"].num, 4);

  // A full ring at the largest count would pass the reply cap: the dump stops short and closes.
  const std::string big = ask(R"({"cmd":"mmio_dump","id":9,"count":300000})");
  ASSERT_GT(big.size(), 1000u);
  EXPECT_LE(big.size(), (size_t)DEBUG_REPLY_MAX);
  Value v;
  jsonlite::Parser p(big);
  // A dump that stops at the reply cap must still close its list and object, so the text has to
  // parse. The emitted count must then be the number of entries really written, not the number
  // asked for.
  ASSERT_TRUE(p.parse(&v)) << p.error();
  EXPECT_GT(v["emitted"].num, 100000);
  EXPECT_LT(v["emitted"].num, 262144);
  EXPECT_EQ(v["emitted"].num, (double)v["entries"].items.size());

  EXPECT_EQ(ask(R"({"cmd":"mmio_clear","id":1})"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(ask(R"({"cmd":"rtrace_clear","id":1})"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(json(R"({"cmd":"mmio_dump","id":1})")["total"].num, 0);
  EXPECT_EQ(json(R"({"cmd":"rtrace_stats","id":1})")["ranges"].num, 8);  // the list stays
}

TEST_F(Cmds, ProbeAndRegisterTraces) {
  ask(R"({"cmd":"probe_clear","id":1})");
  ask(R"({"cmd":"sreg_trace_clear","id":1})");
  // A negative count is taken as a request for nothing and is not turned into a large unsigned
  // number.
  EXPECT_EQ(ask(R"({"cmd":"probe_trace","id":1,"count":-4})"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n");
  on_emu([] {
    for (uint32_t i = 0; i < 70000; ++i) {
      ProbeTraceRecord r{};
      r.pc = i;
      debug_test_append_probe(&r);
    }
    for (uint32_t i = 0; i < 40; ++i) {
      SregTraceRecord r{};
      r.tcb = 0x100 + (i % 2);
      r.frame = i;
      // Two records carry the function that sreg_trace_find matches: 30 with s0 = 1 and 33 with s0
      // = 0. Their different s0 and tcb values let the searches below tell them apart.
      r.func = i == 30 || i == 33 ? 0x800223E0u : 0x80010000u;
      r.s0 = i == 30 ? 1 : 0;
      debug_test_append_sreg(&r);
    }
  });
  Value p = json(R"({"cmd":"probe_trace","id":1,"count":3})");
  EXPECT_EQ(p["available"].num, 65536);
  EXPECT_EQ(seqs(p["entries"]), range(69997, 69999));
  Value d = json(R"({"cmd":"sreg_trace_dump","id":1,"count":3})");
  EXPECT_EQ(seqs(d["entries"]), range(37, 39));
  // frame_lo given, seq_lo not: filtered, starting at the oldest record.
  d = json(R"({"cmd":"sreg_trace_dump","id":1,"count":3,"frame_lo":"1"})");
  EXPECT_EQ(seqs(d["entries"]), range(1, 3));
  d = json(R"({"cmd":"sreg_trace_dump","id":1,"count":3,"tcb":"0x101","newest":1})");
  EXPECT_EQ(seqs(d["entries"]), range(39, 35, -2));
  Value f = json(R"({"cmd":"sreg_trace_find","id":1,"window":2})");
  EXPECT_TRUE(f["found"].b);
  EXPECT_EQ(f["match_seq"].num, 33);  // 30 yields with s0 set
  EXPECT_EQ(seqs(f["entries"]), range(31, 35));
  f = json(R"({"cmd":"sreg_trace_find","id":1,"zero":0,"window":1,"tcb":"0x100"})");
  // Record 33 has tcb 0x101, so the tcb filter rules it out, and zero set to 0 lets record 30
  // match although its s0 is 1. The window covers 29 to 31, where 29 and 31 are odd and so have
  // the other tcb.
  EXPECT_EQ(f["match_seq"].num, 30);
  EXPECT_EQ(seqs(f["entries"]), std::vector<double>({30}));  // the window keeps the tcb filter
  f = json(R"({"cmd":"sreg_trace_find","id":1,"frame_hi":"20"})");
  // Both candidates have frames above 20, namely 30 and 33, so the bound leaves nothing to match
  // and no window is listed.
  EXPECT_FALSE(f["found"].b);
  EXPECT_TRUE(f["entries"].items.empty());
  EXPECT_EQ(json(R"({"cmd":"sreg_trace_stats","id":1})")["available"].num, 40);
}

// ---- cycle watch and PC probe ---------------------------------------------------------------------------------

TEST_F(Cmds, CycleWatchArming) {
  EXPECT_EQ(ask(R"({"cmd":"cyc_watch","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n");
  Value v = json(R"({"cmd":"cyc_watch","id":1,"pc":"0x80012340"})");
  EXPECT_EQ(v["anchor_phys"].str, "0x00012340");
  EXPECT_EQ(v["region"].num, 0);
  EXPECT_EQ(v["max_hits"].num, 16);
  // Giving an end turns the watch into a region, and an end below the anchor is accepted as it
  // stands. The number of hits is cut from 5000 to the limit of 1024; left out, it was 16.
  v = json(R"({"cmd":"cyc_watch","id":1,"pc":"0x80012340","end":"0x80010000","n":5000})");
  EXPECT_EQ(v["end_phys"].str, "0x00010000");
  EXPECT_EQ(v["region"].num, 1);
  EXPECT_EQ(v["max_hits"].num, 1024);
  v = json(R"({"cmd":"cyc_watch_dump","id":1})");
  EXPECT_EQ(v["armed"].num, 1);
  EXPECT_EQ(v["hits"].num, 0);
  EXPECT_EQ(ask(R"({"cmd":"cyc_watch_clear","id":1})"), "{\"id\":1,\"ok\":true}\n");
  v = json(R"({"cmd":"cyc_watch_dump","id":1})");
  EXPECT_EQ(v["armed"].num, 0);
  EXPECT_EQ(v["anchor"].str, "0x00000000");
  EXPECT_EQ(v["max_hits"].num, 1024);  // kept
}

TEST_F(Cmds, PcProbeArming) {
  struct Case {
    const char *req;
    int n_pcs;
  } cases[] = {
      {R"({"cmd":"pc_probe_arm","id":1,"lumen_intro":7})", 9},  // any other value: list 1
      {R"({"cmd":"pc_probe_arm","id":1,"lumen_intro":4,"pcs":"0x80044580,0x80099990"})", 10},
      {R"({"cmd":"pc_probe_arm","id":1,"lumen_intro":2})", 8},
      {R"({"cmd":"pc_probe_arm","id":1,"pcs":"4096 0x2000\t0,0x0"})", 2},  // decimal, hex, zeros skipped
  };
  // Each arming replaces the list before it, so the dump that follows shows just the two addresses
  // of the last case. Inside this quoted list a number without a prefix is decimal, 4096 = 0x1000,
  // whereas wtrace_arm reads quoted text as hexadecimal.
  for (const Case &c : cases) EXPECT_EQ(json(c.req)["n_pcs"].num, c.n_pcs) << c.req;
  Value d = json(R"({"cmd":"pc_probe_dump","id":1})");
  ASSERT_EQ(d["slots"].items.size(), 2u);
  EXPECT_EQ(d["slots"].items[0]["pc"].str, "0x00001000");
  EXPECT_EQ(d["slots"].items[1]["pc"].str, "0x00002000");
  EXPECT_EQ(json(R"({"cmd":"pc_probe_arm","id":1,"lumen_intro":5,"pcs":"0x1,0x2,0x3,0x4,0x5,0x6,0x7,0x8,0x9"})")["n_pcs"].num,
            16);  // 8 listed, then 16 at most
  EXPECT_EQ(ask(R"({"cmd":"pc_probe_arm","id":1,"n":99})"),
            "{\"id\":1,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or lumen_intro=1..5\"}\n");
  d = json(R"({"cmd":"pc_probe_dump","id":1})");
  // The refused request has still taken effect in part: the 16 addresses armed before it are gone
  // and the probe is off. The sample limit reads 64 although 99 was asked for.
  EXPECT_EQ(d["armed"].num, 0);
  EXPECT_EQ(d["n_pcs"].num, 0);
  EXPECT_EQ(d["sample_max"].num, 64);
  EXPECT_EQ(ask(R"({"cmd":"pc_probe_clear","id":1})"), "{\"id\":1,\"ok\":true}\n");
}

// The server's start arms the PC probe and the function filter from the environment.
TEST(ServedFromEnvironment, ThePcProbeAndTheFunctionFilter) {
  struct Case {
    const char *intro, *pcs, *filter;
    const char *printed;  // null: nothing printed
    int n_pcs, armed, active;
    const char *lo, *hi;
  } cases[] = {
      {"3", "0x80010000 0x8006A52C", "0x80010000:0x80020000", "ferrule: pc_probe armed (9 pcs)\n", 9, 1, 1,
       "0x80010000", "0x80020000"},
      {"0", nullptr, "0x100 - 0x200", nullptr, 0, 0, 1, "0x00000100", "0x00000200"},
      {"0", "0", "0x300;0x200", nullptr, 0, 0, 0, "0x00000000", "0xFFFFFFFF"},  // low >= high: off
      {nullptr, "4096", "16 , 32", "ferrule: pc_probe armed (1 pcs)\n", 1, 1, 1, "0x00000010", "0x00000020"},
      {"9", nullptr, "junk", "ferrule: pc_probe armed (9 pcs)\n", 9, 1, 0, "0x00000000", "0xFFFFFFFF"},
  };
  // The switches are read when the server starts, so they are set before SetUp, and each case
  // needs a start of its own.
  for (const Case &c : cases) {
    testsupport::set_switch("PSX_LUMEN_INTRO_PROBE", c.intro);
    testsupport::set_switch("PSX_PC_PROBE", c.pcs);
    testsupport::set_switch("PSX_FN_FILTER", c.filter);
    testing::internal::CaptureStdout();
    {
      // The using lines make the protected fixture members callable from here, so one test can
      // start and stop the server once per case. TestBody is pure virtual in gtest's Test class
      // and must be defined before an object can be made; it is not run.
      struct Run : Cmds {
        using Cmds::json;
        using Cmds::SetUp;
        using Cmds::TearDown;
        void TestBody() override {}
      } run;
      run.SetUp();
      // Output capture began before SetUp so that the line printed during the start is caught. It
      // has to end exactly once per case, before the next one begins a new capture.
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(out.find("pc_probe armed") != std::string::npos, c.printed != nullptr) << out;
      if (c.printed) EXPECT_NE(out.find(c.printed), std::string::npos) << out;
      Value d = run.json(R"({"cmd":"pc_probe_dump","id":1})");
      EXPECT_EQ(d["n_pcs"].num, c.n_pcs) << c.filter;
      EXPECT_EQ(d["armed"].num, c.armed) << c.filter;
      if (c.armed) EXPECT_EQ(d["sample_max"].num, 48);
      Value f = run.json(R"({"cmd":"fn_stats","id":1})");
      EXPECT_EQ(f["active"].num, c.active) << c.filter;
      EXPECT_EQ(f["filter_lo"].str, c.lo) << c.filter;
      EXPECT_EQ(f["filter_hi"].str, c.hi) << c.filter;
      // The probe is disarmed before the stop so that a case expecting no probe, such as the
      // second, does not see the addresses of the one before.
      run.json(R"({"cmd":"pc_probe_clear","id":1})");
      run.TearDown();
    }
  }
  // The switches belong to the whole process, so they are taken back for servers started by later
  // tests.
  testsupport::set_switch("PSX_LUMEN_INTRO_PROBE", nullptr);
  testsupport::set_switch("PSX_PC_PROBE", nullptr);
  testsupport::set_switch("PSX_FN_FILTER", nullptr);
}

// ---- the trace-range parser -------------------------------------------------------------------------------------

TEST(TraceRanges, ParserCases) {
  // A comma separates the two ends of a range and a semicolon separates ranges. The result is the
  // number of ranges, -1 for malformed text, or -2 when there are more than max. Ranges read
  // before an error stay in the output, as in the case with a trailing semicolon. Numbers follow
  // the C prefixes, so 010 is 8, and the ends are stored as physical addresses: 0xA0002000 becomes
  // 0x2000.
  struct Case {
    const char *text;
    int max;
    int want;
    std::vector<std::pair<uint32_t, uint32_t>> stored;
  } cases[] = {
      {"", 4, 0, {}},
      {"  \t", 4, 0, {}},
      {"0x100,0x200", 4, 1, {{0x100, 0x200}}},
      {" 0x100 , 0x200 ; 16,32 ", 4, 2, {{0x100, 0x200}, {16, 32}}},
      {"0x100,0x200;", 4, -1, {{0x100, 0x200}}},
      {"0x200,0x100", 4, -1, {}},
      {"0x100,0x100", 4, -1, {}},
      {"-1,5", 4, -1, {}},
      {"1,-5", 4, -1, {}},
      {"1 5", 4, -1, {}},
      {"1,", 4, -1, {}},
      {"x,5", 4, -1, {}},
      {"1,2;3,4", 1, -2, {{1, 2}}},
      {"0x80001000,0xA0002000", 4, 1, {{0x1000, 0x2000}}},
      {"010,0x10", 4, 1, {{8, 16}}},
      {"1,0x100000000", 4, -1, {}},
  };
  for (const Case &c : cases) {
    TraceRange out[4] = {};
    EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.max), c.want) << c.text;
    for (size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(out[i].lo, c.stored[i].first) << c.text;
      EXPECT_EQ(out[i].hi, c.stored[i].second) << c.text;
    }
  }
  TraceRange one[1];
  // Null text is an error, while empty or blank text is a valid list of no ranges.
  EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, one, 1), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", one, -1), -1);
}

}  // namespace

// ---- the stores as the freeze dumps show them ---------------------------------------------------------

namespace {

// The writer is given a file object with descriptor -1 and this buffer, and the section is read
// back from the first f.pos bytes instead of from a file. The text must fit in the buffer; the
// calls below list five records at most.
Value freeze_section(void (*writer)(FreezeDumpFile *, uint32_t), uint32_t cap) {
  static char buf[65536];
  FreezeDumpFile f{-1, buf, sizeof buf, 0, 0};
  writer(&f, cap);
  const std::string text(buf, f.pos);
  Value v;
  jsonlite::Parser p(text);
  EXPECT_TRUE(p.parse(&v)) << p.error() << " in " << text.substr(0, 400);
  return v;
}

}  // namespace

// A cap selects the newest records, but they are listed oldest first: five records with a cap of 3
// give 2, 3, 4. A cap above the number stored lists what there is, and a cap of 0 gives an empty
// list that still parses.
TEST_F(Cmds, FreezeDumpSectionsShowTheStoresNewestWindows) {
  on_emu([] {
    for (uint32_t i = 0; i < 5; ++i) {
      WriteAllRecord w{};
      w.addr = 0x80010000u + i;
      debug_test_append_wtrace_all(&w);
      WriteTraceRecord t{};
      t.addr = 0x80020000u + i;
      debug_test_append_wtrace(&t);
      ThreadTraceEntry e{};
      e.kind = 1;
      debug_test_append_thread(&e);
      RestoreTraceEntry r{};
      r.kind = 3;
      debug_test_append_restore(&r);
    }
    for (uint32_t i = 0; i < 300000; ++i) {
      FnEntryRecord r{};
      r.func = 0x80030000u + i;
      debug_test_append_fn_entry(&r);
    }
  });
  const Value all = freeze_section(debug_server_freeze_dump_wtrace_all_json, 3);
  EXPECT_EQ(seqs(all), range(2, 4));
  EXPECT_EQ(all.items[0]["addr"].str, "0x80010002");
  EXPECT_EQ(seqs(freeze_section(debug_server_freeze_dump_wtrace_json, 10)), range(0, 4));
  const Value threads = freeze_section(debug_server_freeze_dump_thread_trace_json, 2);
  EXPECT_EQ(seqs(threads), range(3, 4));
  EXPECT_EQ(threads.items[1]["name"].str, thread_kind_name(1));
  const Value restores = freeze_section(debug_server_freeze_dump_restore_trace_json, 65536);
  EXPECT_EQ(seqs(restores), range(0, 4));
  EXPECT_EQ(restores.items[0]["name"].str, "restore_resume");
  // The function-entry ring holds the newest 262,144; a cap of 3 shows the last three.
  const Value fn = freeze_section(debug_server_freeze_dump_fn_entry_json, 3);
  EXPECT_EQ(seqs(fn), range(299997, 299999));
  // The function address carries the record number: 0x80030000 + 299999 (0x493DF) = 0x800793DF,
  // which confirms that the last entry shown is the newest one written.
  EXPECT_EQ(fn.items[2]["func"].str, "0x800793DF");
  EXPECT_EQ(freeze_section(debug_server_freeze_dump_fn_entry_json, 0).items.size(), 0u);
}
