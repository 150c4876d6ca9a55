// The present step: the display state read from the GPU, the path chosen and recorded, and the
// frame handed to the renderer that owns presentation, or staged on the CPU and drawn through
// SDL's 2D renderer with the on-screen display. Also the frozen presents (rewind view, netplay
// hold) and the widescreen projection switch.
#include "frontend/host_present.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/env_switches.h"
#include "core/gte/gte_adjust.h"
#include "debug/fntrace.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_osd.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "frontend/present_shot.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"
#include "gpu/gpu_readout.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/mdec.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"

extern "C" {
SDL_Texture *sdl_texture;
uint32_t *sdl_pixel_buf;
// Capacity in bytes. stage_cpu checks upscaled pictures against it, so it must change together
// with the pointer.
size_t sdl_pixel_buf_bytes;
int g_gl_active;
int g_vk_active;
// Set once the netplay switch has succeeded. Any one of this flag and the next two holds the
// presentation scale at 1, see netplay_presentation_mode.
int s_netplay_sw_gpu_locked;
int s_netplay_gl_present;
int s_netplay_sim_native_scale;
// Set by a snapshot load: it lets one blank present through even in the middle of a display-off
// stretch, and makes the OpenGL renderer flush its CPU uploads before the next frame.
int s_force_present_after_load;
// A running total of slow presents; a fast one in between does not set it back.
unsigned g_present_slow_count;
// The projection last applied: 0 for 4:3, 1 for a widened GTE projection, 2 for native wide. -1
// matches none of them, so the next refresh applies its settings unconditionally.
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;
int g_netplay_local_viewport;
int g_netplay_local_viewport_aspect;
}

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint64_t kSlowPresentMs = 250;    // a present that blocked this long counts as slow
constexpr unsigned kSlowPresentsToGiveUp = 3;
constexpr uint32_t kBlendMaxPixels = 327680;  // the frame blend's remembered frame
constexpr int kPresentGapSamples = 128;

struct IntRect {
  int x, y, w, h;
};

// The display-off stretch and the 24-bit movie cut-over.
bool s_disabled_frame_presented;
int s_d24_prev_mdec;
int s_d24_saw_gap;
// Staged 24-bit frames still to be blanked. depth24_stage_scanout counts it down, so a VBlank that
// stages nothing uses none of them up.
int s_d24_cutover_blank;

// The last software present, shown again by the frozen presents.
IntRect s_sw_hold_src, s_sw_hold_dst;
bool s_sw_hold_valid;
// The scale mode last set on sdl_texture, 1 nearest and 0 linear; -1 means unknown and forces
// sw_present to set it.
int s_sw_scale_nearest = -1;
bool s_texture_swaps_rb;  // sdl_texture is ABGR8888: uploads swap red and blue

// The frame blend (PSX_FRAME_BLEND=1).
int s_blend_cfg = -1;
// Pixel count of the remembered frame; 0 means there is none to blend with yet.
uint32_t s_prev_px;
uint32_t s_prev_buf[kBlendMaxPixels];

uint32_t s_black_pad[HOST_BLACK_PAD];
bool s_black_pad_ready;

// Netplay present bookkeeping.
uint32_t s_netplay_present_sim_watermark;
// For this and the other millisecond stamps below, 0 means not set, which is why a clock reading
// of 0 is stored as 1.
uint64_t s_present_last_ms;
int s_present_gaps_n;
uint32_t s_present_gaps[kPresentGapSamples];
uint64_t s_hold_last_ms;
uint64_t s_catchup_present_ms;
uint32_t s_log_sim;
int s_netplay_timing = -1;

bool netplay_presentation_mode() { return s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale; }

SDL_FRect frect(const IntRect &r) { return SDL_FRect{(float)r.x, (float)r.y, (float)r.w, (float)r.h}; }

// ---- the 24-bit movie cut-over ------------------------------------------------------------------

// The first two VBlanks of a movie that starts after a 30-VBlank gap are shown black.
void depth24_cutover(const GpuDisplayInfo &info) {
  // Leaving 24-bit display counts as a gap, so a movie that follows a 15- or 16-bit picture starts
  // with the black frames.
  if (!info.depth24) {
    s_d24_prev_mdec = 0;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 1;
    return;
  }
  const int active = mdec_recently_active(3) ? 1 : 0;
  int trigger;
  if (mdec_recently_active(30)) {
    // Decoding within the last 30 VBlanks means the movie may only have paused, so it triggers
    // only if a gap was recorded before.
    trigger = active && s_d24_saw_gap;
  } else {
    s_d24_saw_gap = 1;
    trigger = active;
  }
  // Only the step from idle to active starts the blanking. Clearing the gap flag keeps a short
  // stall in the same movie from blanking it again.
  if (trigger && !s_d24_prev_mdec) {
    s_d24_cutover_blank = 2;
    s_d24_saw_gap = 0;
  }
  s_d24_prev_mdec = active;
}

