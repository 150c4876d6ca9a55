/*
 * Each renderer entry point formats its name and arguments into a line of a shared log, and take()
 * hands that log to the test and empties it. Nothing is rasterised: draws, fills and copies leave
 * the pixels alone, and only vram_write and vram_transfer_in change the VRAM array received in
 * init. install() has to run before pixel calls, since it makes the table current and gpu_init
 * then passes that array in. All state is static to the file, so tests share it and must take() or
 * install() to start clean.
 */
#include "tests/gpu/recording_backend.h"

#include <cstdarg>
#include <cstdio>

#include "gpu/gpu.h"
#include "render/render_backends.h"

namespace gputest {
namespace {

std::vector<std::string> s_log;
// Pixels of the last vram_transfer_in, copied because the caller's buffer need not outlive the
// call.
std::vector<uint16_t> s_transfer;
bool s_reads;
bool s_wide;
// Borrowed from the GPU in init and null before it, so px() must not be used earlier.
uint16_t *s_vram;
int32_t s_scale = 1;

// The format attribute lets the compiler check each call's arguments against its format string. A
// line longer than 255 characters would be cut short, not overflow the buffer.
__attribute__((format(printf, 1, 2))) void rec(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s_log.emplace_back(buf);
}

// Wraps both coordinates as VRAM does, so x 1024 is column 0 and y 512 is row 0. Transfers that
// cross an edge rely on this.
uint16_t &px(int32_t x, int32_t y) { return s_vram[((uint32_t)y & 511u) * 1024u + ((uint32_t)x & 1023u)]; }

void init(uint16_t *vram) {
  s_vram = vram;
  // Records whether the GPU passed its own VRAM array, because a raw address would differ from run
  // to run.
  rec("init %s", vram == gpu_get_vram() ? "vram" : "other");
}
int32_t set_scale(int32_t s) {
  rec("set_scale %d", s);
  return s_scale = s;
}
int32_t scale() { return s_scale; }
// Logs the request but returns 0, in agreement with texture_filter(), which reports the filter as
// off.
int32_t set_texture_filter(int32_t on) {
  rec("set_texture_filter %d", on);
  return 0;
}
int32_t texture_filter() { return 0; }
void set_semi(int32_t e, int32_t m) { rec("set_semi_transparency %d %d", e, m); }
void set_mask(int32_t s, int32_t c) { rec("set_mask_bits %d %d", s, c); }
void set_window(uint32_t v) { rec("set_texture_window 0x%05x", v); }
void set_modulation(int32_t r, int32_t g, int32_t b, int32_t raw) { rec("set_color_modulation %d %d %d %d", r, g, b, raw); }
int32_t fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
  rec("fill_rect %d %d %d %d 0x%04x", x, y, w, h, c);
  return 0;
}
int32_t copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  rec("copy_rect %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
  return 0;
}
int32_t flat_tri(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
  rec("draw_flat_triangle %d %d %d %d %d %d 0x%04x", x0, y0, x1, y1, x2, y2, c);
  return 0;
}
int32_t gouraud_tri(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1, int32_t x2, int32_t y2,
                    uint32_t c2) {
  rec("draw_gouraud_triangle %d %d 0x%06x %d %d 0x%06x %d %d 0x%06x", x0, y0, c0, x1, y1, c1, x2, y2, c2);
  return 0;
}
int32_t tex_tri(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1, int32_t v1,
                int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t cx, uint32_t cy, uint32_t tp) {
  rec("draw_textured_triangle %d %d %d %d %d %d %d %d %d %d %d %d %u %u 0x%03x", x0, y0, u0, v0, x1, y1, u1, v1, x2,
      y2, u2, v2, cx, cy, tp);
  return 0;
}
int32_t shaded_tex_tri(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1, int32_t y1,
                       int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                       uint32_t c2, uint32_t cx, uint32_t cy, uint32_t tp, int32_t raw) {
  rec("draw_shaded_textured_triangle %d %d %d %d 0x%06x %d %d %d %d 0x%06x %d %d %d %d 0x%06x %u %u 0x%03x %d", x0,
      y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
  return 0;
}
int32_t flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
  rec("draw_flat_rect %d %d %d %d 0x%04x", x, y, w, h, c);
  return 0;
}
int32_t tex_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint32_t cx, uint32_t cy,
                 uint32_t tp) {
  rec("draw_textured_rect %d %d %d %d %d %d %u %u 0x%03x", x, y, w, h, u, v, cx, cy, tp);
  return 0;
}
int32_t tex_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                        uint32_t cx, uint32_t cy, uint32_t tp) {
  rec("draw_textured_rect_scaled %d %d %d %d %d %d %d %d %u %u 0x%03x", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
  return 0;
}
int32_t line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
  rec("draw_line %d %d %d %d 0x%06x", x0, y0, x1, y1, c);
  return 0;
}
int32_t shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1) {
  rec("draw_shaded_line %d %d 0x%06x %d %d 0x%06x", x0, y0, c0, x1, y1, c1);
  return 0;
}
// Serves two slots of the table, so both kinds of display call are logged under the same name. The
// target buffer is left unwritten.
int32_t display(uint32_t *, int32_t, int32_t x, int32_t y, int32_t w, int32_t h) {
  rec("render_display %d %d %d %d", x, y, w, h);
  return 0;
}
int32_t vram_write(int32_t x, int32_t y, uint32_t p) {
  rec("vram_write %d %d 0x%04x", x, y, p);
  px(x, y) = (uint16_t)p;
  return 0;
}
// Reads are logged only after record_reads(true), but the pixel is returned either way.
uint16_t vram_read(int32_t x, int32_t y) {
  if (s_reads)
    rec("vram_read %d %d", x, y);
  return px(x, y);
}
int32_t transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *p) {
  rec("vram_transfer_in %d %d %d %d", x, y, w, h);
  s_transfer.assign(p, p + (size_t)w * (size_t)h);
  // When the source is the VRAM array itself the pixels are already in place. Copying them would
  // also go wrong for narrow rectangles, since the source is read with a row length of w and VRAM
  // rows are 1024 long.
  if (p != s_vram)
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c)
        px(x + c, y + r) = p[(size_t)r * (size_t)w + (size_t)c];
  return 0;
}
void transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *d) {
  rec("vram_transfer_out %d %d %d %d", x, y, w, h);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      d[(size_t)r * (size_t)w + (size_t)c] = px(x + c, y + r);
}
int32_t set_area(int32_t l, int32_t t, int32_t r, int32_t b) {
  rec("set_draw_area %d %d %d %d", l, t, r, b);
  return 0;
}
int32_t get_area(int32_t *l, int32_t *t, int32_t *r, int32_t *b) {
  *l = *t = *r = *b = 0;
  return 0;
}
void set_offset(int32_t x, int32_t y) { rec("set_draw_offset %d %d", x, y); }
void wide_clear_margins(int32_t fb, int32_t y, int32_t h, uint32_t c, int32_t which) {
  rec("wide_clear_margins %d %d %d 0x%04x %d", fb, y, h, c, which);
}
// The wide-target calls of the second table, logged only when asked for (every drawing-area
// change makes them).
void wide_configure(int32_t w, int32_t m) {
  if (s_wide)
    rec("wide_configure %d %d", w, m);
}
int32_t wide_set_target(int32_t fb) {
  if (s_wide)
    rec("wide_set_target %d", fb);
  return 1;
}
void wide_disable_target() {
  if (s_wide)
    rec("wide_disable_target");
}
// Unlike the three calls above, this one is logged whatever record_wide says.
int32_t wide_clear(int32_t fb, int32_t y, int32_t h, uint32_t c) {
  rec("wide_clear %d %d %d 0x%04x", fb, y, h, c);
  return 1;
}

} // namespace

