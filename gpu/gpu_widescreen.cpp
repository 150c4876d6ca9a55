// The widescreen engine: configuration and site lists, the frame classification, the display
// width and the widening margin with the cull-site hooks built on it.
#include "gpu/gpu_widescreen.h"

#include <algorithm>

#include "core/bus/memory.h"
#include "core/env_switches.h"
#include "core/gte/gte_adjust.h"
#include "debug/diag_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_state.h"
#include "gpu/mdec.h"
#include "ramcode/mips_interp.h"

namespace {

// Works out how many extra pixels a widened picture shows on either side and moves the guest's own
// screen-edge compares outwards by that amount. The configuration calls store the aspect ratio,
// mode, gates and site lists; a change of sites also goes to the interpreter through
// ws_sites_changed. While a frame runs, vertex and overhang notes leave frame stamps, and
// widening_frame judges from their age, the gates and the video test whether to widen.
// psx_ws_x_margin turns the ratio, and in mode 1 that judgement, into the margin that the cull
// hooks ask for on each call.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu; // site addresses drop the KSEG bits
// Stamps start 1000 frames in the past, so at frame 0 their age is already 1000, beyond the limits
// of 2, 6 and 45 frames tested below, and nothing counts as recently seen.
constexpr uint32_t kStampStart = (uint32_t)-1000;
constexpr int32_t kSiteCap = 64;
constexpr int32_t kBackdropCap = 16;
constexpr int32_t kGateCap = 16;
constexpr int32_t kImmCap = 8;

int32_t clamp_count(int32_t n, int32_t cap) { return n < 0 ? 0 : n > cap ? cap : n; }

// A list of site addresses with a hash over them, so that a pc that is no site costs one or two
// probes instead of a scan. Entries keep their list order for first-match queries.
template <int32_t Cap> struct SiteList {
  static constexpr uint32_t kSlots = 2 * Cap; // power of two, at most half full
  // Cannot collide with an entry, since stored addresses are masked to 29 bits.
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  uint32_t addr[Cap];
  int32_t n;
  uint32_t slot[kSlots];

  // Instructions are word-aligned, so the two low address bits carry nothing and are shifted out
  // before the multiply.
  static uint32_t home(uint32_t a) { return ((a >> 2) * 0x9E3779B1u) >> 16 & (kSlots - 1); }
  void clear() {
    n = 0;
    std::fill(slot, slot + kSlots, kEmpty);
  }
  // Does not check for room: the caller keeps the count within Cap. A repeated address takes
  // another place in addr but no second slot, which lets WordSites pair one address with several
  // instruction words.
  void add(uint32_t a) {
    a &= kPhysMask;
    addr[n++] = a;
    for (uint32_t h = home(a);; h = (h + 1) & (kSlots - 1)) {
      if (slot[h] == a) return;
      if (slot[h] == kEmpty) {
        slot[h] = a;
        return;
      }
    }
  }
  // Replaces the whole list. Entries past Cap are dropped, and a null pointer or a negative count
  // leaves it empty.
  void set(const uint32_t *addrs, int32_t count) {
    clear();
    count = clamp_count(count, Cap);
    if (!addrs) count = 0;
    for (int32_t i = 0; i < count; ++i) add(addrs[i]);
  }
  bool has(uint32_t pc) const {
    if (n == 0) return false;
    const uint32_t a = pc & kPhysMask;
    // Ends at a match or at the first empty slot; one is always there because at most half of the
    // slots are used.
    for (uint32_t h = home(a);; h = (h + 1) & (kSlots - 1)) {
      if (slot[h] == a) return true;
      if (slot[h] == kEmpty) return false;
    }
  }
};

// The .data defaults of the lists: empty.
template <int32_t Cap> SiteList<Cap> empty_list() {
  SiteList<Cap> l{};
  // Zeroed slots would read as address 0 rather than as empty, so they are filled with kEmpty
  // here.
  l.clear();
  return l;
}

// Address lists of the table in the order of the configuration keys.
enum SiteKind { kBias, kSlti, kRange, kSltiLower, kNegsub, kVxrange, kDepth, kPlaneNx, kXclipLoad, kKinds };
SiteList<kSiteCap> s_lists[kKinds] = {empty_list<kSiteCap>(), empty_list<kSiteCap>(), empty_list<kSiteCap>(),
                                      empty_list<kSiteCap>(), empty_list<kSiteCap>(), empty_list<kSiteCap>(),
                                      empty_list<kSiteCap>(), empty_list<kSiteCap>(), empty_list<kSiteCap>()};
SiteList<kBackdropCap> s_backdrop_sites = empty_list<kBackdropCap>();

// Sites that also match the instruction word: the address list (hash) and the parallel words.
struct WordSites {
  SiteList<kSiteCap> at;
  uint32_t expected[kSiteCap];
  uint32_t result[kSiteCap]; // keep sites: the result while widening (0/1)
  // The first entry in list order with both the address and the word; -1 none.
  int32_t find(uint32_t pc, uint32_t insn) const {
    // The hash turns away a pc that is no site; only a known address pays for the scan, which is
    // needed because the same address may be listed with different words.
    if (!at.has(pc)) return -1;
    const uint32_t a = pc & kPhysMask;
    for (int32_t i = 0; i < at.n; ++i)
      if (at.addr[i] == a && expected[i] == insn) return i;
    return -1;
  }
};
WordSites s_keep = {empty_list<kSiteCap>(), {}, {}};
WordSites s_signed_bound = {empty_list<kSiteCap>(), {}, {}};

// Screen-bound immediates: widths and heights that screen-edge compares use.
int32_t s_cull_w_imms[kImmCap] = {320, 321};
int32_t s_cull_w_n = 2;
int32_t s_cull_h_imms[kImmCap] = {224, 241};
int32_t s_cull_h_n = 2;

// A state gate: the guest word at addr holding one of the values.
struct Gate {
  uint32_t addr; // stored unmasked
  uint32_t values[kGateCap];
  int32_t count;
  // Address 0 or an empty value list means the gate is not configured, and ws_game_mode then
  // passes over it.
  bool active() const { return addr != 0 && count != 0; }
  // Read without side effects: a gate pointed at an I/O register must not pop a FIFO.
  bool matches() const {
    const uint32_t w = memory_peek_word(addr);
    for (int32_t i = 0; i < count; ++i)
      if (values[i] == w) return true;
    return false;
  }
  void set(uint32_t a, const uint32_t *v, int32_t n) {
    addr = a;
    count = v ? clamp_count(n, kGateCap) : 0;
    for (int32_t i = 0; i < count; ++i) values[i] = v[i];
  }
};
Gate s_gameplay_gate, s_non_gameplay_gate;

int32_t s_force_2d = -1; // PSX_WS_FORCE_2D read: -1 not yet, 0, 1

// Reads the environment once and keeps the answer; the reset callback puts -1 back so that the
// next call reads it again.
bool force_2d() {
  if (s_force_2d < 0) {
    s_force_2d = psx_env_starts_with(PSX_ENV_WS_FORCE_2D, '1') ? 1 : 0;
    psx_env_on_reset([] { s_force_2d = -1; });
  }
  return s_force_2d != 0;
}

// Unsigned subtraction keeps the age right across the wrap: stamp -1000 seen at frame 5 gives
// 1005.
uint32_t age(uint32_t stamp) { return ws_now() - stamp; }


// A full-motion video is showing: a 24-bit display, else recent MDEC work; once per frame.
bool fmv_showing() {
  const int32_t now = (int32_t)ws_now();
  // The first caller in a frame settles the answer for all later ones, so a display mode change in
  // mid-frame shows up only in the next frame.
  if (s_ws_fmv_frame_cache != now) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    s_ws_fmv_cached = info.depth24 ? 1 : (mdec_recently_active(30) != 0);
    s_ws_fmv_frame_cache = now;
  }
  return s_ws_fmv_cached != 0;
}

