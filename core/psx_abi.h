/* The calling convention of translated guest code: the CPU context, the global cycle state and
 * the inline helpers that every executor of guest code (translated functions, overlay shards,
 * the interpreter, native replacements of guest routines) calls per instruction.
 *
 * This is the one header generated code includes. It compiles as C11 and as C++20, and every
 * symbol it names has C linkage. The layout of CPUState is binding: overlay shards compiled apart
 * use this same declaration. */
#ifndef FERRULE_CORE_PSX_ABI_H
#define FERRULE_CORE_PSX_ABI_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#define PSX_ABI_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define PSX_ABI_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#define PSX_LIKELY(x)   __builtin_expect(!!(x), 1)
#define PSX_UNLIKELY(x) __builtin_expect(!!(x), 0)
/* The per-instruction helpers: always inlined, so their common path makes no call. */
#define PSX_HELPER static inline __attribute__((always_inline))

/* Word accesses that another thread (the freeze heartbeat) may read without a lock. Relaxed
 * atomics: defined behaviour across threads, still a plain move on x86-64. Only the main thread
 * writes, so a read-modify-write needs no locked instruction. */
#if defined(__TINYC__)
/* tcc (the fast first build of translated code) has no atomics: a volatile access is the same
 * plain move on x86-64. */
#define PSX_RELAXED_LOAD(obj)     (*(volatile __typeof__(obj) *)&(obj))
#define PSX_RELAXED_STORE(obj, v) ((void)(*(volatile __typeof__(obj) *)&(obj) = (v)))
#else
#define PSX_RELAXED_LOAD(obj)     __atomic_load_n(&(obj), __ATOMIC_RELAXED)
#define PSX_RELAXED_STORE(obj, v) __atomic_store_n(&(obj), (v), __ATOMIC_RELAXED)
#endif
#define PSX_RELAXED_ADD(obj, v)   PSX_RELAXED_STORE(obj, PSX_RELAXED_LOAD(obj) + (v))

/* Trailing and leading zero bits of a nonzero word (tcc has no builtins for them). */
#if defined(__TINYC__)
static inline int psx_ctz32(uint32_t x) {
  int n = 0;
  for (; !(x & 1u); x >>= 1)
    ++n;
  return n;
}
static inline int psx_clz32(uint32_t x) {
  int n = 0;
  for (; !(x & 0x80000000u); x <<= 1)
    ++n;
  return n;
}
#else
#define psx_ctz32(x) __builtin_ctz(x)
#define psx_clz32(x) __builtin_clz(x)
#endif

/* ---- the CPU context ----------------------------------------------------------------------- */

#define PSX_COP0_BADVADDR 8
#define PSX_COP0_SR       12
#define PSX_COP0_CAUSE    13
#define PSX_COP0_EPC      14

#define PSX_NO_LOAD 32u /* "no register": pending/last load target when none, and the sink slot */

typedef struct CPUState CPUState;
struct CPUState {
  uint32_t gpr[32];      /* r0..r31 */
  uint32_t pc;           /* on entry: 0 or a resume address; on return: the successor, 0 for none */
  uint32_t hi, lo;
  uint32_t cop0[32];     /* 12 SR, 13 CAUSE, 14 EPC */
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];
  /* Guest memory access; reads return the value zero-extended to 32 bits. */
  uint32_t (*read32)(uint32_t addr);
  void (*write32)(uint32_t addr, uint32_t value);
  uint32_t (*read16)(uint32_t addr);
  void (*write16)(uint32_t addr, uint32_t value);
  uint32_t (*read8)(uint32_t addr);
  void (*write8)(uint32_t addr, uint32_t value);
  uint64_t muldiv_ready_cycle; /* HI/LO readable without a stall from this cycle on */
  uint64_t gte_ready_cycle;    /* the GTE finishes its current command at this cycle */
  /* Load-delay scoreboard. */
  uint8_t load_countdown[33];  /* per register: cycles a load in flight may still be overlapped; [32] sink */
  uint8_t interlock_reg;       /* register whose countdown absorbs the next instructions (0: none) */
  uint8_t last_load_target;    /* load most recently retired from pending (32: none) */
  uint8_t pending_load_target; /* load issued by the current instruction, not yet in flight (32: none) */
  int32_t pending_load_delay;  /* countdown the pending load installs when it moves in flight */
};

