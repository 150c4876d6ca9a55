/* Host hotkeys: keyboard chords for the host's actions (config.ini's KeyMap section) and the
 * gamepad chords of the save-state menu and the rewind view. Main thread only. Compiles as C and
 * C++. */
#ifndef FERRULE_FRONTEND_HOST_KEYMAP_H
#define FERRULE_FRONTEND_HOST_KEYMAP_H

#include <stdbool.h>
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
  HOST_ACTION_COUNT
};

/* 1 when a key-down event matches one of the action's chords. */
int host_keymap_match_event(int action, int keycode, int scancode, int mods);
/* 1 while one of the action's chords is held; keys is SDL's keyboard state. */
int host_keymap_down(int action, const bool *keys, int mods);
/* 1 while the gamepad binding is held on the player's gamepad. */
int hotkey_pad_binding_down(int binding);

#ifdef __cplusplus
}
#endif
#endif