// ---- CPU staging --------------------------------------------------------------------------------

struct Staged {
  // The row length in pixels, without padding: row y of the staged picture starts at y * pitch.
  uint32_t pitch = 0;  // pixels per staged row
  uint32_t rows = 0;   // staged rows
  bool ok = false;
};

// Fills sdl_pixel_buf with this frame. A path 2 picture the buffer or the renderer cannot take is
// staged as the canonical picture (path 3, the ring entry marked as a fallback).
Staged stage_cpu(const GpuDisplayInfo &info, int &path, uint32_t &pw, uint32_t rows, PresentRingEntry *entry) {
  Staged st;
  uint32_t *buf = sdl_pixel_buf;
  const size_t cap = sdl_pixel_buf_bytes / 4;
  if (!buf)
    return st;
  if (info.depth24) {
    // Works on a copy, so that limiting the canvas to the staging height leaves the caller's
    // display state alone.
    GpuDisplayInfo d = info;
    d.canvas_height = std::min<uint32_t>(rows, HOST_STAGING_H);
    pw = std::min<uint32_t>(pw, HOST_STAGING_W);
    depth24_stage_scanout(&d, buf, pw);
    st.pitch = pw;
    st.rows = d.canvas_height;
    st.ok = true;
    return st;
  }
  const uint32_t h = std::min<uint32_t>(info.height, HOST_STAGING_H);
  if (path == 2) {
    const uint32_t s = (uint32_t)std::max(1, (int)gr_scale());
    // The upscaled picture must fit the buffer: 400 x 240 at scale 2 needs 800 * 480 = 384000
    // pixels. If it does not fit, or the renderer returns less than 1, the code below falls back.
    if (pw <= HOST_STAGING_W && (size_t)pw * s * h * s <= cap &&
        gr_render_wide_display(buf, (int32_t)(pw * s * 4), (int32_t)info.display_x, (int32_t)info.display_y,
                               (int32_t)h) >= 1) {
      st.pitch = pw * s;
      st.rows = h * s;
      st.ok = true;
      return st;
    }
    // path and pw are references: the caller goes on with the fallback's values when it decides on
    // forced 4:3 and blending, and the ring entry already committed is corrected to match.
    path = 3;
    pw = info.width;
    if (entry) {
      entry->path = 3;
      entry->fallback = 1;
      entry->present_width = (uint16_t)pw;
    }
  }
  pw = std::min<uint32_t>(pw, HOST_STAGING_W);
  const uint32_t s = (uint32_t)std::max(1, g_video_scale);
  // A netplay presentation stays at 1x. Otherwise a 320 x 240 picture at scale 2 is staged as 640
  // x 480; one that is too big for the buffer drops to the plain row copy below.
  if (s >= 2 && !netplay_presentation_mode() && (size_t)pw * s * h * s <= cap) {
    gr_render_display_hires(buf, (int32_t)(pw * s * 4), (int32_t)info.display_x, (int32_t)info.display_y,
                            (int32_t)pw, (int32_t)h);
    st.pitch = pw * s;
    st.rows = h * s;
    st.ok = true;
    return st;
  }
  for (uint32_t y = 0; y < h; ++y)
    gpu_display_row_argb(&info, 0, y, buf + (size_t)y * pw, pw);
  st.pitch = pw;
  st.rows = h;
  st.ok = true;
  return st;
}

// Each pixel the average of this frame and the last one of the same size.
void frame_blend(uint32_t *px, uint32_t n) {
  // The switch is read from the environment once and then kept.
  if (s_blend_cfg < 0) {
    const char *v = psx_env(PSX_ENV_FRAME_BLEND);
    s_blend_cfg = v && std::strcmp(v, "1") == 0 ? 1 : 0;
  }
  if (!s_blend_cfg || n == 0 || n > kBlendMaxPixels)
    return;
  // A first frame, or one with another pixel count, has no partner: it is shown as it is and only
  // remembered.
  if (n != s_prev_px) {
    std::memcpy(s_prev_buf, px, (size_t)n * 4);
    s_prev_px = n;
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t cur = px[i];
    // Each channel is halved before adding, and the mask drops the bit shifted in from its
    // neighbour, so no sum carries over: 0xFF with 0x01 gives 0x7F + 0 = 0x7F. Alpha is forced
    // opaque.
    px[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((s_prev_buf[i] >> 1) & 0x7F7F7Fu));
    // Keeps the unblended pixel; storing the average would let old frames trail on through later
    // ones.
    s_prev_buf[i] = cur;
  }
}

// ---- the software presenter ---------------------------------------------------------------------