PSX_ABI_STATIC_ASSERT(offsetof(CPUState, pc) == 128, "CPUState layout");
PSX_ABI_STATIC_ASSERT(offsetof(CPUState, cop0) == 140, "CPUState layout");
PSX_ABI_STATIC_ASSERT(offsetof(CPUState, gte_ctrl) == 396, "CPUState layout");
PSX_ABI_STATIC_ASSERT(offsetof(CPUState, read32) == 528, "CPUState layout");
PSX_ABI_STATIC_ASSERT(offsetof(CPUState, muldiv_ready_cycle) == 576, "CPUState layout");
PSX_ABI_STATIC_ASSERT(offsetof(CPUState, load_countdown) == 592, "CPUState layout");
PSX_ABI_STATIC_ASSERT(offsetof(CPUState, pending_load_target) == 627, "CPUState layout");
PSX_ABI_STATIC_ASSERT(offsetof(CPUState, pending_load_delay) == 628, "CPUState layout");
PSX_ABI_STATIC_ASSERT(sizeof(CPUState) == 632, "CPUState layout");

/* ---- global state of the calling convention -------------------------------------------------- */

/* Cycle counter and scheduler (core/psx_cycles). */
extern uint64_t psx_cycle_count;        /* guest cycles since boot; read with PSX_RELAXED_LOAD off the main thread */
extern uint64_t psx_next_service_cycle; /* devices are serviced when the counter reaches this; 0 forces it */
extern int32_t psx_in_device_service;   /* the scheduler is advancing the devices */
extern uint32_t g_psx_cyc_batch;        /* charged, not yet in the counter */
extern uint32_t g_psx_cyc_batch_limit;  /* the batch is folded in at this size; set when the batch is empty */
extern int32_t g_psx_cyc_bb_defer;      /* depth of translated functions: no limit check while positive */
extern uint32_t *g_psx_cyc_local_acc;   /* external accumulator taking charges instead of the batch, or null */
extern int32_t g_event_step_conservative; /* advance the devices one cycle at a time */
extern uint32_t g_psx_last_fn_entry;    /* physical entry address of the last translated function entered */
extern uint32_t g_debug_last_store_pc;  /* guest address of the most recent store instruction */

/* Lockstep checker (ramcode): mode 0 off, 1 record, 2 replay; and the replay flag. */
extern int32_t g_ls_mode;
extern int32_t g_ls_replay_active;
/* Data-shard capture armed (cdrom): RAM loads take the general path. */
extern int32_t g_ds_recording;
/* Load-delay model: -1 until PSX_LOAD_DELAY is read, then 1 on, 0 off (core/load_accel). */
extern int32_t g_psx_load_delay;

/* Guest RAM, 2 MiB, mirrored (core/memory). */
#define PSX_RAM_SIZE 0x200000u
#define PSX_RAM_MASK 0x1FFFFFu
extern uint8_t g_psx_ram[PSX_RAM_SIZE];

/* Instruction cache tags (core/psx_icache): one word per slot, index (address >> 2) & 0x3FF;
 * and the model switch: -1 undecided, 0 off, 1 on. */
extern uint32_t g_psx_icache_tv[1024];
extern int32_t g_psx_icache_active;
/* Multiply latency by leading-zero count. */
extern const uint8_t PSX_MULT_TAB24[24];

/* ---- runtime functions that translated code calls -------------------------------------------- */

/* Cycle counter (core/psx_cycles). */
void psx_advance_cycles(uint32_t n);
/* Charges into the installed external accumulator; drains it into the counter before it would
 * pass 0x0FFFFFFF, and restarts it at n. */