bool widening_frame() {
  if (!ws_game_mode()) return false;
  // Game mode alone is not enough: a frame recognised by its tag stamp widens only if one of the
  // switches is on or primitives have lately overhung the screen in consecutive frames.
  if (!(ws_gte_game_mode_cfg || ws_full_2d || force_2d() || age(ws_sust_ovh_stamp) <= 6)) return false;
  return !fmv_showing();
}

// x * num / den rounded, halves away from zero (den > 0).
int32_t round_div(int64_t num, int64_t den) {
  // Integer division truncates towards zero, so a negative value is negated, rounded and negated
  // back: -7 / 2 becomes -((7 + 1) / 2) = -4.
  const int64_t q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
  return (int32_t)q;
}

bool is_slti_or_sltiu(uint32_t w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }
bool in_imms(int32_t v, const int32_t *imms, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (imms[i] == v) return true;
  return false;
}
// The immediate is compared zero-extended, so a negative one such as FFFFh reads as 65535.
bool w_imm_word(uint32_t w) { return is_slti_or_sltiu(w) && in_imms((int32_t)(w & 0xFFFFu), s_cull_w_imms, s_cull_w_n); }

} // namespace

extern "C" {

int32_t ws_mode;
// With the 4:3 default and equal squash factors psx_ws_x_margin gives 0, so the hooks change
// nothing until a configuration arrives.
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr;
int32_t ws_hud_sprt;

int32_t ws_full_2d, ws_gte_game_mode_cfg, ws_precise_nclip_cfg, ws_clear_reveal, ws_auto_ui_squash;
int32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;
int32_t ws_cull_guard_pixels, ws_activation_guard_pixels, ws_margin_override = -1;
int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_nw_backdrop, ws_nw_flat_backdrop;
int32_t ws_nw_phase_backdrop, ws_nw_textured_edges, g_ws_tex_edge_pct;
uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;

uint32_t ws_last_tag_stamp = kStampStart;
uint32_t ws_gte_frame = (uint32_t)-1, ws_gte_count, ws_gte_prev_verts, ws_last_gte_stamp = kStampStart;
uint32_t ws_last_world3d_stamp = kStampStart, ws_sust_world3d_stamp = kStampStart;
uint32_t ws_last_3d_stamp = kStampStart;
uint32_t ws_ovh_frame = (uint32_t)-1, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp = kStampStart,
         ws_sust_ovh_stamp = kStampStart;

// The presenter's own record of the configuration it hands to gpu_ws_configure.
int32_t g_ws_native_wide;
uint32_t g_ws_anchor_addr;
int32_t g_ws_hud_sprt;
int32_t g_ws_engaged;

uint32_t ws_now(void) { return (uint32_t)s_frame_count; }

// Has to run after each change to a site list or auto switch, as the interpreter is told here
// whether there are sites to look for at all. The backdrop flag follows the auto switch only, not
// the explicit backdrop list.
void ws_sites_changed(void) {
  bool any = ws_auto_cull_on_cfg || ws_auto_backdrop_on_cfg || s_backdrop_sites.n || s_keep.at.n ||
             s_signed_bound.at.n || ws_cone_lists_any();
  for (const auto &l : s_lists) any = any || l.n;
  mips_interp_ws_sites_changed((any ? 1 : 0) | (ws_auto_backdrop_on_cfg ? MIPS_INTERP_WS_BACKDROP : 0));
}

// ---- configuration ----------------------------------------------------------------------------

void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode) {
  ws_mode = mode;
  // Each half is replaced on its own, which keeps both positive for the divisions in the margin
  // code.
  if (num <= 0) num = 4;
  if (den <= 0) den = 3;
  ws_cfg_num = num;
  ws_cfg_den = den;
  if (mode == 1) {
    // Mode 1 squashes x by (4/3) / (num/den), reduced by Euclid's algorithm. For 16:9, a = 36 and
    // b = 48 have the common divisor 12, giving 3/4.
    int32_t a = 4 * den, b = 3 * num;
    int32_t x = a, y = b;
    while (y != 0) {
      const int32_t t = x % y;
      x = y;
      y = t;
    }
    ws_xnum = a / x;
    ws_xden = b / x;
  } else {
    ws_xnum = ws_xden = 1;
  }
  ws_anchor_addr = anchor_addr;
  ws_hud_sprt = hud_sprt;
  ws_nw_sync_target();
  // gpu_ws_set_gte_game_mode evaluates the same condition, so switching one of the two off does
  // not stop the listening while the other still needs it.
  gte_ws_set_listening(ws_mode != 0 || ws_gte_game_mode_cfg);
}

