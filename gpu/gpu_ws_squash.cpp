// The automatic UI squash: a pre-pass over the ordering table DMA channel 2 is about to send
// collects the axis-aligned textured rectangles and quads of its last-drawn slot, groups
// neighbours and anchors each group at a screen third; the GP0 executors then squeeze the listed
// elements toward their anchors. Also the exclusion of single packets and the ordering-table rank.
#include <algorithm>
#include <new>

#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"

namespace {

// Finds the flat interface elements in a GPU command list before it is drawn, then narrows each
// one toward a fixed point to offset the widened projection. The pre-pass walks the list, copies
// acceptable boxes into ws_ui_prepass, keeps those of the highest rank, groups them and gives each
// entry an absolute anchor. When a command executes, the transform calls find its entry by masked
// source address and squeeze its x values. The pre-pass must therefore run before the commands do,
// and its entries stay valid until the next pre-pass or the setter clears them.
constexpr uint32_t kListEnd = 0xFFFFFFu;
constexpr uint32_t kNodeBudget = 262145u;
// Reduces an address to a word offset within 2 MB, so 80012340h and 00012340h name the same
// packet.
constexpr uint32_t kPacketMask = 0x1FFFFCu;
// Enough for a shaded textured quad, four vertices of three words each.
constexpr int32_t kCmdWords = 12;
constexpr uint32_t kDenseCount = 32;
constexpr uint16_t kNoRank = 0xFFFFu;

constexpr uint32_t kExclSlots = 4096;
constexpr uint32_t kExclProbes = 8;
constexpr uint32_t kExclLife = 2; // frames after the one the exclusion was made in

struct Exclusion {
  uint32_t packet; // & 1FFFFCh; 0 empty
  uint32_t frame;
};
Exclusion s_excl[kExclSlots];

uint32_t excl_home(uint32_t packet) { return (packet >> 2) & (kExclSlots - 1); }

// The age is an unsigned difference, so an exclusion made in frame 100 holds through frame 102 and
// the test survives a wrap of the frame counter. Address 0 marks an empty slot and therefore never
// matches.
bool excluded(uint32_t addr) {
  const uint32_t p = addr & kPacketMask;
  if (p == 0) return false;
  const uint32_t now = ws_now();
  for (uint32_t k = 0; k < kExclProbes; ++k) {
    const Exclusion &e = s_excl[(excl_home(p) + k) & (kExclSlots - 1)];
    if (e.packet == p && now - e.frame <= kExclLife) return true;
  }
  return false;
}

// The packet at addr or the command right after its link header.
bool command_excluded(uint32_t addr) { return excluded(addr) || excluded(addr - 4u); }

// Vertex coordinates are 11-bit signed values: 7FFh becomes -1 and 400h becomes -1024. Higher bits
// are discarded, so callers may pass the whole word.
int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

int32_t display_height() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.height ? (int32_t)info.height : 240;
}

// The screen the squash measures against: the viewport's x, the display width and height.
struct Screen {
  int32_t vx, dw, dh;
};
Screen screen() { return Screen{ws_disp_x(), ws_disp_w(), display_height()}; }

// A box the squash leaves alone: it covers the whole display, or is wider than half the display
// and taller than a quarter of it.
bool box_too_big(const Screen &sc, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (x <= sc.vx && x + w >= sc.vx + sc.dw && y <= 0 && y + h >= sc.dh) return true;
  // Both limits must be exceeded: on a 320x240 display a 300x40 bar still qualifies for the
  // squash, while a 200x100 panel is left alone.
  return 2 * w > sc.dw && 4 * h > sc.dh;
}

