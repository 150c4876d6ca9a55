// The debug server's renderer diagnostics and picture commands. Rings are read newest n records
// oldest first; pictures are composed in memory and written through a temporary file that takes
// the requested name only once complete, so a failure leaves an older picture as it was.
#include "debug/debug_cmd_render.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/services.h"
#include "debug/debug_commands.h"
#include "debug/debug_reply_text.h"
#include "debug/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "gpu/gpu_widescreen.h"
#include "platform/platform.h"
#include "render/gl_renderer.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"

using namespace debugtext;

namespace {

// Sizes the VRAM dump of display_ring_aux: 1024 * 512 = 524288 words, written as 1048576 bytes.
constexpr uint32_t kVramW = 1024, kVramH = 512;
constexpr uint32_t kShotMaxW = 640, kShotMaxH = 512;  // the largest displayed area taken at 1x

// ---- request paths and files ---------------------------------------------------------------------

constexpr size_t kPathSize = 512;

// The "path" of the request (def when absent). A name the path rule refuses cannot be opened.
struct Path {
  // Holds nothing until request_path fills it, so a Path that is only declared must not be read or
  // tested with usable().
  char text[kPathSize];
  bool given = false;
  bool usable() const { return debug_file_name_ok(text) != 0; }
};

// The default is copied in first and json_get_str then writes the request's name over it, so a
// null result has to leave the buffer alone. A null def is replaced because printing a null
// pointer with %s is undefined; callers that pass one tell the two cases apart by given.
Path request_path(const char *line, const char *def) {
  Path p;
  std::snprintf(p.text, sizeof p.text, "%s", def ? def : "");
  p.given = json_get_str(line, "path", p.text, sizeof p.text) != nullptr;
  return p;
}

// Writes the bytes to the named file; null when written, else the error text: write_error for a
// failed write, "cannot open file" when the file cannot be created there at all.
const char *write_named(const Path &path, const void *data, size_t len, const char *write_error) {
  if (!path.usable()) return "cannot open file";
  // The result is 0 or an errno value. Causes that lie in the name or place share one text, and
  // the rest, such as a full disk, take the caller's write_error.
  const int err = plat_write_file_nofollow(path.text, data, len);
  switch (err) {
  case 0: return nullptr;
  case EACCES: case EPERM: case EROFS: case ENOENT: case ENOTDIR: case EISDIR: case EINVAL: case ENAMETOOLONG:
  case ELOOP:  // a symbolic link there: never written through
    return "cannot open file";
  default: return write_error;
  }
}

// The PNG of an RGB picture written to the named file; null when written, else the error text.
// The file's buffer is kept for the next picture of screen size (handlers run on the emulation
// thread only), so a screenshot does not take fresh pages each time.
const char *save_png(const Path &path, const uint8_t *rgb, uint32_t w, uint32_t h) {
  // 4 MiB. A 640 x 512 picture is 983040 bytes of raw RGB, while one at four times the scale is
  // 15728640, so large shots do not pin their memory for good.
  constexpr size_t kKeep = 4u << 20;
  static std::vector<uint8_t> png;
  // The encoder runs to the end before the file is touched, so a failed encode leaves the named
  // file alone.
  const char *err = png_encode_rgb(rgb, (int)w, (int)h, png) != 0
                        ? "png encode failed"
                        : write_named(path, png.data(), png.size(), "png encode failed");
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity. err
  // stays valid, since it points at a string literal and not into the buffer.
  if (png.capacity() > kKeep) std::vector<uint8_t>().swap(png);
  return err;
}

// v sized to n elements (the new ones zero); false when the memory cannot be had.
template <typename T>
bool sized(std::vector<T> &v, size_t n) {
  // resize reports a failed or oversized allocation by throwing. Catching it here lets each
  // handler answer the request with an error instead of letting the exception leave the command.
  // Elements already in v keep their old values, which matters for buffers that are reused.
  try {
    v.resize(n);
  } catch (...) {
    return false;
  }
  return true;
}

// 0xAARRGGBB pixels as R, G, B bytes.
bool argb_to_rgb(const uint32_t *px, size_t n, std::vector<uint8_t> &rgb) {
  if (!sized(rgb, n * 3)) return false;
  for (size_t i = 0; i < n; ++i) {
    // The alpha byte is dropped: 0xFF102030 becomes the bytes 10, 20, 30 in hex.
    rgb[3 * i] = (uint8_t)(px[i] >> 16);
    rgb[3 * i + 1] = (uint8_t)(px[i] >> 8);
    rgb[3 * i + 2] = (uint8_t)px[i];
  }
  return true;
}


// The path is escaped first because it comes from the request and may hold quotes or backslashes
// that would break the JSON. The sizes are long long so that callers with signed and unsigned
// dimensions can share the function.
void send_picture(int id, const Path &path, long long w, long long h) {
  char esc[1024];
  json_escape_string(esc, path.text);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%lld,\"height\":%lld}", id, esc, w, h);
}

