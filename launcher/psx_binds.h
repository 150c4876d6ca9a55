/* The PlayStation profile's binding stores: the keyboard store of keybinds.ini (five players, 24
 * inputs, a primary and a second key or mouse button each) and the gamepad store of input.ini (a
 * global mapping and up to 16 remembered devices keyed by SDL GUID, each with its own mapping,
 * name and dead zone). Each operation loads its store from path on first use and writes every
 * change through to the file. Players count from 0. Launcher thread only. */
#ifndef FERRULE_LAUNCHER_PSX_BINDS_H
#define FERRULE_LAUNCHER_PSX_BINDS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- psx_binds.cpp: keybinds.ini ---------------------------------------------------------- */
/* Codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5. Slot 1 is the second
 * binding, any other slot the primary. */
void tre_psx_binds_init(const char *path);
int tre_psx_binds_get(const char *path, int player, int input);
void tre_psx_binds_set(const char *path, int player, int input, int code);
int tre_psx_binds_get_slot(const char *path, int player, int input, int slot);
void tre_psx_binds_set_slot(const char *path, int player, int input, int slot, int code);
void tre_psx_binds_reset(const char *path, int player);
void psx_kb_write_ini(const char *path);
/* The store's own key names beside SDL's ("enter", "lshift", "mouse1", "comma", ...); 0 unknown. */
int psx_kb_name_to_scancode(const char *name);
/* A code's name as the file spells it: "None", "Mouse1".."Mouse5", "Comma" for the comma key,
 * else SDL's scancode name. */
const char *psx_kb_code_name(int code);

/* ---- psx_pad_binds.cpp: input.ini --------------------------------------------------------- */
/* A null path stands for "input.ini". kind 1 a gamepad button, 2 an axis whose half the sign of
 * direction picks. */
void tre_psx_pad_binds_init(const char *path);
void tre_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
void tre_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int name_custom,
                                    int deadzone);
void tre_psx_pad_binds_rename(const char *path, const char *guid, const char *name);
void tre_psx_pad_binds_delete(const char *path, const char *guid);
void tre_psx_pad_binds_set(const char *path, const char *guid, int input, int kind, int code, int direction);
void tre_psx_pad_binds_reset(const char *path, const char *guid);
/* The first source of the input for that device, the global mapping's or the default's. */
void tre_psx_pad_binds_label(const char *path, const char *guid, int input, char *out, size_t out_size);
int tre_psx_pad_binds_known_count(const char *path);
int tre_psx_pad_binds_known_at(const char *path, int index, char *guid_out, size_t guid_size, char *name_out,
                               size_t name_size);
void tre_psx_pad_binds_name(const char *path, const char *guid, char *out, size_t out_size);
int tre_psx_pad_binds_name_is_custom(const char *path, const char *guid);
int tre_psx_pad_binds_deadzone(const char *path, const char *guid);

#ifdef __cplusplus
}
#endif
#endif
