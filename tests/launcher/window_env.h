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

}  // namespace launcher_test