// A renderer's w x h ARGB picture written as the request's PNG (def when it names none); false
// with the error answered.
bool save_argb(int id, const char *line, const char *def, const uint32_t *px, int32_t w, int32_t h, Path &path) {
  // The request has exactly one answer: on false the error has gone out and the caller must send
  // nothing more, and on true the caller still owes the reply. path is handed back so that the
  // reply can name the file actually used.
  std::vector<uint8_t> rgb;
  if (!argb_to_rgb(px, (size_t)w * (size_t)h, rgb)) {
    debug_server_send_error(id, "alloc failed");
    return false;
  }
  path = request_path(line, def);
  if (const char *err = save_png(path, rgb.data(), (uint32_t)w, (uint32_t)h)) {
    debug_server_send_error(id, err);
    return false;
  }
  return true;
}

// The display, or false with "display disabled" answered.
bool display_on(int id, GpuDisplayInfo &d) {
  // Cleared before the query so that no field is left indeterminate. A zero width or height counts
  // as disabled too, so the callers can size their buffers without testing for an empty picture.
  d = GpuDisplayInfo{};
  gpu_get_display_info(&d);
  if (d.disabled || d.width == 0 || d.height == 0) {
    debug_server_send_error(id, "display disabled");
    return false;
  }
  return true;
}

// Both backends are asked without testing which one is active. It has to run before
// gpu_display_pixel_rgb reads the pixels, or the picture could miss what a renderer has drawn but
// not yet handed back.
void sync_cpu_vram() {
  gl_renderer_sync_cpu();
  vk_renderer_sync_cpu();
}

// ---- renderer diagnostics ------------------------------------------------------------------------

void handle_vk_perf(int id, const char *line) {
  // Static because 48 KiB is a lot for a stack frame; each request overwrites the last one's text.
  static char buf[49152];
  const int n = vk_perf_json(buf, (int)sizeof buf, json_get_int(line, "count", 60));
  // An empty array keeps the reply valid JSON when there is nothing to report, where an empty
  // buffer would leave "vk_perf" without a value.
  if (n <= 0) std::snprintf(buf, sizeof buf, "[]");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, buf);
}

