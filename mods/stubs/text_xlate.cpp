// Stand-in for mods/text_xlate (text translation) until it is built: no tables.
#include "mods/text_xlate.h"

extern "C" void text_xlate_init(const char *, const char *) {}
extern "C" void text_xlate_set_language(const char *) {}
extern "C" void text_xlate_on_dispatch(CPUState *, uint32_t) {}
extern "C" void text_xlate_vram_upload(int32_t, int32_t, int32_t, int32_t) {}
