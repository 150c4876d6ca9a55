// The dashboard's controller panel: one card per visible player with its pad picture, pad-mode
// buttons, input source, "Configure" and connection mark; the input-source items the cards and the
// controller view share.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/psx_netplay.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_views.h"

namespace {

// Draws the row of player cards and builds the list of input sources that a player can pick from.
// panel_controller_draw sizes the grid and hands each player to draw_player_panel, whose combo
// calls draw_source_selectables. That function gathers its rows with player_source_entries and
// greys out those that source_taken reports. State comes from the model and the g_pads table on
// each draw, and a click goes back through the launcher_model and launcher_binds functions, so no
// choice is stored here.
const char *tr(const char *s) { return launcher_i18n_text(s); }

bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// An empty GUID matches nothing, so a player without a pad is not paired with one that reports no
// GUID. When two pads share a GUID, the first in g_pads is returned.
const LauncherGamepadInfo *connected_by_guid(const char *guid) {
  for (int i = 0; i < g_pad_count && i < 8; ++i)
    if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

// Returns a seat number counted from 1 for the first card's title. The slot of an enabled launch
// config comes first, then the member carrying the local player's name, then 1.
int local_seat(const LauncherModel *m) {
  const LatticeLauncherCNetplayCallbacks *np = m->netplay;
  if (!np || !np->user_data) return 1;
  // The slot counts from 0, so slot 2 gives seat 3. A negative slot falls through to the name
  // search.
  if (NetplayConfig cfg; np_get_launch_config(np, &cfg) && cfg.enabled && cfg.slot >= 0) return cfg.slot + 1;
  const char *name = m->settings.player_name[0] ? m->settings.player_name
                     : np->display_name                ? np->display_name(np->user_data)
                                                       : nullptr;
  // The first exact name match decides. A member with a negative seat takes its place in the list
  // instead: the third member, at i = 2, gives 3.
  if (name && name[0] && np->member_count && np->member_get) {
    const int n = np->member_count(np->user_data);
    for (int i = 0; i < n; ++i) {
      LatticeLauncherCNetplayMember mem;
      if (np_get_member(np, i, &mem) && std::strcmp(mem.name, name) == 0)
        return mem.seat >= 0 ? mem.seat + 1 : i + 1;
    }
  }
  return 1;
}

}  // namespace

// Fills out with at most max entries and returns how many were written. Order matters because add
// drops a GUID it has already listed: on psx the remembered pads come first, so their names win
// over those in g_pads.
int player_source_entries(const LauncherModel *m, int player, SourceEntry *out, int max) {
  int n = 0;
  auto listed = [&](const char *guid) {
    for (int i = 0; i < n; ++i)
      if (std::strcmp(out[i].guid, guid) == 0) return true;
    return false;
  };
  auto add = [&](const char *guid, const char *name, uint32_t id, bool connected) {
    if (n >= max || listed(guid)) return;
    SourceEntry &e = out[n++];
    std::snprintf(e.guid, sizeof e.guid, "%s", guid);
    // An empty or null name, or the bare word "Gamepad", is shown as "Controller".
    std::snprintf(e.name, sizeof e.name, "%s", name && name[0] && std::strcmp(name, "Gamepad") ? name : "Controller");
    e.id = id;
    e.connected = connected;
  };
  if (is_psx(m)) {
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known; ++k) {
      char guid[40] = {}, name[64] = {};
      if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherGamepadInfo *pad = connected_by_guid(guid);
      // A name the user chose is kept. Otherwise a connected pad's reported name replaces the
      // remembered one, unless it is just "Gamepad".
      if (pad && !launcher_binds_psx_name_is_custom(guid) && std::strcmp(pad->name, "Gamepad"))
        std::snprintf(name, sizeof name, "%s", pad->name);
      add(guid, name, pad ? pad->id : 0, pad != nullptr);
    }
    const char *own = m->settings.gamepad_guid[player];
    // Keeps the player's current pad in the list even if it is neither remembered nor plugged in.
    // If the loop above already added it, add ignores it.
    if (m->settings.input_source[player] == 2 && own[0]) {
      const LauncherGamepadInfo *pad = connected_by_guid(own);
      add(own, m->gamepad_name[player], pad ? pad->id : static_cast<uint32_t>(m->gamepad_id[player]), pad != nullptr);
    }
  }
  // For profiles other than psx this is the whole list, so an unplugged pad has no row there.
  for (int i = 0; i < g_pad_count && i < 8; ++i) add(g_pads[i].guid, g_pads[i].name, g_pads[i].id, true);
  return n;
}

