// The on-screen display: the timed message, the status line and the volume bar with their expiry,
// their ARGB images, the host volume, and drawing every overlay onto the software presenter.
#include "frontend/host_osd.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "frontend/psx_rewind.h"
#include "frontend/host_game_menu.h"
#include "frontend/psx_savestate_menu.h"

namespace {

constexpr int kTextMax = 63;       // characters kept of a message or status line
constexpr int kImgMaxChars = 64;   // characters the text image has room for
constexpr int kImgH = 24;
// Each character takes 16 pixels and the margins 4 on either side, so 64 characters need 16 * 64 +
// 8 = 1032.
constexpr int kImgMaxW = 16 * kImgMaxChars + 8;
constexpr int kVolW = 32, kVolH = 240;
constexpr int kDefaultMs = 2000;
constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kFrame = 0xFFE0E0E0u;
// The volume bar: its number at the top, then a track of kVolBarRows rows filled from the
// bottom in a colour that stands apart from the light frame.
constexpr int kVolNumberY = 6, kVolBarTop = 18, kVolBarRows = kVolH - 4 - kVolBarTop;
constexpr uint32_t kVolTrack = 0xFF3A3A3Au, kVolFill = 0xFF3FA7FFu;

uint32_t sdl_ticks32() { return uint32_t(SDL_GetTicks()); }
uint32_t (*s_clock)(void) = sdl_ticks32;

// Message.
char s_msg[kTextMax + 1];
int s_active;
uint32_t s_expire_ms;
// Status line.
char s_status_msg[kTextMax + 1];
int s_status_active;
int s_status_dirty = 1;
// The text image the message and the status line share.
uint32_t s_img[kImgMaxW * kImgH];
int s_img_w, s_img_h;
// Set by a new message and by a message expiring, because both uses share one buffer: the status
// line must be drawn again once a message has overwritten it.
int s_img_dirty = 1;
// Volume.
int s_volume = 100;
int s_vol_pct = 100;
int s_vol_active;
uint32_t s_vol_expire_ms;
int s_vol_dirty = 1;
uint32_t s_vol_img[kVolW * kVolH];
int s_vol_w = kVolW, s_vol_h = kVolH;
// One more present is due to remove an overlay that just expired.
int s_needs_clear;

// Software drawing: the renderer last drawn to and one cached texture per overlay.
SDL_Renderer *s_sdl_ren;
SDL_Texture *s_sdl_tex;
int s_sdl_tw, s_sdl_th;
SDL_Texture *s_sdl_vol_tex;
int s_sdl_vol_tw, s_sdl_vol_th;
SDL_Texture *s_sdl_rw_tex;
int s_sdl_rw_tw, s_sdl_rw_th;
SDL_Texture *s_sdl_ssm_tex;
int s_sdl_ssm_tw, s_sdl_ssm_th;

int clamp_pct(int v) { return std::clamp(v, 0, 100); }

// Still shown at now; an expired one is taken down here.
bool expired(uint32_t now, uint32_t expire_ms) { return int32_t(now - expire_ms) >= 0; }

// Besides answering, this takes an expired message down, asks for one clearing present and marks
// the shared image stale so that the status line is redrawn into it.
bool message_live(uint32_t now) {
  if (!s_active)
    return false;
  // The signed difference survives the 32-bit wrap: with now 5 and an expiry of 0xFFFFFFF0 it is
  // 21, so the message counts as expired.
  if (!expired(now, s_expire_ms))
    return true;
  s_active = 0;
  s_msg[0] = '\0';
  s_needs_clear = 1;
  s_img_dirty = 1;
  return false;
}

bool volume_live(uint32_t now) {
  if (!s_vol_active)
    return false;
  if (!expired(now, s_vol_expire_ms))
    return true;
  s_vol_active = 0;
  s_needs_clear = 1;
  return false;
}

// Cuts at 63 bytes and always terminates, so dst must hold kTextMax + 1 bytes. Returns the length
// kept.
int copy_text(char *dst, const char *src) {
  const size_t n = strnlen(src, kTextMax);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return int(n);
}

uint32_t expiry_after(int ms) { return s_clock() + uint32_t(ms > 0 ? ms : kDefaultMs); }

template <typename T>
void set_out(T *out, T value) {
  if (out)
    *out = value;
}

int give_image(const uint32_t **pixels, int *width, int *height, const uint32_t *img, int w, int h) {
  set_out(pixels, img);
  set_out(width, w);
  set_out(height, h);
  return img != nullptr;
}

// Draws frame, number and track into s_vol_img from s_vol_pct, which host_osd_show_volume has
// already clamped to 0..100; the digit buffer and the bar height both rely on that range.
void build_volume_image() {
  std::fill(std::begin(s_vol_img), std::end(s_vol_img), kBackground);
  for (int y = 0; y < kVolH; ++y)
    for (int x = 0; x < kVolW; ++x)
      if (x < 4 || x >= kVolW - 4 || y < 4 || y >= kVolH - 4)
        s_vol_img[y * kVolW + x] = kFrame;
  // The percentage, centred in the 24 inner columns (three digits fill them).
  char digits[4];
  const int n = std::snprintf(digits, sizeof digits, "%d", s_vol_pct);
  for (int i = 0; i < n; ++i) {
    const uint8_t *glyph = FONT8X8.glyph[digits[i] - 0x20];
    // Two digits start at column 4 + (24 - 16) / 2 = 8, three at column 4.
    const int x0 = 4 + (24 - 8 * n) / 2 + 8 * i;
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (glyph[r] >> k & 1)
          s_vol_img[(kVolNumberY + r) * kVolW + x0 + k] = kInk;
  }
  // Rounded to the nearest row: 50 percent gives (50 * 218 + 50) / 100 = 109 of the 218 rows, so
  // the fill starts at row 236 - 109 = 127.
  const int filled = (s_vol_pct * kVolBarRows + 50) / 100;
  for (int y = kVolBarTop; y < kVolH - 4; ++y)
    std::fill(&s_vol_img[y * kVolW + 6], &s_vol_img[y * kVolW + kVolW - 6],
              y >= kVolH - 4 - filled ? kVolFill : kVolTrack);
  s_vol_w = kVolW;
  s_vol_h = kVolH;
  s_vol_dirty = 0;
}

SDL_Texture *streaming_texture(SDL_Renderer *renderer, int w, int h) {
  SDL_Texture *tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (tex) {
    // Nearest scaling keeps the 8x8 font's pixels sharp when the overlays are enlarged.
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_SCALEMODE_NEAREST);
  }
  return tex;
}

}  // namespace

