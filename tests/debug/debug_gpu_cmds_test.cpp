// The debug server's GPU, geometry, widescreen and MDEC commands over real sockets: our scene
// program (tests/gpu/guest/scenes.c) draws and uploads to VRAM and our MDEC program decodes two
// blocks on the whole machine, and the commands report what they did; the GP1 trace and the MDEC
// event ring, which nothing in the product fills, are filled through their test appenders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DbgMdec_funcs.h"
#include "DbgScenes_funcs.h"
#include "core/bus/memory.h"
#include "core/gte/gte_adjust.h"
#include "debug/debug_stores.h"
#include "gpu/gpu.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "gpu/mdec.h"
#include "render/gpu_render_backend.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/served_json.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"

namespace {

using jsonlite::Value;

// Sends requests to the debug server and compares the replies with state the test has put into the
// machine itself. run_guest supplies that state where real drawing or decoding is needed;
// elsewhere a lambda given to on_emu appends trace records or sets values on the emulation thread.
// Replies come back through json() as parsed values, or through ask() as raw text where the exact
// bytes matter. Requests within a test run in order and later ones often read what earlier ones
// set. Some of the settings are globals, so the tests put several of them back before they end.
class GpuCmds : public ServedJson {
 protected:
  void TearDown() override {
    // run_guest sets this switch to "0"; it is taken back here, ahead of the base teardown, so
    // that the setting does not outlive the test.
    testsupport::set_switch("PSX_ICACHE", nullptr);
    ServedJson::TearDown();
  }
  // Runs one of our programs to its end on the emulation thread (scene: the scene program's
  // scene number, or -1 for the MDEC program).
  void run_guest(int scene) {
    // A 512 KiB image of zeros stands in for the BIOS. It has to be on disk before the lambda
    // below passes its path to bare_machine_up.
    testsupport::write_file(dir_.file("bios.rom"), std::vector<uint8_t>(524288, 0));
    testsupport::set_switch("PSX_ICACHE", "0");
    // Both start at 1, the failing value, so a run that never happens cannot pass the two
    // assertions at the end.
    uint32_t stop = 1, v0 = 1;
    on_emu([&] {
      CPUState cpu{};
      testsupport::bare_machine_up(dir_.file("bios.rom").c_str(), &cpu);
      gr_set_backend(0);
      gpu_reset_state(1);
      guestrun::reset_machine();
      // Assigned in place after the reset: the address given to bare_machine_up above still names
      // the CPU object that run_image gets.
      cpu = guestrun::bus_cpu();
      const bool mdec = scene < 0;
      const guestrun::Image im = mdec ? guestrun::load_image(DBG_MDEC_EXE, DBG_MDEC_SYM)
                                      : guestrun::load_image(DBG_SCENES_EXE, DBG_SCENES_SYM);
      // An image that did not load leaves stop at 1, and the assertion after the lambda reports
      // it.
      if (im.body.empty()) return;
      guestrun::place(im);
      if (!mdec) {
        const uint32_t s = (uint32_t)scene, lba = 0;
        // The mask turns a guest address into an offset in the 2 MiB of main RAM, for example
        // 80012340h into 12340h. Both variables are written after the image is placed, so that
        // placing it cannot overwrite them.
        std::memcpy(memory_get_ram_ptr() + (im.sym.at("scene") & 0x1FFFFFu), &s, 4);
        std::memcpy(memory_get_ram_ptr() + (im.sym.at("frame_lba") & 0x1FFFFFu), &lba, 4);
      }
      // The lookup functions must belong to the program just placed, so the same mdec flag picks
      // the image and its translation.
      const guestrun::Translation t = mdec ? guestrun::Translation{DbgMdec_dispatch_key, DbgMdec_dispatch_find}
                                           : guestrun::Translation{DbgScenes_dispatch_key, DbgScenes_dispatch_find};
      stop = guestrun::run_image(cpu, im, true, t, 200000000);
      // Register 2 is v0, the MIPS return value: the guest program reports its own result there,
      // and 0 is the value expected.
      v0 = cpu.gpr[2];
    });
    // ASSERT_EQ returns from run_guest only, so after a failure here the calling test still goes
    // on to its own checks.
    ASSERT_EQ(stop, 0u) << "the program did not run to its end";
    ASSERT_EQ(v0, 0u) << "a wait never ended";
  }
};

// The textured-rectangle scene uploads three textures (640,0 16x16; 704,0 4x16; the CLUT at 0,480)
// and draws its first 16x16 raw sprite at (8,8) from texel (0,0) of the 15-bit page: texel (u,v)
// is (u+1) | (v+1) << 5 | 5 << 10, so the page starts 1421h 1422h and pixel (8,8) is 1421h.
TEST_F(GpuCmds, VramPeekHistoriesAndPacketsOfADrawingProgram) {
  run_guest(0);
  // w is the width the reply must report, which can differ from the one asked for; an empty hex
  // means that only the length of the text is checked. The rows cover a plain read, a start left
  // of VRAM (column -1 reads as zero, so nine zero pixels come before column 8), a right edge, a
  // row below the 512 lines with the default width of 8, and a width of 500 cut to 128. A height
  // of 0 or none at all gives 1.
  struct Peek {
    const char *req;
    int w;
    std::string hex;
  } peeks[] = {
      {R"j({"cmd":"vram_peek","id":1,"x":640,"y":0,"w":2})j", 2, "14211422"},
      {R"j({"cmd":"vram_peek","id":1,"x":-1,"y":8,"w":10})j", 10, std::string(36, '0') + "1421"},
      {R"j({"cmd":"vram_peek","id":1,"x":1020,"y":0,"w":8})j", 8, ""},
      {R"j({"cmd":"vram_peek","id":1,"x":0,"y":600})j", 8, std::string(32, '0')},
      {R"j({"cmd":"vram_peek","id":1,"x":640,"y":0,"w":500,"h":0})j", 128, ""},
  };
  for (const Peek &p : peeks) {
    Value v = json(p.req);
    EXPECT_EQ(v["w"].num, p.w) << p.req;
    EXPECT_EQ(v["h"].num, 1) << p.req;
    // Four hex digits per pixel, so a width of 10 gives 40 characters.
    ASSERT_EQ(v["hex"].str.size(), (size_t)p.w * 4) << p.req;
    if (!p.hex.empty()) {
      EXPECT_EQ(v["hex"].str, p.hex) << p.req;
    }
  }
  // Columns 1020..1023 are inside VRAM, the next four outside.
  Value edge = json(R"j({"cmd":"vram_peek","id":2,"x":1020,"y":0,"w":8})j");
  // The first 16 characters are the four columns inside VRAM; the rest must read as zeros and not
  // wrap round to column 0.
  EXPECT_EQ(edge["hex"].str.substr(16), "0000000000000000");
  EXPECT_EQ(json(R"j({"cmd":"vram_peek","id":2,"x":640,"y":0,"w":500})j")["hex"].str.substr(0, 8), "14211422");

  Value a0 = json(R"j({"cmd":"a0_history","id":3})j");
  // One entry per upload, oldest first: the 16x16 texture, the 4x16 one, then the CLUT.
  ASSERT_EQ(a0["count"].num, 3);
  const Value &up = a0["uploads"].items[0];
  EXPECT_EQ(up["x"].num, 640);
  EXPECT_EQ(up["w"].num, 16);
  EXPECT_EQ(up["h"].num, 16);
  // A word carries two pixels with the left one in its low half, so 1421h followed by 1422h reads
  // as 14221421h. For the same reason 16 x 16 pixels make 128 words.
  EXPECT_EQ(up["fw0"].str, "0x14221421");
  EXPECT_EQ(up["words"].num, 128);
  EXPECT_EQ(up["stk"].items.size(), 10u);
  EXPECT_EQ(a0["uploads"].items[2]["y"].num, 480);

  Value ops = json(R"j({"cmd":"gpu_opcodes","id":4})j");
  EXPECT_EQ(ops["opcodes"]["0xA0"].num, 3);
  EXPECT_EQ(ops["opcodes"].find("0x00"), nullptr);  // never executed: not listed

  // The whole run is frame 0: its first packets are the drawing environment E3h, E4h, E5h.
  Value f = json(R"j({"cmd":"gpu_frame_dump","id":5,"frame":0,"count":3})j");
  ASSERT_EQ(f["count"].num, 3);
  EXPECT_EQ(f["entries"].items[0]["op"].str, "0xE3");
  EXPECT_EQ(f["entries"].items[1]["w"].items[0].str, "0xE407FFFF");  // 511 << 10 | 1023
  // A frame with no packets is a good answer with an empty list; only a request without a frame
  // number is an error.
  EXPECT_EQ(ask(R"j({"cmd":"gpu_frame_dump","id":6,"frame":12345})j"),
            "{\"id\":6,\"ok\":true,\"frame\":12345,\"count\":0,\"max_words\":12,\"entries\":[]}\n");
  EXPECT_EQ(ask(R"j({"cmd":"gpu_frame_dump","id":6})j"), "{\"id\":6,\"ok\":false,\"error\":\"missing frame\"}\n");

  // The display the scene set: GP1(06h) 260h..C60h, GP1(07h) 16..256.
  Value s = json(R"j({"cmd":"gpu_state","id":7})j");
  EXPECT_EQ(s["h_display"].items[0].num, 0x260);
  EXPECT_EQ(s["h_display"].items[1].num, 0xC60);
  EXPECT_EQ(s["v_display"].items[1].num, 256);
  EXPECT_EQ(s["depth"].num, 15);
  // The comparison covers order as well as names, so a field added to the gpu_state reply needs
  // its place in this list too.
  const std::vector<std::string> want = {
      "id", "ok", "display_x", "display_y", "width", "height", "screen_offset_y", "depth", "depth24",
      "disabled", "h_display", "v_display", "hres1", "hres2", "gpustat", "gp0_writes", "gp0_nop", "gp0_fill",
      "gp0_draw", "gp0_env", "gp0_copy", "draw_area", "draw_offset", "vertical_split", "ws"};
  EXPECT_EQ(keys(s), want);
  EXPECT_EQ(keys(s["ws"]).back(), "terrain_angle");
}

TEST_F(GpuCmds, MdecStateAfterOurProgramDecodesTwoBlocks) {
  // Read before the run, because the check below expects the program's two decodes on top of
  // whatever was already counted.
  const uint32_t before = mdec_get_decode_count();
  run_guest(-1);
  Value m = json(R"j({"cmd":"mdec_state","id":1})j");
  // The last command was the unsigned 8-bit decode 28000002h of one block.
  EXPECT_EQ(m["command"].str, "0x28000002");
  // This describes the last command alone, while mdec_decode_count below adds up both decodes.
  EXPECT_EQ(m["decode_blocks"].num, 1);
  EXPECT_EQ(m["busy"].num, 0);
  Value f = json(R"j({"cmd":"fmv_state","id":2})j");
  EXPECT_EQ(f["mdec_decode_count"].num, before + 2);
  // An unset path is reported as this text, so the field remains a string.
  EXPECT_EQ(f["config_path"].str, "(null)");
  EXPECT_EQ(f["pad1"].str.size(), 6u);
}

TEST_F(GpuCmds, Gp1DumpWalksAWrappedTraceBothWays) {
  // 524,298 records, record i of frame i: the trace keeps seqs 10 .. 524,297.
  on_emu([] {
    for (uint32_t i = 0; i < GP1_TRACE_SIZE + 10; ++i) {
      Gp1TraceRecord r{};
      // i stays below 2^24, so the OR never touches the 08h in the top byte, and the low bits give
      // back the sequence number: record 10 is 0800000Ah.
      r.val = 0x08000000u | i;
      r.frame = i;
      debug_test_append_gp1(&r);
    }
  });
  // first and last are the sequence numbers of the first and last entries listed. With newest set
  // the walk goes down from 524297. The frame range includes both ends, so 100 to 104 gives five
  // records in either direction, and a count of 0 is raised to 1.
  struct Case {
    const char *req;
    double first, last;
    size_t n;
  } cases[] = {
      {R"j({"cmd":"gp1_dump","id":1,"count":3})j", 10, 12, 3},
      {R"j({"cmd":"gp1_dump","id":1,"count":3,"newest":1})j", 524297, 524295, 3},
      {R"j({"cmd":"gp1_dump","id":1,"frame_lo":100,"frame_hi":104})j", 100, 104, 5},
      {R"j({"cmd":"gp1_dump","id":1,"frame_lo":100,"frame_hi":104,"newest":1})j", 104, 100, 5},
      {R"j({"cmd":"gp1_dump","id":1,"count":0})j", 10, 10, 1},
  };
  for (const Case &c : cases) {
    Value v = json(c.req);
    // total counts every record appended, available only those still kept: the ten oldest of the
    // 524,298 have been overwritten.
    EXPECT_EQ(v["total"].num, 524298) << c.req;
    EXPECT_EQ(v["available"].num, 524288) << c.req;
    // This must be fatal, since front() and back() below need a list that is not empty.
    ASSERT_EQ(v["entries"].items.size(), c.n) << c.req;
    EXPECT_EQ(v["emitted"].num, c.n) << c.req;
    EXPECT_EQ(v["entries"].items.front()["seq"].num, c.first) << c.req;
    EXPECT_EQ(v["entries"].items.back()["seq"].num, c.last) << c.req;
  }
  Value one = json(R"j({"cmd":"gp1_dump","id":2,"count":1})j");
  EXPECT_EQ(one["entries"].items[0]["val"].str, "0x0800000A");
  EXPECT_EQ(one["entries"].items[0]["frame"].num, 10);

  // Every record asked for: the text stops below the reply cap and still closes with "emitted".
  const std::string all = ask(R"j({"cmd":"gp1_dump","id":3,"count":524288})j");
  ASSERT_LT(all.size(), (size_t)DEBUG_REPLY_MAX);
  Value v;
  jsonlite::Parser p(all);
  ASSERT_TRUE(p.parse(&v)) << all.substr(all.size() - 200);
  // The lower bound guards against a reply cut off far too early, which the size check alone would
  // accept.
  EXPECT_GT(v["emitted"].num, 100000);
  EXPECT_EQ(v["emitted"].num, v["entries"].items.size());
  // The cut drops records from the end only, leaving no gaps: 100,001 entries starting at seq 10
  // would end at seq 100,010.
  EXPECT_EQ(v["entries"].items.back()["seq"].num, 10 + v["emitted"].num - 1);
}

TEST_F(GpuCmds, MdecTraceWindowOverTheKeptEvents) {
  on_emu([] {
    // Clearing first makes the sequence numbers start at 0, which the exact totals and the kind
    // worked out from each number rely on.
    mdec_debug_clear();
    for (uint32_t i = 0; i < 5000; ++i) {
      MdecTraceEntry e{};
      e.kind = 1 + i % 12;  // 12 is no kind
      e.value = i;
      mdec_debug_test_append(&e);
    }
  });
  // seq_lo and seq_hi are the bounds the reply must report, the upper one exclusive. Of 5000
  // events the last 4096 are kept, so the oldest is 904. With no bounds the window is the last
  // 256, from 4744; a low bound of 0 is raised to 904 and a high bound of 9999 lowered to 5000.
  // Reversed bounds come back unchanged with no entries.
  struct Case {
    const char *req;
    double seq_lo, seq_hi;
    size_t n;
  } cases[] = {
      {R"j({"cmd":"mdec_trace","id":1})j", 4744, 5000, 256},
      {R"j({"cmd":"mdec_trace","id":1,"seq_lo":"0","count":5000})j", 904, 5000, 4096},
      {R"j({"cmd":"mdec_trace","id":1,"seq_lo":"0x1000","seq_hi":"9999","count":10})j", 4096, 5000, 10},
      {R"j({"cmd":"mdec_trace","id":1,"seq_lo":"4990","seq_hi":"4980"})j", 4990, 4980, 0},
  };
  for (const Case &c : cases) {
    Value v = json(c.req);
    EXPECT_EQ(v["total"].num, 5000) << c.req;
    EXPECT_EQ(v["oldest"].num, 904) << c.req;
    EXPECT_EQ(v["seq_lo"].num, c.seq_lo) << c.req;
    EXPECT_EQ(v["seq_hi"].num, c.seq_hi) << c.req;
    ASSERT_EQ(v["entries"].items.size(), c.n) << c.req;
    EXPECT_EQ(v["emitted"].num, c.n) << c.req;
    if (c.n) {
      // A count smaller than the window keeps its start, so 4096 to 5000 with a count of 10 begins
      // at 4096.
      EXPECT_EQ(v["entries"].items[0]["seq"].num, c.seq_lo) << c.req;
    }
  }
  Value v = json(R"j({"cmd":"mdec_trace","id":2,"seq_lo":"4994","count":2})j");
  EXPECT_EQ(v["entries"].items[0]["kind"].str, "cmd_begin");  // 4994 % 12 = 2: kind 3
  v = json(R"j({"cmd":"mdec_trace","id":2,"seq_lo":"4991","count":2})j");
  EXPECT_EQ(v["entries"].items[0]["kind"].str, "unknown");  // 4991 % 12 = 11: kind 12
  // The next event, 4992, divides evenly by 12 and so has kind 1.
  EXPECT_EQ(v["entries"].items[1]["kind"].str, "reset");
  EXPECT_EQ(json(R"j({"cmd":"mdec_state","id":3})j")["trace_total"].num, 5000);
  EXPECT_EQ(ask(R"j({"cmd":"mdec_trace_clear","id":4})j"), "{\"id\":4,\"ok\":true}\n");
  EXPECT_EQ(json(R"j({"cmd":"mdec_trace","id":5})j")["total"].num, 0);
}

TEST_F(GpuCmds, WidescreenSettingsAndTheirErrors) {
  // The order of the margin rows matters: the second sends no m and reads back what the first set.
  // Any negative margin is stored as -1, and the last margin row leaves the setting off. The other
  // rows are refusals, each compared as whole text.
  struct Case {
    const char *req, *reply;
  } cases[] = {
      {R"j({"cmd":"ws_backdrop_margin","id":1,"m":-1})j", R"j({"id":1,"ok":true,"margin":-1,"mode":"whole-row"})j"},
      {R"j({"cmd":"ws_backdrop_margin","id":1})j", R"j({"id":1,"ok":true,"margin":-1,"mode":"whole-row"})j"},
      {R"j({"cmd":"ws_backdrop_margin","id":1,"m":-123456789})j", R"j({"id":1,"ok":true,"margin":-1,"mode":"whole-row"})j"},
      {R"j({"cmd":"ws_backdrop_margin","id":1,"m":6})j", R"j({"id":1,"ok":true,"margin":6,"mode":"widen-cols"})j"},
      {R"j({"cmd":"ws_backdrop_margin","id":1,"m":0})j", R"j({"id":1,"ok":true,"margin":0,"mode":"off"})j"},
      {R"j({"cmd":"ws_aspect","id":2,"num":4,"den":0})j", R"j({"id":2,"ok":false,"error":"need num>0 den>0 (4 3 = squash off)"})j"},
      {R"j({"cmd":"ws_aspect","id":2,"num":16,"den":2147483647})j", R"j({"id":2,"ok":false,"error":"den out of range (1..65535)"})j"},
      {R"j({"cmd":"ws_aspect","id":2,"num":65536,"den":9})j", R"j({"id":2,"ok":false,"error":"num out of range (1..65535)"})j"},
      {R"j({"cmd":"ws_hud_mode","id":3})j", R"j({"id":3,"ok":false,"error":"missing tag_rects (0|1)"})j"},
      {R"j({"cmd":"ws_margin","id":4,"value":-2})j", R"j({"id":4,"ok":false,"error":"missing value (>=0 to force, -1 to clear)"})j"},
      {R"j({"cmd":"ws_census","id":5,"start":3})j", R"j({"id":5,"ok":false,"error":"missing start/end (or action on|off)"})j"},
      {R"j({"cmd":"ws_aspect_cone_site","id":6})j", R"j({"id":6,"ok":false,"error":"missing address"})j"},
      {R"j({"cmd":"ws_aspect_cone_site","id":6,"address":"0x80012340"})j", R"j({"id":6,"ok":false,"error":"aspect-cone site not configured"})j"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.req), std::string(c.reply) + "\n") << c.req;

  // 16:9 narrows x by 3:4; 4:3 turns the squash off; a refused request leaves it as it was.
  auto adjust = [this] {
    int64_t x = 0;
    // Called on the emulation thread and carried out through x, so the value is the one the
    // machine itself would get after the last request.
    on_emu([&] { x = Ferrule::GTE::gte_ws_adjust_x(4000, 100); });
    return x;
  };
  EXPECT_EQ(ask(R"j({"cmd":"ws_aspect","id":7,"num":16,"den":9})j"), "{\"id\":7,\"ok\":true,\"num\":16,\"den\":9}\n");
  // The factor is (4/3) / (16/9) = 3/4, so 4000 becomes 3000.
  EXPECT_EQ(adjust(), 3000);
  ask(R"j({"cmd":"ws_aspect","id":8,"num":16,"den":0})j");
  EXPECT_EQ(adjust(), 3000);
  ask(R"j({"cmd":"ws_aspect","id":9,"num":4,"den":3})j");
  EXPECT_EQ(adjust(), 4000);

  EXPECT_EQ(json(R"j({"cmd":"ws_census","id":10,"action":"on"})j")["on"].num, 1);
  EXPECT_EQ(json(R"j({"cmd":"ws_census","id":10,"action":"off"})j")["on"].num, 0);
  EXPECT_EQ(keys(json(R"j({"cmd":"ws_census","id":10,"action":"on"})j")),
            (std::vector<std::string>{"id", "ok", "on", "seq"}));
  on_emu([] { gpu_ws_census_set(0); });

  Value st = json(R"j({"cmd":"ws_backdrop_stretch","id":11,"pct":40,"thresh":-1})j");
  EXPECT_EQ(st["pct"].num, 40);
  // The threshold of -1 is not stored as such; the reply shows 24.
  EXPECT_EQ(st["thresh"].num, 24);
  EXPECT_EQ(st["dbg"]["src_lo"].str.size(), 8u);
  Value d = json(R"j({"cmd":"ws_dbg_stretch","id":12,"mode":2,"lo":"0x80123456","clut":"0x12345"})j");
  // The address loses its segment bits and the CLUT value keeps its low 16 bits, so 12345h becomes
  // 2345h.
  EXPECT_EQ(d["lo"].str, "00123456");
  EXPECT_EQ(d["clut"].str, "2345");
  EXPECT_EQ(d["on"].num, 1);
  // These globals would carry over into later tests, so they go back to zero, as does the stretch
  // percentage below.
  on_emu([] {
    g_dbg_mode = 0;
    g_dbg_lo = 0;
    g_dbg_clut = 0;
  });
  ask(R"j({"cmd":"ws_backdrop_stretch","id":13,"pct":0})j");
}

TEST_F(GpuCmds, CensusFileNamesStayInTheirFolder) {
  ask(R"j({"cmd":"ws_census","id":1,"action":"on"})j");
  // A slash, a leading dot, the parent folder and a backslash: each gets the same reply as a file
  // that cannot be opened.
  const char *refused[] = {"a/b.csv", ".hidden.csv", "..", "x\\y.csv"};
  for (const char *name : refused) {
    const std::string req = std::string(R"j({"cmd":"ws_census","id":2,"start":0,"end":9,"out":")j") + name + "\"}";
    EXPECT_EQ(ask(req), "{\"id\":2,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n") << name;
  }
  // An overlong name must be refused as a whole and not shortened into a name that opens.
  const std::string longname(300, 'c');
  EXPECT_EQ(ask(std::string(R"j({"cmd":"ws_census","id":2,"start":0,"end":9,"out":")j") + longname + "\"}"),
            "{\"id\":2,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n");
  ask(R"j({"cmd":"ws_census","id":3,"action":"off"})j");
  size_t files = 0;
  // The server's token file is the one file allowed here. This test does not call run_guest, so no
  // bios.rom is in the folder either.
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir_.file("")))
    if (e.is_regular_file() && e.path().filename() != "psx_debug_token") ++files;
  EXPECT_EQ(files, 0u);
}

