/* Rewind: the operations start-up, the safe point, the VBlank work and the presenters call. The
 * feature is off in this build: the view never opens and nothing is recorded. C and C++. */
#ifndef FERRULE_FRONTEND_PSX_REWIND_H
#define FERRULE_FRONTEND_PSX_REWIND_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_rewind_set_enabled(int enabled);
void psx_rewind_set_depth(uint32_t depth);
void psx_rewind_set_interval(uint32_t interval);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
int psx_rewind_needs_present(void);
void psx_rewind_note_frame(void);
void psx_rewind_poll(CPUState *cpu, uint32_t pc);
int psx_rewind_toggle(void);
int psx_rewind_cancel(void);
int psx_rewind_accept(void);
void psx_rewind_move(void);
void psx_rewind_nav_held(int left, int right, int confirm, int cancel);
void psx_rewind_present_tick(uint32_t now_ms);
/* The overlay as 32-bit ARGB: sets the outputs given to none and returns 0. */
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);
float psx_rewind_slide(void);

#ifdef __cplusplus
}
#endif
#endif
