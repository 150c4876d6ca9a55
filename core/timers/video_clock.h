/* The video clock: the scanline and field lengths of NTSC and PAL and where the beam is, for the
 * interrupt controller's VBlank and the root counters' dot clock, horizontal and vertical blanks.
 *
 * The GPU's video clock is the console's (53.693175 MHz on an NTSC console, 53.203425 MHz on a
 * PAL one, whatever mode the GPU is in); a scanline takes 3412.5 of its cycles in NTSC mode and
 * 3405 in PAL mode, a field 263 lines (262 and 263 in turn when interlaced) in NTSC mode and 314
 * (312 and 313) in PAL mode: the published 59.826, 59.940, 49.761 and 50.000 Hz. Time is kept
 * exactly, in 1/451,584 of a half video cycle, from the start of the current field (the last
 * VBlank), which the interrupt controller moves on by whole fields; positions are asked for by
 * absolute cycle. The GPU's mode and interlace take effect at the next field; its display range
 * and resolution at once. Compiles as C and C++. */
#ifndef FERRULE_CORE_TIMERS_VIDEO_CLOCK_H
#define FERRULE_CORE_TIMERS_VIDEO_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Machine reset: the first field starts at the current cycle, in the mode and with the display
 * the GPU gave last (its own reset gives NTSC, not interlaced). The console's region stays. */
void psx_video_clock_reset(void);
/* The console's region: its video clock (start-up, from the disc's region). */
void psx_video_set_console_pal(int pal);
int psx_video_console_pal(void);
/* GP1(08h): PAL mode and interlace, taken at the next field. */
void psx_video_set_mode(int pal, int interlaced);
/* GP1(06h), GP1(07h), GP1(08h): the horizontal display range x1..x2 in video cycles, the
 * vertical y1..y2 in lines, and the dot clock's divider of the resolution (10, 8, 7, 5 or 4).
 * The root counters are counted up to now first. */
void psx_video_set_display(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, uint32_t dot_divider);

/* The current field: its length in CPU cycles, the cycle it started on. */
uint32_t psx_video_field_cycles(void);
uint64_t psx_video_field_start(void);
/* The interrupt controller's VBlank: the next field starts where the current one ends (the
 * root counters are counted up to now first). */
void psx_video_next_field(void);
/* Lines of the current field and its scanline in CPU cycles, rounded down (diagnostics, tests). */
uint32_t psx_video_field_lines(void);
uint32_t psx_video_line_cycles(void);

/* Counts of the beam's events from the field's start through cycle c (events at or before c;
 * cycles before the field's start count none), and the cycle on which the n-th falls. */
uint64_t psx_video_dots(uint64_t c);
uint64_t psx_video_dot_cycle(uint64_t n);
uint64_t psx_video_hblanks(uint64_t c); /* horizontal blank starts */
uint64_t psx_video_hblank_cycle(uint64_t n);
/* Whether the beam is in a horizontal or vertical blank on cycle c, and the first cycle after c
 * on which that changes. */
int psx_video_in_hblank(uint64_t c);
uint64_t psx_video_hblank_change(uint64_t c);
int psx_video_in_vblank(uint64_t c);
uint64_t psx_video_vblank_change(uint64_t c);

/* The snapshot's part (the interrupt controller's section): the fraction of a half video cycle
 * the field's first cycle lies past its start, and the field's parity and mode; the field's
 * start from the cycles since the last VBlank. A state out of range is refused (0). */
void psx_video_get_state(uint32_t *phase, uint32_t *flags);
int psx_video_state_valid(uint32_t phase, uint32_t flags);
int psx_video_set_state(uint32_t phase, uint32_t flags, uint32_t cycles_since_field);

/* The first field after a reset, NTSC on an NTSC console: 263 lines of 3412.5 video cycles. */
#define PSX_VIDEO_NTSC_FIELD_CYCLES 566121u

#ifdef __cplusplus
}
#endif
#endif
