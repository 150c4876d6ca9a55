// The widescreen engine's aspect cone (dot-product culls decided against the widened view cone,
// with a guard band, per-object hysteresis and the game's queue capacities) and q12 angle
// widening.
#include <cmath>
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"

namespace {

// Clearing the top three address bits makes 0x80012340, 0xA0012340 and 0x00012340 match the same
// site.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int32_t kSiteCap = 64;
constexpr uint32_t kSlots = 512;      // per-object state slots
constexpr uint32_t kProbes = 8;       // slots an object may live in
constexpr uint32_t kSlotLifetime = 120; // frames without a decision before a slot is free again

enum Counter { kCalls, kIdentity43, kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutsideReject,
               kQueueReject, kCounters };

// One listed cull test. psx_ws_aspect_cone_site compares the instruction word with expected, then
// uses the register numbers to fetch the object and its coordinates.
struct ConeSite {
  uint32_t address; // masked
  uint32_t expected;
  int32_t cosine_threshold; // cos(half view angle) x 1024; 0 never inside
  uint8_t object_reg, x_reg, y_reg, z_reg;
  // Nonzero sends keeps that rest only on the guard or hysteresis band through queue_allows.
  uint8_t queue_guard;
  uint64_t counters[kCounters];
};

struct ObjectSlot {
  // An object of 0 marks a free slot, so a null object never finds its earlier state again and
  // gets no hysteresis.
  uint32_t site, object, frame;
  uint8_t kept;
};

ConeSite s_sites[kSiteCap];
int32_t s_site_n;
uint32_t s_forward_addr, s_type_offset;
int32_t s_hysteresis_pixels, s_queue_reserve;
// Parallel arrays, one queue per index. A zero count address or a zero capacity means there is no
// limit to check.
uint32_t s_queue_count_addrs[3], s_queue_capacities[3], s_queue_type_masks[3];
ObjectSlot s_state[kSlots];
// Set by a decision made with a positive margin, so that the return to a zero margin clears the
// slots once and not on every call.
int32_t s_wide_latched;

struct AngleSite {
  uint32_t address, expected;
};
AngleSite s_angle[kSiteCap];
int32_t s_angle_n;

// Guest data is read without side effects (RAM and scratchpad).
uint32_t peek16(uint32_t a) { return (memory_peek_word(a & ~3u) >> ((a & 2u) * 8u)) & 0xFFFFu; }
// Picks the byte out of the aligned little-endian word: an address ending in binary 10 shifts by
// 16 and yields bits 16 to 23.
uint32_t peek8(uint32_t a) { return (memory_peek_word(a & ~3u) >> ((a & 3u) * 8u)) & 0xFFu; }
int32_t sext16(uint32_t v) { return (int32_t)(int16_t)(uint16_t)v; }

void count(ConeSite &s, Counter c) {
  ++s.counters[c];
  switch (c) {
  case kCalls: ++ws_aspect_cone_calls; break;
  case kIdentity43: ++ws_aspect_cone_43_identity; break;
  case kVanillaKeep: ++ws_aspect_cone_vanilla_keep; break;
  case kVisibleKeep: ++ws_aspect_cone_visible_keep; break;
  case kGuardKeep: ++ws_aspect_cone_guard_keep; break;
  case kHysteresisKeep: ++ws_aspect_cone_hysteresis_keep; break;
  case kOutsideReject: ++ws_aspect_cone_outside_reject; break;
  default: ++ws_aspect_cone_queue_reject; break;
  }
}

// The slot of (site, object): found, free or stale, else the least recently seen of the 8.
ObjectSlot &object_slot(uint32_t site, uint32_t object, uint32_t now) {
  // Both keys lose their low two bits before mixing. The site is part of the key because one
  // object can be tested at several sites, each with its own kept flag.
  const uint32_t h = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
  ObjectSlot *oldest = nullptr;
  for (uint32_t k = 0; k < kProbes; ++k) {
    ObjectSlot &s = s_state[(h + k) % kSlots];
    if (s.object != 0 && s.site == site && s.object == object) {
      s.frame = now;
      return s;
    }
    // Ages are unsigned differences, so they stay right when the frame counter wraps. A slot last
    // seen at frame 100 counts as stale from frame 221 on, when the age reaches 121.
    if (s.object == 0 || now - s.frame > kSlotLifetime) {
      s = ObjectSlot{site, object, now, 0};
      return s;
    }
    if (!oldest || now - s.frame > now - oldest->frame) oldest = &s;
  }
  *oldest = ObjectSlot{site, object, now, 0};
  return *oldest;
}

// The queue check for an object kept only by a band: true keeps it.
bool queue_allows(uint32_t object) {
  // Without an object there is no type to look up, so a null object is never kept by a band.
  if (object == 0) return false;
  const uint32_t type = peek8(object + s_type_offset);
  // Only types 0 to 31 have a bit in the masks, and a larger shift would be undefined, so other
  // types pass unchecked.
  if (type > 31) return true;
  for (int q = 0; q < 3; ++q) {
    // The first queue whose mask holds the type decides alone; later queues are not consulted.
    if (!(s_queue_type_masks[q] & (1u << type))) continue;
    const uint32_t cap = s_queue_capacities[q];
    if (cap == 0 || s_queue_count_addrs[q] == 0) return true;
    if ((int64_t)s_queue_reserve >= (int64_t)cap) return false;
    // The reserve stays free for objects the game keeps itself. With a capacity of 40 and a
    // reserve of 4, a count of 35 passes and 36 is refused.
    return (int64_t)peek16(s_queue_count_addrs[q]) < (int64_t)cap - s_queue_reserve;
  }
  return true;
}

void raise(int32_t &max, int32_t v) {
  if (v > max) max = v;
}

} // namespace

