// Controller maps: which gamepad inputs press each of the pad's 24 inputs, read from input.ini.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/host_input.h"

// One gamepad input.
struct InputSource {
  int32_t kind; // 1 button, 2 axis above +threshold, 3 axis below -threshold
  int32_t code; // SDL3 gamepad button or axis
};

// One pad input's binding.
struct PsxButtonMap {
  uint16_t psx_bit;                 // button-word bit it clears, 0 for stick directions
  const char *name;                 // also its input.ini key
  std::vector<InputSource> sources; // any active source presses it
  uint16_t dpad_bit;                // left-stick directions: the d-pad bit they press when digital
};

using ControllerMap = std::array<PsxButtonMap, 24>;

extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// The player's per-device map when one exists for its GUID, else the global map.
const ControllerMap &controller_map_for(const PlayerInput &player);
// Active-low word from one gamepad through one map; all ones for a null pad.
int controller_pad_buttons(const ControllerMap &map, SDL_Gamepad *pad, bool analog, int deadzone);
