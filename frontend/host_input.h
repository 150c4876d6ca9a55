/* The player's input device and pad sampling: the player record, opening and closing its
 * gamepad, the pad mode told to the controller port, and sampling buttons and sticks into pad 0.
 * Main thread only. Compiles as C and C++ (the map-taking functions are C++). */
#ifndef FERRULE_FRONTEND_HOST_INPUT_H
#define FERRULE_FRONTEND_HOST_INPUT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Gamepad SDL_Gamepad;

/* One player's host input. */
typedef struct PlayerInput {
  int device_mode;        /* 0 none, 1 keyboard, 2 gamepad */
  char gamepad_guid[40];  /* wanted gamepad (SDL GUID text), empty = the first; then the opened one */
  int pad_mode;           /* 1 analog, 2 digital */
  int deadzone;           /* raw axis units; 0 or less = controller_deadzone */
  SDL_Gamepad *gamepad;   /* open gamepad, owned here; null = none */
  int32_t joystick_id;    /* its instance id, -1 = none */
  uint8_t rumble_small;   /* port-0 motors last seen by the rumble step */
  uint8_t rumble_large;
  uint8_t rumble_known;   /* the two above hold a reading */
  uint8_t rumble_rejected;/* a refused rumble command was reported for this gamepad */
} PlayerInput;

/* Which host devices may drive the pad in one sample. */
typedef struct PadSources {
  bool player_device; /* the player has a device */
  bool keyboard;      /* player 1's keyboard bindings */
  bool any_gamepad;   /* every connected gamepad (PSX_DEV_INPUT) */
} PadSources;

extern PlayerInput g_players;
extern int controller_deadzone;      /* global stick and trigger threshold */
extern int controller_anti_deadzone; /* output offset just past the dead zone */
extern int g_builtin_gamepad_mapping_status;

/* ---- frontend/host_input.cpp: player devices ---------------------------------------------- */
/* Start-up's player settings, in their order: the pad mode (1 analog, 2 digital), the device
 * string ("none", "keyboard", "auto"/"gamepad"/"controller", or a gamepad GUID), the global and
 * the player's dead zone (negative = default), and the anti-dead zone when present. */
void host_input_apply_settings(int pad_mode, const char *device, int global_deadzone, int player_deadzone,
                               int anti_deadzone_present, int anti_deadzone);
/* Opens or closes the player's gamepad to match its device and tells the port the pad kind. */
void refresh_player_devices(void);
/* Releases the player's gamepad (a running motor is stopped first). */
void close_player(void);
/* PSX_DEV_INPUT: every connected gamepad drives the pad too. */
bool dev_any_input_enabled(void);
/* The pad mode told to the port: 2 digital behind the multitap or for the keyboard. */
int effective_player_mode_for_sio(const PlayerInput *player, int port);
/* The mapping of the one controller model SDL does not know: 0 none, 2 already a gamepad,
 * 1 added, -1 refused. */
int psx_sdl_register_builtin_gamepad_mappings(void);
int psx_host_gamepad_open(int player);
int psx_host_joystick_count(void);
int psx_builtin_gamepad_mapping_status(void);

/* ---- frontend/host_input.cpp: pad sampling ------------------------------------------------ */
/* Samples every source into pad 0. */
void sample_pad_into_sio(void);
/* Writes the given button word to pad 0 instead of sampling. */
void apply_input_override_to_sio(int buttons);
/* The netplay barrier's local pad: from the given word (>= 0) or, for -1, from player 1's
 * devices; not yet normalised. */
struct NetplayLocalPad;
void netplay_sample_local_pad(struct NetplayLocalPad *pad, int word);
/* Start held on the player's own device (gamepad Start, or the keyboard word's Start bit). */
int host_player_start_held(void);

#ifdef __cplusplus
}
#endif
#endif
