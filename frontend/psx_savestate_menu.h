/* The save-state menu: the paused slot list over the game picture. Main thread only. Compiles as
 * C and C++. */
#ifndef FERRULE_FRONTEND_PSX_SAVESTATE_MENU_H
#define FERRULE_FRONTEND_PSX_SAVESTATE_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SAVESTATE_MENU_W 640
#define PSX_SAVESTATE_MENU_H 480

/* ---- frontend/psx_savestate_menu.cpp: the image ---------------------------------------------- */
/* The menu opened (1) or closed (0) with the given slot selected. */
void psx_savestate_menu_set_state(int open, int slot);
/* 1 while the menu is open: the on-screen display then needs a present. */
int psx_savestate_menu_needs_present(void);
/* The 640 x 480 ARGB menu image while it is open: 1; else 0 with null and zeros (outputs may be
 * null). */
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
/* The slots' contents changed: the next image reads them again. */
void psx_savestate_menu_note_slots_changed(void);

/* ---- frontend/psx_savestate_menu_host.cpp: the host half -------------------------------------- */
/* Runs the paused menu until it is closed; pads are then held released for 90 to 700 ms. */
void savestate_menu_host_pause_loop(void);
/* Saves (1) to or loads (0) from the selected slot; an accepted request closes the menu. */
void savestate_menu_submit(int save);
/* The host half the slots call: the on-screen message after a save (is_load 0) or load, ok or
 * failed; after a good load, presentation, audio and pacing resynchronised. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded(void);
/* After the self-check reloaded its snapshot: audio, the 24-bit cut-over and the renderers. */
void psx_frontend_on_rb_snap_loaded(void);

/* The post-load probe's VBlanks left (PSX_POST_LOAD_PROBE=1), and its cycle diagnostics on. */
int savestate_menu_post_load_probe_left(void);
extern int g_plp_cycle_diag;

/* The loop's millisecond clock and its sleep between passes (SDL's by default; null restores
 * them). For tests. */
typedef struct SavestateMenuClock {
  uint32_t (*now_ms)(void *ctx);
  void (*sleep_ms)(void *ctx, unsigned ms);
  void *ctx;
} SavestateMenuClock;
void savestate_menu_set_clock(const SavestateMenuClock *clock);
/* The loop's pad edge and repeat state as at start. For tests. */
void savestate_menu_host_reset(void);

#ifdef __cplusplus
}
#endif
#endif
