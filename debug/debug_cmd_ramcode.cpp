// The debug server's RAM-code interpreter commands: the lockstep checkers and the cross-mode
// probe, the interpreter's counters and logs with their dump files, and the one-shot watches (the
// break window, the instruction-log freeze, the call/return window and the register watches);
// and the per-block hook that records the cycle watch and the break window.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "debug/debug_reply_buf.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "debug/diag_frame.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/dirty_ram_diag.h"
#include "ramcode/interp_calls.h"
#include "ramcode/lockstep.h"

using namespace debugtext;

extern "C" {
// These globals have C linkage and start at zero. The handlers below arm, clear and report the
// watches; no code here fills in a flow record or a snapshot. Zero is a meaningful resting state:
// a sequence of 0 reads as an empty log, equal smear bounds read as unarmed, and a freeze frame of
// 0 reads as not frozen.
DirtyRamFlowLogEntry g_dirty_ram_flow_log;
uint64_t g_dirty_ram_flow_log_seq;
uint32_t g_insn_freeze_on_target;
int32_t g_freeze_snap_valid;
uint32_t g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_freeze_snap_gpr[32];
uint32_t g_insn_gate_lo, g_insn_gate_hi;
uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
int32_t g_s3_smear_valid;
uint32_t g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
uint32_t g_ra_load_watch;
int32_t g_ra_load_snap_valid;
uint32_t g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr,
    g_ra_load_snap_gpr[32];
uint32_t g_capture_freeze_frame;
}

namespace {

// Indexed by MIPS register number, so the order must match CPUState's gpr array: entry 4 is a0, 29
// is sp and 31 is ra, the same indexes the block hook at the end reads directly.
const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// The break window on interpreted block entries (one-shot) and its snapshot.
bool s_dirty_break_active;
// Half-open window: lo is inside it and hi is not.
uint32_t s_dirty_break_lo, s_dirty_break_hi;
// Runs on across arms, since neither arming nor clearing resets it. Each arm can add at most one
// hit, because the hook disarms the window when it matches.
uint64_t s_dirty_break_hits;
// Registers and frame of the last hit. Arming zeroes them, while clearing leaves them readable.
uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2,
    s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame;

// The failure line with the reply's own line break.
void error_nl(int id, const char *text) {
  // The text goes into the JSON string without escaping, so callers must pass plain words with no
  // quotes or backslashes.
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id, text);
}

// Adds a complete object with no comma on either side. The caller must end its own fields with a
// comma first, as the freeze snapshot and the ra load watch do.
void add_regs(Buf &o, const uint32_t *gpr) {
  o.add("\"regs\":{");
  for (int i = 0; i < 32; ++i) o.add("%s\"%s\":\"0x%08X\"", sep(i == 0), kRegNames[i], gpr[i]);
  o.add("}");
}

// ---- lockstep checkers and the cross-mode probe ----------------------------------------------------

void lockstep_common(int id, const char *line, bool func) {
  // Here -1 stands for an absent key, and a negative value is handled the same way. The window
  // changes when both bounds are present; a request with neither bound nor record_only just
  // reports.
  const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
  const int record_only = json_get_int(line, "record_only", -1);
  if (record_only >= 0) (func ? ls_func_set_record_only : ls_set_record_only)(record_only);
  if (lo >= 0 && hi >= 0) (func ? ls_func_set_window : ls_set_window)((uint32_t)lo, (uint32_t)hi);
  // The per-function report gets twice the room of the plain one; the same size is passed to the
  // getter and used to place the terminator below.
  const int32_t size = func ? 8192 : 4096;
  Buf j((size_t)size);
  if (!j.ok()) return debug_server_send_error(id, "oom");
  const int32_t n = (func ? ls_get_func_json : ls_get_diverge_json)(j.b, size);
  // Places the terminator for each outcome: at n when the text fits, at the last byte when n
  // reaches or exceeds the size, and at 0 when n is zero or negative. With size 4096, n = 5000
  // terminates at 4095. An empty result is then sent as null so that the reply stays valid JSON.
  j.b[n > 0 && n < size ? n : n >= size ? size - 1 : 0] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, func ? "lockstep_func" : "lockstep",
                        j.b[0] ? j.b : "null");
}