const char *coherence_kind(uint8_t kind) {
  // Indexed by the record's kind, so the order is fixed: 3 gives "copy_src". The twelve names
  // cover 0 to 11, and 12 or more gives "?".
  static const char *const names[] = {"?",    "flush", "fill",   "copy_src", "copy", "draw",
                                      "pack", "ensure", "present", "upload", "peek", "diff"};
  return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

// Room for the header and n arrays of either ring: the text stops before an array that would
// not fit, so the closing always does.
constexpr size_t kHeadRoom = 128;
// The longest array takes 73 characters with its leading comma: 20 digits of seq, 10 of frame, 10
// for the quoted kind, four numbers of up to 6, and the punctuation.
constexpr size_t kCohArray = 96;    // [seq, frame, "copy_src", four 16-bit numbers]
constexpr size_t kPresArray = 160;  // [seq, frame, path, ticks, [4], [4], [3], error, [4]]

void handle_gl_coh_ring(int id, const char *line) {
  // The clamp bounds the memory a request can ask for: 8192 records need 128 + 8192 * 96 = 786560
  // bytes.
  const int n = clamp(json_get_int(line, "n", 200), 1, 8192);
  // A negative value means no filter. The filter works inside the window of the newest n records,
  // so it can shorten the reply but does not reach further back to fill it up.
  const int frame_min = json_get_int(line, "frame_min", -1);
  Text t;
  if (!t.alloc(kHeadRoom + (size_t)n * kCohArray, 3)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  // Read once, so the loop has a fixed end and the total in the reply agrees with the records that
  // follow.
  const uint64_t total = gl_renderer_coh_total();
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  bool first = true;
  // With total 1000 and n 200 the loop runs from 800 to 999; with total 50 it starts at 0. The
  // comparison comes first because the unsigned subtraction would wrap when fewer than n records
  // exist.
  for (uint64_t s = total > (uint64_t)n ? total - (uint64_t)n : 0; s < total && !t.full; ++s) {
    GlCoherenceRecord r;
    // A record the renderer cannot supply is passed over, so the sequence numbers in the reply may
    // have gaps. first is cleared only after a record has been added, which keeps the commas right
    // when the leading ones are skipped.
    if (!gl_renderer_coh_get(s, &r)) continue;
    if (frame_min >= 0 && r.frame < (uint32_t)frame_min) continue;
    t.add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep(first), (unsigned long long)s, r.frame, coherence_kind(r.kind),
          r.rect[0], r.rect[1], r.rect[2], r.rect[3]);
    first = false;
  }
  t.close("]}");
  debug_server_send_line(t.buf);
}

const char *gl_present_path(uint8_t path) {
  static const char *const names[] = {"vram", "wide", "cpu", "blank", "interp"};
  // The bound is written out by hand and has to grow with the list, or a new name would still
  // print as "?".
  return path < 5 ? names[path] : "?";
}

void handle_gl_present_ring(int id, const char *line) {
  // At most 128 + 4096 * 160 = 655488 bytes of text.
  const int n = clamp(json_get_int(line, "n", 300), 1, 4096);
  Text t;
  if (!t.alloc(kHeadRoom + (size_t)n * kPresArray, 3)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const uint64_t total = gl_renderer_pres_total();
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%llu,\"events\":[", id, (unsigned long long)total,
        (unsigned long long)SDL_GetTicks());
  bool first = true;
  for (uint64_t s = total > (uint64_t)n ? total - (uint64_t)n : 0; s < total && !t.full; ++s) {
    GlPresentRecord r;
    if (!gl_renderer_pres_get(s, &r)) continue;
    // The GL error goes through uint16_t so that it prints as 0 to 65535 without sign extension;
    // 0x0502 shows as 1282. The fourth number of the last array is source_probe_taken and not a
    // probe value. Clients read the fields by position, so new ones belong at the end.
    t.add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", sep(first),
          (unsigned long long)s, r.frame, gl_present_path(r.path), r.ticks, r.source[0], r.source[1], r.source[2],
          r.source[3], r.viewport[0], r.viewport[1], r.viewport[2], r.viewport[3], r.window_probe[0],
          r.window_probe[1], r.window_probe[2], (unsigned)(uint16_t)r.gl_error, r.source_probe[0],
          r.source_probe[1], r.source_probe[2], r.source_probe_taken);
    first = false;
  }
  t.close("]}");
  debug_server_send_line(t.buf);
}

const char *host_present_path(uint8_t path) {
  static const char *const names[] = {"blank", "native43", "wide", "canonical"};
  // As in gl_present_path, the limit must follow the number of names.
  return path < 4 ? names[path] : "?";
}

void handle_present_ring(int id, const char *line) {
  const int n = clamp(json_get_int(line, "n", 300), 1, 4096);
  const size_t size = (size_t)n * 112 + 96;
  Text t;
  if (!t.alloc(size, 3)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const uint64_t total = psx_services.present_ring_total();
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
  bool first = true;
  // This loop stops by length where the two GL rings stop on full. A record is begun only while
  // more than 128 bytes remain, since the buffer holds n * 112 + 96 and the limit is n * 112 - 32.
  // For n = 300 that is 33568 of 33696 bytes.
  for (uint64_t s = total > (uint64_t)n ? total - (uint64_t)n : 0; s < total && t.len < (size_t)n * 112 - 32; ++s) {
    PresentRingFields e;
    if (!psx_services.present_ring_get(s, &e)) continue;
    // The constant 0 fills the ninth place of the array, so since_tag and the fields after it keep
    // their positions for clients that index into it.
    t.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,0,%d,%u,%u,%u]", sep(first), (unsigned long long)s, e.frame,
          host_present_path(e.path), e.aux, e.width, e.height, e.game_mode, e.native_43, e.since_tag, e.nw_extra,
          e.gte_verts, e.ovh_prims);
    first = false;
  }
  t.close("]}");
  debug_server_send_line(t.buf);
}

