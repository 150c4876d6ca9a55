/* The runtime services table that native overlay shards receive through overlay_init: 43
 * pointer-sized slots in a fixed order that is part of the shard ABI (word 21). Shards compiled
 * apart include this header with core/psx_abi.h and call the runtime only through it. Compiles as
 * C and C++ (and with tcc). */
#ifndef FERRULE_RAMCODE_OVERLAY_CALLBACKS_H
#define FERRULE_RAMCODE_OVERLAY_CALLBACKS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The five precise-geometry hooks of slot 42, in order. */
typedef struct OverlayPgxpHooks {
  void (*load)(CPUState *cpu, uint32_t instruction, uint32_t address, uint32_t value);
  void (*store)(CPUState *cpu, uint32_t instruction, uint32_t address, uint32_t value);
  void (*alu)(CPUState *cpu, uint32_t instruction, uint32_t result, uint32_t op1, uint32_t op2);
  void (*muldiv)(CPUState *cpu, uint32_t instruction, uint32_t hi, uint32_t lo);
  void (*cop2)(CPUState *cpu, uint32_t instruction, uint32_t value, uint32_t address);
} OverlayPgxpHooks;

typedef struct OverlayCallbacks {
  void (*dispatch_call)(CPUState *cpu, uint32_t target, uint32_t ret);              /*  0 */
  void (*check_interrupts)(CPUState *cpu);                                          /*  1 */
  void (*check_interrupts_at)(CPUState *cpu, uint32_t resume_pc);                   /*  2 */
  void (*advance_cycles)(uint32_t n);                                               /*  3 */
  void (*gte_execute)(CPUState *cpu, uint32_t command);                             /*  4 */
  uint32_t (*syscall)(CPUState *cpu, uint32_t value);                               /*  5 */
  void (*unknown_dispatch)(CPUState *cpu, uint32_t target, uint32_t key);           /*  6 */
  void *reserved7;                                                                  /*  7 */
  int (*restore_state_escape)(void);                                                /*  8 */
  int32_t *call_bail;                                                               /*  9 */
  uint64_t *bail_first;                                                             /* 10 */
  uint64_t *bail_resolved;                                                          /* 11 */
  int32_t (*ws_backdrop_x)(int32_t x);                                              /* 12 */
  int32_t (*ws_x_margin)(void);                                                     /* 13 */
  int32_t (*ws_sprite_tag)(int32_t value);                                          /* 14 */
  int32_t (*ws_backdrop_value)(int32_t value, int32_t is_upper, int32_t extent);    /* 15 */
  void (*native_bad_entry)(CPUState *cpu, uint32_t owner_entry, uint32_t pc);       /* 16 */
  uint32_t (*load_word)(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask); /* 17 */
  uint32_t (*load_half)(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask); /* 18 */
  uint32_t (*load_byte)(CPUState *cpu, uint32_t addr, uint32_t target, uint32_t mask); /* 19 */
  uint32_t (*lwc2_read)(CPUState *cpu, uint32_t addr);                              /* 20 */
  void (*icache_fetch)(CPUState *cpu, uint32_t pc);                                 /* 21 */
  void (*muldiv_set)(CPUState *cpu, uint32_t cycles);                               /* 22 */
  void (*muldiv_stall)(CPUState *cpu);                                              /* 23 */
  uint32_t (*mult_latency_s)(uint32_t x);                                           /* 24 */
  uint32_t (*mult_latency_u)(uint32_t x);                                           /* 25 */
  void (*gte_stall)(CPUState *cpu);                                                 /* 26 */
  void (*gte_read)(CPUState *cpu, uint32_t reg);                                    /* 27 */
  int32_t (*slice_block)(CPUState *cpu, uint32_t block_pc, uint32_t budget, int32_t force); /* 28 */
  uint32_t (*gte_read_data)(CPUState *cpu, uint32_t index);                         /* 29 */
  uint32_t (*gte_read_ctrl)(CPUState *cpu, uint32_t index);                         /* 30 */
  void (*gte_write_data)(CPUState *cpu, uint32_t index, uint32_t value);            /* 31 */
  void (*gte_write_ctrl)(CPUState *cpu, uint32_t index, uint32_t value);            /* 32 */
  void (*rfe_mark_escape)(void);                                                    /* 33 */
  int32_t (*ws_player_x_bound)(int32_t x);                                          /* 34 */
  void (*gte_precision_store_word)(uint32_t address, uint32_t index);               /* 35 */
  int32_t (*ws_depth_bound)(int32_t z);                                             /* 36 */
  int32_t (*ws_plane_nx)(int32_t nx);                                               /* 37 */
  int32_t (*ws_xclip_bound)(int32_t bound);                                         /* 38 */
  int32_t (*ws_cull_keep_result)(int32_t keep);                                     /* 39 */
  int32_t (*ws_aspect_cone_result)(int32_t result);                                 /* 40 */
  int32_t (*ws_angle_widen)(int32_t angle);                                         /* 41 */
  const OverlayPgxpHooks *pgxp_hooks;                                               /* 42 */
} OverlayCallbacks;

#define OVERLAY_CALLBACK_SLOTS 43

#ifdef __cplusplus
static_assert(sizeof(OverlayCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void *), "OverlayCallbacks layout");
}
#endif
#endif
