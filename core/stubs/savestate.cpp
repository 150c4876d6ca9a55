// Stand-in for core/savestate (save-state slots) until it is built: nothing is ever queued.
#include "core/stubs/pending_decls.h"

extern "C" void savestate_poll(CPUState *, uint32_t) {}

#include <cstdio>


extern "C" {
void savestate_set_disc_scope(int) {}
void savestate_configure(const char *, uint32_t, uint32_t, const char *, uint32_t) {}
int savestate_request_load(int) {
  std::fputs("savestate: not configured\n", stdout);
  return 0;
}
}