void handle_lockstep(int id, const char *line) { lockstep_common(id, line, false); }
void handle_lockstep_func(int id, const char *line) { lockstep_common(id, line, true); }

void handle_xprobe(int id, const char *) {
  // Static because 56000 bytes is a lot for a stack frame. Calls therefore share one buffer, and
  // the handler must not be entered again before its reply has been formatted.
  static char buf[56000];
  const int n = dirty_ram_xprobe_json(buf, (int)sizeof buf);
  // The same three-way terminator rule as in lockstep_common, with null standing in for an empty
  // report.
  buf[n > 0 && n < (int)sizeof buf ? n : n >= (int)sizeof buf ? (int)sizeof buf - 1 : 0] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, buf[0] ? buf : "null");
}

void handle_xprobe_arm(int id, const char *line) {
  const int frame_trip = json_get_int(line, "frame_trip", 0), stk_kb = json_get_int(line, "stk_kb", 0);
  const int warmup = json_get_int(line, "warmup", 0);
  // Absent arguments arrive as 0, and the reply echoes the values parsed from the request rather
  // than state read back from the probe.
  dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                        stk_kb, warmup);
}

void handle_xprobe_watch(int id, const char *line) {
  char targets[512];
  // Without targets the watch set is left alone, so the same command also serves as a query.
  if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
  const int32_t count = dirty_ram_xprobe_watch_count();
  // An address takes up to 13 bytes with its quotes and comma. The loop stops once 744 bytes are
  // used, so an entry begun at 743 ends at 756 and the closing bracket still fits in 768. The list
  // can thus be shorter than count, which reports the full number.
  Buf w(768);
  if (!w.ok()) return debug_server_send_error(id, "oom");
  w.add("[");
  uint32_t addr = 0;
  for (int32_t i = 0; i < count && w.len < 744 && dirty_ram_xprobe_watch_get(i, &addr); ++i)
    w.add("%s\"0x%08X\"", sep(i == 0), addr);
  w.add("]");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":%s%s}", id, count, w.b,
                        count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                                     "regardless of what the game calls; pass targets=0x... to watch\""
                                   : "");
}

// ---- interpreter counters and logs -----------------------------------------------------------------

void handle_dirty_ram_stats(int id, const char *) {
  // One fixed buffer holds the whole reply, so the variable-length lists each check the length
  // used so far. A list that is cut short is not marked as such in the reply.
  Buf o(32768);
  if (!o.ok()) return error_nl(id, "oom");
  o.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
        "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
        id, (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
        (unsigned long long)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
  bool first = true;
  // Stopping past 30719 bytes keeps most of the last 2 KB for the bitmaps and text counters that
  // follow. Entries come in table order, not by hit count, so a full buffer drops the later slots
  // whatever their counts.
  for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE && o.len <= 30719; ++i) {
    const DirtyRamPcEntry &e = g_dirty_ram_pc_table[i];
    // Slots with no address or no dispatches are skipped. That is why the separator depends on a
    // flag rather than on i == 0: the first slot printed may be well into the table.
    if (!e.pc || !e.dispatches) continue;
    o.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu}", sep(first), e.pc,
          (unsigned long long)e.dispatches, (unsigned long long)e.insns, (unsigned long long)e.unchained);
    first = false;
  }
  o.add("],\"dirty_bitmap_words\":[");
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  for (uint32_t i = 0; i < words && o.len <= 32703; ++i) o.add("%s\"0x%08X\"", sep(i == 0), dirty_ram_get_bitmap_word(i));
  uint64_t mism = 0;
  // Value-initialised, so the last-mismatch fields print as zeros if the call leaves them
  // unfilled.
  TextExactMismatch last{};
  dirty_ram_text_exact_mismatch_stats(&mism, &last);
  o.add("],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
        "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
        "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
        (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
        (unsigned long long)mism, last.range_lo, last.range_len, last.mismatch_addr, last.live, last.ref);
  // This list and the next print 16 words each, unlike the dirty bitmap above, whose word count is
  // asked for at run time.
  for (uint32_t i = 0; i < 16 && o.len < 32704; ++i)
    o.add("%s\"0x%08X\"", sep(i == 0), dirty_ram_text_modified_bitmap_word(i));
  o.add("],\"text_diverged_bitmap_words\":[");
  for (uint32_t i = 0; i < 16 && o.len < 32704; ++i)
    o.add("%s\"0x%08X\"", sep(i == 0), dirty_ram_text_diverged_bitmap_word(i));
  o.add("]}\n");
  debug_server_send_line(o.b);
}

