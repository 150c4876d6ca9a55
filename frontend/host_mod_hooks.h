/* What mods may choose in the host: the display aspect, pacing, frame blending, movie skipping,
 * bezel artwork, load acceleration, disc speed and player 1's controller behaviour, and frame
 * hooks. Each setter returns 1 when it took the value, else 0 after its line on stderr (player
 * numbers count from 0; only player 0 can be customised). Main thread only. Compiles as C and
 * C++. */
#ifndef FERRULE_FRONTEND_HOST_MOD_HOOKS_H
#define FERRULE_FRONTEND_HOST_MOD_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record handed to the policy and the button callback. */
typedef struct ControllerPolicyQuery {
  uint32_t size;         /* 48 */
  uint32_t version;      /* 1 */
  uint32_t player;       /* 0 */
  uint32_t default_mode; /* 1 analog, 2 digital: what the host would use */
  uint32_t mode;         /* the same */
  uint32_t stick_active; /* a stick is deflected */
  uint32_t dpad_active;  /* a d-pad direction is pressed */
  uint32_t buttons;      /* the active-low button word */
  uint32_t lx, ly, rx, ry;
} ControllerPolicyQuery;

/* Returns 1 (analog) or 2 (digital). */
typedef uint32_t (*ControllerPolicyFn)(const ControllerPolicyQuery *query);
/* Returns the button word to use (its low 16 bits). */
typedef uint32_t (*ControllerButtonsFn)(const ControllerPolicyQuery *query, uint32_t buttons);

typedef struct ModControllerPolicy {
  ControllerPolicyFn policy; /* null = none installed */
  uint32_t initial_mode;     /* 1 analog, 2 digital */
  uint32_t config_capable;   /* 0 or 1 */
} ModControllerPolicy;

extern ModControllerPolicy g_mod_controller_policy;
extern ControllerButtonsFn g_mod_controller_buttons_callback;
/* The bezel artwork a mod chooses lands in g_bezel_path (frontend/host_settings.h), read as given when the
   OpenGL renderer starts. */

/* Fixed aspect, or the adaptive view's widest aspect: num and den 1..99, between 4:3 and 32:9. */
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den);
/* Guest VBlank pacing: 0 uncapped, or 60..1000 FPS (vsync off but at 60). */
int psx_mod_set_native_vblank_rate(uint32_t fps);
/* OpenGL frame blending at 60..1000 presents/s, or 0 for the display refresh. */
int psx_mod_set_frame_interpolation(uint32_t fps);
/* 0 linear crossfade, 1 motion-adaptive clarity. */
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_auto_skip_fmv(int on);
/* A non-empty path; selects the OpenGL renderer. */
int psx_mod_set_bezel_artwork(const char *path);
/* Multiplier 0..1024 (0 uncapped), release frames 0..60. */
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
/* Divisor 1..1024, or 0 (instant) with a budget of 1..256 sectors per frame. */
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
/* Player 0, mode 1 analog or 2 digital. */
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_set_controller_presentation_policy(uint32_t player, ControllerPolicyFn policy, uint32_t initial_mode,
                                               uint32_t config_capable);
int psx_mod_set_controller_buttons_callback(uint32_t player, ControllerButtonsFn callback);
/* Appends a hook called at every presented VBlank (no duplicate check); 0 for null. */
int mod_register_frame_hook(void (*hook)(void));
/* After the plugins: in netplay with the local viewport on, its aspect setting (1 16:9, 2 21:9,
 * 3 16:9 widening up to 21:9) through the setters above. */
void apply_netplay_local_viewport_aspect(int netplay_on);

#ifdef __cplusplus
}

struct HostConfig;
/* Start-up's host record the setters write while plugins activate (null: the live settings). */
void host_mod_hooks_bind(HostConfig *record);
/* The values mods control back at their defaults in the record and the mods' own globals. */
void host_mod_hooks_reset(HostConfig *record);
#endif
#endif