void handle_frame_perf(int id, const char *) {
  // The three sets start at zero, so a group without frames can still be printed. The first
  // argument of the query selects the frames: -1 for all, 1 for wide, 0 for 4:3. Only an empty
  // total is an error, because a run may well have frames of just one shape.
  GlPerfAggregate all{}, wide{}, a43{};
  const int32_t n_all = gl_renderer_perf_aggregate(-1, &all);
  if (n_all <= 0) {
    debug_server_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    return;
  }
  const int32_t n_wide = gl_renderer_perf_aggregate(1, &wide);
  const int32_t n_43 = gl_renderer_perf_aggregate(0, &a43);
  double tex = 0;
  gl_renderer_perf_prim_split(&tex);
  uint64_t batch[8] = {};
  gl_renderer_batch_diag(batch);
  // Milliseconds per frame over items per frame, as microseconds per item: 2.5 ms over 500
  // primitives gives 5.0. A count of zero yields 0, since a division would print inf or nan, which
  // JSON does not allow.
  const auto per = [](double part_ms, double count) { return count > 0 ? 1000.0 * part_ms / count : 0.0; };
  // The scene's GPU time without its mirror part: 6.0 ms less 2.5 ms leaves 3.5. It is held at
  // zero because the difference of two measured averages can come out slightly negative.
  const double canon = std::max(0.0, wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg);
  // The arguments are matched to the format purely by position, so a field has to be added to both
  // at the same place. n_wide and n_43 each appear twice, once in the header and once as the "n"
  // of their group.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,\"ws_ablate\":%d,"
      "\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
      "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
      "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
      "\"prims_avg\":%.0f},"
      "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
      "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
      "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
      "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
      "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
      "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
      id, n_all, n_wide, n_43, tex, gl_renderer_get_ws_ablate(), (unsigned long long)batch[0],
      (unsigned long long)batch[1], (unsigned long long)batch[2], (unsigned long long)batch[3],
      (unsigned long long)batch[4], (unsigned long long)batch[5], (unsigned long long)batch[6],
      (unsigned long long)batch[7], all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg,
      all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg, all.present_gpu_ms_max, all.prims_avg,
      n_wide, wide.total_ms_avg, wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max,
      wide.present_gpu_ms_avg, wide.prims_avg, per(wide.scene_gpu_ms_avg, wide.prims_avg), wide.mirror_gpu_ms_avg,
      wide.mirror_gpu_ms_max, canon, wide.mirror_passes_avg, per(wide.mirror_gpu_ms_avg, wide.mirror_passes_avg),
      wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg, wide.batches_avg, wide.wide_sets_avg, wide.fbo_creates_avg, n_43,
      a43.total_ms_avg, a43.emu_cpu_ms_avg, a43.scene_gpu_ms_avg, a43.scene_gpu_ms_max, a43.present_gpu_ms_avg,
      a43.prims_avg, per(a43.scene_gpu_ms_avg, a43.prims_avg), a43.cpu_flush_ms_avg, a43.batches_avg);
}

void handle_gl_ws_ablate(int id, const char *line) {
  const int mode = json_get_int(line, "mode", -1);
  // Without a mode, or with a negative one, the command only queries. The reply reads the value
  // back from the renderer, so it shows the setting in force and not merely what was asked for.
  if (mode >= 0) gl_renderer_set_ws_ablate(mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void handle_gl_interp(int id, const char *) {
  uint32_t enabled = 0, suspended = 0;
  int32_t valid = 0;
  double host_hz = 0, target_hz = 0;
  uint64_t rate_bits = 0, swaps = 0;
  gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &rate_bits, &swaps);
  static_assert(sizeof rate_bits == sizeof target_hz, "the target rate travels as the bits of a double");
  // The bits are copied, not converted. 60.0 travels as 0x404E000000000000, which an ordinary
  // conversion would turn into about 4.6e18, and reading the integer through a double pointer
  // would break the aliasing rules.
  std::memcpy(&target_hz, &rate_bits, sizeof target_hz);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%u,\"suspended\":%u,\"history\":%d,\"host_hz\":%.3f,"
                        "\"target_hz\":%.3f,\"swaps\":%llu}",
                        id, enabled, suspended, valid, host_hz, target_hz, (unsigned long long)swaps);
}