void handle_dirty_ram_unsupported(int id, const char *) {
  // Reports the total counters next to the details of the latest unsupported case. The reason
  // pointer may still be null, and passing null to %s is undefined, so an empty string takes its
  // place.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                        "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                        id, (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_unsupported_midblock,
                        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                        g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
                        g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn,
                        g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
}

// The records, each in the form of the replies (file: the shorter forms of the dump files).
void block_record(Buf &o, const DirtyRamBlockLogEntry &e, bool file) {
  // Both branches write the same twelve fields and differ only in where sp stands: after t2 in the
  // file, before t0 in the reply. The t2 field is a literal 0 in both, not a recorded register
  // value.
  if (file)
    o.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, 0u, e.sp, e.frame);
  else
    o.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}",
          (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.t0, e.t1, 0u, e.frame);
}

// Leaves the object open after t2 so that the reply form can add its extra fields; the last add
// closes it for both forms.
void insn_record(Buf &o, const DirtyRamInsnLogEntry &e, bool file) {
  o.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
        "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
        "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
        (unsigned long long)e.seq, e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra, e.v0, e.v1,
        e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2);
  // The log keeps no at, k0, k1 or task words: they read 0.
  if (!file)
    o.add(",\"at\":\"0x00000000\",\"k0\":\"0x00000000\",\"k1\":\"0x00000000\",\"current_tcb\":\"0x00000000\","
          "\"task_ptr\":\"0x00000000\",\"task_mode\":\"0x00000000\",\"task_submode\":\"0x00000000\"");
  // The optional block begins with a comma and ends without one, so this tail joins correctly
  // whether or not that block was written.
  o.add(",\"frame\":%u,\"transferred\":%u}", e.frame, (unsigned)e.transferred);
}

// Has a single form, as the flow log is served by a reply handler here and has no dump-file
// command.
void flow_record(Buf &o, const DirtyRamFlowLogEntry &e) {
  o.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
        (unsigned long long)e.seq, e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.frame);
}

// Gives the caller's default when the key is absent or cannot be parsed. Passing the current value
// as the default turns a missing key into "leave unchanged", which the gate and freeze-target
// commands rely on.
uint32_t addr_or(const char *line, const char *key, uint32_t def) {
  uint32_t v = def;
  return debug_get_addr(line, key, &v) ? v : def;
}

// The block and flow logs: the most recent record when its target lies in [target_lo, target_hi).
void target_log(int id, const char *line, size_t bytes, uint64_t seq, uint32_t target,
                void (*record)(Buf &o, bool)) {
  // The defaults cover all addresses except 0xFFFFFFFF itself, because the upper bound is
  // exclusive.
  const uint32_t lo = addr_or(line, "target_lo", 0), hi = addr_or(line, "target_hi", 0xFFFFFFFFu);
  Buf o(bytes);
  if (!o.ok()) return error_nl(id, "oom");
  o.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
        "\"entries\":[",
        id, (unsigned long long)seq, seq > 0 ? 1 : 0, lo, hi);
  // The log is a single record, so available and emitted are 0 or 1 while total is the running
  // sequence count. With seq 500 and a target of 0x80012000, a window of 0x80012000 to 0x80013000
  // emits the record; a window ending at 0x80012000 gives available 1 and emitted 0.
  const bool emit = seq > 0 && target >= lo && target < hi;
  if (emit) record(o, false);
  o.add("],\"emitted\":%d}\n", emit ? 1 : 0);
  debug_server_send_line(o.b);
}

