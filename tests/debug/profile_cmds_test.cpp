// The profile and diagnostics commands over real sockets: the phase profile over whole seconds,
// the hot-address lists, the idle-loop switch, the freeze check and its function histogram, the
// fixed CE profile, and the reports of other subsystems embedded as one value (with recording
// producers in the services table, and with start-up's own).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/services_fill.h"
#include "core/psx_cycles.h"
#include "core/services.h"
#include "debug/debug_stores.h"
#include "debug/profile_cmds.h"
#include "platform/platform.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/reply_json.h"
#include "tests/debug/served_json.h"

namespace {

using jsonlite::Value;

// Seeds the emulator's global diagnostic state, sends commands through the served connection and
// checks the replies, both as parsed trees and, where format or member order matters, as raw text.
// Sampler buckets, hot sets and function entries are written inside on_emu before the request that
// reads them. Expected numbers follow from the seeded data, including the limits put on windows
// and list lengths. Tests of embedded reports swap entries of the global services table, which the
// fixture puts back afterwards.
class Profile : public ServedJson {
 protected:
  void TearDown() override {
    // The table is global, so producers installed by one test would otherwise still answer in the
    // next.
    psx_services = psx_services_default;
    ServedJson::TearDown();
  }
  // Number of the current whole second; tests compare it before and after a request to notice that
  // a second ended in between.
  static uint64_t second_now() { return plat_time_ms() / 1000; }
};

// ---- the phase profile ----------------------------------------------------------------------------

// Bucket of the k-th second before now: 100 + k samples, k interpreted, 2 native, 3 static, 1 GPU
// and 1 in an exception; every other bucket empty.
void fill_buckets(uint64_t now) {
  // Cleared first because the loop below writes only 62 of the 64 slots.
  for (PhaseBucket &b : g_phase_sampler.bucket) b = PhaseBucket{};
  // The slot is the second modulo 64, and the bucket stores the full second as well: with now =
  // 100, k = 1 goes to slot 99 & 63 = 35. The slots of now itself and of now - 63 stay empty.
  for (uint32_t k = 1; k <= 62; ++k) g_phase_sampler.bucket[(now - k) & 63] = PhaseBucket{now - k, 100 + k, k, 2, 3, 1, 1};
}

// The window is held to 1..62, so 0 answers 1 and 100 answers 62. For a window of 3 the samples
// are 101 + 102 + 103 = 306, the interpreted ones 1 + 2 + 3 = 6, and other is 306 - 6 - 6 - 9 - 3
// = 282: exception samples are not taken off.
TEST_F(Profile, PhaseProfileSumsWholeSecondsBeforeTheCurrentOne) {
  struct Case {
    const char *req;
    int window;
    double samples, interp, other;
    const char *interp_share;
  } cases[] = {
      // One second: 101 samples, 1 interpreted; other = 101 - 1 - 2 - 3 - 1.
      {R"({"cmd":"phase_profile","id":1,"window":0})", 1, 101, 1, 94, "\"interp_share\":0.0099"},
      // 62 seconds: 6200 + 1953 samples, 1953 interpreted, 124 native, 186 static, 62 GPU.
      {R"({"cmd":"phase_profile","id":2,"window":100})", 62, 8153, 1953, 5828, "\"interp_share\":0.2395"},
      {R"({"cmd":"phase_profile","id":3,"window":3})", 3, 306, 6, 282, "\"interp_share\":0.0196"},
  };
  for (const Case &c : cases) {
    // The sums move when a second ends between filling and asking: then it is asked again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const uint64_t before = second_now();
      on_emu([before] { fill_buckets(before); });
      std::string raw;
      const Value v = parse_reply(raw = ask(c.req));
      // The window ends at the current second, so once that has moved on the expected sums no
      // longer hold; the next attempt fills the buckets afresh.
      if (second_now() != before) continue;
      EXPECT_EQ(v["window_s"].num, c.window) << c.req;
      EXPECT_EQ(v["samples"].num, c.samples) << c.req;
      EXPECT_EQ(v["interp_samples"].num, c.interp) << c.req;
      EXPECT_EQ(v["native_samples"].num, 2 * c.window) << c.req;
      EXPECT_EQ(v["static_samples"].num, 3 * c.window) << c.req;
      EXPECT_EQ(v["gpu_samples"].num, c.window) << c.req;
      EXPECT_EQ(v["exc_samples"].num, c.window) << c.req;
      EXPECT_EQ(v["other_samples"].num, c.other) << c.req;
      // Matched in the raw text because a parsed number no longer shows its four decimals: 1 / 101
      // is printed as 0.0099.
      EXPECT_NE(raw.find(c.interp_share), std::string::npos) << raw;
      EXPECT_TRUE(v.has("samples_total") && v.has("interp_total")) << raw;
      break;
    }
  }
}

