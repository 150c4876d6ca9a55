// Stick conversion: radial dead zone, anti-dead zone, full scale at the edge.
#include "frontend/psx_stick.h"

#include <algorithm>
#include <cmath>

namespace {

// Measures the stick's distance from centre, remaps that length past the dead zone and scales both
// axes by one factor; to_byte then clamps and keeps the top eight bits, so 0 gives 128.
uint8_t to_byte(double v) {
  const long n = std::clamp(std::lround(v), -32768L, 32767L);
  return (uint8_t)((n + 32768) >> 8);
}

} // namespace

extern "C" void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t *out_x, uint8_t *out_y) {
  const double sx = (int16_t)x, sy = (int16_t)y;
  const double m = std::sqrt(sx * sx + sy * sy);
  const int dz = std::max(deadzone, 0);
  // Also catches m = 0 and a dead zone of 32767, each a division by zero below.
  if (deadzone > 32766 || m <= dz) {
    *out_x = *out_y = 0x80;
    return;
  }
  const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
  const double ad = std::clamp(anti_deadzone, 0, 32767);
  const double s = (ad + (32767.0 - ad) * t) / m;
  *out_x = to_byte(sx * s);
  *out_y = to_byte(sy * s);
}