extern "C" {

void host_osd_set_clock(uint32_t (*now_ms)(void)) { s_clock = now_ms ? now_ms : sdl_ticks32; }

// Replaces any message already shown and restarts its time. A pending clearing present is dropped,
// since the active message itself keeps presents coming and each redraws the picture.
void host_osd_push(const char *text, int ms) {
  if (!text || !*text)
    return;
  copy_text(s_msg, text);
  s_active = 1;
  s_expire_ms = expiry_after(ms);
  s_needs_clear = 0;
  s_img_dirty = 1;
}

int host_osd_set_status(const char *text) {
  if (text && *text) {
    const int n = copy_text(s_status_msg, text);
    s_status_active = 1;
    s_status_dirty = 1;
    s_needs_clear = 0;
    return n;
  }
  const int was = s_status_active;
  // Only a line that was really shown needs a clearing present; hiding an already hidden one asks
  // for nothing.
  if (was)
    s_needs_clear = 1;
  s_status_active = 0;
  s_status_msg[0] = '\0';
  s_status_dirty = 1;
  return was;
}

void host_osd_show_volume(int percent, int ms) {
  s_vol_pct = clamp_pct(percent);
  s_vol_active = 1;
  s_vol_expire_ms = expiry_after(ms);
  s_vol_dirty = 1;
}

int host_volume_get(void) { return s_volume; }
void host_volume_set(int v) { s_volume = clamp_pct(v); }
int host_volume_adjust(int delta) {
  // Widened so that a huge delta clamps instead of overflowing.
  s_volume = int(std::clamp<long long>((long long)s_volume + delta, 0, 100));
  host_osd_show_volume(s_volume, kDefaultMs);
  return s_volume;
}

int host_osd_needs_present(void) {
  if (psx_rewind_needs_present() || psx_savestate_menu_needs_present() || host_game_menu_open())
    return 1;
  // One clock reading serves both expiry checks. message_live may set s_needs_clear here, which
  // the return below then reports, so the present that removes the message is still requested.
  const uint32_t now = s_clock();
  if (message_live(now) || s_status_active)
    return 1;
  if (!s_vol_active)
    return s_needs_clear;
  // The result does not matter: a live bar needs a present, and one that expires in this call
  // needs the present that removes it.
  volume_live(now);
  return 1;
}

// Doubles each font pixel to 2 x 2 inside a 4-pixel margin. Rows are packed at the current width,
// not at kImgMaxW, so "AB" becomes a 40 x 24 image with a stride of 40. Null gives an empty 8 x 24
// box.
void rasterize_text(const char *text) {
  const int n = text ? int(strnlen(text, kImgMaxChars)) : 0;
  s_img_w = 16 * n + 8;
  s_img_h = kImgH;
  std::fill(s_img, s_img + s_img_w * s_img_h, kBackground);
  for (int i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)text[i];
    // Bytes outside 0x20..0x7E would index past the 95 glyphs, so they are shown as a question
    // mark.
    const uint8_t *glyph = FONT8X8.glyph[(c >= 0x20 && c <= 0x7E ? c : '?') - 0x20];
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) {
        if (!(glyph[r] >> k & 1))
          continue;
        uint32_t *p = &s_img[(4 + 2 * r) * s_img_w + 16 * i + 4 + 2 * k];
        p[0] = p[1] = p[s_img_w] = p[s_img_w + 1] = kInk;
      }
  }
  s_img_dirty = 0;
}