extern "C" {

uint64_t ws_aspect_cone_calls, ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep, ws_aspect_cone_visible_keep,
    ws_aspect_cone_guard_keep, ws_aspect_cone_hysteresis_keep, ws_aspect_cone_outside_reject,
    ws_aspect_cone_queue_reject;
uint32_t ws_aspect_cone_queue_highwater[3];
uint64_t ws_angle_calls, ws_angle_43_identity;
int32_t ws_angle_max_vanilla, ws_angle_max_widened;

int32_t ws_cone_lists_any(void) { return s_site_n > 0 || s_angle_n > 0; }

// Clears the decisions and the cone statistics but leaves the site list and the queue settings in
// place. The angle counters are reset by gpu_ws_set_angle_sites instead.
void ws_cone_reset(void) {
  std::memset(s_state, 0, sizeof s_state);
  s_wide_latched = 0;
  for (int32_t i = 0; i < s_site_n; ++i) std::memset(s_sites[i].counters, 0, sizeof s_sites[i].counters);
  ws_aspect_cone_calls = ws_aspect_cone_43_identity = ws_aspect_cone_vanilla_keep = 0;
  ws_aspect_cone_visible_keep = ws_aspect_cone_guard_keep = ws_aspect_cone_hysteresis_keep = 0;
  ws_aspect_cone_outside_reject = ws_aspect_cone_queue_reject = 0;
  std::memset(ws_aspect_cone_queue_highwater, 0, sizeof ws_aspect_cone_queue_highwater);
}

void gpu_ws_set_aspect_cone(const uint32_t *addrs, const uint32_t *expected, const int32_t *cosine_thresholds,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *y_regs,
                            const uint32_t *z_regs, const uint32_t *queue_guard, int32_t n, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t *count_addrs3, const uint32_t *capacities3, const uint32_t *type_masks3) {
  // Both arrays are required, so a null one or a negative count empties the list. The other
  // per-site arrays are optional and fall back to defaults.
  if (!addrs || !expected || n < 0) n = 0;
  if (n > kSiteCap) n = kSiteCap;
  s_site_n = n;
  for (int32_t i = 0; i < n; ++i) {
    ConeSite &s = s_sites[i];
    s.address = addrs[i] & kPhysMask;
    s.expected = expected[i];
    s.cosine_threshold = cosine_thresholds ? cosine_thresholds[i] : 0;
    s.object_reg = (uint8_t)(object_regs ? object_regs[i] & 31u : 0);
    s.x_reg = (uint8_t)(x_regs ? x_regs[i] & 31u : 0);
    s.y_reg = (uint8_t)(y_regs ? y_regs[i] & 31u : 0);
    s.z_reg = (uint8_t)(z_regs ? z_regs[i] & 31u : 0);
    // A missing array turns the queue check on for every site.
    s.queue_guard = (uint8_t)(queue_guard ? queue_guard[i] != 0 : 1);
  }
  s_forward_addr = forward_addr;
  s_type_offset = object_type_offset;
  s_hysteresis_pixels = hysteresis_pixels;
  s_queue_reserve = queue_reserve;
  for (int q = 0; q < 3; ++q) {
    s_queue_count_addrs[q] = count_addrs3 ? count_addrs3[q] : 0;
    s_queue_capacities[q] = capacities3 ? capacities3[q] : 0;
    s_queue_type_masks[q] = type_masks3 ? type_masks3[q] : 0;
  }
  // The entries of s_sites are reused, so the counters and slots of the previous list must go
  // before the new sites are used.
  ws_cone_reset();
  ws_sites_changed();
}

// Returns 1 when the point lies in front of the viewer and inside the cone widened sideways by
// margin. The forward vector is expected in 4096 scale. With a threshold of 724 the cone opens
// about 45 degrees, so at depth 1000 the limit is about 1000 along the third axis and, with margin
// 40, about 1250 sideways.
int32_t psx_ws_aspect_cone_contains(int32_t x, int32_t y, int32_t z, int32_t fx, int32_t fy, int32_t fz,
                                    int32_t cosine_threshold, int32_t margin) {
  if (cosine_threshold < 1 || cosine_threshold > 1023 || margin < 0) return 0;
  const double L = std::hypot((double)fx, (double)fy);
  // A forward vector along z has no sideways direction, and the divisions by L below would fail.
  if (L < 1.0) return 0;
  const double d = ((double)fx * x + (double)fy * y + (double)fz * z) / 4096.0;
  if (d <= 0.0) return 0;
  const double c = cosine_threshold / 1024.0;
  // Turns the cosine into a tangent, which gives the cone's radius at depth d.
  const double t = d * std::sqrt((1.0 - c * c) / (c * c));
  const double v = std::fabs((double)fz * ((double)fx * x + (double)fy * y) - L * L * z) / (4096.0 * L);
  // The offset across the view but not sideways is held to the original radius, since only the
  // width grows.
  if (v > t) return 0;
  const double h = std::fabs((double)fy * x - (double)fx * y) / L;
  return t * (margin + 160.0) / 160.0 >= h ? 1 : 0;
}

// Returns 0 to keep the object and 1 to reject it, the same sense as game_result. An unlisted
// address gets the game's answer back with nothing counted.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t game_result, uint32_t object, int32_t x, int32_t y,
                                  int32_t z) {
  const uint32_t a = pc & kPhysMask;
  ConeSite *site = nullptr;
  for (int32_t i = 0; i < s_site_n && !site; ++i)
    if (s_sites[i].address == a) site = &s_sites[i];
  if (!site) return game_result;
  count(*site, kCalls);
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) {
    count(*site, kIdentity43);
    // Kept flags from a wide period would otherwise feed the hysteresis when the margin comes
    // back.
    if (s_wide_latched) {
      std::memset(s_state, 0, sizeof s_state);
      s_wide_latched = 0;
    }
    return game_result;
  }
  s_wide_latched = 1;
  for (int q = 0; q < 3; ++q) {
    if (!s_queue_count_addrs[q]) continue;
    const uint32_t c = peek16(s_queue_count_addrs[q]);
    if (c > ws_aspect_cone_queue_highwater[q]) ws_aspect_cone_queue_highwater[q] = c;
  }
  // Fetching the slot also refreshes its frame, so every wide decision, even a reject, keeps the
  // entry alive.
  ObjectSlot &slot = object_slot(a, object, ws_now());
  // A keep by the game is never overturned. Recording it lets hysteresis hold the object once the
  // game starts to reject it.
  if (game_result == 0) {
    count(*site, kVanillaKeep);
    slot.kept = 1;
    return 0;
  }
  const int32_t fx = sext16(peek16(s_forward_addr)), fy = sext16(peek16(s_forward_addr + 2)),
                fz = sext16(peek16(s_forward_addr + 4));
  const int32_t cos = site->cosine_threshold, g = ws_cull_guard_pixels;
  // The tests go from narrow to wide. With a margin of 53 and a guard of 16, the first uses 37,
  // the guard band reaches 53, and hysteresis adds its pixels beyond that. A keep here skips the
  // queue check.
  if (psx_ws_aspect_cone_contains(x, y, z, fx, fy, fz, cos, g >= m ? 0 : m - g)) {
    count(*site, kVisibleKeep);
    slot.kept = 1;
    return 0;
  }
  Counter band;
  if (psx_ws_aspect_cone_contains(x, y, z, fx, fy, fz, cos, m)) {
    band = kGuardKeep;
  } else if (!slot.kept || !psx_ws_aspect_cone_contains(x, y, z, fx, fy, fz, cos, m + s_hysteresis_pixels)) {
    count(*site, kOutsideReject);
    slot.kept = 0;
    return 1;
  } else {
    band = kHysteresisKeep;
  }
  if (site->queue_guard && !queue_allows(object)) {
    count(*site, kQueueReject);
    // With the flag cleared, hysteresis cannot bring the object back; it must first pass one of
    // the narrower tests or be kept by the game.
    slot.kept = 0;
    return 1;
  }
  slot.kept = 1;
  count(*site, band);
  return 0;
}

