// The overlay drawn with Dear ImGui for a host that already runs an ImGui frame: a dimmed display, a
// centred window with the section list and the rows (one or two panes by width), the footer hint,
// the toast and Resume. Keeps nothing between frames: the selection lives in the overlay object.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lattice_runtime_ui.h"
#include "launcher/lattice_runtime_ui_internal.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_ng_capi.h"

namespace {

// Pixel sizes for one frame. They are worked out again from the display size on each draw, so a
// resized or rotated display needs no extra handling.
struct Layout {
  float scale, gap, pad, window_pad, frame_rounding, window_rounding, row_height;
  ImVec2 window;
  float two_pane_width;
};

// The scale is 1 except on touch, where it is chosen so that a 44-unit row comes out 92 to 124
// pixels high. A 1920x1080 display has D = 1080 and 0.085 * 1080 = 91.8, raised to 92, so the
// scale is about 2.09 and the gap about 16.7.
Layout layout_for(float W, float H, bool touch) {
  const float D = std::min(W, H);
  Layout l{};
  l.scale = touch ? std::clamp(0.085f * D, 92.0f, 124.0f) / 44.0f : 1.0f;
  l.gap = 8 * l.scale;
  l.pad = 16 * l.scale;
  l.window_pad = 24 * l.scale;
  l.frame_rounding = 6 * l.scale;
  l.window_rounding = 14 * l.scale;
  l.row_height = 44 * l.scale;
  if (touch) {
    // At 1920x1080 the margin is 27 and the window 1866x1026; the 20-pixel floor applies while the
    // shorter side is under 800.
    const float margin = std::max(20.0f, 0.025f * D);
    l.window = ImVec2(std::min(W - 2 * margin, W), std::min(H - 2 * margin, H));
  } else {
    // Leaves 24 pixels on each side until the caps take over: 1280x720 gives 780x672.
    l.window = ImVec2(std::min(W - 48, 780.0f), std::min(H - 48, 680.0f));
  }
  // Compared with the window's width, not the display's. Without touch the display must therefore
  // be at least 688 wide (640 + 48) for two panes.
  l.two_pane_width = touch ? 900.0f : 640.0f;
  return l;
}

// Replaces the theme colour's own alpha instead of multiplying it.
ImVec4 with_alpha(const LauncherTheme &t, int index, float alpha) {
  ImVec4 c = theme_colour(t, index);
  c.w = alpha;
  return c;
}

// An index out of range or a null name falls back to the same "Settings" that the header gives
// items without a section, so callers can pass the result straight to ImGui.
const char *section_name(const LatticeRuntimeUi *ui, size_t i) {
  const char *name = i < ui->section_count && ui->section_names ? ui->section_names[i] : nullptr;
  return name ? name : "Settings";
}

// The section list; a click makes the section current (and enters it in the one-pane layout), a
// hover only makes it current.
void draw_sections(LatticeRuntimeUi *ui, float row_height, bool enter_on_click) {
  for (size_t i = 0; i < ui->section_count; ++i) {
    // The index keeps the ImGui ids apart even if two rows show the same fallback name.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(section_name(ui, i), ui->current_section == i, ImGuiSelectableFlags_None,
                          ImVec2(0, row_height))) {
      ui->current_section = i;
      if (enter_on_click) lattice_runtime_ui_enter_section(ui, i);
    }
    // The highlight above was already drawn with the old value and follows on the next frame. The
    // two-pane layout draws the items after this list, so they switch in the same frame.
    if (ImGui::IsItemHovered()) ui->current_section = i;
    ImGui::PopID();
  }
}

