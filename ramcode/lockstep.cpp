// Lockstep checkers: the bus trace, replay of a recorded native run in the interpreter, the block
// and function checkers for generated code, the shadow pair for the overlay loader, their reports.
#include "ramcode/lockstep.h"

#include <cstring>

#include "core/cpu/interrupt_delivery.h"
#include "core/diag_json.h"
#include "debug/diag_frame.h"
#include "ramcode/mips_interp.h"

namespace {

// One bus access in the order it happened. A replay consumes entries strictly in that order, and a
// match needs kind, width and address to agree.
struct TraceEntry {
  uint8_t kind; // 0 read, 1 write
  uint8_t width;
  uint32_t addr, value;
};

// Physical bounds, both inclusive, of the addresses where the block checker records and the
// function checker arms: 0x80012340 masks to 0x12340 and is inside, 0x80001000 masks to 0x1000 and
// is not.
constexpr uint32_t kLeaderLo = 0x10000u, kLeaderHi = 0x1FFFFFu;
constexpr int kBlockSteps = 512, kFuncSteps = 250000, kDivTrace = 48;

// The block checker, the function checker and the shadow pair share this one buffer, so each tests
// the others' state before it starts recording.
TraceEntry s_ls_trace[LS_TRACE_CAPACITY];
uint32_t s_ls_trace_n, s_ls_trace_idx;
int32_t s_ls_overflow;

// Details of the first mismatch in a replay. s_ls_m_kind is 1 for an unmatched read, 2 for an
// unmatched write and 3 for a write whose value differs.
int32_t s_ls_mismatch, s_ls_replay_done, s_ls_m_kind;
uint32_t s_ls_m_addr, s_ls_m_pc, s_ls_m_exp, s_ls_m_act, s_ls_cur_pc;

// Block checker.
uint32_t s_ls_frame_lo, s_ls_frame_hi;
// s_ls_prev_valid means that a block recording is open: s_ls_R0 and s_ls_block then hold its
// starting registers and leader.
int32_t s_ls_record_only, s_ls_prev_valid;
CPUState s_ls_R0;
uint32_t s_ls_block;

// In a record, expected is the interpreter's side and actual the native one. For functions, reg is
// the register index of a gpr mismatch and -1 for other kinds.
struct Divergence {
  int32_t found, kind;
  uint32_t frame, where, pc, addr, expected, actual;
  int32_t reg;
  TraceEntry trace[kDivTrace];
  uint32_t trace_n, idx;
};
Divergence s_ls_div;
uint64_t s_ls_blocks_checked;

// Function checker.
uint32_t s_lsf_frame_lo, s_lsf_frame_hi;
int32_t s_lsf_record_only, s_lsf_active, s_lsf_recording, s_lsf_saw_irq;
// s_lsf_dispatch_entry is the address that armed the checker and must match at exit; s_lsf_entry
// is the first leader reached afterwards, where the snapshot is taken and the replay starts.
uint32_t s_lsf_dispatch_entry, s_lsf_entry, s_lsf_frame;
CPUState s_lsf_R0;
Divergence s_lsf_div;
uint64_t s_lsf_checked, s_lsf_skip_irq, s_lsf_skip_overflow, s_lsf_unhandled, s_lsf_conflict, s_lsf_disabled;
uint32_t s_lsf_div_ops, s_lsf_div_steps;

// Shadow pair.
int32_t s_ls_shadow_owner, s_ls_shadow_saw_exception;

// The position in each table is the kind number the replay stores, and the two differ: write-val
// is 4 for blocks but 5 for functions.
const char *const kBlockKinds[] = {"none",        "reg",          "hi",         "lo",
                                   "write-val",   "read-addr",    "write-addr", "trace-exhausted",
                                   "compiled-extra-ops", "path-cap"};
const char *const kFuncKinds[] = {"none",      "gpr",        "hi",         "lo",
                                  "pc",        "write-val",  "read-addr",  "write-addr",
                                  "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};

template <size_t N> const char *kind_name(const char *const (&names)[N], int32_t k) {
  return k >= 0 && (size_t)k < N ? names[k] : "none";
}

inline uint32_t frame32() { return (uint32_t)s_frame_count; }
inline bool leader_in_range(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFFFFu;
  return phys >= kLeaderLo && phys <= kLeaderHi;
}

// Discards the recording, whereas replay_reset keeps s_ls_trace_n so that the recorded entries can
// be consumed.
void trace_reset() {
  s_ls_trace_n = s_ls_trace_idx = 0;
  s_ls_overflow = 0;
}

void replay_reset() {
  s_ls_trace_idx = 0;
  s_ls_mismatch = s_ls_replay_done = s_ls_m_kind = 0;
  s_ls_m_addr = s_ls_m_pc = s_ls_m_exp = s_ls_m_act = 0;
}

// Later differences are dropped: after an unmatched read the hook supplies 0, so what follows may
// be a mere consequence of the first.
void note(int32_t kind, uint32_t addr, uint32_t expected, uint32_t actual) {
  if (s_ls_mismatch)
    return;
  s_ls_mismatch = 1;
  s_ls_m_kind = kind, s_ls_m_addr = addr, s_ls_m_pc = s_ls_cur_pc, s_ls_m_exp = expected, s_ls_m_act = actual;
}

// Keeps the start of the trace, not the part around the failure, so idx can lie beyond the entries
// kept: with 100 recorded and a failure at 70, entries 0 to 47 are stored and idx is 70.
void keep_trace(Divergence &d) {
  d.trace_n = s_ls_trace_n < (uint32_t)kDivTrace ? s_ls_trace_n : (uint32_t)kDivTrace;
  std::memcpy(d.trace, s_ls_trace, sizeof(TraceEntry) * d.trace_n);
  d.idx = s_ls_trace_idx;
}

// Interpreter state a replay must leave as it found it.
struct UnsupportedSave {
  // The initializers capture the globals on construction and the destructor puts them back on
  // every way out, so the object must exist before the first replayed step.
  int32_t seen = g_unsupported_seen;
  uint32_t pc = g_unsupported_pc, insn = g_unsupported_insn;
  const char *reason = g_unsupported_reason;
  ~UnsupportedSave() {
    g_unsupported_seen = seen, g_unsupported_pc = pc, g_unsupported_insn = insn, g_unsupported_reason = reason;
  }
};

// Mode 2 makes the bus hooks answer from the trace. The active flag makes interp_call return a
// plain transfer, so a callee is not run natively in the middle of a replay.
void replay_enter() {
  replay_reset();
  g_ls_replay_active = 1;
  g_ls_mode = 2;
}

void replay_leave() {
  g_ls_replay_active = 0;
  g_ls_mode = 0;
}

// One instruction of a replay, fetched through the interpreter's bounded fetch (any pc outside
// RAM, scratchpad and ROM reads as an undecodable word). Returns exec_one_fetched's result.
int32_t replay_step(CPUState &s, uint32_t pc, uint32_t *next) {
  // Set before execution because the bus hooks have no pc of their own and note() takes it from
  // here.
  s_ls_cur_pc = pc;
  return exec_one_fetched(&s, pc, mips_interp_fetch(pc), next);
}

// Replays the recorded block from s_ls_R0 up to the new leader.
void block_replay(uint32_t new_leader) {
  UnsupportedSave keep;
  CPUState s = s_ls_R0;
  uint32_t pc = s_ls_block | 0x80000000u;
  replay_enter();
  for (int i = 0; i < kBlockSteps; ++i) {
    uint32_t next = 0;
    const int32_t r = replay_step(s, pc, &next);
    // A nonzero result means control left through s.pc, as for a call, and ends the block. The
    // leader comparison ignores the segment bits, so 0x80012340 equals 0x00012340.
    if (s_ls_mismatch || s_ls_replay_done || r != 0 || ((next ^ new_leader) & 0x1FFFFFFFu) == 0)
      break;
    pc = next;
  }
  ++s_ls_blocks_checked;
  replay_leave();
  if (!s_ls_div.found && (s_ls_mismatch || s_ls_replay_done)) {
    Divergence &d = s_ls_div;
    d.found = 1;
    d.kind = !s_ls_mismatch ? 7 : s_ls_m_kind == 1 ? 5 : s_ls_m_kind == 2 ? 6 : 4;
    d.frame = frame32(), d.where = s_ls_block, d.pc = s_ls_m_pc, d.addr = s_ls_m_addr;
    d.expected = s_ls_m_exp, d.actual = s_ls_m_act, d.reg = 0;
    // An exhausted trace never reaches note(), so the pc of the last replayed instruction is used.
    if (!s_ls_mismatch)
      d.pc = s_ls_cur_pc;
    keep_trace(d);
  }
}

// Replays the armed function from s_lsf_R0 to the compiled run's final state.
void func_replay(const CPUState &compiled) {
  UnsupportedSave keep;
  CPUState s = s_lsf_R0;
  // A zero pc in the compiled state means an ordinary return, so the end point is then taken from
  // r31.
  const uint32_t final_pc = compiled.pc ? compiled.pc : compiled.gpr[31];
  uint32_t pc = s_lsf_entry;
  int32_t kind = 0, reg = -1;
  uint32_t exp = 0, act = 0;
  bool reached = false;
  uint32_t steps = 0;
  replay_enter();
  for (;;) {
    // Passing the final pc is not enough, since a loop or nested call may cross it early; all
    // recorded accesses must be consumed too. The step test keeps a function whose entry equals
    // its final pc from ending before it runs.
    if (steps > 0 && ((pc ^ final_pc) & 0x1FFFFFFFu) == 0 && s_ls_trace_idx == s_ls_trace_n) {
      reached = true;
      break;
    }
    if (steps >= (uint32_t)kFuncSteps) {
      kind = 10, exp = final_pc, act = pc;
      break;
    }
    // Cleared before each step so that a flag set earlier, in normal interpretation, is not blamed
    // on this instruction.
    g_unsupported_seen = 0;
    uint32_t next = 0;
    const int32_t r = replay_step(s, pc, &next);
    ++steps;
    if (g_unsupported_seen) {
      kind = 11, exp = g_unsupported_insn, act = pc;
      break;
    }
    if (s_ls_mismatch || s_ls_replay_done)
      break;
    // Unlike the block replay, a nonzero result is followed through s.pc, so calls are interpreted
    // in line up to the final pc.
    pc = r ? s.pc : next;
  }
  replay_leave();
  ++s_lsf_checked;
  // A bus mismatch overrides the other outcomes; registers are compared only when the replay
  // reached the end point.
  if (s_ls_mismatch) {
    kind = s_ls_m_kind == 1 ? 6 : s_ls_m_kind == 2 ? 7 : 5;
    exp = s_ls_m_exp, act = s_ls_m_act;
  } else if (s_ls_replay_done) {
    kind = 8, exp = s_ls_trace_n, act = s_ls_trace_idx;
  } else if (reached) {
    // The kind test in the loop condition stops at the lowest differing register; hi and lo are
    // looked at only if all 32 agree.
    for (int i = 0; i < 32 && kind == 0; ++i)
      if (s.gpr[i] != compiled.gpr[i])
        kind = 1, reg = i, exp = s.gpr[i], act = compiled.gpr[i];
    if (kind == 0 && s.hi != compiled.hi)
      kind = 2, exp = s.hi, act = compiled.hi;
    if (kind == 0 && s.lo != compiled.lo)
      kind = 3, exp = s.lo, act = compiled.lo;
  }
  // The first divergence is kept, and ls_func_enter stops arming once one is found.
  if (kind == 0 || s_lsf_div.found)
    return;
  Divergence &d = s_lsf_div;
  d.found = 1, d.kind = kind, d.frame = s_lsf_frame, d.where = s_lsf_entry;
  d.pc = s_ls_mismatch ? s_ls_m_pc : pc;
  d.addr = s_ls_mismatch ? s_ls_m_addr : 0;
  d.expected = exp, d.actual = act, d.reg = reg;
  keep_trace(d);
  s_lsf_div_ops = s_ls_trace_n;
  s_lsf_div_steps = steps;
}

void trace_json(DiagJson &j, const Divergence &d) {
  j.add("\"div_idx\":%d,\"trace\":[", d.found ? (int)d.idx : 0);
  // Stops while there is still room for the closing brackets. A read of width 4 prints as
  // R4:80010000=00000001. The final brace closes the object that the caller opened.
  for (uint32_t i = 0; i < d.trace_n && j.left() >= 48; ++i) {
    const TraceEntry &e = d.trace[i];
    j.add("%s\"%c%u:%08X=%08X\"", i ? "," : "", e.kind ? 'W' : 'R', (unsigned)e.width, e.addr, e.value);
  }
  j.add("]}");
}

} // namespace

extern "C" {

// While recording, the value passes through unchanged. In a replay the recorded value is returned
// instead, so the interpreter sees what the native run read even if memory has changed since.
uint32_t ls_read_hook(uint32_t address, int width, uint32_t value) {
  if (g_ls_mode == 1) {
    if (s_ls_trace_n < LS_TRACE_CAPACITY)
      s_ls_trace[s_ls_trace_n++] = TraceEntry{0, (uint8_t)width, address, value};
    else
      s_ls_overflow = 1;
    return value;
  }
  if (g_ls_mode != 2)
    return value;
  if (s_ls_trace_idx >= s_ls_trace_n) {
    s_ls_replay_done = 1;
    return 0;
  }
  const TraceEntry &e = s_ls_trace[s_ls_trace_idx];
  if (e.kind == 0 && e.width == width && e.addr == address) {
    ++s_ls_trace_idx;
    return e.value;
  }
  // The index stays on the unmatched entry. If only kind or width differs, expected and actual
  // show the same address.
  note(1, address, address, e.addr);
  return 0;
}

void ls_write_hook(uint32_t address, int width, uint32_t value) {
  if (g_ls_mode == 1) {
    if (s_ls_trace_n < LS_TRACE_CAPACITY)
      s_ls_trace[s_ls_trace_n++] = TraceEntry{1, (uint8_t)width, address, value};
    else
      s_ls_overflow = 1;
    return;
  }
  if (g_ls_mode != 2)
    return;
  if (s_ls_trace_idx >= s_ls_trace_n) {
    s_ls_replay_done = 1;
    return;
  }
  const TraceEntry &e = s_ls_trace[s_ls_trace_idx];
  if (e.kind == 1 && e.width == width && e.addr == address) {
    // Advanced before the value is compared, so after a value mismatch the index is one past the
    // offending write.
    ++s_ls_trace_idx;
    if (e.value != value)
      note(3, address, value, e.value);
    return;
  }
  note(2, address, address, e.addr);
}

int32_t ls_trace_overflowed(void) { return s_ls_overflow; }

// An exception adds the handler's accesses to the recording, so the owner is marked: ls_func_exit
// skips the check, and the shadow pair reports it to its caller.
void ls_note_exception_entry(void) {
  if (s_lsf_active)
    s_lsf_saw_irq = 1;
  if (s_ls_shadow_owner == 1)
    s_ls_shadow_saw_exception = 1;
}

void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) {
  if (g_ls_suppress_record > 0)
    --g_ls_suppress_record;
}

void ls_set_window(uint32_t lo, uint32_t hi) { s_ls_frame_lo = lo, s_ls_frame_hi = hi; }
void ls_set_record_only(int32_t flag) { s_ls_record_only = flag != 0; }
void ls_func_set_window(uint32_t lo, uint32_t hi) { s_lsf_frame_lo = lo, s_lsf_frame_hi = hi; }
void ls_func_set_record_only(int32_t flag) { s_lsf_record_only = flag != 0; }

CPUState *ls_at_leader(uint32_t pc, CPUState *state) {
  // An armed function has priority over the block checker. Its first leader takes the snapshot and
  // starts recording; later leaders leave the recording running.
  if (s_lsf_active) {
    if (state && !s_lsf_recording && g_ls_mode == 0) {
      s_lsf_R0 = *state;
      trace_reset();
      replay_reset();
      s_lsf_entry = pc | 0x80000000u;
      s_lsf_recording = 1;
      g_ls_mode = 1;
    }
    return state;
  }
  if (s_ls_frame_hi == 0 || s_ls_div.found || !state || g_ls_mode == 2 || s_ls_shadow_owner != 0)
    return state;
  const uint32_t f = frame32();
  if (f < s_ls_frame_lo || f > s_ls_frame_hi) {
    // Outside the frame window an open block is dropped unchecked.
    if (s_ls_prev_valid) {
      g_ls_mode = 0;
      s_ls_prev_valid = 0;
    }
    return state;
  }
  // One leader closes the previous block and opens the next. Recording stops first, and the replay
  // must finish before trace_reset() below discards its entries.
  if (g_ls_mode == 1 && s_ls_prev_valid) {
    g_ls_mode = 0;
    if (s_ls_record_only) {
      ++s_ls_blocks_checked;
    } else {
      block_replay(pc);
      if (s_ls_div.found) {
        s_ls_prev_valid = 0;
        return state;
      }
    }
  }
  s_ls_prev_valid = 0;
  if (leader_in_range(pc)) {
    s_ls_R0 = *state;
    trace_reset();
    s_ls_block = pc;
    s_ls_prev_valid = 1;
    g_ls_mode = 1;
  }
  return state;
}

void ls_func_enter(uint32_t func, int32_t flag) {
  if (s_lsf_frame_hi == 0 || s_lsf_div.found || !flag)
    return;
  // Tested before the frame window, so conflicts are also counted in frames outside it.
  if (s_lsf_active || s_ls_prev_valid || g_ls_mode != 0 || g_ls_replay_active || s_ls_shadow_owner != 0) {
    ++s_lsf_conflict;
    return;
  }
  if (psx_get_in_exception()) {
    ++s_lsf_skip_irq;
    return;
  }
  const uint32_t f = frame32();
  if (f < s_lsf_frame_lo || f > s_lsf_frame_hi) {
    ++s_lsf_disabled;
    return;
  }
  if (!leader_in_range(func))
    return;
  s_lsf_active = 1;
  s_lsf_recording = 0;
  s_lsf_dispatch_entry = func;
  s_lsf_frame = f;
  s_lsf_saw_irq = 0;
}

void ls_func_exit(uint32_t func, CPUState *state, int32_t flag) {
  if (!s_lsf_active)
    return;
  const int32_t recording = s_lsf_recording;
  // Recording ends before any of the early returns below, which would otherwise leave the hooks
  // appending.
  if (recording)
    g_ls_mode = 0;
  s_lsf_active = s_lsf_recording = 0;
  if (func != s_lsf_dispatch_entry) {
    ++s_lsf_conflict;
    return;
  }
  // Also reached when no leader came between enter and exit, as there is then no snapshot to
  // replay from.
  if (!recording || !state || !flag) {
    ++s_lsf_unhandled;
    return;
  }
  if (s_lsf_saw_irq) {
    ++s_lsf_skip_irq;
    return;
  }
  // A cut trace would run out during the replay and look like a divergence.
  if (s_ls_overflow) {
    ++s_lsf_skip_overflow;
    return;
  }
  if (s_lsf_record_only) {
    ++s_lsf_checked;
    return;
  }
  func_replay(*state);
}

// The owner is 0 when free, 1 while recording and 2 while replaying. The calls go record begin,
// record end, replay begin, replay end, with no other recording in between, as that would replace
// the trace.
int32_t ls_shadow_record_begin(void) {
  if (s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || s_lsf_active || s_ls_prev_valid)
    return 0;
  trace_reset();
  s_ls_shadow_saw_exception = 0;
  s_ls_shadow_owner = 1;
  g_ls_mode = 1;
  return 1;
}

// The outputs are filled in even when the trace overflowed; the result 0 then says it cannot be
// replayed.
int32_t ls_shadow_record_end(uint32_t *entries, int32_t *saw_exception) {
  if (s_ls_shadow_owner != 1)
    return 0;
  g_ls_mode = 0;
  s_ls_shadow_owner = 0;
  if (entries)
    *entries = s_ls_trace_n;
  if (saw_exception)
    *saw_exception = s_ls_shadow_saw_exception;
  return s_ls_overflow ? 0 : 1;
}

int32_t ls_shadow_replay_begin(void) {
  if (s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || s_ls_overflow)
    return 0;
  replay_enter();
  s_ls_shadow_owner = 2;
  return 1;
}

int32_t ls_shadow_replay_end(uint32_t *position, int32_t *kind, uint32_t *pc, uint32_t *address,
                             uint32_t *expected, uint32_t *actual) {
  if (s_ls_shadow_owner != 2)
    return 0;
  replay_leave();
  s_ls_shadow_owner = 0;
  if (position) *position = s_ls_trace_idx;
  if (kind) *kind = s_ls_m_kind;
  if (pc) *pc = s_ls_m_pc;
  if (address) *address = s_ls_m_addr;
  if (expected) *expected = s_ls_m_exp;
  if (actual) *actual = s_ls_m_act;
  // Success also requires that no entries are left over. When the trace merely ran out or has
  // leftovers, kind stays 0, so the caller must go by this result.
  return !s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n;
}

// Ends either half without a verdict and frees the owner, so a new pair can begin.
void ls_shadow_abort(void) {
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  s_ls_shadow_owner = 0;
  s_ls_shadow_saw_exception = 0;
}

int32_t ls_get_diverge_json(char *buf, int32_t size) {
  DiagJson j(buf, size);
  const Divergence &d = s_ls_div;
  j.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
        "\"window\":[%u,%u],",
        d.found, kind_name(kBlockKinds, d.kind), d.frame, d.where, d.pc, d.addr, d.expected, d.actual, d.reg,
        (unsigned long long)s_ls_blocks_checked, s_ls_frame_lo, s_ls_frame_hi);
  trace_json(j, d);
  return j.n;
}

int32_t ls_get_func_json(char *buf, int32_t size) {
  DiagJson j(buf, size);
  const Divergence &d = s_lsf_div;
  j.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
        "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
        "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,",
        d.found, kind_name(kFuncKinds, d.kind), d.frame, d.where, d.pc, d.addr, d.expected, d.actual, d.reg,
        (unsigned long long)s_lsf_checked, (unsigned long long)s_lsf_skip_irq,
        (unsigned long long)s_lsf_skip_overflow, (unsigned long long)s_lsf_unhandled,
        (unsigned long long)s_lsf_conflict, (unsigned long long)s_lsf_disabled, s_lsf_frame_lo, s_lsf_frame_hi,
        d.found ? s_lsf_div_ops : 0u, d.found ? d.idx : 0u, d.found ? s_lsf_div_steps : 0u);
  trace_json(j, d);
  return j.n;
}

} // extern "C"
