// Stand-in for frontend/psx_keybinds (keyboard bindings) until it is built: no key is bound.
#include "frontend/psx_keybinds.h"

extern "C" uint16_t psx_keybinds_pad_word(const bool *, int) { return 0xFFFF; }
