// GPU diagnostics: command counters, the GP0 packet ring, the transfer histories, the shaded-quad
// capture, the draw-offset statistics and the split-screen trace the widescreen engine reads.
#include "gpu/gpu_diag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/diag_context.h"
#include "core/env_switches.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_state.h"
#include "render/gpu_render_backend.h"

namespace {

// A CPU-to-VRAM transfer with the guest state at its start. data keeps the first four words while
// words goes on counting them all, and stack holds up to ten words read upwards from sp.
struct A0Record {
  uint16_t x, y, w, h;
  uint32_t data[4];
  uint32_t words;
  uint32_t func;
  uint32_t sp, ra, s1, s2;
  uint32_t a0, a1;
  uint32_t frame;
  uint32_t stack[10];
};

// A VRAM-to-CPU transfer. results counts every word read back, even after the four places in data
// are full.
struct C0Record {
  uint16_t x, y, w, h;
  uint32_t func;
  uint32_t sp, s1;
  uint32_t data[4];
  uint32_t results;
};

// Which halves were drawn in one frame, and the display size they were judged against. A w of 0
// means no drawing area qualified in that frame.
struct SplitFrame {
  uint8_t left, right;
  uint16_t w, h;
};

// The histories are not rings: they keep the first 128 and 32 transfers, then stop recording.
constexpr int kA0Max = 128, kC0Max = 32;

uint64_t s_nop, s_fill, s_draw, s_env, s_copy;
uint32_t s_opcode_count[256];

Gp0RingEntry *s_ring;
int32_t s_ring_on = -1; // -1: PSX_GP0_RING not read yet
// The next slot to write. s_ring_seq counts every packet recorded, so the smaller of it and the
// capacity is the number of valid entries.
uint32_t s_ring_head;
uint64_t s_ring_seq;
uint32_t s_last_copy_sp;

A0Record s_a0[kA0Max];
int32_t s_a0_count;
C0Record s_c0[kC0Max];
int32_t s_c0_count;
int32_t s_c0_slot = -1;

int32_t s_sq_count;
GpuShadedQuadCap s_sq_buf[GPU_SQ_CAP_MAX];

// The minimum starts high and the maximum low, so the frame's first offset replaces both.
int32_t s_doff_min_this = 0x7FFFFFFF, s_doff_max_this = (int32_t)0x80000001u, s_doff_cnt_this;
int32_t s_doff_min_last, s_doff_max_last, s_doff_cnt_last;

SplitFrame s_split_this, s_split_last;
// The display size the two ages belong to, taken from the last frame that had a qualifying drawing
// area.
uint16_t s_split_recent_w, s_split_recent_h;

// Dropping the top three bits makes the cached and uncached mirrors of an address compare alike.
inline bool in_ram(uint32_t addr) { return (addr & 0x1FFFFFFFu) < PSX_RAM_SIZE; }

// The mask wraps any address into RAM and aligns it down to a word, so callers cannot read outside
// the array.
inline uint32_t ram_word(uint32_t addr) {
  uint32_t v;
  std::memcpy(&v, g_psx_ram + (addr & PSX_RAM_MASK & ~3u), 4);
  return v;
}

inline bool code_range(uint32_t w) { return w >= 0x80010000u && w <= 0x8011FFFFu && (w & 3u) == 0; }

// MIPS primary opcode 3 is JAL; primary opcode 0 with function 9 is JALR.
inline bool is_call(uint32_t insn) { return (insn >> 26) == 3u || ((insn >> 26) == 0u && (insn & 0x3Fu) == 9u); }

// Up to 6 return addresses on the guest stack above sp: words whose instruction 8 bytes before is
// a call, or failing that words merely in the code range.
void scan_return_candidates(uint32_t sp, uint32_t out[6]) {
  // out is left as it was here, and unfilled places are not cleared either, so the caller zeroes
  // it first.
  if (!in_ram(sp))
    return;
  const uint32_t phys = sp & PSX_RAM_MASK & ~3u;
  // At most 256 words, fewer near the end of RAM, where ram_word would otherwise wrap round to
  // address 0.
  const uint32_t n = std::min<uint32_t>(256u, (PSX_RAM_SIZE - phys) / 4u);
  int found = 0;
  for (uint32_t i = 0; i < n && found < 6; ++i) {
    const uint32_t w = ram_word(phys + 4u * i);
    // A MIPS call returns past its delay slot, so a call at 0x80010100 leaves 0x80010108 on the
    // stack, and the instruction to test is 8 bytes before it.
    if (code_range(w) && is_call(ram_word(w - 8u)))
      out[found++] = w;
  }
  // The looser second pass runs only when the first found nothing, so one result never mixes the
  // two kinds.
  if (found != 0)
    return;
  for (uint32_t i = 0; i < n && found < 6; ++i) {
    const uint32_t w = ram_word(phys + 4u * i);
    if (code_range(w))
      out[found++] = w;
  }
}

// May be null; both transfer histories then leave their register fields zero.
inline const CPUState *guest() { return debug_cpu_ptr; }

} // namespace