void handle_dirty_block_log(int id, const char *line) {
  // The lambda captures nothing, which lets it convert to the plain function pointer target_log
  // takes; it reads the record from the global instead.
  target_log(id, line, 4u << 20, g_dirty_ram_block_log_seq, g_dirty_ram_block_log.target,
             [](Buf &o, bool file) { block_record(o, g_dirty_ram_block_log, file); });
}

void handle_dirty_flow_log(int id, const char *line) {
  target_log(id, line, 2u << 20, g_dirty_ram_flow_log_seq, g_dirty_ram_flow_log.target,
             [](Buf &o, bool) { flow_record(o, g_dirty_ram_flow_log); });
}

void handle_dirty_insn_log(int id, const char *line) {
  const uint32_t lo = addr_or(line, "pc_lo", 0), hi = addr_or(line, "pc_hi", 0xFFFFFFFFu);
  const bool changed_only = json_get_int(line, "changed_only", 0) != 0;
  Buf o(16u << 20);
  if (!o.ok()) return error_nl(id, "oom");
  // One copy of the sequence feeds total, available and the emit test, so the three agree within a
  // reply. The record itself is a reference to the live global.
  const uint64_t seq = g_dirty_ram_insn_log_seq;
  const DirtyRamInsnLogEntry &e = g_dirty_ram_insn_log;
  o.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
        "\"changed_only\":%d,\"entries\":[",
        id, (unsigned long long)seq, seq > 0 ? 1 : 0, lo, hi, changed_only ? 1 : 0);
  // With changed_only set, a record passes only if the instruction altered s0; no other register
  // is compared. The pc window is half-open, like the target window of the other logs.
  const bool emit = seq > 0 && e.pc >= lo && e.pc < hi && (!changed_only || e.before_s0 != e.after_s0);
  if (emit) insn_record(o, e, false);
  o.add("],\"emitted\":%d}\n", emit ? 1 : 0);
  debug_server_send_line(o.b);
}

// A log's file: a JSON array of its most recent record (none before the first).
void dump_file(int id, const char *line, const char *def, bool has, void (*record)(Buf &o)) {
  char path[512];
  // The default name is copied in first, so that a request without a path still has a name to
  // write to.
  std::snprintf(path, sizeof path, "%s", def);
  json_get_str(line, "path", path, sizeof path);
  Buf o(4096);
  // The name is checked before anything is written. A failed allocation and a refused name give
  // the same "open failed" error as a failed write.
  if (!o.ok() || !debug_file_name_ok(path)) return error_nl(id, "open failed");
  o.add("[");
  // With no record yet, the file is still written and holds an empty array, and the reply gives
  // entries as 0.
  if (has) record(o);
  o.add("]\n");
  if (!debug_write_file(path, o.b, o.len)) return error_nl(id, "open failed");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, path, has ? 1 : 0);
}

void handle_dirty_insn_dump_file(int id, const char *line) {
  // Passing true selects the file form, which omits the constant-zero register and task fields of
  // the reply.
  dump_file(id, line, "dirty_insn_log.json", g_dirty_ram_insn_log_seq > 0,
            [](Buf &o) { insn_record(o, g_dirty_ram_insn_log, true); });
}

void handle_dirty_block_dump_file(int id, const char *line) {
  dump_file(id, line, "dirty_block_log.json", g_dirty_ram_block_log_seq > 0,
            [](Buf &o) { block_record(o, g_dirty_ram_block_log, true); });
}

// ---- breaks, freezes and watches ---------------------------------------------------------------------

