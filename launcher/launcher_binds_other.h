/* The binding stores of the console profiles other than the PlayStation's: the N64 store
 * (input.cfg), the NES store (keybinds.ini with players, light gun and camera keys), the Genesis
 * store (player sections of settings.ini), the Game Boy store (runtime_prefs.ini) and the generic
 * two-player keyboard store (keybinds.ini). Each is module state loaded on first use from the
 * path passed in and written through to its file on every change. Players and devices count from
 * 0; key codes are SDL scancodes, 0 unbound. Launcher thread only. */
#ifndef FERRULE_LAUNCHER_LAUNCHER_BINDS_OTHER_H
#define FERRULE_LAUNCHER_LAUNCHER_BINDS_OTHER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* N64: device 0 keyboard, 1 gamepad; 18 inputs; 2 slots of {kind, value}. Kinds: 0 none, 1 key,
 * 2 gamepad button, 3 axis+, 4 axis-, 5 joystick button, 6 joystick axis+, 7 joystick axis-. */
void tre_n64_binds_init(const char *path);
/* kind and value become 0 and -1 first; out of range leaves them so. */
void tre_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value);
void tre_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value);
void tre_n64_binds_reset_device(const char *path, int device);
/* The display text of a binding; a null buffer or size 0 does nothing. */
void tre_n64_binds_label(int kind, int value, char *buffer, size_t size);

/* NES: players 0..1 × 8 keys; the light gun's two flags; 12 camera keys. */
void tre_nes_binds_init(const char *path);
int tre_nes_binds_get(const char *path, int player, int key);
void tre_nes_binds_set(const char *path, int player, int key, int scancode);
void tre_nes_binds_reset(const char *path, int player);
void tre_nes_zapper_get(const char *path, int *mouse, int *crosshair);
void tre_nes_zapper_set(const char *path, int mouse, int crosshair);
int tre_nes_camera_bind_get(const char *path, int action);
void tre_nes_camera_bind_set(const char *path, int action, int scancode);
void tre_nes_camera_bind_reset(const char *path);

/* Genesis: players 0..1 × 12 buttons, each a key and a pad record {kind 0 none, 1 button,
 * 2 axis; value; direction -1 or +1 for an axis, else 0}. */
void tre_genesis_binds_init(const char *path);
int tre_genesis_binds_get_key(const char *path, int player, int button);
/* Zeros when out of range. */
void tre_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *value, int *direction);
void tre_genesis_binds_set_key(const char *path, int player, int button, int scancode);
void tre_genesis_binds_set_pad(const char *path, int player, int button, int kind, int value, int direction);
void tre_genesis_binds_reset(const char *path, int player);

/* Game Boy: 8 keys; a null path keeps the store in memory only. */
void tre_gb_binds_init(const char *path);
int tre_gb_binds_get(const char *path, int key);
void tre_gb_binds_set(const char *path, int key, int scancode);
void tre_gb_binds_reset(const char *path);

/* The generic two-player keyboard store: 16 buttons per player. Player 2 is the second record;
 * any other player number means player 1. Only init and save touch the file. */
typedef struct TrellisPlayerBinds {
  int scancode[16];
} TrellisPlayerBinds;
void trellis_keybinds_init(const char *path);
/* The two player records. */
const TrellisPlayerBinds *trellis_keybinds_get(void);
int trellis_keybinds_button_count(void);
/* "?" past the last button. */
const char *trellis_keybinds_button_name(int index);
int trellis_keybinds_get_button(int player, int button);
void trellis_keybinds_set_button(int player, int button, int scancode);
void trellis_keybinds_reset_player(int player);
void trellis_keybinds_save(void);
/* The held buttons (bits 0..11) of a player from a keyboard state of one byte per scancode; 0 for
 * a null state. */
int trellis_keybinds_read_player(const unsigned char *state, int player);

#ifdef __cplusplus
}
#endif
#endif
