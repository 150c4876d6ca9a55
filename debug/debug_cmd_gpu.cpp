// The debug server's GPU commands: the GPU status and its histories (packet ring, GP1 trace,
// transfers, shaded quads, VRAM), the geometry corrections and PGXP, the widescreen engine and
// its backdrop variables, and the MDEC and movie state.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/services.h"
#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "core/sio/sio.h"
#include "debug/debug_reply_buf.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "debug/diag_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "gpu/mdec.h"
#include "platform/platform.h"
#include "render/gl_internal.h"
#include "render/sw_renderer.h"

using namespace debugtext;

extern "C" {
// Ring of GP1 writes, null until debug_gpu_stores_init allocates it. It is read together with the
// two counters below, so the three must change together.
Gp1TraceRecord *s_gp1_trace;
// Slot the next record goes into. It wraps by masking with GP1_TRACE_SIZE - 1, which needs that
// size to be a power of two. Once the ring has filled, this slot also holds the oldest record.
uint32_t s_gp1_trace_head;
// Records appended since the last init, and the seq given to the next one. It does not wrap with
// the ring, so comparing it with GP1_TRACE_SIZE tells whether old records have been overwritten.
uint64_t s_gp1_trace_seq;
}

namespace {

// The usual -1 cannot stand for "not given" here, because negative numbers carry meaning: a
// backdrop margin below 0 selects the whole-row mode. A request that passes this exact number is
// taken as a query.
constexpr int kAbsent = -123456789;  // the "not given" value of the widescreen numbers

// Bare success reply for commands that return no figures. The id is the request's own, echoed so
// that the client can pair the two.
void ack(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// ---- GPU state and histories --------------------------------------------------------------------

void handle_gpu_state(int id, const char *) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
  uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  int32_t l = 0, t = 0, r = 0, b = 0, ox = 0, oy = 0;
  // The four edges are signed here but go out through %u, so a negative edge would show as a large
  // number; the offsets keep their sign.
  gpu_get_draw_area(&l, &t, &r, &b, &ox, &oy);
  int32_t active = 0, left_age = 0, right_age = 0;
  gpu_vertical_split_debug(&active, &left_age, &right_age);
  GpuWsDebugInfo w{};
  gpu_ws_get_debug(&w);
  // The arguments must follow the format's order one for one, as a varargs call cannot catch a
  // swapped pair. The 64-bit counters are cast to unsigned long long because uint64_t is a
  // different type on some platforms and %llu must match exactly.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
      "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
      "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
      "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
      "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},"
      "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
      "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%llu,"
      "\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,"
      "\"last_ovh_frame\":%u,\"auto_ui\":{\"configured\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
      "\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
      "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
      "\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,"
      "\"max_vanilla\":%u,\"max_widened\":%u}}}",
      id, (int)d.display_x, (int)d.display_y, (int)d.width, (int)d.height, d.screen_offset_y, d.depth24 ? 24 : 15,
      (int)d.depth24, (int)d.disabled, x1, x2, y1, y2, hres1, hres2, gpu_read_gpustat(),
      (unsigned long long)gpu_get_gp0_count(), (unsigned long long)nop, (unsigned long long)fill,
      (unsigned long long)draw, (unsigned long long)env, (unsigned long long)copy, (unsigned)l, (unsigned)t,
      (unsigned)r, (unsigned)b, ox, oy, active, left_age, right_age, w.configured, w.active, w.game_mode,
      w.present_native_43, w.x_margin, w.activation_margin, w.squash[0], w.squash[1], w.mode, w.nw_extra,
      (unsigned long long)w.cur_frame, w.last_tag_frame, w.last_3d_frame, w.gte_verts, w.last_world3d_frame,
      w.ovh_prims, w.last_ovh_frame, w.auto_ui_configured, w.auto_ui_dense, (uint32_t)w.ot_rank,
      (unsigned long long)w.auto_ui_candidates, (unsigned long long)w.auto_ui_transforms,
      (unsigned long long)w.cone_calls, (unsigned long long)w.cone_identity_43,
      (unsigned long long)w.cone_vanilla_keep, (unsigned long long)w.cone_visible_keep,
      (unsigned long long)w.cone_guard_keep, (unsigned long long)w.cone_hysteresis_keep,
      (unsigned long long)w.cone_outside_reject, (unsigned long long)w.cone_queue_reject,
      w.cone_queue_highwater[0], w.cone_queue_highwater[1], w.cone_queue_highwater[2],
      (unsigned long long)w.angle_calls, (unsigned long long)w.angle_identity_43, (uint32_t)w.angle_max_vanilla,
      (uint32_t)w.angle_max_widened);
}