// With zero samples each share would be 0 / 0; the reply must still print 0.0000.
TEST_F(Profile, WithNoCompleteSecondEveryShareIsZero) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint64_t before = second_now();
    on_emu([] {
      for (PhaseBucket &b : g_phase_sampler.bucket) b = PhaseBucket{};
    });
    std::string raw;
    const Value v = parse_reply(raw = ask(R"({"cmd":"phase_profile","id":4})"));
    if (second_now() != before) continue;
    // The request names no window, so this is the default.
    EXPECT_EQ(v["window_s"].num, 10);
    EXPECT_EQ(v["samples"].num, 0);
    for (const char *k : {"interp", "native", "static", "gpu", "other", "exc"})
      EXPECT_NE(raw.find("\"" + std::string(k) + "_share\":0.0000,"), std::string::npos) << k << " in " << raw;
    break;
  }
}

// ---- hot addresses ----------------------------------------------------------------------------------

TEST_F(Profile, PhaseHotListsTheHighestCountsWithTiesInSlotOrder) {
  // Addresses 4 * 4096 apart start at the same slot and take the following ones in turn.
  const uint32_t a = 0x80100000u, b = a + 4 * 4096, c = a + 8 * 4096, d = 0x80123450u;
  on_emu([=] {
    // Both sets are cleared: the static one is filled below, and the native one must be empty for
    // the last request.
    std::memset(&g_phase_sampler.native_set, 0, sizeof g_phase_sampler.native_set);
    std::memset(&g_phase_sampler.static_set, 0, sizeof g_phase_sampler.static_set);
    PhaseHotSet &s = g_phase_sampler.static_set;
    // The order of first appearance decides the slots: c comes before b and takes the earlier one,
    // so at 3 counts each c is listed first although its address is higher.
    for (uint32_t addr : {c, b, d, a, c, b, a, c, b, a, a, a}) phase_hot_count(&s, addr);  // a 5, b 3, c 3, d 1
    // Set by hand after the 12 counted calls, which shows that shares divide by the total and not
    // by the sum of the counts: 5 / 16 = 0.3125.
    s.total = 16;
    s.dropped = 2;
  });
  struct Case {
    const char *req;
    std::vector<std::pair<uint32_t, double>> top;
  } cases[] = {
      {R"({"cmd":"phase_hot","id":1,"set":"static"})", {{a, 5}, {c, 3}, {b, 3}, {d, 1}}},
      {R"({"cmd":"phase_hot","id":2,"set":"sx","top":2})", {{a, 5}, {c, 3}}},
      {R"({"cmd":"phase_hot","id":3,"set":"static","top":0})", {{a, 5}}},
  };
  // "sx" selects the static set too, and a top of 0 is raised to 1.
  for (const Case &cs : cases) {
    std::string raw;
    const Value v = parse_reply(raw = ask(cs.req));
    EXPECT_EQ(v["set"].str, "static") << cs.req;
    EXPECT_EQ(v["phase_samples_total"].num, 16);
    EXPECT_EQ(v["hash_drops"].num, 2);
    ASSERT_EQ(v["top"].items.size(), cs.top.size()) << raw;
    for (size_t i = 0; i < cs.top.size(); ++i) {
      char addr[16];
      std::snprintf(addr, sizeof addr, "0x%08X", cs.top[i].first);
      EXPECT_EQ(v["top"].items[i]["addr"].str, addr) << cs.req << " #" << i;
      EXPECT_EQ(v["top"].items[i]["samples"].num, cs.top[i].second) << cs.req << " #" << i;
    }
    // The closing brace in the pattern makes the share the last member of its entry.
    EXPECT_NE(raw.find("\"share\":0.3125}"), std::string::npos) << "5 of 16: " << raw;
  }
  // The native set holds nothing yet.
  const Value n = json(R"({"cmd":"phase_hot","id":4})");
  // A request without "set" reads the native one.
  EXPECT_EQ(n["set"].str, "native");
  EXPECT_EQ(n["phase_samples_total"].num, 0);
  EXPECT_EQ(n["hash_drops"].num, 0);
  EXPECT_TRUE(n["top"].type == Value::Array && n["top"].items.empty());
}