void handle_capture_freeze(int id, const char *line) {
  const int frame = json_get_int(line, "frame", -1);
  // A missing or negative frame makes this a query. Frame 0 is accepted and switches the freeze
  // off, since 0 reads as not frozen below.
  if (frame >= 0) g_capture_freeze_frame = (uint32_t)frame;
  const uint64_t cur = s_frame_count;
  const uint32_t ff = g_capture_freeze_frame;
  // The frozen flag is worked out here from the two frame numbers: with freeze_frame 300 it is 0
  // at frame 299 and 1 from frame 300 onwards.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%llu,\"frozen\":%d}", id, ff,
                        (unsigned long long)cur, ff != 0 && ff <= cur ? 1 : 0);
}

void handle_dirty_break_range(int id, const char *line) {
  uint32_t lo = 0, hi = 0;
  if (!debug_get_addr(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_get_addr(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  // All checks come before the first write, so a rejected request leaves the earlier window, its
  // snapshot and its armed state as they were. An empty range (lo equal to hi) is refused too.
  if (lo >= hi) return debug_server_send_error(id, "invalid range");
  s_dirty_break_lo = lo;
  s_dirty_break_hi = hi;
  s_dirty_break_target = s_dirty_break_ra = s_dirty_break_a0 = s_dirty_break_a1 = 0;
  s_dirty_break_a2 = s_dirty_break_a3 = s_dirty_break_sp = s_dirty_break_frame = 0;
  // Armed last, after the window is in place and the old snapshot is zeroed. The hit counter is
  // kept, so compare hits before and after to tell whether this arm fired.
  s_dirty_break_active = true;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char *) {
  // Drops just the armed flag; the bounds, the snapshot and the hit count stay available to
  // dirty_break_state.
  s_dirty_break_active = false;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dirty_break_state(int id, const char *) {
  // After a hit, active reads false and the snapshot is filled in; after a clear without a hit,
  // active is also false but the snapshot is still zero. The paused field is a constant false in
  // this reply.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                        "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                        id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
                        (unsigned long long)s_dirty_break_hits, s_dirty_break_target, s_dirty_break_ra,
                        s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2, s_dirty_break_a3, s_dirty_break_sp,
                        s_dirty_break_frame);
}

void handle_dirty_insn_gate(int id, const char *line) {
  // Each bound can be changed alone, and a missing one keeps its value. The order of the two is
  // not checked, so read the echoed pair to see the gate in force.
  g_insn_gate_lo = addr_or(line, "lo", g_insn_gate_lo);
  g_insn_gate_hi = addr_or(line, "hi", g_insn_gate_hi);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                        g_insn_gate_hi);
}

void handle_insn_freeze(int id, const char *line) {
  uint32_t addr = 0;
  // Masking off the top three bits folds the MIPS segment aliases into one physical address:
  // 0x80012340 and 0xA0012340 both become 0x00012340. Code that compares against this value must
  // mask its pc in the same way.
  if (debug_get_addr(line, "addr", &addr)) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
  // Every call re-arms, even one without an address: nth goes back to 1 unless given, the count
  // restarts and the log is released. To look without disturbing anything, use insn_freeze_status.
  g_insn_freeze_nth = (uint32_t)json_get_int(line, "nth", 1);
  g_insn_freeze_count = 0;
  g_insn_log_frozen = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                        g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                        "\"insn_log_seq\":%llu}\n",
                        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                        (unsigned long long)g_dirty_ram_insn_log_seq);
}

void handle_insn_freeze_target(int id, const char *line) {
  // Unlike the address in insn_freeze, the target is stored unmasked, segment bits included.
  g_insn_freeze_on_target = addr_or(line, "target", g_insn_freeze_on_target);
  // This flag is shared with insn_freeze, so either command releases a log that the other one
  // froze. Here the register snapshot is invalidated as well, even when no target was passed; read
  // it with insn_freeze_snapshot first.
  g_insn_log_frozen = 0;
  g_freeze_snap_valid = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

void handle_insn_freeze_snapshot(int id, const char *) {
  Buf o(2048);
  if (!o.ok()) return error_nl(id, "oom");
  // The fields are printed whether or not a snapshot was taken, so valid must be checked before
  // the registers are used. The target shown is the current setting, not a value saved with the
  // snapshot.
  o.add("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
        "\"target\":\"0x%08X\",",
        id, g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_insn_freeze_on_target);
  add_regs(o, g_freeze_snap_gpr);
  o.add("}\n");
  debug_server_send_line(o.b);
}

void handle_s3_smear_watch(int id, const char *line) {
  uint32_t lo = 0;
  // Passing lo starts a new watch and discards the previous capture; without lo the command just
  // reports. A missing hi becomes 0, which makes the window empty, so lo alone disarms the watch.
  if (debug_get_addr(line, "lo", &lo)) {
    g_s3_smear_lo = lo;
    g_s3_smear_hi = addr_or(line, "hi", 0);
    g_s3_smear_excl = addr_or(line, "excl", 0);
    // Only the flag is reset. The pc, instruction and s3 values of an earlier capture stay in the
    // reply until they are overwritten, so ignore them while valid is 0.
    g_s3_smear_valid = 0;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                        "\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                        id, g_s3_smear_lo < g_s3_smear_hi ? "true" : "false", g_s3_smear_lo, g_s3_smear_hi,
                        g_s3_smear_excl, g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old,
                        g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame);
}

// An empty window means not armed. Zeroing the sequence also makes the recorded calls unreachable,
// so read the ring before disarming.
void callret_disarm() {
  g_callret_lo = g_callret_hi = 0;
  g_callret_seq = 0;
}

void handle_callret_watch(int id, const char *line) {
  static const char kDisarmed[] = "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"%s}\n";
  // The order of the tests decides the meaning: disarm wins over everything, then a full pair sets
  // the window, then lo alone is an error or, when 0, the older way to disarm. What remains,
  // including hi alone, falls through to the dump.
  if (json_get_int(line, "disarm", 0) != 0) {
    callret_disarm();
    return debug_server_send_fmt(kDisarmed, id, "");
  }
  uint32_t lo = 0, hi = 0;
  const bool has_lo = debug_get_addr(line, "lo", &lo), has_hi = debug_get_addr(line, "hi", &hi);
  // Setting a window restarts the sequence, dropping earlier records from later dumps. An empty or
  // reversed pair is stored too, but the reply then says armed false and adds a note.
  if (has_lo && has_hi) {
    g_callret_lo = lo;
    g_callret_hi = hi;
    g_callret_seq = 0;
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo,
                                 hi, lo < hi ? "true" : "false",
                                 lo < hi ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
  }
  if (has_lo && lo != 0)
    return debug_server_send_fmt(
        "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
        "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
        id, g_callret_lo < g_callret_hi ? "true" : "false", g_callret_lo, g_callret_hi);
  if (has_lo) {
    callret_disarm();
    return debug_server_send_fmt(kDisarmed, id, ",\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"");
  }
  const uint64_t total = g_callret_seq;
  // At most one ring's worth of records survives, however many were counted, so total can exceed
  // the number of entries listed.
  const uint64_t m = total < CALLRET_RING_SIZE ? total : CALLRET_RING_SIZE;
  // Allows 512 bytes for each record plus one more share for the header and the closing brackets.
  const size_t cap = (size_t)(m + 1) * 512;
  Buf o(cap);
  if (!o.ok()) return debug_server_send_error(id, "oom");
  o.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
        g_callret_lo < g_callret_hi ? "true" : "false", g_callret_lo, g_callret_hi, (unsigned long long)total);
  // Walks from the oldest surviving record to the newest and stops when fewer than 600 bytes are
  // free, so that a record is not started with too little room left.
  for (uint64_t s = total - m; s < total && cap - o.len >= 600; ++s) {
    // The mask stands in for a modulo and needs a ring size that is a power of two. For
    // illustration, a ring of 4 with total 6 gives s from 2 to 5 and reads slots 2, 3, 0, 1.
    const CallRetRecord &r = g_callret_ring[s & (CALLRET_RING_SIZE - 1)];
    // Keys ending in _b hold the values from the call and those ending in _a the values from its
    // exit. Some keys differ from their fields: path is exit_code, dstatic is static_hits, dblocks
    // is interp_blocks and dexc is dispatches.
    o.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
          "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
          "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
          "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
          sep(s == total - m), (unsigned long long)r.cycle, r.frame, r.call_pc, r.target, r.exit_code, r.sp, r.ra,
          r.s0, r.s3, r.exit_pc, r.exit_ra, r.exit_sp, r.exit_s0, r.exit_s3, r.exit_v0, r.exit_bail,
          r.exit_rfe_pending, r.exit_escape_reason, r.exit_in_exception, r.static_hits, r.interp_blocks,
          r.dispatches, r.exit_func_addr);
  }
  o.add("]}");
  debug_server_send_line(o.b);
}