extern "C" {

uint64_t gp0_write_count;
int32_t a0_capture_slot = -1;
int32_t sq_cap_armed;
uint8_t split_recent_left_age = 255;
uint8_t split_recent_right_age = 255;

void gpu_diag_count_opcode(uint8_t opcode) { ++s_opcode_count[opcode]; }

// Opcodes 03h to 1Fh, E0h and E7h upwards fall in no class, so the class counters can add up to
// less than the opcode counts.
void gpu_diag_count_class(uint8_t op) {
  if (op <= 0x01)
    ++s_nop;
  else if (op == 0x02)
    ++s_fill;
  else if (op >= 0x20 && op < 0x80)
    ++s_draw;
  else if (op >= 0x80 && op < 0xE0)
    ++s_copy;
  else if (op >= 0xE1 && op <= 0xE6)
    ++s_env;
}

void gp0_ring_record(const uint32_t *words, int32_t count) {
  // Off and not yet read share this branch, so a ring that is on skips it with one test.
  if (__builtin_expect(s_ring_on <= 0, 1)) {
    if (s_ring_on == 0)
      return;
    // The hook puts the switch back to unread, so the next packet after an environment reset reads
    // it again.
    psx_env_on_reset([] { s_ring_on = -1; });
    s_ring_on = psx_env_on(PSX_ENV_GP0_RING) ? 1 : 0;
    if (!s_ring_on)
      return;
  }
  // The ring takes 0x100000 entries of 104 bytes, 104 MiB, and is allocated only for the first
  // packet recorded while on. If that fails, the packet is dropped and the next one tries again.
  if (!s_ring) {
    s_ring = static_cast<Gp0RingEntry *>(std::calloc(GP0_RING_CAPACITY, sizeof(Gp0RingEntry)));
    if (!s_ring)
      return;
  }
  // nwords reports the packet's length, not how many words were kept: 20 words give nwords 20 with
  // 12 stored, and 300 give 255 with 12 stored. A count below 1 is taken as 1, so words must
  // always hold at least one word.
  int32_t n = count;
  uint8_t stored = (uint8_t)count;
  if (count > 255) {
    stored = 255;
    n = GP0_RING_MAX_WORDS;
  } else if (count < 1) {
    stored = 1;
    n = 1;
  }
  n = std::min<int32_t>(n, GP0_RING_MAX_WORDS);
  Gp0RingEntry &e = s_ring[s_ring_head];
  e.frame = (uint32_t)s_frame_count;
  e.seq = (uint32_t)s_ring_seq;
  e.src_addr = g_gpu.gp0_cmd_source_addr;
  e.store_pc = g_debug_last_store_pc;
  e.func = g_debug_current_func_addr;
  e.ra = debug_guest_ra();
  e.opcode = (uint8_t)(words[0] >> 24);
  e.nwords = stored;
  e.ot_rank = (int16_t)gp0_ot_rank;
  // The slot may hold an older packet, whose words and candidates would otherwise show behind a
  // shorter one.
  std::memset(e.words, 0, sizeof e.words);
  std::memcpy(e.words, words, (size_t)n * 4u);
  std::memset(e.ra_cand, 0, sizeof e.ra_cand);
  e.sp = 0;
  // Only the VRAM-to-VRAM copy 80h gets a stack scan; for other opcodes sp and ra_cand stay zero.
  if (e.opcode == 0x80) {
    e.sp = s_last_copy_sp = debug_guest_sp();
    scan_return_candidates(e.sp, e.ra_cand);
  }
  ++s_ring_seq;
  // The mask wraps the head only because the capacity is a power of two: 0xFFFFF + 1 becomes 0.
  s_ring_head = (s_ring_head + 1u) & (GP0_RING_CAPACITY - 1u);
}

void gpu_diag_note_draw_offset_y(int32_t y) {
  s_doff_min_this = std::min(s_doff_min_this, y);
  s_doff_max_this = std::max(s_doff_max_this, y);
  ++s_doff_cnt_this;
}

void gpu_diag_a0_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Closed before the capacity test, so that with a full history the new transfer's words are not
  // added to the previous record.
  a0_capture_slot = -1;
  if (s_a0_count >= kA0Max)
    return;
  A0Record &r = s_a0[s_a0_count];
  r = A0Record{};
  r.x = (uint16_t)x, r.y = (uint16_t)y, r.w = (uint16_t)w, r.h = (uint16_t)h;
  r.func = g_debug_current_func_addr;
  r.frame = (uint32_t)s_frame_count;
  if (const CPUState *c = guest()) {
    r.sp = c->gpr[29], r.ra = c->gpr[31], r.s1 = c->gpr[17], r.s2 = c->gpr[18];
    r.a0 = c->gpr[4], r.a1 = c->gpr[5];
    if (in_ram(r.sp)) {
      const uint32_t phys = r.sp & PSX_RAM_MASK & ~3u;
      const uint32_t n = std::min<uint32_t>(10u, (PSX_RAM_SIZE - phys) / 4u);
      for (uint32_t i = 0; i < n; ++i)
        r.stack[i] = ram_word(phys + 4u * i);
    }
  }
  a0_capture_slot = s_a0_count++;
}

