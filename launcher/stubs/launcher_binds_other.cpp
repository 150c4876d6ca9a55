// Stand-in for the other console profiles' binding stores until they are built: nothing is kept.
#include "launcher/launcher_binds_other.h"

extern "C" {
// Answers the binding calls of several console profiles and the keyboard bindings with fixed
// values. Setters and resets do nothing, so a get after a set gives the same answer as before it.
void tre_n64_binds_init(const char *) {}
void tre_n64_binds_get(const char *, int, int, int, int *kind, int *value) {
  if (kind)
    *kind = 0;
  // The value is -1 here but 0 in tre_genesis_binds_get_pad, though kind is 0 in both.
  if (value)
    *value = -1;
}
void tre_n64_binds_set(const char *, int, int, int, int, int) {}
void tre_n64_binds_reset_device(const char *, int) {}
// With a size of 0 there is no room even for the terminator, so nothing is written.
void tre_n64_binds_label(int, int, char *buffer, size_t size) {
  if (buffer && size)
    buffer[0] = '\0';
}

void tre_nes_binds_init(const char *) {}
int tre_nes_binds_get(const char *, int, int) { return 0; }
void tre_nes_binds_set(const char *, int, int, int) {}
void tre_nes_binds_reset(const char *, int) {}
void tre_nes_zapper_get(const char *, int *, int *) {}
void tre_nes_zapper_set(const char *, int, int) {}
int tre_nes_camera_bind_get(const char *, int) { return 0; }
void tre_nes_camera_bind_set(const char *, int, int) {}
void tre_nes_camera_bind_reset(const char *) {}

void tre_genesis_binds_init(const char *) {}
int tre_genesis_binds_get_key(const char *, int, int) { return 0; }
void tre_genesis_binds_get_pad(const char *, int, int, int *kind, int *value, int *direction) {
  if (kind)
    *kind = 0;
  if (value)
    *value = 0;
  if (direction)
    *direction = 0;
}
void tre_genesis_binds_set_key(const char *, int, int, int) {}
void tre_genesis_binds_set_pad(const char *, int, int, int, int, int) {}
void tre_genesis_binds_reset(const char *, int) {}

void tre_gb_binds_init(const char *) {}
int tre_gb_binds_get(const char *, int) { return 0; }
void tre_gb_binds_set(const char *, int, int) {}
void tre_gb_binds_reset(const char *) {}

// Static storage keeps the pointer from trellis_keybinds_get valid for the whole run; the empty
// braces zero both elements.
static const TrellisPlayerBinds s_none[2] = {};
void trellis_keybinds_init(const char *) {}
const TrellisPlayerBinds *trellis_keybinds_get(void) { return s_none; }
int trellis_keybinds_button_count(void) { return 16; }
// The same literal serves any index, so callers must not free or change it.
const char *trellis_keybinds_button_name(int) { return "?"; }
int trellis_keybinds_get_button(int, int) { return 0; }
void trellis_keybinds_set_button(int, int, int) {}
void trellis_keybinds_reset_player(int) {}
void trellis_keybinds_save(void) {}
int trellis_keybinds_read_player(const unsigned char *, int) { return 0; }
}
