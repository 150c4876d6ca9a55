/* The resampling audio buffer between the SPU (producer, main thread) and the audio device
 * (consumer, its own thread): a ring of float frames read through a polyphase Blackman-windowed
 * sinc filter whose ratio a small PI controller trims so the fill stays near its target. The
 * module takes no lock: the caller serialises every call with the audio stream's lock.
 * Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_AUDIO_RESAMPLER_H
#define FERRULE_FRONTEND_AUDIO_RESAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
  int channels;          /* 1 or 2 */
  double in_rate;        /* producer rate, Hz */
  double out_rate;       /* consumer rate, Hz */
  int taps;              /* filter length, even, at least 4 */
  int phases;            /* fractional positions of the table, at least 16 */
  double target_ms;      /* the fill the controller aims at */
  double max_ms;         /* sizes the ring */
  double kp;             /* proportional gain */
  double ki;             /* integral gain, per second */
  double max_corr;       /* largest ratio correction */
  double filter_ms;      /* time constant of the error low-pass */
  double slew_pct_per_s; /* largest change of the correction, percent per second */
  double deadband_ms;    /* no error while the fill is this close to the target */
} RabConfig;

typedef struct RabStats {
  uint64_t frames_pushed;
  uint64_t frames_pulled;
  uint64_t starved_frames; /* output frames made without data after priming */
  uint64_t overflow_drops; /* input frames dropped because the ring was full */
  double fill_ms;          /* the fill seen by the last pull */
  double corr;             /* the correction in force */
} RabStats;

typedef struct RabState {
  RabConfig cfg;
  int half_taps;
  float *table;       /* phases x taps coefficients, owned */
  float *ring;        /* capacity x channels samples, interleaved, owned */
  int64_t capacity;   /* frames */
  uint64_t write_pos; /* absolute count of frames written */
  double read_pos;    /* absolute fractional read position, input frames */
  double step;        /* input frames per output frame */
  double filtered_err;
  double corr;
  double integ;
  double gain;        /* output fade gain 0..1 */
  int primed;         /* the fill once reached the target; never undone */
  int settle;         /* the next pull drops the surplus over the target (rab_settle) */
  int refilling;      /* the ring ran dry and has not been back near the target since */
  float last_l, last_r;
  RabStats stats;
} RabState;

/* init codes */
enum {
  RAB_OK = 0,
  RAB_ERR_NULL = 1,
  RAB_ERR_CHANNELS = 2,
  RAB_ERR_TAPS = 3,
  RAB_ERR_PHASES = 4,
  RAB_ERR_RATE = 5,
  RAB_ERR_TABLE = 6,
  RAB_ERR_RING = 7
};

void rab_config_defaults(RabConfig *cfg);
/* 0, or one of the codes above; on 6 and 7 the state is cleared and holds the configuration. */
int rab_init(RabState *st, const RabConfig *cfg);
/* Frees the table and the ring and nulls both; a null state is ignored. */
void rab_free(RabState *st);
/* Appends count interleaved 16-bit frames; a full ring drops its oldest frames. */
void rab_push(RabState *st, const int16_t *frames, int count);
/* Produces count interleaved 16-bit frames at the output rate; allocates nothing. */
void rab_pull(RabState *st, int16_t *out, int count);
/* After the producer ran fast (fast-forward): the next pull starts by dropping the frames over
 * the target fill, crossfading from the old read position to the new one over a few ms, and
 * the correction returns to nominal. */
void rab_settle(RabState *st);
double rab_fill_ms(const RabState *st);
void rab_get_stats(const RabState *st, RabStats *out);

#ifdef __cplusplus
}
#endif
#endif
