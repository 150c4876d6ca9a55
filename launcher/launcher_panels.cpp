// The panel registry, its exported lookups, and two of its panels: the dashboard's game panel
// (box art or a drawn cartridge, status, file table, Browse, the MSU-1 offer) and the settings
// view's system panel (BIOS choice, OpenBIOS, the FMV optimisation).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/launcher_tpak.h"
#include "launcher/launcher_video_panel.h"
#include "launcher/launcher_views.h"

// Passed on as fill by panel_game_draw, whose registry signature has no parameter for it.
bool g_game_fill_h = false;
const char *const kBiosPatterns[2] = {"*.bin", "*.rom"};

namespace {

// The row with a null name ends the table and must stay last, because the lookups walk until they
// meet it. A null fourth field means that the panel has no condition and is available for every
// model.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Drawn unformatted, so a percent sign in a file name or translated text is shown as it is.
void text_in(const LauncherTheme &t, int colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Also keeps zero sizes away from the divisions in fit_box_art.
bool usable(const LauncherTexture &tex) { return tex.id != 0 && tex.width > 0 && tex.height > 0; }

bool disc_based(const LauncherModel *m) { return m->profile && m->profile->disc_based == 1; }

bool is_id(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// The drawn stand-in for missing box art: a cartridge with three contacts and a label window.
void draw_cartridge(const LauncherTheme &t, float W, float H) {
  // The width is at most 0.72 of the height. With W 300 and H 368 that gives about 265, and the
  // cursor moves right by half of the 35 left over.
  const float w = std::min(W, 0.72f * H);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - w) * 0.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + H), theme_u32(t, kColPanelAlt), 6);
  dl->AddRect(p, ImVec2(p.x + w, p.y + H), theme_u32(t, kColBorder), 6);
  // The cartridge body is about half as wide as the card and slightly taller than wide: a card of
  // 265 gives roughly 138 by 143.
  const float B = 0.52f * w, bh = 1.04f * B;
  const float left = p.x + (w - B) * 0.5f, top = p.y + (H - bh) * 0.5f, right = left + B, bottom = top + bh;
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), theme_u32(t, kColAccentDim), 0.1f * B);
  for (int i = 0; i < 3; ++i) {
    // Contacts start at 0.2, 0.44 and 0.68 of the body's width and are 0.12 wide. The last ends at
    // 0.8, which leaves equal margins on both sides.
    const float x = left + (0.2f + 0.24f * i) * B;
    dl->AddRectFilled(ImVec2(x, top - 0.05f * bh), ImVec2(x + 0.12f * B, top + 0.1f * bh), theme_u32(t, kColAccent),
                      0.03f * B);
  }
  dl->AddRectFilled(ImVec2(left + 0.16f * B, top + 0.3f * bh), ImVec2(right - 0.16f * B, bottom - 0.16f * bh),
                    theme_u32(t, kColPanel), 0.04f * B);
  // Draw list calls do not move ImGui's cursor, so this item reserves the space and puts what
  // follows below the card.
  ImGui::Dummy(ImVec2(w, H));
}

void draw_art(const LauncherTheme &t, float W, float H) {
  if (!usable(g_boxart)) {
    draw_cartridge(t, W, H);
    return;
  }
  const ImVec2 size = fit_box_art(g_boxart, W, H);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - size.x) * 0.5f);
  // The draw list works in screen coordinates, so the position is read after the cursor has been
  // centred.
  const ImVec2 p = ImGui::GetCursorScreenPos(), q(p.x + size.x, p.y + size.y);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(g_boxart.id)), p, q, ImVec2(0, 0), ImVec2(1, 1),
                      IM_COL32_WHITE, 4);
  dl->AddRect(p, q, theme_u32(t, kColBorder), 4, ImDrawFlags_None, 1.0f);
  // Reserves the fitted size rather than W by H, so a wide picture takes less height than was
  // offered.
  ImGui::Dummy(size);
}

