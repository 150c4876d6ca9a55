// Stand-in for launcher/launcher_imgui (the interface loop) until it is built: no interface is
// drawn. With an automation script the frames still run (cleared, scripted, presented) until it
// ends; without one the launcher answers play at once, so the game starts with the settings as
// loaded (a quit here would end every windowed start before the game).
#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"

extern "C" int32_t launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
  if (!model) return 0;
  launcher_debug_init();
  if (!launcher_debug_active()) return 1;
  while (model->exit_code == 0) {
    SDL_Event e;
    SDL_WaitEventTimeout(&e, 16);
    do {
      if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) return 0;
    } while (SDL_PollEvent(&e));
    launcher_platform_refresh_metrics(platform);
    glViewport(0, 0, platform->pixel_width, platform->pixel_height);
    glClearColor(theme->bg[0], theme->bg[1], theme->bg[2], theme->bg[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    launcher_debug_step(platform, model);
    launcher_platform_present(platform);
  }
  return model->exit_code;
}
