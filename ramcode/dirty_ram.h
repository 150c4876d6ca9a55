/* RAM code execution: the interpreter's hooks into the machine core. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_DIRTY_RAM_H
#define FERRULE_RAMCODE_DIRTY_RAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_precise_mode; /* the interpreter runs a precise slice */

/* After a snapshot load: drop the interpreter's pending load delay and resync its interrupt
 * bookkeeping. */
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif
#endif