// A live message hides the status line. The line's own dirty flag stays set meanwhile, so a text
// changed behind a message is drawn when the message ends.
int host_osd_image(const uint32_t **pixels, int *width, int *height) {
  if (message_live(s_clock())) {
    if (s_img_dirty)
      rasterize_text(s_msg);
  } else if (s_status_active) {
    if (s_status_dirty || s_img_dirty) {
      rasterize_text(s_status_msg);
      s_status_dirty = 0;
    }
  } else {
    return give_image(pixels, width, height, nullptr, 0, 0);
  }
  return give_image(pixels, width, height, s_img, s_img_w, s_img_h);
}

int host_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
  if (!volume_live(s_clock()))
    return give_image(pixels, width, height, nullptr, 0, 0);
  if (s_vol_dirty)
    build_volume_image();
  return give_image(pixels, width, height, s_vol_img, s_vol_w, s_vol_h);
}

int host_osd_present_done(void) {
  // Read without expiring: an overlay that expires only now was still on the picture just shown,
  // and its clearing present must stay due.
  const int active = s_active || s_status_active || s_vol_active;
  if (!active)
    s_needs_clear = 0;
  return active;
}

void sdl_blit_argb(SDL_Renderer *renderer, SDL_Texture **tex, int *tex_w, int *tex_h, const uint32_t *pixels, int w,
                   int h, int x, int y, int draw_w, int draw_h) {
  if (!renderer || !pixels || w <= 0 || h <= 0)
    return;
  // The texture is reused only while size and renderer both match. On a failed creation the slots
  // hold null and 0 x 0, so the next call tries again.
  if (!*tex || *tex_w != w || *tex_h != h || SDL_GetRendererFromTexture(*tex) != renderer) {
    // A texture whose renderer was destroyed went with it; only a live one is destroyed here.
    if (*tex && SDL_GetRendererFromTexture(*tex))
      SDL_DestroyTexture(*tex);
    *tex = streaming_texture(renderer, w, h);
    *tex_w = *tex ? w : 0;
    *tex_h = *tex ? h : 0;
    if (!*tex)
      return;
  }
  void *dst = nullptr;
  int pitch = 0;
  if (!SDL_LockTexture(*tex, nullptr, &dst, &pitch))
    return;
  // Copied row by row because the locked texture's pitch can be larger than w * 4 bytes.
  for (int row = 0; row < h; ++row)
    std::memcpy(static_cast<uint8_t *>(dst) + size_t(row) * size_t(pitch), pixels + size_t(row) * size_t(w),
                size_t(w) * 4);
  SDL_UnlockTexture(*tex);
  const SDL_FRect rect{float(x), float(y), float(draw_w > 0 ? draw_w : w), float(draw_h > 0 ? draw_h : h)};
  SDL_RenderTexture(renderer, *tex, nullptr, &rect);
}