bool squash_frame() { return ws_auto_ui_squash && ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

// Scales the distance from the anchor and rounds halves away from zero, so both sides of the
// anchor move alike. At 3:4 a distance of 10 gives (30 + 2) / 4 = 8 and -10 gives -8; without the
// sign test the latter would be -7.
int32_t squeeze(int32_t x, int32_t a) {
  const int32_t d = x - a;
  return a + (ws_xnum * d + (d < 0 ? -(ws_xden / 2) : ws_xden / 2)) / ws_xden;
}
// The floor of 1 keeps a very thin element from vanishing.
int32_t squeeze_width(int32_t w) { return std::max(1, (ws_xnum * w + ws_xden / 2) / ws_xden); }

// The list entry of the current command; null when it has none.
const WsUiEntry *current_entry() {
  const uint32_t s = g_gpu.gp0_cmd_source_addr;
  if (s == GPU_NO_SOURCE) return nullptr;
  // Entries store the masked address, so the source must be masked the same way before comparing.
  const uint32_t src = s & kPacketMask;
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
    if (ws_ui_prepass[i].src == src) return &ws_ui_prepass[i];
  return nullptr;
}

// Hashes the row band, the texture page (quads only, since rectangle commands carry none) and the
// upper half of the CLUT word, so pieces of one label tend to share a key.
uint32_t group_key(int32_t y, int32_t h, uint32_t page_word, uint32_t clut_word, bool quad) {
  const int32_t v = y + h / 2;
  // Bands are 24 lines high, measured at the vertical centre: y 50 with height 16 gives 58 / 24 =
  // 2 and band 16. Centres above the screen fall into band 0.
  const uint32_t band = v < 0 ? 0u : (uint32_t)((v / 24) * 8) & 0xFFu;
  const uint32_t t = quad ? ((page_word >> 16) << 11) & 0xFF800u : 0u;
  const uint32_t x = band ^ t ^ ((clut_word >> 16) * 0x9E3779B1u);
  const uint32_t kind = quad ? 1u : 2u;
  // x ^ kind is 0 only when x equals kind; that case is mapped to 1 so a key is never 0.
  return x == kind ? 1u : x ^ kind;
}

// The values index ws_ui_reject, so their order and number must match that array.
enum Reject { kOpcode, kNotAxis, kExcluded, kDegenerate, kTooBig, kCap, kRank };

// Classifies one command of up to 12 words at guest address addr; appends it when accepted.
void collect(const Screen &sc, const uint32_t *w, uint32_t addr, uint16_t rank) {
  // Tested first because the append below does not check the array bound; once the list is full,
  // every further command counts as kCap whatever its type.
  if (ws_ui_prepass_count > 2047) {
    ++ws_ui_reject[kCap];
    return;
  }
  if (ws_mode != 0 && command_excluded(addr)) {
    ++ws_ui_reject[kExcluded];
    return;
  }
  const uint8_t op = (uint8_t)(w[0] >> 24);
  int32_t x, y, bw, bh;
  uint32_t page_word = 0;
  const bool quad = op >= 0x20 && op < 0x40;
  if (quad) {
    // Bit 3 selects four vertices and bit 2 texturing; triangles and untextured quads are dropped
    // here.
    if ((op & 0x0Cu) != 0x0Cu) {
      ++ws_ui_reject[kOpcode];
      return;
    }
    const bool shaded = (op & 0x10u) != 0;
    // A shaded polygon has a colour word before each later vertex, so the positions are in words
    // 1, 4, 7, 10 instead of 1, 3, 5, 7.
    const int32_t stride = shaded ? 3 : 2;
    int32_t xs[4], ys[4];
    for (int32_t k = 0; k < 4; ++k) {
      xs[k] = sext11(w[1 + k * stride]);
      ys[k] = sext11(w[1 + k * stride] >> 16);
    }
    if (!ws_axis_aligned_quad(xs, ys)) {
      ++ws_ui_reject[kNotAxis];
      return;
    }
    x = *std::min_element(xs, xs + 4);
    y = *std::min_element(ys, ys + 4);
    bw = *std::max_element(xs, xs + 4) - x;
    bh = *std::max_element(ys, ys + 4) - y;
    // The texture page is in the upper half of the second vertex's texture word, which the extra
    // colour word moves from 4 to 5.
    page_word = w[shaded ? 5 : 4];
  } else if (op >= 0x60 && op < 0x80) {
    const uint32_t size = (op >> 3) & 3u;
    const bool textured = (op & 0x04u) != 0;
    if (size) {
      bw = bh = size == 1 ? 1 : size == 2 ? 8 : 16;
    } else if (textured) {
      // Textured sizes are masked but untextured ones below are clamped: a width of 400h becomes 0
      // here and is rejected, while there it becomes 1023.
      bw = (int32_t)(w[3] & 0x3FFu);
      bh = (int32_t)((w[3] >> 16) & 0x1FFu);
    } else {
      bw = (w[2] & 0xFFFFu) > 0x3FFu ? 1023 : (int32_t)(w[2] & 0xFFFFu);
      bh = (w[2] >> 16) >= 512u ? 511 : (int32_t)(w[2] >> 16);
    }
    if (bw == 0 || bh == 0) {
      ++ws_ui_reject[kDegenerate];
      return;
    }
    x = sext11(w[1]);
    y = sext11(w[1] >> 16);
  } else {
    ++ws_ui_reject[kOpcode];
    return;
  }
  if (box_too_big(sc, x, y, bw, bh)) {
    ++ws_ui_reject[kTooBig];
    return;
  }
  const int32_t i = (int32_t)ws_ui_prepass_count++;
  WsUiEntry &e = ws_ui_prepass[i];
  e.key = group_key(y, bh, page_word, w[2], quad);
  // Stored relative to the viewport because the grouping measures thirds from 0; the anchor is
  // made absolute again after grouping.
  e.x = x - sc.vx;
  e.w = bw;
  e.y = e.y2 = y;
  e.h = e.h2 = bh;
  e.anchor = 0;
  e.root = i;
  e.src = addr & kPacketMask;
  e.rank = rank;
  e.op = op;
}

// Steps through the commands of one packet of `words` words after its header at node.
void scan_packet(const Screen &sc, uint32_t node, uint32_t words, uint16_t rank) {
  uint32_t cmd[kCmdWords];
  for (uint32_t at = 0; at < words;) {
    const uint32_t addr = psx_mod_gpu_dma_resolve_address(node + 4u + 4u * at);
    const uint32_t first = psx_read_word(addr);
    const uint8_t op = (uint8_t)(first >> 24);
    const int32_t len = gp0_command_word_count(op);
    // Stops at a command of unknown length, at one that would run past the packet, and at image
    // transfers (A0h-BFh), whose data words could be mistaken for commands.
    if (len <= 0 || at + (uint32_t)len > words || (op >= 0xA0 && op < 0xC0)) return;
    cmd[0] = first;
    const int32_t n = std::min(len, kCmdWords);
    for (int32_t k = 1; k < n; ++k) cmd[k] = psx_read_word(psx_mod_gpu_dma_resolve_address(addr + 4u * (uint32_t)k));
    // collect reads w[2] even for two-word commands, so the unused words are cleared to keep stale
    // data out of the key.
    for (int32_t k = n; k < kCmdWords; ++k) cmd[k] = 0;
    collect(sc, cmd, addr, rank);
    // Advances by the full length even when only the first 12 words were copied.
    at += (uint32_t)len;
  }
}

// Keeps the entries of the highest rank, in order.
void keep_top_rank() {
  uint16_t top = 0;
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) top = std::max(top, ws_ui_prepass[i].rank);
  ws_ui_prepass_rank = top;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
    const WsUiEntry &e = ws_ui_prepass[i];
    if (e.rank == top) {
      // kept never passes i, so compacting in place cannot overwrite an entry not yet examined.
      ws_ui_prepass[kept++] = e;
      continue;
    }
    // Only the first eight drops are recorded in detail; the reject counter includes them all.
    if (ws_ui_rankdrop_count < 8) ws_ui_rankdrop[ws_ui_rankdrop_count++] = WsUiRankDrop{e.x, e.w, e.y, e.h, e.rank, e.op};
    ++ws_ui_reject[kRank];
  }
  ws_ui_prepass_count = kept;
}

