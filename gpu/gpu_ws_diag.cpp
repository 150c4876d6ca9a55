// Widescreen diagnostics: the status record, the census of drawn primitives with its CSV dump, and
// the UI pre-pass as JSON.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bus/memory.h"
#include "core/diag_json.h"
#include "core/env_switches.h"
#include "core/snapshot/savestate.h"
#include "debug/diag_frame.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "platform/platform.h"

namespace {

// Must stay a power of two, because the sequence number is masked with kCensusN - 1 to find the
// ring position.
constexpr uint64_t kCensusN = 0x200000u;

// Packs into 24 bytes, so the full ring takes 48 MiB. That is why it is allocated only when the
// first primitive is recorded.
struct CensusEntry {
  uint32_t frame, src;
  int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
  uint8_t opcode, tagged;
};

CensusEntry *s_census;
// Counts every recorded primitive and is not wrapped; the low bits select the ring entry, and the
// whole value tells how many entries are valid.
uint64_t s_census_seq;

// Moves bit 10 up to the sign bit and back, dropping the higher bits: 0x7FF gives -1 and 0x400
// gives -1024.
inline int32_t sext11(uint32_t w) { return (int32_t)(w << 21) >> 21; }

int16_t scratch_half(uint32_t offset) {
  int16_t v;
  std::memcpy(&v, memory_get_scratchpad_ptr() + offset, 2);
  return v;
}

// A name the debug client gives: one file name, nothing that leaves the folder.
bool bare_name(const char *name) {
  return name && name[0] && !std::strchr(name, '/') && !std::strchr(name, '\\') && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

} // namespace

extern "C" {

int32_t ws_census_on = -1; // -1: PSX_WS_CENSUS not read yet

// Stores one primitive, with w pointing at its command words and w[1] holding the first vertex.
// The switch is read on the first call only, so a disabled census costs later calls little,
// provided the caller tests ws_census_on.
void ws_census_record(const uint32_t *w, uint8_t op) {
  if (ws_census_on < 0) {
    // Putting the value back to -1 makes the next record read the switch again after the
    // environment settings are reset.
    psx_env_on_reset([] { ws_census_on = -1; });
    ws_census_on = psx_env_on(PSX_ENV_WS_CENSUS) ? 1 : 0;
    if (!ws_census_on)
      return;
  }
  if (!s_census) {
    s_census = static_cast<CensusEntry *>(std::calloc(kCensusN, sizeof(CensusEntry)));
    if (!s_census) {
      ws_census_on = 0; // for good
      return;
    }
  }
  int32_t x = sext11(w[1]), lo = x, hi = x;
  // Only polygons have their other vertices scanned. For other opcodes xmin and xmax both equal
  // the first x.
  if (op < 0x40) {
    // The stride is one vertex word plus a word each for texture and per-vertex colour. Opcode
    // 0x2C gives stride 2 and four vertices, so x is read from w[1], w[3], w[5] and w[7]; 0x3C
    // gives stride 3 and ends at w[10].
    const int32_t stride = 1 + ((op & 0x04u) ? 1 : 0) + ((op & 0x10u) ? 1 : 0), n = (op & 0x08u) ? 4 : 3;
    for (int32_t k = 1; k < n; ++k) {
      const int32_t v = sext11(w[1 + k * stride]);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Once the ring is full, this overwrites the oldest entry.
  CensusEntry &e = s_census[s_census_seq & (kCensusN - 1)];
  e.frame = (uint32_t)s_frame_count;
  e.src = g_gpu.gp0_cmd_source_addr;
  e.cam_x = scratch_half(0x176);
  e.cam_y = scratch_half(0x186);
  e.x = (int16_t)x;
  e.y = (int16_t)sext11(w[1] >> 16);
  e.xmin = (int16_t)lo;
  e.xmax = (int16_t)hi;
  e.base_x = (int16_t)g_gpu.draw_area_left;
  e.opcode = op;
  e.tagged = (uint8_t)psx_ws_prim_is_tagged();
  ++s_census_seq;
}

// Replaces the unread state too, so the next record does not consult the switch. Turning the
// census off keeps the entries for a later dump.
int32_t gpu_ws_census_set(int32_t on) { return ws_census_on = on != 0; }
uint64_t gpu_ws_census_seq(void) { return s_census_seq; }

// Writes the entries whose frames lie in the inclusive range and returns the number of rows, 0
// when nothing was recorded, or -1 on failure. A range without matches still writes the heading
// and returns 0.
int32_t gpu_ws_census_dump(uint32_t from_frame, uint32_t to_frame, const char *name) {
  if (!s_census || s_census_seq == 0)
    return 0;
  if (!bare_name(name))
    return -1;
  const char *root = savestate_root_dir();
  if (!root || !root[0])
    return -1;
  const std::string dir = std::string(root) + "/diagnostics";
  const int e = plat_mkdir_private(dir.c_str());
  // A folder left by an earlier dump is fine; any other error ends the dump.
  if (e != 0 && e != EEXIST)
    return -1;
  std::string csv = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
  const uint64_t n = std::min(s_census_seq, kCensusN);
  int32_t rows = 0;
  char line[128];
  // Starts at the oldest entry still held. After kCensusN + 5 records that is number 5, and the
  // rows come out in recording order.
  for (uint64_t i = s_census_seq - n; i < s_census_seq; ++i) {
    const CensusEntry &c = s_census[i & (kCensusN - 1)];
    if (c.frame < from_frame || c.frame > to_frame)
      continue;
    // The longest possible row is 80 characters, so it always fits the buffer and len is the true
    // length to append.
    const int len = std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", c.frame, c.src,
                                  c.cam_x, c.cam_y, c.x, c.y, c.xmin, c.xmax, c.base_x, (unsigned)c.opcode,
                                  (unsigned)c.tagged);
    csv.append(line, (size_t)len);
    ++rows;
  }
  const std::string path = dir + "/" + name;
  return plat_write_file_new(path.c_str(), csv.data(), csv.size()) == 0 ? rows : -1;
}

void gpu_ws_get_debug(GpuWsDebugInfo *out) {
  if (!out)
    return;
  // Filled in a zeroed local and copied out at the end, so fields not set here read as zero.
  GpuWsDebugInfo d{};
  d.configured = ws_xnum != ws_xden;
  d.present_native_43 = gpu_ws_present_native_43();
  d.active = d.configured && !d.present_native_43;
  d.game_mode = ws_game_mode();
  d.x_margin = psx_ws_x_margin();
  d.activation_margin = d.x_margin > 0 ? d.x_margin + ws_activation_guard_pixels : 0;
  d.squash[0] = ws_xnum, d.squash[1] = ws_xden;
  d.mode = ws_mode;
  d.nw_extra = 2 * ws_nw_offset();
  d.cur_frame = s_frame_count;
  d.last_tag_frame = ws_last_tag_stamp, d.last_3d_frame = ws_last_3d_stamp;
  d.gte_verts = ws_gte_prev_verts, d.last_world3d_frame = ws_sust_world3d_stamp;
  d.ovh_prims = ws_ovh_prev, d.last_ovh_frame = ws_sust_ovh_stamp;
  d.auto_ui_configured = ws_auto_ui_squash, d.auto_ui_dense = ws_auto_ui_dense;
  // 0xFFFF stands for no rank and is reported as -1.
  d.ot_rank = ws_ui_prepass_rank == 0xFFFFu ? -1 : (int32_t)ws_ui_prepass_rank;
  d.auto_ui_candidates = ws_auto_ui_candidate_count, d.auto_ui_transforms = ws_auto_ui_transform_count;
  d.cone_calls = ws_aspect_cone_calls, d.cone_identity_43 = ws_aspect_cone_43_identity;
  d.cone_vanilla_keep = ws_aspect_cone_vanilla_keep, d.cone_visible_keep = ws_aspect_cone_visible_keep;
  d.cone_guard_keep = ws_aspect_cone_guard_keep, d.cone_hysteresis_keep = ws_aspect_cone_hysteresis_keep;
  d.cone_outside_reject = ws_aspect_cone_outside_reject, d.cone_queue_reject = ws_aspect_cone_queue_reject;
  std::memcpy(d.cone_queue_highwater, ws_aspect_cone_queue_highwater, sizeof d.cone_queue_highwater);
  d.angle_calls = ws_angle_calls, d.angle_identity_43 = ws_angle_43_identity;
  d.angle_max_vanilla = ws_angle_max_vanilla, d.angle_max_widened = ws_angle_max_widened;
  *out = d;
}

// Writes the pre-pass entries and reject counts, and returns the length held by the writer.
// Positions are reported against the local viewport when it applies, otherwise against the full
// display with x starting at 0.
int32_t psx_ws_ui_groups_json(char *buf, int32_t size) {
  DiagJson j(buf, size);
  const int32_t active = ws_xnum != ws_xden && !gpu_ws_present_native_43();
  int32_t lv_x = 0, lv_half = 0;
  const bool lv = ws_local_viewport_layout(&lv_x, &lv_half, nullptr, nullptr) != 0;
  GpuDisplayInfo di;
  gpu_get_display_info(&di);
  const int32_t disp_x = lv ? lv_x : 0;
  const int32_t disp_w = lv ? lv_half : (di.width ? (int32_t)di.width : 320);
  // The reported n is this capped count; the items array can be shorter when the buffer runs low.
  const uint32_t count = std::min<uint32_t>(ws_ui_prepass_count, 2048u);
  j.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
        "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"excluded\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,"
        "\"rank\":%u},\"n\":%u,",
        active, ws_auto_ui_squash, ws_auto_ui_dense, ws_ui_prepass_rank == 0xFFFFu ? -1 : (int)ws_ui_prepass_rank,
        disp_x, disp_w, 24, ws_ui_reject[0], ws_ui_reject[1], ws_ui_reject[2], ws_ui_reject[3], ws_ui_reject[4],
        ws_ui_reject[5], ws_ui_reject[6], count);
  j.add("\"rank_dropped\":[");
  const uint32_t nd = std::min<uint32_t>(ws_ui_rankdrop_count, 8u);
  for (uint32_t i = 0; i < nd && j.left() >= 120; ++i) {
    const WsUiRankDrop &r = ws_ui_rankdrop[i];
    j.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", (unsigned)r.op,
          (unsigned)r.rank, r.x, r.w, r.y, r.h);
  }
  j.add("],\"items\":[");
  // Stopping while 220 characters are left keeps room for the closing bracket.
  for (uint32_t i = 0; i < count && j.left() >= 220; ++i) {
    const WsUiEntry &e = ws_ui_prepass[i];
    const int32_t mid = e.y2 + e.h2 / 2;
    // Bands are 24 rows high and numbered by the entry's middle row: y 100 with height 20 has its
    // middle at 110, which is band 4. Rows above the screen go to band 0, and the mask wraps
    // numbers past 31.
    const uint32_t band = mid < 0 ? 0u : (uint32_t)(mid / 24) & 31u;
    j.add("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,\"band\":%u,"
          "\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
          i ? "," : "", i, (unsigned)e.op, e.key, (unsigned)e.root, e.x, e.w, e.y2, e.h2, band,
          e.op < 0x60 ? 1u : 2u, e.anchor, e.src);
  }
  j.add("]");
  return j.n;
}

} // extern "C"
