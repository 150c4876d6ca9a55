/* Host hotkeys: keyboard chords for the host's actions (config.ini's KeyMap section) and the
 * gamepad chords of the save-state menu and the rewind view. Main thread only. Compiles as C and
 * C++. */
#ifndef FERRULE_FRONTEND_HOST_KEYMAP_H
#define FERRULE_FRONTEND_HOST_KEYMAP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The actions, by index. */
enum HostAction {
  HOST_ACTION_FULLSCREEN,
  HOST_ACTION_TURBO,
  HOST_ACTION_VOLUME_UP,
  HOST_ACTION_VOLUME_DOWN,
  HOST_ACTION_DISPLAY_PERF,
  HOST_ACTION_REWIND,
  HOST_ACTION_SAVE_STATE_MENU,
  HOST_ACTION_MENU,         /* the in-game settings overlay */
  HOST_ACTION_PAUSE,        /* pause and resume */
  HOST_ACTION_PAUSE_DIMMED, /* the same, under the launcher's name for the plain key */
  HOST_ACTION_RESET,
  HOST_ACTION_SCREENSHOT,
  HOST_ACTION_QUIT,
  HOST_ACTION_COUNT
};

/* Modifier kinds of a chord, as SDL's both-sides masks. */
#define HOST_MOD_SHIFT 0x3
#define HOST_MOD_CTRL 0xC0
#define HOST_MOD_ALT 0x300

/* One chord: the key, its scan code and the modifier kinds held with it. */
typedef struct HostChord {
  int keycode;
  int scancode;
  int mods;
} HostChord;

/* Clears the table, reads the KeyMap section of path (null or empty: none), then fills every
 * action left without a chord with its defaults. */
void host_keymap_load(const char *path);
/* The action's chords (at most four); returns how many. */
int host_keymap_chords(int action, const HostChord **chords);
/* 1 when a key-down event matches one of the action's chords. */
int host_keymap_match_event(int action, int keycode, int scancode, int mods);
/* 1 while one of the action's chords is held; keys is SDL's keyboard state. */
int host_keymap_down(int action, const bool *keys, int mods);
/* Like the event test on the key code alone. */
int host_keymap_match(int action, int keycode, int mods);
/* A printable, upper-case label of the action's first chord, written into buf. */
const char *host_keymap_label(int action, char *buf, size_t size);
/* 1 while the gamepad binding is held on the player's gamepad. */
int hotkey_pad_binding_down(int binding);

#ifdef __cplusplus
}
#endif
#endif