void handle_gl_wide_fast(int id, const char *line) {
  const int on = json_get_int(line, "on", -1);
  // Query and set in one command, as gl_ws_ablate does it: a missing or negative value changes
  // nothing.
  if (on >= 0) gl_renderer_set_wide_fast(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

void handle_gl_fbo_peek(int id, const char *line) {
  const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
  // The size is clamped, so a peek covers at most 128 * 128 = 16384 words. The position is passed
  // on as given, and a rectangle the renderer refuses is answered with an error below.
  const int w = clamp(json_get_int(line, "w", 8), 1, 128), h = clamp(json_get_int(line, "h", 1), 1, 128);
  std::vector<uint16_t> words;
  std::vector<char> hex;
  // Four hex digits per word and one terminator for the whole string: the default 8 words take 33
  // bytes.
  if (!sized(words, (size_t)w * (size_t)h) || !sized(hex, (size_t)w * (size_t)h * 4 + 1)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  if (!gl_renderer_fbo_peek(x, y, w, h, words.data())) {
    debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    return;
  }
  int32_t dirty = 0, pending[5] = {}, pack[5] = {};
  // Read after the peek, so the reply shows the state as the peek left it.
  gl_renderer_diag(&dirty, pending, pack);
  // Each call writes four digits and a terminator, and the next word's digits overwrite that
  // terminator. Only the last one stays, in the extra byte at the end of hex.
  for (size_t i = 0; i < words.size(); ++i) std::snprintf(&hex[4 * i], 5, "%04x", words[i]);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                        "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                        id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0],
                        pack[1], pack[2], pack[3], pack[4], hex.data());
}

void handle_gl_vram_diff(int id, const char *) {
  uint32_t mismatches = 0, values[8] = {};
  int32_t box[4] = {}, positions[8][2] = {};
  // A positive result is one more than the number of samples, so 1 means the comparison ran and
  // gave none, and 4 means three are filled in. This leaves zero and below free to mean failure.
  const int32_t got = gl_renderer_vram_diff(&mismatches, box, positions, values);
  if (got <= 0) {
    debug_server_send_error(id, "GL pipeline inactive");
    return;
  }
  int32_t dirty = 0;
  gl_renderer_diag(&dirty, nullptr, nullptr);
  // A sample takes at most 44 characters with its comma, so eight need 352 and fit.
  char samples[512];
  size_t len = 0;
  samples[0] = '\0';
  for (int32_t i = 0; i < got - 1 && i < 8; ++i) {
    // Each value packs two pixels, the framebuffer's in the low half and the CPU's in the high
    // half: 0x7FFF001F prints as "0x001F","0x7FFF".
    const int n = std::snprintf(samples + len, sizeof samples - len, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", sep(i == 0),
                                positions[i][0], positions[i][1], values[i] & 0xFFFFu, values[i] >> 16);
    if (n < 0 || len + (size_t)n >= sizeof samples) break;
    len += (size_t)n;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                        "\"samples_xy_fbo_cpu\":[%s]}",
                        id, mismatches, box[0], box[1], box[2], box[3], dirty, samples);
}

// ---- pictures of the display -----------------------------------------------------------------------

void handle_screenshot_file(int id, const char *line) {
  GpuDisplayInfo d;
  if (!display_on(id, d)) return;
  if (!d.depth24) sync_cpu_vram();
  const Path path = request_path(line, "psx_screenshot.png");
  // Checked ahead of the pixel work, so a refused name costs no picture. write_named makes the
  // same test again for callers that do not.
  if (!path.usable()) {
    debug_server_send_error(id, "cannot open file");
    return;
  }
  // A larger display is cut at the right and bottom, not scaled down, since pixels are taken one
  // for one from the top left corner.
  const uint32_t w = std::min(d.width, kShotMaxW), h = std::min(d.height, kShotMaxH);
  static std::vector<uint8_t> rgb;  // kept for the next screenshot, as save_png's buffer
  if (!sized(rgb, (size_t)w * h * 3)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  uint8_t *p = rgb.data();
  // The rows lie one after another without padding, so p simply runs on from one row to the next.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x, p += 3) gpu_display_pixel_rgb(&d, x, y, &p[0], &p[1], &p[2]);
  if (const char *err = save_png(path, rgb.data(), w, h)) {
    debug_server_send_error(id, err);
    return;
  }
  send_picture(id, path, w, h);
}

void handle_screenshot_hires(int id, const char *line) {
  GpuDisplayInfo d;
  if (!display_on(id, d)) return;
  if (d.depth24) {
    debug_server_send_error(id, "24bpp scanout (unsupported)");
    return;
  }
  // At least 1, so that the buffer is big enough for the 1x fallback as well.
  int32_t scale = std::max(gr_scale(), 1);
  const int32_t w = (int32_t)std::min(d.width, kShotMaxW), h = (int32_t)std::min(d.height, kShotMaxH);
  std::vector<uint32_t> px;
  if (!sized(px, (size_t)(scale * w) * (size_t)(scale * h))) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const int32_t dx = (int32_t)d.display_x, dy = (int32_t)d.display_y;
  // The third argument's neighbour before it is the row pitch in bytes, hence the 4 per pixel; the
  // position and size stay in unscaled display pixels.
  int32_t got = gr_render_display_hires(px.data(), scale * w * 4, dx, dy, w, h);
  int32_t pw = scale * w, ph = scale * h;
  // The result is the number of pixels delivered. Anything short of the full picture, including
  // zero or a negative result, is treated as no picture and replaced whole.
  if (got < pw * ph) {
    // No surface at the internal scale: the picture at 1x.
    got = gr_render_display(px.data(), w * 4, dx, dy, w, h);
    if (got < w * h) {
      debug_server_send_error(id, "no display surface");
      return;
    }
    // pw and ph must shrink together with scale. The fallback packs its rows at width w into the
    // front of the same buffer, and save_argb reads exactly pw * ph pixels from there. The reply's
    // scale tells the client which picture it got.
    scale = 1;
    pw = w;
    ph = h;
  }
  Path path;
  if (!save_argb(id, line, "psx_screenshot_hires.png", px.data(), pw, ph, path)) return;
  char esc[1024];
  json_escape_string(esc, path.text);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, esc, pw,
                        ph, scale);
}

void handle_wide_shot(int id, const char *line) {
  // Brings the renderer's state up to date before the questions below, which go from general to
  // specific: the backend, then the extra width, then the display. The first that fails gives the
  // answer.
  gl_renderer_sync_cpu();
  if (!gr_wide_supported()) {
    debug_server_send_error(id, "active backend has no wide compositor");
    return;
  }
  const int32_t extra = ws_nw_extra();
  if (extra <= 0) {
    debug_server_send_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
    return;
  }
  GpuDisplayInfo d;
  if (!display_on(id, d)) return;
  const int32_t scale = std::max(gr_scale(), 1);
  // The extra width is in unscaled pixels, so it is added before scaling: scale 2, extra 106 and a
  // 320 x 240 display give 852 x 480. The 1x size limits of the other screenshots are not applied
  // here.
  const int32_t w = scale * (extra + (int32_t)d.width), h = scale * (int32_t)d.height;
  std::vector<uint32_t> px;
  if (!sized(px, (size_t)w * (size_t)h)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  if (gr_render_wide_display(px.data(), w * 4, (int32_t)d.display_x, (int32_t)d.display_y, (int32_t)d.height) <= 0) {
    debug_server_send_error(id, "no wide surface for displayed buffer");
    return;
  }
  Path path;
  if (save_argb(id, line, "psx_wide.png", px.data(), w, h, path)) send_picture(id, path, w, h);
}

void handle_wide_full(int id, const char *line) {
  // Counted in pixels, so the buffer takes 16 MiB; 2048 x 2048 would fill it exactly. The
  // surface's size is known only after the dump, so the room is taken up front and the capacity
  // passed along.
  constexpr int32_t kCapacity = 4194304;
  gl_renderer_sync_cpu();
  std::vector<uint32_t> px;
  if (!sized(px, kCapacity)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  int32_t w = 0, h = 0;
  // A success code alone is not enough: w and h come from the renderer and are turned into
  // unsigned sizes later, so both must be positive.
  if (gr_wide_dump_full(px.data(), kCapacity, &w, &h, json_get_int(line, "base_x", 0)) < 1 || w <= 0 || h <= 0) {
    debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    return;
  }
  Path path;
  if (save_argb(id, line, "psx_wide_full.png", px.data(), w, h, path)) send_picture(id, path, w, h);
}

// The native-wide picture where the renderer composes one and native-wide is engaged, else the
// displayed area.
void handle_present_screenshot(int id, const char *line) {
  // The choice is made once: if the wide shot then fails, its error is the answer and the plain
  // picture is not tried. The default file name depends on the branch too, psx_wide.png or
  // psx_screenshot.png.
  if (gr_wide_supported() && ws_nw_extra() > 0) handle_wide_shot(id, line);
  else handle_screenshot_file(id, line);
}

// ---- the host's present shot -----------------------------------------------------------------------

void handle_present_shot(int id, const char *line) {
  const Path path = request_path(line, "psx_present_shot.png");
  // The name is judged now because this handler only hands it over and does not write the file
  // itself, so it could not report a refused name later.
  if (!path.usable()) {
    debug_server_send_error(id, "cannot open file");
    return;
  }
  if (!psx_services.present_shot_request(path.text)) {
    debug_server_send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    return;
  }
  char esc[1024];
  json_escape_string(esc, path.text);
  // The reply says "staged" because the request has only been accepted. It carries the sequence
  // number read after the request, for comparison with what present_shot_seq returns later.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, esc,
                        (int)psx_services.present_shot_seq());
}

void handle_present_shot_seq(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, (int)psx_services.present_shot_seq(),
                        psx_services.present_shot_ok());
}

// ---- VRAM rows -------------------------------------------------------------------------------------

// 240 rows of 512 pixels from (0, y) through the display colour table, written as its own chunks.
void handle_dump_buffer(int id, const char *line) {
  // A PNG row is one filter byte followed by its pixels, here 1 + 3 * 512 = 1537 bytes, or 368880
  // for all 240 rows.
  constexpr uint32_t kW = 512, kH = 240, kRow = 3 * kW + 1;
  const int y = json_get_int(line, "y", 0);
  sync_cpu_vram();
  const Path path = request_path(line, "psx_buffer.png");
  if (!path.usable()) {
    debug_server_send_error(id, "cannot open file");
    return;
  }
  // The display area is made up here and not queried, so the dump works with the display disabled
  // and can show a buffer that is not on screen. The zeroed depth24 selects 16-bit pixels.
  GpuDisplayInfo d{};
  d.display_x = 0;
  d.display_y = (uint32_t)y;
  d.width = kW;
  d.height = kH;
  std::vector<uint8_t> raw, z;
  if (!sized(raw, (size_t)kRow * kH)) {
    debug_server_send_error(id, "png encode failed");
    return;
  }
  for (uint32_t row = 0; row < kH; ++row) {
    uint8_t *p = &raw[(size_t)row * kRow];
    *p++ = 0;  // filter: none
    for (uint32_t x = 0; x < kW; ++x, p += 3) gpu_display_pixel_rgb(&d, x, row, &p[0], &p[1], &p[2]);
  }
  if (png_zlib_stored(raw.data(), raw.size(), z) != 0) {
    debug_server_send_error(id, "png encode failed");
    return;
  }
  // The chunks go to an anonymous temporary file first; its bytes then replace the named file.
  std::FILE *tmp = std::tmpfile();
  if (!tmp) {
    debug_server_send_error(id, "cannot open file");
    return;
  }
  uint8_t ihdr[13];
  png_ihdr_rgb(kW, kH, ihdr);
  // PNG requires this order: signature, IHDR, IDAT, IEND. The chain stops at the first failure,
  // and the flush at its end brings out write errors that buffering would have hidden.
  bool ok = std::fwrite(kPngSignature, 1, sizeof kPngSignature, tmp) == sizeof kPngSignature &&
            png_chunk(tmp, "IHDR", ihdr, sizeof ihdr) && png_chunk(tmp, "IDAT", z.data(), (uint32_t)z.size()) &&
            png_chunk(tmp, "IEND", nullptr, 0) && std::fflush(tmp) == 0;
  std::vector<uint8_t> file;
  if (ok) {
    // The position after the last write is the file's length. ftell gives -1 on failure, which
    // sized must not see as a huge unsigned number, so it becomes 0 here and fails the size test
    // below.
    const long size = std::ftell(tmp);
    ok = sized(file, size > 0 ? (size_t)size : 0);
    // Besides going back to the start, this is the repositioning C demands between writing and
    // reading on one stream.
    std::rewind(tmp);
    ok = ok && size > 0 && std::fread(file.data(), 1, file.size(), tmp) == file.size();
  }
  // Closing also deletes the temporary file, so it is done on success and failure alike, before
  // the named file is written.
  std::fclose(tmp);
  const char *err = ok ? write_named(path, file.data(), file.size(), "png encode failed") : "png encode failed";
  if (err) {
    debug_server_send_error(id, err);
    return;
  }
  char esc[1024];
  json_escape_string(esc, path.text);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, esc, y);
}

// ---- the display ring ------------------------------------------------------------------------------

bool display_ring_started() { return s_disp_ring[0].pixels != nullptr; }

// The slot holding the request's frame, or null with the error answered; the checks in order.
const DisplayRingEntry *display_ring_slot(int id, const char *line, int &frame, Path &path) {
  frame = json_get_int(line, "frame", -1);
  if (frame < 0) {
    debug_server_send_error(id, "missing frame");
    return nullptr;
  }
  // No default is offered, unlike for the screenshots, so a request without a path is refused.
  path = request_path(line, nullptr);
  if (!path.given) {
    debug_server_send_error(id, "missing path");
    return nullptr;
  }
  if (!display_ring_started()) {
    debug_server_send_error(id, "display ring not started");
    return nullptr;
  }
  // The mask picks the slot only if the ring size is a power of two. With 64 slots, for example,
  // frame 130 would fall in slot 2.
  const DisplayRingEntry &e = s_disp_ring[(uint32_t)frame & (DISPLAY_RING_SIZE - 1)];
  // Frames a whole ring apart share a slot, so the stored number must match exactly, or a later
  // frame would be returned under the requested number. The pointer leads into the ring itself and
  // holds good only until the slot is reused.
  if (!e.valid || e.frame != (uint32_t)frame) {
    debug_server_send_error(id, "frame not in display ring");
    return nullptr;
  }
  return &e;
}

void handle_display_ring_get(int id, const char *line) {
  int frame = 0;
  Path path;
  const DisplayRingEntry *e = display_ring_slot(id, line, frame, path);
  if (!e) return;
  if (e->depth24) {
    debug_server_send_error(id, "frame is 24bpp scanout (unsupported)");
    return;
  }
  const size_t n = (size_t)e->width * e->height;
  std::vector<uint8_t> rgb;
  if (!sized(rgb, n * 3)) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    // Red is in the low five bits, then green, then blue. Shifting left by 3 leaves the low bits
    // zero, so 0x7FFF becomes 248, 248, 248 and not full white, and 0x03E0 becomes 0, 248, 0.
    const uint16_t p = e->pixels[i];
    rgb[3 * i] = (uint8_t)((p & 31) << 3);
    rgb[3 * i + 1] = (uint8_t)(((p >> 5) & 31) << 3);
    rgb[3 * i + 2] = (uint8_t)(((p >> 10) & 31) << 3);
  }
  if (const char *err = save_png(path, rgb.data(), e->width, e->height)) {
    debug_server_send_error(id, err);
    return;
  }
  char esc[1024];
  json_escape_string(esc, path.text);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, frame,
                        esc, (unsigned)e->width, (unsigned)e->height);
}

