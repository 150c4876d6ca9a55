/* The native replacement of the game's VSync-query routine: the call sites at which it answers
 * from the event horizon. Compiles as C and C++. */
#ifndef FERRULE_CDROM_VSYNC_QUERY_HLE_H
#define FERRULE_CDROM_VSYNC_QUERY_HLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adds a caller address to the site list, or to its extra list; 0 and duplicates are ignored, at
 * most 48 each. */
void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr);

#ifdef __cplusplus
}
#endif
#endif
