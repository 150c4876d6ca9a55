// One launcher frame: the backdrop, the full-viewport window with its header and accent rule, the
// body of the current view, the footer, the wizard and every modal in its order. The model holds
// the view, the modal flags and the dialogs' text buffers; a modal follows its flag.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_pages.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/launcher_tpak.h"
#include "launcher/launcher_views.h"
#include "launcher/launcher_wizard.h"

namespace {

// Pixel sizes of the header's buttons. draw_header computes the width of its right-aligned row
// from these same values, so a button drawn at another size would miss the right edge.
constexpr float kHeaderButtonW = 110, kHeaderButtonH = 34, kHeaderSpacing = 6;
// Filters for the patch file dialog. draw_rom_patch passes the count as a literal 3, so a change
// to the number of entries has to be made there too.
const char *const patterns[3] = {"*.ips", "*.ips32", "*.bps"};

// Visible text goes through here, while the popup titles given to begin_modal do not: they double
// as ImGui IDs.
const char *tr(const char *text) { return launcher_i18n_text(text); }

void text_in(const LauncherTheme &t, int colour, const char *text) {
  // The colour is pushed around this one item and popped again, so later text keeps its own.
  // TextUnformatted also prints a percent sign in a path or name as it stands.
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void wrapped_in(const LauncherTheme &t, int colour, const char *text, float width = 0) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  // ImGui takes the wrap position as a window-local x, hence the cursor is added to the width;
  // 0.0f means the right edge of the content region. Prompts that size themselves to their content
  // pass a width, since their edge would otherwise depend on the very text being wrapped.
  ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// src into dst, cut to fit.
template <size_t N>
void copy_text(char (&dst)[N], const char *src) {
  // At most N - 1 bytes are taken, which leaves room for the terminator: with a 96-byte dst a
  // 200-byte src is cut to 95. A null src gives n = 0, skips the memcpy and leaves dst empty, so
  // callers may pass a pointer that a callback returned as null.
  const size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// ---- backdrop and header --------------------------------------------------------------------------

void draw_backdrop(const LauncherTheme &t) {
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  const ImVec2 P = vp->Pos, S = vp->Size;
  ImDrawList *bg = ImGui::GetBackgroundDrawList();
  const ImU32 c0 = theme_u32(t, kColBg), c1 = theme_u32(t, kColBgAlt);
  // Two gradients meet at 42 percent of the height: c0 at the top, c1 at this line, c0 again at
  // the bottom. In a viewport 1000 high starting at 0 the seam is at 420, and both rectangles have
  // c1 there, so it does not show.
  const float mid = P.y + 0.42f * S.y;
  bg->AddRectFilledMultiColor(P, ImVec2(P.x + S.x, mid), c0, c0, c1, c1);
  bg->AddRectFilledMultiColor(ImVec2(P.x, mid), ImVec2(P.x + S.x, P.y + S.y), c1, c1, c0, c0);
  // Both ends use the accent colour and differ in alpha alone, so the 90-pixel fade keeps its hue
  // instead of darkening towards black.
  const ImU32 glow = theme_u32(t, kColAccent, 0.1f), none = theme_u32(t, kColAccent, 0.0f);
  bg->AddRectFilledMultiColor(P, ImVec2(P.x + S.x, P.y + 90), glow, glow, none, none);
  // A line across the viewport at each third pixel, 240 of them for a height of 720. They go to
  // the foreground list, so they also cover the windows and modals, unlike the gradients behind
  // them.
  if (t.header_style) {
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    const ImU32 line = theme_u32(t, kColShadow);
    for (float y = P.y; y < P.y + S.y; y += 3) fg->AddLine(ImVec2(P.x, y), ImVec2(P.x + S.x, y), line, 1.0f);
  }
}

void image_of(const LauncherTexture &tex, ImVec2 size) {
  ImGui::Image(ImTextureRef(static_cast<ImTextureID>(tex.id)), size);
}

void draw_header(LauncherModel *m, const LauncherTheme &t, float content_right) {
  const ImGuiStyle &style = ImGui::GetStyle();
  // The starting corner is kept because the pieces of the header are placed with explicit cursor
  // positions measured from it. The final cursor position is too, so the body starts at the same
  // height whichever images and buttons were drawn.
  const float y0 = ImGui::GetCursorPosY(), x0 = ImGui::GetCursorPosX();
  const float line = ImGui::GetTextLineHeight();
  // Room for the title at 1.55 times the line height, one item gap and one normal line. With a
  // 20-pixel line and a gap of 8 that is 8 + 31 + 20 = 59.
  const float header_h = style.ItemSpacing.y + 1.55f * line + line;
  const LauncherSystemProfile *prof = m->profile;
  if (g_brand.id && g_brand.width > 0) {
    // An image named by the profile gets a box 32 high that follows its aspect up to 130 wide;
    // otherwise the box is 44 x 33. A 200 x 50 image gets 128 x 32. A 300 x 50 one would need 192,
    // is held to 130 and is then drawn about 130 x 22, centred in the box. The height test also
    // guards the division in the next line.
    const bool named = prof && prof->brand_image && prof->brand_image[0] && g_brand.height > 0;
    const ImVec2 box = named ? ImVec2(std::min(130.0f, 32.0f * g_brand.width / g_brand.height), 32) : ImVec2(44, 33);
    if (g_brand.height > 0) {
      const float s = std::min(box.x / g_brand.width, box.y / g_brand.height);
      const ImVec2 size(g_brand.width * s, g_brand.height * s);
      ImGui::SetCursorPos(ImVec2(x0 + (box.x - size.x) * 0.5f, y0 + (header_h - size.y) * 0.5f));
      image_of(g_brand, size);
    } else {
      // Without a usable height no scale can be computed, so an empty item of the same size holds
      // the place.
      ImGui::SetCursorPos(ImVec2(x0, y0 + (header_h - box.y) * 0.5f));
      ImGui::Dummy(box);
    }
    // The title starts 12 pixels after the box, not after the image, so a narrow image does not
    // pull it to the left.
    ImGui::SetCursorPos(ImVec2(x0 + box.x + 12, y0));
  }
  // Inside a group new lines start at the group's own x. Without it the second line would fall
  // back to the window's left edge, under the brand image.
  ImGui::BeginGroup();
  // A null font keeps the current one and changes its size. The base size is used because ImGui
  // applies its global scale afterwards; a size already scaled would be scaled twice.
  ImGui::PushFont(nullptr, style.FontSizeBase * 1.55f);
  ImGui::TextUnformatted(launcher_model_shown_title(m));
  ImGui::PopFont();
  if (g_wordmark.id) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
    if (g_wordmark.height > 0 && g_wordmark.width > 0) {
      // The smaller of the two ratios fits the image into 240 x 20 without distortion: 480 x 60
      // gives min(0.5, 0.333), so it is drawn 160 x 20.
      const float s = std::min(240.0f / g_wordmark.width, 20.0f / g_wordmark.height);
      image_of(g_wordmark, ImVec2(g_wordmark.width * s, g_wordmark.height * s));
    } else {
      ImGui::Dummy(ImVec2(240, 20));
    }
  } else if (m->system_name && m->system_name[0]) {
    text_in(t, kColTextDim, m->system_name);
  }
  ImGui::EndGroup();

  const ImVec2 button(kHeaderButtonW, kHeaderButtonH);
  // View 0 is the dashboard and offers the way into other views; the remaining views get a Back
  // button to it in the same corner.
  if (m->view == 0) {
    struct Entry {
      const char *label;
      int view;
    } shown[4];
    // The entries are collected before drawing because a right-aligned row needs its width first.
    // The array holds exactly the four that can be added, so a fifth needs a larger one. The view
    // numbers must match the cases in draw_body.
    int n = 0;
    shown[n++] = {"Settings", 1};
    if (m->mod_provider) shown[n++] = {"Mods", 4};
    if (m->assist_tools_offered) shown[n++] = {"Assist Tools", 5};
    if (m->credits_text && m->credits_text[0]) shown[n++] = {"Credits", 6};
    // n buttons with n - 1 gaps between them: three entries take 3 * 110 + 2 * 6 = 342 pixels.
    const float width = n * kHeaderButtonW + (n - 1) * kHeaderSpacing;
    ImGui::SetCursorPos(ImVec2(content_right - width, y0 + 6));
    for (int i = 0; i < n; ++i) {
      if (i) ImGui::SameLine(0, kHeaderSpacing);
      // The loop runs over the local list, so a click does not disturb the rest of the row.
      // draw_body reads m->view later in the same frame.
      if (ImGui::Button(tr(shown[i].label), button)) launcher_model_set_view(m, shown[i].view);
    }
  } else {
    if (m->view == 3 && m->netplay_available) {
      // The name button is 170 wide and ends one gap before the Back button, which is drawn next
      // from its own position.
      ImGui::SetCursorPos(ImVec2(content_right - kHeaderButtonW - kHeaderSpacing - 170, y0 + 6));
      char label[96];
      // ImGui hashes the whole label, including the part after ## that it does not show. The
      // suffix therefore keeps this button's ID apart from another widget that happens to have the
      // same text as the player's name.
      std::snprintf(label, sizeof label, "%s##player_name_button",
                    m->settings.player_name[0] ? m->settings.player_name : tr("Set player name"));
      if (ImGui::Button(label, ImVec2(170, kHeaderButtonH))) {
        // The dialog edits a copy, so Cancel can drop it. draw_ui reaches player_name_modal after
        // the header, so the prompt can open in the frame of the click.
        copy_text(m->np_name_edit, m->settings.player_name);
        m->np_name_prompt_open = true;
      }
    }
    ImGui::SetCursorPos(ImVec2(content_right - kHeaderButtonW, y0 + 6));
    if (ImGui::Button(tr("< Back"), button)) launcher_model_set_view(m, 0);
  }

  // The accent rule under the header, with a soft glow over its left half.
  ImGui::SetCursorPos(ImVec2(x0, y0 + header_h + 8));
  // Draw lists work in screen coordinates, whereas SetCursorPos above takes window-local ones.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = content_right - x0;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImU32 left = theme_u32(t, kColLink, 0.9f), right = theme_u32(t, kColLink, 0.15f);
  // The corner colours go clockwise from the upper left, so left, right, right, left makes a
  // horizontal fade.
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), left, right, right, left);
  // Three rounded rectangles, the widest and faintest first. Where they overlap near the rule
  // their alphas add up to about 0.1 (1/60 + 1/30 + 1/20), and further out fewer layers remain,
  // which gives a soft edge without a texture.
  const float grow[3] = {6, 4, 2}, alpha[3] = {1.0f / 60, 1.0f / 30, 1.0f / 20};
  for (int i = 0; i < 3; ++i)
    dl->AddRectFilled(ImVec2(p.x - grow[i], p.y - grow[i]), ImVec2(p.x + w * 0.5f + grow[i], p.y + 2 + grow[i]),
                      theme_u32(t, kColLink, alpha[i]), grow[i]);
  // 8 pixels above the rule, 2 for the rule and 12 below it. The draw list calls do not move the
  // cursor, so this step is what makes room for them.
  ImGui::SetCursorPos(ImVec2(x0, y0 + header_h + 8 + 2 + 12));
}