int32_t find_root(int32_t *parent, int32_t i) {
  while (parent[i] != i) {
    // Points each visited node at its grandparent, which shortens the chain for later lookups.
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// The gap between [a, a + aw) and [b, b + bw); 0 when they overlap or touch.
int32_t gap(int32_t a, int32_t aw, int32_t b, int32_t bw) { return std::max(0, std::max(a, b) - std::min(a + aw, b + bw)); }

// Decides whether two boxes belong together. Overlapping columns need a vertical gap of at most 4
// or equal keys; side by side, equal keys allow a horizontal gap of 24. Boxes with different keys
// join sideways only when adjacent in the list and close in both directions.
bool joins(const WsUiGroupItem &a, const WsUiGroupItem &b, bool neighbours) {
  const int32_t vgap = gap(a.y, a.h, b.y, b.h);
  if (a.x < b.x + b.w && b.x < a.x + a.w) return vgap <= 4 || a.key == b.key;
  const int32_t hgap = gap(a.x, a.w, b.x, b.w);
  if (a.key == b.key) return hgap <= 24;
  return neighbours && hgap <= 24 && vgap <= 4;
}

} // namespace

extern "C" {

WsUiEntry ws_ui_prepass[2048];
uint32_t ws_ui_prepass_count;
uint32_t ws_ui_reject[7];
WsUiRankDrop ws_ui_rankdrop[8];
uint32_t ws_ui_rankdrop_count;
uint16_t ws_ui_prepass_rank = kNoRank;
int32_t ws_auto_ui_dense;
uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
uint16_t gp0_ot_rank = kNoRank;

void gpu_ws_set_auto_ui_squash(int32_t on) {
  ws_auto_ui_squash = on != 0;
  // Drops the entries of the last pre-pass so no later command is squeezed from an outdated list.
  ws_ui_prepass_count = 0;
}

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t disp_w) {
  // c is six times the centre, which compares against the thirds without division. On a 320
  // display, x 16 and width 64 give 288, below 640, so the left edge; x 100 and width 120 give
  // 960, so the centre. A centre exactly on a third counts as middle.
  const int32_t c = 6 * x + 3 * w;
  if (c < 2 * disp_w) return 0;
  if (c > 4 * disp_w) return disp_w;
  return disp_w / 2;
}

int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]) {
  const int32_t lo_x = *std::min_element(xs, xs + 4), hi_x = *std::max_element(xs, xs + 4);
  const int32_t lo_y = *std::min_element(ys, ys + 4), hi_y = *std::max_element(ys, ys + 4);
  if (lo_x == hi_x || lo_y == hi_y) return 0;
  uint32_t corners = 0;
  for (int32_t k = 0; k < 4; ++k) {
    if ((xs[k] != lo_x && xs[k] != hi_x) || (ys[k] != lo_y && ys[k] != hi_y)) return 0;
    // Each point sets the bit of the corner it occupies. Requiring all four bits rejects repeated
    // points: two points at each of two opposite corners give only 9h.
    corners |= 1u << ((xs[k] == hi_x ? 1 : 0) + (ys[k] == hi_y ? 2 : 0));
  }
  return corners == 0xFu;
}

