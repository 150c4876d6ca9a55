// The Transfer Pak panel with its slot tiles and the "Transfer Pak" modal of the dashboard, and
// the solar sensor panel of the settings view.
#include "launcher/launcher_tpak.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_platform.h"

// Draws the cartridge tiles, the modal that changes a slot's cartridge and battery save, and the
// solar sensor panel. A click on a tile puts its slot in g_tpak_open_req; the next call of
// draw_tpak_modal moves it to g_tpak_modal_slot, opens the popup and resets the request to -1,
// which means none. The detour is needed because ImGui ties a popup's id to the window that opens
// it, and a tile sits inside two child windows. Tiles and modal share the caption and picture
// helpers, which fall back to the file name and picture 0 while a slot is unverified.
int g_tpak_open_req = -1, g_tpak_modal_slot = -1;

namespace {

const char *tr(const char *s) { return launcher_i18n_text(s); }

// One pair of ids per slot; panel_tpak_draw and draw_tpak_modal stop at four slots to match.
const char *const kCid[4] = {"tpc0", "tpc1", "tpc2", "tpc3"};
const char *const kPid[4] = {"tpp0", "tpp1", "tpp2", "tpp3"};
const char *const kGbPatterns[2] = {"*.gb", "*.gbc"};
const char *const kSavPatterns[2] = {"*.sav", "*.srm"};

// Postal and country codes while they are edited.
char s_zip_buf[16];
bool s_zip_editing;
char s_cc_buf[8];
bool s_cc_editing;

ImVec4 muted(const LauncherTheme &t) { return theme_colour(t, kColTextDim); }

// The theme's small gap and panel gap.
float small_gap(const LauncherTheme &t) { return t.metrics[1]; }
float panel_gap(const LauncherTheme &t) { return t.metrics[2]; }

// Takes both separators, so C:\roms/a.gb gives a.gb. The result points into path, and is empty
// when path ends in a separator.
const char *file_part(const char *path) {
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}


// Text wider than the space starts at the left rather than at a negative offset; 80 wide in 200
// moves in by 60.
void text_centred(const ImVec4 &colour, const char *text) {
  const float w = ImGui::CalcTextSize(text).x, avail = ImGui::GetContentRegionAvail().x;
  if (w < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2);
  ImGui::TextColored(colour, "%s", text);
}

void pick_cartridge(LauncherModel *m, int s) {
  char picked[512];
  if (launcher_pick_file(tr("Select Game Boy cartridge"), kGbPatterns, 2, tr("Game Boy cartridge (.gb .gbc)"), picked,
                         sizeof picked))
    launcher_model_set_tpak_rom(m, s, picked);
}

// A muted row label at the frame's text line, then the panel gap.
void row_label(const LauncherTheme &t, const char *label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(muted(t), "%s", tr(label));
  ImGui::SameLine(0, panel_gap(t));
}

// Places a control of width w at the right edge of the row that starts at x0 with avail pixels.
void right_align(float x0, float avail, float w) { ImGui::SetCursorPosX(x0 + avail - w); }

// A code edited in place: its value (or a muted placeholder) with "Edit", or a field with "Save"
// and "Cancel"; Enter in the field saves too. ids: field, edit, save, cancel.
template <size_t N>
void code_row(LauncherModel *m, const LauncherTheme &t, const char *label, const char *value, const char *placeholder,
              char (&buf)[N], bool &editing, float min_w, const char *const ids[4],
              void (*commit)(LauncherModel *, const char *)) {
  const float x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x, s = small_gap(t);
  row_label(t, label);
  if (!editing) {
    if (value[0]) ImGui::TextColored(theme_colour(t, kColText), "%s", value);
    else ImGui::TextColored(muted(t), "%s", tr(placeholder));
    ImGui::SameLine();
    right_align(x0, avail, 78);
    if (ImGui::Button(tr(ids[1]), ImVec2(78, 28))) {
      // Each edit starts from the stored value, cut to N - 1 characters, so text left from a
      // cancelled edit is dropped.
      std::snprintf(buf, N, "%s", value);
      editing = true;
    }
    return;
  }
  // 156 is the two 78 wide buttons; with 400 left and gaps of 8 the field gets 228. min_w keeps it
  // usable in a narrow panel.
  ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * s));
  bool save = ImGui::InputText(ids[0], buf, N, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine(0, s);
  // The |= still draws the button when Enter was just pressed; a short-circuiting || would leave
  // it out of that frame.
  save |= ImGui::Button(tr(ids[2]), ImVec2(78, 28));
  ImGui::SameLine(0, s);
  if (ImGui::Button(tr(ids[3]), ImVec2(78, 28))) editing = false;
  if (save) {
    commit(m, buf);
    editing = false;
  }
}

}  // namespace

