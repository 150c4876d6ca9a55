// Controller maps: which gamepad inputs press each of the pad's 24 inputs, read from input.ini
// beside the executable (a commented default file is written when there is none). Main thread
// only.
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

// Indices of the stick directions in a map.
enum { MAP_LS_UP = 16, MAP_LS_DOWN, MAP_LS_LEFT, MAP_LS_RIGHT, MAP_RS_UP, MAP_RS_DOWN, MAP_RS_LEFT, MAP_RS_RIGHT };

extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// Rebuilds the maps from input.ini (writing the default file when it is missing; one that is not
// a regular file is refused on stderr and the defaults hold) and loads the keyboard bindings.
void load_input_config(const char *argv0);
// The source-list grammar: comma-separated SDL/Xbox names with an optional +/- sign.
std::vector<InputSource> parse_source_list(const std::string &list);
// Replaces the sources of the entry called name (exact); an unknown name changes nothing.
void apply_sources_to_map(ControllerMap &map, const char *name, const char *list);
// The player's per-device map when one exists for its GUID, else the global map.
const ControllerMap &controller_map_for(const PlayerInput &player);
// The default input.ini, byte for byte.
const std::string &input_ini_default_text();

// ---- frontend/host_input.cpp: sampling through a map ------------------------------------------
// Active-low word from one gamepad through one map; all ones (-1) for a null pad. In analog mode
// stick axes press nothing; in digital mode the stick directions also press their d-pad bit.
int controller_pad_buttons(const ControllerMap &map, SDL_Gamepad *pad, bool analog, int deadzone);
// 1 when the player's map presses a d-pad direction on pad (stick axes skipped).
bool controller_mapped_dpad_active(const PlayerInput &player, SDL_Gamepad *pad, int deadzone);
// The player's gamepad sticks (left X, left Y, right X, right Y).
void pad_sticks_for(const PlayerInput &player, uint8_t out[4]);
// 1 analog or 2 digital: the default, or what an installed mod policy says.
int controller_policy_resolve_mode(int default_mode, const PadSources &sources, const PlayerInput &player,
                                   uint16_t buttons, const uint8_t sticks[4]);