// SDL's OpenGL renderers keep an ABGR8888 texture as the driver stores RGBA8 (Mesa copies it as is)
// but convert an ARGB8888 upload pixel by pixel; the software renderer is the other way round.
bool renderer_keeps_abgr(SDL_Renderer *r) {
  const char *name = SDL_GetRendererName(r);
  if (!name || (std::strcmp(name, "opengl") != 0 && std::strcmp(name, "opengles2") != 0))
    return false;
  const auto *formats = static_cast<const SDL_PixelFormat *>(
      SDL_GetPointerProperty(SDL_GetRendererProperties(r), SDL_PROP_RENDERER_TEXTURE_FORMATS_POINTER, nullptr));
  // SDL ends the list with SDL_PIXELFORMAT_UNKNOWN. A missing list skips the loop and counts as
  // not supported.
  for (; formats && *formats != SDL_PIXELFORMAT_UNKNOWN; ++formats)
    if (*formats == SDL_PIXELFORMAT_ABGR8888)
      return true;
  return false;
}

// Swaps red and blue and leaves alpha and green in place: 0xFF112233 becomes 0xFF332211. The
// vector loop takes four pixels at a time with unaligned access, and the scalar loop finishes the
// rest or does it all without SSE2.
void argb_to_abgr(const uint32_t *src, uint32_t *dst, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i ag = _mm_set1_epi32((int)0xFF00FF00u), rb = _mm_set1_epi32(0x00FF00FF);
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    const __m128i c = _mm_and_si128(v, rb);
    const __m128i out = _mm_or_si128(_mm_and_si128(v, ag), _mm_or_si128(_mm_slli_epi32(c, 16), _mm_srli_epi32(c, 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), out);
  }
#endif
  for (; i < n; ++i) {
    const uint32_t v = src[i];
    dst[i] = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
  }
}

void fill_black_pad() {
  if (s_black_pad_ready)
    return;
  std::fill_n(s_black_pad, HOST_BLACK_PAD, kOpaqueBlack);
  s_black_pad_ready = true;
}

// SDL_RenderPresent with the latency marks, the netplay note and the slow-present detector.
void sw_render_present() {
  // Marks 2 and 3 enclose the SDL call, so nothing else should be put between them.
  latency_ring_mark(2);
  const uint64_t t0 = SDL_GetPerformanceCounter();
  SDL_RenderPresent(sdl_renderer);
  const uint64_t t1 = SDL_GetPerformanceCounter();
  latency_ring_mark(3);
  host_osd_present_done();
  netplay_note_present();
  const uint64_t freq = SDL_GetPerformanceFrequency();
  // The time includes any wait for vsync. On the third present over 250 ms vsync is turned off; if
  // SDL refuses, the flag stays clear and the next slow present tries again.
  if (freq && (t1 - t0) * 1000 / freq > kSlowPresentMs && !g_present_vsync_disabled) {
    if (++g_present_slow_count >= kSlowPresentsToGiveUp && SDL_SetRenderVSync(sdl_renderer, 0))
      g_present_vsync_disabled = 1;
  }
}

// Clears the whole target, because a letterboxed or 4:3 picture does not cover the borders.
void sw_clear() {
  SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_renderer);
}

// The last software picture again (rewind view, netplay hold).
void sw_present_held() {
  sw_clear();
  // The texture still holds the last upload, so only the rectangles are needed to repeat it.
  // Without a valid picture the frame is black, with the overlays still drawn.
  if (s_sw_hold_valid && sdl_texture) {
    const SDL_FRect src = frect(s_sw_hold_src), dst = frect(s_sw_hold_dst);
    SDL_RenderTexture(sdl_renderer, sdl_texture, &src, &dst);
  }
  host_osd_draw_sdl(sdl_renderer);
  sw_render_present();
}

// Uploads the staged picture, places it in the logical space, draws the overlays and presents.
// rows is the guest line count, not the upscaled st.rows, because the height below is measured
// against 240 lines.
void sw_present(const Staged &st, bool depth24, bool force43, uint32_t rows) {
  const int p = (int)st.pitch, n = (int)st.rows;
  present_upload_texture(st.pitch, st.rows);
  const int L = netplay_presentation_mode() ? 1 : std::max(1, g_video_scale);
  const int H = L * 480;
  IntRect dst{0, 0, g_logical_w, H};
  if (force43) {
    // At L = 2 and 16:9 the logical width is 1706, so the picture is 1280 wide and starts at x =
    // 213. With 224 rows it is 224 * 960 / 240 = 896 high, starting at y = 32.
    dst.w = L * 640;
    dst.x = (g_logical_w - dst.w) / 2;
    if (rows <= 239) {
      dst.h = std::max(1, (int)rows * H / 240);
      dst.y = (H - dst.h) / 2;
    }
  }
  // 24-bit pictures are drawn with nearest filtering whatever the antialiasing setting.
  const int nearest = depth24 || !g_video_aa ? 1 : 0;
  if (nearest != s_sw_scale_nearest) {
    SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
    s_sw_scale_nearest = nearest;
  }
  sw_clear();
  const IntRect src{0, 0, p, n};
  const SDL_FRect fsrc = frect(src), fdst = frect(dst);
  SDL_RenderTexture(sdl_renderer, sdl_texture, &fsrc, &fdst);
  host_osd_draw_sdl(sdl_renderer);
  // Called with picture and overlays drawn but before the present, after which SDL no longer
  // defines the back buffer's contents.
  present_shot_capture(sdl_renderer);
  s_sw_hold_src = src;
  s_sw_hold_dst = dst;
  s_sw_hold_valid = true;
  sw_render_present();
}

