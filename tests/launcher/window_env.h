// The environment of the launcher window tests.
#pragma once

#include <SDL3/SDL.h>

#include <cstdlib>

namespace launcher_test {

// Both the C environment and SDL's copy of it (SDL reads its own); null value unsets.
inline void set_env(const char *name, const char *value) {
  if (value) {
    setenv(name, value, 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value, true);
  } else {
    unsetenv(name);
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
  }
}

inline bool have_display() { return std::getenv("DISPLAY") != nullptr; }

// Input for the window of that id through SDL's event queue.
inline void push_motion(SDL_WindowID window, float x, float y) {
  SDL_Event e{};
  e.motion.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = window;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}
inline void push_button(SDL_WindowID window, float x, float y, bool down) {
  SDL_Event e{};
  e.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.down = down;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}
inline void push_key(SDL_WindowID window, SDL_Keycode key, SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = window;
  e.key.key = key;
  e.key.scancode = code;
  e.key.down = down;
  SDL_PushEvent(&e);
}
inline void push_text(SDL_WindowID window, const char *text) {
  SDL_Event e{};
  e.text.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = window;
  e.text.text = SDL_strdup(text);  // SDL frees it with the event
  SDL_PushEvent(&e);
}

}  // namespace launcher_test