int32_t psx_ws_aspect_cone_site(const CPUState *cpu, uint32_t pc, uint32_t insn, int32_t game_result, int32_t *out) {
  const uint32_t a = pc & kPhysMask;
  for (int32_t i = 0; i < s_site_n; ++i) {
    const ConeSite &s = s_sites[i];
    // An instruction word of 0 matches on the address alone.
    if (s.address != a || (insn != 0 && s.expected != insn)) continue;
    // A null out only asks whether the site is listed: nothing is counted and cpu is not read.
    if (out) {
      const uint32_t *r = cpu->gpr;
      *out = psx_ws_aspect_cone_result(pc, game_result, r[s.object_reg], sext16(r[s.x_reg]), sext16(r[s.y_reg]),
                                       sext16(r[s.z_reg]));
    }
    return 1;
  }
  return 0;
}

// ---- angles -----------------------------------------------------------------------------------

void gpu_ws_set_angle_sites(const uint32_t *addrs, const uint32_t *expected, int32_t n) {
  if (!addrs || !expected || n < 0) n = 0;
  if (n > kSiteCap) n = kSiteCap;
  s_angle_n = n;
  for (int32_t i = 0; i < n; ++i) s_angle[i] = AngleSite{addrs[i] & kPhysMask, expected[i]};
  ws_angle_calls = ws_angle_43_identity = 0;
  ws_angle_max_vanilla = ws_angle_max_widened = 0;
  ws_sites_changed();
}

