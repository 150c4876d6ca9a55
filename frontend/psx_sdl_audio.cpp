// Sound output: the SDL3 stream wrapper, the audio pump and the resampler's stream callback.
#include "frontend/psx_sdl_audio.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/psx_abi.h"
#include "debug/audio_trace.h"
#include "frontend/host_osd.h"
#include "frontend/host_settings.h"
#include "frontend/psx_netplay.h"
#include "spu/spu.h"

// ---- the device wrapper ----

namespace {

// Plays guest sound through one SDL stream, with frame counts set by guest cycles rather than by
// the host clock. Start-up opens the stream, prepares the resampler, then resumes. A pump turns
// elapsed cycles into frames, renders them, and pushes them into s_drc, queues them on the stream
// or drops them. In resampler mode SDL's requests run through psx_sdl_audio_stream_feed to
// sdl_drc_callback, which pulls from s_drc. Both threads use that state, so the pump takes the
// stream lock around it.
SDL_AudioStream *s_audio_stream;
void (*s_audio_callback)(void *userdata, uint8_t *buffer, int bytes);
void *s_audio_userdata;

} // namespace

extern "C" {

void psx_sdl_audio_stream_feed(void *, SDL_AudioStream *stream, int additional, int) {
  uint8_t buf[AUDIO_FEED_CHUNK];
  // A request for 40000 bytes is served as 16384, 16384 and 7232.
  while (s_audio_callback && additional > 0) {
    const int n = std::min(additional, AUDIO_FEED_CHUNK);
    s_audio_callback(s_audio_userdata, buf, n);
    if (!SDL_PutAudioStreamData(stream, buf, n))
      break;
    additional -= n;
  }
}

uint32_t psx_sdl_audio_open(const HostAudioSpec *want, HostAudioSpec *got) {
  // A second open is refused and leaves the running stream and its callback untouched.
  if (!want || s_audio_stream)
    return 0;
  SDL_AudioSpec spec{};
  spec.format = (SDL_AudioFormat)want->format;
  spec.channels = want->channels;
  spec.freq = want->freq;
  // Set before the stream exists, so the feed finds them from its first call.
  s_audio_callback = want->callback;
  s_audio_userdata = want->userdata;
  s_audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                             want->callback ? psx_sdl_audio_stream_feed : nullptr, nullptr);
  if (!s_audio_stream) {
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
    return 0;
  }
  // This is the request copied back, not the hardware's format: SDL converts from the stream's
  // format to the device's own.
  if (got) {
    *got = *want;
    got->callback = nullptr;
    got->userdata = nullptr;
  }
  return SDL_GetAudioStreamDevice(s_audio_stream);
}

// SDL opens the device paused, so nothing plays until this call.
int psx_sdl_audio_resume(uint32_t) {
  return s_audio_stream && SDL_ResumeAudioStreamDevice(s_audio_stream) ? 0 : -1;
}

void psx_sdl_audio_close(uint32_t) {
  // The stream goes first, which also closes its device; only then are the pointers the feed uses
  // cleared.
  if (s_audio_stream)
    SDL_DestroyAudioStream(s_audio_stream);
  s_audio_stream = nullptr;
  s_audio_callback = nullptr;
  s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
  if (s_audio_stream)
    SDL_ClearAudioStream(s_audio_stream);
}

unsigned psx_sdl_audio_queued_size(uint32_t) {
  if (!s_audio_stream)
    return 0;
  // SDL returns -1 on failure, which is reported here as an empty queue.
  const int q = SDL_GetAudioStreamQueued(s_audio_stream);
  return q > 0 ? (unsigned)q : 0;
}

int psx_sdl_audio_queue(uint32_t, const void *data, uint32_t bytes) {
  return s_audio_stream && SDL_PutAudioStreamData(s_audio_stream, data, (int)bytes) ? 0 : -1;
}

// SDL holds this same lock while it runs the feed, so holding it keeps the callback out.
void psx_sdl_audio_lock(uint32_t) {
  if (s_audio_stream)
    SDL_LockAudioStream(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t) {
  if (s_audio_stream)
    SDL_UnlockAudioStream(s_audio_stream);
}

} // extern "C"

