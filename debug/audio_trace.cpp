// The audio trace.
#include "debug/audio_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "debug/diag_ring.h"

// Records audio frames and events into fixed rings and writes a held stretch of a tap to a WAV
// file on request. Running totals, which only audio_trace_init sets back, serve as both write
// position and frame or event number; masking one gives the ring slot. Each event carries tap 0's
// total, which ties it to a place in that tap's audio, and the dump works out from a tap's total
// which frames are still held.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "frames are written to WAV files in memory order");

namespace {

struct AudioTap {
  // A frame's slot is its running number modulo the ring size; the mask used for this needs a
  // power of two, here 2^22.
  uint32_t ring[AUDIO_TRACE_TAP_FRAMES];  // left sample in the low half, right in the high half
  uint64_t total;
  uint64_t nonzero;
  uint64_t audible;
  int32_t peak;
};

AudioTap s_taps[AUDIO_TRACE_TAPS];
int32_t s_tap_rate[AUDIO_TRACE_TAPS] = {44100, 44100, 44100, 44100};
AudioTraceEvent s_events[AUDIO_TRACE_EVENTS];
uint64_t s_event_head;
uint32_t s_noted_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
uint32_t s_queue_hiwater;
// Starts at the largest value so that the first level recorded becomes the minimum; the statistics
// report 0 while it stands.
uint32_t s_queue_lowater = 0xFFFFFFFFu;

// Widens before negating, so -32768 gives 32768, which an int16_t cannot hold.
inline int32_t magnitude(int16_t s) { return s < 0 ? -(int32_t)s : (int32_t)s; }

void put_u16(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}

void put_u32(unsigned char *p, uint32_t v) {
  put_u16(p, v & 0xFFFF);
  put_u16(p + 2, v >> 16);
}

}  // namespace

