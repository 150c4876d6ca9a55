// What the launcher window tests look up in ImGui's state between frames, and keys pushed into
// the window's event queue.
#pragma once

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "launcher/launcher_platform.h"

namespace launcher_test {

inline ImGuiWindow *find_window(const char *name) { return ImGui::FindWindowByName(name); }

// Drawn in the last frame.
inline bool window_drawn(const char *name) {
  ImGuiWindow *w = find_window(name);
  return w && w->Active;
}

// A child window of parent by the name it was begun with.
inline ImGuiWindow *child_window(ImGuiWindow *parent, const char *name) {
  if (!parent) return nullptr;
  char full[256];
  std::snprintf(full, sizeof full, "%s/%s_%08X", parent->Name, name, ImHashStr(name, 0, parent->ID));
  return ImGui::FindWindowByName(full);
}

inline void push_key(LauncherPlatform &p, SDL_Scancode sc, SDL_Keycode key, SDL_Keymod mod, bool down = true) {
  SDL_Event e{};
  e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
  e.key.scancode = sc;
  e.key.key = key;
  e.key.mod = mod;
  e.key.down = down;
  SDL_PushEvent(&e);
}

}  // namespace launcher_test
