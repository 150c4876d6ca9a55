/* The debug server's trace stores: their records, the stores the commands and the freeze dumps
 * read, the set-up at the server's start, and an appender per store for the tests (nothing in the
 * product records into most of them). Large stores are zero-filled memory that takes pages only
 * where written; a store that could not be had stays null. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEBUG_STORES_H
#define FERRULE_DEBUG_DEBUG_STORES_H

#include <stdint.h>

#include "debug/debug_server_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A half-open physical guest address range [lo, hi). */
typedef struct TraceRange {
  uint32_t lo, hi;
} TraceRange;

/* ---- CPU, BIOS and thread stores (debug/debug_cmd_cpu.cpp, debug/dispatch_trace.cpp) -------- */
#define BIOSCALL_RING_SIZE 65536u
#define FN_TRACE_RING_SIZE 262144u
#define THREAD_TRACE_SIZE  65536u
#define RESTORE_TRACE_SIZE 65536u

typedef struct BiosCallRecord {
  uint64_t seq;
  uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
  uint8_t in_exc;
} BiosCallRecord;

typedef struct FnEntryRecord {
  uint64_t seq, exit_seq;
  uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
} FnEntryRecord;

typedef struct FnExitRecord {
  uint64_t seq, entry_seq;
  uint32_t func, v0, v1, depth, frame;
} FnExitRecord;

typedef struct RestoreTraceEntry {
  uint64_t seq;
  uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc,
      istat, imask, frame;
  uint8_t in_exc;
} RestoreTraceEntry;

extern FnEntryRecord *s_fn_entry;  /* null until the server starts */
extern uint64_t s_fn_entry_seq;
extern FnExitRecord *s_fn_exit;
extern uint64_t s_fn_exit_seq;
extern ThreadTraceEntry *s_thread_trace;
extern uint64_t s_thread_trace_seq;
extern RestoreTraceEntry *s_restore_trace;
extern uint64_t s_restore_trace_seq;
const char *restore_kind_name(uint32_t kind);

/* A BIOS call into the record and its hit table (no caller in the product). */
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);

/* ---- write traces and watchpoints (debug/debug_cmd_watch.cpp) -------------------------------- */
#define WTRACE_SIZE      262144u
#define WTRACE_BOOT_SIZE 262144u
#define WTRACE_ALL_SIZE  4194304u
#define WTRACE_TRANS_SIZE 1048576u
#define CALL_FOCUS_SIZE  1048576u
#define WTRACE_RANGES_MAX 64

typedef struct WriteTraceRecord {
  uint64_t seq;
  uint32_t addr, old, new_, ra, func, pc, cpu_pc;
  uint32_t sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5;
  uint32_t frame;
  uint8_t w;
  int8_t dma_ch;
} WriteTraceRecord;

typedef struct WriteAllRecord {
  uint64_t seq;
  uint32_t addr, new_, pc, ra, frame;
  uint8_t w;
} WriteAllRecord;

typedef struct WriteTransRecord {
  uint64_t seq;
  uint32_t addr, old, new_, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
  uint8_t w;
} WriteTransRecord;

typedef struct CallFocusRecord {
  uint64_t seq;
  uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, stk10, stk14, stk18, stk20,
      stk40, obj, obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38, obj3c, obj40,
      obj44, obj45, obj46, obj49, obj4a, obj50, obje0, obje3, obje4, obje5, obje6, obje8, obje9, objea;
} CallFocusRecord;

extern WriteTraceRecord *s_wtrace;
extern uint64_t s_wtrace_seq;
extern uint32_t s_wtrace_head;
extern WriteTraceRecord *s_wtrace_boot;
extern uint64_t s_wtrace_boot_total;
extern uint32_t s_wtrace_boot_count;
extern WriteAllRecord *s_wtrace_all;
extern uint64_t s_wtrace_all_seq;
extern uint32_t s_wtrace_all_head;
extern WriteTransRecord *s_wtrace_trans;
extern uint64_t s_wtrace_trans_seq;
extern CallFocusRecord *s_call_focus;
extern uint64_t s_call_focus_seq;
extern TraceRange s_wtrace_ranges[WTRACE_RANGES_MAX];
extern int s_wtrace_range_count;

/* Sends a watchpoint event per armed byte that changed (returns at once without a client). */
void debug_server_check_watchpoints(void);

/* ---- read, MMIO, register, cycle and PC probes (debug/debug_cmd_probe.cpp) ------------------- */
#define MMIO_TRACE_SIZE  262144u
#define PROBE_TRACE_SIZE 65536u
#define SREG_TRACE_SIZE  262144u
#define MMIO_RTRACE_RANGES_MAX 8

typedef struct MmioTraceRecord {
  uint64_t seq;
  uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
  uint8_t w;
} MmioTraceRecord;

typedef struct ProbeTraceRecord {
  uint64_t seq;
  uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
  uint8_t in_exc;
} ProbeTraceRecord;

typedef struct SregTraceRecord {
  uint64_t seq;
  uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7, prev_s0, prev_s1, prev_s2, prev_s3, a0, a1, a2, a3,
      stk10, stk14, stk18, stk1c, stk20, stk28, stk40, task_ptr, task_state, task_mode, task_submode, frame;
  uint8_t reason;
} SregTraceRecord;

