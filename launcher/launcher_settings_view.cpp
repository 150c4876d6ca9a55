// The settings view (view 1): the video and audio panels side by side, the right column's other
// panels under the audio panel, the hotkeys; the audio, input and hotkeys panels themselves.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_views.h"

namespace {

// Lays out the settings view in two columns and draws the audio, input and hotkeys panels.
// draw_settings takes panel names from the profile, places video and audio first, then stacks
// further panels under audio by carrying the bottom edge of the last child forward. The tall tests
// decide whether a column fits its content or keeps a fixed height. Widgets work on local copies
// of model values; changes go through launcher_model calls and show when the panel is next drawn.
const char *tr(const char *s) { return launcher_i18n_text(s); }

bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

void muted_label(const LauncherTheme &t, const char *text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_colour(t, kColTextDim), "%s", text);
}

void transparent_child_bg() { ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0)); }

// A panel of the settings columns in a child of its own: fitted, or a fixed 240 high.
float column_child(const char *id, float w, bool tall, const LauncherPanel *row, LauncherModel *m,
                   const LauncherTheme &t) {
  transparent_child_bg();
  ImGui::BeginChild(id, ImVec2(w, tall ? 0.0f : 240.0f), tall ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
  // BeginChild has used the colour by now; popping it here keeps the transparency away from
  // children that the panel opens itself.
  ImGui::PopStyleColor();
  row->draw(m, &t);
  ImGui::EndChild();
  return ImGui::GetItemRectMax().y;
}

}  // namespace

// One offered option makes the video column fit its content. An option missing here would leave a
// panel that offers it alone at the fixed height.
bool settings_video_tall(const LauncherModel *m) {
  return m->window_size_offered || m->renderer_offered || m->supersampling_offered || m->antialiasing_offered ||
         m->texture_filter_offered || m->screen_kind_offered || m->fmv_filter_offered || m->frame_interp_offered ||
         m->skip_fmv_offered || m->perspective_offered || m->rewind_offered || m->vsync_offered ||
         m->shader_presets_offered || m->sharp_fractional_offered || m->affine_smoothing_offered ||
         m->integer_scale_offered || m->hdpack_offered || m->display_layout_count > 0;
}

// Asked for the outer child in draw_settings and for the bordered one in panel_audio_draw. The
// answers must agree: when not tall, the inner child fills the height it is given, so the outer
// one must have a fixed height.
bool settings_audio_tall(const LauncherModel *m) {
  return m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0;
}

// One column per full 280 pixels, held between 1 and 3: 250 gives 0 and so 1, 700 gives 2, 1200
// gives 4 and so 3. BeginTable needs at least one.
int hotkey_columns(float width) { return std::clamp(static_cast<int>(width / 280), 1, 3); }

