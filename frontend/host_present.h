/* Presentation: the present step at the end of the VBlank body, the paused picture of the rewind
 * view and the widescreen projection. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_PRESENT_H
#define FERRULE_FRONTEND_HOST_PRESENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Presents this VBlank's picture with the on-screen display; 1 when it ran to its end, 0 when it
 * returned early. Creates the software renderer on demand. */
int host_present_step(void);
/* Presents the paused picture while the rewind view browses. */
void rewind_pause_present(void);
/* Applies the widescreen projection again after an aspect change. */
void refresh_widescreen_projection(void);
/* Moves the netplay present-gap samples (milliseconds, at most max) into out and empties them. */
int netplay_present_gaps_take(uint32_t *out, int max);

#ifdef __cplusplus
}
#endif
#endif
