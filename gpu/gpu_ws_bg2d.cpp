// Background streaming hooks for native-wide mode: translated code of a scrolling 2D engine
// streams more 16-pixel tile columns, starts further left and triggers further out, and once a
// frame the columns its ring buffer lacks are copied straight from the tile map. The bg2d family
// takes the configured layout; the zol6 family carries one engine's fixed constants.
#include <algorithm>

#include "core/bus/memory.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "render/gpu_render_backend.h"

namespace {

constexpr uint32_t kPageMapPtr = 0x1F800004u; // scratchpad words holding the page map and chunks
constexpr uint32_t kChunksPtr = 0x1F800008u;
// One ring row per 16-pixel tile row, so the ring repeats vertically every 512 pixels. column_rows
// and ring_entry both depend on 32.
constexpr int32_t kRingRows = 32;
constexpr int32_t kMaxWideDisplay = 384;
constexpr int32_t kZol6Cap = 1000;
constexpr uint32_t kZol6ColMask = 0x3Fu;

// Defaults that hold until gpu_ws_bg2d_configure replaces them. The ring column count must be a
// power of two and a multiple of 16, because columns are wrapped with s_ring_cols - 1 and the
// column within a chunk is taken from the ring column's low four bits.
uint32_t s_layer_base = 0x800971F8u;
uint32_t s_layer_stride = 84;
uint32_t s_layer_count = 3;
uint32_t s_ring_base = 0x800A21B8u;
uint32_t s_ring_cols = 64;
uint32_t s_map_size_addr = 0x800CD338u;
uint32_t s_layer_stride_addr = 0x8008EC10u;
int32_t s_packet_cap = 1000;
int32_t s_native_cols = 21;
int32_t s_parent_links = 1;
uint32_t s_stage_clear_frame = (uint32_t)-1;

bool wide_background_frame() { return ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= kMaxWideDisplay; }

// The background margin mb.
int32_t bg_margin() {
  // An aspect of 4:3 or narrower needs no margin, and a zero margin turns the hooks below back to
  // the game's own values.
  if (!wide_background_frame() || 3 * ws_cfg_num <= 4 * ws_cfg_den) return 0;
  int32_t lv_margin = 0;
  if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &lv_margin)) return lv_margin;
  // Half the extra width, rounded to nearest. For 16:9 at width 320: (36 + 12 * 320) / 72 = 53
  // pixels on each side.
  return (4 * ws_cfg_den + (3 * ws_cfg_num - 4 * ws_cfg_den) * ws_disp_w()) / (8 * ws_cfg_den);
}
// Rounds the margin up to whole tiles, so 53 pixels give 4 columns here and 64 pixels in
// extra_pixels. The two must agree, or the streamed positions and the column counts would drift
// apart.
int32_t extra_cols(int32_t mb) { return (mb + 15) >> 4; }
int32_t extra_pixels(int32_t mb) { return (mb + 15) & ~15; }

struct Layer {
  int32_t index, x, y;
  uint32_t lo, hi; // first and last page column
};

// Reads the layer record from guest memory on each call. Bit 7 of the parent byte, or an index
// past the layer count, means no parent; otherwise the parent's own scroll is added, one level
// deep.
Layer read_layer(int32_t i) {
  const uint32_t rec = s_layer_base + (uint32_t)i * s_layer_stride;
  Layer l{i, (int16_t)psx_read_half(rec + 10), (int16_t)psx_read_half(rec + 14), psx_read_byte(rec + 77),
          psx_read_byte(rec + 78)};
  const uint32_t parent = psx_read_byte(rec + 82);
  if (s_parent_links && !(parent & 0x80u) && parent < s_layer_count) {
    const uint32_t p = s_layer_base + parent * s_layer_stride;
    l.x += (int16_t)psx_read_half(p + 10);
    l.y += (int16_t)psx_read_half(p + 14);
  }
  return l;
}

// Guest address of a ring entry. A layer takes 32 rows of 2-byte entries, hence s_ring_cols * 64
// bytes: 4096 for 64 columns.
uint32_t ring_entry(int32_t layer, int32_t row, uint32_t col) {
  return s_ring_base + (uint32_t)layer * s_ring_cols * 64u + ((uint32_t)row * s_ring_cols + col) * 2u;
}

// The tile rows of a column: from r0, 17 rows when the scroll sits in the first tile row.
struct Rows {
  int32_t r0, count, ring0;
};
// Starts one tile above the scroll, clamped at the map's top. For y = 100, r0 is 84, the first
// ring row is 5 and 18 rows follow.
Rows column_rows(int32_t y) {
  const int32_t r0 = std::max(y - 16, 0);
  return Rows{r0, y - 16 < 0 ? 17 : 18, (r0 & 0x1FF) >> 4};
}