void handle_gpu_opcodes(int id, const char *) {
  // Room for all 256 opcodes: an entry such as ,"0xE1":4294967295 takes 18 characters, so even a
  // full table needs about 4608 of the 10240 set aside for entries.
  Buf o(256 * 40 + 64);
  if (!o.ok()) return debug_server_send_error(id, "alloc failed");
  o.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
  bool first = true;
  for (uint32_t op = 0; op < 256; ++op) {
    const uint32_t n = gpu_get_opcode_count(op);
    // Opcodes not seen are left out, so a client must read a missing key as 0. The comma depends
    // on a flag instead of on op == 0, since the first entry printed may be any opcode.
    if (!n) continue;
    o.add("%s\"0x%02X\":%u", sep(first), op, n);
    first = false;
  }
  o.add("}}");
  debug_server_send_line(o.b);
}

// The frame span tells a client which frame numbers gpu_frame_dump can still find in the ring.
void handle_gpu_ring_stats(int id, const char *) {
  uint32_t oldest = 0, newest = 0;
  gpu_gp0_ring_frame_span(&oldest, &newest);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                        "\"newest_frame\":%u}",
                        id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(),
                        gpu_gp0_ring_max_words(), oldest, newest);
}

void handle_gpu_frame_dump(int id, const char *line) {
  const int frame = json_get_int(line, "frame", -1);
  if (frame < 0) return debug_server_send_error(id, "missing frame");
  // The count sizes the allocation below, so it is forced into range and not refused: 0 becomes 1,
  // and 100000 becomes 65536.
  const int count = clamp(json_get_int(line, "count", 8192), 1, 65536);
  Gp0RingEntry *items = (Gp0RingEntry *)std::malloc(sizeof(Gp0RingEntry) * (size_t)count);
  if (!items) return debug_server_send_error(id, "alloc failed");
  const int32_t n = gpu_gp0_ring_dump_frame((uint32_t)frame, items, count);
  // The text is budgeted at 400 characters an entry plus 256 for the header and tail, so 3 entries
  // give a limit of 1200 and a buffer of 1456. With no entries the limit is 0, the loop is skipped
  // and the 256 bytes hold the empty reply.
  const size_t limit = (size_t)n * 400;
  Buf o(limit + 256);
  if (!o.ok()) {
    std::free(items);
    return debug_server_send_error(id, "alloc failed");
  }
  // The count sent here is the number of entries copied from the ring; if the text reaches its
  // limit first, the list that follows is shorter.
  o.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id, (unsigned)frame, n,
        gpu_gp0_ring_max_words());
  for (int32_t i = 0; i < n && o.len < limit; ++i) {
    const Gp0RingEntry &e = items[i];
    // The rank is narrowed to 16 bits before printing, so a stored -1 appears as 65535 and not as
    // 4294967295.
    o.add("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"w\":[",
          sep(i == 0), e.seq, e.opcode, e.nwords, e.src_addr, (unsigned)(uint16_t)e.ot_rank, e.store_pc, e.func, e.ra);
    // A packet can be longer than what the ring stores of it. The reply's n keeps the packet's
    // full length while w stops at the stored words, so a client must take the length of w from
    // the array itself.
    const unsigned words = e.nwords < GP0_RING_MAX_WORDS ? e.nwords : GP0_RING_MAX_WORDS;
    // Words stop at limit + 224, which holds back the last 32 bytes of the buffer; one more word
    // with its comma and quotes takes 13 characters.
    for (unsigned k = 0; k < words && o.len < limit + 224; ++k) o.add("%s\"0x%08X\"", sep(k == 0), e.words[k]);
    o.add("]");
    // GP0 0x80 is the VRAM-to-VRAM copy. Its entries alone carry two extra keys, the stack pointer
    // and the candidate return addresses, so clients must treat both as optional.
    if (e.opcode == 0x80) {
      o.add(",\"csp\":\"0x%08X\",\"bld\":[", e.sp);
      // A zero ends the candidate list early; up to six are printed.
      for (unsigned k = 0; k < 6 && e.ra_cand[k] && o.len < limit + 224; ++k)
        o.add("%s\"0x%08X\"", sep(k == 0), e.ra_cand[k]);
      o.add("]");
    }
    o.add("}");
  }
  o.add("]}");
  std::free(items);
  debug_server_send_line(o.b);
}

