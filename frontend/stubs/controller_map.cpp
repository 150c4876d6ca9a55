// Stand-in for frontend/controller_map (controller maps and input.ini) until it is built: every
// input unbound.
#include "frontend/controller_map.h"

ControllerMap controller_map;
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

const ControllerMap &controller_map_for(const PlayerInput &) { return controller_map; }
int controller_pad_buttons(const ControllerMap &, SDL_Gamepad *, bool, int) { return -1; }
