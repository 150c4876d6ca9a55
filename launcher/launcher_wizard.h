// The first-run setup wizard. Main thread only, inside the launcher's ImGui frame.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

// Where the wizard sends the user: the portable toolchain's release repository and the disc
// dumping tool, opened in the desktop's browser.
namespace launcher_links {
inline constexpr const char *kToolchainRepo = "ferrule-project/cmake-clang";
inline constexpr const char *kToolchainRepoUrl = "https://github.com/ferrule-project/cmake-clang";
inline constexpr const char *kToolchainReleasesUrl = "https://github.com/ferrule-project/cmake-clang/releases";
inline constexpr const char *kRedumperUrl = "https://github.com/superg/redumper";
}  // namespace launcher_links

// The disc-roster slot the next chosen disc file belongs to; -1 none. The picker resets it.
extern int g_disc_slot_target;

void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);

// What the wizard derives from the model each frame: the console kind by the system's display
// name (1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 other), the game name and noun.
int wizard_console_kind(const char *system_name);
const char *wizard_game_name(const LauncherModel *model);
const char *wizard_noun(const LauncherModel *model);
// The media page's heading and introduction for the model.
const char *wizard_media_heading(const LauncherModel *model);
void wizard_media_intro(const LauncherModel *model, char *buf, size_t size);
// The extension as typed (".bin" or ".img" in any case) of a PlayStation game file that is a track
// image rather than its sheet; null otherwise.
const char *wizard_track_image_ext(const LauncherModel *model);
// Why the finish button is disabled: the first reason that applies, or empty.
void wizard_finish_hint(const LauncherModel *model, char *buf, size_t size);