void gpu_ws_set_full_2d(int32_t on) { ws_full_2d = on != 0; }
void gpu_ws_set_gte_game_mode(int32_t on) {
  ws_gte_game_mode_cfg = on != 0;
  gte_ws_set_listening(ws_mode != 0 || ws_gte_game_mode_cfg);
}
void gpu_ws_set_clear_reveal(int32_t on) { ws_clear_reveal = on != 0; }
void gpu_ws_set_nw_hud_corners(int32_t on) { ws_nw_hud_corners = on != 0; }
void gpu_ws_set_nw_backdrop(int32_t on) { ws_nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int32_t on) { ws_nw_flat_backdrop = on != 0; }
void gpu_ws_set_nw_phase_backdrop(int32_t on) { ws_nw_phase_backdrop = on != 0; }
int32_t gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }
int32_t gpu_ws_set_nw_hud_tag_rects(int32_t on) {
  ws_nw_hud_tag_rects = on != 0;
  return ws_nw_hud_tag_rects;
}
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t scale_pct) {
  g_ws_tex_edge_pct = scale_pct;
  ws_nw_textured_edges = on != 0;
}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
  // Both ends are stored as physical addresses, without the KSEG bits.
  ws_nw_left_hud_packet_lo = lo & kPhysMask;
  ws_nw_left_hud_packet_hi = hi & kPhysMask;
}

