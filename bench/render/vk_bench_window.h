// The Vulkan benchmarks' window and context on the test display, opened and closed the same way.
#pragma once

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdint>

#include "render/render_backends.h"
#include "render/vk_internal.h"

namespace vkbench {

// A window of w x h with the Vulkan table on vram; null (the benchmark skipped) without a display
// or a context.
inline SDL_Window *open(benchmark::State &state, uint16_t *vram, int w, int h) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError("no display");
    return nullptr;
  }
  SDL_Window *win = SDL_CreateWindow("vk bench", w, h, SDL_WINDOW_VULKAN);
  VK_BACKEND.init(vram);
  if (!win || !vk_renderer_init_context(win)) {
    state.SkipWithError("no Vulkan context");
    vk_renderer_shutdown();
    if (win)
      SDL_DestroyWindow(win);
    SDL_Quit();
    return nullptr;
  }
  return win;
}

inline void close(SDL_Window *win) {
  vk_renderer_shutdown();
  SDL_DestroyWindow(win);
  SDL_Quit();
}

} // namespace vkbench
