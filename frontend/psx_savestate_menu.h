/* The save-state menu: the paused slot list over the game picture. Main thread only. Compiles as
 * C and C++. */
#ifndef FERRULE_FRONTEND_PSX_SAVESTATE_MENU_H
#define FERRULE_FRONTEND_PSX_SAVESTATE_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The menu opened (1) or closed (0) with the given slot selected. */
void psx_savestate_menu_set_state(int open, int slot);
/* 1 while the menu is open: the on-screen display then needs a present. */
int psx_savestate_menu_needs_present(void);
/* The 640 x 480 ARGB menu image while it is open: 1; else 0 with null and zeros (outputs may be
 * null). */
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
/* Runs the paused menu until it is closed. */
void savestate_menu_host_pause_loop(void);
/* The host half the slots call: the on-screen message after a save (is_load 0) or load, ok or
 * failed; after a good load, presentation, audio and pacing resynchronised. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);

#ifdef __cplusplus
}
#endif
#endif
