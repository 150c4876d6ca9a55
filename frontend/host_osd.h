/* The on-screen display's host output volume, which the audio pump applies. Main thread only.
 * Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_OSD_H
#define FERRULE_FRONTEND_HOST_OSD_H

#ifdef __cplusplus
extern "C" {
#endif

/* The host output volume, 0..100. */
int host_volume_get(void);
/* Sets the volume, clamped to 0..100, without showing anything. */
void host_volume_set(int v);

#ifdef __cplusplus
}
#endif
#endif