// Only visible players with source 2, a gamepad, can hold a pad. A GUID left in the settings of a
// hidden player, or of one now on the keyboard, does not block it.
bool source_taken(const LauncherModel *m, int player, const char *guid) {
  const int visible = std::clamp(static_cast<int>(launcher_model_visible_player_count(m)), 1, 8);
  for (int q = 0; q < visible; ++q)
    if (q != player && m->settings.input_source[q] == 2 && std::strcmp(m->settings.gamepad_guid[q], guid) == 0)
      return true;
  return false;
}

// Sources are 0 for none, 1 for keyboard and 2 for gamepad. src is read once at the top, so the
// highlighted row reflects the state before any click in this pass.
void draw_source_selectables(LauncherModel *m, int player) {
  const bool psx = is_psx(m);
  const int src = m->settings.input_source[player];
  if (ImGui::Selectable(tr("None"), src == 0)) {
    launcher_model_set_source(m, player, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  // Only the first player is offered the mouse. The two rows share source 1 and are told apart by
  // mouse_source.
  if (player == 0 && m->mouse_offered) {
    if (ImGui::Selectable(tr("Keyboard + Mouse"), src == 1 && m->settings.mouse_source)) launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(tr("Keyboard"), src == 1 && !m->settings.mouse_source)) launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(tr("Keyboard"), src == 1)) {
    launcher_model_set_source(m, player, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  SourceEntry entries[32];
  const int n = player_source_entries(m, player, entries, 32);
  // On psx a remembered but unplugged pad counts as an entry, so this row appears only when there
  // is none of those either.
  if (n == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable(tr("(no gamepad connected)"));
    ImGui::EndDisabled();
    return;
  }
  for (int i = 0; i < n; ++i) {
    const SourceEntry &e = entries[i];
    const bool taken = source_taken(m, player, e.guid);
    char label[160];
    // ImGui hides the part after ## but uses it for the widget's ID, so two pads with the same
    // name remain separate rows.
    std::snprintf(label, sizeof label, "%s%s%s##pad%d", e.name, e.connected ? "" : " ", e.connected ? "" : tr("(disconnected)"), i);
    // A disabled Selectable does not report a click, so a pad held by another player cannot be
    // chosen below.
    ImGui::BeginDisabled(taken);
    const bool chosen = ImGui::Selectable(label, src == 2 && std::strcmp(m->settings.gamepad_guid[player], e.guid) == 0);
    ImGui::EndDisabled();
    if (chosen) {
      launcher_model_set_source(m, player, 2, static_cast<int32_t>(e.id), e.name, e.guid);
      if (psx) {
        // The refresh comes last, after both the source and the pad profile have been set.
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
      }
    }
  }
}

// Fits cards at least 300 wide, with one gap added to w because n cards need n - 1 gaps. With w =
// 1000, gap = 20 and four players, 1020 / 320 gives 3 per row, each (1000 - 40) / 3 = 320 wide.
// With two players the cap gives 2 per row, each 490 wide.
void controller_cards(float w, float gap, int players, int *per_row, float *card_w) {
  *per_row = std::clamp(static_cast<int>((w + gap) / (300 + gap)), 1, std::max(1, players));
  *card_w = (w - (*per_row - 1) * gap) / *per_row;
  if (*card_w < 1) *card_w = w;
}

void draw_player_panel(LauncherModel *m, const LauncherTheme &t, int player, float card_w) {
  char title[64];
  if (player == 0 && m->netplay_available)
    std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), local_seat(m), tr("NETPLAY"));
  else
    std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), player + 1);
  // Widgets such as "##src" have the same label on each card, and the player number in the ID
  // stack keeps them apart.
  ImGui::PushID(player);
  char id[16];
  std::snprintf(id, sizeof id, "player%d", player);
  ImGui::BeginChild(id, ImVec2(card_w, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(title);
  const LauncherSystemProfile *prof = m->profile;
  const int src = m->settings.input_source[player];
  // The profile's own mode table counts only with a non-zero length. The result steers both the
  // picture and the mode buttons.
  const bool own_modes = prof && prof->pad_modes && prof->pad_mode_count > 0;
  const LauncherTexture *pic = &g_pad_analog;
  if (!prof || !prof->pad_image_analog)
    pic = &g_pad;
  else if ((src == 1 && !own_modes) || m->settings.pad_mode[player] == 2)
    pic = &g_pad_digital;
  image_fit_centered(*pic, 120, 78, ImGui::GetContentRegionAvail().x);
  ImGui::Dummy(ImVec2(0, 6));
  const float inner_w = ImGui::GetContentRegionAvail().x;
  if (m->pad_mode_offered && m->analog_allowed) {
    static const LauncherPadMode kDefault[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const LauncherPadMode *modes = own_modes ? prof->pad_modes : kDefault;
    const int n = own_modes ? std::min(8, static_cast<int>(prof->pad_mode_count)) : 2;
    const float bw = (inner_w - (n - 1) * 4) / n;
    for (int i = 0; i < n; ++i) {
      if (i) ImGui::SameLine(0, 4);
      const bool current = modes[i].mode == m->settings.pad_mode[player];
      // On the default modes a keyboard player cannot pick mode 1, which matches the digital
      // picture chosen above for that case.
      const bool off = src == 1 && !own_modes && modes[i].mode == 1;
      const int base = current ? kColAccent : kColControl;
      // Four colours are pushed per button and four popped below; the two counts must stay equal.
      ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(t, off ? kColControl : base));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_colour(t, off ? kColControl : current ? kColAccent : kColControlHover));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_colour(t, off ? kColControl : kColAccent));
      ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, off ? kColTextDim : current ? kColOnAccent : kColText));
      ImGui::BeginDisabled(off);
      ImGui::PushID(i);
      if (ImGui::Button(tr(modes[i].label ? modes[i].label : ""), ImVec2(bw, 28)))
        launcher_model_set_pad_mode(m, player, modes[i].mode);
      ImGui::PopID();
      ImGui::EndDisabled();
      ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0, 6));
  }
  ImGui::SetNextItemWidth(inner_w);
  if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, player))) {
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  const float s = t.metrics[1], half = (inner_w - s) / 2;
  if (ImGui::Button(tr("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, player);
  ImGui::SameLine(0, s);
  const bool set = src != 0;
  const char *state = set ? tr("connected") : tr("not assigned");
  const float tw = ImGui::CalcTextSize(state).x;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  // Centres a 10 wide dot, an 8 wide space and the text. With half = 140 and tw = 62 the margin is
  // (140 - 80) / 2 = 30. Text too wide for the space starts at the left edge.
  const float x = row.x + std::max(0.0f, (half - (10 + 8 + tw)) / 2), cy = row.y + 16;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (set)
    dl->AddCircleFilled(ImVec2(x + 5, cy), 5, theme_u32(t, kColOk));
  else
    dl->AddCircle(ImVec2(x + 5, cy), 5, theme_u32(t, kColTextDim), 0, 1.5f);
  dl->AddText(ImVec2(x + 18, cy - ImGui::GetTextLineHeight() / 2), theme_u32(t, set ? kColOk : kColTextDim), state);
  // Draw list shapes do not move the layout cursor, so this reserves the row they occupy.
  ImGui::Dummy(ImVec2(half, 32));
  ImGui::EndChild();
  ImGui::PopID();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *tp) {
  if (m->controller_panel_hidden) return;
  const LauncherTheme &t = *tp;
  const int players = std::clamp(static_cast<int>(launcher_model_visible_player_count(m)), 1, 8);
  const float gap = t.metrics[2];
  int per_row = 1;
  float card_w = 0;
  controller_cards(ImGui::GetContentRegionAvail().x, gap, players, &per_row, &card_w);
  for (int i = 0; i < players; ++i) {
    // With three per row, cards 1 and 2 join the current line, while card 3 starts a new row below
    // a gap.
    if (i % per_row)
      ImGui::SameLine(0, gap);
    else if (i)
      ImGui::Dummy(ImVec2(0, gap));
    char id[16];
    std::snprintf(id, sizeof id, "pc%d", i);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, ImVec2(card_w, 0), ImGuiChildFlags_AutoResizeY);
    // Popped straight after BeginChild so that only this outer wrapper is transparent and the card
    // inside keeps the theme's background.
    ImGui::PopStyleColor();
    draw_player_panel(m, t, i, card_w);
    ImGui::EndChild();
  }
}
