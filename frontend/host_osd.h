/* The on-screen display: messages, the status line and the volume bar, and the host volume.
 * Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_OSD_H
#define FERRULE_FRONTEND_HOST_OSD_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Renderer SDL_Renderer;

/* Shows text for ms milliseconds (2000 when ms <= 0); null or empty text is ignored. */
void host_osd_push(const char *text, int ms);
/* Shows the status line, or hides it for null or empty text. */
int host_osd_set_status(const char *text);
/* The host output volume, 0..100. */
int host_volume_get(void);
void host_volume_set(int v);
/* Changes the volume by delta, shows the bar, returns the new volume. */
int host_volume_adjust(int delta);
/* Draws the message, status line, volume bar and the menu overlays onto the software presenter. */
void host_osd_draw_sdl(SDL_Renderer *renderer);
/* After a present: whether an overlay is still shown (a pending clear is cancelled when none is). */
int host_osd_present_done(void);

#ifdef __cplusplus
}
#endif
#endif