int avail_tpak(const LauncherModel *m) { return m->tpak_slots > 0; }
int avail_solar(const LauncherModel *m) { return m->solar_offered; }

// The gaps come off first: 424 wide with three gaps of 8 makes four tiles of 100. No tiles gives 0
// rather than a division by zero.
float tpak_tile_width(float avail, float gap, int n) { return n > 0 ? (avail - (n - 1) * gap) / n : 0; }

// A colour from 1 to 4 counts when a path is set and the slot is verified; otherwise the result is
// 0. The callers index g_cart with this, so it must stay within 0 to 4.
int tpak_cart_index(const LauncherModel *m, int s) {
  const int c = m->tpak_verdict[s].cart_color;
  return m->settings.tpak_rom_path[s][0] && m->tpak_verified[s] && c >= 1 && c <= 4 ? c : 0;
}

// The result points into the model, so it lasts until the title or path there is changed.
const char *tpak_caption(const LauncherModel *m, int s) {
  const char *title = m->tpak_verdict[s].title;
  return m->tpak_verified[s] && title[0] ? title : file_part(m->settings.tpak_rom_path[s]);
}

// An id without a name is not shown: the line then reads "No save data", as for an unverified
// slot. The formats are translated, so a translation must keep the %s fields in number and order.
void tpak_trainer_line(const LauncherModel *m, int s, char *buf, size_t size) {
  const LatticeLauncherCTpakVerify &v = m->tpak_verdict[s];
  const bool verified = m->tpak_verified[s];
  if (verified && v.trainer_name[0] && v.trainer_id[0])
    std::snprintf(buf, size, tr("Trainer %s  \xC2\xB7  ID %s"), v.trainer_name, v.trainer_id);
  else if (verified && v.trainer_name[0])
    std::snprintf(buf, size, tr("Trainer %s"), v.trainer_name);
  else
    std::snprintf(buf, size, "%s", tr("No save data"));
}

// Zero or less counts as unset and shows 900; the stored value stays unchanged.
int solar_full_sun_shown(const LauncherModel *m) {
  return m->settings.solar_full_sun <= 0 ? 900 : m->settings.solar_full_sun;
}