void gpu_ws_set_precise_nclip(int32_t on) {
  ws_precise_nclip_cfg = on != 0;
  gpu_pgxp_rederive_enable();
}

void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int32_t n) {
  s_gameplay_gate.set(addr, values, n);
}
void gpu_ws_set_non_gameplay_state_gate(uint32_t addr, const uint32_t *values, int32_t n) {
  s_non_gameplay_gate.set(addr, values, n);
}

// A negative value returns to the computed margin; 0 or more replaces it in every mode, so 0
// switches the widening of the compares off.
void gpu_ws_set_margin_override(int32_t pixels) { ws_margin_override = pixels; }
void gpu_ws_set_cull_guard_pixels(int32_t pixels) { ws_cull_guard_pixels = std::clamp(pixels, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int32_t pixels) { ws_activation_guard_pixels = std::clamp(pixels, 0, 256); }

void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int32_t bias_count, const uint32_t *slti, int32_t slti_count,
                                    const uint32_t *range, int32_t range_count) {
  s_lists[kBias].set(bias, bias_count);
  s_lists[kSlti].set(slti, slti_count);
  s_lists[kRange].set(range, range_count);
  ws_sites_changed();
}

#define WS_LIST_SETTER(name, kind)                                                                                     \
  void name(const uint32_t *addrs, int32_t n) {                                                                        \
    s_lists[kind].set(addrs, n);                                                                                       \
    ws_sites_changed();                                                                                                   \
  }