void handle_gp1_dump(int id, const char *line) {
  if (!s_gp1_trace) return debug_server_send_error(id, "gp1 trace not initialized");
  // The bounds are inclusive and default to the whole non-negative int range, so a request without
  // them filters nothing that has an ordinary frame number.
  const long long frame_lo = json_get_int(line, "frame_lo", 0);
  const long long frame_hi = json_get_int(line, "frame_hi", 2147483647);
  const int count = clamp(json_get_int(line, "count", 4096), 1, (int)GP1_TRACE_SIZE);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  // The text stops below the reply cap, so the whole reply always goes out.
  size_t limit = (size_t)count * 512;
  // An entry runs to about 236 characters, less than half of the 512 budgeted, so the limit cuts
  // the list short only when this cap has lowered it.
  if (limit > DEBUG_REPLY_MAX - 512) limit = DEBUG_REPLY_MAX - 512;
  Buf o(limit + 256);
  if (!o.ok()) return debug_server_send_error(id, "oom");
  const uint64_t total = s_gp1_trace_seq;
  // What the ring still holds: the whole total until it has filled, then the ring's size. The
  // reply gives both, so total minus available is the number of records already overwritten.
  const uint32_t avail = total < GP1_TRACE_SIZE ? (uint32_t)total : GP1_TRACE_SIZE;
  o.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total, avail);
  // The oldest record is in slot 0 until the ring has filled; from then on it is in the slot about
  // to be overwritten, which is the head.
  const uint32_t start = total < GP1_TRACE_SIZE ? 0 : s_gp1_trace_head;
  int emitted = 0;
  for (uint32_t k = 0; k < avail && emitted < count && o.len < limit; ++k) {
    // Newest first steps back from the slot before the head; adding the ring size first keeps the
    // sum from going below zero. With head 0 and k 0 it gives the last slot, GP1_TRACE_SIZE - 1.
    // Oldest first steps forward from start. With a small count, the direction decides which end
    // of the range is returned.
    const uint32_t slot = newest ? (s_gp1_trace_head + GP1_TRACE_SIZE - 1 - k) & (GP1_TRACE_SIZE - 1)
                                 : (start + k) & (GP1_TRACE_SIZE - 1);
    const Gp1TraceRecord &r = s_gp1_trace[slot];
    // The frame is compared as a signed number, so one with its top bit set becomes negative and
    // falls below the default lower bound of 0.
    const long long f = (int32_t)r.frame;
    // Skipped records do not use up the count: it bounds the matches returned, while the scan may
    // pass over the whole ring to find them.
    if (f < frame_lo || f > frame_hi) continue;
    o.add("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\","
          "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"frame\":%u}",
          sep(emitted == 0), (unsigned long long)r.seq, r.val, r.func, r.pc, r.cpu_pc, r.ra, r.sp, r.a0, r.a1, r.sr,
          r.epc, r.frame);
    ++emitted;
  }
  // The number emitted is known only after the filter has run, so it comes after the list and not
  // in the header.
  o.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(o.b);
}

// Lists the recorded GP0 0xA0 transfers, which are copies from the CPU to VRAM, with the CPU
// registers and ten stack words kept for each.
void handle_a0_history(int id, const char *) {
  Buf o(65536);
  if (!o.ok()) return debug_server_send_error(id, "OOM");
  const int32_t n = gpu_get_a0_count();
  o.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, n);
  // The loop starts no entry within 500 bytes of the buffer's end. An entry takes about 400
  // characters at its longest, so the last one and the closing brackets still fit. When this stops
  // the list early, count still gives the full number in the history.
  for (int32_t i = 0; i < n && o.len < 65036; ++i) {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint32_t d0 = 0, d1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0;
    uint32_t stk[10] = {};
    // One record is read through three calls; all must be given the same index or the fields would
    // come from different uploads.
    gpu_get_a0_history(i, &x, &y, &w, &h, &d0, &d1, &words);
    gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
    gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
    o.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
          "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
          sep(i == 0), i, x, y, w, h, d0, d1, (int)words, func, sp, ra, s1, s2, a0, a1, frame);
    for (int k = 0; k < 10; ++k) o.add("%s\"0x%08X\"", sep(k == 0), stk[k]);
    o.add("]}");
  }
  o.add("]}");
  debug_server_send_line(o.b);
}

// Lists the recorded GP0 0xC0 transfers, the reads from VRAM back to the CPU.
void handle_c0_history(int id, const char *) {
  Buf o(8192);
  if (!o.ok()) return debug_server_send_error(id, "alloc failed");
  const int32_t n = gpu_get_c0_count();
  o.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"reads\":[", id, n);
  // Stops 300 bytes before the end of the 8192; an entry here needs at most about 171 characters.
  for (int32_t i = 0; i < n && o.len < 7892; ++i) {
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint32_t func = 0, sp = 0, s1 = 0, r0 = 0, r1 = 0, reads = 0;
    gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &r0, &r1, &reads);
    o.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\","
          "\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
          sep(i == 0), i, x, y, w, h, func, sp, s1, r0, r1, (int)reads);
  }
  o.add("]}");
  debug_server_send_line(o.b);
}

// First half of a pair: this arms the capture, the machine must then draw, and get_quads fetches
// what was caught. Asking for the quads straight after arming leaves no time for drawing.
void handle_capture_quads(int id, const char *) {
  gpu_arm_shaded_quad_capture();
  ack(id);
}

