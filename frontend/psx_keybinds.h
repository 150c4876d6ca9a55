/* Keyboard bindings of the pad for up to five players, kept in keybinds.ini. Main thread only.
 * Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_KEYBINDS_H
#define FERRULE_FRONTEND_PSX_KEYBINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Active-low button word of the player's held keys; keys is SDL's keyboard state. */
uint16_t psx_keybinds_pad_word(const bool *keys, int player);

#ifdef __cplusplus
}
#endif
#endif
