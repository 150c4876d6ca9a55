// The whole command table: every name the server answers, each once, the four pairs that share a
// handler, and every command answering one JSON value (synth_recurse nothing) on a machine just
// started with the software renderer. The names come in with the command files; while some are
// still missing the completeness check is skipped and says which.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "render/gpu_render_backend.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/served.h"

namespace {

const char *const kNames[] = {
    // session, frames, memory and registers
    "ping", "frame", "frame_fingerprint", "record_frame", "record_frame_dump", "record_reads_dump",
    "get_registers", "read_ram", "dump_ram", "write_ram", "mem_words", "synth_recurse", "savestate",
    "savestate_status", "pause", "continue", "step", "run_to_frame", "history", "get_frame", "frame_range",
    "frame_timeseries", "first_failure", "read_frame_ram", "set_snapshot", "get_snapshots", "quit",
    // CPU, BIOS, threads and dispatch traces
    "kernel_bless", "restore_trace", "restore_trace_window", "restore_trace_clear", "thread_trace",
    "thread_trace_clear", "thread_ctx_ring", "fntrace_arm", "fntrace_arm_clear", "fntrace_armed",
    "fntrace_clear", "fntrace_dump", "unknown_dispatch_log", "bioscall_dump", "bios_info", "hle_dump",
    "sp_ring", "disp_ring", "dispatch_stats", "dispatch_check", "dispatch_tail", "fn_filter", "fn_disable",
    "fn_clear", "fn_stats", "fn_entry_dump", "fn_entry_tail", "fn_exit_dump",
    // write traces and watchpoints
    "watch", "unwatch", "wtrace_arm", "wtrace_disarm", "wtrace_disarm_all", "wtrace_reset", "wtrace_ranges",
    "wtrace_dump", "wtrace_stats", "wtrace_boot_dump", "wtrace_boot_summary", "wtrace_boot_stats",
    "wtrace_boot_reset", "wtrace_all_dump", "wtrace_all_stats", "wtrace_all_reset", "wtrace_trans_dump",
    "wtrace_trans_stats", "wtrace_trans_reset", "call_focus_dump", "call_focus_stats", "call_focus_reset",
    "wtrace_range", "wtrace_add", "wtrace_del", "wtrace_clear",
    // read, MMIO, register, cycle and PC probes
    "sreg_trace_dump", "sreg_trace_find", "sreg_trace_stats", "sreg_trace_clear", "probe_trace",
    "probe_clear", "cyc_watch", "cyc_watch_dump", "cyc_watch_clear", "pc_probe_arm", "pc_probe_dump",
    "pc_probe_clear", "mmio_dump", "mmio_clear", "rtrace_dump", "rtrace_clear", "rtrace_arm", "rtrace_ranges",
    "rtrace_stats",
    // GPU state, geometry, widescreen and MDEC
    "gpu_state", "geom_correction", "pgxp", "ws_aspect_cone_site", "ws_margin", "ws_hud_mode", "ws_aspect",
    "ws_nw", "ws_backdrop_ring", "ws_ui_groups", "ws_backdrop_margin", "ws_backdrop_stretch",
    "ws_dbg_stretch", "ws_far_threshold", "ws_dome", "ws_dome_probe", "ws_census", "zol6_freshfix",
    "vram_peek", "gp1_dump", "mdec_state", "mdec_trace", "fmv_state", "mdec_trace_clear", "gpu_opcodes",
    "gpu_ring_stats", "gpu_frame_dump", "a0_history", "c0_history", "capture_quads", "get_quads",
    // RAM code interpreter, breaks and watches
    "lockstep", "lockstep_func", "xprobe", "xprobe_arm", "xprobe_watch", "dirty_ram_stats",
    "dirty_ram_unsupported", "dirty_block_log", "dirty_flow_log", "dirty_insn_log", "dirty_insn_dump_file",
    "dirty_block_dump_file", "capture_freeze", "dirty_break_range", "dirty_break_clear", "dirty_break_state",
    "dirty_insn_gate", "insn_freeze", "insn_freeze_status", "insn_freeze_target", "s3_smear_watch",
    "callret_watch", "insn_freeze_snapshot", "ra_load_watch",
    // CD-ROM, sound and audio
    "data_shards", "vsync_query_hle", "warm_cd_route", "cdrom_state", "cdrom_sector_dump",
    "cdrom_sector_history", "cdrom_sector_history_clear", "cdrom_command_history",
    "cdrom_command_history_clear", "cdrom_trace_dump", "cdrom_trace_clear", "spu_status", "spu_voices",
    "spu_ram", "spu_events", "spu_events_reset", "audio_stats", "audio_wav", "audio_events",
    "cdrom_timing_dump", "cd_read_log", "cdrom_instant_rate", "cd_overwrite", "cdrom_bursts", "cdrom_timing",
    "turbo_loads", "turbo_audio_sink", "load_transitions",
    // controller port, memory cards and input
    "sio_state", "mc_status", "card_buffer_dump", "sio_arm_audit", "sio_burst_stats", "pace_state",
    "chain_trace", "sio_trace", "sio_trace_window", "sio_pc_trace", "sio_pc_window", "sio_ctrl_reg_trace",
    "sio_ctrl_reg_window", "sio_ctrl_reg_clear", "card_trace_dump", "card_txn_dump", "card_read_summary",
    "card_read_summary_reset", "card_data_writes", "card_data_writes_reset", "sio_irq_dump", "sio_irq_window",
    "evcb_snapshot", "evcb_walk_dump", "evcb_walk_stats", "imask_trace", "card_handoff", "set_input", "press",
    "pad_status", "clear_input", "input_route_clear", "input_route_append", "input_route_start",
    "input_route_stop", "input_route_status", "card_mgr_trace", "card_mgr_clear", "turbo", "turbo_state",
    // profiles and diagnostics
    "phase_profile", "starv_ring", "phase_hot", "idle_skip", "xlate", "latency", "game_options",
    "stack_profile", "ce_profile", "freeze_check",
    // interrupts, timers, DMA, GTE and hardware traces
    "parity_dump", "parity_ctl", "devtrace_dump", "devtrace_ctl", "irq_state", "vblank_rate",
    "cycles_to_next_event", "timers_state", "dma_state", "dma_trace_dump", "dma_trace_clear",
    "dma_cdrom_history", "d44_ring", "irqctx_ring", "gte_state", "gte_ring_dump", "gte_intpl_dump",
    "gte_frame_stats", "gte_latch_dump", "event_ring_dump", "event_ring_tail", "event_ring_clear",
    // renderer diagnostics and screenshots
    "vk_perf", "gl_coh_ring", "gl_present_ring", "present_ring", "frame_perf", "gl_ws_ablate", "gl_interp",
    "gl_wide_fast", "gl_fbo_peek", "gl_vram_diff", "screenshot", "screenshot_file", "screenshot_hires",
    "present_shot", "present_shot_seq", "display_ring_get", "display_ring_aux", "display_ring_stats",
    "dump_buffer", "wide_full", "wide_shot",
    // overlay loader and autocompile
    "overlay_dump", "overlay_loader_status", "overlay_candidates", "overlay_native_ring",
    "overlay_irq_suppress_on", "overlay_irq_suppress_off", "overlay_irq_ratelimit",
    "overlay_native_event_granularity", "overlay_diff_on", "overlay_diff_off", "overlay_shadow_dump",
    "overlay_shadow_detail", "overlay_fp_dump", "overlay_native_on", "overlay_native_off",
    "overlay_native_block", "overlay_cps_probe", "overlay_capture_dump", "autocompile_status",
    "autocompile_run", "overlay_rescan",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::vector<const DebugCommand *> table() {
  std::vector<const DebugCommand *> rows(debug_server_command_list(nullptr, 0));
  debug_server_command_list(rows.data(), rows.size());
  return rows;
}

TEST(CommandTable, NamesAreUniqueAndAllKnown) {
  static_assert(kNameCount == 297, "the command list");
  const std::set<std::string> known(kNames, kNames + kNameCount);
  ASSERT_EQ(known.size(), kNameCount);
  std::set<std::string> seen;
  for (const DebugCommand *c : table()) {
    ASSERT_NE(c->handler, nullptr) << c->name;
    EXPECT_TRUE(seen.insert(c->name).second) << c->name << " twice";
    EXPECT_TRUE(known.count(c->name)) << c->name << " is not a command";
    EXPECT_EQ(debug_server_find_command(c->name), c->handler) << c->name;
  }
  EXPECT_EQ(debug_server_find_command("no_such_command"), nullptr);
}

TEST(CommandTable, FourPairsShareAHandler) {
  const std::pair<const char *, const char *> pairs[] = {
      {"read_ram", "dump_ram"}, {"wtrace_arm", "wtrace_add"}, {"wtrace_disarm", "wtrace_del"}, {"wtrace_reset", "wtrace_clear"}};
  for (const auto &[a, b] : pairs) {
    ASSERT_NE(debug_server_find_command(a), nullptr) << a;
    EXPECT_EQ(debug_server_find_command(a), debug_server_find_command(b)) << a << " / " << b;
  }
  // No other two rows share one.
  std::set<DebugCommandFn> handlers;
  size_t rows = 0;
  for (const DebugCommand *c : table()) {
    handlers.insert(c->handler);
    ++rows;
  }
  EXPECT_EQ(rows - handlers.size(), 4u);
}

TEST(CommandTable, HoldsEveryCommand) {
  std::string missing;
  for (const char *n : kNames)
    if (!debug_server_find_command(n)) missing += std::string(missing.empty() ? "" : " ") + n;
  const size_t rows = table().size();
  if (!missing.empty()) GTEST_SKIP() << rows << " of " << kNameCount << " commands; missing: " << missing;
  EXPECT_EQ(rows, kNameCount);
}

class FreshMachine : public Served {
 protected:
  void SetUp() override {
    Served::SetUp();
    on_emu([] {
      gr_set_backend(GPU_RENDER_SOFTWARE);
      gr_set_scale(1);
      gpu_init();
    });
  }
};

TEST_F(FreshMachine, EveryCommandAnswersOneJsonLine) {
  for (const DebugCommand *c : table()) {
    const std::string name = c->name;
    if (name == "quit") continue;  // ends the process
    const std::string reply = ask("{\"cmd\":\"" + name + "\",\"id\":7}");
    if (name == "synth_recurse") {
      EXPECT_EQ(reply, "") << name;
      continue;
    }
    // One JSON value: a command that streams its list writes it over several lines, and a text
    // that ends in its own newline leaves an empty line after it.
    std::string line;
    for (char ch : reply)
      if (ch != '\n') line += ch;
    ASSERT_FALSE(reply.empty()) << name;
    EXPECT_EQ(reply.back(), '\n') << name;
    jsonlite::Value v;
    jsonlite::Parser p(line);
    ASSERT_TRUE(p.parse(&v)) << name << ": " << p.error() << " in " << line.substr(0, 300);
    // The quoted word ping is answered by the io thread itself, with id 0.
    EXPECT_EQ(v["id"].num, name == "ping" ? 0 : 7) << name << ": " << line.substr(0, 200);
    EXPECT_EQ(v["ok"].type, jsonlite::Value::Bool) << name;
    // A failure names itself under "error", or under "err" for the audio commands' allocation,
    // missing-path and WAV-dump failures.
    if (!v["ok"].b) {
      const bool err_key = v["error"].type != jsonlite::Value::String;
      EXPECT_EQ((err_key ? v["err"] : v["error"]).type, jsonlite::Value::String) << name;
    }
  }
}

// Every number a command reads, at the ends of its range and past them: each command still
// answers one JSON value (and the sanitizer build finds no overflow, no read past a buffer).
TEST_F(FreshMachine, EveryCommandTakesEveryNumberAtItsExtremes) {
  static const char *const kKeys[] = {
      "action", "addr", "addr_hi", "addr_lo", "address", "after", "arm", "base_x", "before", "buttons",
      "byte_seq", "changed_only", "clear", "clut", "count", "cpu_mode", "current_tcb", "cyc_hi", "cyc_lo",
      "den", "disarm", "enable", "enabled", "end", "excl", "extra", "fn", "frame", "frame_hi", "frame_lo",
      "frame_min", "frame_trip", "frames", "func", "func_hi", "func_lo", "geometry", "h", "hi", "horizon",
      "index", "kind", "lazy", "lba", "lba_hi", "lba_lo", "len", "lo", "lumen_intro", "m", "max_addrs",
      "max_entries", "mode", "n", "newest", "nth", "num", "offset", "on", "only_b7c", "op", "pc", "pc_hi",
      "pc_lo", "pcs", "pct", "raw", "record_only", "reset", "route", "seq", "seq_hi", "seq_lo", "set", "since",
      "slot", "src", "start", "stk_kb", "sub", "t", "table", "tag_rects", "tail", "tap", "target", "target_hi",
      "target_lo", "target_tcb", "targets", "tcb", "texture", "thr", "thresh", "tolerance", "top",
      "transitions", "val", "validate", "value", "w", "warmup", "window", "x", "y", "yield_only", "zero"};
  static const char *const kValues[] = {"2147483647", "-2147483648", "4294967295", "-1", "0",
                                        "\"0xFFFFFFFF\"", "\"0x80000000\"", "99999999999999999999"};
  // Commands that hold the emulation thread until the machine runs on, or end the process.
  static const std::set<std::string> kSkip = {"quit", "run_to_frame", "step", "pause", "capture_freeze",
                                              "insn_freeze"};
  // Each value for every key, and for every other key with a small one between (ranges whose
  // one end is ordinary and the other extreme). The sanitizer build stops on an overflow.
  std::vector<std::string> rows;
  for (const char *value : kValues)
    for (const char *other : {value, "1"})
      for (int parity : {0, 1}) {
        if (other == value && parity) continue;
        std::string members;
        int k = 0;
        for (const char *key : kKeys) members += std::string(",\"") + key + "\":" + ((k++ & 1) == parity ? value : other);
        rows.push_back(members);
      }
  for (const std::string &members : rows) {
    const std::string value = members.substr(0, 60);
    for (const DebugCommand *c : table()) {
      const std::string name = c->name;
      if (kSkip.count(name) || name == "synth_recurse") continue;
      const std::string reply = ask("{\"cmd\":\"" + name + "\",\"id\":7" + members + "}");
      std::string line;
      for (char ch : reply)
        if (ch != '\n') line += ch;
      jsonlite::Value v;
      jsonlite::Parser p(line);
      EXPECT_TRUE(p.parse(&v)) << name << " " << value << ": " << p.error() << " in " << line.substr(0, 300);
    }
  }
}

}  // namespace