void draw_status_line(LauncherModel *m, const LauncherTheme &t, const char *noun, float W) {
  char text[96];
  // Verification is asked for only when a game is set. With none loaded the line keeps the warning
  // mark and colour.
  const bool verified = m->rom_set && launcher_model_rom_verified(m);
  // The translated text is used as the format here, so a translation must keep exactly one %s.
  if (m->rom_set) std::snprintf(text, sizeof text, verified ? tr("%s verified") : tr("%s not recognized"), noun);
  else std::snprintf(text, sizeof text, tr("No %s loaded"), noun);
  // Estimated before drawing: a mark as wide as the line is high, the 6 pixels passed to SameLine
  // below, and the text. The two sixes must stay equal for the line to be centred.
  const float width = ImGui::GetTextLineHeight() + 6 + ImGui::CalcTextSize(text).x;
  // A line wider than the panel starts at the left edge instead of moving out beyond it.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (W - width) * 0.5f));
  state_mark(verified, t);
  ImGui::SameLine(0, 6);
  text_in(t, verified ? kColOk : kColWarn, text);
}

void draw_meta(LauncherModel *m, const LauncherTheme &t) {
  // ImGui wants EndTable only after a BeginTable that returned true, so this return must not call
  // it.
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  auto row = [&](const char *key, const char *value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text_in(t, kColTextDim, tr(key));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value);
  };
  if (!disc_based(m) && m->subtitle && m->subtitle[0]) row("Region", m->subtitle);
  row("File", m->rom_display_name);
  ImGui::EndTable();
}

void draw_browse(LauncherModel *m, const char *noun) {
  char label[48], title[64];
  const int count = launcher_model_disc_count(m);
  // With a single disc the number is 0, which selects the plain wording. With several and number
  // 2, the noun "Disc" gives "Browse For Disc 2" and the title "Select Disc 2".
  const int number = count > 1 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
  if (count > 1 && number >= 1) {
    std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), tr(noun), number);
    std::snprintf(title, sizeof title, tr("Select %s %d"), noun, number);
  } else {
    std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), tr(noun));
    std::snprintf(title, sizeof title, tr("Select %s"), noun);
  }
  // A width of -FLT_MIN makes ImGui stretch the button to the right edge.
  if (!ImGui::Button(label, ImVec2(-FLT_MIN, 34))) return;
  const LauncherSystemProfile *prof = m->profile;
  // Patterns, count and description go together: if the profile has no patterns, the picker gets
  // null, 0 and null.
  const bool filtered = prof && prof->file_patterns && prof->file_pattern_count > 0;
  request_file_picker(m, kPickGameFile, title, filtered ? prof->file_patterns : nullptr,
                      filtered ? prof->file_pattern_count : 0, filtered ? prof->file_description : nullptr, false);
}

void draw_msu1_offer(LauncherModel *m, const LauncherTheme &t, float W) {
  // ImGui adds its item spacing after the previous item, so it is taken off here to leave 10
  // pixels in total.
  ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_colour(t, kColPanelAlt));
  ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t, kColWarn));
  // Height 0 together with AutoResizeY lets the block grow with its wrapped text.
  ImGui::BeginChild("msu1_patch_block", ImVec2(W, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  text_in(t, kColWarn, tr("MSU-1 patch available"));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, kColTextDim));
  ImGui::PushTextWrapPos(0.0f);
  // The model's own text, when it has one, replaces the standard offer.
  ImGui::TextUnformatted(m->msu1_data && m->msu1_data[0]
                             ? m->msu1_data
                             : tr("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                                  "never modified)?"));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  if (ImGui::Button(tr("Patch ROM"), ImVec2(-FLT_MIN, 32))) launcher_model_apply_msu1_patch(m);
  ImGui::Dummy(ImVec2(0, theme_metric(t, kGapSmall) - ImGui::GetStyle().ItemSpacing.y));
  if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(-FLT_MIN, 32))) launcher_model_skip_msu1_patch(m);
  ImGui::EndChild();
  // Both colours were pushed before the child began, so they are popped after it ends.
  ImGui::PopStyleColor(2);
}

// Vertical room between items beyond ImGui's own spacing.
void gap(float px) { ImGui::Dummy(ImVec2(0, std::max(0.0f, px - ImGui::GetStyle().ItemSpacing.y))); }

}  // namespace

