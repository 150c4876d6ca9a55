/* The host's in-game menu: the settings overlay (Escape), pause (P), reset (Ctrl+R), screenshots
 * (F12) and quit (Ctrl+Q), keys of config.ini's KeyMap section. While the overlay or the pause is
 * on the guest stands still: the VBlank body runs their loops, which present the last picture
 * under the overlay or the "Paused" note. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_GAME_MENU_H
#define FERRULE_FRONTEND_HOST_GAME_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Requests of the host's keys, taken by the next host_game_menu_step. */
void host_menu_request_open(void);
void host_pause_request(void);
/* A reset goes back to the power-on snapshot at the guest's next safe point; a screenshot is the
 * next presented frame, a PNG in the state folder's screenshots/. Each says on screen what came of
 * it, or why it cannot be done. */
void host_reset_request(void);
void host_screenshot_request(void);

/* The VBlank body's step: the overlay's loop while it is asked for or open, the pause's loop
 * likewise, then the note of a screenshot taken since. */
void host_game_menu_step(void);

/* The presenters' full-window overlay: the save-state menu's image while it is open, else the
 * settings overlay's 640 x 480 image while that is open; 0 with null and zeros otherwise. */
int host_modal_overlay_image(const uint32_t **pixels, int *width, int *height);
/* 1 while the settings overlay is open. */
int host_game_menu_open(void);

/* The machine's power-on snapshot that a reset returns to (start-up, once the machine stands at
 * the reset vector); copied. Without one a reset is refused. */
void host_game_menu_set_power_on(const uint8_t *snapshot, uint64_t size);
/* 1, once, when the snapshot load that just ended was a reset's. */
int host_game_menu_take_reset(void);

/* Tests: the overlay's loop clock and a forgetting of every request and state. */
void host_game_menu_reset_state(void);

#ifdef __cplusplus
}
#endif
#endif
