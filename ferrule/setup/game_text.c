/* Text queries of the setup configuration, which carries no translated game code, and the hash
 * of none. */
#include "ferrule/game_side.h"

int psx_game_address_in_text(uint32_t address) {
  (void)address;
  return 0;
}

int psx_game_text_native_ok(uint32_t address) {
  (void)address;
  return 0;
}

int psx_game_text_native_ok_full(void) { return 0; }

PsxGameCodeFn psx_game_dispatch_find(uint32_t address) {
  (void)address;
  return 0;
}

PsxGameCodeFn psx_game_native_find(uint32_t address, int *refused) {
  (void)address;
  *refused = 0;
  return 0;
}

uint32_t psx_game_codegen_hash(void) { return 0; }