// ---- the blank present --------------------------------------------------------------------------

void present_blank(const GpuDisplayInfo &info) {
  smooth_60_reset();
  present_ring_commit(0, (uint16_t)info.width, (uint16_t)info.height, 0);
  // Only the first VBlank of a display-off stretch is presented; the later ones are still recorded
  // in the ring. A snapshot load overrides this once.
  if (s_disabled_frame_presented && !s_force_present_after_load)
    return;
  s_disabled_frame_presented = true;
  s_force_present_after_load = 0;
  if (g_gl_active) {
    gl_renderer_present_blank();
  } else if (g_vk_active) {
    vk_renderer_present_blank();
  } else if (ensure_sw_sdl_present() == 0) {
    sw_clear();
    host_osd_draw_sdl(sdl_renderer);
    sw_render_present();
  }
}

// ---- netplay catch-up ---------------------------------------------------------------------------

// While netplay replays frames: 1 when this VBlank shows the live picture, 0 when the last one is
// held instead.
int netplay_catchup_present() {
  // A tick above the watermark has not been shown yet and goes out live, except during a movie.
  // Ticks already shown are normally held; only a long catch-up gets an occasional live picture,
  // so that the window does not look frozen.
  const uint32_t r = psx_netplay_rb_confirmed_remaining();
  const uint32_t t = psx_netplay_sim_tick();
  // Tick 0 and 0xFFFFFFFF do not count as real ticks and never move the watermark.
  const bool valid = t >= 1 && t <= 0xFFFFFFFEu;
  const bool movie = psx_netplay_rb_fmv_media_active() != 0;
  if (valid && t > s_netplay_present_sim_watermark) {
    if (movie) {
      netplay_hold_last_present_tick();
      return 0;
    }
  } else {
    const uint64_t now = SDL_GetTicks();
    // A repeated tick is shown live only with more than 24 ticks remaining and at least 150 ms
    // after the last such picture.
    if (movie || r <= 24 || (s_catchup_present_ms && now - s_catchup_present_ms < 150)) {
      netplay_hold_last_present_tick();
      return 0;
    }
    s_catchup_present_ms = now ? now : 1;
    if (t != s_log_sim) {
      std::fprintf(stderr, "ferrule: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", r, t,
                   psx_netplay_rb_episode_target());
      s_log_sim = t;
    }
  }
  if (valid && t > s_netplay_present_sim_watermark)
    s_netplay_present_sim_watermark = t;
  return 1;
}

void set_logical_presentation(int scale) {
  // The logical height is 480 per scale step and the width follows the aspect: 16:9 at scale 1
  // gives 16 * 480 / 9 = 853. Both factors must be positive, which also rules out a division by
  // zero.
  const int num = g_video_aspect_num, den = g_video_aspect_den;
  g_logical_w = num > 0 && den > 0 ? scale * num * 480 / den : 640;
  if (g_logical_w <= 0)
    g_logical_w = 640;
  SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, scale * 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

}  // namespace