// Each row is one full-width Selectable that takes the clicks. Label, value and help are painted
// over it through the draw list, which adds no items and leaves the cursor alone, and real widgets
// are then placed on top for ranges and text edits. Clicks act at once, so host callbacks can run
// in the middle of the loop.
void draw_items(LatticeRuntimeUi *ui, const LauncherTheme &t, bool touch) {
  const float gap = theme_metric(t, kGap), pad = theme_metric(t, kPad), row_height = theme_metric(t, kRowHeight);
  const size_t section = ui->current_section;
  const size_t n = lattice_runtime_ui_section_item_count(ui, section);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < n; ++i) {
    const LatticeRuntimeUiItem *item = lattice_runtime_ui_section_item(ui, section, i);
    if (!item) continue;
    const bool enabled = lattice_runtime_ui_item_enabled(ui, item) != 0;
    const bool selected = ui->in_section && ui->selection == i;
    char value[128];
    // Read before this row's click is handled, so a change made by that click shows on the next
    // frame.
    lattice_ui::imgui_value_text(ui, item, value, sizeof value);

    ImGui::PushID(static_cast<int>(i));
    // A disabled row neither reports clicks nor counts as hovered, so the pointer cannot select
    // it.
    if (!enabled) ImGui::BeginDisabled();
    const bool has_help = item->help && item->help[0];
    const float e = row_height + (has_help ? gap : 0);
    const float b = touch ? std::max(76.0f, 0.9f * e) : 38.0f, g = touch ? 12.0f : 6.0f;
    const bool range = item->kind == LATTICE_RUNTIME_UI_RANGE, text = item->kind == LATTICE_RUNTIME_UI_TEXT;
    // Width kept free for the two buttons. With the non-touch sizes it is 2 * 38 + 6 + 8 = 90, so
    // the value ends at R - 106, one pad left of the "-" button. A disabled range keeps the space
    // too, so its value stays in line with the others.
    const float r = range ? 2 * b + g + gap : 0.0f;

    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Must be taken inside the PushID above and with the same string as the Selectable, or it
    // would not match that row's id in the check that ends an edit.
    const ImGuiID row_id = ImGui::GetID("##setting");
    // AllowOverlap lets the widgets submitted later on top of the row receive the pointer; without
    // it the row would take their clicks.
    if (ImGui::Selectable("##setting", selected,
                          range || text ? ImGuiSelectableFlags_AllowOverlap : ImGuiSelectableFlags_None,
                          ImVec2(0, e))) {
      // The adjust call is given no item, so the selection has to point at this row first. A click
      // on a range row only selects it; its value changes through the buttons.
      ui->selection = i;
      ui->in_section = 1;
      if (!range) lattice_runtime_ui_adjust_current(ui, +1, 1, 0);
    }
    // Runs on each frame while the pointer rests here, so a resting pointer takes the selection
    // back from other input.
    if (ImGui::IsItemHovered()) {
      ui->selection = i;
      ui->in_section = 1;
    }
    // The item rectangle belongs to the last submitted item, so the right edge is read before
    // another widget follows.
    const float x = top.x, y = top.y, R = ImGui::GetItemRectMax().x;
    // text_editing is one flag for the whole overlay; requiring the selected row keeps the field,
    // and the shared edit_text buffer, in a single row.
    const bool editing = text && selected && enabled && ui->text_editing;

    dl->AddText(ImVec2(x + pad, y + gap), enabled ? theme_u32(t, kColText) : theme_u32(t, kColTextDim, 0.65f),
                item->label ? item->label : "");
    if (!editing) {
      const float w = ImGui::CalcTextSize(value).x;
      dl->AddText(ImVec2(R - pad - r - w, y + gap), theme_u32(t, selected && enabled ? kColLink : kColTextDim), value);
    }
    if (has_help)
      dl->AddText(ImVec2(x + pad, y + gap + ImGui::GetTextLineHeight() + 2), theme_u32(t, kColTextDim), item->help);

    const float control_h = touch ? std::max(0.72f * e, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    if (editing) {
      const float w = touch ? std::clamp(0.42f * (R - x), 240.0f, 520.0f) : 200.0f;
      ImGui::SetCursorScreenPos(ImVec2(R - pad - w, y + (e - control_h) / 2));
      // An InputText is as high as the font plus twice its vertical padding, so this padding makes
      // it exactly control_h high: 66 with a 38-pixel font needs 14.
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                          ImVec2(ImGui::GetStyle().FramePadding.x, (control_h - ImGui::GetFontSize()) / 2));
      ImGui::SetNextItemWidth(w);
      // Asks for focus only while nothing is active. Repeating the request during typing would
      // keep restarting the activation.
      if (!ImGui::GetActiveID()) ImGui::SetKeyboardFocusHere();
      const bool entered = ImGui::InputText("##edit", ui->edit_text, sizeof ui->edit_text,
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
      ImGui::PopStyleVar();
      if (entered) {
        // Enter ends the edit whatever the commit returns.
        lattice_runtime_ui_commit_text(ui, item, ui->edit_text);
        ui->text_editing = 0;
      } else {
        // Another item active ends the edit; this row's own press (held by a keyboard or pad
        // activation for a frame) does not.
        const ImGuiID active = ImGui::GetActiveID();
        const bool other = active != 0 && active != ImGui::GetItemID() && active != row_id;
        // Escape or another active item drops the edit without a commit. An active id of 0 does
        // not end it, since the requested focus takes effect only on a later frame.
        if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || other) ui->text_editing = 0;
      }
    }
    if (range && enabled) {
      ImGui::SetCursorScreenPos(ImVec2(R - gap - 2 * b - g, y + (e - control_h) / 2));
      // The loop value is both the button's sign and the direction passed on.
      for (const int step : {-1, +1}) {
        if (step > 0) ImGui::SameLine(0, g);
        if (ImGui::Button(step < 0 ? "-" : "+", ImVec2(b, control_h))) {
          ui->selection = i;
          ui->in_section = 1;
          lattice_runtime_ui_adjust_current(ui, step, 1, 0);
        }
      }
    }
    if (editing || (range && enabled)) {
      // Back below the row, through an item so that the window's extent follows.
      ImGui::SetCursorScreenPos(top);
      // Takes up the row's height again from its top, so the next row starts where the Selectable
      // alone would have put it.
      ImGui::Dummy(ImVec2(0, e));
    }
    // Tests the value stored at the top of the row, so Begin and End stay paired even if a
    // callback has just changed the item's state.
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
  }
}

}  // namespace

