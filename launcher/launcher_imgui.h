// The launcher interface drawn with Dear ImGui: the frame loop's statics (textures, pads, the
// running theme), the frame drawing, the shared widgets and the panel registry's own panels.
// Main thread only, inside the loop's ImGui frame.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

#include <SDL3/SDL_events.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_panels.h"
#include "launcher/launcher_platform.h"

// ---- theme --------------------------------------------------------------------------------------
// Colour roles by index, in the record's order.
enum LauncherColour {
  kColBg, kColBgAlt, kColPanel, kColPanelAlt, kColControl, kColControlHover, kColBorder, kColAccent,
  kColAccentDim, kColOnAccent, kColLink, kColText, kColTextDim, kColOk, kColWarn, kColInfo, kColShadow
};
enum LauncherMetric { kGapSmall, kGap, kPad, kWindowPad, kFrameRounding, kWindowRounding, kRowHeight, kFontSize };
ImVec4 theme_colour(const LauncherTheme &t, int index);
// The colour with its alpha multiplied by alpha_scale, packed.
ImU32 theme_u32(const LauncherTheme &t, int index, float alpha_scale = 1.0f);
inline float theme_metric(const LauncherTheme &t, int index) { return t.metrics[index]; }

// ---- statics of the frame loop ------------------------------------------------------------------
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;
extern const LauncherTheme *g_th;
// Set by the dashboard before the game panel: the panel fills the remaining height.
extern bool g_game_fill_h;
extern const char *const kBiosPatterns[2];

// One whole launcher frame between NewFrame and Render.
void draw_ui(LauncherModel *model, const LauncherTheme &theme, int window_width);

// The loop in its three stages, so that a caller can look between frames. begin returns false
// when the ImGui version or data layout does not match the build's.
namespace launcher_loop {
bool begin(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
// One pass; false once the loop is to end (the pass that sees it draws nothing).
bool frame(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
int end(LauncherPlatform *platform, LauncherModel *model);
void route_event(LauncherPlatform *platform, LauncherModel *model, const SDL_Event &event);
// How many times fonts and style were built since begin.
int font_builds();
}  // namespace launcher_loop

// ---- shared widgets -----------------------------------------------------------------------------
// Backslashes to slashes; a relative path gets the executable's folder in front.
std::string asset(const char *path);
void eyebrow_tracked(const char *text);
void elide_left(const char *text, float width, char *buf, size_t size);
void state_mark(bool ok, const LauncherTheme &theme);
// The texture scaled to fit box_w x box_h, centred in avail_w; a missing texture keeps its box.
void image_fit_centered(const LauncherTexture &tex, float box_w, float box_h, float avail_w);
// "-", the value with its suffix, "+"; *change becomes -5 or +5 on a click.
void stepper(const char *id, int value, const char *suffix, int *change);
const char *settings_pad_button_label(int button);
// buf holds 48 bytes.
void settings_pad_label(int value, char *buf);

// ---- panels -------------------------------------------------------------------------------------
// The registry row of name when the profile's list names it and it is available, else null.
const LauncherPanel *find_composed(const char *const *list, const char *name, const LauncherModel *model);
// The art height for the room below the panel's top: the room less what the rest of the panel needs,
// within 248..368; box art of that height, narrowed to W keeping its aspect.
float game_panel_art_height(const LauncherModel *model, float avail_h);
ImVec2 fit_box_art(const LauncherTexture &tex, float W, float H);
void draw_game_panel(LauncherModel *model, const LauncherTheme &theme, bool fill);
void draw_system_controls(LauncherModel *model, const LauncherTheme &theme);
void panel_game_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme *theme);
