/* The audio trace: four PCM taps of the audio path (0 SPU output, 1 CD input, 2 what the host
 * hands to the audio device, 3 the SPU's dry voice sum), an event ring and running counters.
 * Always on from start-up; recording copies into static rings and never allocates, locks or
 * writes files. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_AUDIO_TRACE_H
#define FERRULE_DEBUG_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_TRACE_TAPS       4u
#define AUDIO_TRACE_TAP_FRAMES 4194304u /* stereo 16-bit frames held per tap */
#define AUDIO_TRACE_EVENTS     524288u

/* Event kinds. */
enum {
  AUDIO_EV_REG = 1,       /* a: register address, b: value */
  AUDIO_EV_RENDER = 2,    /* a: frames to render, b: output level */
  AUDIO_EV_SKIP = 3,      /* a: queued bytes */
  AUDIO_EV_UNDERRUN = 4,
  AUDIO_EV_MUTE = 5,      /* a: fade length in frames, b: 2 when the turbo sink takes over */
  AUDIO_EV_UNMUTE = 6,
  AUDIO_EV_CD_PUSH = 7,   /* a: low 32 bits of the cycle counter, b: CD ring fill */
  AUDIO_EV_DMA = 8,       /* a: words, b: RAM address */
  AUDIO_EV_XA_ZERO = 9,   /* a: LBA, b: run length, first frame, scan kind */
  AUDIO_EV_SINK_DROP = 10 /* a: frames discarded */
};

typedef struct AudioTraceEvent {
  uint64_t seq;
  uint64_t smp;   /* tap 0's frame total when recorded */
  uint32_t frame; /* the noted frame number */
  uint16_t kind;
  uint16_t reserved;
  int32_t a;
  uint32_t b;
} AudioTraceEvent;

typedef struct AudioTraceStats {
  uint64_t frames[AUDIO_TRACE_TAPS];
  uint64_t nonzero[AUDIO_TRACE_TAPS];
  uint64_t audible[AUDIO_TRACE_TAPS];
  int32_t peak[AUDIO_TRACE_TAPS];
  uint64_t pump_calls;
  uint64_t pump_skips;
  uint64_t underruns;
  uint32_t queue_hiwater;
  uint32_t queue_lowater;
  uint64_t mutes;
  uint64_t unmutes;
  uint64_t events_total;
} AudioTraceStats;

void audio_trace_init(void);
void audio_trace_set_tap_rate(uint32_t tap, int32_t rate);
int32_t audio_trace_tap_rate(uint32_t tap);
void audio_trace_note_frame(uint32_t frame);
/* Appends count interleaved stereo frames to a tap. */
void audio_trace_pcm(uint32_t tap, const int16_t *frames, int32_t count);
void audio_trace_event(uint16_t kind, int32_t a, uint32_t b);
void audio_trace_get_stats(AudioTraceStats *out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
/* Copies the last min(max, recorded, ring size) events, oldest first; returns how many. */
uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t max);
/* Writes held frames of a tap as a 16-bit stereo WAV file: from running frame start (the oldest
 * held when negative, moved up to it when older), at most max_frames (0: all). Returns the frames
 * written, or -1 when there is nothing to write or the file cannot be written. */
int64_t audio_trace_dump_wav(uint32_t tap, const char *path, int64_t start, uint64_t max_frames);

#ifdef __cplusplus
}
#endif
#endif