// kSkipCounted is a column the page tests reject, which refill still counts; kSkipUncounted means
// the map's pointers or width are zero.
enum class Column { kFill, kSkipCounted, kSkipUncounted };

// The page tests of a column at off >= 0: its page g (wrapped into the layer's pages).
Column page_of(const Layer &l, int32_t off, uint32_t *g) {
  *g = (uint32_t)(off >> 8);
  if (off < (int32_t)(l.lo * 256)) return Column::kSkipCounted;
  if (*g > l.hi) {
    // Once the scroll itself is past the last page nothing wraps. Otherwise a column beyond the
    // end goes back by the number of pages: with pages 2 to 4, off = 1300 gives page 5, which
    // becomes 2.
    if (l.x >= (int32_t)((l.hi + 1) * 256)) return Column::kSkipCounted;
    *g += l.lo - l.hi - 1;
  }
  return Column::kFill;
}

// Visits the tiles of the column at off >= 0 (ring column c): fn(ring row, tile value). Returns
// kSkipUncounted when the map is not set up.
template <class Fn> Column visit_tiles(const Layer &l, int32_t off, Fn fn) {
  uint32_t g;
  const Column page = page_of(l, off, &g);
  if (page != Column::kFill) return page;
  const uint32_t map_w = psx_read_byte(s_map_size_addr);
  const uint32_t page_map = psx_read_word(kPageMapPtr), chunks = psx_read_word(kChunksPtr);
  const uint32_t layer_stride = psx_read_half(s_layer_stride_addr);
  if (page_map == 0 || chunks == 0 || map_w == 0) return Column::kSkipUncounted;
  // The ring column follows the unwrapped position, not the wrapped page. With 64 columns, off =
  // 1300 gives (1300 % 1024) >> 4 = 17, which is column 1 inside its chunk.
  const uint32_t c = (uint32_t)(off % (int32_t)(s_ring_cols * 16)) >> 4;
  const Rows rows = column_rows(l.y);
  uint32_t pr = (uint32_t)rows.r0 >> 8, t = (uint32_t)rows.ring0 & 15u;
  // Captures pr by reference, so calling it again after ++pr fetches the chunk of the page below.
  auto chunk_of = [&] { return psx_read_byte(page_map + pr * map_w + (uint32_t)l.index * layer_stride + g); };
  uint32_t chunk = chunk_of();
  for (int32_t n = 0; n < rows.count; ++n) {
    // A chunk is 16 by 16 tiles of 2 bytes: 512 bytes in all, 32 per row.
    fn((rows.ring0 + n) & (kRingRows - 1), c & (s_ring_cols - 1),
       psx_read_half(chunks + chunk * 512u + t * 32u + (c & 15u) * 2u));
    if (++t == 16) {
      t = 0;
      ++pr;
      chunk = chunk_of();
    }
  }
  return Column::kFill;
}

void refill() {
  g_zol6_refill_cols = 0;
  const int32_t mb = bg_margin();
  if (mb <= 0 || s_layer_count == 0) return;
  const int32_t k = extra_cols(mb);
  for (int32_t i = 0; i < (int32_t)s_layer_count; ++i) {
    const Layer l = read_layer(i);
    // Covers the same span the cols hook asks for: with k = 4 and 21 native columns, j runs from
    // -4 to 24, 29 columns.
    for (int32_t j = -k; j <= k + s_native_cols - 1; ++j) {
      const int32_t off = l.x + 16 * j;
      if (off < 0) {
        // Left of the map there is no tile to copy, so the column is zeroed rather than left with
        // old ring contents. With l.x = 20 and j = -2, the ring column is (1 - 2) & 63 = 63.
        const uint32_t col = (uint32_t)(l.x / 16 + j) & (s_ring_cols - 1);
        const Rows rows = column_rows(l.y);
        for (int32_t n = 0; n < rows.count; ++n) psx_write_half(ring_entry(i, (rows.ring0 + n) & 31, col), 0);
        continue;
      }
      const Column done = visit_tiles(l, off, [&](int32_t row, uint32_t col, uint32_t tile) {
        psx_write_half(ring_entry(i, row, col), tile);
      });
      if (done != Column::kSkipUncounted) ++g_zol6_refill_cols;
    }
  }
}

// Once a frame, from the first startcol or cols hook.
void refill_check() {
  const uint32_t now = ws_now();
  if (g_zol6_refill_frame == now) return;
  // The frame is marked before the switch is tested, so turning the refill on later in the same
  // frame takes effect at the next frame's first hook.
  g_zol6_refill_frame = now;
  if (g_zol6_freshfix && wide_background_frame()) refill();
}

} // namespace

