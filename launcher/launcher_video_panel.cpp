// The settings view's video panel: the display rows by the host's offers in the full or the compact
// layout, the shader row with its presets, and the scan of assets/shaders.
#include "launcher/launcher_video_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_views.h"

// Emptied and refilled by refresh_shader_presets, so a reference or c_str() taken from an entry
// must not be kept across that call.
std::vector<ShaderPresetEntry> g_shader_presets;
// draw_shader_row passes the count 2 to the file picker by hand, so a new pattern has to change
// both places. has_extension holds the same two extensions for the folder scan.
const char *const kShaderPatterns[2] = {"*.glsl", "*.glslp"};

namespace {

namespace fs = std::filesystem;

const char *tr(const char *s) { return launcher_i18n_text(s); }

// Relative to the working directory. refresh_shader_presets builds the same path from its own
// literals, so the folder that is opened and the folder that is scanned must be changed together.
constexpr const char *kShaderRoot = "assets/shaders";

constexpr const char *kSupersamplingTip =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
constexpr const char *kNearestTip = "Antialiasing is off, so video is presented with hard pixels.";
constexpr const char *kPerspectiveTip =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
constexpr const char *kVsyncTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
constexpr const char *kRewindTip =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
constexpr const char *kRewindDepthTip =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
constexpr const char *kRewindIntervalTip =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";

using Settings = LatticeLauncherCSettings;

// The row holds functions, not text: draw_row calls value on every draw, so the button's caption
// follows the model, and calls act when the button is clicked.
DisplayRow button(const char *label, const char *(*value)(const LauncherModel *), void (*act)(LauncherModel *),
                  float width = 120) {
  DisplayRow r{};
  r.label = label;
  r.control = kDisplayButton;
  r.width = width;
  r.height = 30;
  r.value = value;
  r.act = act;
  return r;
}

// The id starts with "##" so that ImGui draws no text beside the box; draw_row has already drawn
// the label. flag is a pointer to member through which the state is read, while the change itself
// is left to act.
DisplayRow checkbox(const char *label, const char *id, int32_t Settings::*flag, void (*act)(LauncherModel *)) {
  DisplayRow r{};
  r.label = label;
  r.control = kDisplayCheckbox;
  r.id = id;
  r.flag = flag;
  r.act = act;
  return r;
}

// Works on a copy and returns it, so it can wrap a builder call directly. With delayed false the
// tip appears at once on hover instead of after ImGui's normal delay.
DisplayRow with_tip(DisplayRow r, const char *tip, bool delayed = true) {
  r.tooltip = tip;
  r.tooltip_delayed = delayed;
  return r;
}

DisplayRow control(const char *label, DisplayControl kind) {
  DisplayRow r{};
  r.label = label;
  r.control = kind;
  return r;
}

// The rows both layouts share before their own: the window, integer scaling handled by the callers.
DisplayRow window_scale_row() { return button("Window scale", launcher_model_scale_label, launcher_model_cycle_scale); }
DisplayRow fullscreen_row() {
  return button("Fullscreen", launcher_model_fullscreen_label, launcher_model_cycle_fullscreen);
}
DisplayRow layout_row() {
  return button("Screen layout", launcher_model_display_layout_label, launcher_model_cycle_display_layout, 180);
}
DisplayRow integer_row() {
  return checkbox("Integer scaling", "##intscale", &Settings::integer_scale, launcher_model_toggle_integer_scale);
}
DisplayRow scaling_filter_row() {
  return button("Scaling filter", launcher_model_scaling_filter_label, launcher_model_cycle_scaling_filter, 180);
}
DisplayRow linear_row() {
  return checkbox("Linear filtering", "##filter", &Settings::linear_filter, launcher_model_toggle_filter);
}
DisplayRow affine_row() {
  return checkbox("Affine background smoothing", "##affine_filter", &Settings::affine_smoothing,
                  launcher_model_toggle_affine_filter);
}

// The order of the pushes is the order on screen. Besides the offers, some rows depend on current
// settings, so the list can grow or shrink after a click.
void full_rows(const LauncherModel *m, std::vector<DisplayRow> &rows) {
  const Settings &s = m->settings;
  rows.push_back(m->window_size_offered ? button("Window size", launcher_model_window_size_label,
                                                 launcher_model_cycle_window_size, 150)
                                        : window_scale_row());
  if (m->integer_scale_offered) rows.push_back(integer_row());
  if (m->renderer_offered)
    rows.push_back(button("Renderer", launcher_model_renderer_label, launcher_model_toggle_renderer, 220));
  if (m->supersampling_offered)
    rows.push_back(with_tip(
        button("Supersampling", launcher_model_supersampling_label, launcher_model_cycle_supersampling),
        kSupersamplingTip));
  rows.push_back(fullscreen_row());
  if (m->display_layout_count > 0) rows.push_back(layout_row());
  // Exactly one scaling filter row is added: the sharp-fractional choice wins over texture
  // filtering, and the plain linear checkbox is the fallback.
  if (m->sharp_fractional_offered)
    rows.push_back(scaling_filter_row());
  else if (m->texture_filter_offered)
    rows.push_back(button("Texture filtering", launcher_model_texture_filter_label,
                          launcher_model_toggle_texture_filter));
  else
    rows.push_back(linear_row());
  if (m->antialiasing_offered) rows.push_back(button("Antialiasing", launcher_model_aa_label, launcher_model_cycle_aa, 90));
  if (m->fmv_filter_offered) {
    // With antialiasing offered but off, the row becomes a greyed button fixed at "Nearest", and
    // its tip gives the reason. If antialiasing is not offered at all, the stored value is ignored
    // and the normal button is shown.
    if (m->antialiasing_offered && s.antialiasing == 0) {
      DisplayRow r = with_tip(control("FMV filtering", kDisplayNearest), kNearestTip, false);
      // control() sets no size, so the defaults of button() are repeated here to keep this row
      // level with its neighbours.
      r.width = 120;
      r.height = 30;
      r.disabled = true;
      rows.push_back(r);
    } else {
      rows.push_back(button("FMV filtering", launcher_model_fmv_filter_label, launcher_model_cycle_fmv_filter));
    }
  }
  if (m->affine_smoothing_offered) rows.push_back(affine_row());
  if (m->shader_presets_offered) rows.push_back(control("Shader", kDisplayShader));
  if (m->perspective_offered)
    rows.push_back(with_tip(checkbox("Perspective textures", "##persptex", &Settings::perspective_texturing,
                                     launcher_model_toggle_perspective_texturing),
                            kPerspectiveTip, false));
  if (m->screen_kind_offered)
    rows.push_back(button("Screen model", launcher_model_screen_kind_label, launcher_model_cycle_screen_kind, 220));
  // Needs a nonzero renderer setting as well as the offer, and the presentation target appears
  // only while interpolation is on. Switching the renderer to 0 therefore hides both rows without
  // changing the stored flag.
  if (m->frame_interp_offered && s.renderer != 0) {
    rows.push_back(checkbox("Frame interpolation", "##fi", &Settings::frame_interpolation,
                            [](LauncherModel *mm) { launcher_model_toggle_frame_interp(mm); }));
    if (s.frame_interpolation)
      rows.push_back(
          button("Presentation target", launcher_model_interp_fps_label, launcher_model_cycle_interp_fps, 150));
  }
  if (m->vsync_offered)
    rows.push_back(with_tip(button("VSync", launcher_model_vsync_label, launcher_model_cycle_vsync), kVsyncTip));
  if (m->skip_fmv_offered)
    rows.push_back(checkbox("Skip FMVs", "##skipfmv", &Settings::skip_fmv,
                            [](LauncherModel *mm) { launcher_model_toggle_skip_fmv(mm); }));
  if (m->rewind_offered) {
    rows.push_back(with_tip(checkbox("Rewind", "##rewind_enabled", &Settings::rewind_enabled,
                                     launcher_model_toggle_rewind_enabled),
                            kRewindTip));
    const bool on = s.rewind_enabled != 0;
    DisplayRow depth =
        button("Rewind buffer", launcher_model_rewind_depth_label, launcher_model_cycle_rewind_depth, 100);
    DisplayRow interval =
        button("Rewind interval", launcher_model_rewind_interval_label, launcher_model_cycle_rewind_interval, 100);
    // The two detail rows stay in the list while rewind is off, greyed out, so toggling rewind
    // does not shift the rows below.
    depth.disabled = interval.disabled = !on;
    // Tips are attached only to enabled rows; draw_row would not show them on a disabled button
    // anyway, since it allows hover on disabled items just for the "Nearest" row.
    if (on) {
      depth = with_tip(depth, kRewindDepthTip, false);
      interval = with_tip(interval, kRewindIntervalTip, false);
    }
    rows.push_back(depth);
    rows.push_back(interval);
  }
  if (m->hdpack_offered) rows.push_back(control("HD textures", kDisplayHdPack));
}

// Used only when display_full_layout is false, so the offers tested there, such as renderer or
// vsync, are known to be off and need no branch here.
void compact_rows(const LauncherModel *m, std::vector<DisplayRow> &rows) {
  rows.push_back(window_scale_row());
  rows.push_back(fullscreen_row());
  if (m->display_layout_count > 0) rows.push_back(layout_row());
  if (m->integer_scale_offered) rows.push_back(integer_row());
  rows.push_back(m->sharp_fractional_offered ? scaling_filter_row() : linear_row());
  if (m->affine_smoothing_offered) rows.push_back(affine_row());
  if (m->shader_presets_offered) rows.push_back(control("Shader", kDisplayShader));
  if (m->hdpack_offered) rows.push_back(control("HD texture pack", kDisplayHdPack));
}

void tooltip_lines(const char *text) {
  ImGui::BeginTooltip();
  // Unformatted, so a percent sign in a tip or its translation is shown as it stands.
  ImGui::TextUnformatted(text);
  ImGui::EndTooltip();
}

void muted_label(const LauncherTheme &t, const char *text) {
  // Lowers the text to the baseline of a framed widget; without it the label would sit higher than
  // the button that follows on the same line.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_colour(t, kColTextDim), "%s", text);
}

// The final component of a path (after the last '/' or '\').
const char *last_component(const char *path) {
  // Returns a pointer into path, not a copy. "packs/hd" gives "hd", a path without separators is
  // returned whole, and one ending in a separator gives an empty string.
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

void draw_hdpack(LauncherModel *m, const LauncherTheme &t, const DisplayRow &row, bool compact) {
  bool on = m->settings.hdpack_enabled != 0;
  // The checkbox flips only the local copy; the model changes through the toggle, and the new
  // state is read back on the next draw.
  if (ImGui::Checkbox(tr(row.label), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  const char *dir = m->settings.hdpack_dir;
  const float gap = theme_metric(t, kGap);
  char shown[512];
  if (compact) {
    // 78 is the width of the Browse button, which is pinned to the right edge. With 400 available
    // and a gap of 8, the button starts 322 along and the path gets 314, but never less than 50.
    const float avail = ImGui::GetContentRegionAvail().x;
    const float right = ImGui::GetCursorPosX() + avail - 78;
    ImGui::AlignTextToFramePadding();
    elide_left(dir[0] ? dir : tr("(not set)"), std::max(50.0f, avail - 78 - gap), shown, sizeof shown);
    ImGui::TextColored(theme_colour(t, kColTextDim), "%s", shown);
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
    ImGui::SameLine(right);
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30))) {
      char picked[512] = {};
      // The folder is stored only when the picker returns nonzero; otherwise the current one
      // stays.
      if (launcher_pick_folder(tr("Select HD pack folder (contains hires.txt)"), picked, sizeof picked))
        launcher_model_set_hdpack_dir(m, picked);
    }
    return;
  }
  // The full layout has no Browse button and shows just the folder's last component, with the
  // whole path in the tooltip.
  const char *name = dir[0] ? last_component(dir) : "";
  ImGui::AlignTextToFramePadding();
  elide_left(name[0] ? name : tr("(none selected)"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  ImGui::TextColored(theme_colour(t, kColTextDim), "%s", shown);
  if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

// One row: the label in the muted colour, then its control at the column (0: after the pad).
void draw_row(LauncherModel *m, const LauncherTheme &t, const DisplayRow &row, float column) {
  // The HD pack and shader rows draw their own labels and several controls, so they leave before
  // the shared label code. A column above 0 occurs only in the compact layout, which is how
  // draw_hdpack learns which form to draw.
  if (row.control == kDisplayHdPack) {
    draw_hdpack(m, t, row, column > 0);
    return;
  }
  if (row.control == kDisplayShader) {
    draw_shader_row(m, t, column);
    return;
  }
  // Taken before the label moves the cursor, so start + column puts each control at the same x
  // however wide its label is.
  const float start = ImGui::GetCursorPosX();
  muted_label(t, tr(row.label));
  if (column > 0)
    ImGui::SameLine(start + column);
  else
    ImGui::SameLine(0, theme_metric(t, kPad));
  // Called for enabled rows too, with false, so that the EndDisabled below is always matched.
  ImGui::BeginDisabled(row.disabled);
  switch (row.control) {
  case kDisplayButton:
    if (ImGui::Button(tr(row.value(m)), ImVec2(row.width, row.height))) row.act(m);
    break;
  case kDisplayNearest:
    ImGui::Button(tr("Nearest"), ImVec2(row.width, row.height));
    break;
  case kDisplayCheckbox: {
    // The bool is a throwaway for ImGui to flip. act makes the real change, so it must update the
    // same setting that flag points to.
    bool on = m->settings.*row.flag != 0;
    if (ImGui::Checkbox(row.id, &on)) row.act(m);
    break;
  }
  default: break;
  }
  ImGui::EndDisabled();
  // IsItemHovered refers to the last item submitted, which is the control and not its label. Any
  // widget added between the switch and this test would take over the tooltip.
  if (row.tooltip) {
    ImGuiHoveredFlags flags = row.tooltip_delayed ? ImGuiHoveredFlags_DelayNormal : ImGuiHoveredFlags_None;
    // ImGui reports no hover on a disabled item unless asked, so without this flag the explanation
    // for the greyed "Nearest" button would never appear.
    if (row.control == kDisplayNearest) flags |= ImGuiHoveredFlags_AllowWhenDisabled;
    if (ImGui::IsItemHovered(flags)) tooltip_lines(tr(row.tooltip));
  }
}

// The compact layout's control column: 18 past the widest label it may show.
float compact_column(const LauncherModel *m) {
  // "Linear filtering" is always measured and sets the minimum. The others join only when their
  // rows can appear: if the widest is 190, the column is 208. A new compact row with a longer
  // label needs a line here, or its control would overlap the label.
  float w = ImGui::CalcTextSize(tr("Linear filtering")).x;
  if (m->sharp_fractional_offered) w = std::max(w, ImGui::CalcTextSize(tr("Scaling filter")).x);
  if (m->affine_smoothing_offered) w = std::max(w, ImGui::CalcTextSize(tr("Affine background smoothing")).x);
  if (m->shader_presets_offered) w = std::max(w, ImGui::CalcTextSize(tr("Shader")).x);
  if (m->integer_scale_offered) w = std::max(w, ImGui::CalcTextSize(tr("Integer scaling")).x);
  return 18 + w;
}

// Compared in lower case, so "CRT.GLSL" passes too. The cast to unsigned char matters because
// tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes.
bool has_extension(const fs::path &p) {
  std::string ext = p.extension().string();
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".glsl" || ext == ".glslp";
}

// One marked component anywhere hides the file: both "_lib/common.glsl" and "crt/.old.glsl" are
// left out, which lets shared include files live beside the presets.
bool hidden_component(const fs::path &rel) {
  for (const fs::path &part : rel) {
    const std::string s = part.string();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

}  // namespace

// A single one of these offers selects the full layout. Integer scaling, display layouts, sharp
// fractional scaling, affine smoothing, shader presets and the HD pack are not listed because the
// compact layout can show them. An offer that only full_rows handles must be added here, or a host
// offering it alone would not see its row.
bool display_full_layout(const LauncherModel *m) {
  return m->window_size_offered || m->renderer_offered || m->supersampling_offered || m->antialiasing_offered ||
         m->texture_filter_offered || m->screen_kind_offered || m->fmv_filter_offered || m->frame_interp_offered ||
         m->skip_fmv_offered || m->perspective_offered || m->rewind_offered || m->vsync_offered;
}

// Built anew on each call and never cached, so draw_display_controls picks up changed offers and
// settings on the next draw.
std::vector<DisplayRow> display_rows(const LauncherModel *m) {
  std::vector<DisplayRow> rows;
  if (display_full_layout(m))
    full_rows(m, rows);
  else
    compact_rows(m, rows);
  return rows;
}

// "crt/soft-glow_2.glsl" loses its extension, then the separators become spaces, then each word
// gets a capital: "Crt Soft Glow 2". Folder names thus become part of the label.
std::string shader_preset_label(const std::string &relative) {
  std::string label = fs::path(relative).replace_extension().generic_string();
  for (char &c : label)
    if (c == '-' || c == '_' || c == '/') c = ' ';
  bool word_start = true;
  for (char &c : label) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (word_start && !space) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    word_start = space;
  }
  return label;
}

void refresh_shader_presets() {
  // Cleared before the folder is checked, so a missing folder leaves an empty list and not the
  // previous one.
  g_shader_presets.clear();
  const fs::path root = fs::path("assets") / "shaders";
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec)) || ec) return;
  // The error_code forms are used throughout the walk because the plain ones throw; a folder that
  // cannot be opened just ends the scan.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry &entry = *it;
    // Kept apart from ec, which controls the loop: a file whose type cannot be read is skipped and
    // the scan goes on.
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || !has_extension(entry.path())) continue;
    // The hidden test and the label use the path below the root, so the root's own folder names
    // neither hide a preset nor show up in its label.
    const fs::path rel = entry.path().lexically_relative(root);
    if (rel.empty()) continue;
    if (hidden_component(rel)) continue;
    // The stored path keeps the root in front, as in "assets/shaders/crt/a.glsl". This is the text
    // that goes into the shader_path setting and is compared with it later.
    g_shader_presets.push_back({shader_preset_label(rel.generic_string()), entry.path().generic_string()});
  }
  // Stable, so presets whose labels compare equal, such as "a-b.glsl" and "a_b.glsl", keep the
  // order in which the scan found them.
  std::stable_sort(g_shader_presets.begin(), g_shader_presets.end(),
                   [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) {
                     return shader_label_less(a.label, b.label);
                   });
}