ImVec2 fit_box_art(const LauncherTexture &tex, float W, float H) {
  // Starts from the full height and shrinks to the width if needed. In a 300 by 368 space, a 300
  // by 400 picture becomes 276 by 368, and a 400 by 300 one would be about 491 wide, so it becomes
  // 300 by 225. H comes first in the product, which keeps the arithmetic in floats.
  float w = H * tex.width / tex.height;
  if (w > W) {
    w = W;
    H = W * tex.height / tex.width;
  }
  return ImVec2(w, H);
}

float game_panel_art_height(const LauncherModel *m, float avail_h) {
  // Height kept for everything below the art, plus a share for each optional part. A game with two
  // discs and SRAM reserves 318 + 62 + 96 = 476, so 800 pixels leave 324 for the art.
  float reserve = disc_based(m) ? 318 : 198;
  if (launcher_model_disc_count(m) > 1) reserve += 62;
  if (m->has_sram) reserve += 96;
  if (m->password_path && m->password_path[0]) reserve += 96;
  if (m->msu1_patch_offer) reserve += 198;
  // The limits win over the room: with 600 available and the same 476 reserved, the art still gets
  // 248 rather than 124, and the panel becomes taller than the space.
  return std::clamp(avail_h - reserve, 248.0f, 368.0f);
}

void draw_game_panel(LauncherModel *m, const LauncherTheme &t, bool fill) {
  // The room below the panel's top, inside its padding; a fitted panel would otherwise measure itself.
  const float avail_h = ImGui::GetContentRegionAvail().y - 2 * ImGui::GetStyle().WindowPadding.y;
  // Size 0 on both axes: the full width, and with fill the remaining height.
  const bool visible =
      ImGui::BeginChild("game", ImVec2(0, 0), ImGuiChildFlags_Borders | (fill ? 0 : ImGuiChildFlags_AutoResizeY));
  // ImGui requires EndChild even when BeginChild returns false, unlike its tables.
  if (!visible) {
    ImGui::EndChild();
    return;
  }
  // Measured inside the child, so its padding is already taken off.
  const float W = ImGui::GetContentRegionAvail().x;
  const float H = game_panel_art_height(m, avail_h);
  draw_art(t, W, H);
  gap(10);
  const char *noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
  // Disc games get the verdict block in place of the single status line.
  if (disc_based(m)) draw_verdict_block(m, t, W);
  else draw_status_line(m, t, noun, W);
  gap(10);
  draw_meta(m, t);
  gap(12);
  draw_browse(m, noun);
  if (m->msu1_patch_offer) draw_msu1_offer(m, t, W);
  // The separator and the save row appear together, as soon as any one of the three kinds of save
  // data exists.
  if (m->has_sram || (m->password_path && m->password_path[0]) ||
      (m->password_save_path && m->password_save_path[0])) {
    gap(8);
    ImGui::PushStyleColor(ImGuiCol_Separator, theme_colour(t, kColBorder));
    ImGui::Separator();
    ImGui::PopStyleColor();
    gap(6);
    draw_save_row(m, t);
  }
  ImGui::EndChild();
}

