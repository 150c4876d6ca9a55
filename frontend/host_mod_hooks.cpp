// The host's hooks for mods: the setters a mod plugin calls to choose presentation, pacing,
// loading and controller behaviour, and the per-frame hooks it registers. Each setter checks its
// arguments, stores what it accepts, says what it did in one line and returns 1, or 0.
#include "frontend/host_mod_hooks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/frame_pacing.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "frontend/psx_netplay.h"

extern "C" {
// Validates what a mod asks for and stores it where the host will pick it up. Display, vsync,
// renderer and interpolation choices go through setting(), which targets the bound start-up record
// if there is one and the live globals otherwise; pacing, loading, disc and controller choices go
// straight to globals. A rejected call leaves earlier choices as they were, and a later accepted
// call overwrites an earlier one, so call order matters where setters share a field. Frame hooks
// are the exception, since they accumulate.
ModControllerPolicy g_mod_controller_policy = {nullptr, 1, 0};
ControllerButtonsFn g_mod_controller_buttons_callback;
}

namespace {

constexpr int kRendererOpenGL = 1;

// Null sends writes to the live globals. Only the address is kept, so the record must outlive the
// binding, and binding null ends it.
HostConfig *s_bound; // start-up's host record while it activates the plugins

// The setting a setter writes: the bound record's field, else the live global.
template <typename T> T &setting(T HostConfig::*field, T &global) { return s_bound ? s_bound->*field : global; }

// These accessors return references, so the same call reads or assigns, and the target is chosen
// afresh each time.
int &aspect_num() { return setting(&HostConfig::g_video_aspect_num, g_video_aspect_num); }
int &aspect_den() { return setting(&HostConfig::g_video_aspect_den, g_video_aspect_den); }
int &vsync() { return setting(&HostConfig::g_video_vsync, g_video_vsync); }
int &renderer() { return setting(&HostConfig::g_video_renderer, g_video_renderer); }

// Between 4:3 and 32:9, both terms 1..99.
bool aspect_ok(uint32_t num, uint32_t den) {
  // Compares ratios by cross-multiplying, with no rounding: 16:9 gives 48 >= 36 and 288 >= 144 and
  // passes, 4:3 passes as 12 >= 12, and 5:4 fails as 15 < 16. Checking the 99 limit first keeps
  // the products from wrapping.
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3 * num >= 4 * den && 32 * den >= 9 * num;
}

// Zero is a request of its own, not a missing value, and each caller gives it a meaning; 1 to 59
// are refused.
bool rate_ok(uint32_t fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

} // namespace

void host_mod_hooks_bind(HostConfig *record) { s_bound = record; }

// Writes the record it is given, bound or not. The renderer, vsync, frame period, interpolation
// switch and rate, FMV skipping and bezel path are not touched and keep their values.
void host_mod_hooks_reset(HostConfig *record) {
  record->g_video_aspect_num = 4;
  record->g_video_aspect_den = 3;
  record->g_ws_adaptive_view = 0;
  record->g_frame_interpolation_blend = 0;
  g_mod_controller_mode_override = -1;
  // -1 stands for no choice by a mod, because 0 is a value the load and disc setters accept.
  g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
  g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  g_mod_controller_policy = {nullptr, 1, 0};
  g_mod_controller_buttons_callback = nullptr;
}

extern "C" {

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
  if (!aspect_ok(num, den)) {
    std::fprintf(stderr, "ferrule: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  aspect_num() = (int)num;
  aspect_den() = (int)den;
  // Clears the flag the adaptive setter sets, so whichever of the two is called last decides the
  // view.
  setting(&HostConfig::g_ws_adaptive_view, g_ws_adaptive_view) = 0;
  std::printf("ferrule: mod selected fixed display aspect %u:%u\n", num, den);
  return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
  if (!aspect_ok(num, den)) {
    std::fprintf(stderr, "ferrule: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return 0;
  }
  // Only the upper limit is stored, and in the live globals even while a record is bound. The
  // current aspect stays as the starting view, so a caller wanting another start sets the fixed
  // aspect first.
  g_ws_adaptive_max_num = (int)num;
  g_ws_adaptive_max_den = (int)den;
  setting(&HostConfig::g_ws_adaptive_view, g_ws_adaptive_view) = 1;
  std::printf("ferrule: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
              aspect_num(), aspect_den(), num, den);
  return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
  if (!rate_ok(fps)) {
    std::fprintf(stderr, "ferrule: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return 0;
  }
  if (fps == 0) {
    // A period of 0 means no pacing, and it spares the division below a zero divisor.
    g_frame_period_ms = 0;
    vsync() = 0;
    std::printf("ferrule: mod selected uncapped native guest VBlank pacing\n");
    return 1;
  }
  // 60 gives 16.6667 ms and leaves vsync as it was; any other rate, such as 120 at 8.3333 ms,
  // turns vsync off.
  g_frame_period_ms = 1000.0 / fps;
  if (fps != 60)
    vsync() = 0;
  std::printf("ferrule: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, g_frame_period_ms);
  return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps) {
  if (!rate_ok(fps)) {
    std::fprintf(stderr, "ferrule: mod rejected invalid interpolated frame rate %u FPS\n", fps);
    return 0;
  }
  // Blending forces the OpenGL renderer and turns vsync off, but leaves g_frame_period_ms alone,
  // so the guest's pace does not change. A rate of 0 is stored as it is and means following the
  // display's refresh.
  renderer() = kRendererOpenGL;
  vsync() = 0;
  setting(&HostConfig::g_frame_interpolation, g_frame_interpolation) = 1;
  setting(&HostConfig::g_frame_interpolation_fps, g_frame_interpolation_fps) = (int)fps;
  if (fps)
    std::printf("ferrule: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                "stock (no motion vectors)\n",
                fps);
  else
    std::printf("ferrule: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                "stock (no motion vectors)\n");
  return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
  if (mode > 1) {
    std::fprintf(stderr, "ferrule: mod rejected invalid frame-interpolation blend %u\n", mode);
    return 0;
  }
  // Stores the blend style only; interpolation itself is switched on by
  // psx_mod_set_frame_interpolation.
  setting(&HostConfig::g_frame_interpolation_blend, g_frame_interpolation_blend) = (int)mode;
  std::printf("ferrule: frame-interpolation blend = %s\n", mode ? "motion-adaptive clarity" : "linear crossfade");
  return 1;
}

int psx_mod_set_auto_skip_fmv(int on) {
  if (on != 0 && on != 1) {
    std::fprintf(stderr, "ferrule: mod rejected invalid auto-skip-FMV value %d\n", on);
    return 0;
  }
  setting(&HostConfig::g_auto_skip_fmv, g_auto_skip_fmv) = on;
  std::printf("ferrule: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
  return 1;
}

// The path is kept as given; the renderer reads and decodes the file when it is created.
int psx_mod_set_bezel_artwork(const char *path) {
  if (!path || !*path) {
    std::fprintf(stderr, "ferrule: mod rejected empty bezel artwork path\n");
    return 0;
  }
  // Uses >= to leave room for the terminating null; without this check snprintf would cut the path
  // short and name a different file.
  if (std::strlen(path) >= sizeof g_bezel_path) {
    std::fprintf(stderr, "ferrule: mod rejected bezel artwork path longer than %zu bytes\n", sizeof g_bezel_path - 1);
    return 0;
  }
  std::snprintf(g_bezel_path, sizeof g_bezel_path, "%s", path);
  renderer() = kRendererOpenGL;
  std::printf("ferrule: mod selected bezel artwork %s\n", g_bezel_path);
  return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
  if (multiplier > 1024 || release_frames > 60) {
    std::fprintf(stderr, "ferrule: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                 release_frames);
    return 0;
  }
  g_mod_load_wall_multiplier = (int)multiplier;
  g_mod_load_release_frames = (int)release_frames;
  return 1;
}

// Two exclusive modes. A divisor of 1 to 1024 wins and the budget is ignored, so (4, 300) is
// accepted as divisor 4. Divisor 0 selects the instant mode and then needs a budget of 1 to 256,
// so (0, 64) is accepted and (0, 0) refused.
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  if (divisor >= 1 && divisor <= 1024) {
    g_mod_disc_speed_divisor = (int)divisor;
    // Undoes an earlier instant choice, so the two globals never hold both modes after a call.
    g_mod_disc_instant_rate = -1;
    return 1;
  }
  if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
    g_mod_disc_speed_divisor = 0;
    g_mod_disc_instant_rate = (int)instant_budget;
    return 1;
  }
  std::fprintf(stderr, "ferrule: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, instant_budget);
  return 0;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
  if (player != 0 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "ferrule: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
  }
  g_mod_controller_mode_override = (int)mode;
  return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, ControllerPolicyFn policy, uint32_t initial_mode,
                                               uint32_t config_capable) {
  if (player != 0 || !policy || (initial_mode != 1 && initial_mode != 2)) {
    std::fprintf(stderr, "ferrule: mod rejected controller-presentation policy (player %u, initial mode %u)\n", player,
                 initial_mode);
    return 0;
  }
  // Replaces all three fields together and folds any non-zero config_capable to 1. The plugin's
  // code must stay loaded while this pointer can still be called.
  g_mod_controller_policy = {policy, initial_mode, config_capable != 0 ? 1u : 0u};
  return 1;
}

int psx_mod_set_controller_buttons_callback(uint32_t player, ControllerButtonsFn callback) {
  if (player != 0 || !callback) {
    std::fprintf(stderr, "ferrule: mod rejected controller-buttons callback (player %u)\n", player);
    return 0;
  }
  // There is one slot, so a second callback replaces the first. Null is refused above, which
  // leaves host_mod_hooks_reset to clear it.
  g_mod_controller_buttons_callback = callback;
  return 1;
}

int mod_register_frame_hook(void (*hook)(void)) {
  if (!hook)
    return 0;
  // Hooks are appended without a duplicate check, so registering one twice lists it twice.
  mod_frame_hooks().push_back(hook);
  return 1;
}

void apply_netplay_local_viewport_aspect(int netplay_on) {
  // Acts only when netplay is on, the local viewport is exactly 1 and an aspect is chosen;
  // otherwise the aspect already set stays.
  if (!netplay_on || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0)
    return;
  switch (g_netplay_local_viewport_aspect) {
  case 1:
    psx_mod_set_fixed_display_aspect(16, 9);
    break;
  case 2:
    psx_mod_set_fixed_display_aspect(21, 9);
    break;
  case 3:
    // The order is needed: the fixed call sets 16:9 as the start and clears the adaptive flag,
    // then the adaptive call sets the flag and the 21:9 limit. Reversed, the view would end up
    // fixed.
    psx_mod_set_fixed_display_aspect(16, 9);
    psx_mod_set_adaptive_display_aspect(21, 9);
    break;
  default:
    break;
  }
}

} // extern "C"