// ---- the pump ----

uint32_t sdl_audio_device;
int16_t sdl_audio_buf[AUDIO_PUMP_MAX_FRAMES * 2];
RabState s_drc;
bool s_drc_ready;
int g_audio_host_rate;
uint64_t g_legacy_underruns;
int s_audio_gate;
int sdl_audio_fadein_left;
int g_audio_unmute_resync;
uint64_t g_turbo_audio_sink_frames;
int g_audio_cycle_resync;

namespace {

uint64_t s_last_cycles; // 0: no pump yet
uint64_t s_cycle_carry; // cycles not yet turned into frames
bool s_had_audio;       // legacy: something was queued once
// The resampler's starvation total already traced; only growth beyond it is reported.
uint64_t s_prev_underruns;
int s_legacy = -1;      // FERRULE_AUDIO_LEGACY, -1 = not read yet

enum class Path { Discard, Legacy, Resampler };

// Marks the mode as unread, so the next audio_legacy_mode call reads the variable again.
void forget_legacy() { s_legacy = -1; }

// Unmute fade-in: a linear ramp over the frames left of AUDIO_FADEIN_FRAMES, across pumps.
void apply_fadein(int16_t *buf, int n) {
  const int left = sdl_audio_fadein_left;
  if (left <= 0)
    return;
  const int k = std::min(left, n);
  // With 1764 frames left and 735 rendered, the gain runs from 0 towards 0.417; the next pump
  // starts at 0.417, so there is no step between buffers.
  const double g0 = 1.0 - (double)left / AUDIO_FADEIN_FRAMES;
  const double g1 = 1.0 - (double)(left - k) / AUDIO_FADEIN_FRAMES;
  for (int i = 0; i < k; i++) {
    const double g = g0 + i * (g1 - g0) / k;
    buf[2 * i] = (int16_t)(buf[2 * i] * g);
    buf[2 * i + 1] = (int16_t)(buf[2 * i + 1] * g);
  }
  sdl_audio_fadein_left = left - k;
}

void apply_volume(int16_t *buf, int n) {
  // Negative settings mute and 100 or more leaves the samples alone, so this can only attenuate.
  const int v = std::max(0, host_volume_get());
  if (v >= 100)
    return;
  for (int i = 0; i < 2 * n; i++)
    buf[i] = (int16_t)(buf[i] * v / 100);
}

} // namespace

