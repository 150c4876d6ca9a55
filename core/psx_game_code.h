/* The game's translated code as the runtime sees it: text queries, the lookup of a function by
 * guest address and the identity of the translation. A build with a translated game takes them
 * from the generated game side; without one, ferrule/setup/game_text.c answers that there is none.
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_GAME_CODE_H
#define FERRULE_CORE_PSX_GAME_CODE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the address lies in the translated game text. */
int psx_game_address_in_text(uint32_t address);
/* 1 when native game code may run at the address: translated code exists there and the text
 * image guard says RAM still holds the code it was translated from. */
int psx_game_text_native_ok(uint32_t address);
/* 1 when the whole game text has translated code. */
int psx_game_text_native_ok_full(void);
/* The translated function or resume stub that runs the game code at a guest address; null when
 * the game has none there. Whether the code in RAM still matches is the caller's to check. */
typedef void (*PsxGameCodeFn)(CPUState *cpu);
PsxGameCodeFn psx_game_dispatch_find(uint32_t address);
/* The dispatcher's one question: the function psx_game_dispatch_find gives, when
 * psx_game_text_native_ok passes; null otherwise, with *refused 1 when the guard refused a
 * function there (else 0). */
PsxGameCodeFn psx_game_native_find(uint32_t address, int *refused);
/* The generator's hash of the translated game code built in (nonzero); 0 without one. Snapshots
 * carry it, so that a state is only loaded into the translation it was taken with. */
uint32_t psx_game_codegen_hash(void);

#ifdef __cplusplus
}
#endif
#endif
