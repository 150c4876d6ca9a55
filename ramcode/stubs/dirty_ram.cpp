// Stand-in for ramcode/dirty_ram (RAM code execution) until it is built: no interpreter state.
#include "ramcode/dirty_ram.h"

extern "C" {
int32_t g_precise_mode;
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
}
