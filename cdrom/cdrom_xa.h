/* The drive's sound, the parts that need no drive state: XA-ADPCM sector decoding, the zig-zag
 * resampler to 44,100 Hz and the CD volume matrix (shared by XA and CD-DA). The streaming itself
 * (maybe_deliver_xa_audio, process_cdda_stream) works on the drive's state and is declared in
 * cdrom/cdrom_internal.h. Compiles as C and C++. */
#ifndef FERRULE_CDROM_CDROM_XA_H
#define FERRULE_CDROM_CDROM_XA_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define XA_MAX_IN_FRAMES   4032u   /* decoded frames of a mono sector (stereo: 2,016) */
#define XA_MAX_OUT_FRAMES  9408u   /* resampled frames of a mono 18,900 Hz sector */
#define CDDA_SECTOR_FRAMES 588u    /* stereo frames in a 2,352-byte audio sector */
#define CDDA_SECTOR_CYCLES 451584  /* one sector at 75 a second */
#define CDDA_MAX_SECTORS_PER_CALL 16

/* Decodes the 18 sound groups of a raw 2,352-byte sector into interleaved stereo frames (mono
 * samples go to both sides) on the given histories (newest first); returns the frame count. */
uint32_t xa_decode_sector(const uint8_t *raw, bool stereo, int32_t hist_l[2], int32_t hist_r[2], int16_t *frames);

/* The decoder's 37,800 Hz to 44,100 Hz zig-zag interpolator: a ring of the last 32 stereo input
 * frames and the six-step counter (one output more after every six inputs). It carries from
 * sector to sector of a stream; all zero with the counter at 6 when a stream starts. */
#define XA_ZIGZAG_RING 32u
typedef struct XaZigzag {
  int16_t ring[XA_ZIGZAG_RING * 2]; /* left, right */
  uint32_t pos;                     /* frames written, modulo the ring */
  uint32_t sixstep;                 /* inputs until the next seven outputs, 1..6 */
} XaZigzag;
void xa_zigzag_reset(XaZigzag *z);
/* Resamples count stereo frames at rate (37,800, or 18,900: each frame enters twice) to 44,100 Hz
 * on z: seven outputs, each a 29-tap filter over the ring, after every sixth input; at most
 * XA_MAX_OUT_FRAMES; returns the frames written. */
uint32_t xa_zigzag_resample(XaZigzag *z, const int16_t *in, uint32_t count, int32_t rate, int16_t *out);
/* The CD volume matrix LL, LR, RL, RR (128 = unity) over count stereo frames, in place. */
void cd_volume_apply(int16_t *frames, uint32_t count, const uint8_t vol[4]);

#ifdef __cplusplus
}
#endif
#endif
