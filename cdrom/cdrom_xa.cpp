// The drive's sound: XA-ADPCM sectors decoded and zig-zag interpolated to 44,100 Hz, CD-DA tracks played at
// 75 sectors a second with their position reports and data-end interrupt, both through the CD
// volume matrix into the SPU's CD input.
#include <algorithm>
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "cdrom/cdrom_xa.h"
#include "cdrom/iso_reader_c.h"
#include "debug/audio_trace.h"
#include "spu/spu.h"

// ---- the pure parts: decoding, interpolation, the volume matrix ----

namespace {

// Prediction filters (K0 weighs the newest sample, K1 the one before), in 1/64 units.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
// K1 is zero or negative, so the older sample is subtracted. Filter 1 uses only the newest sample,
// at 60/64 of its value.
constexpr int32_t kK1[4] = {0, 0, -52, -55};
// A group is 16 bytes of parameters and 28 rows of 4 data bytes, 128 in all. The first follows the
// sector's 12 sync, 4 header and 8 subheader bytes.
constexpr uint32_t kGroups = 18, kGroupBytes = 128, kFirstGroup = 24;

// The zig-zag filters: entry [i - 1][k] weighs the input i frames back for output k of the seven
// made after every six inputs; 0x8000 = 1.
constexpr int16_t kZigzag[29][7] = {
    {0, 0, 0, 0, -0x0001, 0x0002, -0x0005},
    {0, 0, 0, -0x0001, 0x0003, -0x0008, 0x0011},
    {0, 0, -0x0001, 0x0003, -0x0008, 0x0010, -0x0023},
    {0, -0x0002, 0x0003, -0x0008, 0x0011, -0x0023, 0x0046},
    {0, 0, -0x0002, 0x0006, -0x0010, 0x002B, -0x0017},
    {-0x0002, 0x0003, -0x0005, 0x0005, 0x000A, 0x001A, -0x0044},
    {0x000A, -0x0013, 0x001F, -0x001B, 0x006B, -0x00EB, 0x015B},
    {-0x0022, 0x003C, -0x004A, 0x00A6, -0x016D, 0x027B, -0x0347},
    {0x0041, -0x004B, 0x00B3, -0x01A8, 0x0350, -0x0548, 0x080E},
    {-0x0054, 0x00A2, -0x0192, 0x0372, -0x0623, 0x0AFA, -0x1249},
    {0x0034, -0x00E3, 0x02B1, -0x05BF, 0x0BCD, -0x16FA, 0x3C07},
    {0x0009, 0x0132, -0x039E, 0x09B8, -0x1780, 0x53E0, 0x53E0},
    {-0x010A, -0x0043, 0x04F8, -0x11B4, 0x6794, 0x3C07, -0x16FA},
    {0x0400, -0x0267, -0x05A6, 0x74BB, 0x234C, -0x1249, 0x0AFA},
    {-0x0A78, 0x0C9D, 0x7939, 0x0C9D, -0x0A78, 0x080E, -0x0548},
    {0x234C, 0x74BB, -0x05A6, -0x0267, 0x0400, -0x0347, 0x027B},
    {0x6794, -0x11B4, 0x04F8, -0x0043, -0x010A, 0x015B, -0x00EB},
    {-0x1780, 0x09B8, -0x039E, 0x0132, 0x0009, -0x0044, 0x001A},
    {0x0BCD, -0x05BF, 0x02B1, -0x00E3, 0x0034, -0x0017, 0x002B},
    {-0x0623, 0x0372, -0x0192, 0x00A2, -0x0054, 0x0046, -0x0023},
    {0x0350, -0x01A8, 0x00B3, -0x004B, 0x0041, -0x0023, 0x0010},
    {-0x016D, 0x00A6, -0x004A, 0x003C, -0x0022, 0x0011, -0x0008},
    {0x006B, -0x001B, 0x001F, -0x0013, 0x000A, -0x0005, 0x0002},
    {0x000A, 0x0005, -0x0005, 0x0003, -0x0001, 0, 0},
    {-0x0010, 0x0006, -0x0002, 0, 0, 0, 0},
    {0x0011, -0x0008, 0x0003, -0x0002, 0x0001, 0, 0},
    {-0x0008, 0x0003, -0x0001, 0, 0, 0, 0},
    {0x0003, -0x0001, 0, 0, 0, 0, 0},
    {-0x0001, 0, 0, 0, 0, 0, 0},
};

inline int16_t clamp16(int32_t v) { return (int16_t)std::clamp(v, -32768, 32767); }

// Decodes the 28 samples of sound unit u of one group into out (stride apart), on history h.
void decode_unit(const uint8_t *group, uint32_t u, int32_t h[2], int16_t *out, size_t stride) {
  // The parameters of units 0 to 7 are read from bytes 4 to 11 of the group.
  const uint8_t param = group[4 + u];
  const uint32_t range = param & 0x0F, filter = (param >> 4) & 3;
  const uint32_t shift = range < 13 ? 12 - range : 0;
  const int32_t k0 = kK0[filter], k1 = kK1[filter];
  int32_t s1 = h[0], s2 = h[1];
  for (uint32_t j = 0; j < 28; j++) {
    // Each data byte serves two units, the even one in the low nibble and the odd one in the high
    // nibble. Sample 3 of unit 5 is the high nibble of byte 16 + 2 + 12 = 30.
    const uint8_t byte = group[16 + u / 2 + 4 * j];
    // The nibble is moved to the top of a signed byte and shifted back down to extend its sign:
    // 0xF becomes 0xF0, which is -16, then -1.
    const int32_t nibble = (int32_t)(int8_t)((u & 1 ? byte & 0xF0 : byte << 4) & 0xF0) >> 4;
    // Adding 32 before the shift rounds the prediction. With nibble 2, range 4, filter 1 and a
    // previous sample of 1000, this is 2 * 256 + (60032 >> 6) = 512 + 938 = 1450. The clamped
    // result, not the raw sum, feeds the next prediction.
    const int32_t s = clamp16(nibble * (1 << shift) + ((k0 * s1 + k1 * s2 + 32) >> 6));
    s2 = s1;
    s1 = s;
    out[j * stride] = (int16_t)s;
  }
  h[0] = s1;
  h[1] = s2;
}

} // namespace