// ---- views 2, 4, 5 and 6 ----------------------------------------------------------------------------

void draw_controller_view(LauncherModel *m, const LauncherTheme &t) {
  // The panel appears when the profile's controller_panels list names it and it is available;
  // otherwise the body stays empty and the header's Back button still leads out.
  const LauncherPanel *row =
      m->profile ? find_composed(m->profile->controller_panels, "controller_config", m) : nullptr;
  if (row && row->draw) row->draw(m, &t);
}

void draw_rom_patch(LauncherModel *m, const LauncherTheme &t) {
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Borders);
  eyebrow_tracked(tr("ROM PATCH"));
  // The checkbox flips this local copy. The setting itself is changed by the model's toggle, and
  // the next frame reads it back from there.
  bool on = m->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // Right-aligns the two buttons that follow: 95 and 70 are their widths and gap is the space
  // between them. With a content edge at 600 and a gap of 8 they start at 427. The lower bound
  // keeps the position from going negative in a narrow window.
  ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - 95 - gap - 70));
  if (ImGui::Button(tr("Browse..."), ImVec2(95, 28))) {
    // When the dialog reports no choice, the buffer is ignored and the current patch stays as it
    // was.
    char buf[512] = {};
    if (launcher_pick_file(tr("Select ROM patch"), patterns, 3, tr("ROM patches"), buf, sizeof buf))
      launcher_model_set_rom_patch(m, buf);
  }
  ImGui::SameLine();
  // The condition goes in as an argument rather than an if around the pair, so EndDisabled matches
  // even when the click below clears the path.
  ImGui::BeginDisabled(m->settings.rom_patch_path[0] == '\0');
  if (ImGui::Button(tr("Clear"), ImVec2(70, 28)) && m->settings.rom_patch_path[0]) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  const char *path = m->settings.rom_patch_path[0] ? m->settings.rom_patch_path : tr("No patch selected");
  char shown[384];
  // The line may be shortened to the available width, so the tooltip carries the full path. It is
  // printed through "%s" because a path may contain percent signs.
  elide_left(path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  text_in(t, kColTextDim, shown);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  if (m->rom_patch_status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->rom_patch_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

void draw_mods_view(LauncherModel *m, const LauncherTheme &t) {
  // The patch box does not depend on a mod provider; the spacer is added just when the provider's
  // part follows it.
  if (m->rom_patch_offered) {
    draw_rom_patch(m, t);
    if (m->mod_provider) ImGui::Dummy(ImVec2(0, 8));
  }
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  if (!mp) return;
  // The Features tab needs these five callbacks together. A provider that lacks one of them gets
  // the package list without a tab choice.
  if (mp->feature_count && mp->feature_get && mp->feature_option_get && mp->feature_enable && mp->feature_set_option) {
    if (ImGui::RadioButton(tr("Features"), m->mods_tab == 0)) m->mods_tab = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), m->mods_tab == 1)) m->mods_tab = 1;
    if (m->mods_tab == 0) draw_mod_features(m, t);
    else draw_mod_packages(m, t);
  } else {
    // Keeps the stored tab in step with what is drawn, as mods_tab may still be 0 from its initial
    // or an earlier state.
    m->mods_tab = 1;
    draw_mod_packages(m, t);
  }
}