extern "C" {

bool audio_legacy_mode(void) {
  if (s_legacy < 0) {
    const char *v = std::getenv("FERRULE_AUDIO_LEGACY");
    s_legacy = v && v[0] && v[0] != '0';
    psx_env_on_reset(forget_legacy);
  }
  return s_legacy != 0;
}

void sdl_drc_callback(void *, uint8_t *buffer, int bytes) {
  if (!buffer || bytes <= 0)
    return;
  // A frame is four bytes, two 16-bit samples. For 4098 bytes, 1024 frames are pulled and the last
  // 2 bytes are zeroed.
  const int frames = bytes / 4;
  std::memset(buffer + (size_t)frames * 4, 0, (size_t)(bytes - frames * 4));
  if (!s_drc_ready) {
    std::memset(buffer, 0, (size_t)bytes);
    return;
  }
  rab_pull(&s_drc, reinterpret_cast<int16_t *>(buffer), frames);
  audio_trace_pcm(2, reinterpret_cast<const int16_t *>(buffer), frames);
}

void sdl_audio_pump(bool sink) {
  // 1. The path, and the level the render trace carries.
  Path path = Path::Discard;
  // Bytes queued in legacy mode, milliseconds of fill with the resampler, otherwise 0.
  int32_t m = 0;
  if (sink || !sdl_audio_device) {
    path = Path::Discard;
  } else if (audio_legacy_mode()) {
    const unsigned q = psx_sdl_audio_queued_size(sdl_audio_device);
    // Over the limit the path stays Discard: this pump still renders but queues nothing, which
    // lets the queue drain.
    if (q > AUDIO_LEGACY_MAX_BYTES) {
      audio_trace_event(AUDIO_EV_SKIP, (int32_t)q, 0);
    } else {
      path = Path::Legacy;
    }
    // The queue is also empty before the first sound, which must not count as an underrun.
    if (q == 0 && s_had_audio) {
      g_legacy_underruns++;
      audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
    }
    m = (int32_t)q;
  } else if (s_drc_ready) {
    path = Path::Resampler;
    // rab_pull works on the same state on SDL's thread, so the figures are copied out under the
    // lock.
    psx_sdl_audio_lock(sdl_audio_device);
    const uint64_t starved = s_drc.stats.starved_frames;
    const double fill = s_drc.stats.fill_ms;
    psx_sdl_audio_unlock(sdl_audio_device);
    // Adopts the current total without an event, so starvation before the resync is not reported.
    if (g_audio_unmute_resync) {
      s_prev_underruns = starved;
      g_audio_unmute_resync = 0;
    } else if (starved > s_prev_underruns) {
      audio_trace_event(AUDIO_EV_UNDERRUN, (int32_t)(starved - s_prev_underruns), 1);
      s_prev_underruns = starved;
    }
    m = (int32_t)fill;
  }

  // 2. A resync (after a load) restarts the baseline and renders nothing.
  const uint64_t now = psx_get_cycle_count();
  // A load can move the cycle counter backwards; without a new baseline the unsigned subtraction
  // below would wrap to a huge frame count.
  if (g_audio_cycle_resync) {
    s_last_cycles = now;
    s_cycle_carry = 0;
    g_audio_cycle_resync = 0;
    if (audio_legacy_mode() && sdl_audio_device)
      psx_sdl_audio_clear();
    else
      g_audio_unmute_resync = 1;
    return;
  }

  // 3. The frames due.
  const uint64_t last = s_last_cycles ? s_last_cycles : now;
  const uint64_t elapsed = s_cycle_carry + (now - last);
  s_last_cycles = now;
  // A carry of 500 plus 2000 new cycles gives 3 frames and carries 196, so no fraction of a frame
  // is lost between pumps.
  uint64_t frames = elapsed / AUDIO_CYCLES_PER_FRAME;
  s_cycle_carry = elapsed % AUDIO_CYCLES_PER_FRAME;
  if (frames == 0)
    return;

  // 4. Render; a stall outside netplay keeps only the last 2048 frames' worth.
  if (frames > AUDIO_PUMP_MAX_FRAMES && !psx_netplay_active()) {
    frames = AUDIO_PUMP_MAX_FRAMES;
    s_cycle_carry = 0;
  }
  audio_trace_event(AUDIO_EV_RENDER, (int32_t)std::min<uint64_t>(frames, INT32_MAX), (uint32_t)m);
  int n = 0;
  // In netplay 5000 frames due are rendered as 2048, 2048 and 904. Each pass reuses the buffer,
  // and n ends as the size of the last one.
  for (uint64_t done = 0; done < frames; done += (uint64_t)n) {
    n = (int)std::min<uint64_t>(frames - done, AUDIO_PUMP_MAX_FRAMES);
    spu_render(sdl_audio_buf, n);
    if (sink) {
      g_turbo_audio_sink_frames += (uint64_t)n;
      audio_trace_event(AUDIO_EV_SINK_DROP, n, 0);
    }
  }

  // 5-8. Fade-in, volume, output.
  if (path == Path::Discard || !sdl_audio_device)
    return;
  // Discarded frames do not get this far, so they use up none of the ramp.
  apply_fadein(sdl_audio_buf, n);
  apply_volume(sdl_audio_buf, n);
  if (path == Path::Legacy) {
    audio_trace_pcm(2, sdl_audio_buf, n);
    psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, (uint32_t)n * 4);
    s_had_audio = true;
  } else {
    // Rendering is already done, so the callback is held off only for the push.
    psx_sdl_audio_lock(sdl_audio_device);
    rab_push(&s_drc, sdl_audio_buf, n);
    psx_sdl_audio_unlock(sdl_audio_device);
  }
}

void sdl_audio_settle(void) {
  if (!s_drc_ready || !sdl_audio_device)
    return;
  psx_sdl_audio_lock(sdl_audio_device);
  rab_settle(&s_drc);
  psx_sdl_audio_unlock(sdl_audio_device);
}