void handle_get_quads(int id, const char *) {
  // The capture is copied into this array, so it must have room for GPU_SQ_CAP_MAX quads; the loop
  // below checks the same bound again before it indexes.
  GpuShadedQuadCap q[GPU_SQ_CAP_MAX];
  const int32_t n = gpu_get_shaded_quad_capture(q);
  Buf o(8192);
  if (!o.ok()) return debug_server_send_error(id, "alloc failed");
  o.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, n);
  // The corners go out as x,y pairs in the stored order. The colours are masked to 24 bits so that
  // each prints as exactly six digits: 0x38FF8000 becomes 0xFF8000.
  for (int32_t i = 0; i < n && i < (int32_t)GPU_SQ_CAP_MAX && o.len < 7936; ++i)
    o.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", sep(i == 0),
          q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2], q[i].y[2], q[i].x[3], q[i].y[3],
          q[i].color[0] & 0xFFFFFFu, q[i].color[1] & 0xFFFFFFu, q[i].color[2] & 0xFFFFFFu, q[i].color[3] & 0xFFFFFFu);
  o.add("]}");
  debug_server_send_line(o.b);
}

void handle_vram_peek(int id, const char *line) {
  const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
  const int w = clamp(json_get_int(line, "w", 8), 1, 128), h = clamp(json_get_int(line, "h", 1), 1, 128);
  // Four hex digits a pixel, with no separators: a 2 by 1 block holding 0x7FFF and 0x0001 reads
  // "7fff0001". At the largest size, 128 by 128, this is 65536 characters and the terminator.
  char *hex = (char *)std::malloc((size_t)w * h * 4 + 1);
  if (!hex) return debug_server_send_error(id, "alloc failed");
  size_t p = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // x and y come from the request unchecked, so the sums are made in 64 bits: an x of
      // 2147483647 plus a column would overflow an int.
      const long long px = (long long)x + c, py = (long long)y + r;
      // Pixels outside the 1024 by 512 VRAM read as 0 instead of being dropped or wrapped, which
      // keeps each row w pixels wide. With x = 1020 and w = 8, a row is four real pixels and then
      // four "0000".
      const uint16_t v = px >= 0 && px < 1024 && py >= 0 && py < 512 ? gpu_vram_peek((int32_t)px, (int32_t)py) : 0;
      // The size of 5 covers the four digits and a terminator, which the next pixel then
      // overwrites.
      std::snprintf(hex + p, 5, "%04x", v);
      p += 4;
    }
  hex[p] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                        hex);
  std::free(hex);
}

// ---- geometry correction and PGXP ----------------------------------------------------------------

void handle_geom_correction(int id, const char *) {
  uint32_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
  gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
  uint64_t calls = 0, corrected = 0, disabled = 0, no_source = 0, no_depth = 0;
  // Three of these figures go out under other names: calls as "attempts", corrected as "armed" and
  // disabled as "no_correction".
  gpu_texture_correction_stats(&calls, &corrected, &disabled, &no_source, &no_depth);
  PgxpStats s{};
  pgxp_get_stats(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,"
      "\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},"
      "\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,"
      "\"tolerance\":%.3f,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
      "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
      "\"swc2_stores\":%llu}}",
      id, gte_geometry_correction_enabled(), hits, (uint32_t)sw_perspective_triangle_count(),
      (unsigned long long)calls, (unsigned long long)corrected, (unsigned long long)disabled,
      (unsigned long long)no_source, (unsigned long long)no_depth, lookups, unrec, ambig, pgxp_enabled(),
      pgxp_cpu_mode(), (double)pgxp_tolerance(), (unsigned long long)s.lookups, (unsigned long long)s.dataflow_hit,
      (unsigned long long)s.fallback_hit, (unsigned long long)s.native, (unsigned long long)s.value_mismatch,
      (unsigned long long)s.trunc_reject, (unsigned long long)s.tolerance_reject, (unsigned long long)s.w_valid,
      (unsigned long long)s.produced, (unsigned long long)s.swc2_stores);
}

// Works as both setter and query: -1, or a key left out, keeps a setting as it is, and the reply
// reads the settings back after any change.
void handle_pgxp(int id, const char *line) {
  const int geometry = json_get_int(line, "geometry", -1), texture = json_get_int(line, "texture", -1);
  const int cpu_mode = json_get_int(line, "cpu_mode", -1);
  // With both switches given, geometry goes first and texture second; the reverse order would let
  // the geometry call undo the texture setting. With geometry alone, the texture setting in force
  // is written again.
  if (geometry != -1) {
    gte_geometry_correction_set(geometry != 0);
    // The geometry switch moves precise tracking; the texture setting is applied again after it.
    gpu_texture_correction_set(texture != -1 ? texture != 0 : gpu_texture_correction_enabled());
  } else if (texture != -1) {
    gpu_texture_correction_set(texture != 0);
  }
  if (cpu_mode != -1) pgxp_set_cpu_mode(cpu_mode != 0);
  // The tolerance is a fraction, which json_get_int cannot return, so it is parsed from the raw
  // line. Skipping blanks, quotes and colons accepts both "tolerance":0.5 and "tolerance":"0.5".
  if (const char *p = std::strstr(line, "\"tolerance\"")) {
    p += std::strlen("\"tolerance\"");
    while (*p == ' ' || *p == '"' || *p == ':') ++p;
    // strtod returns 0 for text that is not a number, so without this check a value such as null
    // would set the tolerance to 0. As it stands, such a value leaves the tolerance unchanged.
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') pgxp_set_tolerance((float)std::strtod(p, nullptr));
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"suppress\":%u,"
                        "\"active\":%d}",
                        id, pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(),
                        (uint32_t)pgxp_test_suppress_depth(), pgxp_test_active());
}

