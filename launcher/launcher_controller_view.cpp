// The controller view: one player's input source, gamepad naming and dead zone, the mouse, motion
// and 3D camera sections, the binding editor (the PlayStation gamepad table or the other
// profiles' key and pad table), the light gun and the shortcut bindings.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_tpak.h"
#include "launcher/launcher_views.h"

namespace {

// Draws the settings page of the selected player as a stack of bordered sections, each built
// between section and end_section. draw_controller_config_view picks the sections from the
// profile, the player's source and the model's offer flags. Widgets work on local copies or
// labels, and changes go out through launcher_model and launcher_binds calls. A click on a binding
// only arms a capture: the capture fields in the model then tell later draws which button to show
// as listening. Just the rename dialog and the saved notice keep state of their own, in the three
// variables here.
char s_rename_buf[64];
// Set by the Rename Gamepad button and cleared by OK, Cancel, Enter or the popup's close box.
// While it is true, rename_dialog keeps asking for the popup.
bool s_rename_open;
// The time on ImGui's clock, in seconds, at which the saved notice goes away; 0 means no notice.
double s_profile_saved_until;

const char *tr(const char *s) { return launcher_i18n_text(s); }
bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }
// Source 2 alone is not enough: the GUID must be filled in too, since a player can be set to a
// gamepad without one being named.
bool has_pad(const LauncherModel *m, int p) {
  return m->settings.input_source[p] == 2 && m->settings.gamepad_guid[p][0];
}

// The text goes in as an argument, not as the format, so a percent sign in a translation or a pad
// name is printed as it is.
void muted(const LauncherTheme &t, const char *text) {
  ImGui::TextColored(theme_colour(t, kColTextDim), "%s", text);
}
void heading(const LauncherTheme &t, const char *text) { ImGui::TextColored(theme_colour(t, kColLink), "%s", text); }
void warning(const LauncherTheme &t, const char *text) { ImGui::TextColored(theme_colour(t, kColWarn), "%s", text); }
// A muted label, then the panel gap to its control.
void label(const LauncherTheme &t, const char *text) {
  // Lowers the text to the baseline of the framed control that follows on the same line.
  ImGui::AlignTextToFramePadding();
  muted(t, text);
  ImGui::SameLine(0, t.metrics[2]);
}

// A table cell's muted button name; its controls follow at L from the cell's start.
void cell_name(const LauncherTheme &t, const char *name, float L) {
  // The start is noted before the name is drawn, so controls line up at x + L whatever the length
  // of the name.
  const float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  muted(t, name);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(x + L);
}

// A labelled float slider, 200 wide; a change goes to set.
void slider(const LauncherTheme &t, const char *text, const char *id, float value, float lo, float hi, const char *format,
            LauncherModel *m, void (*set)(LauncherModel *, float)) {
  // text is translated here, so callers pass the untranslated string. The slider moves a by-value
  // copy, and the model changes only when set is called. The separate id keeps the widget's
  // identity the same in every language.
  label(t, tr(text));
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat(id, &value, lo, hi, format))
    set(m, value);
}

// A bordered child fitted to its content; end_section always follows.
void section(const char *id) { ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY); }
// ImGui requires EndChild whatever BeginChild returned, which is why section can ignore that
// result. An early return between the two must still call this.
void end_section(const LauncherTheme &t) {
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, t.metrics[1]));
}

// A button that reads `listening` on the accent colour while armed.
bool capture_button(const LauncherTheme &t, bool armed, const char *text, const char *listening, float w) {
  if (armed) {
    ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(t, kColAccent));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, kColOnAccent));
  }
  // text arrives already translated, while listening is translated here. The caption also makes up
  // the button's ID, and many cells can read "(unbound)", so callers wrap each button in its own
  // PushID scope.
  const bool clicked = ImGui::Button(armed ? tr(listening) : text, ImVec2(w, 0));
  if (armed)
    ImGui::PopStyleColor(2);
  return clicked;
}

// Searches by the index field, not by position in the table, so the table may be in another order.
// A missing profile, table, entry or name gives "?".
const char *button_name(const LauncherModel *m, int index) {
  const LauncherSystemProfile *p = m->profile;
  if (!p || !p->buttons)
    return "?";
  for (int i = 0; i < p->button_count; ++i)
    if (p->buttons[i].index == index)
      return p->buttons[i].name ? p->buttons[i].name : "?";
  return "?";
}