void ws_ui_group_assign(WsUiGroupItem *items, uint64_t count, int32_t disp_w, int32_t dense) {
  if (count == 0 || disp_w <= 0 || !items) return;
  const int32_t n = (int32_t)std::min<uint64_t>(count, 0x7FFFFFFF);
  // A dense list skips grouping, and with it the pairwise comparison of all items.
  if (dense) {
    for (int32_t i = 0; i < n; ++i) {
      items[i].root = i;
      items[i].anchor = disp_w / 2;
    }
    return;
  }
  int32_t *parent = new (std::nothrow) int32_t[n];
  if (!parent) {
    // Without memory for the union-find table, each item is anchored by its own box.
    for (int32_t i = 0; i < n; ++i) {
      items[i].root = i;
      items[i].anchor = ws_ui_anchor_for_bounds(items[i].x, items[i].w, disp_w);
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) parent[i] = i;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      // Joining is transitive: if A joins B and B joins C, all three share a group even when A and
      // C are far apart.
      if (!joins(items[i], items[j], j == i + 1)) continue;
      const int32_t ri = find_root(parent, i), rj = find_root(parent, j);
      if (ri != rj) parent[rj] = ri;
    }
  // After this pass each parent is a root, so equal parents mean the same group below.
  for (int32_t i = 0; i < n; ++i) parent[i] = find_root(parent, i);
  for (int32_t i = 0; i < n; ++i) {
    int32_t lo = items[i].x, hi = items[i].x + items[i].w;
    for (int32_t j = 0; j < n; ++j)
      if (parent[j] == parent[i]) {
        lo = std::min(lo, items[j].x);
        hi = std::max(hi, items[j].x + items[j].w);
      }
    // The whole group's extent picks the anchor, so its members are squeezed toward one point and
    // do not drift apart. Boxes 16 wide at 10, 30 and 50 span 10 to 66 and all go left on a 320
    // display.
    items[i].anchor = ws_ui_anchor_for_bounds(lo, hi - lo, disp_w);
  }
  for (int32_t i = 0; i < n; ++i) items[i].root = parent[i];
  delete[] parent;
}