extern MmioTraceRecord *s_mmio_trace;
extern uint64_t s_mmio_trace_seq;
extern uint32_t s_mmio_trace_head;
extern MmioTraceRecord *s_mmio_rtrace;
extern uint64_t s_mmio_rtrace_seq;
extern uint32_t s_mmio_rtrace_head;

/* Parses "lo,hi;lo,hi..." into out: the count, -1 on a syntax error or bad argument, -2 when
 * the text holds more than max ranges. */
int psx_debug_parse_trace_ranges(const char *text, TraceRange *out, int max);

/* ---- the server's start (debug/debug_server.cpp calls these in this order) ------------------ */
void debug_watch_stores_init(void);   /* the four write traces, before PSX_FNTRACE_ARM */
void debug_cpu_stores_init(void);     /* the function tracer with PSX_FN_FILTER */
void debug_watch_lists_init(void);    /* call focus, the 22 write ranges, the range counts */
void debug_probe_stores_init(void);   /* the MMIO rings, the read ranges, then the watchpoints */
void debug_watch_points_clear(void);  /* all 8 watchpoints disarmed */
/* The PC probe from PSX_LUMEN_INTRO_PROBE / PSX_PC_PROBE (before the socket). */
void debug_pc_probe_arm_from_env(void);

/* The command tables of the three files, each ended by a row whose name is null. */
extern const DebugCommand g_debug_cpu_commands[];
extern const DebugCommand g_debug_watch_commands[];
extern const DebugCommand g_debug_probe_commands[];

/* ---- test appenders: one record in a store's own convention (seq, head, own number) --------- */
void debug_test_append_bioscall(const BiosCallRecord *r);
void debug_test_append_fn_entry(const FnEntryRecord *r);
void debug_test_append_fn_exit(const FnExitRecord *r);
void debug_test_append_thread(const ThreadTraceEntry *r);
void debug_test_append_restore(const RestoreTraceEntry *r);
void debug_test_append_wtrace(const WriteTraceRecord *r);
void debug_test_append_wtrace_boot(const WriteTraceRecord *r);
void debug_test_append_wtrace_all(const WriteAllRecord *r);
void debug_test_append_wtrace_trans(const WriteTransRecord *r);
void debug_test_append_call_focus(const CallFocusRecord *r);
void debug_test_append_mmio(int read_ring, const MmioTraceRecord *r);
void debug_test_append_probe(const ProbeTraceRecord *r);
void debug_test_append_sreg(const SregTraceRecord *r);
/* Empties the unknown-dispatch ring and its hit table. */
void debug_test_unknown_reset(void);
/* Puts a value in the dispatch set read by dispatch_check. */
void debug_test_dispatch_set_add(uint32_t addr);

/* ---- GPU, interpreter and overlay commands (debug/debug_cmd_gpu.cpp, debug_cmd_ramcode.cpp,
 * debug_cmd_overlay.cpp) ------------------------------------------------------------------- */
#define GP1_TRACE_SIZE 0x80000u

/* One GP1 write and the guest context it was made in. */
typedef struct Gp1TraceRecord {
  uint64_t seq;
  uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
  uint32_t extra[4];
} Gp1TraceRecord;

extern Gp1TraceRecord *s_gp1_trace;  /* null until the server starts */
extern uint32_t s_gp1_trace_head;
extern uint64_t s_gp1_trace_seq;
void debug_gpu_stores_init(void);     /* the GP1 trace, zero-filled */

/* The per-block hook of interpreted code: records the cycle watch and the one-shot break window;
 * 1 when pc hit the break window. */
struct CPUState;
int debug_server_dirty_break_maybe_pause(uint32_t pc, const struct CPUState *cpu);
/* The cycle watch's step for one block entry (debug/debug_cmd_probe.cpp). */
void debug_cyc_watch_note(uint32_t pc);

/* The interpreter's records and watches that only these commands set and show (no recorder or
 * reader elsewhere): the flow log, the freeze snapshot and target, the instruction gate, the s3
 * watch, the RA-load watch and the capture freeze frame (0 none). */
typedef struct DirtyRamFlowLogEntry {
  uint64_t seq;
  uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLogEntry;
extern DirtyRamFlowLogEntry g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;
extern uint32_t g_insn_freeze_on_target;
extern int32_t g_freeze_snap_valid;
extern uint32_t g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_freeze_snap_gpr[32];
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
extern int32_t g_s3_smear_valid;
extern uint32_t g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
extern uint32_t g_ra_load_watch;
extern int32_t g_ra_load_snap_valid;
extern uint32_t g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr,
    g_ra_load_snap_gpr[32];
extern uint32_t g_capture_freeze_frame;

extern const DebugCommand g_debug_gpu_commands[];
extern const DebugCommand g_debug_ramcode_commands[];
extern const DebugCommand g_debug_overlay_commands[];

void debug_test_append_gp1(const Gp1TraceRecord *r);

#ifdef __cplusplus
}
#endif
#endif