void draw_assist_view(LauncherModel *m, const LauncherTheme &t) {
  // Height 0 together with AutoResizeY makes the box as tall as its content. EndChild has to be
  // called whatever BeginChild returns, unlike the popups and tables here, which are ended only
  // after a true result.
  ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
  bool on = m->settings.shell_flag != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.shell_flag = on ? 1 : 0;
  // The untyped data pointer is read as a C string here, so whoever sets it must supply null or
  // terminated text. Null and empty both fall back to the general note.
  const char *note = static_cast<const char *>(m->assist_tools_data);
  wrapped_in(t, kColTextDim,
             note && note[0] ? note
                             : tr("This optional host mode enables game-specific convenience features. The game "
                                  "window should disclose when it is active."));
  // With equal limits there is nothing to choose, so the slider is left out.
  if (m->ff_speed_max > m->ff_speed_min) {
    text_in(t, kColLink, tr("FAST-FORWARD SPEED"));
    text_in(t, kColTextDim, tr("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360);
    // The slider edits a copy that is stored on a change, so merely drawing the page does not
    // alter the saved speed.
    int v = m->settings.ff_speed;
    if (ImGui::SliderInt("##assist_fast_forward_speed", &v, m->ff_speed_min, m->ff_speed_max, "%dx"))
      m->settings.ff_speed = v;
  }
  if (m->host_shortcuts_offered && m->host_shortcut_count > 0 && m->host_shortcut_labels) {
    text_in(t, kColLink, m->assist_tools_offered ? tr("ASSIST CONTROLS") : tr("HOST SHORTCUTS"));
    text_in(t, kColTextDim, m->assist_tools_offered ? tr("Global controls; they only operate while Assist Tools is enabled.")
                                                    : tr("Press a controller button or chord."));
    if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
      ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
      ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
      ImGui::TableHeadersRow();
      // At most eight rows are drawn, so a host that reports 12 shortcuts shows its first eight.
      const int rows = std::min(m->host_shortcut_count, 8);
      for (int i = 0; i < rows; ++i) {
        // The labels repeat from row to row, for example two unbound keys. The row number in the
        // ID stack keeps their buttons distinct.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(m->host_shortcut_labels[i] ? m->host_shortcut_labels[i] : "");
        ImGui::TableNextColumn();
        // These fields together pick out the row that is waiting for input; capture_pad then
        // decides which of its two cells shows the prompt.
        const bool armed = m->capture_armed && m->capture_shortcut && m->capture_button == i;
        char label[80];
        if (armed && !m->capture_pad) {
          std::snprintf(label, sizeof label, "%s##key", tr("[ press a key... ]"));
        } else {
          // Code 0 stands for no binding. SDL returns an empty name for a scancode it has no name
          // for, and that is shown as unbound as well.
          const int code = m->settings.shortcut_keys[i];
          const char *name = code ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
          std::snprintf(label, sizeof label, "%s##key", name && name[0] ? name : tr("(unbound)"));
        }
        if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, false);
        ImGui::TableNextColumn();
        if (armed && m->capture_pad) {
          std::snprintf(label, sizeof label, "%s##pad", tr("[ press a button... ]"));
        } else {
          // 48 bytes is the size settings_pad_label requires. The text and its ##pad suffix then
          // fit into the 80 bytes of label.
          char pad[48];
          settings_pad_label(m->settings.shortcut_pads[i], pad);
          std::snprintf(label, sizeof label, "%s##pad", pad);
        }
        // The last argument selects the device: true for this controller column, false for the
        // keyboard column above.
        if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, true);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (ImGui::Button(m->assist_tools_offered ? tr("Reset Assist Controls") : tr("Reset Host Shortcuts")))
      launcher_model_reset_assist_bindings(m);
    if (m->capture_armed && m->capture_shortcut) text_in(t, kColWarn, tr("Listening... (Esc cancels)"));
  }
  ImGui::EndChild();
}

void draw_credits_view(LauncherModel *m, const LauncherTheme &t) {
  ImGui::BeginChild("credits_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(tr("CREDITS"));
  // The header offers this view just when there is credits text; the fallback covers the view
  // being set by other means.
  wrapped_in(t, kColText,
             m->credits_text && m->credits_text[0] ? m->credits_text
                                                   : tr("Credits have not been supplied for this title."));
  ImGui::EndChild();
}

void draw_body(LauncherModel *m, const LauncherTheme &t, int window_width) {
  // The numbers are shared with draw_header and the set_view calls, so a new view needs a case
  // here and a way in. An unknown number leaves the body empty.
  switch (m->view) {
    case 0: draw_dashboard(m, t, window_width); break;
    case 1: draw_settings(m, t); break;
    case 2: draw_controller_view(m, t); break;
    case 3: draw_netplay(m, t); break;
    case 4: draw_mods_view(m, t); break;
    case 5: draw_assist_view(m, t); break;
    case 6: draw_credits_view(m, t); break;
    default: break;
  }
}

// ---- modals -------------------------------------------------------------------------------------------

// Opened in every frame its flag is set, centred when it appears, sized to its content.
bool begin_modal(const char *title, bool flag, ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize) {
  // ImGui leaves a popup alone when it is opened again in consecutive frames, so the repeated call
  // is harmless. It also means closing takes two things: with the flag still set the popup comes
  // back in the next frame, and with the flag merely cleared it stays until CloseCurrentPopup. The
  // title must be the same in both calls because it is the popup's ID.
  if (flag) ImGui::OpenPopup(title);
  // Centred on appearing, so a prompt the user has dragged stays where it was put.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  return ImGui::BeginPopupModal(title, nullptr, flags);
}

// A width of 0 lets ImGui size the button to its label, which matters for translated text.
bool button(const char *label, float width) { return ImGui::Button(tr(label), ImVec2(width, 32)); }

void hover_text(const char *text) {
  // A disabled item does not count as hovered by default, and the disabled button is the very case
  // where the reason is wanted.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// "Generate & rebuild…" of the two BIOS prompts: enabled with a game file and a way to prepare it.
bool generate_button(LauncherModel *m, float width) {
  const bool rom = m->rom_set && m->rom_path[0];
  // Either of the two ways to prepare the game is enough.
  const bool can = m->generate || m->convert_dump;
  ImGui::BeginDisabled(!(rom && can));
  const bool pressed = width > 0 ? button("Generate & rebuild\xE2\x80\xA6", width)
                                 : ImGui::Button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(0, 32));
  ImGui::EndDisabled();
  // The missing means of generating is reported first, even if no disc is selected either, because
  // selecting a disc would not help then. With the means present the hint asks for the disc.
  if (!(rom && can))
    hover_text(can ? (rom ? tr("Generate is unavailable.") : tr("Select a disc image first"))
                   : tr("Generate is unavailable: this program was not started from a project (a folder holding\n"
                        "game.toml and ferrule/ferrule_cli.py). README.md, \"Playing a disc of your own\", translates\n"
                        "a disc and a BIOS by hand."));
  // The result already includes the conditions, so callers can act on it without checking them
  // again.
  return pressed && rom && can;
}

// "label path", or the OpenBIOS line without a path.
void selection_line(const LauncherTheme &t, const char *label, const char *openbios, const char *path) {
  // An empty path means the built-in OpenBIOS, so a whole sentence replaces the label and path.
  // The path itself is not translated.
  if (!path[0]) {
    text_in(t, kColTextDim, tr(openbios));
    return;
  }
  text_in(t, kColTextDim, tr(label));
  ImGui::SameLine();
  ImGui::TextUnformatted(path);
}

void bios_switch_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!begin_modal("Switch BIOS?", m->bios_confirm_open)) return;
  // A file that is not the validated dump is not called a retail BIOS: its bytes were not checked.
  wrapped_in(t, kColText,
             m->bios_pending_unknown
                 ? tr("This file is not a BIOS dump the product knows (its CRC-32 is not the validated SCPH1001 "
                      "dump's) and no build was translated from it. Generate & rebuild translates it as a BIOS with "
                      "your current disc and toolchain, which works only for a real BIOS dump; use Use OpenBIOS to "
                      "keep the built-in one.")
                 : tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                      "BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS switches "
                      "never need this \xE2\x80\x94 use Use OpenBIOS instead."),
             420);
  selection_line(t, "Selected:", "Selected: OpenBIOS", m->bios_pending_path);
  if (m->bios_message[0]) wrapped_in(t, kColWarn, m->bios_message, 420);
  if (generate_button(m, 200)) launcher_model_bios_confirm_accept(m);
  ImGui::SameLine();
  if (button("Use OpenBIOS", 130)) {
    // The pending switch is dropped first; choosing OpenBIOS is then a request of its own.
    launcher_model_bios_confirm_cancel(m);
    launcher_model_request_bios_path(m, "");
  }
  ImGui::SameLine();
  if (button("Cancel", 100)) launcher_model_bios_confirm_cancel(m);
  // The buttons act through the model, and the popup closes when the flag is found clear
  // afterwards. An operation that leaves the flag set keeps the prompt open, with bios_message as
  // the place for its reason.
  if (!m->bios_confirm_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void bios_play_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt_open)) return;
  wrapped_in(t, kColText,
             tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection."),
             440);
  // Shows the BIOS already in the settings, whereas bios_switch_modal shows the pending one that
  // has not been taken over yet.
  selection_line(t, "Current selection:", "Current selection: OpenBIOS", m->settings.bios_path);
  if (m->bios_message[0]) wrapped_in(t, kColWarn, m->bios_message, 440);
  if (generate_button(m, 0)) launcher_model_bios_play_generate(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 32))) launcher_model_bios_play_use_openbios(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(0, 32))) launcher_model_bios_play_cancel(m);
  if (!m->bios_play_prompt_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// The two rebuild prompts: what happens, how long (warning colour), the netplay note, and the two
// buttons; closed once the flag is clear.
struct RebuildPrompt {
  // The title goes to ImGui untranslated as the popup's ID; the other four texts are translated
  // when drawn.
  const char *title, *what, *time, *netplay, *accept;
  // 0 sizes the button to its label.
  float accept_width, cancel_width;
  // A pointer to member, so that one function can serve both prompts and read the current state of
  // the right flag.
  bool LauncherModel::*flag;
  // Both operations have to clear the flag, since that is what rebuild_modal closes on.
  void (*on_accept)(LauncherModel *);
  void (*on_cancel)(LauncherModel *);
};

void rebuild_modal(LauncherModel *m, const LauncherTheme &t, const RebuildPrompt &r) {
  if (!begin_modal(r.title, m->*r.flag)) return;
  wrapped_in(t, kColText, tr(r.what), 460);
  wrapped_in(t, kColWarn, tr(r.time), 460);
  wrapped_in(t, kColTextDim, tr(r.netplay), 460);
  if (button(r.accept, r.accept_width)) r.on_accept(m);
  ImGui::SameLine();
  if (button("Cancel", r.cancel_width)) r.on_cancel(m);
  // Read again after the buttons, because their operations may have changed it since begin_modal.
  if (!(m->*r.flag)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Initialised by position, in the order of the struct's fields. The first five are all strings, so
// two swapped by mistake would still compile.
const RebuildPrompt kPgoPrompt = {
    "Optimize FMV Playback?",
    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
    "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
    "the setup wizard is not run.",
    "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
    "Each peer may run this independently for rollback netplay. Digests must still match.",
    "Start training",
    160,
    100,
    &LauncherModel::pgo_confirm_open,
    launcher_model_pgo_confirm_accept,
    launcher_model_pgo_confirm_cancel};

// Its Cancel keeps the default width.
const RebuildPrompt kFmvTimingPrompt = {
    "Apply FMV Timing Opt?",
    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
    "disable load-delay and does not run PGO training.",
    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
    "Both peers need the same load_charge_batch setting for matching rollback digests.",
    "Generate & rebuild",
    180,
    0,
    &LauncherModel::fmv_timing_confirm_open,
    launcher_model_fmv_timing_confirm_accept,
    launcher_model_fmv_timing_confirm_cancel};

void picker_modal(LauncherModel *m, const LauncherTheme &t) {
  // The title is also the popup's ID, so the kind must stay the same while the picker is open. The
  // part after ## is not shown.
  const char *title = g_rom_picker.kind == kPickBios            ? "Select BIOS file##builtin"
                      : g_rom_picker.kind == kPickToolchainZip ? "Select toolchain zip##builtin"
                      : g_rom_picker.kind == kPickModPackage   ? "Install Mod Package##builtin"
                                                               : "Select game file##builtin";
  // When the wizard hosts the picker it is not opened here, as it would otherwise appear a second
  // time as a popup of its own.
  if (g_rom_picker.open && !g_rom_picker.hosted_in_wizard) ImGui::OpenPopup(title);
  // Centred in each frame and not movable, unlike the other prompts: the height follows the
  // content, and the window stays in the middle as that changes.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoMove)) return;
  draw_builtin_rom_picker_contents(m, t, true);
  ImGui::EndPopup();
}

// A prompt of one text and two buttons, each doing its operation and closing it.
void choice_modal(LauncherModel *m, const char *title, bool flag, const char *text, const char *cancel,
                  void (*on_cancel)(LauncherModel *), const char *ok, float ok_width, void (*on_ok)(LauncherModel *)) {
  // The flag arrives by value, so it cannot be read again after a button as the other modals do.
  // The popup is therefore closed directly on a click, and the operation must clear the model's
  // flag or the prompt opens again in the next frame.
  if (!begin_modal(title, flag)) return;
  // Wrapped: a long sentence would widen the prompt past the window and be cut there.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextUnformatted(tr(text));
  ImGui::PopTextWrapPos();
  if (button(cancel, 120)) {
    on_cancel(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (button(ok, ok_width)) {
    on_ok(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void skip_modal(LauncherModel *m) {
  // Start-up reads the switch from settings.toml (nothing reads a config.ini).
  choice_modal(m, "Skip the launcher on boot?", m->skip_confirm_open,
               "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
               "\"skip_launcher = false\" under [launcher] in settings.toml to bring it back.",
               "Cancel", launcher_model_skip_cancel, "Skip on Boot", 140, launcher_model_skip_confirm);
}

const LatticeLauncherCNetplayCallbacks *netplay_of(const LauncherModel *m) {
  // The table counts as absent while netplay is unavailable, even if the pointer is set. Callers
  // test the result and then the single callback, as a provider may leave some out.
  return m->netplay_available ? m->netplay : nullptr;
}

void player_name_save(LauncherModel *m) {
  // The default lobby name is rebuilt from the old player name, which is why this comes before the
  // name is overwritten. If the lobby is still "P1's Lobby", renaming P1 to P2 makes it "P2's
  // Lobby"; a lobby the user called "Friday" keeps its name. An empty lobby name counts as the
  // default.
  char old_default[96];
  std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
  const bool custom_lobby = m->np_lobby_name[0] && std::strcmp(m->np_lobby_name, old_default) != 0;
  copy_text(m->settings.player_name, m->np_name_edit);
  if (!custom_lobby) std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", m->settings.player_name);
  const LatticeLauncherCNetplayCallbacks *np = netplay_of(m);
  if (np && np->set_display_name) np->set_display_name(np->user_data, m->settings.player_name);
  m->np_name_prompt_open = false;
  // Valid because player_name_modal calls this between its begin and EndPopup; elsewhere there
  // would be no current popup to close.
  ImGui::CloseCurrentPopup();
}

void player_name_modal(LauncherModel *m) {
  if (!begin_modal("Player Name", m->np_name_prompt_open)) return;
  ImGui::SetNextItemWidth(320);
  const bool enter = ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (button("Cancel", 120)) {
    copy_text(m->np_name_edit, m->settings.player_name);
    m->np_name_prompt_open = false;
    // Without a saved name, cancelling also returns to the dashboard and marks the prompt as not
    // yet shown.
    if (!m->settings.player_name[0]) {
      m->np_name_prompt_shown = false;
      launcher_model_set_view(m, 0);
    }
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_name_edit[0]);
    const bool save = button("Save", 120);
    ImGui::EndDisabled();
    // Enter bypasses the disabled button, so the empty name has to be refused here as well.
    if ((save || enter) && m->np_name_edit[0]) player_name_save(m);
  }
  ImGui::EndPopup();
}

void network_modal(LauncherModel *m, const LauncherTheme &t) {
  // The window flags below leave out the automatic resizing, which would override this width.
  // Height 0 still fits the content.
  if (m->np_settings_open) ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!begin_modal("Network Settings", m->np_settings_open, ImGuiWindowFlags_None)) return;
  text_in(t, kColTextDim, tr("Lobby server URL"));
  ImGui::SetNextItemWidth(440);
  const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  const LatticeLauncherCNetplayCallbacks *np = netplay_of(m);
  if (ImGui::Button(tr("Cancel"), ImVec2(0, 32))) {
    // Cancel puts back the address the provider reports. Without a provider or an address the
    // field becomes empty.
    const char *url = np && np->lobby_url ? np->lobby_url(np->user_data) : nullptr;
    copy_text(m->np_lobby_url, url);
    m->np_settings_open = false;
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_lobby_url[0]);
    const bool save = ImGui::Button(tr("Save"), ImVec2(0, 32));
    ImGui::EndDisabled();
    if ((save || enter) && m->np_lobby_url[0]) {
      // The order matters: the provider gets the new address before np_connect_and_list, so the
      // connection is made to the new server and not the previous one.
      if (m->netplay && m->netplay->set_lobby_url) m->netplay->set_lobby_url(m->netplay->user_data, m->np_lobby_url);
      write_network_settings(m);
      np_connect_and_list(m);
      m->np_settings_open = false;
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndPopup();
}

// The seat count of a joined lobby without one of its own: the game's players, 2 to 8.
int default_seats(const LauncherModel *m) { return std::clamp(m->max_players, 2, 8); }

void joined_lan(LauncherModel *m, const char *id) {
  // Direct lobbies are told apart by this prefix: "lan:myhost:7778" sets np_direct and leaves
  // "myhost:7778" as the address. Another id clears both, so nothing remains of an earlier direct
  // join.
  const bool lan = std::strncmp(id, "lan:", 4) == 0;
  m->np_direct = lan;
  copy_text(m->np_direct_address, lan ? id + 4 : "");
}

void join_lobby_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!begin_modal("Join Lobby", m->np_password_prompt_open)) return;
  ImGui::SetNextItemWidth(320);
  ImGui::InputText(tr("Password"), m->np_join_password, sizeof m->np_join_password, ImGuiInputTextFlags_Password);
  if (m->np_status[0]) text_in(t, kColWarn, m->np_status);
  if (ImGui::Button(tr("Cancel"), ImVec2(0, 32))) {
    m->np_password_prompt_open = false;
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::SameLine();
    const LatticeLauncherCNetplayCallbacks *np = netplay_of(m);
    LatticeLauncherCNetplayLobby rec;
    // np is tested after the button so that the button is drawn without a provider too; a click
    // then does nothing.
    if (ImGui::Button(tr("Join"), ImVec2(0, 32)) && np) {
      // The lobby is looked up at the moment of the click, and rec may be read only after that
      // succeeded. If the lobby is gone from the list, nothing happens and the prompt stays.
      if (np->join && np_get_lobby(np, m->np_selected_lobby, &rec)) {
        char bind[64];
        // The guest's local UDP address must exist before the join, which passes it on. On failure
        // the prompt stays open and the next frame shows np_status, so the user can try again.
        if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
          copy_text(m->np_status, tr("No free UDP port near 7778. Try again."));
        } else if (const int r = np->join(np->user_data, rec.id, m->np_join_password, bind); r != 0) {
          // join returns 0 on success. -2 and -3 have texts of their own, and other values share
          // the general one.
          copy_text(m->np_status, r == -2   ? tr("Incorrect password.")
                                  : r == -3 ? tr("No LAN/Direct IP lobby at that address.")
                                            : tr("Could not join lobby."));
        } else {
          joined_lan(m, rec.id);
          // A lobby that gives no usable count gets the game's own: with max_players 0 in the
          // record and 4 in the model the result is 4.
          m->np_seat_count = rec.max_players > 1 ? rec.max_players : default_seats(m);
          m->np_password_prompt_open = false;
          m->np_status[0] = '\0';
          ImGui::CloseCurrentPopup();
        }
      }
    }
  }
  ImGui::EndPopup();
}

// A port typed by hand: decimal digits only, 1 to 65535.
bool valid_port(const char *s) {
  if (!s[0]) return false;
  long v = 0;
  for (const char *p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    // The cap stops a long string of digits from overflowing v, and it lies above 65535, so a
    // capped value stays invalid. "999999" ends at 100000 and is refused, while "0080" gives 80
    // and passes.
    v = std::min(v * 10 + (*p - '0'), 100000L);
  }
  return v >= 1 && v <= 65535;
}

void join_direct_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!begin_modal("Join Direct", m->np_join_direct_open)) return;
  wrapped_in(t, kColText,
             tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 "
                "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
                "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded "
                "to the host PC. Online (Brae) lobbies: join from the server list instead."),
             460);
  ImGui::SetNextItemWidth(280);
  ImGui::InputText(tr("Host IP"), m->np_join_direct_address, sizeof m->np_join_direct_address);
  ImGui::SetNextItemWidth(160);
  // ImGui's decimal filter also lets signs, dots and operators through, so valid_port still has to
  // check the text.
  ImGui::InputText(tr("Port"), m->np_join_direct_port, sizeof m->np_join_direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::SetNextItemWidth(280);
  ImGui::InputText(tr("Password (optional)"), m->np_join_password, sizeof m->np_join_password,
                   ImGuiInputTextFlags_Password);
  if (m->np_status[0]) text_in(t, kColWarn, m->np_status);
  if (ImGui::Button(tr("Cancel"), ImVec2(0, 32))) {
    m->np_join_direct_open = false;
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::SameLine();
    // Used both to disable the button and to guard the join, so the two cannot disagree within a
    // frame.
    const bool ready = m->np_join_direct_address[0] && valid_port(m->np_join_direct_port);
    ImGui::BeginDisabled(!ready);
    const bool pressed = button("Join Direct", 140);
    ImGui::EndDisabled();
    const LatticeLauncherCNetplayCallbacks *np = netplay_of(m);
    if (pressed && ready && np && np->join) {
      char id[96], bind[64];
      // Builds the same form of id that joined_lan takes apart after a successful join.
      std::snprintf(id, sizeof id, "lan:%s:%s", m->np_join_direct_address, m->np_join_direct_port);
      if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        copy_text(m->np_status, tr("No free UDP port near 7778. Try again."));
      } else if (const int r = np->join(np->user_data, id, m->np_join_password, bind); r != 0) {
        // The codes are those of join_lobby_modal, but here the address was typed by hand and has
        // no list entry behind it, so the texts point to the network and the host.
        copy_text(m->np_status,
                  r == -2   ? tr("Incorrect password.")
                  : r == -3 ? tr("No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                 "forwarded, and the firewall allows the game port.")
                            : tr("Could not join (lobby full, already started, or game/version mismatch)."));
      } else {
        joined_lan(m, id);
        m->np_status[0] = '\0';
        m->np_join_direct_open = false;
        // A direct join has no lobby record to take a seat count from, so the game's own number is
        // used.
        m->np_seat_count = default_seats(m);
        ImGui::CloseCurrentPopup();
      }
    }
  }
  ImGui::EndPopup();
}

void restore_modal(LauncherModel *m) {
  choice_modal(m, "Restore default settings?", m->restore_confirm_open,
               "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
               "states are not changed.",
               "Cancel", launcher_model_cancel_restore_defaults, "Restore Defaults", 150,
               launcher_model_restore_defaults);
}

}  // namespace

void draw_ui(LauncherModel *m, const LauncherTheme &t, int window_width) {
  draw_backdrop(t);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // Set in each frame, so the launcher window follows a resized viewport.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // Transparent, because the backdrop lies on the background list behind this window. Begin has
  // used the colour by the time it is popped, so windows opened later keep the theme's own.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  // Measured before anything is drawn, while the cursor is still at the left edge and the
  // available width is the full one.
  const float content_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  draw_header(m, t, content_right);

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Leaves 92 pixels for the footer but keeps at least 80 for the body: 600 available gives 508,
  // while 120 gives 80 instead of 28.
  ImGui::BeginChild("body", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y - 92)));
  ImGui::PopStyleColor();
  draw_body(m, t, window_width);
  ImGui::EndChild();

  draw_footer(m, t);
  // The modals come after the body's EndChild because ImGui resolves popup IDs in the current
  // window. They are called in each frame and return early while closed. Those opened through
  // begin_modal share one popup level, so opening one replaces another that is open there.
  draw_setup_wizard_modal(m, t);
  bios_switch_modal(m, t);
  bios_play_modal(m, t);
  rebuild_modal(m, t, kPgoPrompt);
  rebuild_modal(m, t, kFmvTimingPrompt);
  picker_modal(m, t);
  skip_modal(m);
  player_name_modal(m);
  network_modal(m, t);
  draw_netplay_host_modal(m, t);
  join_lobby_modal(m, t);
  join_direct_modal(m, t);
  draw_netplay_room_modal(m, t);
  restore_modal(m);
  if (m->tpak_slots > 0) draw_tpak_modal(m, t);
  ImGui::End();
}