// Call this after a capture has been armed, as it does nothing otherwise. If the pad still has
// something pressed, the capture is marked to wait for release, so the button already held is not
// meant as the new binding. It only sets the flag; clearing it is up to the caller.
void wait_rest_rule(LauncherModel *m, int p) {
  if (m->capture_armed && m->gamepad_id[p] && !launcher_input_gamepad_at_rest((uint32_t)m->gamepad_id[p]))
    m->capture_wait_rest = true;
}

void rename_dialog(LauncherModel *m, int p) {
  if (!s_rename_open)
    return;
  // ImGui matches OpenPopup with BeginPopupModal by ID, so both use the same translated title in
  // the same ID scope.
  ImGui::OpenPopup(tr("Rename Gamepad"));
  // The position applies only when the popup appears, which leaves the user free to move it
  // afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Passing the flag gives the popup a close box that clears it. EndPopup belongs only to the path
  // where this call returned true.
  if (!ImGui::BeginPopupModal(tr("Rename Gamepad"), &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize))
    return;
  ImGui::TextUnformatted(tr("Display name for this gamepad:"));
  ImGui::SetNextItemWidth(320);
  const bool enter = ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0)))
    close = true;
  ImGui::SameLine();
  const bool empty = s_rename_buf[0] == '\0';
  ImGui::BeginDisabled(empty);
  const bool ok = ImGui::Button(tr("OK"), ImVec2(120, 0));
  ImGui::EndDisabled();
  // Enter in the text field does not pass through the disabled OK button, so the empty check is
  // needed again here.
  if ((enter || ok) && !empty) {
    // This call takes the player counted from 1, while p counts from 0. The delete, reset, save
    // and wants_pad_capture calls below do the same.
    launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
    close = true;
  }
  // Both steps are needed: with the flag left true, the next draw would open the popup again.
  if (close) {
    s_rename_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void source_section(LauncherModel *m, const LauncherTheme &t, int p) {
  section("cfg_src");
  char title[64];
  std::snprintf(title, sizeof title, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  heading(t, title);
  ImGui::Spacing();
  label(t, tr("Input source"));
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  if (is_psx(m)) {
    const bool pad = has_pad(m, p);
    // Dimmed more than the theme's default, so that the two read as off beside the live controls.
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 0.3f);
    ImGui::BeginDisabled(!pad);
    if (ImGui::Button(tr("Rename Gamepad"))) {
      // Starts the dialog from the current name, cut to 63 characters if it is longer.
      std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->gamepad_name[p]);
      s_rename_open = true;
    }
    // 130 is the width of the delete button, which places it against the right edge.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 130);
    if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0)))
      launcher_binds_delete_psx_gamepad(m, p + 1);
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    // Runs after the disabled scope and its alpha are closed, so neither applies to the dialog.
    rename_dialog(m, p);
  }
  label(t, tr("Deadzone"));
  // The stepper reports a step rather than a new value. Zero means nothing was pressed, and the
  // model applies the difference.
  int change = 0;
  stepper("dz", m->settings.deadzone_pct[p], "%", &change);
  if (change)
    launcher_model_deadzone_delta(m, p, change);
  end_section(t);
}