/* The whole charging rule, out of line (psx_cyc_charge inlines only its common case). */
void psx_cyc_charge_full(uint32_t n);
void psx_cyc_local_acc_charge(uint32_t *acc, uint32_t n);
/* Folds a nonzero external accumulator into the counter (it stays installed). */
void psx_cyc_local_acc_drain(uint32_t *acc);
void psx_advance_cycles_slow(uint32_t n);
void psx_devices_service_to_now(void);
uint64_t psx_get_cycle_count(void);

/* Timed loads, general path (core/load_accel). */
uint32_t psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask);
void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask);
/* psx_cyc_load_byte where its cycles stay short of the service point `room` cycles ahead and only
 * move the counter (no slow mode, no device service, a RAM byte read straight): the value in
 * *value and the cycles, which the caller charges; ~0 with nothing done for every other load. */
uint32_t psx_cyc_load_byte_counted(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask, uint32_t room,
                                   uint32_t *value);
uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t addr);

/* Guest stores (core/bus/memory): the bus's own write functions, and their plain RAM stores alone
 * (1: stored, with pc noted as the store's; 0: nothing done, the store is another one), which
 * neither see nor move the cycle counter. */
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);
int psx_write_word_plain(uint32_t addr, uint32_t value, uint32_t pc);
int psx_write_half_plain(uint32_t addr, uint32_t value, uint32_t pc);
int psx_write_byte_plain(uint32_t addr, uint32_t value, uint32_t pc);

/* Instruction cache and execution latencies (core/psx_icache). */
void psx_icache_fetch_miss(CPUState *cpu, uint32_t pc);
void psx_icache_fetch_fn(CPUState *cpu, uint32_t pc);
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState *cpu, uint32_t cycles);
void psx_gte_stall(CPUState *cpu);
void psx_gte_read(CPUState *cpu, uint32_t reg);

/* Safe point, traps, system calls and escapes (core/interrupts, core/traps, core/psx_fiber). */
void psx_check_interrupts_at(CPUState *cpu, uint32_t resume_pc);
uint32_t psx_syscall(CPUState *cpu, uint32_t value);
void psx_break(CPUState *cpu, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState *cpu);
void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc);
/* The exception the instruction word at pc raises in the current mode (reserved instruction or
 * coprocessor unusable): taken, 1; 0 when the word executes after all. */
int psx_instruction_exception(CPUState *cpu, uint32_t word, uint32_t pc);
void psx_unknown_dispatch(CPUState *cpu, uint32_t target, uint32_t key);
void psx_rfe_mark_escape(void);
void psx_restore_state_escape(void);

/* The block end's quiet exit (core/cpu/interrupt_delivery): block ends the safe point has granted
 * to leave without it, nonzero only after its idle exit and until its next call; it stops one
 * short of the next periodic poll. The interrupt controller's registers (core/bus/memory) and the
 * soft-exit request (debug/crash_trace) are read by the test itself. */
extern uint32_t g_psx_irq_quiet_left;
extern uint32_t i_stat;
extern uint32_t i_mask;
extern volatile int g_psx_soft_exit_pending;
/* 1 when the block end may leave without psx_check_interrupts_at: a grant is left, no line is
 * pending, no software interrupt is enabled, no exit is asked for, no cycles wait to be folded and
 * no service is due (the safe point would take its idle exit and count it). Takes the grant. */
PSX_HELPER int psx_irq_quiet_exit(const CPUState *cpu) {
  const uint32_t left = g_psx_irq_quiet_left;
  if (PSX_LIKELY(left != 0u && (i_stat & i_mask) == 0u &&
                 (cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u) == 0u && !g_psx_soft_exit_pending &&
                 PSX_RELAXED_LOAD(g_psx_cyc_batch) == 0u && PSX_RELAXED_LOAD(g_psx_cyc_local_acc) == NULL &&
                 PSX_RELAXED_LOAD(psx_cycle_count) < psx_next_service_cycle)) {
    g_psx_irq_quiet_left = left - 1u;
    return 1;
  }
  return 0;
}