// Compares bytes, so capitals come first: "Zoom" sorts before "blur".
bool shader_label_less(const std::string &a, const std::string &b) {
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

void draw_settings(LauncherModel *m, const LauncherTheme &t) {
  const char *const *list = m->profile ? m->profile->settings_panels : nullptr;
  if (!list) return;
  const float gap = t.metrics[2];
  // 1012 available with a gap of 12 gives 500 for each column; a lone video or audio panel keeps
  // the half width.
  const float half = (ImGui::GetContentRegionAvail().x - gap) / 2;
  const LauncherPanel *video = find_composed(list, "video", m), *audio = find_composed(list, "audio", m),
                      *hotkeys = find_composed(list, "hotkeys", m);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float left_bottom = start.y, right_bottom = start.y, right_x = start.x;
  if (video) left_bottom = column_child("set_l", half, settings_video_tall(m), video, m, t);
  if (audio) {
    if (video) ImGui::SameLine(0, gap);
    right_x = ImGui::GetCursorScreenPos().x;
    right_bottom = column_child("set_r", half, settings_audio_tall(m), audio, m, t);
  }
  bool added = false, hotkeys_drawn = false;
  const bool psx = is_psx(m);
  for (const char *const *name = list; *name; ++name) {
    if (!(*name)[0] || !std::strcmp(*name, "video") || !std::strcmp(*name, "audio")) continue;
    const bool is_hotkeys = std::strcmp(*name, "hotkeys") == 0;
    // On psx the hotkeys join the panels of this loop whatever their column; elsewhere they wait
    // for the last line, below both columns.
    if (is_hotkeys && !psx) continue;
    const LauncherPanel *row = find_composed(list, *name, m);
    if (!row || (row->column != 1 && !is_hotkeys)) continue;
    if (audio) {
      // ImGui would go on at the left edge, so the cursor is set by hand: a bottom of 400 and a
      // gap of 12 start the next panel at 412.
      ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
      char id[48];
      std::snprintf(id, sizeof id, "set_r_%s", *name);
      transparent_child_bg();
      ImGui::BeginChild(id, ImVec2(half, 0), ImGuiChildFlags_AutoResizeY);
      ImGui::PopStyleColor();
      row->draw(m, &t);
      ImGui::EndChild();
      right_bottom = ImGui::GetItemRectMax().y;
    } else {
      row->draw(m, &t);
    }
    added = true;
    hotkeys_drawn = hotkeys_drawn || is_hotkeys;
  }
  // The last stacked panel may end above the foot of the video column, so what follows starts
  // below the lower of the two: 600 and 450 with a gap of 12 give 612.
  if (added && audio) {
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(left_bottom, right_bottom) + gap));
    ImGui::Dummy(ImVec2(0, 0));  // the body grows to the moved cursor
  }
  if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, &t);
}

void draw_msu1_row(LauncherModel *m, const LauncherTheme &t) {
  // Measured before the row is drawn, since the Browse button is placed from these after the
  // cursor has moved.
  const float x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x, s = t.metrics[1];
  bool on = m->settings.msu1_enabled != 0;
  if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  if (m->msu1_data && m->msu1_data[0]) {
    ImGui::SameLine(0, 6);
    ImGui::TextColored(theme_colour(t, kColAccent), "(?)");
    if (ImGui::IsItemHovered() && ImGui::BeginTooltip()) {
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(m->msu1_data);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ImGui::SameLine(0, 14);
  const char *dir = m->settings.msu1_dir[0] ? m->settings.msu1_dir : tr("(not set)");
  char shown[320];
  // Keeps room for the 78 wide button and a gap, but at least 50 for the path: 300 left and a gap
  // of 8 give 214.
  elide_left(dir, std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - s), shown, sizeof shown);
  ImGui::TextColored(theme_colour(t, kColTextDim), "%s", shown);
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + avail - 78);
  char picked[512];
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30)) &&
      launcher_pick_folder(tr("Select MSU-1 music folder"), picked, sizeof picked))
    launcher_model_set_msu1_dir(m, picked);
}

