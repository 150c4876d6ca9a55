// The "Host Lobby" modal: the new lobby's name, type, player count, address, port and password, and
// its creation through the host with the port checks that come first.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_netplay_widgets.h"

using namespace np_ui;

namespace {

using Table = LatticeLauncherCNetplayCallbacks;

// Why the last creation was refused; drawn at the foot of the modal until a success, Cancel or a
// closed modal clears it.
char s_host_create_status[160];

const char *const kKindNames[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                   "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};

int lobby_kind(const Table *np) { return np && np->lobby_kind ? np->lobby_kind(np->user_data) : 0; }

// The lobby type row; returns whether it was shown, with the kind in *kind.
bool lobby_type_row(LauncherModel *m, const LauncherTheme &t, const Table *np, int *kind) {
  *kind = 0;
  if (!np || !np_flag(np, np->link_available)) return false;
  *kind = lobby_kind(np);
  text(t, kColTextDim, tr("Lobby Type"));
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##host_lobby_kind", tr(kKindNames[*kind == 1 ? 1 : 0]))) {
    // A choice goes straight to the host, and the kind is read back after the combo, so the rest
    // of the frame follows what the host holds rather than what was clicked.
    for (int k = 0; k < 2; ++k)
      if (ImGui::Selectable(tr(kKindNames[k]), *kind == k) && np->set_lobby_kind) np->set_lobby_kind(np->user_data, k);
    ImGui::EndCombo();
    *kind = lobby_kind(np);
  }
  if (*kind == 1) {
    ImGui::SameLine();
    text(t, kColTextDim, tr("P1/P2 on console A, P3/P4 on console B"));
    m->np_host_max_players = 4;
  } else {
    m->np_host_max_players = 2;
  }
  ImGui::Spacing();
  return true;
}

// The list runs from 2 to the game's maximum, held to 8: a game for 1 gives 2, for 5 gives 5, for
// 12 gives 8. It is locked for games of up to two players and whenever the lobby type row is
// shown.
void max_players_row(LauncherModel *m, const LauncherTheme &t, bool type_row, int kind) {
  const int g = m->max_players;
  const int limit = g <= 1 ? 2 : std::min(g, 8);
  const bool locked = g <= 2 || type_row;
  // Clamped before the preview is built, so the number shown is one of the list's entries.
  m->np_host_max_players = m->np_host_max_players <= 1 ? 2 : std::min(m->np_host_max_players, limit);
  text(t, kColTextDim, tr("Max Players"));
  ImGui::BeginDisabled(locked);
  ImGui::SetNextItemWidth(140);
  char preview[16];
  std::snprintf(preview, sizeof preview, "%d", m->np_host_max_players);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= limit; ++n) {
      char item[16];
      std::snprintf(item, sizeof item, "%d", n);
      const bool current = n == m->np_host_max_players;
      if (ImGui::Selectable(item, current)) m->np_host_max_players = n;
      if (current) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (locked) {
    ImGui::SameLine();
    text(t, kColTextDim,
         !type_row ? tr("(this game is 2-player)") : kind == 1 ? tr("(set by lobby type)") : tr("(one console seats 2)"));
  }
}

// With fewer than two addresses there is nothing to choose, so a read-only field shows np_host_ip,
// which may be a placeholder word. Otherwise a click on an entry is stored and saved at once.
void address_cell(LauncherModel *m) {
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (m->np_local_ip_count < 2) {
    ImGui::InputText("##host_ip", m->np_host_ip, sizeof m->np_host_ip, ImGuiInputTextFlags_ReadOnly);
    return;
  }
  const int count = std::min(m->np_local_ip_count, 8);
  int current = 0;
  for (int i = 0; i < count; ++i)
    if (std::strcmp(m->np_local_ips[i].ip, m->np_host_ip) == 0) {
      current = i;
      break;
    }
  // `buf` is a reference to the whole array, so sizeof gives 144 and not the size of a pointer.
  auto label = [m](int i, char (&buf)[144]) {
    const LatticeLauncherCNetplayAddress &a = m->np_local_ips[i];
    if (a.label[0])
      std::snprintf(buf, sizeof buf, "%s (%s)", a.label, a.ip);
    else
      std::snprintf(buf, sizeof buf, "%s", a.ip);
  };
  char preview[144];
  label(current, preview);
  if (ImGui::BeginCombo("##host_ip", preview)) {
    for (int i = 0; i < count; ++i) {
      char item[144];
      label(i, item);
      ImGui::PushID(i);
      if (ImGui::Selectable(item, i == current)) {
        copy(m->np_host_ip, m->np_local_ips[i].ip);
        // write_network_settings prefers np_preferred_ip to np_host_ip, so it must be changed
        // before the file is written.
        copy(m->np_preferred_ip, m->np_local_ips[i].ip);
        write_network_settings(m);
      }
      if (i == current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void port_in_use(const LauncherModel *m) {
  std::snprintf(s_host_create_status, sizeof s_host_create_status,
                tr("Port %s is already in use. Choose a different port for this LAN lobby."), m->np_port);
}
void no_free_port(const LauncherModel *m) {
  std::snprintf(s_host_create_status, sizeof s_host_create_status, tr("No free UDP port near %s. Try again."),
                m->np_port);
}

// Creates the lobby; true when the host did.
bool create_lobby(LauncherModel *m, const Table *np) {
  // `np->create` is called further down without a check; the modal tests it before coming here.
  const bool lan = m->np_lan_only;
  if (!lan) np_connect_and_list(m);
  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_ip, m->np_port);
  const int port = launcher_endpoint_port(endpoint);
  // A LAN lobby keeps the port that was typed and is refused if it is taken. An online one may
  // move: if 7778 is busy and 7779 is found, the endpoint is rewritten to 7779.
  if (lan) {
    if (!launcher_udp_port_available(port)) {
      port_in_use(m);
      return false;
    }
  } else {
    const int free = launcher_udp_find_free_port(port, 32);
    if (free < 0 || (free != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free) != 0)) {
      no_free_port(m);
      return false;
    }
  }
  const char *name = m->np_lobby_name[0] ? m->np_lobby_name : tr("Netplay Lobby");
  m->np_host_max_players =
      m->np_host_max_players <= 1 ? 2 : std::min(m->np_host_max_players, std::clamp(m->max_players, 2, 8));
  if (np->set_rollback) np->set_rollback(np->user_data, m->np_rollback ? 1 : 0);
  if (np->set_input_prediction) np->set_input_prediction(np->user_data, m->np_input_prediction);
  if (np->set_input_delay) np->set_input_delay(np->user_data, m->np_input_delay);
  const int r = np->create(np->user_data, name, endpoint, m->np_host_password, &m->settings, lan ? 1 : 0,
                           m->np_host_max_players);
  // -4 gets the port messages: a port that was free in the check above can be taken by another
  // program before the host opens it.
  if (r == -4) {
    if (lan)
      port_in_use(m);
    else
      no_free_port(m);
    return false;
  }
  if (r != 0) {
    copy(s_host_create_status, tr("Could not create lobby."));
    return false;
  }
  // Read back from the endpoint because the search may have changed the port; the field and the
  // saved file then show the one in use.
  const char *colon = std::strrchr(endpoint, ':');
  copy(m->np_port, colon ? colon + 1 : "");
  copy(m->np_direct_address, endpoint);
  copy(m->np_preferred_ip, m->np_host_ip);
  write_network_settings(m);
  m->np_seat_count = m->np_host_max_players;
  s_host_create_status[0] = '\0';
  // A lobby made while the server is not connected counts as direct too, even with the LAN box
  // clear.
  m->np_direct = lan || !np_flag(np, np->connected);
  // Closing the popup is not enough: draw_netplay_host_modal opens it again on a frame where this
  // flag is still set.
  m->np_host_open = false;
  return true;
}

// np_refresh_host_ip stores "Unavailable" when it finds no address; neither word is something a
// guest could connect to.
bool host_address_known(const char *ip) {
  return ip[0] && std::strcmp(ip, "Unavailable") != 0 && std::strcmp(ip, "Detecting...") != 0;
}

}  // namespace

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!m) return;
  // The flag is the request and ImGui's popup state the result. OpenPopup is called only while the
  // popup is not yet open, not on every frame.
  if (m->np_host_open && !ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
  if (m->np_host_open) {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  }
  // EndPopup may be called only after a true result, hence the early return; a message from an
  // earlier opening is dropped on the way.
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    s_host_create_status[0] = '\0';
    return;
  }
  const Table *np = np_table(m);
  text(t, kColTextDim, tr("Lobby name"));
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_lobby_name", m->np_lobby_name, sizeof m->np_lobby_name);
  ImGui::Spacing();