/* GTE (core/gte) and precise geometry (core/pgxp). */
void gte_execute(CPUState *cpu, uint32_t command);
uint32_t gte_read_data(CPUState *cpu, uint32_t index);
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t index);
void gte_write_data(CPUState *cpu, uint32_t index, uint32_t value);
void gte_write_ctrl(CPUState *cpu, uint32_t index, uint32_t value);
void gte_precision_store_word(uint32_t address, uint32_t index);
void psx_pgxp_load(CPUState *cpu, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState *cpu, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState *cpu, uint32_t instruction, uint32_t result, uint32_t op1, uint32_t op2);
void psx_pgxp_muldiv(CPUState *cpu, uint32_t instruction, uint32_t hi, uint32_t lo);
void psx_pgxp_cop2(CPUState *cpu, uint32_t instruction, uint32_t value, uint32_t address);

/* Widescreen hooks (gpu/gpu_widescreen) at the configured sites of translated game code: the
 * widened result of a compare, bound, angle or backdrop coordinate, and the sprite tag of a
 * sprite function's packet in a0. */
int32_t psx_ws_aspect_cone_site(const CPUState *cpu, uint32_t pc, uint32_t insn, int32_t game_result, int32_t *out);
int32_t psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, int32_t game_result, int32_t *out);
int32_t psx_ws_angle_site(uint32_t pc, uint32_t insn, int32_t *out);
int32_t psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn);
int32_t psx_ws_x_margin(void);
int32_t psx_ws_activation_margin(void);
int32_t psx_ws_cull_slti(int32_t a, int32_t b);
int32_t psx_ws_cull_slti_lower(int32_t a, int32_t b);
int32_t psx_ws_cull_vxrange(int32_t a, int32_t b);
int32_t psx_ws_depth_bound(int32_t z);
int32_t psx_ws_plane_nx(int32_t nx);
int32_t psx_ws_xclip_bound(int32_t bound);
int32_t psx_ws_player_x_bound(int32_t x);
int32_t psx_ws_backdrop_x(int32_t x);
void psx_ws_sprite_tag(CPUState *cpu);
/* Background streaming hooks (gpu/gpu_ws_bg2d) at the widescreen.bg2d sites: stream triggers and
 * the start x moved out, the packet budget test, the start column and column count (the first of
 * a frame refills the ring), and one engine's fixed-layout forms. */
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_bg2d_startcol(int32_t col, uint32_t mask);
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_zol6_bg_stream_right(int32_t x);
int32_t psx_ws_zol6_bg_stream_left(int32_t x);
int32_t psx_ws_zol6_bg_startx(int32_t x);
int32_t psx_ws_zol6_bg_undercap(int32_t count);
int32_t psx_ws_zol6_bg_startcol(int32_t col);
int32_t psx_ws_zol6_bg_cols(int32_t n);
uint32_t psx_ws_zol6_bg_bufbase(uint32_t a);
void psx_ws_zol6_bg_refill_all(void);
void psx_ws_zol6_bg_stage_init(void);

/* ---- inline helpers -------------------------------------------------------------------------- */

/* Lockstep replay or conservative stepping: every charge takes the slow path. */
PSX_HELPER int psx_cyc_slow_mode(void) {
  return (g_ls_replay_active | g_event_step_conservative) != 0;
}

/* Charges n cycles: into the batch, folded into the counter when it reaches its limit (at most
 * 64 cycles, or the distance to the next service point when that is nearer). Inside translated
 * functions the limit is not checked; block ends fold the batch. The common case (inside a
 * translated function, nothing special armed) is inline; everything else is psx_cyc_charge_full. */
PSX_HELPER void psx_cyc_charge(uint32_t n) {
  uint32_t batch = PSX_RELAXED_LOAD(g_psx_cyc_batch);
  uint32_t sum = batch + n;
  if (PSX_LIKELY(g_psx_cyc_bb_defer > 0 && !psx_cyc_slow_mode() && !psx_in_device_service &&
                 PSX_RELAXED_LOAD(g_psx_cyc_local_acc) == NULL && sum >= batch)) {
    PSX_RELAXED_STORE(g_psx_cyc_batch, sum);
    return;
  }
  psx_cyc_charge_full(n);
}