// Indexes without a check: the caller must first see that a0_capture_slot is not negative.
void gpu_diag_a0_word(uint32_t word) {
  A0Record &r = s_a0[a0_capture_slot];
  if (r.words < 4)
    r.data[r.words] = word;
  ++r.words;
  // With two words remaining the record stays open; at one, or once the GP0 state has moved on, it
  // closes.
  if (g_gpu.gp0_state != GP0_CPU_TO_VRAM || g_gpu.vram_write_remaining <= 1)
    a0_capture_slot = -1; // the transfer's last word
}

void gpu_diag_c0_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  s_c0_slot = -1;
  if (s_c0_count >= kC0Max)
    return;
  C0Record &r = s_c0[s_c0_count];
  r = C0Record{};
  r.x = (uint16_t)x, r.y = (uint16_t)y, r.w = (uint16_t)w, r.h = (uint16_t)h;
  r.func = g_debug_current_func_addr;
  if (const CPUState *c = guest())
    r.sp = c->gpr[29], r.s1 = c->gpr[17];
  s_c0_slot = s_c0_count++;
}

// Unlike gpu_diag_a0_word, this tests the slot itself, so it may be called for results that have
// no record.
void gpu_diag_c0_result(uint32_t value, int32_t ended) {
  if (s_c0_slot < 0)
    return;
  C0Record &r = s_c0[s_c0_slot];
  if (r.results < 4)
    r.data[r.results] = value;
  ++r.results;
  if (ended)
    s_c0_slot = -1;
}