void handle_display_ring_aux(int id, const char *line) {
  int frame = 0;
  Path path;
  const DisplayRingEntry *e = display_ring_slot(id, line, frame, path);
  if (!e) return;
  // The whole VRAM copy is written as raw words and not as a picture, so 24-bit frames are
  // accepted here, unlike in display_ring_get.
  constexpr size_t kWords = (size_t)kVramW * kVramH;
  // Little-endian words, whatever the host's order.
  std::vector<uint8_t> bytes;
  if (!sized(bytes, kWords * 2)) {
    debug_server_send_error(id, "cannot open file");
    return;
  }
  for (size_t i = 0; i < kWords; ++i) {
    // Low byte first: the word 0x1234 is written as 34 12.
    bytes[2 * i] = (uint8_t)e->vram[i];
    bytes[2 * i + 1] = (uint8_t)(e->vram[i] >> 8);
  }
  if (const char *err = write_named(path, bytes.data(), bytes.size(), "cannot open file")) {
    debug_server_send_error(id, err);
    return;
  }
  char esc[1024];
  json_escape_string(esc, path.text);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, esc,
                        (unsigned)kWords);
}

void handle_display_ring_stats(int id, const char *) {
  uint32_t valid = 0, oldest = 0, newest = 0;
  // A ring that was not started is reported as zeros, not as an error.
  if (display_ring_started())
    for (const DisplayRingEntry &e : s_disp_ring) {
      if (!e.valid) continue;
      // The test for valid == 0 lets the first valid slot set both ends; otherwise the initial 0
      // would remain the oldest frame. All slots are scanned because their order says nothing
      // about age once the ring has wrapped. With no valid slot both ends are 0, so a client must
      // look at "valid" before trusting them.
      if (valid == 0 || e.frame < oldest) oldest = e.frame;
      if (valid == 0 || e.frame > newest) newest = e.frame;
      ++valid;
    }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
                        id, DISPLAY_RING_SIZE, valid, oldest, newest);
}

}  // namespace