void gpu_ws_prepass_linked_list(uint32_t start) {
  // The results are cleared before the frame test, so a frame without squash leaves no old entries
  // behind.
  ws_ui_prepass_count = 0;
  std::fill(ws_ui_reject, ws_ui_reject + 7, 0u);
  ws_ui_rankdrop_count = 0;
  ws_auto_ui_dense = 0;
  ws_ui_prepass_rank = kNoRank;
  if (!squash_frame()) return;
  const Screen sc = screen();
  // -1 means no empty node has been seen yet; packets before the first one are not scanned.
  int32_t rank = -1;
  uint32_t node = start;
  for (uint32_t visited = 0;; ++visited) {
    if (visited >= kNodeBudget) {
      ws_ui_prepass_count = 0; // a list that never ends
      return;
    }
    const uint32_t header = psx_read_word(psx_mod_gpu_dma_resolve_address(node));
    const uint32_t words = header >> 24, next = header & kListEnd;
    // A node without words marks the next slot and raises the rank. The rank passed on is capped
    // at FFFEh because FFFFh means none.
    if (words == 0)
      rank = rank < 0 ? 0 : rank + 1;
    else if (rank >= 0)
      scan_packet(sc, node, words, (uint16_t)std::min(rank, 0xFFFE));
    // Tested after the node is processed, so the packet of the last node is included.
    if (next == kListEnd) break;
    node = next;
  }
  if (ws_ui_prepass_count == 0) return;
  keep_top_rank();
  const uint32_t n = ws_ui_prepass_count;
  ws_auto_ui_dense = n >= kDenseCount && !ws_gte_game_mode_cfg;
  if (n == 0) return;
  // Static to keep the 2048 items off the stack, so two pre-passes must not run at the same time.
  static WsUiGroupItem items[2048];
  for (uint32_t i = 0; i < n; ++i) {
    const WsUiEntry &e = ws_ui_prepass[i];
    items[i] = WsUiGroupItem{e.key, e.x, e.w, e.y, e.h, 0, e.root};
  }
  ws_ui_group_assign(items, n, sc.dw, ws_auto_ui_dense);
  for (uint32_t i = 0; i < n; ++i) ws_ui_prepass[i].anchor = sc.vx + items[i].anchor;
}

int32_t ws_auto_ui_transform_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) {
  if (*w <= 0) return 0;
  // Tagged sprites carry their own anchor and must not be squeezed toward the list's as well.
  if (ws_mode != 0 && psx_ws_prim_is_tagged()) return 0;
  if (box_too_big(screen(), *x, y, *w, h)) return 0;
  if (!squash_frame()) return 0;
  const WsUiEntry *e = current_entry();
  if (!e) return 0;
  ++ws_auto_ui_candidate_count;
  *x = squeeze(*x, e->anchor);
  *w = squeeze_width(*w);
  ++ws_auto_ui_transform_count;
  return 1;
}