extern "C" {

int32_t g_zol6_freshfix = 1;
uint32_t g_zol6_refill_frame = (uint32_t)-1;
int32_t g_zol6_refill_cols;
int32_t g_zol6_void_generation = 1;

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
  s_layer_base = layer_base;
  s_ring_base = ring_base;
  s_map_size_addr = map_size_addr;
  s_layer_stride_addr = layer_stride_addr;
  s_ring_cols = ring_cols;
  s_layer_count = layer_count;
  s_layer_stride = layer_struct_stride;
  s_packet_cap = (int32_t)packet_cap;
}

int32_t gpu_ws_bg2d_set_parent_links(int32_t flag) {
  s_parent_links = flag != 0;
  return s_parent_links;
}

int32_t psx_ws_bg2d_stream_right(int32_t x) {
  const int32_t mb = bg_margin();
  return mb > 0 ? x + extra_pixels(mb) : x;
}
int32_t psx_ws_bg2d_stream_left(int32_t x) {
  const int32_t mb = bg_margin();
  return mb > 0 ? x - extra_pixels(mb) : x;
}
int32_t psx_ws_bg2d_startx(int32_t x) { return ws_native_wide_active() ? psx_ws_bg2d_stream_left(x) : x; }
int32_t psx_ws_zol6_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }
int32_t psx_ws_zol6_bg_stream_left(int32_t x) { return psx_ws_bg2d_stream_left(x); }
int32_t psx_ws_zol6_bg_startx(int32_t x) { return psx_ws_bg2d_stream_left(x); }

// While a margin applies, the configured packet cap replaces the caller's, because the extra
// columns need more packets.
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) { return count < (bg_margin() > 0 ? s_packet_cap : cap); }
int32_t psx_ws_zol6_bg_undercap(int32_t count) { return psx_ws_bg2d_undercap(count, kZol6Cap); }

int32_t psx_ws_bg2d_startcol(int32_t col, uint32_t mask) {
  refill_check();
  const int32_t mb = bg_margin();
  // The mask wraps a start left of column 0 to the ring's end: column 2 less 4, masked with 63, is
  // 62.
  return (int32_t)((uint32_t)(mb > 0 ? col - extra_cols(mb) : col) & mask);
}
int32_t psx_ws_zol6_bg_startcol(int32_t col) { return psx_ws_bg2d_startcol(col, kZol6ColMask); }

int32_t psx_ws_bg2d_cols(int32_t n) {
  // Stored before refill_check so that a refill started here covers the current count. One started
  // by startcol uses the count from the last cols call.
  s_native_cols = n;
  refill_check();
  const int32_t mb = bg_margin();
  return mb > 0 ? n + 2 * extra_cols(mb) : n;
}
int32_t psx_ws_zol6_bg_cols(int32_t n) { return psx_ws_bg2d_cols(n); }

uint32_t psx_ws_zol6_bg_bufbase(uint32_t a) { return a; }

// Refills at once, neither testing nor setting the once-a-frame mark, so a later hook in the same
// frame may refill again.
void psx_ws_zol6_bg_refill_all(void) {
  if (g_zol6_freshfix && wide_background_frame()) refill();
}

void psx_ws_zol6_bg_stage_init(void) {
  if (!ws_clear_reveal || ws_mode != 2) return;
  const uint32_t now = ws_now();
  // Repeated calls within one frame clear the margins and advance the generation only once.
  if (s_stage_clear_frame == now) return;
  s_stage_clear_frame = now;
  ++g_zol6_void_generation;
  for (int32_t i = 0; i < std::min(ws_fb_n, 4); ++i) gr_wide_clear_margins((int32_t)ws_fb_base[i], 0, 512, 0, 3);
}

int32_t gpu_ws_zol6_set_freshfix(int32_t on) {
  g_zol6_freshfix = on != 0;
  return g_zol6_freshfix;
}
int32_t gpu_ws_zol6_freshfix_get(void) { return g_zol6_freshfix; }
int32_t gpu_ws_zol6_refill_cols(void) { return g_zol6_refill_cols; }

// Reads guest memory without changing it. Only the native columns are compared, without the
// margins; columns left of the map or rejected by visit_tiles add nothing, so 0 can mean the map
// is not set up. bad may be null.
int32_t gpu_ws_zol6_validate(int32_t *bad) {
  int32_t compared = 0, mismatches = 0;
  for (int32_t i = 0; i < (int32_t)s_layer_count; ++i) {
    const Layer l = read_layer(i);
    for (int32_t j = 0; j < s_native_cols; ++j) {
      const int32_t off = l.x + 16 * j;
      if (off < 0) continue;
      visit_tiles(l, off, [&](int32_t row, uint32_t col, uint32_t tile) {
        ++compared;
        if (psx_read_half(ring_entry(i, row, col)) != tile) ++mismatches;
      });
    }
  }
  if (bad) *bad = mismatches;
  return compared;
}

} // extern "C"
