/* The game side of the product: what the translated game code provides to the runtime. In the
 * setup configuration no game code is linked and the definitions in ferrule/setup/ answer in its
 * place; a build with a translated game takes the text queries (core/psx_game_code.h) from the
 * generated sources.
 * Compiles as C and C++. */
#ifndef FERRULE_GAME_SIDE_H
#define FERRULE_GAME_SIDE_H

#include <stdint.h>

#include "core/psx_abi.h"
#include "core/psx_game_code.h"

#ifdef __cplusplus
extern "C" {
#endif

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