// ---- the widescreen engine ---------------------------------------------------------------------------

void handle_ws_aspect_cone_site(int id, const char *line) {
  uint32_t addr = 0;
  if (!debug_get_addr(line, "address", &addr)) return debug_server_send_error(id, "missing address");
  GpuWsConeSiteDebug s{};
  // Sites are looked up by physical address. Dropping the top three bits makes the machine's
  // mirrors equal: 0x80012340 and 0xA0012340 both become 0x00012340.
  if (!gpu_ws_get_aspect_cone_site_debug(addr & 0x1FFFFFFFu, &s))
    return debug_server_send_error(id, "aspect-cone site not configured");
  // The address is given back in its 0x80000000 form whichever mirror was asked for. The counters
  // have no names in the struct; their index order is the order of the keys here, from calls at 0
  // to queue_reject at 7.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                        "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                        "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                        id, s.address | 0x80000000u, (unsigned long long)s.counters[0],
                        (unsigned long long)s.counters[1], (unsigned long long)s.counters[2],
                        (unsigned long long)s.counters[3], (unsigned long long)s.counters[4],
                        (unsigned long long)s.counters[5], (unsigned long long)s.counters[6],
                        (unsigned long long)s.counters[7]);
}

void handle_ws_margin(int id, const char *line) {
  // The default is -2 because -1 is a valid request, the one that clears the override. Anything
  // below -1 is treated as missing.
  const int value = json_get_int(line, "value", -2);
  if (value < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
  gpu_ws_set_margin_override(value);
  // Read after the override is set, so the reply shows the margins that result from it and not
  // only the number sent.
  GpuWsDebugInfo w{};
  gpu_ws_get_debug(&w);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                        id, value, w.x_margin, w.activation_margin, w.active);
}

void handle_ws_hud_mode(int id, const char *line) {
  const int tag_rects = json_get_int(line, "tag_rects", -1);
  if (tag_rects < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
  // The reply reports what the setter returned, reduced to 0 or 1, and not the value that was
  // asked for.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id,
                        gpu_ws_set_nw_hud_tag_rects(tag_rects) ? 1 : 0);
}

void handle_ws_aspect(int id, const char *line) {
  const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
  if (num <= 0 || den <= 0) return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
  // The short circuit matters: if num is out of range, den is not checked, so one bad request does
  // not run both checks. No error is sent from here when either fails.
  if (!debug_arg_in_range(id, "num", num, 1, 65535) || !debug_arg_in_range(id, "den", den, 1, 65535)) return;
  gte_set_display_aspect(num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_ws_nw(int id, const char *line) {
  const int on = json_get_int(line, "on", -1);
  if (on != -1) psx_services.psx_ws_set_native_wide(on);
  GpuWsDebugInfo w{};
  gpu_ws_get_debug(&w);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d}", id,
                        psx_services.psx_ws_get_native_wide(), w.mode, w.nw_extra);
}

// {"id":N,"ok":true, then the fragment in the room left up to 4 bytes before the end, then }.
void send_fragment(int id, size_t size, int32_t (*writer)(char *, int32_t)) {
  char *buf = (char *)std::malloc(size);
  if (!buf) return debug_server_send_error(id, "alloc failed");
  int p = std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,", id);
  // The writer gets what is left after the prefix, less 4 bytes kept for the closing brace and
  // terminator. With size 65536 and a one-digit id the prefix is 18 characters, so the room is
  // 65514.
  const int32_t n = writer(buf + p, (int32_t)(size - 4 - (size_t)p));
  // The writer may return more than the room it was given, as snprintf does when it cuts its text,
  // so the step forward is limited to room - 1. In the same example a return of 70000 moves p to
  // 65531, and the brace and terminator land at 65531 and 65532, inside the buffer.
  if (n > 0) p += n < (int32_t)(size - 4 - (size_t)p) ? n : (int32_t)(size - 5 - (size_t)p);
  buf[p] = '}';
  buf[p + 1] = '\0';
  debug_server_send_line(buf);
  std::free(buf);
}

void handle_ws_backdrop_ring(int id, const char *) { send_fragment(id, 65536, psx_ws_backdrop_ring_json); }
void handle_ws_ui_groups(int id, const char *) { send_fragment(id, 524288, psx_ws_ui_groups_json); }

