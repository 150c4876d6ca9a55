// Picks an SDL video driver that works without a screen when none is chosen: with no X display,
// the offscreen driver (EGL on Mesa) still gives an OpenGL 3.3 core context.
#pragma once
#include <cstdlib>

inline void smoke_choose_headless_video() {
  if (!std::getenv("SDL_VIDEO_DRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  if (!std::getenv("SDL_AUDIO_DRIVER")) setenv("SDL_AUDIO_DRIVER", "dummy", 1);
}
