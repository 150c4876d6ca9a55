/* Host frontend services that start-up calls and whose modules are not built yet; each line goes
 * when its owner's header declares it. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_STUBS_PENDING_DECLS_H
#define FERRULE_FRONTEND_STUBS_PENDING_DECLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* player input, the VBlank work, hotkeys */
typedef struct PlayerInput {
  int32_t device_mode;       /* 0 none, 1 keyboard, 2 gamepad */
  char controller_id[40];
  int32_t pad_mode;          /* 1 analog, 2 digital */
  int32_t deadzone;
  void *controller;          /* open gamepad, null for none */
  int32_t joystick_id;       /* -1 for none */
  int32_t rumble_active;
} PlayerInput;
extern PlayerInput g_players[5];
int dev_any_input_enabled(void);
int effective_player_mode_for_sio(const PlayerInput *player, int port);
int psx_sdl_register_builtin_gamepad_mappings(void);
void sdl_vblank_present(void);
void host_keymap_load(const char *path);
typedef struct StackProfSample {
  uint32_t frame;
  uint32_t kb;
} StackProfSample;
extern StackProfSample g_stack_prof[512];
extern uint32_t g_stack_prof_seq;
extern uint32_t g_stack_frame_now;
extern uint32_t g_stack_used_now_kb;
extern uint32_t g_stack_used_max_kb;

#ifdef __cplusplus
}
#endif
#endif