void draw_audio_controls(LauncherModel *m, const LauncherTheme &t) {
  // The controls start behind the wider of the two labels, measured as translated: a cursor at 8
  // and a label of 90 give 116.
  float label_w = ImGui::CalcTextSize(tr("Sample rate")).x;
  if (m->spu_hq_offered) label_w = std::max(label_w, ImGui::CalcTextSize(tr("High-quality SPU")).x);
  const float col = ImGui::GetCursorPosX() + label_w + 18;
  if (!m->profile || !m->profile->sample_rate_hidden) {
    muted_label(t, tr("Sample rate"));
    ImGui::SameLine(col);
    if (ImGui::Button(launcher_model_freq_label(m), ImVec2(120, 30))) launcher_model_cycle_freq(m);
  }
  muted_label(t, tr("Volume"));
  ImGui::SameLine(col);
  int change = 0;
  stepper("vol", m->settings.volume, "%", &change);
  if (change) launcher_model_volume_delta(m, change);
  if (m->audio_device_count > 0 && m->audio_device_names) {
    muted_label(t, tr("Output device"));
    ImGui::SameLine(col);
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
      if (ImGui::Selectable(tr("(system default)"), m->settings.audio_device[0] == '\0'))
        launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->audio_device_count; ++i) {
        const char *name = m->audio_device_names[i];
        // The settings use an empty name for the system default, so a device without a name could
        // not be told from it.
        if (!name || !name[0]) continue;
        // Devices may share a name; the index keeps their ids apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
          launcher_model_set_audio_device(m, name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (m->spu_hq_offered) {
    muted_label(t, tr("High-quality SPU"));
    ImGui::SameLine(col);
    bool hq = m->settings.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &hq)) launcher_model_toggle_spu_hq(m);
  }
  if (m->msu1_offered) draw_msu1_row(m, t);
  if (m->language_count >= 1) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked(tr("LOCALIZATION"));
    muted_label(t, tr("Language"));
    ImGui::SameLine(0, t.metrics[2]);
    if (ImGui::Button(launcher_model_language_label(m), ImVec2(140, 30))) launcher_model_cycle_language(m);
  }
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme *tp) {
  const bool tall = settings_audio_tall(m);
  if (tall)
    ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  else
    ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  eyebrow_tracked(tr("AUDIO"));
  draw_audio_controls(m, *tp);
  ImGui::EndChild();
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *tp) {
  ImGui::BeginChild("input", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(tr("INPUT"));
  const bool tap = launcher_model_multitap_available(m);
  // Tests the item drawn last, so it must directly follow its checkbox.
  auto tooltip = [](const char *text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal) && ImGui::BeginTooltip()) {
      ImGui::PushTextWrapPos(320);
      ImGui::TextUnformatted(text);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  };
  if (tap) {
    const bool was = launcher_model_multitap_enabled(m);
    bool on = was;
    // The call takes no value, so it is made when the box differs from the state just read.
    if (ImGui::Checkbox(tr("Multitap"), &on) && on != was) launcher_model_toggle_multitap(m);
    tooltip(tr("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
               "Netplay lobbies with 3 or more players always use multitap."));
  }
  if (launcher_model_multitap_analog_available(m)) {
    if (tap) ImGui::Dummy(ImVec2(0, tp->metrics[1]));
    const bool was = launcher_model_multitap_analog_enabled(m);
    bool on = was;
    if (ImGui::Checkbox(tr("Multitap analog (hack)"), &on) && on != was) launcher_model_toggle_multitap_analog(m);
    tooltip(tr("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital "
               "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby."));
  }
  ImGui::EndChild();
}

// Bit i shows hotkey i. Without a profile, 2047 sets bits 0 to 10; the solar sensor adds 11 to 13,
// giving 16383.
unsigned shown_hotkeys(const LauncherModel *m) {
  unsigned mask = m->profile ? static_cast<unsigned>(m->profile->hotkey_mask) : 2047u;
  if (m->solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
  return mask & 0xFFFFu;
}

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  ImGui::BeginChild("hotkeys", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(tr("HOTKEYS"));
  const unsigned mask = shown_hotkeys(m);
  // A first pass over the shown names finds the widest, so the buttons line up within a table
  // column.
  float widest = 0;
  for (unsigned i = 0; i < 16; ++i)
    if (mask >> i & 1u) widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
  if (ImGui::BeginTable("hk", hotkey_columns(ImGui::GetContentRegionAvail().x))) {
    for (unsigned i = 0; i < 16; ++i) {
      if (!(mask >> i & 1u)) continue;
      ImGui::TableNextColumn();
      // Several buttons can read "(unbound)", and ImGui derives ids from labels.
      ImGui::PushID(static_cast<int>(i));
      const float x = ImGui::GetCursorPosX();
      muted_label(t, tr(launcher_hotkey_name(i)));
      ImGui::SameLine(x + widest + 16);
      // Fixed before the button, because a click starts a capture in the middle of the row;
      // testing the model again could pop a colour that was not pushed.
      const bool armed = m->hotkey_capture_armed && m->hotkey_capture_index == static_cast<int32_t>(i);
      if (armed) ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(t, kColAccent));
      const char *label = armed ? tr("[ press... ]") : m->hotkey_labels[i][0] ? m->hotkey_labels[i] : tr("(unbound)");
      if (ImGui::Button(label, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
      if (armed) ImGui::PopStyleColor();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::EndChild();
}