// Geometry correction moves precise tracking; the texture setting is applied again after it as
// it stands, so a request without "texture" never switches perspective texturing.
TEST_F(GpuCmds, PgxpGeometryAloneReappliesTheTextureSetting) {
  // Both settings start off, so that each change of "enabled" below comes from the request just
  // sent.
  on_emu([] {
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
  });
  EXPECT_EQ(json(R"j({"cmd":"pgxp","id":1})j")["enabled"].num, 0);
  Value v = json(R"j({"cmd":"pgxp","id":2,"geometry":1})j");
  EXPECT_EQ(v["enabled"].num, 1);
  // Starts at -1, so a 0 can only have come from the emulation thread.
  int tex = -1;
  on_emu([&] { tex = gpu_texture_correction_enabled(); });
  EXPECT_EQ(tex, 0);
  v = json(R"j({"cmd":"pgxp","id":3,"texture":1,"geometry":0})j");
  EXPECT_EQ(v["enabled"].num, 1);  // texturing keeps it
  v = json(R"j({"cmd":"pgxp","id":4,"texture":0})j");
  // Geometry went off in the request before, so turning texture off removes the last user of
  // precise tracking.
  EXPECT_EQ(v["enabled"].num, 0);
  EXPECT_EQ(json(R"j({"cmd":"pgxp","id":5,"tolerance":"0.25"})j")["tolerance"].num, 0.25);
  // Text that is not a number leaves the tolerance alone. 0.25 is exact in binary, so comparing
  // for equality works.
  EXPECT_EQ(json(R"j({"cmd":"pgxp","id":6,"tolerance":"abc"})j")["tolerance"].num, 0.25);
  EXPECT_EQ(json(R"j({"cmd":"geom_correction","id":7})j")["geometry_correction"].num, 0);
}

}  // namespace