WS_LIST_SETTER(gpu_ws_set_slti_lower_cull_sites, kSltiLower)
WS_LIST_SETTER(gpu_ws_set_negsub_cull_sites, kNegsub)
WS_LIST_SETTER(gpu_ws_set_vxrange_cull_sites, kVxrange)
WS_LIST_SETTER(gpu_ws_set_depth_cull_sites, kDepth)
WS_LIST_SETTER(gpu_ws_set_plane_nx_sites, kPlaneNx)
WS_LIST_SETTER(gpu_ws_set_xclip_load_sites, kXclipLoad)
#undef WS_LIST_SETTER

void gpu_ws_set_cull_keep_sites(const uint32_t *addrs, const uint32_t *expected, const uint32_t *results, int32_t n) {
  // If a parallel array is missing the list is emptied, so the loop never reads through a null
  // pointer. It runs to the clamped at.n, not to n, which keeps it inside the fixed arrays.
  s_keep.at.set(addrs, (expected && results) ? n : 0);
  for (int32_t i = 0; i < s_keep.at.n; ++i) {
    s_keep.expected[i] = expected[i];
    s_keep.result[i] = results[i] != 0;
  }
  ws_sites_changed();
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t *addrs, const uint32_t *expected, int32_t n) {
  s_signed_bound.at.set(addrs, expected ? n : 0);
  for (int32_t i = 0; i < s_signed_bound.at.n; ++i) s_signed_bound.expected[i] = expected[i];
  ws_sites_changed();
}

void gpu_ws_set_auto_hooks(int32_t auto_cull, int32_t auto_backdrop) {
  ws_auto_cull_on_cfg = auto_cull != 0;
  ws_auto_backdrop_on_cfg = auto_backdrop != 0;
  ws_sites_changed();
}

void gpu_ws_set_cull_imms(const int32_t *w, int32_t nw, const int32_t *h, int32_t nh) {
  // A null pointer or a count below 1 keeps the previous set; values past the eighth are dropped.
  if (w && nw > 0) {
    s_cull_w_n = std::min(nw, kImmCap);
    std::copy(w, w + s_cull_w_n, s_cull_w_imms);
  }
  if (h && nh > 0) {
    s_cull_h_n = std::min(nh, kImmCap);
    std::copy(h, h + s_cull_h_n, s_cull_h_imms);
  }
  ws_sites_changed();
}

void psx_ws_set_backdrop_sites(const uint32_t *addrs, int32_t n) {
  s_backdrop_sites.set(addrs, n);
  ws_sites_changed();
}

// ---- site queries -----------------------------------------------------------------------------

int32_t psx_ws_is_cull_bias_site(uint32_t pc) { return s_lists[kBias].has(pc); }
int32_t psx_ws_is_cull_slti_site(uint32_t pc) { return s_lists[kSlti].has(pc); }
int32_t psx_ws_is_cull_range_site(uint32_t pc) { return s_lists[kRange].has(pc); }
int32_t psx_ws_is_cull_slti_lower_site(uint32_t pc) { return s_lists[kSltiLower].has(pc); }
int32_t psx_ws_is_cull_negsub_site(uint32_t pc) { return s_lists[kNegsub].has(pc); }
int32_t psx_ws_is_cull_vxrange_site(uint32_t pc) { return s_lists[kVxrange].has(pc); }
int32_t psx_ws_is_cull_depth_site(uint32_t pc) { return s_lists[kDepth].has(pc); }
int32_t psx_ws_is_cull_plane_nx_site(uint32_t pc) { return s_lists[kPlaneNx].has(pc); }
int32_t psx_ws_is_cull_xclip_load_site(uint32_t pc) { return s_lists[kXclipLoad].has(pc); }
int32_t psx_ws_is_backdrop_site(uint32_t pc) { return s_backdrop_sites.has(pc); }
int32_t psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn) { return s_signed_bound.find(pc, insn) >= 0; }

// ---- frame state ------------------------------------------------------------------------------