// Optional slots other than wide_clear_margins stay empty (set_dither too).
const GpuRenderBackend kRecordingBackend = {
    "recording", init,     set_scale,      scale,       set_texture_filter, texture_filter, set_semi,
    set_mask,    set_window, set_modulation, nullptr,   nullptr,            fill,           copy,
    flat_tri,    gouraud_tri, tex_tri,       shaded_tex_tri, flat_rect,     tex_rect,       tex_rect_scaled,
    line,        shaded_line, display,       display,     vram_write,         vram_read,      transfer_in,
    transfer_out, set_area,  get_area,       set_offset,  nullptr,            nullptr,        nullptr,
    nullptr,     wide_clear_margins, nullptr, nullptr};

namespace {
// Starts from a copy of the plain table, so a slot added there is picked up here too. The plain
// table must stay defined above it in this file, so that it is initialised first.
GpuRenderBackend with_wide_targets() {
  GpuRenderBackend b = kRecordingBackend;
  b.name = "recording-wide";
  b.wide_configure = wide_configure;
  b.wide_set_target = wide_set_target;
  b.wide_disable_target = wide_disable_target;
  b.wide_clear = wide_clear;
  return b;
}
} // namespace
const GpuRenderBackend kRecordingWideBackend = with_wide_targets();

// Swapping leaves the shared log empty, so two calls in a row return the lines and then nothing.
std::vector<std::string> take() {
  std::vector<std::string> out;
  out.swap(s_log);
  return out;
}
void record_reads(bool on) { s_reads = on; }
void record_wide(bool on) { s_wide = on; }
// Refers to the live buffer: the next vram_transfer_in overwrites it, so copy it to compare two
// transfers.
const std::vector<uint16_t> &last_transfer_pixels() { return s_transfer; }

void install() {
  // Must come before gpu_init, which calls init through the current table; that call is what gives
  // this file its VRAM pointer. The log is cleared last to drop the lines this produces.
  g_b = &kRecordingBackend;
  s_reads = false;
  gpu_init();
  s_log.clear();
}

void uninstall() { gr_set_backend(GPU_RENDER_SOFTWARE); }

}  // namespace gputest
