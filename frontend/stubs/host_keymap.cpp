// Stand-in for frontend/host_keymap (host hotkeys) until it is built: nothing is bound.
#include "frontend/host_keymap.h"

extern "C" {
int host_keymap_match_event(int, int, int, int) { return 0; }
int host_keymap_down(int, const bool *, int) { return 0; }
int hotkey_pad_binding_down(int) { return 0; }
}