/* Issue cycle of an instruction: absorbed by a load in flight, or one charged cycle. */
PSX_HELPER void psx_cyc_issue(CPUState *cpu) {
  uint8_t *cd = &cpu->load_countdown[cpu->interlock_reg];
  if (*cd)
    --*cd;
  else
    psx_cyc_charge(1);
}

/* An instruction that names a register ends that register's overlap. */
PSX_HELPER void psx_cyc_clear_named(CPUState *cpu, uint32_t mask) {
  mask &= ~1u;
  while (mask) {
    cpu->load_countdown[psx_ctz32(mask)] = 0;
    mask &= mask - 1;
  }
}

/* Charges one instruction. mask: bit r for every general register it names (source or
 * destination). Returns the interlock register afterwards (informational). */
PSX_HELPER uint32_t psx_cyc_step(CPUState *cpu, uint32_t mask) {
  psx_cyc_issue(cpu);
  psx_cyc_clear_named(cpu, mask);
  /* The pending load moves in flight. */
  uint32_t p = cpu->pending_load_target;
  cpu->load_countdown[p] = (uint8_t)cpu->pending_load_delay;
  cpu->interlock_reg = (uint8_t)(cpu->interlock_reg | (p & 31u));
  cpu->last_load_target = (uint8_t)p;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
  return cpu->interlock_reg;
}

/* Folds the external accumulator and the batch into the counter, servicing the devices when due. */
PSX_HELPER void psx_cyc_batch_flush(void) {
  uint32_t *acc = PSX_RELAXED_LOAD(g_psx_cyc_local_acc);
  if (PSX_UNLIKELY(acc != NULL))
    psx_cyc_local_acc_drain(acc);
  uint32_t batch = PSX_RELAXED_LOAD(g_psx_cyc_batch);
  if (batch == 0)
    return;
  PSX_RELAXED_STORE(g_psx_cyc_batch, 0u);
  g_psx_cyc_batch_limit = 0;
  if (PSX_UNLIKELY(psx_cyc_slow_mode())) {
    psx_advance_cycles_slow(batch);
    return;
  }
  uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count) + batch;
  PSX_RELAXED_STORE(psx_cycle_count, now);
  if (now >= psx_next_service_cycle && !psx_in_device_service)
    psx_devices_service_to_now();
}

/* Leaves one level of translated function; the outermost level folds the batch. */
PSX_HELPER void psx_cyc_bb_defer_end(void) {
  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)
    psx_cyc_batch_flush();
}

/* Timing of a load from RAM: issue cycle, the previous pending load dropped without an overlap
 * window, 5 cycles of latency (7 when no load was pending), and the target left pending. */
PSX_HELPER void psx_cyc_ram_load_timing(CPUState *cpu, uint32_t target, uint32_t mask) {
  psx_cyc_issue(cpu);
  psx_cyc_clear_named(cpu, mask);
  uint32_t g = cpu->pending_load_target;
  uint32_t retired = (g == target) ? 0u : g;
  cpu->load_countdown[retired] = (uint8_t)cpu->pending_load_delay;
  cpu->last_load_target = (uint8_t)retired;
  cpu->load_countdown[cpu->interlock_reg | (retired & 31u)] = 0;
  cpu->interlock_reg = 0;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
  cpu->pending_load_delay = 5;
  psx_cyc_charge(g == PSX_NO_LOAD ? 7u : 5u);
  cpu->pending_load_target = (uint8_t)target;
}

/* Loads of an address outside the low 8 MiB of the physical space (scratchpad, I/O, expansion,
 * ROM, KSEG2), or while lockstep or data-shard recording is active, take the general path. */
