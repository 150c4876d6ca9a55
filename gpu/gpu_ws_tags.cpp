// The widescreen engine's sprite tags (packets the game's sprite functions built, remembered for
// two frames), the backdrop classification of primitives and the backdrop bound hooks with their
// ring of decisions.
#include <cstdlib>

#include "core/diag_json.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"

namespace {

// Links drawing commands to what is known about their packets and decides which primitives count
// as backdrop. Sprite hooks store a packet address, frame and anchor in a small hash table, and
// later GP0 commands find that tag through their source address. The backdrop test combines tags
// with a per-frame phase that lasts until a Gouraud polygon is noted, unless the diagnostic filter
// replaces it. Separate hooks widen backdrop bounds or map backdrop x positions, and a ring keeps
// the latest decisions for inspection.
constexpr uint32_t kTagSlots = 4096;
constexpr uint32_t kTagProbes = 8;     // the home slot and the 7 after it
constexpr uint32_t kTagAddrMask = 0x1FFFFCu;
constexpr uint32_t kTagLife = 2;       // frames a tag is found after the one it was made in
constexpr uint32_t kRingSize = 512;

struct Tag {
  uint32_t packet; // guest address & 1FFFFCh; 0 empty
  uint32_t frame;
  int32_t anchor;
};
Tag s_tags[kTagSlots];

struct BackdropRingEntry {
  uint32_t frame, pc;
  int32_t o, fin;
  uint32_t base, dl;
  int32_t k, wc, ext, cam, cnt;
};
BackdropRingEntry s_bd_ring[kRingSize];
// Counts all entries ever noted; its low nine bits select the next slot to write.
uint32_t s_bd_ring_seq;

// A stamp that does not match an ordinary frame number, so the first call starts a new phase.
uint32_t s_bg_phase_frame = (uint32_t)-1;
int32_t s_bg_phase_over;
uint32_t s_bdg_src_frame = (uint32_t)-1;

// Uses the low 12 bits of the word address, so packets 16 KB apart, such as 10000h and 14000h,
// share a home slot and rely on probing.
uint32_t home_of(uint32_t packet) { return (packet >> 2) & (kTagSlots - 1); }

const Tag *find_tag(uint32_t packet) {
  const uint32_t now = ws_now();
  for (uint32_t k = 0; k < kTagProbes; ++k) {
    const Tag &t = s_tags[(home_of(packet) + k) & (kTagSlots - 1)];
    // Expired tags stay in the table and are skipped by age; a tag from frame 100 is found through
    // frame 102.
    if (t.packet == packet && now - t.frame <= kTagLife) return &t;
  }
  return nullptr;
}

// The tag of the current command: its packet's link header (the word before) or the word itself.
const Tag *current_tag() {
  if (ws_mode == 0) return nullptr;
  const uint32_t s = g_gpu.gp0_cmd_source_addr;
  if (s == GPU_NO_SOURCE) return nullptr;
  // Tags are keyed by packet address, normally the link header one word before the command, so
  // that address is tried first.
  if (const Tag *t = find_tag((s - 4u) & kTagAddrMask)) return t;
  return find_tag(s & kTagAddrMask);
}

uint32_t opcode() { return g_gpu.gp0_cmd_buf[0] >> 24; }
bool textured_polygon(uint32_t op) { return op >= 0x20 && op <= 0x3F && (op & 4u); }
// Among rectangles only the variable-size opcodes 64h-67h count as textured here.
bool textured(uint32_t op) { return textured_polygon(op) || (op >= 0x64 && op <= 0x67); }

void phase_new_frame(uint32_t now) {
  s_bg_phase_frame = now;
  s_bg_phase_over = 0;
}

bool diag_filter_matches(bool tagged) {
  const uint32_t op = opcode();
  // Segment bits are removed, so g_dbg_lo and g_dbg_hi are compared as physical addresses.
  const uint32_t src = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
  switch (g_dbg_mode) {
  case 1: return g_dbg_lo < g_dbg_hi && src >= g_dbg_lo && src <= g_dbg_hi;
  case 2: return textured(op) && (g_gpu.gp0_cmd_buf[2] >> 16) == (g_dbg_clut & 0xFFFFu);
  // In this mode g_dbg_clut holds a texture page, compared on its low nine bits.
  case 3: return textured(op) && ((g_gpu.gp0_cmd_buf[4] >> 16) & 0x1FFu) == (g_dbg_clut & 0x1FFu);
  case 4: return tagged;
  case 5: return textured(op) && !tagged;
  case 6: return textured(op);
  case 7: return true;
  case 8: return !textured(op);
  default: return false;
  }
}

} // namespace

