// The OpenGL renderer's diagnostics: the ring of presents, the ring of coherence events between
// the GPU and CPU copies of VRAM, the present and upload counters, a peek into the raw GPU VRAM
// and a pixel-exact comparison of the two copies. Main thread; the getters read without locks.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/env_switches.h"
#include "debug/diag_frame.h"
#include "render/gl_host.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"
#include "render/render_backends.h"

namespace glr {
namespace {

// Both sizes are powers of two, so a sequence number masked with size - 1 gives its slot: present
// 4097 lands in slot 1 and replaces present 1.
constexpr uint64_t kPresRing = 4096, kCohRing = 65536;
GlPresentRecord s_pres_ring[kPresRing];
// Counts every present recorded and doubles as the next index; only the slot wraps, the count
// itself keeps rising.
uint64_t s_pres_seq = 0;
GlCoherenceRecord s_coh_ring[kCohRing];
uint64_t s_coh_seq = 0;
int32_t s_probe_mode = -1; // -1 not read yet
// Filled by the first perf_diag_on call and kept, so a later change of the switch has no effect.
int32_t s_perf_mode = -1;

// Clamps instead of cutting, so a coordinate of 40000 is stored as 32767 and not as -25536.
int16_t i16(int32_t v) { return (int16_t)std::clamp(v, -32768, 32767); }

} // namespace

bool perf_diag_on() {
  if (s_perf_mode < 0)
    s_perf_mode = psx_env_on(PSX_ENV_RUNTIME_PERF_DIAG) ? 1 : 0;
  return s_perf_mode == 1;
}

void coh_event(uint8_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  GlCoherenceRecord &r = s_coh_ring[s_coh_seq & (kCohRing - 1)];
  ++s_coh_seq;
  r.frame = diag_frame32();
  r.kind = kind;
  r.rect[0] = i16(x0);
  r.rect[1] = i16(y0);
  r.rect[2] = i16(x1);
  r.rect[3] = i16(y1);
  // These four kinds also mark the area for the next present, with the unclamped coordinates. The
  // read-backs below log kCohPeek and kCohDiff, which mark nothing.
  if (kind == kCohFlush || kind == kCohFill || kind == kCohCopy || kind == kCohDraw)
    mark_present_dirty(x0, y0, x1, y1);
}

void present_record(uint8_t path, int32_t sx, int32_t sy, int32_t sw, int32_t sh, const Viewport &v) {
  if (s_probe_mode < 0)
    s_probe_mode = psx_env_starts_with(PSX_ENV_GL_PRESENT_PROBE, '1') ? 1 : 0;
  // Zeroed first, so the probe fields read as 0 when probing is off or a read is skipped.
  GlPresentRecord r{};
  r.frame = diag_frame32();
  r.ticks = (uint32_t)SDL_GetTicks();
  r.path = path;
  r.source[0] = i16(sx);
  r.source[1] = i16(sy);
  r.source[2] = i16(sw);
  r.source[3] = i16(sh);
  r.viewport[0] = i16(v.x);
  r.viewport[1] = i16(v.y);
  r.viewport[2] = i16(v.w);
  r.viewport[3] = i16(v.h);
  if (s_probe_mode == 1) {
    // Read before the probe's own GL calls, so the code belongs to something that ran earlier.
    r.gl_error = (int16_t)gl.GetError();
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Framebuffer 0 is the window; the pixel taken is the viewport's centre. With x 100 and width
    // 640 that is column 420.
    if (v.w >= 1 && v.h >= 1) {
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      gl.ReadPixels(v.x + v.w / 2, v.y + v.h / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.window_probe);
    }
    // Source coordinates are native and the framebuffer is upscaled: a 320 x 240 source at 0,0
    // with scale 4 is read at 640,480. The taken flag tells a black pixel from no reading.
    if (path == 0 && sw > 0 && sh > 0) {
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
      gl.ReadPixels(s_scale * (sx + sw / 2), s_scale * (sy + sh / 2), 1, 1, GL_RGB, GL_UNSIGNED_BYTE,
                    r.source_probe);
      r.source_probe_taken = 1;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  s_pres_ring[s_pres_seq & (kPresRing - 1)] = r;
  ++s_pres_seq;
}

// Native-wide mirroring is not drawn yet: the per-present counters only restart.
void present_snapshot() {
  s_bdg_applied = 0;
  s_bdg_prims = 0;
}

} // namespace glr

using namespace glr;

namespace {

int none() { return 0; }
// Clears whichever outputs the caller passed, so a result of 0 comes with a null image of size
// zero.
int no_image(const uint32_t **pixels, int *width, int *height) {
  if (pixels)
    *pixels = nullptr;
  if (width)
    *width = 0;
  if (height)
    *height = 0;
  return 0;
}

} // namespace

// The services used until a host supplies its own: images, counts and queries report nothing,
// while the clock and the delay really work through SDL.
extern "C" const GlHostServices gl_host_default = {
    none,
    no_image,
    no_image,
    no_image,
    [] { return 0.0f; },
    no_image,
    none,
    none,
    [](int) {},
    [](char *, int) { return 0; },
    [](int) {},
    [](const char *, const uint8_t *, int, int) { return EINVAL; },
    [] {},
    [](uint64_t, uint64_t, double, double) { return 0; },
    [](uint64_t, uint64_t *, float *) { return 0; },
    [] { return uint64_t{0}; },
    [] { return (uint64_t)SDL_GetPerformanceCounter(); },
    [] { return (uint64_t)SDL_GetPerformanceFrequency(); },
    [](unsigned ms) { SDL_Delay(ms); },
};
extern "C" {
// A writable copy; the constant table stays intact beside it for restoring defaults.
GlHostServices gl_host = gl_host_default;
}

extern "C" {

uint64_t gl_renderer_pres_total(void) { return s_pres_seq; }

int32_t gl_renderer_pres_get(uint64_t index, GlPresentRecord *out) {
  // The index is checked against the total first, so the subtraction cannot wrap. After 5000
  // presents, indices 904 to 4999 are still readable.
  if (!out || index >= s_pres_seq || s_pres_seq - index > kPresRing)
    return 0;
  *out = s_pres_ring[index & (kPresRing - 1)];
  return 1;
}

uint64_t gl_renderer_coh_total(void) { return s_coh_seq; }

int32_t gl_renderer_coh_get(uint64_t index, GlCoherenceRecord *out) {
  // The same window as for presents: after 70000 events the oldest one still held is 4464.
  if (!out || index >= s_coh_seq || s_coh_seq - index > kCohRing)
    return 0;
  *out = s_coh_ring[index & (kCohRing - 1)];
  return 1;
}

void gl_renderer_present_probe_reset(void) { s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0; }

// Reads and clears just the counters asked for; one passed as null goes on accumulating. The
// forced count is reported without being cleared here.
void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *marks, int32_t *forced) {
  if (skips) {
    *skips = s_probe_skip;
    s_probe_skip = 0;
  }
  if (swaps) {
    *swaps = s_probe_swap;
    s_probe_swap = 0;
  }
  if (marks) {
    *marks = s_probe_dirty_marks;
    s_probe_dirty_marks = 0;
  }
  if (forced)
    *forced = gl_renderer_forced_presents();
}

// The byte count comes from the source array, so its size and the caller's six elements must
// change together.
void gl_renderer_runtime_diag(uint64_t out[6]) { std::memcpy(out, s_rt_up_diag, sizeof s_rt_up_diag); }

void gl_renderer_batch_diag(uint64_t out[8]) {
  out[0] = s_count.tex_batches + s_count.flat_draws;
  // The flush reasons follow the total, so reason 0 of flush_tex_reason is out[1] and reason 6 is
  // out[7].
  std::memcpy(out + 1, s_count.batch_reason, sizeof s_count.batch_reason);
}

uint64_t gl_renderer_perf_prim_split(double *textured_share) {
  if (textured_share)
    *textured_share = s_scene_prims ? (double)s_scene_prims_tex / (double)s_scene_prims : 0.0;
  return s_scene_prims;
}

int32_t gl_renderer_perf_aggregate(int32_t, GlPerfAggregate *out) {
  if (out)
    *out = GlPerfAggregate{};
  return 0;
}

void gl_renderer_diag(int32_t *gpu_newer, int32_t uploads[5], int32_t pack_rect[5]) {
  if (gpu_newer)
    *gpu_newer = s_gpu_dirty;
  if (uploads) {
    // With nothing waiting all five stay 0. Otherwise the box encloses every waiting rectangle:
    // 0,0,63,255 and 320,0,383,255 give 2, 0, 0, 383, 255.
    std::memset(uploads, 0, 5 * sizeof(int32_t));
    uploads[0] = s_up_nrects;
    for (int32_t i = 0; i < s_up_nrects; ++i) {
      const Rect &r = s_up_rects[i];
      uploads[1] = i ? std::min(uploads[1], r.x0) : r.x0;
      uploads[2] = i ? std::min(uploads[2], r.y0) : r.y0;
      uploads[3] = i ? std::max(uploads[3], r.x1) : r.x1;
      uploads[4] = i ? std::max(uploads[4], r.y1) : r.y1;
    }
  }
  if (pack_rect) {
    pack_rect[0] = s_pack_dirty.valid;
    pack_rect[1] = s_pack_dirty.x0;
    pack_rect[2] = s_pack_dirty.y0;
    pack_rect[3] = s_pack_dirty.x1;
    pack_rect[4] = s_pack_dirty.y1;
  }
}

int32_t gl_renderer_fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *out) {
  if (!s_raster_ok || !s_ctx || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512)
    return 0;
  // The order matters: waiting uploads go in, the area is added to the pack rectangle and packed,
  // and only then is the raw framebuffer read. Corners are inclusive, hence the - 1.
  flush_uploads();
  merge_pack(x, y, x + w - 1, y + h - 1);
  pack();
  coh_event(kCohPeek, x, y, x + w - 1, y + h - 1);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  // Matches the 16-bit pixels, so rows follow each other without padding: at width 3 a row takes 6
  // bytes, where an alignment of 4 would make it 8.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.ReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return 1;
}

// Returns 0 when no comparison could be made, otherwise the number of samples plus one: 1 means
// the copies agree, 9 that all eight samples are filled.
int32_t gl_renderer_vram_diff(uint32_t *mismatches, int32_t box[4], int32_t positions[8][2], uint32_t values[8]) {
  if (!s_raster_ok || !s_ctx || !s_vram)
    return 0;
  std::vector<uint16_t> gpu;
  try {
    gpu.resize(1024 * 512);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  flush_uploads();
  merge_pack(0, 0, 1023, 511);
  pack();
  coh_event(kCohDiff, 0, 0, 1023, 511);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.ReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, gpu.data());
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  uint32_t n = 0;
  // Starts inside out so the first mismatch sets all four sides; with no mismatch the caller
  // receives 1024, 512, -1, -1.
  int32_t b[4] = {1024, 512, -1, -1};
  int32_t samples = 0;
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 1024; ++x) {
      const uint16_t c = s_vram[y * 1024 + x], g = gpu[(size_t)y * 1024 + x];
      if (c == g)
        continue;
      b[0] = std::min(b[0], x);
      b[1] = std::min(b[1], y);
      b[2] = std::max(b[2], x);
      b[3] = std::max(b[3], y);
      // Samples the 1st, 978th, 1955th mismatch and so on, which spreads the eight over a large
      // difference instead of taking neighbours.
      if (n % 977 == 0 && samples < 8) {
        if (positions) {
          positions[samples][0] = x;
          positions[samples][1] = y;
        }
        // CPU value in the high half, GPU value in the low: 0x7FFF against 0x001F gives
        // 0x7FFF001F.
        if (values)
          values[samples] = (uint32_t)c << 16 | g;
        ++samples;
      }
      ++n;
    }
  if (mismatches)
    *mismatches = n;
  if (box)
    std::memcpy(box, b, sizeof b);
  return samples + 1;
}

// Modes 0 to 3 are accepted; anything else becomes 0.
void gl_renderer_set_ws_ablate(int32_t mode) { s_ws_ablate = mode < 4 && mode >= 0 ? mode : 0; }
int32_t gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

} // extern "C"
