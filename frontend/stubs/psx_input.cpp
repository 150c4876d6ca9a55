// Stand-in for frontend/psx_input (player devices and pad modes) until it is built: no gamepad, modes as configured.
#include "frontend/stubs/pending_decls.h"

extern "C" {
PlayerInput g_players[5];
int dev_any_input_enabled(void) { return 0; }
int effective_player_mode_for_sio(const PlayerInput *player, int) {
  return player->device_mode == 1 ? 2 : player->pad_mode;
}
int psx_sdl_register_builtin_gamepad_mappings(void) { return 0; }
}