// ---- the idle-loop switch and the starvation ring ----------------------------------------------------

TEST_F(Profile, IdleSkipSwitchesOnlyForZeroAndOne) {
  // The switch is a global that outlives the test, so its value is put back at the end.
  const int32_t saved = g_idle_skip_enabled;
  struct Case {
    const char *req;
    int want;
  } cases[] = {
      {R"({"cmd":"idle_skip","id":1,"enable":1})", 1},
      {R"({"cmd":"idle_skip","id":2,"enable":2})", 1},
      {R"({"cmd":"idle_skip","id":3,"enable":0})", 0},
      {R"({"cmd":"idle_skip","id":4})", 0},
      {R"({"cmd":"idle_skip","id":5,"enable":-1})", 0},
  };
  // The cases depend on their order: each ignored request must leave the value set by the last
  // accepted one, 1 after the first and 0 after the third.
  for (const Case &c : cases) {
    const Value v = json(c.req);
    EXPECT_EQ(v["enabled"].num, c.want) << c.req;
    EXPECT_EQ(g_idle_skip_enabled, c.want) << c.req;
    // "0x" and eight hex digits.
    EXPECT_EQ(v["last_pc"].str.size(), 10u);
  }
  g_idle_skip_enabled = saved;
}

// Compared as raw text, so member order and the final newline are checked too; a large count on an
// empty ring still returns an empty array.
TEST_F(Profile, TheStarvationRingIsEmpty) {
  EXPECT_EQ(ask(R"({"cmd":"starv_ring","id":9,"count":5000})"),
            "{\"id\":9,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
}

// ---- the freeze check --------------------------------------------------------------------------------

void append_entries(const std::vector<uint32_t> &funcs) {
  // Appended oldest first, so the last element is the newest entry, the one a short window sees
  // first. Only the function address is set; the rest of the record is zero.
  for (uint32_t f : funcs) {
    FnEntryRecord r{};
    r.func = f;
    debug_test_append_fn_entry(&r);
  }
}

// Keeps the reply's order, so comparing the result checks the ranking as well as the counts.
std::vector<std::pair<std::string, double>> hist(const Value &v) {
  std::vector<std::pair<std::string, double>> out;
  for (const Value &e : v["hist"].items) out.push_back({e["func"].str, e["count"].num});
  return out;
}

// Upper-case and zero-padded, to equal the address strings in the replies.
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

TEST_F(Profile, FreezeCheckOnAnEmptyRing) {
  std::string raw;
  const Value v = parse_reply(raw = ask(R"({"cmd":"freeze_check","id":5,"window":0})"));
  EXPECT_EQ(v["id"].num, 5);
  // A window of 0 is raised to 1; the later request for 99999 is cut to 65536.
  EXPECT_EQ(v["window"].num, 1);
  EXPECT_EQ(v["fn_entry_total"].num, 0);
  EXPECT_EQ(v["recent_total"].num, 0);
  EXPECT_EQ(v["recent_func_min"].str, "0x00000000");
  EXPECT_EQ(v["recent_func_max"].str, "0x00000000");
  EXPECT_TRUE(v["hist"].type == Value::Array && v["hist"].items.empty());
  EXPECT_EQ(v["paused"].num, 0);
  EXPECT_EQ(v["client_connected"].num, 0);
  EXPECT_EQ(json(R"({"cmd":"freeze_check","id":6,"window":99999})")["window"].num, 65536);
  // The members in the documented order, from the first to the histogram.
  EXPECT_EQ(raw.rfind("{\"id\":5,\"ok\":true,\"current_func\":", 0), 0u) << raw;
  EXPECT_NE(raw.find("\"nestgate_iec\":"), std::string::npos);
  EXPECT_LT(raw.find("\"psx_cycle_count\":"), raw.find("\"frame_count\":"));
  // The last 11 characters are the empty histogram, the closing brace and the newline, so no
  // member follows the histogram.
  EXPECT_EQ(raw.substr(raw.size() - 11), "\"hist\":[]}\n");
}

TEST_F(Profile, AFullHistogramReplacesOnlyASlotSeenOnce) {
  // f(0) twice, then 15 more functions once each: all 16 slots in use, one of them at 2. Each
  // further new function takes the first slot whose count is lowest: slot 1, again and again.
  const auto f = [](uint32_t k) { return 0x80010000u + 0x100u * k; };
  // Makes 2 + 15 + 3 = 20 entries. The last three evict one another from slot 1: f(1) gives way to
  // 0x80001000, that to 0x801F0000, and that to f(40).
  std::vector<uint32_t> entries = {f(0), f(0)};
  for (uint32_t k = 1; k < 16; ++k) entries.push_back(f(k));
  entries.push_back(0x80001000u);  // the smallest address
  entries.push_back(0x801F0000u);  // the largest
  entries.push_back(f(40));
  on_emu([&] { append_entries(entries); });

  Value v = json(R"({"cmd":"freeze_check","id":1})");
  EXPECT_EQ(v["fn_entry_total"].num, 20);
  EXPECT_EQ(v["recent_total"].num, 20);
  // Minimum and maximum cover every entry in the window, so they still show the two addresses
  // evicted from the histogram.
  EXPECT_EQ(v["recent_func_min"].str, "0x80001000");
  EXPECT_EQ(v["recent_func_max"].str, "0x801F0000");
  // f(40) ends up in slot 1 and is therefore listed before f(2), while f(1) is gone.
  std::vector<std::pair<std::string, double>> want = {{hex8(f(0)), 2}, {hex8(f(40)), 1}};
  for (uint32_t k = 2; k < 16; ++k) want.push_back({hex8(f(k)), 1});
  EXPECT_EQ(hist(v), want);

  // A function counted twice moves ahead of those seen once; equal counts keep their slot order.
  on_emu([&] { append_entries({f(5)}); });
  v = json(R"({"cmd":"freeze_check","id":2})");
  // f(5) kept its own slot, since only slot 1 was replaced, and its second entry raises it to 2.
  // It stays behind f(0), whose slot is earlier.
  want = {{hex8(f(0)), 2}, {hex8(f(5)), 2}, {hex8(f(40)), 1}};
  for (uint32_t k = 2; k < 16; ++k)
    if (k != 5) want.push_back({hex8(f(k)), 1});
  EXPECT_EQ(hist(v), want);

  // A window of 3 sees only the last three entries.
  v = json(R"({"cmd":"freeze_check","id":3,"window":3})");
  EXPECT_EQ(v["recent_total"].num, 3);
  // The earlier entry of f(5) lies outside the window, so it counts 1 here, and the slots follow
  // the order of entry.
  EXPECT_EQ(hist(v), (std::vector<std::pair<std::string, double>>{{"0x801F0000", 1}, {hex8(f(40)), 1}, {hex8(f(5)), 1}}));
  // f(5) is 0x80010500, below f(40) at 0x80012800.
  EXPECT_EQ(v["recent_func_min"].str, hex8(f(5)));
}

TEST_F(Profile, ASlotAtTwoIsNeverReplaced) {
  // 16 functions entered twice each fill the table; a new one is counted in the totals only.
  std::vector<uint32_t> entries;
  // The first round fills all 16 slots at 1; the second must find each function in its slot and
  // raise it to 2.
  for (uint32_t round = 0; round < 2; ++round)
    for (uint32_t k = 0; k < 16; ++k) entries.push_back(0x80020000u + 0x10u * k);
  // Has to come last: after the first round alone it would still find a slot at 1 to replace.
  entries.push_back(0x80000100u);
  on_emu([&] { append_entries(entries); });
  const Value v = json(R"({"cmd":"freeze_check","id":1})");
  // 16 * 2 + 1: the function without a slot still counts in the total, and sets the minimum below.
  EXPECT_EQ(v["recent_total"].num, 33);
  EXPECT_EQ(v["recent_func_min"].str, "0x80000100");
  std::vector<std::pair<std::string, double>> want;
  for (uint32_t k = 0; k < 16; ++k) want.push_back({hex8(0x80020000u + 0x10u * k), 2});
  EXPECT_EQ(hist(v), want);
}

// ---- embedded reports --------------------------------------------------------------------------------

TEST_F(Profile, TheCeProfileIsItsFixedText) {
  const char *want =
      R"({"cur_frame":4294967295,"cur_entries":0,"cur_max_kb":0,"trip":{"frame":0,"kb":0,"base":"0x0","dealloc":"0x0","sp":"0x0"},"frames":[]})";
  char buf[512];
  // The return value is the length without the terminating zero.
  EXPECT_EQ(ce_profile_json(buf, (int)sizeof buf), (int)std::strlen(want));
  EXPECT_STREQ(buf, want);
  EXPECT_EQ(ce_profile_json(buf, 20), 0) << "a text that does not fit is not cut";
  EXPECT_EQ(ask(R"({"cmd":"ce_profile","id":3})"), std::string("{\"id\":3,\"ok\":true,\"ce\":") + want + "}\n");
}

// Recording producers: what each command asked for, and what it is given back.
struct Asked {
  // One line for each producer call with its arguments, in call order. Kept in a global because
  // the lambdas in the services table capture nothing.
  std::vector<std::string> calls;
  int result = 1;  // 1 the canned text, 0 nothing, -1 failure
} g_asked;

int canned(char *buf, int size, const char *text) {
  // The buffer is left untouched here, so the command has to judge by the return value alone.
  if (g_asked.result <= 0) return g_asked.result;
  std::snprintf(buf, (size_t)size, "%s", text);
  return (int)std::strlen(text);
}

// Runs each request with producers that succeed, write nothing and fail; the last two must give
// the same error. The recorded calls pin the buffer sizes and defaults: latency asks for 240
// frames unless "window" is given, only "raw" adds the dump, whose length is "count", and xlate
// without "sub" asks for "stats".
TEST_F(Profile, ProducersAreEmbeddedAsOneValueAndTheirFailuresAnswered) {
  psx_services.latency_ring_summary_json = [](char *b, int size, int frames) {
    g_asked.calls.push_back("summary " + std::to_string(size) + " " + std::to_string(frames));
    return canned(b, size, R"({"backend":"x"})");
  };
  psx_services.latency_ring_dump_json = [](char *b, int size, int frames) {
    g_asked.calls.push_back("dump " + std::to_string(size) + " " + std::to_string(frames));
    return canned(b, size, "[1,2]");
  };
  psx_services.stack_profile_json = [](char *b, int size) {
    g_asked.calls.push_back("stack " + std::to_string(size));
    return canned(b, size, R"({"max_kb":3})");
  };
  psx_services.game_options_debug_json = [](char *b, size_t size) {
    g_asked.calls.push_back("options " + std::to_string(size));
    return canned(b, (int)size, R"({"n":0})");
  };
  psx_services.text_xlate_debug_json = [](const char *sub, char *b, int size) {
    g_asked.calls.push_back(std::string("xlate ") + sub + " " + std::to_string(size));
    return canned(b, size, R"({"hits":1})");
  };
  struct Case {
    const char *req, *ok, *failed, *asked;
  } cases[] = {
      {R"({"cmd":"latency","id":1})", R"({"id":1,"ok":true,"summary":{"backend":"x"}})", "latency failed",
       "summary 2048 240"},
      {R"({"cmd":"latency","id":2,"raw":1,"window":60,"count":5})",
       R"({"id":2,"ok":true,"summary":{"backend":"x"},"frames":[1,2]})", "latency failed",
       "summary 2048 60|dump 16384 5"},
      {R"({"cmd":"stack_profile","id":3})", R"({"id":3,"ok":true,"sp":{"max_kb":3}})", "stack_profile failed",
       "stack 24576"},
      {R"({"cmd":"game_options","id":4})", R"({"id":4,"ok":true,"go":{"n":0}})", "game_options failed",
       "options 3072"},
      {R"({"cmd":"xlate","id":5})", R"({"id":5,"ok":true,"xlate":{"hits":1}})", "xlate failed",
       "xlate stats 1048576"},
      {R"({"cmd":"xlate","id":6,"sub":"glyph"})", R"({"id":6,"ok":true,"xlate":{"hits":1}})", "xlate failed",
       "xlate glyph 1048576"},
  };
  for (const Case &c : cases) {
    for (int result : {1, 0, -1}) {
      // Starts each run with an empty call list, or calls from earlier runs would join the
      // comparison.
      g_asked = Asked{};
      g_asked.result = result;
      const std::string reply = ask(c.req);
      std::string calls;
      // Joined with '|' so that one string checks the calls, their arguments and their order, as
      // in "summary 2048 60|dump 16384 5".
      for (const std::string &s : g_asked.calls) calls += (calls.empty() ? "" : "|") + s;
      if (result == 1) {
        EXPECT_EQ(reply, std::string(c.ok) + "\n") << c.req;
        EXPECT_EQ(calls, c.asked) << c.req;
      } else {
        // Sends the request a second time to read the error from a parsed reply; the calls of the
        // first were already collected above.
        const Value v = json(c.req);
        // Equal positions mean that the first "ok" in the reply is the false one.
        EXPECT_EQ(reply.find("\"ok\":false"), reply.find("\"ok\"")) << c.req << " " << result << ": " << reply;
        EXPECT_EQ(v["error"].str, c.failed) << c.req << " " << result;
      }
    }
  }
}

TEST_F(Profile, StartUpsProducersAnswerOneJsonValue) {
  // Uses start-up's own producers instead of recording ones, so only the shape of the replies is
  // checked, not their contents.
  fill_services();
  for (const char *req : {R"({"cmd":"stack_profile","id":1})", R"({"cmd":"game_options","id":2})",
                          R"({"cmd":"xlate","id":3})"}) {
    const Value v = json(req);
    EXPECT_TRUE(v["ok"].b) << req;
  }
  // The latency ring answers once it records; until then its producer writes nothing.
  const Value v = json(R"({"cmd":"latency","id":4,"raw":1})");
  // Both outcomes are accepted, since the reply depends on whether the ring has recorded anything;
  // each must have its proper form.
  if (v["ok"].b) {
    EXPECT_EQ(v["summary"].type, Value::Object);
    EXPECT_TRUE(v["summary"].has("backend"));
    EXPECT_EQ(v["frames"].type, Value::Array);
  } else {
    EXPECT_EQ(v["error"].str, "latency failed");
  }
}

}  // namespace