int32_t ws_game_mode(void) {
  // The order decides: a matching non-gameplay gate vetoes everything, then a configured gameplay
  // gate answers alone, and only without one do the switches and the stamp ages count.
  if (s_non_gameplay_gate.active() && s_non_gameplay_gate.matches()) return 0;
  if (s_gameplay_gate.active()) return s_gameplay_gate.matches() ? 1 : 0;
  if (force_2d() || ws_full_2d) return 1;
  if (ws_gte_game_mode_cfg && age(ws_last_gte_stamp) <= 45) return 1;
  return age(ws_last_tag_stamp) <= 2 ? 1 : 0;
}

// Mode 0 answers 0 because there is no widening to suspend; in the other modes this is the reverse
// of widening_frame.
int32_t gpu_ws_present_native_43(void) { return ws_mode == 0 ? 0 : !widening_frame(); }
int32_t ws_native_wide_active(void) { return ws_mode == 2 && widening_frame(); }
int32_t gpu_ws_precise_nclip_enabled(void) {
  if (!ws_precise_nclip_cfg || ws_xnum == ws_xden) return 0;
  return ws_mode == 0 ? 1 : widening_frame();
}

void psx_ws_note_gte_project(uint32_t n) {
  const uint32_t now = ws_now();
  if (ws_gte_frame != now) {
    // Only the directly preceding frame's count is carried over; after a gap the previous count is
    // 0.
    ws_gte_prev_verts = ws_gte_frame == now - 1 ? ws_gte_count : 0;
    ws_gte_frame = now;
    ws_gte_count = 0;
  }
  ws_gte_count += n;
  if (ws_gte_game_mode_cfg && ws_gte_count >= 3) ws_last_gte_stamp = now;
  if (ws_gte_count < 3) return;
  if (ws_gte_count >= 48 && ws_last_world3d_stamp != now) {
    // The old stamp has to be tested before it is overwritten. Reaching 48 vertices in frame 100
    // sets only the last stamp; reaching them again in frame 101 also sets the sustained one.
    if (ws_last_world3d_stamp == now - 1) ws_sust_world3d_stamp = now;
    ws_last_world3d_stamp = now;
  }
}

void ws_note_overhang(int32_t min_x, int32_t max_x) {
  // Overhangs of up to 24 pixels on either side are ignored.
  if (!(min_x < -24 || max_x > ws_disp_w() + 24)) return;
  const uint32_t now = ws_now();
  if (ws_ovh_frame != now) {
    ws_ovh_prev = ws_ovh_frame == now - 1 ? ws_ovh_count : 0;
    ws_ovh_frame = now;
    ws_ovh_count = 1;
    return;
  }
  // The fourth overhang within a frame stamps it, and the sustained stamp needs two such frames in
  // a row. With four each in frames 200 and 201 it becomes 201, which satisfies the age test in
  // widening_frame up to frame 207.
  if (++ws_ovh_count > 3 && ws_last_ovh_stamp != now) {
    if (ws_last_ovh_stamp == now - 1) ws_sust_ovh_stamp = now;
    ws_last_ovh_stamp = now;
  }
}

int32_t ws_disp_w(void) {
  int32_t half_w = 0;
  if (ws_local_viewport_layout(nullptr, &half_w, nullptr, nullptr)) return half_w;
  static const int32_t kWidths[4] = {256, 320, 512, 640};
  // Dot-clock cycles per pixel for each hres1 value; the 368-pixel mode uses 7.
  static const uint32_t kDividers[4] = {10, 8, 5, 4};
  const GpuState &g = g_gpu;
  const int32_t nominal = g.hres2 ? 368 : kWidths[g.hres1 & 3u];
  const uint32_t divider = g.hres2 ? 7u : kDividers[g.hres1 & 3u];
  // An empty or reversed range would wrap in the unsigned subtraction below, so the mode's nominal
  // width is used.
  if (g.h_display_x1 >= g.h_display_x2) return nominal;
  // Rounds to a multiple of 4: 2560 cycles at divider 8 are 320 pixels, and (320 + 2) & ~3 stays
  // 320. A range of one pixel rounds to 0 and is returned as 4, so the width is never 0.
  uint32_t w = ((g.h_display_x2 - g.h_display_x1) / divider + 2u) & ~3u;
  if (w > 640u) w = 640u;
  return w == 0 ? 4 : (int32_t)w;
}