void handle_ra_load_watch(int id, const char *line) {
  uint32_t v = 0;
  // A new value invalidates the old capture; with no value the command reports the current one. As
  // with the other watches, the snapshot fields are not cleared, so they count only when valid is
  // nonzero.
  if (debug_get_addr(line, "value", &v)) {
    g_ra_load_watch = v;
    g_ra_load_snap_valid = 0;
  }
  Buf o(2048);
  if (!o.ok()) return error_nl(id, "oom");
  o.add("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
        id, g_ra_load_watch, g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra,
        g_ra_load_snap_srcaddr);
  add_regs(o, g_ra_load_snap_gpr);
  o.add("}\n");
  debug_server_send_line(o.b);
}

}  // namespace

extern "C" {

int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState *cpu) {
  // Runs before the window test, so the cycle watch sees each block entry passed in here even when
  // no break is armed.
  debug_cyc_watch_note(pc);
  // The pc is compared as given, without masking. For a window of 0x80010000 to 0x80010010,
  // 0x8001000C matches, while 0x80010010 and the alias 0x00010000 do not.
  if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
  ++s_dirty_break_hits;
  // Disarming on the first match keeps the snapshot of that entry: a loop inside the window cannot
  // overwrite it until the break is armed again.
  s_dirty_break_active = false;
  s_dirty_break_target = pc;
  // A null cpu is accepted: the registers then read 0, while the target, the frame and the hit
  // count are still recorded.
  s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
  s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
  s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
  s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
  s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
  s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
  s_dirty_break_frame = (uint32_t)s_frame_count;
  // The result is 1 for the single entry that fired the break and 0 otherwise.
  return 1;
}