void mouse_section(LauncherModel *m, const LauncherTheme &t) {
  static const char *const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
  section("cfg_mouse");
  heading(t, tr("MOUSE"));
  slider(t, "Sensitivity", "##msens", m->settings.mouse_sensitivity, 0.01f, 0.5f, "%.2f", m,
         launcher_model_set_mouse_sensitivity);
  // The checkboxes flip these copies, and the model is toggled only on a click.
  bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox(tr("Invert X"), &ix))
    launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (ImGui::Checkbox(tr("Invert Y"), &iy))
    launcher_model_toggle_mouse_invert_y(m);
  const LauncherSystemProfile *prof = m->profile;
  // Without a button table the count is 0, so the combos below offer just "None" and the table is
  // not read.
  const int buttons = prof && prof->buttons ? prof->button_count : 0;
  for (int row = 0; row < 3; ++row) {
    ImGui::PushID(row);
    label(t, tr(kMouseRows[row]));
    // A mouse binding is a position in the profile's button table, with a negative value for none.
    // A position beyond the table is previewed as "None" instead of being read.
    const int bound = m->settings.mouse_bind[row];
    const char *preview = bound >= 0 && bound < buttons ? tr(prof->buttons[bound].name) : tr("None");
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##mbtn", preview)) {
      if (ImGui::Selectable(tr("None"), bound < 0))
        launcher_model_set_mouse_bind(m, (unsigned)row, -1);
      for (int b = 0; b < buttons; ++b) {
        ImGui::PushID(b);
        if (ImGui::Selectable(tr(prof->buttons[b].name), bound == b))
          launcher_model_set_mouse_bind(m, (unsigned)row, b);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  end_section(t);
}

// Finds the connected pad of the first player, or null if that player is not on a gamepad or the
// pad is absent.
const LauncherGamepadInfo *player0_pad(const LauncherModel *m) {
  if (m->settings.input_source[0] != 2)
    return nullptr;
  for (int i = 0; i < g_pad_count && i < 8; ++i) {
    // A non-zero ID is preferred because two pads of the same model can share a GUID. The GUID is
    // used only while no ID is known, and an empty one matches nothing.
    if (m->gamepad_id[0] ? g_pads[i].id == (uint32_t)m->gamepad_id[0]
                         : m->settings.gamepad_guid[0][0] && !std::strcmp(g_pads[i].guid, m->settings.gamepad_guid[0]))
      return &g_pads[i];
  }
  return nullptr;
}

void motion_section(LauncherModel *m, const LauncherTheme &t) {
  section("cfg_motion");
  heading(t, tr("MOTION"));
  slider(t, "Gyro sensitivity", "##gyrosens", m->settings.gyro_sensitivity, 0.25f, 4.0f, "%.2fx", m,
         launcher_model_set_gyro_sensitivity);
  const LauncherGamepadInfo *pad = player0_pad(m);
  const bool live = pad && pad->gyro_valid;
  muted(t, !pad ? tr("No gyro controller detected") : !pad->gyro_valid ? tr("Selected controller has no gyro sensor") : pad->name);
  // The sign is reversed and the result limited to 1536 either way. A reading of 1.5 rad/s at
  // sensitivity 2 gives 1.5 * -128 * 2 = -384. Without a live sensor the output is 0.
  const float out = live ? std::clamp(pad->gyro_z * -128.0f * m->settings.gyro_sensitivity, -1536.0f, 1536.0f) : 0.0f;
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // Reserves the meter's area in the layout; the shapes below are painted over it through the draw
  // list.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float r = t.metrics[4], cx = a.x + w / 2;
  dl->AddRectFilled(a, ImVec2(a.x + w, a.y + h), theme_u32(t, kColControl), r);
  dl->AddRect(a, ImVec2(a.x + w, a.y + h), theme_u32(t, kColBorder), r);
  // Five ticks, one fifth of the width apart. On a 360 wide meter they sit 0, 72 and 144 from the
  // centre, and the centre one is thicker.
  for (int k = -2; k <= 2; ++k) {
    const float x = cx + k * 0.2f * w;
    dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, a.y + h - 7), theme_u32(t, k ? kColBorder : kColTextDim), k ? 1.0f : 2.0f);
  }
  // Full output reaches half the width. An output of -384 on a 360 wide meter ends at 384 / 1536 *
  // 180 = 45 left of the centre.
  const float end = cx + out / 1536.0f * w / 2;
  // The bar grows from the centre either way, so min and max put its corners in order. At zero
  // only the marker line is drawn.
  if (out != 0)
    dl->AddRectFilled(ImVec2(std::min(cx, end), a.y + 9), ImVec2(std::max(cx, end), a.y + h - 9), theme_u32(t, kColAccent), 3);
  dl->AddLine(ImVec2(end, a.y + 3), ImVec2(end, a.y + h - 3), theme_u32(t, live ? kColOk : kColWarn), 3);
  // The translated text is itself the format, so a translation must keep both float fields in this
  // order.
  ImGui::Text(tr("Output %+.0f / 1536   Sensor %+.2f rad/s"), out, live ? pad->gyro_z : 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, kColTextDim));
  ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback."));
  ImGui::PopStyleColor();
  end_section(t);
}

