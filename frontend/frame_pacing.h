/* Presentation cadence and frame pacing: when driver vsync may pace presents, the present mode
 * pushed to the renderers, the wall-clock pacer, the host clock and sleeps, the frame-blending
 * schedule and the 60 FPS smoothing. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_FRAME_PACING_H
#define FERRULE_FRONTEND_FRAME_PACING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Settings start-up fills. */
extern int g_video_vsync;             /* requested swap interval, 0 off */
extern double g_frame_period_ms;      /* wall-clock length of one guest frame */
extern double g_host_refresh_hz;      /* the display's refresh, 0 = not measured */
extern int g_frame_interpolation;     /* OpenGL frame blending requested */
extern int g_frame_interpolation_fps; /* its output rate, below 1 = the host refresh */
extern int g_present_vsync_disabled;  /* the software presenter gave up vsync after slow presents */
extern int g_smooth_60fps;            /* 60 FPS smoothing on */

/* ---- frontend/frame_pacing.cpp ------------------------------------------------------------ */
/* 1 when driver vsync may pace presents: the display lies within 2% of the guest rate. */
int present_vsync_owns_cadence(void);
int psx_present_vsync_owns_cadence(void);
/* g_video_vsync when the rule holds, else 0. */
int present_effective_swap_interval(void);
/* Pushes the effective swap interval to the renderers and the latency ring. */
void apply_present_cadence(void);
/* Pushes the given mode (the second half of apply_present_cadence). */
void present_apply_mode(int mode);

/* The pacer: the next frame's deadline in performance-counter ticks, 0 = not armed. */
typedef struct FramePacer {
  uint64_t deadline;
} FramePacer;
extern FramePacer s_frame_pacer; /* shared by the VBlank body and the save-state menu */

/* The clock the pacer reads; tests put in their own. */
typedef struct PacerClock {
  uint64_t (*counter)(void *ctx);        /* performance counter */
  uint64_t (*frequency)(void *ctx);      /* ticks per second, 0 = none */
  void (*sleep_ms)(void *ctx, unsigned ms);
  void *ctx;
} PacerClock;
/* Null puts back the host clock. */
void frame_pacer_set_clock(const PacerClock *clock);

/* Waits for the deadline (sleeping whole milliseconds, spinning the rest) and advances it by one
 * period; an unarmed pacer, or one twelve periods behind, re-arms at now + period. */
void frame_pacer_wait(FramePacer *pacer, double period_ms);
/* Whole milliseconds worth sleeping before deadline (one less than what remains, 0 under 2). */
unsigned frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap);

uint64_t psx_host_perf_counter(void);
uint64_t psx_host_perf_frequency(void);
uint64_t psx_host_mono_ms(void);
void psx_host_sleep_ms(unsigned ms);
void psx_host_sleep_micros(unsigned us);

/* ---- frontend/frame_interpolation.cpp ------------------------------------------------------ */
/* When OpenGL frame blending presents within one guest interval; all in counter ticks. */
typedef struct FrameInterpolationSchedule {
  double next_guest_deadline;
  double next_present;
  double interval_begin;
  double interval_end;
  double present_period;
} FrameInterpolationSchedule;

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s);
/* Starts a guest interval; 0 (and a reset) for rates it cannot serve. */
int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now, uint64_t ticks_per_second,
                                       double guest_hz, double display_hz);
/* The next present of the interval: its time and blend factor; 0 when the interval is used up. */
int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now, uint64_t *when, float *alpha);
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s);

/* 60 FPS smoothing: the first VBlank of a new picture after a repeated one shows the average of
 * the two. May rewrite pixels (32-bit ARGB) in place. */
void smooth_60_present(uint32_t *pixels, uint32_t width, uint32_t height, int enable);
/* Forgets the previous frame (snapshot load, blank present). */
void smooth_60_reset(void);
int psx_smooth_60fps_set(int on);

#ifdef __cplusplus
}
#endif
#endif