void handle_ws_backdrop_margin(int id, const char *line) {
  const int m = json_get_int(line, "m", kAbsent);
  // The variable is left alone unless m was given, so a bare command just reports the margin and
  // the mode its sign selects.
  if (m != kAbsent) g_ws_bd_margin = m;
  const int v = g_ws_bd_margin;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v,
                        v < 0 ? "whole-row" : v > 0 ? "widen-cols" : "off");
}

void handle_ws_backdrop_stretch(int id, const char *line) {
  const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
  const int thresh = json_get_int(line, "thresh", -1), mode = json_get_int(line, "mode", -1);
  // Each setting changes only when its value is 0 or more, so negative numbers cannot be set and a
  // bare command is a query. The dbg group in the reply is read-only state of the renderer.
  if (on >= 0) g_ws_bd_stretch_on = on;
  if (pct >= 0) g_ws_bd_stretch_pct = pct;
  if (thresh >= 0) glr::s_ws_bd_phase_thresh = thresh;
  if (mode >= 0) glr::s_ws_bd_phase_mode = mode;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                        "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                        "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, glr::s_ws_bd_phase_thresh,
                        glr::s_ws_bd_phase_mode, (int32_t)glr::s_bdg_applied, (int32_t)glr::s_bdg_prims,
                        (int32_t)glr::s_wide_cur, glr::s_wide_cur_base, glr::s_wide_w, glr::s_wide_off,
                        g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void handle_ws_dbg_stretch(int id, const char *line) {
  const int mode = json_get_int(line, "mode", -1), pct = json_get_int(line, "pct", -1);
  uint32_t v = 0;
  if (mode >= 0) {
    // Choosing a mode also switches the stretch on and sets the phase mode to 1. Both are shared
    // with ws_backdrop_stretch, so this replaces what that command set, and it takes that command
    // to switch the stretch off again.
    g_dbg_mode = mode;
    g_ws_bd_stretch_on = 1;
    glr::s_ws_bd_phase_mode = 1;
  }
  if (pct >= 0) g_ws_bd_stretch_pct = pct;
  // The range is kept as physical addresses, so 0x80100000 is stored as 0x00100000; the CLUT value
  // keeps its low 16 bits. A key left out keeps its earlier value, which lets lo and hi be moved
  // one at a time.
  if (debug_get_addr(line, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
  if (debug_get_addr(line, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
  if (debug_get_addr(line, "clut", &v)) g_dbg_clut = v & 0xFFFFu;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                        "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi,
                        g_dbg_clut & 0xFFFFu, (int32_t)g_dbg_match_n, (int32_t)g_dbg_match_tagged,
                        (int32_t)glr::s_bdg_applied);
}

void handle_ws_far_threshold(int id, const char *line) {
  const int t = json_get_int(line, "t", kAbsent);
  // Any number but the sentinel is passed on, negative ones included. The statistics are fetched
  // afterwards, so the reply helps to choose the next threshold.
  if (t != kAbsent) gte_ws_set_far_threshold(t);
  int32_t mn = 0, mx = 0;
  uint32_t n = 0, far = 0;
  gte_ws_get_sz_stats(&mn, &mx, &n, &far);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                        id, gte_ws_get_far_threshold(), mn, mx, n, far);
}

void handle_ws_dome(int id, const char *line) {
  // There is no query form here, unlike in the neighbouring commands: a key left out takes its
  // default, so a bare command switches the expansion on at 16/9.
  const int on = json_get_int(line, "on", 1), num = json_get_int(line, "num", 16), den = json_get_int(line, "den", 9);
  gte_ws_set_dome_expand(on, num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on ? 1 : 0, num, den);
}

void handle_ws_dome_probe(int id, const char *line) {
  const int on = json_get_int(line, "on", -1), thr = json_get_int(line, "thr", -1);
  // Without "on" the probe keeps its state and the command just dumps it. The threshold is passed
  // only along with "on", as -1 when it was not given.
  if (on >= 0) gte_dome_probe(on, thr);
  uint32_t ra[48] = {}, cnt[48] = {};
  int32_t msz[48] = {};
  // The last argument is the capacity of the three arrays and must stay equal to their length.
  const int32_t n = gte_dome_probe_dump(ra, cnt, msz, 48);
  // Largest count first; equal counts keep the probe's order.
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i; j > 0 && cnt[j] > cnt[j - 1]; --j) {
      // The three arrays are one table split by column, so each swap must move all of them, or
      // counts would end up beside the wrong return address.
      std::swap(ra[j], ra[j - 1]);
      std::swap(cnt[j], cnt[j - 1]);
      std::swap(msz[j], msz[j - 1]);
    }
  // Enough for a full table: 48 entries of at most about 56 characters come to 2688.
  Buf o(4096);
  if (!o.ok()) return debug_server_send_error(id, "alloc failed");
  o.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
  for (int32_t i = 0; i < n && o.len < 4016; ++i)
    o.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", sep(i == 0), ra[i], cnt[i], msz[i]);
  o.add("]}");
  debug_server_send_line(o.b);
}

void handle_ws_census(int id, const char *line) {
  char action[16];
  // The two action words return early. A missing or different action falls through to the dump,
  // which then needs start and end.
  const bool has_action = json_get_str(line, "action", action, sizeof action) != nullptr;
  if (has_action && std::strcmp(action, "on") == 0) {
    gpu_ws_census_set(1);
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":1,\"seq\":%llu}", id,
                                 (unsigned long long)gpu_ws_census_seq());
  }
  if (has_action && std::strcmp(action, "off") == 0) {
    gpu_ws_census_set(0);
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":0,\"seq\":%llu}", id,
                                 (unsigned long long)gpu_ws_census_seq());
  }
  const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
  if (start == -1 || end == -1) return debug_server_send_error(id, "missing start/end (or action on|off)");
  // Read past the 255 characters a name may have, so that a longer one is refused, not cut.
  char out[512] = "psx_census.csv";
  // The default name stays in place when the request has no "out".
  json_get_str(line, "out", out, sizeof out);
  // A bare file name only: the dump never leaves its folder.
  const int rows = debug_file_name_ok(out) ? gpu_ws_census_dump((uint32_t)start, (uint32_t)end, out) : -1;
  // A refused name and a file that could not be written both arrive here as a negative count, so
  // the one message covers both cases. A range without rows is not an error and reports 0.
  if (rows < 0) return debug_server_send_error(id, "census dump: cannot open file");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, out,
                        (unsigned long long)gpu_ws_census_seq());
}