void draw_system_controls(LauncherModel *m, const LauncherTheme &t) {
  eyebrow_tracked(tr("SYSTEM"));
  const bool gba = is_id(m, "gba"), psx = is_id(m, "psx");
  // Stays in force until the PopStyleVar at the end, so a return added in between would leave
  // ImGui's style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 8));
  const float pad = theme_metric(t, kPad), row_gap = theme_metric(t, kGap);
  const float x0 = ImGui::GetCursorPosX();
  text_in(t, kColTextDim, tr("BIOS"));
  // The value column starts after the label and its padding. The second row of buttons uses the
  // same indent so that it lines up.
  const float indent = ImGui::CalcTextSize(tr("BIOS")).x + pad;
  ImGui::SameLine(x0 + indent);
  const bool bios_set = m->settings.bios_path[0] != '\0';
  const float right = x0 + ImGui::GetContentRegionAvail().x;
  if (bios_set) {
    char shown[192];
    // The path gets the width left after the 96 pixel Browse button and the gap, but at least 50,
    // so a narrow panel still shows part of it.
    elide_left(m->settings.bios_path, std::max(50.0f, right - ImGui::GetCursorPosX() - 96 - row_gap), shown,
               sizeof shown);
    text_in(t, kColText, shown);
  } else {
    text_in(t, kColTextDim, gba ? tr("Retail GBA BIOS required") : tr("OpenBIOS"));
  }
  // Placed from the right edge; the lower limit stops the button from moving left of the row's
  // start.
  ImGui::SameLine(std::max(x0, right - 96));
  if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
    request_file_picker(m, kPickBios, gba ? tr("Select Game Boy Advance BIOS (gba_bios.bin)") : tr("Select BIOS file"),
                        kBiosPatterns, 2, tr("BIOS image (.bin .rom)"), false);
  // PlayStation shows this row at all times, with its first button disabled when there is nothing
  // to switch from. Other consoles show it only once a BIOS has been chosen.
  if (psx || bios_set) {
    ImGui::SetCursorPosX(x0 + indent);
    // The group keeps its starting x for every line inside it, so the later buttons and text stay
    // indented.
    ImGui::BeginGroup();
    if (psx) {
      ImGui::BeginDisabled(!bios_set);
      if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34)) && bios_set) launcher_model_request_bios_path(m, "");
      ImGui::EndDisabled();
      // Without this flag ImGui reports a disabled item as not hovered, and the reason for its
      // state would not be shown.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", bios_set ? tr("Switch to bundled OpenBIOS (no rebuild).") : tr("OpenBIOS is already selected."));
      if (m->pgo_optimize) {
        gap(14);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, kColTextDim));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe "
                                  "for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        gap(8);
        // Needs a game that is set and has a path, a size label other than "--", and no job
        // running. The tooltip below names a running job first and puts every other cause down to
        // the missing disc image.
        const bool ready = m->rom_set && m->rom_path[0] && std::strcmp(m->rom_size_label, "--") != 0 && !m->job_running;
        ImGui::BeginDisabled(!ready);
        if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34)) && ready) launcher_model_request_pgo_optimize(m);
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
          ImGui::SetTooltip("%s", ready ? tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                                             "Uses existing generated C (no setup wizard).")
                                  : m->job_running ? tr("A build job is already running.")
                                                   : tr("Select a disc image first."));
      }
    } else {
      // Needs no disabled state, because on these consoles the row exists only while a BIOS is
      // set.
      if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", gba ? tr("Remove this selection. A retail GBA BIOS is required before the game can "
                                         "launch.")
                                    : tr("Stop using this BIOS and go back to the one included with this build."));
    }
    ImGui::EndGroup();
  }
  ImGui::PopStyleVar();
}

// The theme is dereferenced without a check, so callers must pass one.
void panel_game_draw(LauncherModel *model, const LauncherTheme *theme) { draw_game_panel(model, *theme, g_game_fill_h); }

void panel_system_draw(LauncherModel *model, const LauncherTheme *theme) {
  ImGui::BeginChild("system", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  draw_system_controls(model, *theme);
  ImGui::EndChild();
}

// A panel is returned only if the null-terminated list names it, the registry has it and it is
// available for this model.
const LauncherPanel *find_composed(const char *const *list, const char *name, const LauncherModel *model) {
  if (!list || !name) return nullptr;
  for (const char *const *p = list; *p; ++p) {
    if (std::strcmp(*p, name) != 0) continue;
    const LauncherPanel *row = launcher_panel_find(name);
    // A listed name that the registry lacks gives a null row here, which launcher_panel_available
    // answers with 0.
    return launcher_panel_available(row, model) ? row : nullptr;
  }
  return nullptr;
}

extern "C" const char *launcher_backend_name(void) { return "Dear ImGui"; }
// Gives the table without a count; callers stop at the row whose name is null.
extern "C" const LauncherPanel *launcher_panels_all(void) { return kPanelRegistry; }

extern "C" const LauncherPanel *launcher_panel_find(const char *name) {
  if (!name) return nullptr;
  // Names are compared exactly, including case.
  for (const LauncherPanel *row = kPanelRegistry; row->name; ++row)
    if (std::strcmp(row->name, name) == 0) return row;
  return nullptr;
}

extern "C" int launcher_panel_available(const LauncherPanel *row, const LauncherModel *model) {
  if (!row) return 0;
  if (!row->available) return 1;
  // Turns whatever non-zero value the panel's own test returns into 1.
  return row->available(model) != 0 ? 1 : 0;
}
