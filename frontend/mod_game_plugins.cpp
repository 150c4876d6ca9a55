// The game's enhancement plugins: a fixed 16:9 display that keeps the map beacon marker in shape,
// and twin-stick control (the left stick strafes and moves, the right stick turns and looks).
// Their hooks sit on the entry of the game's own functions; the addresses, registers and
// constants are the game's.
#include <cstdint>
#include <cstring>

#include "frontend/host_mod_hooks.h"
#include "frontend/mod_plugins.h"
#include "mods/mod_plugin_interface.h"
#include "mods/mod_runtime.h"

namespace {

constexpr int kA1 = 5, kRa = 31;  // the hooked function's second argument and its return address

// ---- widescreen: the map beacon ----------------------------------------------------------------

constexpr uint32_t kBeaconBuilder = 0x80040E14;  // builds the beacon's packet
constexpr uint32_t kBeaconSubmit = 0x80026A98;   // submits a packet; a1 is the packet
constexpr uint32_t kBeaconBuilderSites[] = {0x80040B8C, 0x8003DDCC};
constexpr uint32_t kBeaconSubmitSites[] = {0x80040C7C, 0x8003DEBC};
constexpr uint32_t kPacketBufferIndex = 0x800B95DC;  // word: which packet buffer is being filled
constexpr uint32_t kPacketCount = 0x800B9658;        // word: packets built so far in it
constexpr uint32_t kPacketBuffers = 0x800BD6E4;      // words: the buffers' base addresses
constexpr uint32_t kPacketBytes = 40;                // one textured four-vertex packet

uint32_t orrery_pending_map_beacon = 0;  // the beacon packet being built, 0 for none

bool one_of(uint32_t v, const uint32_t (&list)[2]) { return v == list[0] || v == list[1]; }

// num / den rounded to the nearest integer, halves away from zero (den > 0).
int32_t rounded_div(int32_t num, int32_t den) {
  const int32_t q = num / den, r = num % den;
  if (2 * (r < 0 ? -r : r) >= den) return q + (num < 0 ? -1 : 1);
  return q;
}

void orrery_widescreen_map_beacon_builder_hook(uint32_t *gpr, uint32_t) {
  if (!gpr) return;
  orrery_pending_map_beacon = 0;
  if (!one_of(gpr[kRa], kBeaconBuilderSites)) return;
  const uint32_t index = psx_mod_read_word(kPacketBufferIndex);
  const uint32_t count = psx_mod_read_word(kPacketCount);
  orrery_pending_map_beacon = psx_mod_read_word(kPacketBuffers + 4 * index) + kPacketBytes * count;
  psx_mod_widescreen_exclude_auto_ui_primitive(orrery_pending_map_beacon);
}

// The beacon is moved back by the shift the widescreen projection gave it and squeezed to three
// quarters of its width around its centre.
void orrery_widescreen_map_beacon_submit_hook(uint32_t *gpr, uint32_t) {
  if (!gpr) return;
  const uint32_t p = gpr[kA1];
  const bool pending = p == orrery_pending_map_beacon;
  if (!pending && !one_of(gpr[kRa], kBeaconSubmitSites)) return;
  if (pending) orrery_pending_map_beacon = 0;
  psx_mod_widescreen_exclude_auto_ui_primitive(p);
  int32_t x[4], y[4];
  for (uint32_t i = 0; i < 4; ++i) {
    x[i] = int16_t(psx_mod_read_half(p + 8 + 8 * i));
    y[i] = int16_t(psx_mod_read_half(p + 10 + 8 * i));
  }
  const int32_t dx = 87 * (x[2] - x[0]) - 71 * (x[1] - x[0]);
  const int32_t dy = 87 * (y[2] - y[0]) - 71 * (y[1] - y[0]);
  const int32_t shift_x = -rounded_div(dx, 930), shift_y = -rounded_div(dy, 930);
  const int32_t cx = (x[0] + x[1] + x[2] + x[3]) / 4;
  for (uint32_t i = 0; i < 4; ++i) {
    const int32_t t = int16_t(x[i] + shift_x);
    psx_mod_write_half(p + 8 + 8 * i, uint32_t(cx + rounded_div(3 * (t - cx), 4)) & 0xFFFFu);
    psx_mod_write_half(p + 10 + 8 * i, uint32_t(y[i] + shift_y) & 0xFFFFu);
  }
}

void orrery_widescreen_activate() {
  psx_mod_set_fixed_display_aspect(16, 9);
  psx_mod_register_function_entry_plugin("orrery.widescreen.map-beacon-builder", kBeaconBuilder,
                                         orrery_widescreen_map_beacon_builder_hook);
  psx_mod_register_function_entry_plugin("orrery.widescreen.map-beacon-submit", kBeaconSubmit,
                                         orrery_widescreen_map_beacon_submit_hook);
}

// ---- twin-stick ----------------------------------------------------------------------------------

constexpr uint32_t kMotion = 0x80028BD4;  // applies a movement amount: the word at a1 + 8
constexpr uint32_t kTurnSite = 0x80036DBC;
constexpr uint32_t kStrafeSite = 0x80036FE4;
constexpr uint32_t kStrafeLookSite = 0x80036FF8;
constexpr uint32_t kWalkSites[] = {0x80037204, 0x80037218};
constexpr uint32_t kVerticalLook = 0x800B6284;  // half: the vertical look speed

// The console's pad bits, 0 meaning pressed.
constexpr uint32_t kUp = 1u << 4, kRight = 1u << 5, kDown = 1u << 6, kLeft = 1u << 7;
constexpr uint32_t kL2 = 1u << 8, kR2 = 1u << 9, kL1 = 1u << 10, kR1 = 1u << 11, kCircle = 1u << 13;

uint8_t orrery_lx = 128, orrery_ly = 128, orrery_rx = 128, orrery_ry = 128;  // last sticks seen
int orrery_invert_vertical_look = 0;

// A stick byte's side past the dead zone of 16 around the centre: -1, 0 or 1.
int side(uint8_t v) {
  const int d = int(v) - 128;
  return d > 16 ? 1 : d < -16 ? -1 : 0;
}

// How far past the dead zone: 0..128.
int32_t magnitude(uint8_t v) {
  const int d = int(v) - 128;
  const int a = d < 0 ? -d : d;
  return a > 16 ? 8 * (a - 16) / 7 : 0;
}

uint32_t orrery_twin_stick_buttons(const ControllerPolicyQuery *q, uint32_t buttons) {
  if (!q || q->version != 1) return buttons;
  orrery_lx = uint8_t(q->lx);
  orrery_ly = uint8_t(q->ly);
  orrery_rx = uint8_t(q->rx);
  orrery_ry = uint8_t(q->ry);
  uint32_t b = buttons | kL2 | kR2 | kL1 | kR1;
  if (const int s = side(orrery_lx)) {
    b |= kLeft | kRight;
    b &= ~(s < 0 ? kL1 : kR1);
  }
  if (const int s = side(orrery_ly)) b &= ~(s < 0 ? kUp : kDown);
  if (const int s = side(orrery_rx)) b &= ~(s < 0 ? kLeft : kRight);
  if (!(buttons & kR2)) b &= ~kCircle;
  return b;
}

// The movement word at a1 + 8 times m / 128, toward zero; within 32 bits since m <= 128.
void scale_motion(uint32_t record, int32_t m) {
  const int64_t w = int32_t(psx_mod_read_word(record + 8));
  psx_mod_write_word(record + 8, uint32_t(int32_t(w * m / 128)));
}

void orrery_twin_stick_motion_hook(uint32_t *gpr, uint32_t) {
  if (!gpr) return;
  const uint32_t ra = gpr[kRa], record = gpr[kA1];
  if (ra == kTurnSite) {
    scale_motion(record, magnitude(orrery_rx));
  } else if (ra == kStrafeSite) {
    scale_motion(record, magnitude(orrery_lx));
  } else if (ra == kStrafeLookSite) {
    scale_motion(record, magnitude(orrery_lx));
    int32_t look = side(orrery_ry) * magnitude(orrery_ry);
    if (orrery_invert_vertical_look) look = -look;
    psx_mod_write_half(kVerticalLook, uint32_t(look) & 0xFFFFu);
  } else if (one_of(ra, kWalkSites)) {
    scale_motion(record, magnitude(orrery_ly));
  }
}

void orrery_twin_stick_activate() {
  char v[16];
  orrery_invert_vertical_look =
      psx_mod_option_value("orrery.enhancements", "twin-stick", "invert_vertical_look", v, sizeof v) &&
      std::strcmp(v, "true") == 0;
  psx_mod_set_controller_buttons_callback(0, orrery_twin_stick_buttons);
  psx_mod_register_function_entry_plugin("orrery.twin-stick.motion", kMotion, orrery_twin_stick_motion_hook);
}

}  // namespace

extern "C" __attribute__((constructor)) void orrery_register_enhancement_plugins(void) {
  psx_mod_register_activation_plugin("orrery.widescreen-16x9", orrery_widescreen_activate);
  psx_mod_register_activation_plugin("orrery.twin-stick", orrery_twin_stick_activate);
}