void handle_zol6_freshfix(int id, const char *line) {
  const int on = json_get_int(line, "on", -1), validate = json_get_int(line, "validate", 0);
  if (on >= 0) gpu_ws_zol6_set_freshfix(on);
  int32_t total = 0, bad = -1;
  // The check runs only on request. Without it the reply shows a total of 0 and a bad value of -1,
  // which mean that nothing was checked.
  if (validate > 0) total = gpu_ws_zol6_validate(&bad);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%d,\"validate_total\":%d,"
                        "\"validate_bad\":%d}",
                        id, gpu_ws_zol6_freshfix_get(), gpu_ws_zol6_refill_cols(), total, bad);
}

// ---- MDEC and movies -------------------------------------------------------------------------------

const char *mdec_kind_name(uint32_t kind) {
  // The order is the event numbering, starting at 1: kind 5 is names[4], "decode_done". A new kind
  // needs its name in this position and the bound of 11 below raised with it.
  static const char *const names[] = {"reset",         "ctrl_write",  "cmd_begin",     "cmd_done",
                                      "decode_done",   "dma_in_start", "dma_in_end",   "dma_out_start",
                                      "dma_out_end",   "output_drained", "read_underflow"};
  return kind >= 1 && kind <= 11 ? names[kind - 1] : "unknown";
}

void handle_mdec_state(int id, const char *) {
  MdecDebugState s{};
  mdec_debug_get_state(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
      "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
      "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
      "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
      "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
      id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
      s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
      s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
      s.dma_in_words, s.dma_out_words, s.dma_read_underflows, (unsigned long long)mdec_debug_get_event_total());
}

void handle_mdec_trace(int id, const char *line) {
  const uint64_t total = mdec_debug_get_event_total();
  unsigned long long lo = 0, hi = 0;
  // The sequence numbers are 64-bit, so they are not read with json_get_int. A missing upper end,
  // or one past the newest event, becomes the total.
  if (!get_number_text(line, "seq_hi", &hi) || hi > total) hi = total;
  // By default the window is the last 256 events: a total of 1000 gives 744 to 1000. Below 256 it
  // starts at 0, which also avoids an unsigned subtraction that would wrap.
  if (!get_number_text(line, "seq_lo", &lo)) lo = total >= 256 ? total - 256 : 0;
  // Events older than this have left the ring; the lower end is raised to it, so a request for
  // lost events starts at the first one that can still exist.
  const uint64_t oldest = total >= MDEC_TRACE_ENTRIES ? total - MDEC_TRACE_ENTRIES : 0;
  if (lo < oldest) lo = oldest;
  const int count = clamp(json_get_int(line, "count", 256), 1, (int)MDEC_TRACE_ENTRIES);
  MdecTraceEntry *ev = (MdecTraceEntry *)std::malloc(sizeof(MdecTraceEntry) * (size_t)count);
  if (!ev) return debug_server_send_error(id, "oom");
  // After clipping, lo may be at or past hi, as with seq_lo 50 and seq_hi 40. That is answered
  // with an empty list and not an error.
  const uint32_t emitted = lo < hi ? mdec_debug_copy_events(lo, hi, ev, (uint32_t)count) : 0;
  const size_t limit = (size_t)emitted * 384;
  Buf o(limit + 256);
  if (!o.ok()) {
    std::free(ev);
    return debug_server_send_error(id, "oom");
  }
  // The bounds sent back are the clipped ones, so a client can compare them with its request to
  // see what was no longer available.
  o.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)oldest, lo, hi);
  // An entry starts only while the text is more than 128 characters under the limit. The longest
  // entry is about 313, so it ends no further than 185 past the limit, and the tail still fits in
  // the 256 spare bytes.
  for (uint32_t i = 0; i < emitted && o.len + 128 < limit; ++i) {
    const MdecTraceEntry &e = ev[i];
    o.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":%u,\"command\":\"0x%08X\",\"input_count\":%u,"
          "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
          "\"stop_reason\":%u,\"underruns\":%u}",
          sep(i == 0), (unsigned long long)e.seq, e.frame, mdec_kind_name(e.kind), e.value, e.command, e.input_count,
          e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason, e.underruns);
  }
  o.add("],\"emitted\":%u}", emitted);
  std::free(ev);
  debug_server_send_line(o.b);
}

