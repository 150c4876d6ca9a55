/* The audio device and the pump: SPU samples due by the cycle counter, rendered at every VBlank
 * and pushed to the device through the resampling buffer. The pump runs on the main thread; the
 * device pulls on SDL's audio thread under the stream's lock. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_SDL_AUDIO_H
#define FERRULE_FRONTEND_PSX_SDL_AUDIO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabState RabState;

extern uint32_t sdl_audio_device;      /* the open device, 0 = none */
extern int16_t sdl_audio_buf[2048 * 2]; /* render buffer: 2048 stereo frames */
extern RabState s_drc;                  /* the resampling buffer */
extern bool s_drc_ready;                /* it was initialised */
/* Shared with the VBlank work: 0 normal, 1 movie-skip mute, 2 load-acceleration sink. */
extern int s_audio_gate;
extern int sdl_audio_fadein_left;       /* stereo frames of fade-in still to apply */
extern int g_audio_unmute_resync;       /* take a fresh starvation baseline */

/* Renders the samples due; with sink they are rendered and discarded. */
void sdl_audio_pump(bool sink);
bool audio_legacy_mode(void);
int psx_sdl_audio_queue(uint32_t device, const void *data, uint32_t bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);
/* Appends count interleaved frames to the resampling buffer. */
void rab_push(RabState *state, const int16_t *frames, int count);

#ifdef __cplusplus
}
#endif
#endif