PSX_HELPER int psx_cyc_load_is_slow(uint32_t addr) {
  return (g_ls_mode | g_ds_recording) != 0 || (addr & 0x1F800000u) != 0;
}

PSX_HELPER int psx_cyc_load_delay_on(void) {
  int32_t on = g_psx_load_delay;
  if (PSX_UNLIKELY(on < 0))
    on = (int32_t)psx_load_delay_enabled();
  return on != 0;
}

/* Timed load of an aligned word into register target; mask names the registers the load reads. */
PSX_HELPER uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  if (PSX_UNLIKELY(psx_cyc_load_is_slow(addr)))
    return psx_cyc_load_word_slow(cpu, addr, target, mask);
  if (PSX_LIKELY(psx_cyc_load_delay_on()))
    psx_cyc_ram_load_timing(cpu, target, mask);
  uint32_t v;
  memcpy(&v, g_psx_ram + (addr & PSX_RAM_MASK), sizeof v);
  return v;
}

/* Timed load of an aligned half-word, zero-extended. */
PSX_HELPER uint32_t psx_cyc_load_half(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask) {
  if (PSX_UNLIKELY(psx_cyc_load_is_slow(addr)))
    return psx_cyc_load_half_slow(cpu, addr, target, mask);
  if (PSX_LIKELY(psx_cyc_load_delay_on()))
    psx_cyc_ram_load_timing(cpu, target, mask);
  uint16_t v;
  memcpy(&v, g_psx_ram + (addr & PSX_RAM_MASK), sizeof v);
  return v;
}

/* Instruction fetch at the first instruction executed in a 16-byte line. A hit costs nothing;
 * everything else (miss, uncached, model undecided or off, lockstep replay) is the full model. */
PSX_HELPER void psx_icache_fetch(CPUState *cpu, uint32_t pc) {
  if (PSX_LIKELY(!g_ls_replay_active && g_psx_icache_active > 0 && g_psx_icache_tv[(pc >> 2) & 0x3FFu] == pc))
    return;
  psx_icache_fetch_miss(cpu, pc);
}

/* Multiply latency by operand size: 7 cycles below 2^11, 10 below 2^20, 14 otherwise. */
PSX_HELPER uint32_t psx_mult_latency_u(uint32_t x) {
  return PSX_MULT_TAB24[psx_clz32(x | 0x400u)];
}
PSX_HELPER uint32_t psx_mult_latency_s(uint32_t x) {
  return psx_mult_latency_u((int32_t)x < 0 ? ~x : x);
}

/* The cycle an instruction issues at: the counter with the open batch and the external
 * accumulator, which the counter itself only takes in at block ends. */
PSX_HELPER uint64_t psx_cyc_now(void) {
  uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count) + PSX_RELAXED_LOAD(g_psx_cyc_batch);
  const uint32_t *acc = PSX_RELAXED_LOAD(g_psx_cyc_local_acc);
  if (PSX_UNLIKELY(acc != NULL))
    now += *acc;
  return now;
}

/* HI and LO become readable `cycles` after the current cycle. */
PSX_HELPER void psx_muldiv_set(CPUState *cpu, uint32_t cycles) {
  cpu->muldiv_ready_cycle = psx_cyc_now() + cycles;
}

/* MFHI/MFLO: wait for the multiply/divide unit; a load in flight overlaps the wait. The
 * instructions charged since the multiply, folded or not, count towards its latency. */
PSX_HELPER void psx_muldiv_stall(CPUState *cpu) {
  uint64_t now = psx_cyc_now();
  uint64_t ready = cpu->muldiv_ready_cycle;
  if (PSX_LIKELY(now >= ready))
    return;
  if (ready == now + 1) {
    cpu->muldiv_ready_cycle = now;
    return;
  }
  uint64_t d = ready - now;
  uint8_t *cd = &cpu->load_countdown[cpu->interlock_reg];
  *cd = (uint8_t)(*cd > d ? *cd - d : 0);
  psx_advance_cycles((uint32_t)d);
}

#ifdef __cplusplus
}
#endif
#endif