// Quads past the 32nd are dropped until the capture is armed again. The top byte of each colour is
// masked off.
void gpu_diag_shaded_quad(const int32_t x[4], const int32_t y[4], const uint32_t color[4]) {
  if (!sq_cap_armed || s_sq_count >= GPU_SQ_CAP_MAX)
    return;
  GpuShadedQuadCap &q = s_sq_buf[s_sq_count++];
  for (int i = 0; i < 4; ++i)
    q.x[i] = x[i], q.y[i] = y[i], q.color[i] = color[i] & 0xFFFFFFu;
}

void split_trace_note_draw_area(void) {
  const GpuState &g = g_gpu;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  // The unclamped width decides whether the display is wide enough to split.
  uint32_t v = d.width;
  // The same sum as gpu_get_display_info without its limits of 4 and 640. A range of 2560 clocks
  // at divider 8 gives 320, plus 2 is 322, rounded down to a multiple of 4 is 320.
  if (g.h_display_x1 < g.h_display_x2) {
    static constexpr uint32_t kDivider[4] = {10u, 8u, 5u, 4u};
    const uint32_t divider = g.hres2 ? 7u : kDivider[g.hres1 & 3u];
    v = ((g.h_display_x2 - g.h_display_x1) / divider + 2u) & ~3u;
  }
  const uint32_t w = d.width, h = d.height, h512 = std::min<uint32_t>(h, 512u);
  // Skips 24-bit, narrow, low or blanked displays, those running past the 1024 by 512 VRAM, and
  // empty drawing areas. The frame's flags stay as they were.
  if (g.display_depth || v < 256 || h <= 127 || g.display_disabled || g.display_area_x + w > 1024 ||
      g.display_area_y + h512 > 512 || g.draw_area_left >= g.draw_area_right ||
      g.draw_area_top >= g.draw_area_bottom)
    return;
  SplitFrame &s = s_split_this;
  // Halves seen at another display size in the same frame do not count for the new one.
  if ((s.w != 0 && s.w != w) || s.h != h512)
    s.left = s.right = 0;
  s.w = (uint16_t)w;
  s.h = (uint16_t)h512;
  // The tolerance in pixels around the edges and the middle: 10 for a width of 320, and 8 when v
  // is below 288.
  const int32_t t = v >= 288 ? (int32_t)w / 32 : 8;
  const int32_t x = (int32_t)g.display_area_x, m = x + (int32_t)w / 2;
  const int32_t l = (int32_t)g.draw_area_left, r = (int32_t)g.draw_area_right;
  // With the display at x 0 and width 320, t is 10 and m is 160. An area from 0 to 159 marks the
  // left half and one from 160 to 319 the right, while a full-width area from 0 to 319 marks
  // neither.
  if (l <= x + t && r >= m - t - 1 && r <= m + t - 1)
    s.left = 1;
  if (l >= m - t && l <= m + t && r >= x + (int32_t)w - t - 1)
    s.right = 1;
}

void gpu_diag_vblank(void) {
  // A frame that set no draw offset keeps the previous statistics instead of publishing the start
  // values.
  if (s_doff_cnt_this != 0) {
    s_doff_min_last = s_doff_min_this, s_doff_max_last = s_doff_max_this, s_doff_cnt_last = s_doff_cnt_this;
    s_doff_min_this = 0x7FFFFFFF, s_doff_max_this = (int32_t)0x80000001u, s_doff_cnt_this = 0;
  }
  s_split_last = s_split_this;
  // A new size makes the old ages meaningless, so they are dropped before this frame's halves are
  // applied. A frame with w 0 is no size change; it only ages both halves.
  if (s_split_this.w != 0 && (s_split_this.w != s_split_recent_w || s_split_this.h != s_split_recent_h)) {
    split_recent_left_age = split_recent_right_age = 255;
    s_split_recent_w = s_split_this.w;
    s_split_recent_h = s_split_this.h;
  }
  // Stops at 255, since wrapping to 0 would make a long unseen half look freshly drawn.
  const auto age = [](uint8_t &a, uint8_t seen) {
    if (seen)
      a = 0;
    else if (a < 255)
      ++a;
  };
  age(split_recent_left_age, s_split_this.left);
  age(split_recent_right_age, s_split_this.right);
  s_split_this = SplitFrame{};
}