extern "C" {

// Both rings keep their old contents, which the zeroed totals put out of reach. The tap rates also
// stay as set.
void audio_trace_init(void) {
  for (AudioTap &t : s_taps) {
    t.total = 0;
    t.nonzero = 0;
    t.audible = 0;
    t.peak = 0;
  }
  s_event_head = 0;
  s_noted_frame = 0;
  s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
  s_queue_hiwater = 0;
  s_queue_lowater = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(uint32_t tap, int32_t rate) {
  if (tap < AUDIO_TRACE_TAPS && rate != 0) s_tap_rate[tap] = rate;
}

int32_t audio_trace_tap_rate(uint32_t tap) { return tap < AUDIO_TRACE_TAPS ? s_tap_rate[tap] : 44100; }

void audio_trace_note_frame(uint32_t frame) { s_noted_frame = frame; }

void audio_trace_pcm(uint32_t tap, const int16_t *frames, int32_t count) {
  if (!frames || count <= 0 || tap >= AUDIO_TRACE_TAPS) return;
  AudioTap &t = s_taps[tap];
  uint64_t pos = t.total;
  uint64_t nonzero = 0, audible = 0;
  int32_t peak = t.peak;
  for (int32_t i = 0; i < count; ++i) {
    int16_t l = frames[2 * i], r = frames[2 * i + 1];
    // The casts through uint16_t stop a negative left sample from spreading its sign into the
    // right half: left -1 and right 2 give 0x0002FFFF.
    t.ring[(pos + (uint64_t)i) & (AUDIO_TRACE_TAP_FRAMES - 1)] = (uint32_t)(uint16_t)l | ((uint32_t)(uint16_t)r << 16);
    int32_t ml = magnitude(l), mr = magnitude(r);
    int32_t m = ml > mr ? ml : mr;
    nonzero += m != 0;
    // The louder channel decides, and a magnitude of exactly 256 does not count as audible.
    audible += m > 256;
    if (peak < m) peak = m;
  }
  t.nonzero += nonzero;
  t.audible += audible;
  t.peak = peak;
  t.total = pos + (uint64_t)count;
}

void audio_trace_event(uint16_t kind, int32_t a, uint32_t b) {
  AudioTraceEvent &e = s_events[s_event_head & (AUDIO_TRACE_EVENTS - 1)];
  e.seq = s_event_head;
  e.smp = s_taps[0].total;
  e.frame = s_noted_frame;
  e.kind = kind;
  e.reserved = 0;
  e.a = a;
  e.b = b;
  ++s_event_head;
  switch (kind) {
  case AUDIO_EV_RENDER:
    ++s_pump_calls;
    if (b > s_queue_hiwater) s_queue_hiwater = b;
    if (b < s_queue_lowater) s_queue_lowater = b;
    break;
  case AUDIO_EV_SKIP: ++s_pump_skips; break;
  case AUDIO_EV_UNDERRUN: ++s_underruns; break;
  case AUDIO_EV_MUTE: ++s_mute_events; break;
  case AUDIO_EV_UNMUTE: ++s_unmute_events; break;
  default: break;
  }
}

void audio_trace_get_stats(AudioTraceStats *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  for (uint32_t i = 0; i < AUDIO_TRACE_TAPS; ++i) {
    out->frames[i] = s_taps[i].total;
    out->nonzero[i] = s_taps[i].nonzero;
    out->audible[i] = s_taps[i].audible;
    out->peak[i] = s_taps[i].peak;
  }
  out->pump_calls = s_pump_calls;
  out->pump_skips = s_pump_skips;
  out->underruns = s_underruns;
  out->queue_hiwater = s_queue_hiwater;
  out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
  out->mutes = s_mute_events;
  out->unmutes = s_unmute_events;
  out->events_total = s_event_head;
}

uint64_t audio_trace_tap_total(uint32_t tap) { return tap < AUDIO_TRACE_TAPS ? s_taps[tap].total : 0; }

uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t max) {
  return diag_ring_copy_last(out, max, s_events, s_event_head);
}

int64_t audio_trace_dump_wav(uint32_t tap, const char *path, int64_t start, uint64_t max_frames) {
  if (tap >= AUDIO_TRACE_TAPS || !path || !path[0]) return -1;
  const AudioTap &t = s_taps[tap];
  uint64_t total = t.total;
  if (total == 0) return -1;
  // With a total of 5,000,000 frames, 4,194,304 are retained and the oldest is number 805,696; a
  // start of 0 is moved up to that.
  uint64_t retained = total < AUDIO_TRACE_TAP_FRAMES ? total : AUDIO_TRACE_TAP_FRAMES;
  uint64_t oldest = total - retained;
  uint64_t first, n;
  if (start < 0) {
    first = oldest;
    // A limit shorter than the held stretch keeps its oldest frames, not its newest.
    n = (max_frames >= 1 && max_frames <= retained) ? max_frames : retained;
  } else {
    first = (uint64_t)start > oldest ? (uint64_t)start : oldest;
    if (first >= total) return -1;
    uint64_t remaining = total - first;
    n = (max_frames >= 1 && max_frames <= remaining) ? max_frames : remaining;
  }

  // Written to a temporary beside the file and renamed into place once complete, so a failed
  // dump leaves an older file as it was. Only a regular file is replaced; a link (never written
  // through), folder, device or pipe is refused.
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a regular file is refused too. A path
  // that does not exist yet passes.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (fs::exists(st) && !fs::is_regular_file(st)) {
    std::fprintf(stderr, "ferrule: cannot write audio trace %s: not a regular file\n", path);
    return -1;
  }
  const std::string target = path;
  const std::string tmp = target + ".part";
  const fs::file_status tst = fs::symlink_status(tmp, ec);
  // Leftovers must go first because the "x" mode below refuses an existing file. Removing a link
  // leaves its target alone.
  if (fs::is_regular_file(tst) || fs::is_symlink(tst)) fs::remove(tmp, ec);  // a dump that never finished
  FILE *f = std::fopen(tmp.c_str(), "wbx");
  if (!f) {
    std::fprintf(stderr, "ferrule: cannot write audio trace %s: %s\n", tmp.c_str(), std::strerror(errno));
    return -1;
  }
  uint32_t rate = (uint32_t)s_tap_rate[tap];
  // Four bytes a frame and at most a full ring give 16,777,216 bytes, well within the 32-bit size
  // fields.
  uint32_t data_bytes = (uint32_t)(4 * n);
  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36.
  put_u32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);  // PCM
  put_u16(h + 22, 2);  // channels
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * 4);
  put_u16(h + 32, 4);  // block align
  put_u16(h + 34, 16); // bits per sample
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_bytes);
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;

  // Frames are stored little-endian in memory order on this host; write them in runs split at
  // the ring's end.
  uint64_t done = 0;
  while (ok && done < n) {
    // A full ring starting at frame 805,696 goes out as 3,388,608 frames up to the ring's end,
    // then 805,696 from slot 0. As n never exceeds the ring size, two runs are enough.
    uint64_t slot = (first + done) & (AUDIO_TRACE_TAP_FRAMES - 1);
    uint64_t run = AUDIO_TRACE_TAP_FRAMES - slot;
    if (run > n - done) run = n - done;
    ok = std::fwrite(&t.ring[slot], 4, (size_t)run, f) == (size_t)run;
    done += run;
  }
  // Closing flushes buffered data, so a write error may first show here and must still stop the
  // rename.
  if (std::fclose(f) != 0) ok = false;
  // Saved at once, since later library calls may change errno before the message is printed.
  const int err = ok ? 0 : errno;
  ec.clear();
  if (ok) fs::rename(tmp, target, ec);
  if (!ok || ec) {
    std::fprintf(stderr, "ferrule: writing audio trace %s failed: %s\n", path,
                 ok ? ec.message().c_str() : std::strerror(err));
    fs::remove(tmp, ec);
    return -1;
  }
  return (int64_t)n;
}
}
