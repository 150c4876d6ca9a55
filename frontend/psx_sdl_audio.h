/* Sound output: one SDL3 audio stream on the default playback device, and the pump that has the
 * SPU render the 44,100 Hz frames due by the guest cycle counter (one per 768 cycles) into the
 * resampling buffer, which the stream's callback drains on SDL's audio thread; or, in legacy mode
 * (FERRULE_AUDIO_LEGACY), queued straight into the stream. Everything but the callbacks runs on
 * the main thread. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_SDL_AUDIO_H
#define FERRULE_FRONTEND_PSX_SDL_AUDIO_H

#include <stdbool.h>
#include <stdint.h>

#include "frontend/audio_resampler.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_CYCLES_PER_FRAME 768u   /* guest cycles per 44,100 Hz output frame */
#define AUDIO_PUMP_MAX_FRAMES  2048u  /* frames rendered by one pump outside netplay */
#define AUDIO_FEED_CHUNK       16384  /* bytes the stream feed asks of the callback at once */
#define AUDIO_FADEIN_FRAMES    1764   /* 40 ms: the unmute fade-in */
#define AUDIO_LEGACY_MAX_BYTES 35280u /* 200 ms of 44,100 Hz stereo 16-bit: the legacy queue's limit */

/* The wanted and obtained device format. */
typedef struct HostAudioSpec {
  int freq;       /* Hz */
  int format;     /* an SDL3 audio format */
  uint8_t channels;
  uint16_t samples; /* buffer-size hint, passed through */
  void (*callback)(void *userdata, uint8_t *buffer, int bytes); /* fills the buffer; null: queued */
  void *userdata;
} HostAudioSpec;

/* ---- frontend/psx_sdl_audio.cpp: the device wrapper (one stream; the id is only echoed) ---- */

/* Opens the default playback device as a stream: the device id, 0 on failure or when one is open. */
uint32_t psx_sdl_audio_open(const HostAudioSpec *want, HostAudioSpec *got);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
unsigned psx_sdl_audio_queued_size(uint32_t device);
int psx_sdl_audio_queue(uint32_t device, const void *data, uint32_t bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);
/* The stream's get-callback (SDL audio thread): asks the wanted callback for the additional bytes
 * in pieces of at most AUDIO_FEED_CHUNK and puts them into the stream. */
struct SDL_AudioStream;
void psx_sdl_audio_stream_feed(void *userdata, struct SDL_AudioStream *stream, int additional, int total);

/* ---- the pump ---- */

extern uint32_t sdl_audio_device;  /* 0: no device */
extern int16_t sdl_audio_buf[AUDIO_PUMP_MAX_FRAMES * 2];
extern RabState s_drc;
extern bool s_drc_ready;
extern int g_audio_host_rate;      /* the rate obtained (the rate asked: g_audio_freq, host_settings.h) */
extern uint64_t g_legacy_underruns;
/* Shared with the VBlank host work. */
extern int s_audio_gate;                  /* 0 normal, 1 muted, 2 sink */
extern int sdl_audio_fadein_left;         /* frames of fade-in still to apply */
extern int g_audio_unmute_resync;         /* take a fresh starvation baseline */
extern uint64_t g_turbo_audio_sink_frames; /* frames rendered and discarded by the sink */
extern int g_audio_cycle_resync;          /* restart the cycle baseline (after a snapshot load) */

/* Renders the frames due since the last pump; with sink they are rendered and discarded. */
void sdl_audio_pump(bool sink);
/* The machine core's mid-frame hook: gate 1 nothing, gate 2 sink, else a normal pump. */
void sdl_audio_pump_midframe(void);
/* After fast-forward: the resampling buffer drops what it holds over its target at its next
 * block (rab_settle). Nothing without a resampler. */
void sdl_audio_settle(void);
/* The stream callback: resampled frames, or silence without a resampler. */
void sdl_drc_callback(void *userdata, uint8_t *buffer, int bytes);
/* FERRULE_AUDIO_LEGACY set, not empty and not starting with '0'; read once. */
bool audio_legacy_mode(void);
/* Output figures: 1 with figures from the resampler or a device, 0 without a device. */
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *correction, int *legacy, int *host_rate);

/* Start-up, after the game controllers: opens the device (none when headless or when SDL's audio
 * fails, which is said on stderr), sets up the resampler, resumes the stream, installs the
 * mid-frame pump and calls it once. Returns 1 with a device, 0 on the discard path. */
int psx_audio_startup(bool headless);
/* Shutdown: clears and closes the stream, frees the resampler and forgets the pump's state. */
void psx_audio_shutdown(void);

#ifdef __cplusplus
}
#endif
#endif