// Pairs each command name with its handler. The null pair marks the end of the list, so new
// commands must be added above it.
const DebugCommand g_debug_ramcode_commands[] = {
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"xprobe", handle_xprobe},
    {"xprobe_arm", handle_xprobe_arm},
    {"xprobe_watch", handle_xprobe_watch},
    {"dirty_ram_stats", handle_dirty_ram_stats},
    {"dirty_ram_unsupported", handle_dirty_ram_unsupported},
    {"dirty_block_log", handle_dirty_block_log},
    {"dirty_flow_log", handle_dirty_flow_log},
    {"dirty_insn_log", handle_dirty_insn_log},
    {"dirty_insn_dump_file", handle_dirty_insn_dump_file},
    {"dirty_block_dump_file", handle_dirty_block_dump_file},
    {"capture_freeze", handle_capture_freeze},
    {"dirty_break_range", handle_dirty_break_range},
    {"dirty_break_clear", handle_dirty_break_clear},
    {"dirty_break_state", handle_dirty_break_state},
    {"dirty_insn_gate", handle_dirty_insn_gate},
    {"insn_freeze", handle_insn_freeze},
    {"insn_freeze_status", handle_insn_freeze_status},
    {"insn_freeze_target", handle_insn_freeze_target},
    {"insn_freeze_snapshot", handle_insn_freeze_snapshot},
    {"s3_smear_watch", handle_s3_smear_watch},
    {"callret_watch", handle_callret_watch},
    {"ra_load_watch", handle_ra_load_watch},
    {nullptr, nullptr},
};

}  // extern "C"