extern "C" {

int present_scale(void) { return netplay_presentation_mode() ? 1 : std::max(1, g_video_scale); }

// The scale applies to both directions, so scale 3 needs nine times the base size.
size_t present_staging_bytes(int scale) { return (size_t)scale * (size_t)scale * HOST_STAGING_BYTES; }

// Returns 0 on failure, 1 for the OpenGL renderer and 2 for the software one. The driver hint is
// read when SDL creates the renderer, so it must be set first.
int present_create_renderer(void) {
  if (!sdl_window)
    return 0;
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  int attempt = 1;
  sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
  if (!sdl_renderer) {
    // The same request again would fail the same way wherever OpenGL fails: the second attempt
    // asks for SDL's software renderer, without vsync.
    attempt = 2;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
  }
  if (!sdl_renderer)
    return 0;
  if (attempt == 1 && present_effective_swap_interval() != 0)
    SDL_SetRenderVSync(sdl_renderer, 1);
  set_logical_presentation(present_scale());
  return attempt;
}

int present_create_texture(void) {
  if (!sdl_renderer)
    return 0;
  const int s = present_scale();
  // Must be settled before the texture is created: the pixel format chosen here and the upload
  // path in present_upload_texture both depend on it.
  s_texture_swaps_rb = renderer_keeps_abgr(sdl_renderer);
  sdl_texture = SDL_CreateTexture(sdl_renderer, s_texture_swaps_rb ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, HOST_STAGING_W * s, HOST_STAGING_H * s);
  if (!sdl_texture)
    return 0;
  SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
  s_sw_scale_nearest = g_video_aa ? 0 : 1;
  return 1;
}

// The buffer starts zeroed and belongs to this module until host_present_release frees it. The
// size is recorded only on success, so a failed allocation leaves a capacity of 0.
int present_alloc_staging(void) {
  const size_t bytes = present_staging_bytes(present_scale());
  sdl_pixel_buf = static_cast<uint32_t *>(std::calloc(bytes / 4, 4));
  sdl_pixel_buf_bytes = sdl_pixel_buf ? bytes : 0;
  return sdl_pixel_buf != nullptr;
}

int present_stage_cpu(const GpuDisplayInfo *info, int path, uint32_t present_width, uint32_t *pitch, uint32_t *rows) {
  uint32_t pw = present_width;
  const uint32_t r = info->depth24 && info->canvas_height ? info->canvas_height : info->height;
  // stage_cpu may change path from 2 to 3, and that changed value is what is returned; -1 means
  // nothing was staged. No ring entry is passed, so the present record stays untouched.
  const Staged st = stage_cpu(*info, path, pw, r, nullptr);
  *pitch = st.pitch;
  *rows = st.rows;
  return st.ok ? path : -1;
}

void present_upload_texture(uint32_t pitch, uint32_t rows) {
  const int p = (int)pitch, n = (int)rows;
  if (p <= 0 || n <= 0)
    return;
  const int L = netplay_presentation_mode() ? 1 : std::max(1, g_video_scale);
  // A black row under a picture shorter than the texture, so that linear filtering never reads
  // stale texels.
  const bool pad = n < L * HOST_STAGING_H;
  if (!s_texture_swaps_rb) {
    const SDL_Rect area{0, 0, p, n};
    SDL_UpdateTexture(sdl_texture, &area, sdl_pixel_buf, p * 4);
    if (pad) {
      fill_black_pad();
      const SDL_Rect row{0, n, std::min(p, HOST_BLACK_PAD), 1};
      SDL_UpdateTexture(sdl_texture, &row, s_black_pad, HOST_BLACK_PAD * 4);
    }
    return;
  }
  // The rows straight into the texture's memory in the byte order the driver keeps, which it then
  // takes without converting.
  const SDL_Rect area{0, 0, p, n + (pad ? 1 : 0)};
  void *mem = nullptr;
  int tpitch = 0;
  // SDL treats locked memory as write-only and does not promise the old contents, so every row of
  // the area is written, each at the pitch SDL returns.
  if (!SDL_LockTexture(sdl_texture, &area, &mem, &tpitch))
    return;
  auto *dst = static_cast<uint8_t *>(mem);
  for (int y = 0; y < n; ++y)
    argb_to_abgr(sdl_pixel_buf + (size_t)y * (size_t)p, reinterpret_cast<uint32_t *>(dst + (size_t)y * tpitch),
                 (size_t)p);
  if (pad)
    std::fill_n(reinterpret_cast<uint32_t *>(dst + (size_t)n * tpitch), p, kOpaqueBlack);
  SDL_UnlockTexture(sdl_texture);
}

// Creates only what is missing, in order of dependence: renderer, texture, buffer. Calling it
// every frame is therefore cheap, and after a failure the pieces already made are reused by the
// next call. Returns 0 when ready, else -1.
int ensure_sw_sdl_present(void) {
  if (!sdl_window)
    return -1;
  if (!sdl_renderer && !present_create_renderer()) {
    std::fprintf(stderr, "ferrule: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
    return -1;
  }
  if (!sdl_texture && !present_create_texture()) {
    std::fprintf(stderr, "ferrule: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
    return -1;
  }
  if (!sdl_pixel_buf && !present_alloc_staging()) {
    std::fputs("ferrule: netplay SW present: staging alloc failed\n", stderr);
    return -1;
  }
  return 0;
}

// Centres nothing itself: the picture goes at canvas_top on a black canvas of width x
// canvas_height, which buf must have room for. With a canvas of 240, top 16 and height 208, rows
// 16 to 223 are filled.
void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *buf, uint32_t width) {
  if (!info || !buf || width == 0 || info->canvas_height == 0)
    return;
  const uint32_t ch = info->canvas_height, top = info->canvas_top;
  std::fill_n(buf, (size_t)width * ch, kOpaqueBlack);
  if (top >= ch)
    return;
  // Limits the picture to the rows left under its top, so that it cannot run past the buffer.
  const uint32_t n = std::min(info->height, ch - top);
  for (uint32_t i = 0; i < n; ++i)
    gpu_depth24_present_row(info, info->skipped_rows + i, buf + (size_t)(top + i) * width, width);
  // Every column of the picture is shown; black only where the movie cut-over blanks the frame or
  // this frame's uploads did not reach.
  uint32_t c = width;
  // Each staged frame uses up one of the blanked ones, and c = 0 makes the loop at the end blacken
  // every picture column.
  if (s_d24_cutover_blank > 0) {
    --s_d24_cutover_blank;
    c = 0;
  } else {
    // A limit of 0, or one not below the width, leaves the full width visible.
    const uint32_t limit = gpu_depth24_rgb_limit(info->display_x, width);
    if (limit > 0 && limit < c)
      c = limit;
  }
  if (c == width)
    return;
  for (uint32_t i = 0; i < n; ++i)
    std::fill(buf + (size_t)(top + i) * width + c, buf + (size_t)(top + i + 1) * width, kOpaqueBlack);
}

// Runs one VBlank's present. It returns 0 when the 24-bit hold or a netplay catch-up keeps the old
// picture, else 1, which does not promise that something reached the screen: repeated blanks and a
// failed software set-up also return 1.
int host_present_step(void) {
  if (gpu_depth24_present_hold_tick())
    return 0;

  // Widescreen engages the first time the game is found started and stays engaged. From then on
  // the projection is checked every VBlank, so changed settings take effect by themselves.
  if (g_ws_engaged) {
    refresh_widescreen_projection();
  } else if (fntrace_is_game_started()) {
    g_ws_engaged = 1;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
  }

  if (psx_netplay_is_resimulating() && !netplay_catchup_present())
    return 0;

  if (s_force_present_after_load && g_gl_active)
    gl_renderer_flush_cpu_uploads();

  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  // Runs before the display-off test, so that blank VBlanks are tracked for the movie gap as well.
  depth24_cutover(info);

  if (info.disabled || info.width == 0 || info.height == 0) {
    present_blank(info);
    return 1;
  }
  // Rearms the blank present, so that the next display-off stretch shows its first black frame.
  s_disabled_frame_presented = false;
  s_force_present_after_load = 0;

  const bool d24 = info.depth24 != 0;
  const uint32_t w = info.width, h = info.height;
  const uint32_t rows = d24 ? (info.canvas_height ? info.canvas_height : h) : h;
  int path;
  uint32_t pw = w;
  // Path 1 is the 4:3 picture, path 2 the native wide one and path 3 the canonical picture for the
  // chosen aspect. 24-bit frames always take path 1.
  if (d24 || !g_ws_engaged || gpu_ws_present_native_43()) {
    path = 1;
    if (g_gl_active)
      gl_renderer_set_interpolation_suspended(1);
  } else {
    // In-between frames are suspended while the movie decoder was active within the last two
    // VBlanks.
    if (g_gl_active)
      gl_renderer_set_interpolation_suspended(mdec_recently_active(2) ? 1 : 0);
    if (ws_native_wide_active() && gr_wide_supported()) {
      path = 2;
      pw = w + (uint32_t)std::max(0, (int)ws_nw_extra());
    } else {
      path = 3;
    }
  }
  // Recorded before the frame is staged; the entry is kept so that stage_cpu can correct it if
  // path 2 falls back.
  PresentRingEntry *entry = present_ring_commit((uint8_t)path, (uint16_t)w, (uint16_t)rows, (uint16_t)pw);
  const int aa = g_video_aa;
  const int x = (int)info.display_x, y = (int)info.display_y;

  // Vulkan takes 24-bit frames from the staging buffer and the others from its own VRAM image. A
  // wide present that fails falls through to the ordinary one.
  if (g_vk_active) {
    if (d24) {
      depth24_stage_scanout(&info, sdl_pixel_buf, std::min<uint32_t>(pw, HOST_STAGING_W));
      vk_renderer_present_cpu(sdl_pixel_buf, (int)std::min<uint32_t>(pw, HOST_STAGING_W), (int)rows, 0);
    } else if (path != 2 || !vk_renderer_present_wide(x, y, (int)h, aa)) {
      vk_renderer_present_vram(x, y, (int)pw, (int)h, aa);
    }
    netplay_note_present();
    return 1;
  }

  // OpenGL can present straight from its framebuffer, which avoids a readback. If the wide present
  // fails, VRAM is synchronised to the CPU so that the staging below reads current pixels.
  if (g_gl_active && !d24 && g_gl_fbo_present) {
    if (path != 2) {
      gl_renderer_present_vram(x, y, (int)pw, (int)h, aa, path == 1 ? 1 : g_ws_native_wide);
      netplay_note_present();
      return 1;
    }
    if (gl_renderer_present_wide_fbo(x, y, (int)h, aa)) {
      netplay_note_present();
      return 1;
    }
    gl_renderer_sync_cpu();
  } else if (g_gl_active && !d24) {
    gl_renderer_sync_cpu();
  }

  const bool software = !g_gl_active;
  if (software && ensure_sw_sdl_present() != 0)
    return 1;  // nothing can be shown; the next VBlank tries again
  const Staged st = stage_cpu(info, path, pw, rows, entry);
  if (!st.ok)
    return 1;
  // A native-wide picture staged as such is never forced to 4:3.
  const bool force43 = path == 1 || (path == 3 && g_ws_native_wide);
  smooth_60_present(sdl_pixel_buf, st.pitch, st.rows, software && (path == 2 || path == 3));
  // The blend is for plain 1x software frames: a pitch equal to pw shows that nothing was
  // upscaled. Movies, native wide and the 60 FPS smoothing are left out.
  if (software && !d24 && st.pitch == pw && path != 2 && !g_smooth_60fps)
    frame_blend(sdl_pixel_buf, st.pitch * st.rows);
  if (!software) {
    gl_renderer_set_fmv_filter(g_video_fmv_filter);
    gl_renderer_present(sdl_pixel_buf, (int)st.pitch, (int)st.rows, aa, force43 ? 1 : 0, 0);
    netplay_note_present();
    return 1;
  }
  sw_present(st, d24, force43, d24 ? st.rows : h);
  return 1;
}

void refresh_widescreen_projection(void) {
  if (!g_ws_engaged)
    return;
  const int num = g_video_aspect_num, den = g_video_aspect_den;
  // Compared by cross-multiplication, so 8:6 counts as 4:3 too (3 * 8 = 4 * 6).
  const bool four_three = 3 * num == 4 * den;
  int mode;
  if (g_netplay_local_viewport == 1)
    mode = four_three ? 0 : 1;  // native wide is not used for a local viewport
  else
    mode = four_three ? 0 : g_ws_native_wide ? 2 : 1;
  // Called every VBlank, so unchanged settings end here without touching the GTE or the GPU.
  if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den)
    return;
  g_ws_projection_mode = mode;
  g_ws_projection_num = num;
  g_ws_projection_den = den;
  // Only mode 1 squeezes the GTE projection. Native wide draws extra width instead, so it keeps
  // the 4:3 projection.
  if (mode == 1)
    gte_set_display_aspect(num, den);
  else
    gte_set_display_aspect(4, 3);
  gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

void psx_ws_set_native_wide(int on) {
  // Forgets the applied mode so that the refresh runs in full. Before widescreen engages the
  // choice is only stored, and host_present_step applies it later.
  g_ws_projection_mode = -1;
  g_ws_native_wide = on != 0;
  if (g_ws_engaged)
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

// Advances the rewind view's clock and then repeats the last picture. Under Vulkan a blank frame
// is presented instead.
void rewind_pause_present(void) {
  psx_rewind_present_tick((uint32_t)SDL_GetTicks());
  if (g_gl_active) {
    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_present_hold_last();
  } else if (g_vk_active) {
    vk_renderer_present_blank();
  } else if (sdl_renderer) {
    sw_present_held();
  }
}

void netplay_hold_last_present_tick(void) {
  const double period = g_frame_period_ms + 0.5;
  // Holds are paced to about one frame: a period of 16.67 ms gives 17.17, cut to 17 ms. The limits
  // of 8 and 33 ms cover very fast, slow or unset periods.
  const uint64_t interval = (uint64_t)std::max(8.0, std::min(33.0, period > 0 ? period : 0.0));
  if (g_gl_active)
    gl_renderer_set_interpolation_suspended(1);
  const uint64_t now = SDL_GetTicks();
  if (s_hold_last_ms && now - s_hold_last_ms < interval)
    return;
  if (g_gl_active) {
    // The time is stored only after a successful present, so a failed one is tried again on the
    // next call instead of waiting out the interval.
    if (gl_renderer_present_hold_last()) {
      netplay_note_present();
      s_hold_last_ms = now ? now : 1;
    }
  } else if (!g_vk_active && sdl_renderer && sdl_texture && s_sw_hold_valid) {
    sw_present_held();
    s_hold_last_ms = now ? now : 1;
  }
}

void netplay_note_present(void) {
  if (!psx_netplay_active())
    return;
  if (s_netplay_timing < 0) {
    s_netplay_timing = psx_env_on(PSX_ENV_NETPLAY_TIMING);
  }
  if (!s_netplay_timing)
    return;
  const uint64_t now = SDL_GetTicks();
  // The first present only sets the starting time. Once 128 gaps are stored, further ones are
  // dropped until netplay_present_gaps_take empties the list.
  if (s_present_last_ms && s_present_gaps_n < kPresentGapSamples)
    s_present_gaps[s_present_gaps_n++] = (uint32_t)(now - s_present_last_ms);
  s_present_last_ms = now ? now : 1;
}

int netplay_present_gaps_take(uint32_t *out, int max) {
  if (!out || max <= 0)
    return 0;
  const int n = std::min(max, s_present_gaps_n);
  std::copy_n(s_present_gaps, n, out);
  // Empties the whole list, including gaps beyond max that were not copied out.
  s_present_gaps_n = 0;
  return n;
}

void psx_frontend_netplay_force_sw_gpu(void) {
  // Already switched: only the scale is set again. With OpenGL presenting in dual mode it follows
  // the video scale, limited to 1..4; otherwise it is 1 and missing software presenter pieces are
  // created.
  if (s_netplay_sw_gpu_locked) {
    if (s_netplay_gl_present && g_gl_fbo_present && gl_renderer_cpu_auth_dual()) {
      gl_renderer_set_cpu_auth_dual(1);
      gr_set_scale(std::clamp(g_video_scale, 1, 4));
    } else {
      gr_set_scale(1);
      s_netplay_sim_native_scale = 1;
      if (!g_gl_active && (!sdl_renderer || !sdl_texture || !sdl_pixel_buf))
        ensure_sw_sdl_present();
    }
    return;
  }
  // VRAM is read back while OpenGL still owns it, because afterwards the CPU copy is the
  // authoritative one.
  if (g_gl_active && gr_backend() == GPU_RENDER_OPENGL && !gl_renderer_cpu_auth_dual())
    gl_renderer_sync_cpu();
  if (g_vk_active) {
    vk_renderer_shutdown();
    g_vk_active = 0;
  }
  if (g_gl_active) {
    gr_set_backend(GPU_RENDER_OPENGL);
    gl_renderer_set_cpu_auth_dual(1);
    gr_set_scale(std::clamp(g_video_scale, 1, 4));
    g_gl_fbo_present = 1;
    s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 1;
    // The OpenGL copy is staged anew from VRAM and the old present dropped, now that backend and
    // scale have changed.
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    latency_ring_set_backend("opengl");
    std::fprintf(stderr, "ferrule: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                 (int)gr_scale());
    return;
  }
  g_gl_fbo_present = 0;
  gl_renderer_set_cpu_auth_dual(0);
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gr_set_scale(1);
  s_netplay_sim_native_scale = 1;
  s_netplay_gl_present = 0;
  if (ensure_sw_sdl_present() != 0) {
    std::fputs("ferrule: netplay SW GPU forced but present path failed (expect black/empty window — will retry)\n",
               stderr);
    // The lock is not set on this way out, so the next call goes through the whole switch again.
    return;
  }
  s_netplay_sw_gpu_locked = 1;
  latency_ring_set_backend("software");
  std::fputs("ferrule: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n", stderr);
}

void host_present_release(void) {
  // The texture goes first, since destroying an SDL renderer also frees its textures. Nulling the
  // pointers lets ensure_sw_sdl_present build everything again, and the held picture becomes
  // invalid with its texture.
  if (sdl_texture)
    SDL_DestroyTexture(sdl_texture);
  sdl_texture = nullptr;
  if (sdl_renderer)
    SDL_DestroyRenderer(sdl_renderer);
  sdl_renderer = nullptr;
  std::free(sdl_pixel_buf);
  sdl_pixel_buf = nullptr;
  sdl_pixel_buf_bytes = 0;
  s_sw_hold_valid = false;
  s_sw_scale_nearest = -1;
}

void host_present_after_snapshot_load(void) {
  // The loaded state may be display-off just as before; clearing this flag lets its black frame be
  // shown.
  s_disabled_frame_presented = false;
  s_force_present_after_load = 1;
}

void host_present_d24_after_load(int movie, int prev_mdec) {
  // Loading never starts with blanked frames. Inside a movie the gap is cleared and the decoder
  // state restored, so the running movie is not taken for a new one.
  s_d24_cutover_blank = 0;
  if (movie) {
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = prev_mdec;
  }
}

// Restores the bookkeeping only; renderer, texture and staging buffer stay as they are, and
// host_present_release is what frees them.
void host_present_reset_for_tests(void) {
  s_disabled_frame_presented = false;
  s_force_present_after_load = 0;
  s_d24_prev_mdec = 0;
  s_d24_saw_gap = 0;
  s_d24_cutover_blank = 0;
  s_sw_hold_valid = false;
  s_sw_scale_nearest = -1;
  s_blend_cfg = -1;
  s_prev_px = 0;
  g_present_slow_count = 0;
  g_present_vsync_disabled = 0;
  g_ws_projection_mode = -1;
  g_ws_projection_num = 4;
  g_ws_projection_den = 3;
  s_netplay_present_sim_watermark = 0;
  s_present_last_ms = 0;
  s_present_gaps_n = 0;
  s_hold_last_ms = 0;
  s_catchup_present_ms = 0;
  s_log_sim = 0;
  s_netplay_timing = -1;
}

}  // extern "C"