namespace lattice_ui {

// Formats what a row shows on its right. The item must not be null; longer texts are cut to 127
// characters and terminated.
void imgui_value_text(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, char *out, size_t size) {
  if (!out || size == 0) return;
  const size_t cap = std::min<size_t>(size, 128);
  if (item->kind == LATTICE_RUNTIME_UI_ACTION) {
    std::snprintf(out, cap, "OPEN");
    return;
  }
  if (item->kind == LATTICE_RUNTIME_UI_TEXT) {
    char text[128];
    lattice_runtime_ui_current_text(ui, item, text, sizeof text);
    std::snprintf(out, cap, "%s", text[0] ? text : "(not set)");
    return;
  }
  int v = 0;
  if (!lattice_runtime_ui_current_value(ui, item, &v)) {
    std::snprintf(out, cap, "Unavailable");
    return;
  }
  if (item->kind == LATTICE_RUNTIME_UI_TOGGLE) {
    std::snprintf(out, cap, "%s", v ? "On" : "Off");
    return;
  }
  // A choice without labels falls through to the plain number at the end.
  if (item->kind == LATTICE_RUNTIME_UI_CHOICE && item->choice_labels) {
    long index = -1;
    if (item->choice_values) {
      // With a value table the first match wins. Without one the index is the distance from min:
      // min 2 and value 4 give index 2.
      for (size_t k = 0; k < item->choice_count; ++k)
        if (item->choice_values[k] == v) {
          index = static_cast<long>(k);
          break;
        }
    } else if (v >= item->min) {
      index = static_cast<long>(v) - item->min;
    }
    // Keeps an unmatched value or an index past the labels from reading outside the array; with
    // three labels, index 3 shows "Unavailable".
    const bool known = index >= 0 && static_cast<size_t>(index) < item->choice_count;
    const char *label = known ? item->choice_labels[index] : "Unavailable";
    std::snprintf(out, cap, "%s", label ? label : "");
    return;
  }
  // This value is held in hundredths: 125 shows as "1.25x".
  if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0)
    std::snprintf(out, cap, "%.2fx", v / 100.0);
  else
    std::snprintf(out, cap, "%d", v);
}

}  // namespace lattice_ui