  int kind = 0;
  const bool type_row = lobby_type_row(m, t, np, &kind);
  max_players_row(m, t, type_row, kind);

  ImGui::Spacing();
  // A change of the box looks for addresses again only if none are known yet.
  if (ImGui::Checkbox(tr("LAN/Direct IP Only"), &m->np_lan_only) && m->np_local_ip_count == 0) np_refresh_host_ip(m);

  if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text(t, kColTextDim, tr("Advertised IP Address"));
    ImGui::TableSetColumnIndex(1);
    text(t, kColTextDim, tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    address_cell(m);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##host_port", m->np_port, sizeof m->np_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once, when the field is left after an edit, rather than on each keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) write_network_settings(m);
    ImGui::EndTable();
  }

  ImGui::Spacing();
  text(t, kColTextDim, tr("Password (optional)"));
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", m->np_host_password, sizeof m->np_host_password, ImGuiInputTextFlags_Password);

  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    m->np_host_open = false;
    s_host_create_status[0] = '\0';
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const bool disc_ok = launcher_model_netplay_disc_ok(m);
  const bool ready = valid_port_text(m->np_port) && host_address_known(m->np_host_ip) && disc_ok;
  ImGui::BeginDisabled(!ready);
  const bool pressed = ImGui::Button(tr("Create Lobby"), ImVec2(150, 0));
  ImGui::EndDisabled();
  // IsItemHovered speaks of the last widget, so this must stay right behind the Create button. The
  // flag is needed because a disabled item does not otherwise count as hovered.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const char *note = m->disc_verdict.netplay_message;
    ImGui::SetTooltip("%s", note[0] ? note : tr("Mount the supported .cue dump for netplay."));
  }
  // The tests run left to right, so create_lobby is reached only with a usable callback. The popup
  // closes on success alone; a refusal leaves the form and its message on view.
  if (pressed && ready && np && np->create && create_lobby(m, np)) ImGui::CloseCurrentPopup();
  if (s_host_create_status[0]) text(t, kColWarn, s_host_create_status);
  ImGui::EndPopup();
}