void draw_tpak_tile(LauncherModel *m, const LauncherTheme &t, int slot) {
  ImGui::PushID(slot);
  char heading[32];
  std::snprintf(heading, sizeof heading, tr("TRANSFER PAK %d"), slot + 1);
  eyebrow_tracked(heading);
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 top = ImGui::GetCursorPos();
  image_fit_centered(g_cart[tpak_cart_index(m, slot)], 60, 66, w);
  // Goes back over the picture, so that the invisible button covers it and makes it clickable; the
  // cursor then ends below the 66 high area.
  ImGui::SetCursorPos(top);
  if (ImGui::InvisibleButton("cart_hit", ImVec2(std::max(w, 1.0f), 66))) g_tpak_open_req = slot;
  const bool cart = m->settings.tpak_rom_path[slot][0] != 0;
  if (cart) text_centred(theme_colour(t, kColText), tpak_caption(m, slot));
  else text_centred(muted(t), tr("Empty"));
  ImGui::Dummy(ImVec2(0, 4));
  if (ImGui::Button(tr(cart ? "Configure" : "Insert..."), ImVec2(-FLT_MIN, 28))) g_tpak_open_req = slot;
  ImGui::PopID();
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  const int n = std::min(m->tpak_slots, 4);
  if (n <= 0) return;
  const float s = small_gap(t);
  const float w = tpak_tile_width(ImGui::GetContentRegionAvail().x, s, n);
  for (int i = 0; i < n; ++i) {
    if (i > 0) ImGui::SameLine(0, s);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(kCid[i], ImVec2(w, 0), ImGuiChildFlags_AutoResizeY);
    // The outer child has taken the transparent colour; popped here, it does not reach the
    // bordered child inside.
    ImGui::PopStyleColor();
    ImGui::BeginChild(kPid[i], ImVec2(w, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    draw_tpak_tile(m, t, i);
    ImGui::EndChild();
    ImGui::EndChild();
  }
}

void draw_tpak_modal(LauncherModel *m, const LauncherTheme &t) {
  if (g_tpak_open_req >= 0) {
    g_tpak_modal_slot = g_tpak_open_req;
    g_tpak_open_req = -1;
    // The name is the popup's id and must match BeginPopupModal below, so it is not translated.
    ImGui::OpenPopup("Transfer Pak");
  }
  ImGui::SetNextWindowSize(ImVec2(440, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Transfer Pak", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
    return;
  const int slot = g_tpak_modal_slot;
  // The slot is checked again on each frame, so the popup closes by itself when the model no
  // longer has that slot.
  if (slot < 0 || slot >= m->tpak_slots || slot >= 4) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  char line[160];
  std::snprintf(line, sizeof line, tr("TRANSFER PAK  \xC2\xB7  PORT %d"), slot + 1);
  ImGui::TextColored(theme_colour(t, kColLink), "%s", line);
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6));
  image_fit_centered(g_cart[tpak_cart_index(m, slot)], 132, 138, ImGui::GetContentRegionAvail().x);
  ImGui::Dummy(ImVec2(0, 6));
  const float s = small_gap(t);
  if (!m->settings.tpak_rom_path[slot][0]) {
    text_centred(muted(t), tr("No cartridge inserted"));
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button(tr("Insert cartridge..."), ImVec2(-FLT_MIN, 32))) pick_cartridge(m, slot);
  } else {
    text_centred(theme_colour(t, kColText), tpak_caption(m, slot));
    tpak_trainer_line(m, slot, line, sizeof line);
    text_centred(muted(t), line);
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button(tr("Change cartridge..."), ImVec2(-FLT_MIN, 32))) pick_cartridge(m, slot);
    if (ImGui::Button(tr("Remove cartridge"), ImVec2(-FLT_MIN, 28))) launcher_model_clear_tpak(m, slot);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(muted(t), "%s", tr("Battery save"));
    const char *save = m->settings.tpak_save_path[slot];
    char shown[320];
    // Without a chosen save the text says that the default applies; otherwise the file name is
    // shown without its folder.
    elide_left(save[0] ? file_part(save) : tr("Default (runtime chooses)"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    ImGui::TextUnformatted(shown);
    const float bw = (ImGui::GetContentRegionAvail().x - s) / 2;
    char picked[512];
    if (ImGui::Button(tr("Browse save..."), ImVec2(bw, 26)) &&
        launcher_pick_file(tr("Select battery save"), kSavPatterns, 2, tr("Battery save (.sav)"), picked, sizeof picked))
      launcher_model_set_tpak_save(m, slot, picked);
    ImGui::SameLine(0, s);
    if (ImGui::Button(tr("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, slot, "");
  }
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
  if (ImGui::Button(tr("Done"), ImVec2(-FLT_MIN, 30))) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void panel_solar_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  LatticeLauncherCSettings &st = m->settings;
  const float s = small_gap(t);
  ImGui::BeginChild("solar", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(tr("SOLAR SENSOR"));
  float x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
  row_label(t, "Light source");
  right_align(x0, avail, 192 + s);
  // Read once, so the ticks and the rows below agree for the whole frame even when a click changes
  // the source; the other rows appear on the next one.
  const bool fixed = st.solar_source != 0;
  if (ImGui::Button(tr(fixed ? "Live" : "Live \xE2\x9C\x93"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
  ImGui::SetItemTooltip("%s", tr("Read the current sunlight where you are."));
  ImGui::SameLine(0, s);
  if (ImGui::Button(tr(fixed ? "Fixed \xE2\x9C\x93" : "Fixed"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
  ImGui::SetItemTooltip("%s", tr("Hold a chosen level. Makes no network request."));
  ImGui::Dummy(ImVec2(0, 4));
  // A fixed level needs no place or irradiance, so those rows are shown for the live source alone.
  if (fixed) {
    x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
    row_label(t, "Level");
    right_align(x0, avail, 200);
    ImGui::SetNextItemWidth(200);
    int level = st.solar_manual_step;
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
  } else {
    static const char *const kZipIds[4] = {"##solarzip", "Edit", "Save", "Cancel"};
    // The ##cc endings are not displayed; they keep these buttons apart from the postal code's,
    // which sit in the same window with the same words.
    static const char *const kCcIds[4] = {"##solarcc", "Edit##cc", "Save##cc", "Cancel##cc"};
    code_row(m, t, "Postal code", st.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", s_zip_buf, s_zip_editing, 80,
             kZipIds, launcher_model_set_solar_zip);
    ImGui::Dummy(ImVec2(0, 4));
    code_row(m, t, "Country", st.solar_country, "us", s_cc_buf, s_cc_editing, 60, kCcIds,
             launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
    row_label(t, "Full sun");
    right_align(x0, avail, 200);
    ImGui::SetNextItemWidth(200);
    // An unset value starts the slider at 900, and nothing is stored until it is moved.
    int watts = solar_full_sun_shown(m);
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, watts);
    ImGui::SetItemTooltip("%s", tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
  }
  ImGui::EndChild();
}