extern "C" void lattice_runtime_ui_render_imgui(LatticeRuntimeUi *ui) {
  // The context test has to come before GetIO, which needs a current context.
  if (!ui || !ui->open || !ImGui::GetCurrentContext()) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (!(display.x > 0 && display.y > 0)) return;

  // A copy, so the metrics written below stay out of the shared theme. draw_items reads its gap,
  // pad and row height from this copy.
  LauncherTheme t = *launcher_theme_for_system(ui->desc.platform);
  const bool touch = (ui->desc.flags & 1u) != 0;
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, 0x96000000u);

  const Layout l = layout_for(display.x, display.y, touch);
  t.metrics[kGap] = l.gap;
  t.metrics[kPad] = l.pad;
  t.metrics[kWindowPad] = l.window_pad;
  t.metrics[kFrameRounding] = l.frame_rounding;
  t.metrics[kWindowRounding] = l.window_rounding;
  t.metrics[kRowHeight] = l.row_height;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(l.window, ImGuiCond_Always);

  const ImGuiStyle &style = ImGui::GetStyle();
  // Without touch the current style values are pushed unchanged, which keeps the number of pushes
  // the same for the fixed pop counts at the end.
  const float scrollbar = touch ? std::max(30.0f, 1.5f * l.window_pad) : style.ScrollbarSize;
  const float grab = touch ? scrollbar : style.GrabMinSize;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, l.window_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, l.frame_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, l.frame_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(l.window_pad, l.window_pad));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(l.gap, l.gap));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, with_alpha(t, kColBg, 0.98f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, with_alpha(t, kColPanel, 0.96f));
  ImGui::PushStyleColor(ImGuiCol_Border, with_alpha(t, kColBorder, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, with_alpha(t, kColText, 1));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, with_alpha(t, kColTextDim, 1));
  ImGui::PushStyleColor(ImGuiCol_Header, with_alpha(t, kColControlHover, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, with_alpha(t, kColControlHover, 1));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, with_alpha(t, kColPanelAlt, 1));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, with_alpha(t, kColAccentDim, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, with_alpha(t, kColAccentDim, 1));
  ImGui::PushStyleColor(ImGuiCol_Button, with_alpha(t, kColControl, 1));

  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##lattice-runtime-ui", nullptr, flags)) {
    float font_scale = 1;
    if (touch) {
      const float D = std::min(display.x, display.y);
      const float target = std::clamp(0.036f * D, 34.0f, 48.0f);
      // The size without this window's own scale, which persists from the last frame.
      const float current = ImGui::GetFontSize() / ImGui::GetCurrentWindow()->FontWindowScale;
      // With a 13-pixel font and D = 1080 the target is 38.88 and the scale about 2.99. Text is
      // never made smaller than the host's font.
      font_scale = std::clamp(target / current, 1.0f, 4.0f);
      ImGui::SetWindowFontScale(font_scale);
    }
    // Child windows do not inherit a window's font scale: each pane takes it too.
    auto begin_pane = [&](const char *id, ImVec2 size) {
      ImGui::BeginChild(id, size, ImGuiChildFlags_Borders);
      if (touch) ImGui::SetWindowFontScale(font_scale);
    };
    ImGui::TextColored(theme_colour(t, kColLink), "%s", ui->desc.title ? ui->desc.title : "Settings");
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
      // SameLine counts from the window's left edge, so this ends the subtitle at the right
      // padding.
      ImGui::SameLine(l.window.x - l.window_pad - ImGui::CalcTextSize(ui->desc.subtitle).x);
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    // Without touch footer_h stays 0, which gives the Resume button ImGui's default height.
    float footer_h = 0, h = 0, pane = 190;
    if (touch) {
      footer_h = std::max(0.82f * l.row_height, ImGui::GetFrameHeight());
      // The panes take what is left after the footer row and its spacing.
      h = ImGui::GetContentRegionAvail().y - (2 * l.gap + footer_h);
      pane = std::clamp(0.2f * l.window.x, 280.0f, 520.0f);
    } else {
      h = ImGui::GetContentRegionAvail().y - (ImGui::GetTextLineHeightWithSpacing() + l.window_pad + 2);
    }

    // Two panes show the items whatever in_section says; in one pane in_section picks between the
    // section list and the rows.
    if (l.window.x >= l.two_pane_width) {
      begin_pane("##sections", ImVec2(pane, h));
      draw_sections(ui, l.row_height, false);
      ImGui::EndChild();
      ImGui::SameLine();
      begin_pane("##items", ImVec2(0, h));
      ImGui::TextColored(theme_colour(t, kColLink), "%s", section_name(ui, ui->current_section));
      ImGui::Separator();
      draw_items(ui, t, touch);
      ImGui::EndChild();
    } else {
      begin_pane("##content", ImVec2(0, h));
      if (ui->in_section) {
        // The rows are still drawn for the rest of this frame after the click.
        if (ImGui::SmallButton("< Back")) lattice_runtime_ui_leave_section(ui);
        ImGui::SameLine();
        ImGui::TextUnformatted(section_name(ui, ui->current_section));
        ImGui::Separator();
        draw_items(ui, t, touch);
      } else {
        draw_sections(ui, l.row_height, true);
      }
      ImGui::EndChild();
    }

    ImGui::Separator();
    if (touch)
      ImGui::TextDisabled("Tap a section or setting");
    else
      ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->desc.accept_label ? ui->desc.accept_label : "Select",
                          ui->desc.back_label ? ui->desc.back_label : "Back");
    // Counts drawn frames, not time: 90 last 1.5 seconds at 60 frames per second.
    if (ui->status_frames > 0) {
      ImGui::SameLine();
      ImGui::TextColored(theme_colour(t, kColLink), "%s", ui->status_text);
      --ui->status_frames;
    }
    // Measured after the font scale is set, so the button fits the enlarged text.
    const float text_w = ImGui::CalcTextSize("Resume").x;
    const float resume_w = touch ? std::max(320.0f, 2 * l.window_pad + text_w) : 2 * l.window_pad + text_w;
    ImGui::SameLine(l.window.x - l.window_pad - resume_w);
    if (ImGui::Button("Resume", ImVec2(resume_w, footer_h))) lattice_runtime_ui_close(ui);
  }
  // End is required even when Begin returns false, so it and the pops stand outside the block. The
  // counts must match the 11 colours and 7 style variables pushed above; change them together.
  ImGui::End();
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(7);
}