void sdl_audio_pump_midframe(void) {
  // Returning here leaves the cycle baseline where it was, so muted time counts as elapsed at the
  // next pump unless a resync comes first.
  if (s_audio_gate == 1)
    return;
  sdl_audio_pump(s_audio_gate == 2);
}

int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *correction, int *legacy, int *host_rate) {
  const bool leg = audio_legacy_mode();
  if (legacy)
    *legacy = leg;
  if (host_rate)
    *host_rate = g_audio_host_rate;
  // Target, overflows and correction stay 0 when the resampler is not in use.
  double f = 0, t = 0, c = 0;
  uint64_t u = 0, o = 0;
  int result;
  if (!leg && s_drc_ready) {
    psx_sdl_audio_lock(sdl_audio_device);
    f = rab_fill_ms(&s_drc);
    t = s_drc.cfg.target_ms;
    u = s_drc.stats.starved_frames;
    o = s_drc.stats.overflow_drops;
    c = s_drc.stats.corr;
    psx_sdl_audio_unlock(sdl_audio_device);
    result = 1;
  } else {
    // 44100 frames of 4 bytes make 176400 bytes a second, so 35280 queued bytes read as 200 ms.
    f = sdl_audio_device ? psx_sdl_audio_queued_size(sdl_audio_device) / 176400.0 * 1000.0 : 0;
    u = g_legacy_underruns;
    result = sdl_audio_device ? 1 : 0;
  }
  if (fill_ms)
    *fill_ms = f;
  if (target_ms)
    *target_ms = t;
  if (underruns)
    *underruns = u;
  if (overflows)
    *overflows = o;
  if (correction)
    *correction = c;
  return result;
}

int psx_audio_startup(bool headless) {
  if (!headless) {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
      std::fprintf(stderr, "ferrule: audio: SDL audio could not start (%s); the game runs without sound\n",
                   SDL_GetError());
    } else {
      const bool legacy = audio_legacy_mode();
      HostAudioSpec want{};
      want.freq = g_audio_freq;
      want.format = SDL_AUDIO_S16LE;
      want.channels = 2;
      want.samples = 1024;
      // Without a callback no feed is installed, and the stream plays just what the pump queues.
      want.callback = legacy ? nullptr : sdl_drc_callback;
      HostAudioSpec got{};
      sdl_audio_device = psx_sdl_audio_open(&want, &got);
      if (!sdl_audio_device) {
        std::fprintf(stderr, "ferrule: audio: no playback device could be opened (%s); the game runs without sound\n",
                     SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
      } else {
        if (!legacy) {
          RabConfig c;
          rab_config_defaults(&c);
          c.in_rate = 44100;
          c.out_rate = got.freq;
          // Done while the device is still paused, so no pull can meet a half-built state. On
          // failure the callback writes silence and the pump discards.
          const int rc = rab_init(&s_drc, &c);
          s_drc_ready = rc == RAB_OK;
          if (!s_drc_ready)
            std::fprintf(stderr, "ferrule: audio: the resampler could not be set up (code %d); output is silent\n", rc);
        }
        g_audio_host_rate = got.freq;
        audio_trace_set_tap_rate(2, got.freq);
        if (psx_sdl_audio_resume(sdl_audio_device) != 0)
          std::fprintf(stderr, "ferrule: audio: the playback device did not start (%s)\n", SDL_GetError());
      }
    }
  }
  // Installed even without a device, so the SPU keeps advancing with the guest. The call that
  // follows sets the cycle baseline.
  psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
  sdl_audio_pump_midframe();
  return sdl_audio_device != 0;
}

void psx_audio_shutdown(void) {
  if (sdl_audio_device) {
    psx_sdl_audio_clear();
    psx_sdl_audio_close(sdl_audio_device);
    sdl_audio_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // The stream is closed by now, so no callback can be pulling from the state being freed.
  s_drc_ready = false;
  rab_free(&s_drc);
  // Zero means no pump yet, so a later start takes a fresh baseline.
  s_last_cycles = 0;
  s_cycle_carry = 0;
  s_had_audio = false;
  s_prev_underruns = 0;
  g_legacy_underruns = 0;
  g_audio_host_rate = 0;
}

} // extern "C"