// Scales the tangent, not the angle itself. A full turn is 4096, so 512 is 45 degrees; with margin
// 40 its tangent becomes 1.25 and the result is 584.
int32_t psx_ws_widen_angle_q12(int32_t angle_q12, int32_t margin) {
  if (margin <= 0 || angle_q12 == 0) return angle_q12;
  // The unsigned comparison also catches negative angles. The limit stays one step below the
  // quarter turn at 1024, where the tangent has no finite value.
  if ((uint32_t)angle_q12 > 1023u) return 1023;
  const double kTurn = 2.0 * M_PI;
  const double w = std::atan((margin + 160.0) / 160.0 * std::tan(angle_q12 * kTurn / 4096.0));
  const long r = std::lround(w * 4096.0 / kTurn);
  // A nonzero angle stays at least 1, so rounding cannot turn it into the 0 that passes through
  // unchanged.
  return r < 1 ? 1 : r > 1023 ? 1023 : (int32_t)r;
}

int32_t psx_ws_angle_widen(int32_t angle_q12) {
  ++ws_angle_calls;
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) {
    ++ws_angle_43_identity;
    return angle_q12;
  }
  const int32_t r = psx_ws_widen_angle_q12(angle_q12, m);
  raise(ws_angle_max_vanilla, angle_q12);
  raise(ws_angle_max_widened, r);
  return r;
}

// Here the angle is the signed low half of the instruction itself. Address and instruction word
// must both match, and a null out asks only whether the site is listed.
int32_t psx_ws_angle_site(uint32_t pc, uint32_t insn, int32_t *out) {
  const uint32_t a = pc & kPhysMask;
  int32_t i = 0;
  while (i < s_angle_n && !(s_angle[i].address == a && s_angle[i].expected == insn)) ++i;
  if (i == s_angle_n) return 0;
  if (!out) return 1;
  ++ws_angle_calls;
  const int32_t imm = (int32_t)(int16_t)(insn & 0xFFFFu);
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) {
    ++ws_angle_43_identity;
    *out = imm;
    return 1;
  }
  *out = psx_ws_widen_angle_q12(imm, m);
  // The two maxima are tracked separately and only for wide calls.
  raise(ws_angle_max_vanilla, imm);
  raise(ws_angle_max_widened, *out);
  return 1;
}

int32_t gpu_ws_get_aspect_cone_site_debug(uint32_t address, GpuWsConeSiteDebug *out) {
  if (!out)
    return 0;
  const uint32_t a = address & 0x1FFFFFFFu;
  for (int32_t i = 0; i < s_site_n; ++i)
    if (s_sites[i].address == a) {
      out->address = a | 0x80000000u;
      // The memcpy below relies on both arrays having the same size, so adding a counter on one
      // side alone stops the build.
      static_assert(sizeof out->counters == sizeof s_sites[i].counters, "the eight cone counters");
      std::memcpy(out->counters, s_sites[i].counters, sizeof out->counters);
      return 1;
    }
  return 0;
}

} // extern "C"
