// The settings view's video panel: the display rows the host offers, the shader row and the preset
// scan of assets/shaders. Main thread only, inside the launcher's ImGui frame (the scan and the row
// list need no frame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

void panel_video_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_display_controls(LauncherModel *model, const LauncherTheme &theme);
// label_column above 0: the control at that offset from the row start; 0: after the label and the pad.
void draw_shader_row(LauncherModel *model, const LauncherTheme &theme, float label_column);

// ---- shader presets -------------------------------------------------------------------------------
struct ShaderPresetEntry {
  std::string label;  // "crt-royale_v2/CRT_Lottes.GLSLP" reads "Crt Royale V2 CRT Lottes"
  std::string path;   // generic form, starting with assets/shaders
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
extern const char *const kShaderPatterns[2];
// Rebuilds g_shader_presets from assets/shaders under the working folder, sorted by label bytes.
void refresh_shader_presets();
// The label of a preset from its path relative to the scan root.
std::string shader_preset_label(const std::string &relative);

// ---- the rows -------------------------------------------------------------------------------------
enum DisplayControl {
  kDisplayButton,    // a value button: the launcher core's label, its cycle or toggle
  kDisplayCheckbox,  // a checkbox over a settings flag and its toggle
  kDisplayNearest,   // the disabled "Nearest" of FMV filtering while antialiasing is off
  kDisplayShader,    // the shader row
  kDisplayHdPack,    // the HD pack checkbox with its folder (and Browse in the compact layout)
};

struct DisplayRow {
  const char *label;  // the row's label; the HD pack checkbox's own label
  DisplayControl control;
  const char *id;     // a checkbox's identifier
  float width, height;
  const char *(*value)(const LauncherModel *model);
  void (*act)(LauncherModel *model);
  int32_t LatticeLauncherCSettings::*flag;  // a checkbox's setting
  const char *tooltip;                      // null: none
  bool tooltip_delayed;                     // after the normal hover delay
  bool disabled;
};

// The full layout serves a host offering the window size or any of the extended options.
bool display_full_layout(const LauncherModel *model);
// The rows the panel shows for the model, in order, under either layout.
std::vector<DisplayRow> display_rows(const LauncherModel *model);