void handle_mdec_trace_clear(int id, const char *) {
  mdec_debug_clear();
  ack(id);
}

void handle_fmv_state(int id, const char *) {
  int auto_skip = 0;
  uint32_t table = 0, movie = 0, hold = 0;
  const char *path = nullptr;
  psx_services.debug_get_fmv_config(&auto_skip, &table, &movie, &hold, &path);
  char esc[1024];
  // The path needs escaping because a Windows path has backslashes, which would make the JSON
  // invalid. A null path is sent as the text "(null)", as %s must not be given a null pointer.
  json_escape_string(esc, path ? path : "(null)");
  MdecDebugState s{};
  mdec_debug_get_state(&s);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
                        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
                        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
                        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
                        id, esc, auto_skip, (int)hold, table, movie, mdec_get_decode_count(), s.decode_macroblocks,
                        s.dma_out_words, cdrom_xa_stream_active(), (unsigned long long)cdrom_get_dataready_fires(),
                        (unsigned long long)g_cdrom_deliver_count, (unsigned)sio_get_pad_buttons());
}

}  // namespace

extern "C" {

// May be called again: the ring is allocated once and kept, while the counters restart. Old
// records stay in memory but cannot be listed, since a total of 0 makes none available. If the
// allocation gives null, gp1_dump answers with an error.
void debug_gpu_stores_init(void) {
  if (!s_gp1_trace) s_gp1_trace = (Gp1TraceRecord *)plat_mem_zeroed(sizeof(Gp1TraceRecord) * GP1_TRACE_SIZE);
  s_gp1_trace_head = 0;
  s_gp1_trace_seq = 0;
}

// Does nothing before the ring exists or when given a null record. The caller's record is copied,
// so it need not outlive the call.
void debug_test_append_gp1(const Gp1TraceRecord *r) {
  if (!s_gp1_trace || !r) return;
  Gp1TraceRecord &slot = s_gp1_trace[s_gp1_trace_head];
  slot = *r;
  // The ring's own number must be set after the copy, which would otherwise overwrite it with the
  // caller's seq.
  slot.seq = s_gp1_trace_seq++;
  // Moved on last, so the head names the next free slot again; from the final slot it returns to
  // 0.
  s_gp1_trace_head = (s_gp1_trace_head + 1) & (GP1_TRACE_SIZE - 1);
}

// The handlers have internal linkage, so this table is how the server reaches them: one without a
// row cannot be called. The null row must stay last, as the table carries no length.
const DebugCommand g_debug_gpu_commands[] = {
    {"gpu_state", handle_gpu_state},
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"gp1_dump", handle_gp1_dump},
    {"a0_history", handle_a0_history},
    {"c0_history", handle_c0_history},
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"vram_peek", handle_vram_peek},
    {"geom_correction", handle_geom_correction},
    {"pgxp", handle_pgxp},
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    {"ws_aspect", handle_ws_aspect},
    {"ws_nw", handle_ws_nw},
    {"ws_backdrop_ring", handle_ws_backdrop_ring},
    {"ws_ui_groups", handle_ws_ui_groups},
    {"ws_backdrop_margin", handle_ws_backdrop_margin},
    {"ws_backdrop_stretch", handle_ws_backdrop_stretch},
    {"ws_dbg_stretch", handle_ws_dbg_stretch},
    {"ws_far_threshold", handle_ws_far_threshold},
    {"ws_dome", handle_ws_dome},
    {"ws_dome_probe", handle_ws_dome_probe},
    {"ws_census", handle_ws_census},
    {"zol6_freshfix", handle_zol6_freshfix},
    {"mdec_state", handle_mdec_state},
    {"mdec_trace", handle_mdec_trace},
    {"mdec_trace_clear", handle_mdec_trace_clear},
    {"fmv_state", handle_fmv_state},
    {nullptr, nullptr},
};

}  // extern "C"