extern "C" {

// Writes interleaved left and right frames and returns their number: 18 * 4 * 28 = 2016 for
// stereo, 18 * 8 * 28 = 4032 for mono. The histories must be kept between sectors of one stream,
// since the first samples are predicted from the previous sector's last.
uint32_t xa_decode_sector(const uint8_t *raw, bool stereo, int32_t hist_l[2], int32_t hist_r[2], int16_t *frames) {
  uint32_t n = 0;
  for (uint32_t g = 0; g < kGroups; g++) {
    const uint8_t *group = raw + kFirstGroup + g * kGroupBytes;
    if (stereo) {
      for (uint32_t u = 0; u < 8; u += 2) {
        decode_unit(group, u, hist_l, frames + 2 * n, 2);
        decode_unit(group, u + 1, hist_r, frames + 2 * n + 1, 2);
        n += 28;
      }
    } else {
      for (uint32_t u = 0; u < 8; u++) {
        decode_unit(group, u, hist_l, frames + 2 * n, 2);
        // Mono is copied to the right channel, so the later stages handle stereo only.
        for (uint32_t j = 0; j < 28; j++)
          frames[2 * (n + j) + 1] = frames[2 * (n + j)];
        n += 28;
      }
    }
  }
  if (!stereo) {
    hist_r[0] = hist_l[0];
    hist_r[1] = hist_l[1];
  }
  return n;
}

void xa_zigzag_reset(XaZigzag *z) {
  std::memset(z->ring, 0, sizeof z->ring);
  z->pos = 0;
  z->sixstep = 6;
}

// Seven frames come out for every six that go in, which turns 37,800 Hz into 44,100 Hz; input at
// 18,900 Hz is fed in twice first. A stereo sector at 37,800 Hz gives 2016 / 6 * 7 = 2352 frames.
// Ring and countdown persist in z, so a group of six may span two calls.
uint32_t xa_zigzag_resample(XaZigzag *z, const int16_t *in, uint32_t count, int32_t rate, int16_t *out) {
  const uint32_t repeat = rate == 18900 ? 2 : 1;
  uint32_t produced = 0;
  // A countdown of 0 would pass zero on the decrement below, and the next batch would not come
  // after six inputs.
  if (z->sixstep == 0 || z->sixstep > 6)
    z->sixstep = 6;
  for (uint32_t j = 0; j < count; j++) {
    for (uint32_t r = 0; r < repeat; r++) {
      const uint32_t slot = z->pos % XA_ZIGZAG_RING;
      z->ring[2 * slot] = in[2 * j];
      z->ring[2 * slot + 1] = in[2 * j + 1];
      z->pos = (z->pos + 1) % XA_ZIGZAG_RING;
      if (--z->sixstep != 0)
        continue;
      z->sixstep = 6;
      // When the output limit is reached, the input still goes through the ring, so the filter
      // history stays current.
      for (uint32_t k = 0; k < 7 && produced < XA_MAX_OUT_FRAMES; k++, produced++)
        for (uint32_t ch = 0; ch < 2; ch++) {
          int32_t sum = 0;
          // The position has already moved past the frame just stored, so i = 1 is the newest
          // input and i = 29 the oldest.
          for (uint32_t i = 1; i <= 29; i++)
            sum += z->ring[2 * ((z->pos - i) % XA_ZIGZAG_RING) + ch] * kZigzag[i - 1][k];
          out[2 * produced + ch] = clamp16(sum >> 15);
        }
    }
  }
  return produced;
}

void cd_volume_apply(int16_t *frames, uint32_t count, const uint8_t vol[4]) {
  // The four volumes are left to left, left to right, right to left and right to right, with 128
  // as unity. The plain matrix returns early because it would change nothing.
  const int32_t ll = vol[0], lr = vol[1], rl = vol[2], rr = vol[3];
  if (ll == 128 && rr == 128 && lr == 0 && rl == 0)
    return;
  for (uint32_t i = 0; i < count; i++) {
    // Both inputs are read before either is overwritten, as each output needs both. With l = 1000,
    // ll = 64, r = 400 and rl = 32, the left output is 500 + 100 = 600. Volumes go up to 255, so
    // the sums need the clamp.
    const int32_t l = frames[2 * i], r = frames[2 * i + 1];
    frames[2 * i] = clamp16(((l * ll) >> 7) + ((r * rl) >> 7));
    frames[2 * i + 1] = clamp16(((r * rr) >> 7) + ((l * lr) >> 7));
  }
}

} // extern "C"

