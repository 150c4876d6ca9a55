// The VBlank work with a real window on the X server the tests run under (Xvfb): hotkey events
// toggle fullscreen and change the volume, and the adaptive aspect follows the window's shape.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/host_vblank.h"
#include "gpu/gpu_widescreen.h"
#include "tests/frontend/osd_text.h"

namespace {

// Gives each test a real 640 x 480 window, published through the global sdl_window that the
// frontend code works on. Key presses go through SDL's own event queue: key() pushes one event and
// at once runs host_handle_events, and the tests then read the effect from the on-screen message,
// the volume or the aspect globals. That state outlives a test, so set-up resets it and tear-down
// or the test itself puts it back.
class Windowed : public testing::Test {
 protected:
  SDL_Window *window = nullptr;

  void SetUp() override {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    window = SDL_CreateWindow("ferrule test", 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SyncWindow(window);
    sdl_window = window;
    host_vblank_reset_for_tests();
    host_keymap_load(nullptr);
    // Creating the window queues events of its own; they are drained so that the first key() call
    // handles just its key.
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
  }
  void TearDown() override {
    // The global is cleared before the window goes, so it never points at a destroyed window. This
    // also runs after a skipped set-up, when window is still null.
    sdl_window = nullptr;
    if (window)
      SDL_DestroyWindow(window);
    SDL_Quit();
    g_ws_adaptive_view = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_logical_w = 640;
  }
  void key(SDL_Keycode k, SDL_Scancode s, SDL_Keymod mod, bool repeat = false) {
    SDL_Event ev{};
    ev.type = SDL_EVENT_KEY_DOWN;
    ev.key.windowID = SDL_GetWindowID(window);
    ev.key.key = k;
    ev.key.scancode = s;
    ev.key.mod = mod;
    ev.key.down = true;
    ev.key.repeat = repeat;
    ASSERT_TRUE(SDL_PushEvent(&ev));
    ASSERT_EQ(host_handle_events(), 0);
  }
};

TEST_F(Windowed, AltReturnTogglesFullscreenAndTheVolumeKeysRepeat) {
  // The bare X server has no window manager to grant the fullscreen state, so the request is what
  // can be seen: the message, once; a repeat of the chord asks nothing.
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
  EXPECT_EQ(osd_shown_text(), "Fullscreen");
  // A marker message: if it is still shown later, no new message has replaced it.
  host_osd_push("-", 0);
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_RALT, true);
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT | SDL_KMOD_LSHIFT);
  EXPECT_EQ(osd_shown_text(), "-") << "neither a repeat nor the chord with Shift asks again";
  // Fullscreen requests are asynchronous, so the flags are read only after the pending ones have
  // been handled or have timed out.
  SDL_SyncWindow(window);
  const bool granted = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_RALT);
  // The toggle goes by the window's real state: where the first request was not granted, the chord
  // asks for fullscreen again.
  EXPECT_EQ(osd_shown_text(), granted ? "Windowed" : "Fullscreen");

  host_volume_set(50);
  // Each press moves the volume by 5: 50 falls to 45, the repeat takes it to 40, and the plus key
  // brings back 45.
  key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, SDL_KMOD_NONE);
  key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, SDL_KMOD_NONE, true);
  EXPECT_EQ(host_volume_get(), 40) << "a repeat of VolumeDown changes the volume again";
  key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NUM);
  EXPECT_EQ(host_volume_get(), 45) << "Num Lock is not a modifier kind";
  host_volume_set(100);
}

TEST_F(Windowed, RepeatsOfDisplayPerfDoNothing) {
  host_osd_push("-", 0);
  // The repeat comes first, while the readout is off, so a wrongly accepted one would replace the
  // marker.
  key(SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, true);
  EXPECT_EQ(osd_shown_text(), "-");
  key(SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE);
  EXPECT_EQ(osd_shown_text(), "FPS readout on");
  key(SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE);
  EXPECT_EQ(osd_shown_text(), "FPS readout off");
}

TEST_F(Windowed, TheAdaptiveAspectFollowsTheWindow) {
  g_ws_adaptive_view = 1;
  g_ws_engaged = 1;
  g_ws_projection_mode = 0;
  host_adaptive_aspect_step();
  EXPECT_EQ(g_video_aspect_num, 4);
  EXPECT_EQ(g_ws_projection_num, 4) << "no change, no projection refresh";
  SDL_SetWindowSize(window, 1280, 720);
  SDL_SyncWindow(window);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  // The new size is confirmed first, since the aspect expected below depends on it.
  ASSERT_EQ(w, 1280);
  host_adaptive_aspect_step();
  // 1280 x 720 divided by its common factor 80 is 16:9, and 480 * 16 / 9 = 853.3 gives the logical
  // width 853.
  EXPECT_EQ(g_video_aspect_num, 16);
  EXPECT_EQ(g_video_aspect_den, 9);
  EXPECT_EQ(g_logical_w, 853) << "the software presenter's logical width at scale 1";
  EXPECT_EQ(g_ws_projection_mode, 1) << "the projection widens to the new aspect";
  EXPECT_EQ(g_ws_projection_num, 16);
  EXPECT_EQ(g_ws_projection_den, 9);
  // TearDown does not cover the projection globals, so they are put back here.
  g_ws_engaged = 0;
  g_ws_projection_mode = -1;
  g_ws_projection_num = 4;
  g_ws_projection_den = 3;
}

} // namespace
