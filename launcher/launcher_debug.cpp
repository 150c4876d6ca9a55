// The launcher's automation script (LNG_SCRIPT): one command per frame, then quit; and PNG
// captures of the frame just drawn.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

namespace {

// Drives the launcher from a semicolon-separated script and writes screenshots of its window.
// launcher_debug_init has to run first: it copies the text here and cuts it in place, and g_cmds
// points into this buffer, which must then stay unchanged. launcher_debug_step either uses up a
// waiting frame or hands the next command to run, which calls the model, queues SDL events or
// takes a capture. The script ends by setting the model's exit_code, after which further steps do
// nothing.
char g_script[2048];
const char *g_cmds[64];
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
bool g_active = false;

// Sets rest only on a match, to the text after the prefix.
bool starts(const char *cmd, const char *prefix, const char **rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(cmd, prefix, n) != 0) return false;
  *rest = cmd + n;
  return true;
}

void run_view(LauncherModel *m, const char *name) {
  static const struct {
    const char *name;
    int view;
  } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"assist_tools", 5}, {"credits", 6}};
  // A name not in the table changes nothing and prints nothing.
  for (const auto &v : kViews)
    if (std::strcmp(name, v.name) == 0) launcher_model_set_view(m, v.view);
}

// Takes "x,y" such as "120,45.5". Motion, press and release are queued in that order, so the
// pointer is in place before the button goes down.
void run_click(LauncherPlatform *p, const char *args) {
  float x = 0, y = 0;
  if (std::sscanf(args, "%f,%f", &x, &y) != 2) return;
  SDL_Window *window = static_cast<SDL_Window *>(p ? p->window : nullptr);
  const SDL_WindowID wid = window ? SDL_GetWindowID(window) : 0;
  if (window) SDL_WarpMouseInWindow(window, x, y);
  SDL_Event e{};
  e.motion.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = wid;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (const SDL_EventType type : {SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP}) {
    // SDL_Event is a union, so it is cleared before the motion data can be read as button fields.
    e = SDL_Event{};
    e.button.type = type;
    e.button.windowID = wid;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void run_key(LauncherPlatform *p, const char *name) {
  const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  SDL_Window *window = static_cast<SDL_Window *>(p ? p->window : nullptr);
  const SDL_WindowID wid = window ? SDL_GetWindowID(window) : 0;
  // Press and release are both queued in the same step, with no modifiers set.
  for (const bool down : {true, false}) {
    SDL_Event e{};
    e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = wid;
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.down = down;
    SDL_PushEvent(&e);
  }
}

void run(LauncherPlatform *p, LauncherModel *m, const char *cmd) {
  const char *arg = nullptr;
  if (starts(cmd, "view:", &arg)) {
    run_view(m, arg);
  } else if (starts(cmd, "player:", &arg)) {
    const int n = std::atoi(arg);
    // Keeps the index within 0 to 7: "player:12" selects 7, and text that is no number selects 0.
    m->selected_player = n < 0 ? 0 : n > 7 ? 7 : n;
  } else if (starts(cmd, "capbtn:", &arg)) {
    launcher_model_begin_capture(m, std::atoi(arg));
  } else if (starts(cmd, "caphk:", &arg)) {
    launcher_model_begin_hk_capture(m, static_cast<unsigned>(std::atoi(arg)));
  } else if (starts(cmd, "size:", &arg)) {
    int w = 0, h = 0;
    if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
      SDL_SetWindowSize(static_cast<SDL_Window *>(p->window), w, h);
      // Window resizing can be asynchronous, so this waits for it before the metrics are read
      // again.
      SDL_SyncWindow(static_cast<SDL_Window *>(p->window));
      launcher_platform_refresh_metrics(p);
    }
  } else if (starts(cmd, "click:", &arg)) {
    run_click(p, arg);
  } else if (starts(cmd, "key:", &arg)) {
    run_key(p, arg);
  } else if (starts(cmd, "wait:", &arg)) {
    // The wait's own frame is the first of the n it waits.
    const int n = std::atoi(arg);
    // "wait:5" leaves 4 more frames; "wait:1" and "wait:0" take just this one.
    g_wait_frames = n > 1 ? n - 1 : 0;
  } else if (starts(cmd, "shot:", &arg)) {
    if (p && p->pixel_width > 0 && p->pixel_height > 0) launcher_capture_png(arg, p->pixel_width, p->pixel_height);
  } else if (std::strcmp(cmd, "quit") == 0) {
    m->exit_code = 2;
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
}

}  // namespace

extern "C" void launcher_debug_init(void) {
  g_cmd_count = g_cmd_index = g_wait_frames = 0;
  g_active = false;
  const char *env = SDL_getenv("LNG_SCRIPT");
  if (!env || !env[0]) return;
  // Script text beyond 2047 bytes is cut off.
  SDL_strlcpy(g_script, env, sizeof g_script);
  char *p = g_script;
  while (*p) {
    char *end = std::strchr(p, ';');
    // Ends the command inside the buffer. Blank entries are skipped, so "a; ;b" gives two
    // commands.
    if (end) *end = '\0';
    while (*p == ' ') ++p;
    if (*p) {
      // Commands after the 64th are dropped.
      if (g_cmd_count == 64) break;
      g_cmds[g_cmd_count++] = p;
    }
    if (!end) break;
    p = end + 1;
  }
  // A script of blanks alone stays inactive, so it does not make the launcher quit.
  g_active = g_cmd_count > 0;
  if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

extern "C" bool launcher_debug_active(void) { return g_active; }

extern "C" void launcher_debug_step(LauncherPlatform *p, LauncherModel *m) {
  if (!g_active || !m || m->exit_code != 0) return;
  if (g_wait_frames > 0) {
    --g_wait_frames;
    return;
  }
  // Reached one step after the last command, so that command's frame is still completed.
  if (g_cmd_index >= g_cmd_count) {
    m->exit_code = 2;
    return;
  }
  run(p, m, g_cmds[g_cmd_index++]);
}

// Needs the GL context current on the calling thread, since it reads the framebuffer directly.
extern "C" bool launcher_capture_png(const char *path, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<unsigned char> px;
  // Running out of memory is reported as a failed shot instead of throwing out of a C function.
  try {
    px.resize(row * static_cast<size_t>(height));
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return false;
  }
  // The default alignment of 4 pads rows: at width 101 a row has 303 bytes but would take 304,
  // running past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  std::vector<unsigned char> tmp(row);
  // GL returns the bottom row first and PNG starts at the top, so rows are swapped in pairs; an
  // odd middle row stays.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    unsigned char *a = px.data() + row * static_cast<size_t>(top);
    unsigned char *b = px.data() + row * static_cast<size_t>(bottom);
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  if (!path || !stbi_write_png(path, width, height, 3, px.data(), static_cast<int>(row))) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return false;
  }
  std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return true;
}