void ws_auto_ui_transform_quad(int32_t xs[4], const int32_t ys[4]) {
  // The exclusion is tested again because a packet excluded after the pre-pass still has a list
  // entry.
  if (ws_mode != 0 && (psx_ws_prim_is_tagged() || (g_gpu.gp0_cmd_source_addr != GPU_NO_SOURCE &&
                                                    command_excluded(g_gpu.gp0_cmd_source_addr))))
    return;
  if (!ws_axis_aligned_quad(xs, ys)) return;
  const int32_t lo_x = *std::min_element(xs, xs + 4), lo_y = *std::min_element(ys, ys + 4);
  if (box_too_big(screen(), lo_x, lo_y, *std::max_element(xs, xs + 4) - lo_x, *std::max_element(ys, ys + 4) - lo_y))
    return;
  if (!squash_frame()) return;
  const WsUiEntry *e = current_entry();
  if (!e) return;
  ++ws_auto_ui_candidate_count;
  // Corners with equal x get equal results, so the quad stays upright.
  for (int32_t k = 0; k < 4; ++k) xs[k] = squeeze(xs[k], e->anchor);
  ++ws_auto_ui_transform_count;
}

int32_t ws_sprt_fixed_transform(int32_t *x, int32_t y, uint32_t size) {
  if (ws_xnum == ws_xden) return 0;
  if (ws_mode != 0 && gpu_ws_present_native_43()) return 0;
  const int32_t s = (int32_t)size;
  int32_t anchor;
  // The first source that applies wins: the sprite's tag, then the pre-pass list, then the plain
  // thirds rule if ws_hud_sprt is set.
  if (ws_tagged_anchor(&anchor)) {
    *x = squeeze(*x, anchor);
    return squeeze_width(s);
  }
  int32_t w = s;
  if (ws_auto_ui_transform_rect(x, y, &w, s)) return w;
  if (!ws_hud_sprt) return 0;
  const int32_t base = ws_disp_x(), dw = ws_disp_w();
  const int32_t c = 6 * (*x - base) + 3 * s;
  // With base 0, a 320 display and a ratio of 3:4, a 16-pixel sprite at x 290 has c = 1788, above
  // 1280, so it anchors at 320, moves to 297 and becomes 12 wide.
  const int32_t a = c < 2 * dw ? base : c > 4 * dw ? base + dw : base + dw / 2;
  *x = squeeze(*x, a);
  return squeeze_width(s);
}

void gpu_ws_exclude_auto_ui_primitive(uint32_t address) {
  const uint32_t p = address & kPacketMask;
  if (ws_mode == 0 || p == 0) return;
  const uint32_t now = ws_now(), home = excl_home(p);
  Exclusion *slot = nullptr;
  for (uint32_t k = 0; k < kExclProbes && !slot; ++k) {
    Exclusion &e = s_excl[(home + k) & (kExclSlots - 1)];
    // Reusing the packet's own slot renews its exclusion instead of adding a second one.
    if (e.packet == 0 || e.packet == p) slot = &e;
  }
  for (uint32_t k = 1; k < kExclProbes && !slot; ++k) {
    Exclusion &e = s_excl[(home + k) & (kExclSlots - 1)];
    if (now - e.frame > kExclLife) slot = &e;
  }
  // With eight live neighbours the home slot is overwritten, which ends another packet's exclusion
  // early.
  if (!slot) slot = &s_excl[home];
  *slot = Exclusion{p, now};
}

// Reset at both ends so commands outside a linked list carry no rank.
void gpu_ws_begin_linked_list(void) { gp0_ot_rank = kNoRank; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = kNoRank; }
void gpu_ws_restore_linked_list_rank(uint16_t rank) { gp0_ot_rank = rank; }
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t words) {
  // Counts as the pre-pass does: the first empty node gives rank 0 and each later one adds 1.
  if (words == 0) gp0_ot_rank = gp0_ot_rank == kNoRank ? 0 : (uint16_t)(gp0_ot_rank + 1);
}

} // extern "C"
