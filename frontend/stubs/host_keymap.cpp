// Stand-in for frontend/host_keymap (hotkey bindings) until it is built: no hotkeys.
#include "frontend/stubs/pending_decls.h"

extern "C" void host_keymap_load(const char *) {}