// Draws in stacking order: text, volume bar, rewind strip, then the modal overlay over everything.
// The caller has to draw the game picture first and present afterwards.
void host_osd_draw_sdl(SDL_Renderer *renderer) {
  if (!renderer)
    return;
  s_sdl_ren = renderer;
  int W = 0, H = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  if (!SDL_GetRenderLogicalPresentation(renderer, &W, &H, &mode) || mode == SDL_LOGICAL_PRESENTATION_DISABLED ||
      W <= 0 || H <= 0) {
    W = H = 0;
    SDL_GetRenderOutputSize(renderer, &W, &H);
  }
  if (W <= 0)
    W = 640;
  if (H <= 0)
    H = 480;

  // One step per full 480 lines, from 1 to 8: a height of 1080 gives 2, so text is drawn at twice
  // its image size with a margin of 16.
  const int s = H < 480 ? 1 : std::min(H / 480, 8);
  const int m = 8 * s;

  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  if (host_osd_image(&px, &w, &h))
    sdl_blit_argb(renderer, &s_sdl_tex, &s_sdl_tw, &s_sdl_th, px, w, h, m, m, s * w, s * h);
  if (host_osd_volume_image(&px, &w, &h)) {
    const int bw = s * w, bh = s * h;
    // Against the right edge with margin m, or at the left margin when the surface is too narrow
    // for that.
    const int x = bw + m < W ? W - bw - m : m;
    const int y = bh < H ? (H - bh) / 2 : m;
    sdl_blit_argb(renderer, &s_sdl_vol_tex, &s_sdl_vol_tw, &s_sdl_vol_th, px, w, h, x, y, bw, bh);
  }
  // The image calls above may just have expired an overlay. This picture is already drawn without
  // it, so it serves as the clearing present.
  if (!s_active && !s_status_active && !s_vol_active)
    s_needs_clear = 0;

  if (psx_rewind_overlay_image(&px, &w, &h) && px) {
    // The strip's height is given for a 480-line surface: 100 rows become 200 at H = 960. A result
    // below 8 rows is not used; the image's own height is kept instead.
    const int t = (long long)H * h < 3840 ? h : int((long long)H * h / 480);
    // A slide of 0 puts the strip just below the bottom edge and 1 shows it whole.
    const int y = H - int(std::lround(double(t) * double(psx_rewind_slide())));
    sdl_blit_argb(renderer, &s_sdl_rw_tex, &s_sdl_rw_tw, &s_sdl_rw_th, px, w, h, 0, y, W, t);
  }
  if (host_modal_overlay_image(&px, &w, &h) && px)
    sdl_blit_argb(renderer, &s_sdl_ssm_tex, &s_sdl_ssm_tw, &s_sdl_ssm_th, px, w, h, 0, 0, W, H);
}

}  // extern "C"
