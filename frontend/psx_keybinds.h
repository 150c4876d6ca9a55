/* Keyboard bindings of the pad for five player slots, kept in keybinds.ini: a primary and a
 * second code per pad input (SDL scan codes 1..511, mouse buttons 513..517, 0 unbound). Main
 * thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_KEYBINDS_H
#define FERRULE_FRONTEND_PSX_KEYBINDS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_KEYBINDS_PLAYERS 5
#define PSX_KEYBINDS_BUTTONS 24

/* Sets the path (keybinds.ini in the executable's folder) and loads the file, or writes the
 * defaults when there is none; a file that is not regular is refused on stderr. */
void psx_keybinds_init(const char *argv0);
/* Writes the file from the current tables; a failure is reported on stderr with the file's name. */
void psx_keybinds_save(void);
/* The path in use. */
const char *psx_keybinds_path(void);
/* The five primary records of 24 codes. */
int (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS];

/* Active-low word of the held pad buttons; -1 for a bad player (1..5) or null state. keys is
 * SDL's keyboard state. */
int psx_keybinds_pad_word(const bool *keys, unsigned player);
/* Sets the stick bytes whose direction keys are held (left X, left Y, right X, right Y). */
void psx_keybinds_sticks(const bool *keys, unsigned player, uint8_t sticks[4]);
/* 1 when up, down, left or right is held. */
int psx_keybinds_dpad_active(const bool *keys, unsigned player);
/* 1 when any bound key or mouse button of the player is held. */
int psx_keybinds_any_held(const bool *keys, unsigned player);

int psx_keybinds_button_count(void);
const char *psx_keybinds_button_name(int i);
const char *psx_keybinds_button_label(int i);
int psx_keybinds_get_button(int player, int i);
void psx_keybinds_set_button(int player, int i, int code);
int psx_keybinds_get_button_alt(int player, int i);
void psx_keybinds_set_button_alt(int player, int i, int code);
void psx_keybinds_reset_player(int player);

/* A key name's code (SDL names, the built-in names, Mouse1..Mouse5), 0 when unknown; and a
 * code's name as written to the file. */
int psx_keybinds_code_from_name(const char *name);
const char *psx_keybinds_name_from_code(int code);

#ifdef __cplusplus
}
#endif
#endif