// The null pair marks the end, so new commands go above it. "screenshot" chooses between the wide
// and the plain picture, while "screenshot_file" and "wide_shot" ask for one directly. The extern
// also gives the table external linkage, which a const at namespace scope lacks by default.
extern "C" const DebugCommand g_debug_render_commands[] = {
    {"vk_perf", handle_vk_perf},
    {"gl_coh_ring", handle_gl_coh_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_ring", handle_present_ring},
    {"frame_perf", handle_frame_perf},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_interp", handle_gl_interp},
    {"gl_wide_fast", handle_gl_wide_fast},
    {"gl_fbo_peek", handle_gl_fbo_peek},
    {"gl_vram_diff", handle_gl_vram_diff},
    {"screenshot", handle_present_screenshot},
    {"screenshot_file", handle_screenshot_file},
    {"screenshot_hires", handle_screenshot_hires},
    {"present_shot", handle_present_shot},
    {"present_shot_seq", handle_present_shot_seq},
    {"display_ring_get", handle_display_ring_get},
    {"display_ring_aux", handle_display_ring_aux},
    {"display_ring_stats", handle_display_ring_stats},
    {"dump_buffer", handle_dump_buffer},
    {"wide_full", handle_wide_full},
    {"wide_shot", handle_wide_shot},
    {nullptr, nullptr},
};