namespace {

// Runs of more than 63 silent frames go to the audio trace: length (at most 16,383) in bits 0-13,
// first frame from bit 14, and flags (bit 28: the resampled frames).
void report_zero_runs(const int16_t *frames, uint32_t count, int32_t lba, uint32_t flags) {
  uint32_t run = 0;
  // The extra pass at i == count closes a run that reaches the end of the buffer; the bound is
  // tested first, so no frame beyond it is read.
  for (uint32_t i = 0; i <= count; i++) {
    if (i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0) {
      run++;
      continue;
    }
    if (run > 63)
      audio_trace_event(AUDIO_EV_XA_ZERO, lba, std::min(run, 16383u) | (i - run) << 14 | flags);
    run = 0;
  }
}

} // namespace

// ---- streaming on the drive's state ----

namespace cdrom {

namespace {

// Mode register bits.
constexpr uint8_t kModeAutoPause = 0x02;  // stop at the end of the track
constexpr uint8_t kModeReport = 0x04;     // position reports while playing
constexpr uint8_t kModeXaFilter = 0x08;   // only the Setfilter file and channel
constexpr uint8_t kModeXaAdpcm = 0x40;    // decode XA audio sectors
constexpr uint8_t kStatPlaying = 0x80;
// Subheader submode bits.
constexpr uint8_t kSubAudio = 0x04, kSubRealTime = 0x40;

// These buffers are scratch space for one sector and are overwritten by the next. What must
// survive between sectors lives in s.
int16_t s_xa_in[XA_MAX_IN_FRAMES * 2];
int16_t s_xa_out[XA_MAX_OUT_FRAMES * 2];
int16_t s_cdda[CDDA_SECTOR_FRAMES * 2];
uint8_t s_raw[2352];

// The report of a playing sector: stat, track, index, a relative or absolute position, the peak.
void cdda_report(int32_t track_start) {
  // Absolute disc time starts 150 sectors, or two seconds, before LBA 0.
  const int32_t abs = std::max(s.cdda_lba + 150, 0);
  const int32_t in_second = abs % 75;
  // A report is due every tenth sector of absolute time, and is dropped, not queued, while another
  // interrupt is unacknowledged.
  if (in_second % 10 != 0 || s.irq_flag != 0)
    return;
  uint8_t r[8];
  r[0] = s.stat_reg;
  r[1] = to_bcd(s.cdda_track);
  r[2] = s.cdda_lba >= track_start ? 1 : 0;
  // Reports alternate: absolute at sectors 0, 20, 40 and 60 of a second, relative at 10, 30, 50
  // and 70, marked by bit 7 of the seconds. For a track starting at 1000, LBA 2860 is absolute
  // 3010, sector 10 of its second, so the relative 1860 is sent as 00, A4, 60. In the pregap the
  // distance counts down to the track start.
  const int32_t pos = (in_second / 10) & 1 ? std::abs(s.cdda_lba - track_start) : abs;
  r[3] = to_bcd(pos / 4500);
  r[4] = to_bcd(pos / 75 % 60);
  r[5] = to_bcd(pos % 75);
  if ((in_second / 10) & 1)
    r[4] |= 0x80;
  int32_t peak = 0;
  for (uint32_t i = 0; i < CDDA_SECTOR_FRAMES; i++)
    peak = std::max(peak, std::abs((int32_t)s_cdda[2 * i]));
  // The magnitude of -32768 is 32768, which doesn't fit in 15 bits.
  peak = std::min(peak, 0x7FFF);
  r[6] = (uint8_t)peak;
  r[7] = (uint8_t)(peak >> 8);
  set_response(r, 8);
  raise_irq(1);
}

void answer_data_end() {
  const uint8_t st = s.stat_reg;
  set_response(&st, 1);
  raise_irq(4);
}

// Playback of one sector; false when it ended playback.
bool cdda_sector() {
  const int32_t track_start = (int32_t)iso_track_start_lba(s.iso_handle, s.cdda_track);
  // A position before LBA 0 or a failed read plays as silence, and playback moves on at the same
  // pace.
  if (s.cdda_lba >= 0 && iso_read_raw_sector(s.iso_handle, (uint32_t)s.cdda_lba, s_raw, sizeof s_raw))
    std::memcpy(s_cdda, s_raw, sizeof s_cdda); // little-endian samples, left first
  else
    std::memset(s_cdda, 0, sizeof s_cdda);
  // The report comes before muting and volume, so its peak is that of the samples on the disc.
  if (s.mode_reg & kModeReport)
    cdda_report(track_start);
  if (s.cd_muted)
    std::memset(s_cdda, 0, sizeof s_cdda);
  cd_volume_apply(s_cdda, CDDA_SECTOR_FRAMES, s.cd_decode_vol);
  spu_cd_audio_push(s_cdda, (int)CDDA_SECTOR_FRAMES);
  s.cdda_sectors_played++;
  trace_cdrom('a', (uint32_t)s.cdda_lba, s.cdda_track, 0);
  // The period is added rather than assigned, so that lateness carries over: a delay of -100 makes
  // the next sector due 100 cycles sooner.
  s.cdda_delay += CDDA_SECTOR_CYCLES;
  s.cdda_lba++;

  const int32_t count = iso_track_count(s.iso_handle);
  // A track ends where the next one's pregap begins, and the last track ends with the disc.
  const int32_t end = s.cdda_track >= 1 && s.cdda_track <= count - 1
                          ? (int32_t)iso_track_pregap_lba(s.iso_handle, s.cdda_track + 1)
                          : (int32_t)iso_sector_count(s.iso_handle);
  if (s.cdda_lba < end)
    return true;
  const int32_t next = s.cdda_track + 1;
  if ((s.mode_reg & kModeAutoPause) || next > count || !iso_track_is_audio(s.iso_handle, next)) {
    // Auto-pause leaves the head on the track's last sector: a Play from there pauses again.
    s.cdda_paused_lba = (s.mode_reg & kModeAutoPause) ? s.cdda_lba - 1 : -1;
    s.cdda_playing = 0;
    s.cdda_track = 0;
    s.cdda_delay = 0;
    s.stat_reg &= (uint8_t)~kStatPlaying;
    // The playing bit is already cleared, so the response shows the stopped state. If an interrupt
    // is still pending, the answer is left to process_cdda_stream().
    if (s.irq_flag == 0)
      answer_data_end();
    else
      s.cdda_data_end_pending = 1;
    return false;
  }
  // The LBA simply runs on into the next track's pregap, so consecutive audio tracks play without
  // a break.
  s.cdda_track = next;
  return true;
}

} // namespace

// Returns 1 only when the sector was decoded and pushed to the SPU; 0 means that it was not taken
// as sound.
int maybe_deliver_xa_audio(const uint8_t *raw, int32_t lba, uint8_t header_mode, uint8_t file, uint8_t channel,
                           uint8_t submode, uint8_t coding) {
  if (!raw || !(s.mode_reg & kModeXaAdpcm) || s.cd_muted || header_mode != 2 || !(submode & kSubAudio) ||
      !(submode & kSubRealTime))
    return 0;
  const int32_t ident = file << 16 | channel << 8 | coding;
  if ((s.mode_reg & kModeXaFilter) && (file != s.filter_file || channel != s.filter_channel)) {
    trace_cdrom('a', (uint32_t)lba, ident, 0);
    return 0;
  }
  // Rate codes 0 and 1 stand for 37,800 and 18,900 Hz. Other rates and sample sizes besides 4 bits
  // are traced and refused before they touch the stream state.
  const uint32_t rate_code = (coding >> 2) & 3, bits = (coding >> 4) & 3;
  if (rate_code > 1 || bits != 0) {
    trace_cdrom('X', (uint32_t)lba, ident, 0);
    return 0;
  }
  const bool stereo = coding & 1;
  // A change of file, channel or coding starts a new stream with cleared predictor and resampler.
  // Otherwise both carry on, since clearing them at each sector would break the waveform at the
  // joins.
  if (!(s.xa_stream_active && s.xa_stream_file == file && s.xa_stream_channel == channel &&
        s.xa_stream_coding == coding)) {
    s.xa_hist_l[0] = s.xa_hist_l[1] = s.xa_hist_r[0] = s.xa_hist_r[1] = 0;
    s.xa_stream_file = file;
    s.xa_stream_channel = channel;
    s.xa_stream_coding = coding;
    s.xa_stream_active = 1;
    xa_zigzag_reset(&s.xa_zigzag);
  }
  const uint32_t decoded = xa_decode_sector(raw, stereo, s.xa_hist_l, s.xa_hist_r, s_xa_in);
  report_zero_runs(s_xa_in, decoded, lba, 0);
  const uint32_t frames = xa_zigzag_resample(&s.xa_zigzag, s_xa_in, decoded, rate_code ? 18900 : 37800, s_xa_out);
  report_zero_runs(s_xa_out, frames, lba, 1u << 28);
  cd_volume_apply(s_xa_out, frames, s.cd_decode_vol);
  spu_cd_audio_push(s_xa_out, (int)frames);
  trace_cdrom('A', (uint32_t)lba, (int32_t)((uint32_t)file << 24 | (uint32_t)channel << 16 | (uint32_t)coding << 8 | ((frames >> 5) & 0xFF)), 0);
  return 1;
}

void process_cdda_stream(uint32_t elapsed) {
  if (s.cdda_playing) {
    // The subtraction is done in 64 bits and held at INT32_MIN, so a long elapsed time can't wrap
    // to a positive delay.
    s.cdda_delay = (int32_t)std::max<int64_t>((int64_t)s.cdda_delay - elapsed, INT32_MIN);
    // One call may owe several sectors; the limit bounds the work and the sound pushed at once.
    for (int n = 0; s.cdda_delay <= 0 && n < CDDA_MAX_SECTORS_PER_CALL; n++)
      if (!cdda_sector())
        break;
    if (s.cdda_playing && s.cdda_delay <= 0)
      s.cdda_delay = CDDA_SECTOR_CYCLES; // the backlog is dropped
  }
  // This runs even though playback has stopped, because the end itself may have been held back by
  // a pending interrupt.
  if (s.cdda_data_end_pending && s.irq_flag == 0) {
    answer_data_end();
    s.cdda_data_end_pending = 0;
  }
}

} // namespace cdrom
