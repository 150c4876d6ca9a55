/* The launcher's entry: the window shown once before the game, its colour themes and its text
 * hooks. Called from start-up on the main thread. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LatticeLauncherCSettings LatticeLauncherCSettings;
typedef struct LatticeLauncherCGameInfo LatticeLauncherCGameInfo;
typedef struct LauncherModel LauncherModel;
typedef struct LauncherPlatform LauncherPlatform;

/* 0 play, 1 quit or window closed, 2 the window could not be opened, 3 relaunch after a build. */
typedef int32_t LauncherRunResult;

/* Colours (RGBA) by role, then sizes in pixels at scale 1, then which of the two header drawings. */
typedef struct LauncherTheme {
  float bg[4], bg_alt[4], panel[4], panel_alt[4], control[4], control_hover[4], border[4], accent[4], accent_dim[4],
      on_accent[4], link[4], text[4], text_dim[4], ok[4], warn[4], info[4], shadow[4];
  float metrics[11];
  int32_t header_style;
} LauncherTheme;

/* Opens the launcher window, runs the interface until play, quit or relaunch, writes the settings
 * back (play and relaunch) and the chosen game path into out (play and relaunch, when out_size > 0).
 * info and initial_game may be null; the fourth pointer is not read. */
LauncherRunResult lattice_launcher_run_window(const char *title, LatticeLauncherCSettings *settings,
                                              const LatticeLauncherCGameInfo *info, const char *unused,
                                              const char *initial_game, char *out, size_t out_size);
/* 1 with the executable a relaunch result recorded copied into buf (cut to size); else 0. */
int32_t lattice_launcher_relaunch_exe(char *buf, size_t size);
/* Non-zero: closing the launcher window leaves SDL initialised for the caller. */
void lattice_launcher_set_preserve_sdl(int preserve);

/* The theme for a console key, by its first three characters; null gives the default theme. */
const LauncherTheme *launcher_theme_for_system(const char *system_id);

const char *launcher_i18n_language(void);
/* Every interface text passes through here: the text itself, "" for null. */
const char *launcher_i18n_text(const char *text);

/* The interface loop: the model's exit code (1 play, 2 quit, also for a closed window, 3 relaunch). */
int32_t launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
/* Loads the binding stores from their files (null paths: nothing to load). */
void launcher_binds_load(LauncherModel *model, const char *config_ini_path, const char *keybinds_ini_path);

#ifdef __cplusplus
}
#endif