// Ages of 255 keep the split inactive until both halves have been seen again.
void gpu_diag_reset_split_trace(void) {
  s_split_this = s_split_last = SplitFrame{};
  s_split_recent_w = s_split_recent_h = 0;
  split_recent_left_age = split_recent_right_age = 255;
}

// ---- readers ------------------------------------------------------------------------------

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy) {
  if (nop) *nop = s_nop;
  if (fill) *fill = s_fill;
  if (draw) *draw = s_draw;
  if (env) *env = s_env;
  if (copy) *copy = s_copy;
}

uint32_t gpu_get_opcode_count(uint32_t opcode) { return s_opcode_count[opcode & 0xFFu]; }
uint64_t gpu_gp0_ring_total(void) { return s_ring_seq; }
// Stores 0 or 1, never -1, so the environment switch is not consulted for the next packet. Turning
// the ring off keeps its entries readable.
int32_t gpu_gp0_ring_set(int32_t on) { return s_ring_on = on != 0; }
uint32_t gpu_gp0_ring_capacity(void) { return GP0_RING_CAPACITY; }
uint32_t gpu_gp0_ring_max_words(void) { return GP0_RING_MAX_WORDS; }

// Copies matches from oldest to newest and stops at count, so a frame with more packets loses its
// latest ones.
int32_t gpu_gp0_ring_dump_frame(uint32_t frame, Gp0RingEntry *items, int32_t count) {
  if (!s_ring || count <= 0 || !items)
    return 0;
  const uint64_t n = std::min<uint64_t>(s_ring_seq, GP0_RING_CAPACITY);
  // Before the ring first fills, n equals the head and this gives slot 0; afterwards n is the
  // capacity and this gives the head, which is the oldest entry.
  const uint32_t first = (uint32_t)((s_ring_head + GP0_RING_CAPACITY - n) & (GP0_RING_CAPACITY - 1u));
  int32_t got = 0;
  for (uint64_t i = 0; i < n && got < count; ++i) {
    const Gp0RingEntry &e = s_ring[(first + i) & (GP0_RING_CAPACITY - 1u)];
    if (e.frame == frame)
      items[got++] = e;
  }
  return got;
}

// Both results are 0 when nothing has been recorded, the same as for a ring holding only frame 0.
void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest) {
  uint32_t o = 0, nw = 0;
  if (s_ring && s_ring_seq) {
    const uint64_t n = std::min<uint64_t>(s_ring_seq, GP0_RING_CAPACITY);
    o = s_ring[(s_ring_head + GP0_RING_CAPACITY - n) & (GP0_RING_CAPACITY - 1u)].frame;
    nw = s_ring[(s_ring_head + GP0_RING_CAPACITY - 1u) & (GP0_RING_CAPACITY - 1u)].frame;
  }
  if (oldest) *oldest = o;
  if (newest) *newest = nw;
}

int32_t gpu_get_a0_count(void) { return s_a0_count; }
int32_t gpu_get_c0_count(void) { return s_c0_count; }

// Index 0 is the earliest transfer. An index out of range returns 0 and leaves the outputs
// untouched, as in the other history readers.
int32_t gpu_get_a0_history(int32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *d0,
                           uint32_t *d1, uint32_t *words) {
  if (i < 0 || i >= s_a0_count)
    return 0;
  const A0Record &r = s_a0[i];
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.w;
  if (h) *h = r.h;
  if (d0) *d0 = r.data[0];
  if (d1) *d1 = r.data[1];
  if (words) *words = r.words;
  return 1;
}

int32_t gpu_get_a0_extra(int32_t i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *s1,
                         uint32_t stack[10]) {
  if (i < 0 || i >= s_a0_count)
    return 0;
  const A0Record &r = s_a0[i];
  if (func) *func = r.func;
  if (sp) *sp = r.sp;
  if (ra) *ra = r.ra;
  if (s1) *s1 = r.s1;
  if (stack) std::memcpy(stack, r.stack, sizeof r.stack);
  return 1;
}