void draw_shader_row(LauncherModel *m, const LauncherTheme &t, float label_column) {
  if (!m->shader_presets_offered) return;
  const float start = ImGui::GetCursorPosX();
  muted_label(t, tr("Shader"));
  if (label_column > 0)
    ImGui::SameLine(start + label_column);
  else
    ImGui::SameLine(0, theme_metric(t, kPad));
  const float gap = theme_metric(t, kGap);
  const char *path = m->settings.shader_path;
  // The folder is scanned on every draw of this row, so files added or removed while the panel is
  // open show up without a restart.
  refresh_shader_presets();
  // The fallback when no preset matches. The match is on exact text, so a file inside the shader
  // folder that was picked by its absolute path still counts as "Custom".
  const char *preview = path[0] ? tr("Custom") : tr("None");
  for (const ShaderPresetEntry &e : g_shader_presets)
    if (e.path == path) {
      preview = e.label.c_str();
      break;
    }
  // Leaves room for the three buttons, 78, 72 and 64 wide, and a gap before each. With 600
  // available and a gap of 8, the combo gets 600 - 214 - 24 = 362. The numbers must follow the
  // button sizes below.
  ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * gap));
  const std::string shown = preview;  // the combo's refresh below may drop the preset it points into
  if (ImGui::BeginCombo("##shader_preset", shown.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(tr("None"), !path[0])) launcher_model_clear_shader_path(m);
    bool matched = false;
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
      const ShaderPresetEntry &e = g_shader_presets[i];
      // Read from the model again for each entry, because a click on "None" or on an earlier entry
      // may have changed the setting within this loop.
      const bool selected = e.path == m->settings.shader_path;
      matched = matched || selected;
      // Labels can repeat, for instance "a.glsl" and "a.glslp" both give "A"; the index keeps
      // their ImGui identities apart.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(e.label.c_str(), selected)) launcher_model_set_shader_path(m, e.path.c_str());
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", e.path.c_str());
      ImGui::PopID();
    }
    // A path outside the list gets a greyed, selected "Custom" entry, so the open list still shows
    // that something is active.
    if (m->settings.shader_path[0] && !matched) {
      ImGui::BeginDisabled();
      ImGui::Selectable(tr("Custom"), true);
      ImGui::EndDisabled();
    }
    // EndCombo belongs only to a BeginCombo that returned true. While the list is closed, hovering
    // the combo shows the full path instead.
    ImGui::EndCombo();
  } else if (path[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
    ImGui::SetTooltip("%s", path);
  }
  ImGui::SameLine(0, gap);
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30))) {
    char picked[512] = {};
    if (launcher_pick_file(tr("Select GLSL shader"), kShaderPatterns, 2, tr("GLSL shader (.glsl .glslp)"), picked,
                           sizeof picked))
      launcher_model_set_shader_path(m, picked);
  }
  ImGui::SameLine(0, gap);
  if (ImGui::Button(tr("Folder"), ImVec2(72, 30))) {
    std::error_code ec;
    // Created first so that there is a folder to open. One that already exists is no error, and a
    // failure is ignored because ec is not read.
    fs::create_directories(kShaderRoot, ec);
    ImGuiPlatformIO &pio = ImGui::GetPlatformIO();
    // The hook belongs to ImGui's platform layer and may be unset, in which case the click does no
    // more than create the folder.
    if (pio.Platform_OpenInShellFn) pio.Platform_OpenInShellFn(ImGui::GetCurrentContext(), kShaderRoot);
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", tr("Open assets/shaders to add presets."));
  ImGui::SameLine(0, gap);
  // Reads the setting anew, so a file chosen with Browse just above enables Clear in the same
  // frame.
  ImGui::BeginDisabled(!m->settings.shader_path[0]);
  if (ImGui::Button(tr("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}

void draw_display_controls(LauncherModel *m, const LauncherTheme &t) {
  eyebrow_tracked(tr("DISPLAY"));
  const bool full = display_full_layout(m);
  // 0 makes each control follow directly after its own label; a positive value lines the compact
  // layout's controls up in one column.
  const float column = full ? 0.0f : compact_column(m);
  // Each row in its own identity scope: two value buttons may show the same label.
  for (const DisplayRow &row : display_rows(m)) {
    ImGui::PushID(row.label);
    draw_row(m, t, row, column);
    ImGui::PopID();
  }
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *tp) {
  // In the tall case the child grows with its rows. Otherwise it fills the remaining space with
  // neither scrollbar nor wheel scrolling, so the rows have to fit.
  if (settings_video_tall(m))
    ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  else
    ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_display_controls(m, *tp);
  // ImGui requires EndChild whatever BeginChild returned, which is why the result is not tested.
  ImGui::EndChild();
}