// ---- margins and hooks ------------------------------------------------------------------------

int32_t psx_ws_x_margin(void) {
  // The override comes before the mode and frame tests, so it holds even in mode 0, and no guard
  // pixels are added to it.
  if (ws_margin_override >= 0) return ws_margin_override;
  const int32_t num = ws_cfg_num, den = ws_cfg_den;
  // Mode 2 widens only for ratios above 4:3, and this branch does not ask widening_frame.
  if (ws_mode == 2 && 3 * num > 4 * den) {
    int32_t lv_margin = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &lv_margin)) return lv_margin + ws_cull_guard_pixels;
    const int32_t w = ws_disp_w();
    // Half of the added width, rounded: 16:9 at width 320 gives (36 + 12 * 320) / 72 = 53 pixels a
    // side, at width 640 it gives 107.
    return (4 * den + (3 * num - 4 * den) * w) / (8 * den) + ws_cull_guard_pixels;
  }
  // The squash mode works from half of a 320-pixel screen: factors 3/4 give (1 * 160 + 1) / 3 =
  // 53. Frames presented as 4:3 get 0, without the guard.
  if (ws_xnum != ws_xden && !gpu_ws_present_native_43())
    return ((ws_xden - ws_xnum) * 160 + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
  return 0;
}

int32_t psx_ws_activation_margin(void) {
  const int32_t m = psx_ws_x_margin();
  // The activation guard is added only to a positive margin; by itself it never widens anything.
  return m <= 0 ? 0 : m + ws_activation_guard_pixels;
}

// Moves a right edge outwards: with bound 320 and margin 53, x = 350 still passes. The 64-bit sum
// cannot overflow.
int32_t psx_ws_cull_slti(int32_t a, int32_t b) { return (int64_t)a < (int64_t)b + psx_ws_x_margin(); }
int32_t psx_ws_cull_slti_lower(int32_t a, int32_t b) {
  // The bound is the instruction's 16-bit immediate, so it is sign-extended before the margin is
  // taken off.
  return (int64_t)a < (int64_t)(int16_t)b - psx_ws_x_margin();
}
// Stands in for a test below 0: with margin 53, x = -40 is no longer rejected, x = -54 still is.
int32_t psx_ws_cull_bltz(int32_t a) { return (int64_t)a < -(int64_t)psx_ws_x_margin(); }
int32_t psx_ws_cull_sltiu(int32_t a, uint32_t b) {
  const uint32_t m = (uint32_t)psx_ws_x_margin();
  // One unsigned compare checks both edges, so x is shifted by m and the limit grows by 2m. With b
  // = 320 and m = 53, x = -40 gives 13 < 426 and passes, while -54 wraps to a huge value and 373
  // gives 426, so both fail.
  return (uint32_t)((int32_t)(int16_t)a) + m < b + 2u * m;
}
int32_t psx_ws_cull_vxrange(int32_t a, int32_t b) {
  const uint32_t m = (uint32_t)psx_ws_x_margin();
  // As in psx_ws_cull_sltiu, but the shifted x is cut to 16 bits: -54 + 53 becomes 65535 and still
  // fails against 426.
  return (uint32_t)(uint16_t)((uint32_t)a + m) < (uint32_t)(int32_t)(int16_t)b + 2u * m;
}
// While widening, the bound becomes the largest signed value, which effectively lifts the clip.
int32_t psx_ws_xclip_bound(int32_t bound) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : bound; }
int32_t psx_ws_player_x_bound(int32_t x) {
  const int32_t m = psx_ws_x_margin();
  // Scales by the widened width over 320: with margin 53, 160 becomes 160 * 426 / 320 = 213.
  return m > 0 ? (int32_t)((int64_t)x * (320 + 2 * (int64_t)m) / 320) : x;
}
int32_t psx_ws_depth_bound(int32_t z) {
  if (psx_ws_x_margin() <= 0 || 4 * ws_cfg_den <= 0) return z;
  // Extends the depth by the ratio to 4:3; at 16:9, 3000 becomes 4000.
  return round_div((int64_t)z * 3 * ws_cfg_num, 4 * (int64_t)ws_cfg_den);
}
int32_t psx_ws_plane_nx(int32_t nx) {
  if (psx_ws_x_margin() <= 0 || 3 * ws_cfg_num <= 0) return nx;
  // The inverse ratio of psx_ws_depth_bound: at 16:9 a component of 4096 becomes 3072.
  return round_div((int64_t)nx * 4 * ws_cfg_den, 3 * (int64_t)ws_cfg_num);
}
uint32_t psx_ws_cull_keep_result(uint32_t game_result, int32_t keep) {
  return psx_ws_x_margin() > 0 ? (uint32_t)(keep != 0) : game_result;
}
// The return value says only whether the site is listed; the compare result goes to out, which may
// be null. Without a margin the game's own result is passed on.
int32_t psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, int32_t game_result, int32_t *out) {
  const int32_t i = s_keep.find(pc, insn);
  if (i < 0) return 0;
  if (out) *out = psx_ws_x_margin() > 0 ? (int32_t)s_keep.result[i] : game_result;
  return 1;
}

