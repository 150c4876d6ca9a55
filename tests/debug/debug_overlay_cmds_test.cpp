// The debug server's overlay loader and autocompile commands over real sockets: the loader's
// switches, the dirty RAM regions written as CRC-named files in the working folder, the status
// record whatever its folder, disc id and message hold, and the autocapture record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cdrom/crc32.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "debug/debug_stores.h"
#include "debug/fntrace.h"
#include "platform/platform.h"
#include "ramcode/code_provider.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/served_json.h"

namespace {

using jsonlite::Value;
namespace fs = std::filesystem;

// Each test puts the machine in a known state through on_emu, sends one JSON request and compares
// the reply with the globals, memory or files behind it. ask gives the reply's exact text, line
// breaks included, and json gives it parsed, for replies where single fields matter. The switches,
// bitmap, cache settings and capture state are process globals, so what one test sets reaches the
// next unless TearDown or the test's own last lines put it back.
uint64_t g_now_ms;
// Handed to the autocapture code as its clock, so a test moves time by writing g_now_ms and does
// not have to sleep.
uint64_t test_clock() { return g_now_ms; }

class OverlayCmds : public ServedJson {
 protected:
  // The reset comes before the base teardown because on_emu hands its work to the machine that the
  // base class serves. The native switch, the probe address and the cache settings are not covered
  // here; the tests that change them restore them.
  void TearDown() override {
    on_emu([] {
      const uint32_t zero[16] = {};
      // Sixteen words of 32 bits hold 512 page bits; at 0x1000 bytes a page that covers the 2 MiB
      // of RAM.
      dirty_ram_set_bitmap_words(zero, 16);
      overlay_loader_native_block_clear();
      overlay_loader_set_irq_suppress(0, 0);
      g_event_step_conservative = 0;
    });
    ServedJson::TearDown();
  }
  // Folders count as well as files, so a result of 0 also means that no subfolder was created.
  size_t files() {
    size_t n = 0;
    for (const auto &e : fs::recursive_directory_iterator(dir_.file("")))
      if (e.path().filename() != "psx_debug_token") ++n;
    return n;
  }
};

TEST_F(OverlayCmds, SwitchesAnswerWhatTheyChose) {
  struct Case {
    const char *req, *reply;
    int conservative;
  } cases[] = {
      {R"j({"cmd":"overlay_native_event_granularity","id":1,"mode":"conservative"})j",
       "{\"id\":1,\"ok\":true,\"event_granularity\":\"conservative\"}\n\n", 1},
      {R"j({"cmd":"overlay_native_event_granularity","id":1,"mode":"Conservative"})j",
       "{\"id\":1,\"ok\":true,\"event_granularity\":\"normal\"}\n\n", 0},
      {R"j({"cmd":"overlay_native_event_granularity","id":1,"mode":"conservative"})j",
       "{\"id\":1,\"ok\":true,\"event_granularity\":\"conservative\"}\n\n", 1},
      {R"j({"cmd":"overlay_native_event_granularity","id":1})j",
       "{\"id\":1,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n", 1},  // unchanged
  };
  // The rows are a sequence, not independent cases. The capital C does not match and selects
  // normal, which sets 0; the third row sets 1 again, so that the row without a mode can show that
  // a refused request keeps the 1 it found.
  for (const Case &c : cases) {
    EXPECT_EQ(ask(c.req), c.reply) << c.req;
    EXPECT_EQ(g_event_step_conservative, c.conservative) << c.req;
  }

  // A rate of 0 is raised to 1, both in the reply and in the stored value read back below.
  EXPECT_EQ(ask(R"j({"cmd":"overlay_irq_ratelimit","id":2,"n":0})j"),
            "{\"id\":2,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n\n");
  int flag = 0;
  uint32_t rate = 0;
  on_emu([&] { overlay_loader_get_irq_suppress(&flag, &rate, nullptr); });
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(rate, 1u);
  // The flag was 1 just before this request and was_suppressed is still 0, so the field does not
  // report the flag's former state.
  EXPECT_EQ(json(R"j({"cmd":"overlay_irq_suppress_off","id":3})j")["was_suppressed"].num, 0);
  on_emu([&] { overlay_loader_get_irq_suppress(&flag, &rate, nullptr); });
  EXPECT_EQ(flag, 0);

  ask(R"j({"cmd":"overlay_native_block","id":4,"addr":"0x80010000"})j");
  ask(R"j({"cmd":"overlay_native_block","id":4,"addr":"0x80020000"})j");
  // Without an address the request adds nothing and only reports the two entries made above.
  EXPECT_EQ(json(R"j({"cmd":"overlay_native_block","id":4})j")["count"].num, 2);
  // clear acts before addr: the two old entries go, then the new one is added, which leaves 1. The
  // other order would leave 0. The list gives the address without its segment bits, 0x80030000 as
  // 0x00030000.
  Value b = json(R"j({"cmd":"overlay_native_block","id":5,"clear":1,"addr":"0x80030000"})j");
  EXPECT_EQ(b["count"].num, 1);
  ASSERT_EQ(b["blocked"].items.size(), 1u);
  EXPECT_EQ(b["blocked"].items[0].str, "0x00030000");

  // Off comes first so that the test ends with native execution on, since TearDown does not touch
  // this switch.
  EXPECT_EQ(ask(R"j({"cmd":"overlay_native_off","id":6})j"), "{\"id\":6,\"ok\":true,\"native_exec\":0}\n\n");
  EXPECT_EQ(ask(R"j({"cmd":"overlay_native_on","id":6})j"), "{\"id\":6,\"ok\":true,\"native_exec\":1}\n\n");
  EXPECT_EQ(ask(R"j({"cmd":"overlay_diff_off","id":7})j"), "{\"id\":7,\"ok\":true,\"diff_mode\":0}\n\n");
  EXPECT_EQ(json(R"j({"cmd":"overlay_cps_probe","id":8,"addr":"0x80040000"})j")["outcome"].num, -1);
  // Sets the probe's address back to 0 for the tests that follow.
  ask(R"j({"cmd":"overlay_cps_probe","id":8,"addr":"0"})j");
  EXPECT_EQ(ask(R"j({"cmd":"overlay_rescan","id":9})j"), "{\"id\":9,\"ok\":true}\n\n");
  // The ring's success reply alone has no line break of its own.
  const std::string ring = ask(R"j({"cmd":"overlay_native_ring","id":10})j");
  // The last two characters tell the endings apart: a reply with a line break of its own would end
  // in two line feeds here.
  EXPECT_EQ(ring.substr(ring.size() - 2), "}\n");
  EXPECT_EQ(json(R"j({"cmd":"overlay_native_ring","id":10})j")["ok"].b, true);
  EXPECT_EQ(json(R"j({"cmd":"overlay_candidates","id":11})j")["ok"].b, true);
  EXPECT_EQ(json(R"j({"cmd":"overlay_shadow_dump","id":12})j")["ok"].b, true);
  EXPECT_EQ(json(R"j({"cmd":"overlay_shadow_detail","id":13})j")["ok"].b, true);
}

TEST_F(OverlayCmds, DirtyRegionsBecomeCrcNamedFiles) {
  EXPECT_EQ(ask(R"j({"cmd":"overlay_dump","id":1})j"), "{\"id\":1,\"ok\":true,\"regions\":[]}\n\n");
  // Pages 0x98..0x9A and 0x100 dirty, and page 0x10 (below the default start).
  on_emu([] {
    uint8_t *ram = memory_get_ram_ptr();
    // The two regions get different patterns because a file is named by its CRC alone; regions
    // with the same bytes and length would share one name.
    for (uint32_t i = 0; i < 0x3000; ++i) ram[0x98000 + i] = (uint8_t)(i * 7 + 1);
    for (uint32_t i = 0; i < 0x1000; ++i) ram[0x100000 + i] = (uint8_t)(i ^ 0x5A);
    uint32_t words[16] = {};
    words[0] = 1u << 0x10;
    // Page p is bit p & 31 of word p >> 5. Page 0x98 is 152, so word 4, bit 24, and the 7 sets
    // bits 24 to 26 for three pages. Page 0x100 is 256, so word 8, bit 0.
    words[0x98 >> 5] |= 7u << (0x98 & 31);
    words[0x100 >> 5] |= 1u << (0x100 & 31);
    dirty_ram_set_bitmap_words(words, 16);
  });
  Value v = json(R"j({"cmd":"overlay_dump","id":2})j");
  // Neighbouring dirty pages join into one region: three pages from 0x98000 give a single size of
  // 0x3000.
  ASSERT_EQ(v["regions"].items.size(), 2u);
  const uint8_t *ram = memory_get_ram_ptr();
  const uint32_t addrs[] = {0x98000, 0x100000}, sizes[] = {0x3000, 0x1000};
  for (int i = 0; i < 2; ++i) {
    const Value &r = v["regions"].items[i];
    char addr[16], crc[16], file[16];
    const uint32_t c = crc32_compute(ram + addrs[i], sizes[i]);
    std::snprintf(addr, sizeof addr, "0x%08X", addrs[i]);
    std::snprintf(crc, sizeof crc, "0x%08X", c);
    std::snprintf(file, sizeof file, "%08X.bin", c);
    EXPECT_EQ(r["addr"].str, addr);
    EXPECT_EQ(r["size"].num, sizes[i]);
    EXPECT_EQ(r["crc32"].str, crc);
    EXPECT_EQ(r["file"].str, file);
    // The request named no folder, so the files are looked for in overlays, the default.
    std::ifstream f(dir_.file(std::string("overlays/") + file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string((const char *)ram + addrs[i], sizes[i])) << file;
  }
  // From page 0 on the low page joins; from 0x99000 the first run starts one page later.
  EXPECT_EQ(json(R"j({"cmd":"overlay_dump","id":3,"lo":"0","dir":"all"})j")["regions"].items.size(), 3u);
  Value mid = json(R"j({"cmd":"overlay_dump","id":4,"lo":"0x99000","dir":"all"})j");
  EXPECT_EQ(mid["regions"].items[0]["addr"].str, "0x00099000");
  // The run ends at 0x9B000, and 0x9B000 - 0x99000 is 0x2000.
  EXPECT_EQ(mid["regions"].items[0]["size"].num, 0x2000);
  // 0x200000 is the first address past the 2 MiB of RAM, so no page is left to list.
  EXPECT_EQ(json(R"j({"cmd":"overlay_dump","id":5,"lo":"0x200000"})j")["regions"].items.size(), 0u);
  // A folder that cannot be made: the regions are listed without a file.
  std::ofstream(dir_.file("plain")) << "x";
  Value nf = json(R"j({"cmd":"overlay_dump","id":6,"dir":"plain"})j");
  ASSERT_EQ(nf["regions"].items.size(), 2u);
  EXPECT_EQ(nf["regions"].items[0]["file"].str, "");
}

TEST_F(OverlayCmds, FolderAndFileNamesStayInTheWorkingFolder) {
  on_emu([] {
    uint32_t words[16] = {};
    words[0x98 >> 5] = 1u << (0x98 & 31);
    dirty_ram_set_bitmap_words(words, 16);
  });
  // Each name breaks the rule in its own way: a separator, a leading dot, the parent folder, a
  // climb out of the folder, and plain letters that are just too many.
  const std::string names[] = {"a/b", ".hidden", "..", "../up", std::string(300, 'd')};
  for (const std::string &name : names) {
    EXPECT_EQ(ask("{\"cmd\":\"overlay_dump\",\"id\":1,\"dir\":\"" + name + "\"}"),
              "{\"id\":1,\"ok\":false,\"error\":\"open failed\"}\n\n")
        << name;
    // The two commands report a refused name differently: overlay_dump fails as a whole, while
    // overlay_fp_dump answers with -1 entries and repeats the name.
    Value fp = json("{\"cmd\":\"overlay_fp_dump\",\"id\":2,\"path\":\"" + name + "\"}");
    EXPECT_EQ(fp["entries"].num, -1) << name;
    EXPECT_EQ(fp["file"].str, name) << name;
  }
  EXPECT_EQ(files(), 0u);
  EXPECT_FALSE(fs::exists(fs::path(dir_.file("")).parent_path() / "up"));
  // A folder name that is a link to another place: nothing is written there.
  testsupport::TempDir outside;
  fs::create_directory_symlink(outside.path(), dir_.file("away"));
  // A link's name is a plain bare name, so the request is not refused as those above are. The
  // region is listed and its empty file field shows that no file was written.
  Value linked = json(R"j({"cmd":"overlay_dump","id":3,"dir":"away"})j");
  ASSERT_EQ(linked["regions"].items.size(), 1u);
  EXPECT_EQ(linked["regions"].items[0]["file"].str, "");
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(OverlayCmds, StatusStaysJsonWhateverItsTextsHold) {
  const std::string root = dir_.file("cache \"q\" \\ dir");
  fs::create_directory(root);
  on_emu([&] {
    overlay_cache_configure(root.c_str(), "SL\"US\\1", 0x1234u);
    // The space after \x01 ends the hexadecimal escape; a letter from a to f in its place would be
    // read as part of the number.
    overlay_loader_msg("a \"quoted\" line\twith\x01 controls");
  });
  const std::string reply = ask(R"j({"cmd":"overlay_loader_status","id":1})j");
  // Parsed here rather than through json, so that a failure prints the parser's error next to the
  // whole reply.
  Value v;
  jsonlite::Parser p(reply);
  ASSERT_TRUE(p.parse(&v)) << p.error() << " in " << reply;
  EXPECT_EQ(v["cache_dir"].str, root);
  EXPECT_EQ(v["game_id"].str, "SL\"US\\1");
  // Control characters go out as \u escapes (which the test parser reads as '?').
  EXPECT_EQ(v["last_msg"].str, "a \"quoted\" line?with? controls");
  // The parsed text shows both control characters as '?', so only the raw reply can prove which
  // escapes were sent.
  EXPECT_NE(reply.find(R"j("last_msg":"a \"quoted\" line\u0009with\u0001 controls")j"), std::string::npos);
  EXPECT_EQ(reply.substr(reply.size() - 3), "}\n\n");
  const std::vector<std::string> tail = {"irq_skip_nested", "image_warm_loaded", "image_warm_pending"};
  // This has to be an ASSERT: with fewer than three members the unsigned subtraction below would
  // wrap and index outside the list.
  ASSERT_GE(v.members.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(v.members[v.members.size() - 3 + i].first, tail[i]);
  EXPECT_NE(v.find("r0_fn_lo"), nullptr);
  // TearDown leaves the cache settings alone, so the odd folder name is removed here.
  on_emu([] { overlay_cache_configure("", "", 0); });
}

int g_requests;
int provider_request() { return ++g_requests; }
// The quotes in the name make the reply prove its escaping. Only the request function is given; it
// returns its running count, 1 on the first call.
const CodeProvider kTestProvider = {"test \"p\"", nullptr, provider_request, nullptr, nullptr};

TEST_F(OverlayCmds, AutocaptureOffIsNeverWedged) {
  on_emu([&] {
    overlay_autocapture_reset();
    overlay_capture_reset();
    overlay_autocapture_set_clock(test_clock);
    // An ASSERT inside a lambda leaves only the lambda. If it fails, the requests below still run,
    // against a half-made setup.
    ASSERT_EQ(overlay_capture_set_path(dir_.file("cap.json").c_str()), 1);
    overlay_capture_set_enabled(1);
    overlay_autocapture_set_enabled(1);
    CPUState cpu{};
    fntrace_set_game_range(0x80010000, 0);
    fntrace_mark_game_started(&cpu);
    const uint8_t block[4] = {1, 2, 3, 4};
    overlay_capture_on_dma(0xF0000, 4, block);
    s_frame_count = 1000;
    g_now_ms = 50000;
    overlay_autocapture_tick();  // a sample at 50 s
    // The clock moves on without another tick, so the last sample is 90000 - 50000 = 40000 ms old
    // when the status is asked for.
    g_now_ms = 50000 + 40000;
  });
  Value on = json(R"j({"cmd":"autocompile_status","id":1})j");
  EXPECT_EQ(on["autocapture"]["wedged"].num, 1);
  EXPECT_EQ(on["autocapture"]["ms_since_sample"].num, 40000);
  on_emu([] { overlay_autocapture_set_enabled(0); });
  Value off = json(R"j({"cmd":"autocompile_status","id":2})j");
  EXPECT_EQ(off["autocapture_enabled"].num, 0);
  // The sample is still 40000 ms old, yet the flag is gone: it depends on the switch as well as on
  // the age.
  EXPECT_EQ(off["autocapture"]["wedged"].num, 0);
  EXPECT_EQ(off["autocapture"]["ms_since_sample"].num, 40000);
  EXPECT_NE(off.find("compile"), nullptr);

  on_emu([] { code_provider_select(&kTestProvider); });
  Value run = json(R"j({"cmd":"autocompile_run","id":3})j");
  EXPECT_EQ(run["started"].num, 1);
  EXPECT_EQ(run["backend"].str, "test \"p\"");
  // The selected provider and the capture state are global; left in place, the test's provider
  // would serve later tests too.
  on_emu([] {
    code_provider_select(nullptr);
    overlay_autocapture_reset();
    overlay_capture_reset();
    fntrace_set_game_range(0, 0);
  });
  s_frame_count = 0;
  EXPECT_EQ(json(R"j({"cmd":"overlay_capture_dump","id":4})j")["capture_entries"].num, 0);
}

// A shard gcc builds here, loaded from the cache: the status counts it and the candidate dumps
// list its function at its entry address.
TEST_F(OverlayCmds, AShardFromTheCacheShowsInStatusAndCandidates) {
  const std::string root = dir_.file("cache");
  fs::create_directory(root);
  // The mode is set outright because the one create_directory gives depends on the process's
  // umask.
  chmod(root.c_str(), 0700);
  std::string so, err;
  int loaded = 0;
  on_emu([&] {
    overlay_shards_reset();
    overlay_cache_configure(root.c_str(), "SLUS_000.01", 0x12345678u);
    overlay_callbacks_fill();
    // A return from here or from the check below leaves loaded at 0 and err empty, so the test
    // stops at the check of loaded.
    if (overlay_cache_dir_create("gcc") != 0) return;
    char dir[OVERLAY_PATH_CAP];
    if (!overlay_cache_dir("gcc", dir, sizeof dir)) return;
    const std::string src = std::string(dir) + "/00010000_00000001.c";
    so = std::string(dir) + "/00010000_00000001.so";
    std::ofstream(src) << "#include \"core/psx_abi.h\"\n#include \"ramcode/overlay_callbacks.h\"\n"
                          "int overlay_abi(void) { return 21; }\n"
                          "void overlay_init(const OverlayCallbacks *t) { (void)t; }\n"
                          "void overlay_flush_cycles(void) {}\n"
                          "void func_80010000(CPUState *cpu) { cpu->gpr[2] = 1; cpu->pc = cpu->gpr[31]; }\n";
    // The include folder lets the generated source find the two project headers; the null ends the
    // argument list.
    const char *argv[] = {FERRULE_GCC, "-shared", "-fPIC", "-O1", "-I", FERRULE_SOURCE_DIR, "-o", so.c_str(),
                          src.c_str(), nullptr};
    plat_process_opts opts{};
    opts.capture_stdout = 1;
    opts.merge_stderr = 1;
    char *text = nullptr;
    size_t len = 0;
    // stderr is merged into the captured text, so a failed build carries gcc's own message out to
    // the check of err.
    if (plat_run(argv, &opts, 60000, &text, &len) != 0) err = text ? std::string(text, len) : "gcc failed";
    std::free(text);
    chmod(so.c_str(), 0644);
    std::ofstream(std::string(dir) + "/00010000_00000001.ranges") << "F 80010000 12345678\nR 80010000 8\n";
    loaded = load_one_dll(so.c_str(), nullptr);
  });
  // Checked before loaded, so that a failed build shows the compiler's message and not merely a
  // count of 0.
  ASSERT_EQ(err, "");
  ASSERT_EQ(loaded, 1);
  Value st = json(R"j({"cmd":"overlay_loader_status","id":1})j");
  EXPECT_EQ(st["regions"].num, 1);
  EXPECT_EQ(st["loads"].num, 1);
  EXPECT_EQ(st["r0_fn_lo"].str, "0x00000001");  // one candidate
  EXPECT_EQ(st["r0_fn_hi"].str, "0x00000001");  // one shard
  EXPECT_EQ(st["cache_dir"].str, root);
  Value all = json(R"j({"cmd":"overlay_candidates","id":2})j");
  ASSERT_EQ(all["candidates"].items.size(), 1u);
  EXPECT_EQ(all["candidates"].items[0]["addr"].str, "0x00010000");
  // This is not the 00000001 in the shard's file name.
  EXPECT_EQ(all["candidates"].items[0]["crc"].str, "0x12345678");
  // The filter ignores the segment bits: 0x80010000 finds the entry listed as 0x00010000.
  Value at = json(R"j({"cmd":"overlay_candidates","id":3,"pc":"0x80010000"})j");
  ASSERT_EQ(at["candidates"].items.size(), 1u);
  EXPECT_EQ(at["candidates"].items[0]["index"].num, 0);
  EXPECT_EQ(json(R"j({"cmd":"overlay_candidates","id":4,"pc":"0x80020000"})j")["candidates"].items.size(), 0u);
  on_emu([] {
    overlay_shards_reset();
    overlay_cache_configure("", "", 0);
  });
}

}  // namespace
