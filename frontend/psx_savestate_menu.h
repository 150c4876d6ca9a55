/* The save-state menu: the paused slot list over the game picture. Main thread only. Compiles as
 * C and C++. */
#ifndef FERRULE_FRONTEND_PSX_SAVESTATE_MENU_H
#define FERRULE_FRONTEND_PSX_SAVESTATE_MENU_H

#ifdef __cplusplus
extern "C" {
#endif

/* The menu opened (1) or closed (0) with the given slot selected. */
void psx_savestate_menu_set_state(int open, int slot);
/* Runs the paused menu until it is closed. */
void savestate_menu_host_pause_loop(void);

#ifdef __cplusplus
}
#endif
#endif
