// Stand-in for mods/text_xlate (text translation) until it is built: no tables.
#include "mods/text_xlate.h"

extern "C" void text_xlate_on_dispatch(CPUState *, uint32_t) {}
