/* The game side of the product: what the translated game code provides to the runtime. In the
 * setup configuration no game code is linked and the definitions in ferrule/setup/ answer in its
 * place; a build with a translated game takes the text queries from the generated sources.
 * Compiles as C and C++. */
#ifndef FERRULE_GAME_SIDE_H
#define FERRULE_GAME_SIDE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the address lies in the translated game text. */
int psx_game_address_in_text(uint32_t address);
/* 1 when translated game code exists for the address. */
int psx_game_text_native_ok(uint32_t address);
/* 1 when the whole game text has translated code. */
int psx_game_text_native_ok_full(void);
/* The translated function or resume stub that runs the game code at a guest address; null when
 * the game has none there. Whether the code in RAM still matches is the caller's to check. */
typedef void (*PsxGameCodeFn)(CPUState *cpu);
PsxGameCodeFn psx_game_dispatch_find(uint32_t address);

/* The interpreter of the game side; no game-side interpreter is built into this product, so
 * every operation does nothing and answers 0 (a breakpoint cannot be added: -1). */
int interp_init(void);
int interp_step(void);
int interp_run(uint32_t max_steps);
int interp_hit_breakpoint(void);
int interp_break_add(uint32_t address);
int interp_break_remove(uint32_t address);
int interp_break_clear_all(void);
int interp_trace_enable(int on);
uint32_t interp_trace_count(void);
uint32_t interp_trace_get(uint32_t index);

#ifdef __cplusplus
}
#endif
#endif