int32_t psx_ws_is_cull_w_imm(int32_t value) { return in_imms(value, s_cull_w_imms, s_cull_w_n); }
int32_t psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }

int32_t psx_ws_func_has_screen_cull(const uint32_t *words, int32_t n) {
  bool w_seen = false, h_seen = false;
  for (int32_t i = 0; i < n; ++i) {
    if (!is_slti_or_sltiu(words[i])) continue;
    const int32_t imm = (int32_t)(words[i] & 0xFFFFu);
    // A value present in both sets counts as a width only. One compare of each sort is required,
    // so a function that merely tests against 320 does not qualify.
    if (in_imms(imm, s_cull_w_imms, s_cull_w_n))
      w_seen = true;
    else if (in_imms(imm, s_cull_h_imms, s_cull_h_n))
      h_seen = true;
    if (w_seen && h_seen) return 1;
  }
  return 0;
}

int32_t psx_ws_cull_bltz_at(const uint32_t *words, int32_t n, int32_t i) {
  // The mask covers the opcode and the rt field, so this matches bltz on any register and none of
  // the other branches sharing its opcode.
  if (i < 0 || i >= n || (words[i] & 0xFC1F0000u) != 0x04000000u) return 0;
  // The simple form: the word right after the branch, its delay slot, already compares with a
  // screen width.
  if (i + 1 < n && w_imm_word(words[i + 1])) return 1;
  // Otherwise the branch must test a sum from the word before, an addu whose rd is the branch's
  // rs: the right edge of an object against 0.
  if (i == 0 || (words[i - 1] & 0xFC00003Fu) != 0x21u) return 0;
  const uint32_t addu = words[i - 1];
  if (((words[i] >> 21) & 31u) != ((addu >> 11) & 31u)) return 0;
  for (int32_t k = i + 1; k <= i + 4 && k < n; ++k) {
    // Looks for the matching left edge, a subu with the same rs and rt as the addu, within four
    // words of the branch; a width compare must follow it within two words.
    if ((words[k] & 0xFC00003Fu) != 0x23u || ((words[k] ^ addu) & 0x03FF0000u) != 0) continue;
    for (int32_t j = k + 1; j <= k + 2 && j < n; ++j)
      if (w_imm_word(words[j])) return 1;
  }
  return 0;
}

} // extern "C"