int32_t gpu_get_a0_src(int32_t i, uint32_t *s2, uint32_t *a0, uint32_t *a1, uint32_t *frame) {
  if (i < 0 || i >= s_a0_count)
    return 0;
  const A0Record &r = s_a0[i];
  if (s2) *s2 = r.s2;
  if (a0) *a0 = r.a0;
  if (a1) *a1 = r.a1;
  if (frame) *frame = r.frame;
  return 1;
}

int32_t gpu_get_c0_history(int32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *func,
                           uint32_t *sp, uint32_t *s1, uint32_t *r0, uint32_t *r1, uint32_t *results) {
  if (i < 0 || i >= s_c0_count)
    return 0;
  const C0Record &r = s_c0[i];
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.w;
  if (h) *h = r.h;
  if (func) *func = r.func;
  if (sp) *sp = r.sp;
  if (s1) *s1 = r.s1;
  if (r0) *r0 = r.data[0];
  if (r1) *r1 = r.data[1];
  if (results) *results = r.results;
  return 1;
}

// Arming again discards the quads captured before.
void gpu_arm_shaded_quad_capture(void) {
  sq_cap_armed = 1;
  s_sq_count = 0;
}

// Disarms even when out is null. The quads stay until the next arming, so a caller may ask for the
// count first and copy them with a second call; out needs room for up to GPU_SQ_CAP_MAX entries.
int32_t gpu_get_shaded_quad_capture(GpuShadedQuadCap *out) {
  sq_cap_armed = 0;
  if (out)
    std::memcpy(out, s_sq_buf, sizeof(GpuShadedQuadCap) * (size_t)s_sq_count);
  return s_sq_count;
}

void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *hres1,
                        uint32_t *hres2) {
  const GpuState &g = g_gpu;
  if (x1) *x1 = g.h_display_x1;
  if (x2) *x2 = g.h_display_x2;
  if (y1) *y1 = g.v_display_y1;
  if (y2) *y2 = g.v_display_y2;
  if (hres1) *hres1 = g.hres1;
  if (hres2) *hres2 = g.hres2;
}

void gpu_get_draw_area(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom, int32_t *off_x,
                       int32_t *off_y) {
  const GpuState &g = g_gpu;
  if (left) *left = (int32_t)g.draw_area_left;
  if (top) *top = (int32_t)g.draw_area_top;
  if (right) *right = (int32_t)g.draw_area_right;
  if (bottom) *bottom = (int32_t)g.draw_area_bottom;
  if (off_x) *off_x = g.draw_offset_x;
  if (off_y) *off_y = g.draw_offset_y;
}

// Outside VRAM the result is 0, which a real pixel can also be.
uint16_t gpu_vram_peek(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= (int32_t)GPU_VRAM_W || y >= (int32_t)GPU_VRAM_H)
    return 0;
  return gr_vram_read(x, y);
}

uint16_t *gpu_get_vram_ptr(void) { return gpu_get_vram(); }
uint32_t gpu_get_vram_bytes(void) { return GPU_VRAM_PIXELS * 2u; }

void gpu_get_draw_offset_stats(int32_t *min, int32_t *max, int32_t *count) {
  if (min) *min = s_doff_min_last;
  if (max) *max = s_doff_max_last;
  if (count) *count = s_doff_cnt_last;
}

void gpu_vertical_split_debug(int32_t *active, int32_t *left_age, int32_t *right_age) {
  // Both halves need not be drawn in the same frame: a game that alternates them has ages of 0 and
  // 1 and still counts as split. This is the same limit as in
  // gpu_last_frame_vertical_split_screen, so change them together.
  if (active) *active = split_recent_left_age < 9 && split_recent_right_age < 9;
  if (left_age) *left_age = split_recent_left_age;
  if (right_age) *right_age = split_recent_right_age;
}

int32_t gpu_last_frame_vertical_split_screen(void) {
  return split_recent_left_age <= 8 && split_recent_right_age <= 8;
}

} // extern "C"