extern "C" {

int32_t g_ws_bd_margin;
int32_t g_ws_bd_from_interp;
uint32_t g_ws_backdrop_lo;
uint32_t g_ws_backdrop_hi;
int32_t g_dbg_mode;
uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
uint64_t s_dbg_match_n, s_dbg_match_tagged;
uint32_t g_bdg_src_lo, g_bdg_src_hi;

void psx_ws_sprite_tag(CPUState *cpu) {
  // Register 4 holds the first argument, taken as the address of the packet.
  const uint32_t a = cpu->gpr[4] & kTagAddrMask;
  if (ws_mode == 0 || ws_anchor_addr == 0 || a == 0) return;
  // The anchor is read now, as a signed half-word, because guest memory may hold another value by
  // the time the packet is drawn.
  const int32_t anchor = (int32_t)(int16_t)(cpu->read32(ws_anchor_addr) & 0xFFFFu);
  const uint32_t now = ws_now(), home = home_of(a);
  Tag *slot = nullptr;
  for (uint32_t k = 0; k < kTagProbes && !slot; ++k) {
    Tag &t = s_tags[(home + k) & (kTagSlots - 1)];
    if (t.packet == 0 || t.packet == a) slot = &t;
  }
  if (!slot) {
    for (uint32_t k = 1; k < kTagProbes; ++k) {
      Tag &t = s_tags[(home + k) & (kTagSlots - 1)];
      // An age of 3 or more is one find_tag no longer accepts, so replacing that slot loses
      // nothing. If no slot qualifies, the home slot is overwritten even though its tag is live.
      if (now - t.frame >= 3) slot = &t;
    }
    if (!slot) slot = &s_tags[home];
  }
  *slot = Tag{a, now, anchor};
  ws_last_tag_stamp = now;
}

int32_t psx_ws_prim_is_tagged(void) { return current_tag() != nullptr; }

int32_t ws_tagged_anchor(int32_t *anchor) {
  // *anchor is written only when the result is 1.
  if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
  const Tag *t = current_tag();
  if (!t) return 0;
  *anchor = t->anchor;
  return 1;
}

// Returns 0 for no backdrop, 1 for backdrop and 2 for a textured polygon while
// ws_nw_textured_edges is set. The source range is updated first, so it also covers commands the
// filter rejects.
int32_t psx_ws_prim_in_backdrop(void) {
  const uint32_t now = ws_now(), s = g_gpu.gp0_cmd_source_addr;
  if (s != GPU_NO_SOURCE) {
    if (s_bdg_src_frame != now) {
      s_bdg_src_frame = now;
      // The frame's first command sets both ends, so a later address can extend only one of them.
      g_bdg_src_lo = g_bdg_src_hi = s;
    } else if (s < g_bdg_src_lo) {
      g_bdg_src_lo = s;
    } else if (s > g_bdg_src_hi) {
      g_bdg_src_hi = s;
    }
  }
  if (g_dbg_mode != 0) {
    const bool tagged = current_tag() != nullptr;
    if (!diag_filter_matches(tagged)) return 0;
    ++s_dbg_match_n;
    if (tagged) ++s_dbg_match_tagged;
    return 1;
  }
  if (ws_nw_textured_edges && textured_polygon(opcode())) return 2;
  if (s_bg_phase_frame != now) {
    phase_new_frame(now);
    if (ws_nw_phase_backdrop) return 1;
  }
  // With this setting each primitive before the phase ends is backdrop; without it, only tagged
  // ones are.
  if (ws_nw_phase_backdrop) return s_bg_phase_over ? 0 : 1;
  if (s_bg_phase_over) return 0;
  return current_tag() != nullptr;
}

void ws_bg_phase_note(uint32_t op) {
  const uint32_t now = ws_now();
  // The backdrop test performs the same restart, so either function may be the first one called in
  // a frame.
  if (s_bg_phase_frame != now) phase_new_frame(now);
  if (op >= 0x30 && op <= 0x3F) {
    s_bg_phase_over = 1;
    ws_last_3d_stamp = now;
  }
}

int32_t psx_ws_backdrop_preload(void) {
  return ws_auto_backdrop_on_cfg && ws_mode == 2 && !gpu_ws_present_native_43();
}

int32_t psx_ws_backdrop_value(int32_t value, int32_t is_upper, int32_t extent) {
  if (!psx_ws_backdrop_preload()) return value;
  const int32_t from_interp = g_ws_bd_from_interp;
  // The flag serves one call: it is read and cleared together, and when set this function adds no
  // ring entry.
  g_ws_bd_from_interp = 0;
  const int32_t m = g_ws_bd_margin;
  int32_t result = value;
  // A negative margin opens the bounds to 0 and 7FFFh. A margin of 8 turns a lower bound of 40
  // into 32 and an upper one into 48.
  if (m < 0) result = is_upper ? 0x7FFF : 0;
  else if (m > 0) result = is_upper ? value + m : value - m;
  if (from_interp) return result;
  psx_ws_backdrop_ring_note(0, is_upper ? 2 : 1, std::abs(extent), value, result, 0, 0, 0, 0, 0);
  return result;
}

int32_t psx_ws_backdrop_x(int32_t x) {
  x = (int32_t)(int16_t)(uint16_t)x;
  int32_t base = 0;
  // The layout call writes its outputs even when it returns 0, so base must be reset.
  if (!ws_local_viewport_layout(&base, nullptr, nullptr, nullptr)) base = 0;
  const int32_t w = ws_disp_w();
  if (ws_native_wide_active()) {
    const int32_t o = ws_nw_offset(), g = w / 2, h = x - base - g;
    // Stretches around the display centre: with width 320, offset 53 and base 0, x 0 becomes -53
    // and x 320 becomes 373.
    return base + g + ((w + 2 * o) * h + (h < 0 ? -g : g)) / w;
  }
  if (ws_xnum != ws_xden && !gpu_ws_present_native_43()) {
    const int32_t c = base + w / 2, d = x - c;
    // Projection widening needs the opposite, a squeeze toward the centre with halves rounded away
    // from zero.
    return c + (ws_xnum * d + (d < 0 ? -(ws_xden / 2) : ws_xden / 2)) / ws_xden;
  }
  return x;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int32_t k, int32_t wc, int32_t o, int32_t fin, int32_t ext, int32_t cam,
                               int32_t cnt, uint32_t base, uint32_t dl) {
  s_bd_ring[s_bd_ring_seq & (kRingSize - 1)] = BackdropRingEntry{ws_now(), pc, o, fin, base, dl, k, wc, ext, cam, cnt};
  ++s_bd_ring_seq;
}

int32_t psx_ws_backdrop_ring_json(char *buf, int32_t size) {
  DiagJson j(buf, size);
  const uint32_t n = s_bd_ring_seq < kRingSize ? s_bd_ring_seq : kRingSize;
  j.add("\"seq\":%u,\"n\":%d,\"ents\":[", s_bd_ring_seq, (int)n);
  // Writes the oldest entry first and stops when fewer than 200 characters remain. With a sequence
  // of 600, the oldest of the 512 entries is in slot 88.
  for (uint32_t i = 0; i < n && j.left() >= 200; ++i) {
    const BackdropRingEntry &e = s_bd_ring[(s_bd_ring_seq - n + i) & (kRingSize - 1)];
    j.add("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
          "\"base\":\"%08x\",\"dl\":\"%08x\"}",
          i ? "," : "", e.frame, e.pc, e.k, e.wc, (int)(int16_t)e.o, (int)(int16_t)e.fin, e.ext, e.cam, e.cnt, e.base,
          e.dl);
  }
  j.add("]");
  return j.n;
}

uint64_t g_dbg_match_n, g_dbg_match_tagged;

void psx_ws_dbg_gate_frame_snapshot(void) {
  // Publishes the matches counted since the previous call, then restarts the live counters.
  g_dbg_match_n = s_dbg_match_n;
  g_dbg_match_tagged = s_dbg_match_tagged;
  s_dbg_match_n = s_dbg_match_tagged = 0;
}

int32_t ws_backdrop_ring_entry(uint32_t back, uint32_t *frame, uint32_t *pc, int32_t *k, int32_t *o, int32_t *fin) {
  // Also rejects slots not yet written: after three notes, back 0 to 2 succeed and 3 fails.
  if (back >= kRingSize || back >= s_bd_ring_seq) return 0;
  const BackdropRingEntry &e = s_bd_ring[(s_bd_ring_seq - 1 - back) & (kRingSize - 1)];
  if (frame) *frame = e.frame;
  if (pc) *pc = e.pc;
  if (k) *k = e.k;
  if (o) *o = e.o;
  if (fin) *fin = e.fin;
  return 1;
}

} // extern "C"