// True as soon as one mod feature is both enabled and takes camera input. A missing provider or
// missing callback counts as no such mod, which hides the camera section.
bool camera_mod_enabled(const LauncherModel *m) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  if (!mp || !mp->feature_count || !mp->feature_get)
    return false;
  const int n = mp->feature_count(mp->context);
  for (int i = 0; i < n; ++i) {
    LatticeLauncherCModFeature f{};
    if (mp->feature_get(mp->context, i, &f) && f.enabled && f.camera_input)
      return true;
  }
  return false;
}

void camera_section(LauncherModel *m, const LauncherTheme &t) {
  // The row number is also the index into camera_labels and the action passed to the capture, so
  // reordering these names would attach them to the wrong bindings.
  static const char *const kActionLabels[12] = {"Look up",    "Look down",  "Look left",       "Look right",
                                                "Roll left",  "Roll right", "Zoom in",         "Zoom out",
                                                "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
  static const char *const kPadDefaults[4] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right"};
  // Runs on each draw, before the table reads camera_labels, so a changed binding shows up without
  // any other signal.
  launcher_binds_refresh_camera(m);
  section("cfg_camera");
  heading(t, tr("3D CAMERA"));
  muted(t, tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard actions use the numpad."));
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < 12; ++row) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(tr(kActionLabels[row]));
      ImGui::TableNextColumn();
      const bool armed = m->camera_capture_armed && m->camera_capture_index == row;
      if (capture_button(t, armed, m->camera_labels[row], "[ press a key... ]", -1))
        launcher_model_begin_camera_capture(m, (unsigned)row);
      ImGui::TableNextColumn();
      // kPadDefaults has four entries, for the look actions; the row test keeps the other eight
      // from reading past its end.
      muted(t, row < 4 ? tr(kPadDefaults[row]) : "-");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset Camera Bindings")))
    launcher_binds_reset_camera(m);
  if (m->camera_capture_armed)
    warning(t, tr("Listening... (Esc cancels)"));
  end_section(t);
}

// The keyboard's keys of a keyboard player: the 24 pad inputs in the gamepad table's order, each
// with its two keys of keybinds.ini.
void psx_keyboard_section(LauncherModel *m, const LauncherTheme &t, int p) {
  section("cfg_binds");
  char title[64];
  // The translated title is used as the format, so it must keep its single %d. The titles of the
  // other binding sections follow the same rule.
  std::snprintf(title, sizeof title, tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  heading(t, title);
  ImGui::Spacing();
  float widest = 0;
  for (int i = 0; i < 24; ++i)
    widest = std::max(widest, ImGui::CalcTextSize(tr(button_name(m, i))).x);
  // L leaves 20 after the longest translated name and is at least 90. A widest name of 85 gives L
  // = 105, and each column is then 105 + 184 + 6 + 12 = 307 wide for two key buttons.
  const float L = std::max(90.0f, widest + 20), bw = 92;
  if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, L + 2 * bw + 6 + 12);
    for (int r = 0; r < 8; ++r) {
      ImGui::TableNextRow();
      for (int c = 0; c < 3; ++c) {
        ImGui::TableNextColumn();
        // The table is filled across, but the order list runs down the columns. Row 2 of column 1
        // takes entry 2 + 8 = 10, and the last cell takes entry 23.
        const int b = kPsxGamepadBindOrder[r + 8 * c];
        ImGui::PushID(b);
        cell_name(t, tr(button_name(m, b)), L);
        for (int s = 0; s < 2; ++s) {
          if (s)
            ImGui::SameLine(0, 6);
          ImGui::PushID(s);
          // Each key slot has its own label array: slot 0 reads key_labels and slot 1 reads
          // key_labels2.
          const char *text = (s == 1 ? m->key_labels2 : m->key_labels)[p][b];
          // All four conditions are needed: the button alone would light up both slots, and
          // without the capture_pad test a gamepad capture would light a key cell.
          const bool armed = m->capture_armed && !m->capture_pad && m->capture_button == b && m->capture_slot == s;
          if (capture_button(t, armed, text[0] ? text : tr("(unbound)"), "[ press a key... ]", bw))
            launcher_model_begin_capture_slot(m, b, s);
          ImGui::PopID();
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset to Defaults")))
    launcher_binds_reset_player(m, p + 1);
  if (m->capture_armed && !m->capture_pad)
    warning(t, tr("Listening... (Esc cancels)"));
  end_section(t);
}

void psx_binds_section(LauncherModel *m, const LauncherTheme &t, int p) {
  // A keyboard player gets the key table instead. Source 0 carries on and ends at the hint to
  // select a gamepad.
  if (m->settings.input_source[p] == 1) {
    psx_keyboard_section(m, t, p);
    return;
  }
  section("cfg_binds");
  char title[64];
  std::snprintf(title, sizeof title, tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  heading(t, title);
  ImGui::Spacing();
  if (!has_pad(m, p)) {
    muted(t, tr("Select a gamepad as Input source to configure bindings."));
    // The child opened by section has to be closed before this early return.
    end_section(t);
    return;
  }
  float widest = 0;
  for (int i = 0; i < 24; ++i)
    widest = std::max(widest, ImGui::CalcTextSize(tr(button_name(m, i))).x);
  const float L = std::max(90.0f, widest + 20);
  if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140 + L + 16);
    for (int r = 0; r < 8; ++r) {
      ImGui::TableNextRow();
      for (int c = 0; c < 3; ++c) {
        ImGui::TableNextColumn();
        const int b = kPsxGamepadBindOrder[r + 8 * c];
        ImGui::PushID(b);
        cell_name(t, tr(button_name(m, b)), L);
        const bool armed = m->capture_armed && m->capture_pad && m->capture_button == b;
        const char *text = m->pad_labels[p][b][0] ? m->pad_labels[p][b] : tr("(unbound)");
        if (capture_button(t, armed, text, m->capture_wait_rest ? "[ release button... ]" : "[ press a button... ]", 140)) {
          // Ends a running Map All and drops an old wait before the new capture is armed.
          // wait_rest_rule then sets the wait again if the pad is not at rest, so it has to come
          // last.
          m->map_all_active = m->capture_wait_rest = false;
          launcher_model_begin_pad_capture(m, b);
          wait_rest_rule(m, p);
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Map All Bindings"))) {
    // As with a single binding, the capture is armed first and the rest check follows, because the
    // check looks at capture_armed.
    launcher_model_begin_map_all(m);
    wait_rest_rule(m, p);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults")))
    launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120);
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, p + 1);
    // Shows the notice for two and a half seconds from now.
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  if (m->capture_armed && m->capture_pad) {
    char line[160];
    // The suffix is added to either prompt while Map All is stepping through the bindings.
    const char *tail = m->map_all_active ? tr(" \xE2\x80\x94 Map All") : "";
    // While waiting for release, the prompt names no binding. Otherwise it names the target, or
    // "?" if the button is outside 0 to 23, the range of the table above.
    if (m->capture_wait_rest)
      std::snprintf(line, sizeof line, tr("Release Button (Esc cancels)%s"), tail);
    else
      std::snprintf(line, sizeof line, tr("Map an input to %s (Esc cancels)%s"),
                    m->capture_button >= 0 && m->capture_button <= 23 ? tr(button_name(m, m->capture_button)) : "?", tail);
    warning(t, line);
  }
  // A notice set under an earlier interface context (whose clock started again) is dropped.
  if (s_profile_saved_until - ImGui::GetTime() > 2.5)
    s_profile_saved_until = 0;
  if (ImGui::GetTime() < s_profile_saved_until)
    heading(t, tr("Input Profile Saved!"));
  end_section(t);
}

// Draws one of three cell layouts: several key slots, one key beside one pad button, or a single
// key. With host shortcuts offered, the labels come straight from the settings and resets go
// through the model instead of launcher_binds.
void other_binds_section(LauncherModel *m, const LauncherTheme &t, int p) {
  const LauncherSystemProfile *prof = m->profile;
  const bool host = m->host_shortcuts_offered;
  // Host shortcuts force a single slot, whatever the profile asks for; a profile without key_slots
  // above 1 also gets one.
  const int slots = !host && prof && prof->key_slots > 1 ? prof->key_slots : 1;
  if (slots > 1)
    launcher_binds_refresh(m);
  const bool pads = host || (prof && prof->config_order_binds);
  // Here this changes only the title and the listening caption; it does not add a pad button to
  // the cell.
  const bool wants_pad = launcher_binds_wants_pad_capture(m, p + 1) != 0;
  section("cfg_binds");
  char title[64];
  if (pads)
    std::snprintf(title, sizeof title, tr("INPUT BINDINGS - PLAYER %d"), p + 1);
  else if (wants_pad)
    std::snprintf(title, sizeof title, "%s", tr("CONTROLLER BINDINGS"));
  else
    std::snprintf(title, sizeof title, tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  heading(t, title);
  const int n = launcher_model_active_button_count(m, p);
  float widest = 0;
  for (int i = 0; i < n; ++i)
    widest = std::max(widest, ImGui::CalcTextSize(tr(button_name(m, i))).x);
  const float L = std::max(70.0f, widest + 20);
  const bool narrow = pads || slots > 1;
  const float bw = narrow ? 118 : 160;
  // A narrow cell holds the name, two 118 wide buttons, their gap of 6 and 16 spare. With L = 90
  // that is 348, so 1000 of width gives 2 columns. A single key cell needs 260 and gives 3. The
  // fixed 240 covers a player with no buttons.
  const float cell = n == 0 ? 240 : narrow ? L + 118 + 6 + 118 + 16 : L + 170;
  const int cols = std::clamp((int)(ImGui::GetContentRegionAvail().x / cell), 1, 4);
  if (ImGui::BeginTable("binds", cols, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < cols; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
    for (int b = 0; b < n; ++b) {
      // Moves on to a new row by itself after the last column, so the buttons run across whatever
      // the number of columns.
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      cell_name(t, tr(button_name(m, b)), L);
      if (slots > 1) {
        for (int s = 0; s < slots; ++s) {
          if (s)
            ImGui::SameLine(0, 6);
          ImGui::PushID(s);
          const char *text = (s == 1 ? m->key_labels2 : m->key_labels)[p][b];
          // capture_pad is not tested here, so the slot shows as listening for a key or a pad
          // capture alike.
          const bool armed = m->capture_armed && m->capture_button == b && m->capture_slot == s;
          if (capture_button(t, armed, text[0] ? text : tr("(unbound)"),
                             wants_pad ? "[ press a key / pad... ]" : "[ press a key... ]", bw))
            launcher_model_begin_capture_slot(m, b, s);
          ImGui::PopID();
        }
      } else {
        const char *key = m->key_labels[p][b];
        if (host) {
          // Scancode 0 means unbound. SDL returns an empty name for a key it cannot name, and that
          // is shown as unbound too.
          const int sc = m->settings.key_scancodes[p][b];
          const char *name = sc ? SDL_GetScancodeName((SDL_Scancode)sc) : nullptr;
          key = name && name[0] ? name : "";
        }
        const bool armed = m->capture_armed && !m->capture_pad && m->capture_button == b;
        if (capture_button(t, armed, key[0] ? key : tr("(unbound)"), "[ press a key... ]", bw))
          launcher_model_begin_capture(m, b);
        if (pads) {
          ImGui::SameLine(0, 6);
          ImGui::PushID("pad");
          // Declared outside the host branch because text may point into it until the button has
          // been drawn.
          char buf[48];
          const char *text = m->pad_labels[p][b];
          if (host) {
            settings_pad_label(m->settings.pad_codes[p][b], buf);
            text = buf;
          }
          // The key and pad buttons of a cell share the same button number; capture_pad decides
          // which of the two is listening.
          const bool parmed = m->capture_armed && m->capture_pad && m->capture_button == b;
          if (capture_button(t, parmed, text[0] ? text : tr("(unbound)"), "[ press a button... ]", bw))
            launcher_model_begin_pad_capture(m, b);
          ImGui::PopID();
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset to Defaults"))) {
    // The model's reset takes the player counted from 0, the launcher_binds one counted from 1.
    if (host)
      launcher_model_reset_player_bindings(m, p);
    else
      launcher_binds_reset_player(m, p + 1);
  }
  if (m->capture_armed)
    warning(t, tr("Listening... (Esc cancels)"));
  end_section(t);
}

void zapper_section(LauncherModel *m, const LauncherTheme &t) {
  section("cfg_zapper");
  ImGui::TextColored(theme_colour(t, kColAccent), "%s", tr("ZAPPER (LIGHT GUN)"));
  ImGui::Spacing();
  muted(t, tr("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0, 4));
  // The checkboxes edit these copies. The model is toggled only after both have been drawn, and
  // only for a box that was clicked.
  bool mouse = m->zapper_mouse, cross = m->zapper_crosshair;
  const bool a = ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse);
  const bool b = ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross);
  if (a) launcher_model_toggle_zapper_mouse(m);
  if (b) launcher_model_toggle_zapper_crosshair(m);
  end_section(t);
}

// Serves two uses: with assist tools each row has a key button and a pad button, and without them
// just a wider pad button.
void assist_section(LauncherModel *m, const LauncherTheme &t) {
  section("cfg_assist_binds");
  const bool assist = m->assist_tools_offered;
  heading(t, tr(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  muted(t, tr(assist ? "(global; requires Assist Tools)" : "(button chords supported)"));
  // At most two shortcuts are drawn, even if the model counts more. With none, the table is left
  // out.
  const int rows = std::min<int>(m->host_shortcut_count, 2);
  if (rows > 0 && ImGui::BeginTable("controller_assist_binds", 2, ImGuiTableFlags_SizingStretchSame)) {
    for (int row = 0; row < rows; ++row) {
      ImGui::TableNextColumn();
      ImGui::PushID(row);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(m->host_shortcut_labels && m->host_shortcut_labels[row] ? tr(m->host_shortcut_labels[row]) : "");
      ImGui::SameLine(0, 8);
      // Shortcut rows share capture_button with the ordinary bindings, so row 0 could be mistaken
      // for button 0 without the capture_shortcut test.
      const bool here = m->capture_armed && m->capture_shortcut && m->capture_button == row;
      if (assist) {
        const int sc = m->settings.shortcut_keys[row];
        const char *name = sc ? SDL_GetScancodeName((SDL_Scancode)sc) : nullptr;
        if (capture_button(t, here && !m->capture_pad, name && name[0] ? name : tr("(unbound)"), "[ key... ]", 105))
          launcher_model_begin_assist_capture(m, row, false);
        ImGui::SameLine(0, 5);
      }
      char buf[48];
      settings_pad_label(m->settings.shortcut_pads[row], buf);
      // The key and pad buttons of one row can carry the same caption, so the pad one gets its own
      // ID scope.
      ImGui::PushID("pad");
      if (capture_button(t, here && m->capture_pad, buf, "[ button... ]", assist ? 135 : 170))
        launcher_model_begin_assist_capture(m, row, true);
      ImGui::PopID();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (m->capture_armed && m->capture_shortcut)
    warning(t, tr("Listening... (Esc cancels)"));
  end_section(t);
}

}  // namespace

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &t) {
  // The player number indexes the per-player arrays in every section below, so it is limited to 0
  // to 7 first.
  const int p = std::clamp((int)m->selected_player, 0, 7);
  const bool psx = is_psx(m);
  // Fills in a missing pad name before source_section runs, because the rename dialog starts from
  // that name. Once the name is there, the call is skipped.
  if (psx && has_pad(m, p) && !m->gamepad_name[p][0])
    launcher_binds_hydrate_psx_pad_names(m);
  source_section(m, t, p);
  // tpak_slots is a count from the first player on: with 2, players 0 and 1 get the tile.
  if (p < m->tpak_slots) {
    section("cfg_tpak");
    draw_tpak_tile(m, t, p);
    end_section(t);
  }
  // The mouse section depends on this player being on the keyboard, but its settings are not
  // stored per player.
  if (m->mouse_offered && m->settings.input_source[p] == 1)
    mouse_section(m, t);
  // The motion section reads the first player's pad, so it appears on that player's page alone.
  if (m->gyro_offered && p == 0)
    motion_section(m, t);
  if (p == 0 && camera_mod_enabled(m))
    camera_section(m, t);
  // With this flag set the page ends after the input sections, without bindings, light gun or
  // shortcuts.
  if (m->controller_view_flag)
    return;
  if (psx)
    psx_binds_section(m, t, p);
  else
    other_binds_section(m, t, p);
  if (m->zapper_offered)
    zapper_section(m, t);
  if (m->host_shortcuts_offered)
    assist_section(m, t);
}

// The theme is dereferenced at once, so t must not be null.
void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t) { draw_controller_config_view(m, *t); }
