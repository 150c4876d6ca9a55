// Stand-in for frontend/host_input (player devices and pad sampling) until it is built: no
// device; sampling leaves the pad released.
#include "frontend/host_input.h"

#include "core/sio/sio.h"
#include "frontend/psx_netplay.h"
#include "frontend/stubs/stub_calls.h"

extern "C" {
PlayerInput g_players = {0, "", 1, 3277, nullptr, -1, 0, 0, 0, 0};
int controller_deadzone = 3277;
int controller_anti_deadzone;

void refresh_player_devices(void) { frontend_stub_note("refresh_player_devices"); }
void close_player(void) {}
bool dev_any_input_enabled(void) { return false; }
void sample_pad_into_sio(void) {
  frontend_stub_note("sample_pad");
  sio_set_pad_state_slot(0, 0xFFFF);
}
void netplay_sample_local_pad(NetplayLocalPad *pad, int word) {
  *pad = NetplayLocalPad{(uint16_t)(word >= 0 ? word : 0xFFFF), 0x80, 0x80, 0x80, 0x80, 0, 1};
}
int host_player_start_held(void) { return 0; }
void apply_input_override_to_sio(int buttons) {
  frontend_stub_note("input_override");
  sio_set_pad_state_slot(0, (uint16_t)buttons);
}
}
