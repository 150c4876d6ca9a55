// The Netplay view: the lobby server's list with Join, the connection line, the local addresses
// offered for hosting, the host's error codes as messages, joining, the launch hand-off with the
// lobby's mods, and the network settings file.
#include "launcher/launcher_netplay.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_netplay_widgets.h"
#include "platform/platform.h"

using namespace np_ui;

const char *const kNpNetworkSettingsPath = "saves/netplay/network settings";

namespace {

using Table = LatticeLauncherCNetplayCallbacks;

// Set by draw_netplay before it reads the file, so the read is tried once per run even when the
// file is missing.
bool s_network_settings_loaded = false;
constexpr float kRowH = 48;

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

struct ErrorMessage {
  const char *code, *message;
};
// Codes are compared whole. The messages stay untranslated here and pass through tr when
// np_ingest_last_error picks one; a code that is not listed is shown to the user as it stands.
const ErrorMessage kErrors[] = {
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy skein-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
};

// The tag after a lobby's name.
const char *lobby_tag(const LatticeLauncherCNetplayLobby &l) {
  // The tags carry their own two leading spaces, since lobby_row joins them to the name with
  // nothing between.
  if (l.kind == 1) return l.locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]";
  return l.locked ? "  [locked]" : "";
}

float centred_y(float row_h) { return (row_h - ImGui::GetTextLineHeight()) / 2; }

// `i` is the lobby's index in the host's list, not its place on screen. It serves as the ImGui ID
// and is stored in np_selected_lobby, which np_join_selected uses to fetch the lobby again.
void lobby_row(LauncherModel *m, const LauncherTheme &t, int i, const LatticeLauncherCNetplayLobby &l) {
  ImGui::PushID(i);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowH);
  ImGui::TableSetColumnIndex(0);
  const float top = ImGui::GetCursorPosY();
  // Spans all columns so that a click anywhere in the row selects it; AllowOverlap lets the Join
  // button drawn on top still take the mouse.
  if (ImGui::Selectable("##lobby_row", m->np_selected_lobby == i,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                            ImGuiSelectableFlags_AllowOverlap,
                        ImVec2(0, kRowH))) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
  }
  char title[96];
  std::snprintf(title, sizeof title, "%s%s", l.name[0] ? l.name : tr("Unnamed lobby"), tr(lobby_tag(l)));
  ImGui::SetCursorPosY(top + centred_y(kRowH));
  ImGui::TextUnformatted(title);

  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(top + centred_y(kRowH));
  text(t, kColTextDim, l.game[0] ? l.game : "\xE2\x80\x94");

  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(top + centred_y(kRowH));
  ImGui::Text("%d / %d", l.players, l.max_players);

  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(top + centred_y(kRowH));
  if (l.latency_ms < 0)
    text(t, kColTextDim, "\xE2\x80\x94");
  else
    ImGui::Text(tr("%d ms"), l.latency_ms);

  ImGui::TableSetColumnIndex(4);
  // Centres the 72 by 30 button: with 88 pixels free it moves 8 to the right, and 9 down is half
  // of what a 48-pixel row leaves over. The max keeps a narrow cell from shifting it left.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 72) / 2), top + 9));
  ImGui::BeginDisabled(!launcher_model_netplay_disc_ok(m));
  if (ImGui::Button(tr("Join"), ImVec2(72, 30))) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    np_join_selected(m);
  }
  ImGui::EndDisabled();
  ImGui::PopID();
}

void lobby_table(LauncherModel *m, const LauncherTheme &t, const Table *np) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 6));
  if (ImGui::BeginTable("netplay_lobby_table", 5,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Game"), ImGuiTableColumnFlags_WidthStretch, 0.7f);
    ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 88);
    ImGui::TableHeadersRow();
    // Every row is fetched each frame; only the rows in view are drawn.
    const int n = np->list_count ? np->list_count(np->user_data) : 0;
    static std::vector<std::pair<int, LatticeLauncherCNetplayLobby>> rows;
    rows.clear();
    for (int i = 0; i < n; ++i) {
      LatticeLauncherCNetplayLobby l;
      // Lobbies that cannot be fetched are left out, so the host's index travels with the row: if
      // index 1 of 3 fails, the second row on screen still carries index 2.
      if (np_get_lobby(np, i, &l)) rows.emplace_back(i, l);
    }
    ImGuiListClipper clipper;
    // The clipper works out scroll positions from an even row height, so rows must all keep the
    // height lobby_row gives them.
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step())
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) lobby_row(m, t, rows[r].first, rows[r].second);
    if (n <= 0) {
      ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowH);
      ImGui::TableSetColumnIndex(0);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + centred_y(kRowH));
      ImGui::TextUnformatted(tr("No lobbies yet - host one."));
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void set_status(LauncherModel *m, const char *message) { copy(m->np_status, message); }

}  // namespace

// Lines without '=', empty values and unknown keys are skipped, so the model keeps what it held; a
// repeated key overrides the earlier one. True means that the file opened, not that a value was
// found.
bool np_read_network_settings(LauncherModel *m) {
  FILE *f = plat_fopen_regular(kNpNetworkSettingsPath);
  if (!f) return false;
  char line[320];
  while (std::fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = '\0';
    line[strcspn(line, "\r")] = '\0';
    // The first '=' is the split, so a URL with another one in its query stays whole.
    char *eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    const char *key = line, *value = eq + 1;
    if (!value[0]) continue;
    if (std::strcmp(key, "lobby_url") == 0) {
      copy(m->np_lobby_url, value);
    } else if (std::strcmp(key, "preferred_ip") == 0) {
      // The saved address fills both fields; np_refresh_host_ip then keeps it if this machine
      // still offers it.
      copy(m->np_host_ip, value);
      copy(m->np_preferred_ip, value);
    } else if (std::strcmp(key, "preferred_port") == 0) {
      copy(m->np_port, value);
    }
  }
  std::fclose(f);
  return true;
}

// The three lines, through a temporary file and a rename so that a failed write never leaves a cut
// file behind. A file that cannot be written is skipped.
void write_network_settings(const LauncherModel *m) {
  std::error_code ec;
  std::filesystem::create_directories("saves/netplay", ec);
  const std::string path = kNpNetworkSettingsPath, tmp = path + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return;
  const bool ok = std::fprintf(f, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->np_lobby_url,
                               m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_host_ip, m->np_port) > 0;
  // fclose comes first in the test so that the stream is closed whatever fprintf returned, and
  // because buffered bytes may fail only when flushed. The rename is tried just when both
  // succeeded; otherwise the temporary file is deleted.
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
}

// The display name is handed over before connect, so it is set by the time a connection is made.
// An attempt already under way is not started twice. np_lobby_open is set with or without a
// connection, which keeps draw_netplay from calling this on every frame.
void np_connect_and_list(LauncherModel *m) {
  const Table *np = np_table(m);
  if (!np) return;
  if (m->settings.player_name[0] && np->set_display_name) np->set_display_name(np->user_data, m->settings.player_name);
  if (np_flag(np, np->connected)) {
    if (np->request_list) np->request_list(np->user_data);
    m->np_lobby_open = true;
    return;
  }
  if (!np_flag(np, np->connecting) && np->connect) np->connect(np->user_data);
  if (np->request_list) np->request_list(np->user_data);
  m->np_lobby_open = true;
  set_status(m, tr("Connecting to lobby server\xE2\x80\xA6"));
}

// Rebuilds np_local_ips, then picks np_host_ip from it: the preferred address, or the current one
// if there is no preference, and the first entry when that address is not listed. The pick also
// replaces np_preferred_ip, in memory only.
void np_refresh_host_ip(LauncherModel *m) {
  const Table *np = np_table(m);
  if (!np) return;
  m->np_local_ip_count = 0;
  auto listed = [m](const char *ip) {
    for (int i = 0; i < m->np_local_ip_count; ++i)
      if (std::strcmp(m->np_local_ips[i].ip, ip) == 0) return true;
    return false;
  };
  // The bound of 8 caps the list, as each pass adds one entry at most. Blank and repeated
  // addresses are skipped, while the first failed fetch ends the loop.
  for (int i = 0; i < 8 && np->local_address; ++i) {
    LatticeLauncherCNetplayAddress a;
    if (!np_get_address(np, i, &a)) break;
    if (!a.ip[0] || listed(a.ip)) continue;
    m->np_local_ips[m->np_local_ip_count++] = a;
  }
  if (m->np_local_ip_count == 0 && np->local_ip) {
    char ip[64] = {};
    // The comma expression puts a terminator in the last byte before the text is looked at.
    if (np->local_ip(np->user_data, ip, sizeof ip) && (ip[sizeof ip - 1] = '\0', ip[0])) {
      LatticeLauncherCNetplayAddress &a = m->np_local_ips[m->np_local_ip_count++];
      std::memset(&a, 0, sizeof a);
      copy(a.ip, ip);
      copy(a.label, tr("Local network"));
    }
  }
  if (m->np_local_ip_count == 0) {
    // host_address_known compares against this exact word to keep Create Lobby disabled, so it is
    // stored untranslated.
    copy(m->np_host_ip, "Unavailable");
    return;
  }
  const char *want = m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_host_ip;
  int chosen = 0;
  for (int i = 0; i < m->np_local_ip_count; ++i)
    if (std::strcmp(m->np_local_ips[i].ip, want) == 0) {
      chosen = i;
      break;
    }
  copy(m->np_host_ip, m->np_local_ips[chosen].ip);
  copy(m->np_preferred_ip, m->np_local_ips[chosen].ip);
}

void np_ingest_last_error(LauncherModel *m, const Table *np) {
  if (!m || !np || !np->last_error) return;
  const char *code = np->last_error(np->user_data);
  if (!code || !code[0]) return;
  const char *message = nullptr;
  for (const ErrorMessage &e : kErrors)
    if (std::strcmp(code, e.code) == 0) message = tr(e.message);
  if (message)
    set_status(m, message);
  else
    std::snprintf(m->np_status, sizeof m->np_status, tr("Lobby error: %s"), code);
  // Comes last because `code` points at the host's string, which the message above still needs.
  if (np->clear_error) np->clear_error(np->user_data);
}

// Fetches the lobby anew, as the list may have changed since the click. A locked lobby stops here
// and opens the password prompt; others are joined with an empty password. A failed fetch, bind or
// join leaves its reason in np_status.
void np_join_selected(LauncherModel *m) {
  const Table *np = np_table(m);
  if (!np) return;
  if (m->np_selected_lobby < 0) {
    set_status(m, tr("Select a lobby from the server list."));
    return;
  }
  LatticeLauncherCNetplayLobby l;
  if (!np_get_lobby(np, m->np_selected_lobby, &l)) {
    set_status(m, tr("Selected lobby is no longer available."));
    return;
  }
  if (l.locked) {
    m->np_join_password[0] = '\0';
    m->np_password_prompt_open = true;
    return;
  }
  if (!np->join) return;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    set_status(m, tr("No free UDP port near 7778. Try again."));
    return;
  }
  const int r = np->join(np->user_data, l.id, "", bind);
  if (r != 0) {
    set_status(m, r == -3 ? tr("No LAN/Direct IP lobby at that address. If the host is online, join from the server list.")
                          : tr("Could not join lobby."));
    return;
  }
  // The four characters of "lan:" are skipped to leave the address. For other lobbies the direct
  // address is emptied, so that none from an earlier join remains.
  const bool lan = starts_with(l.id, "lan:");
  m->np_direct = lan;
  copy(m->np_direct_address, lan ? l.id + 4 : "");
  // A lobby that reports 4 players gives 4 seats. One that reports 0 or 1 falls back to the game's
  // own maximum held to 2..8, so a 1-player game gives 2.
  m->np_seat_count = l.max_players > 1 ? l.max_players : std::clamp(m->max_players, 2, 8);
}

// The order matters: the mods are committed first, since a refusal must stop the launch, and the
// pending flag is cleared only once the config is stored in the settings.
void np_try_launch(LauncherModel *m) {
  const Table *np = np_table(m);
  if (!np || !np->launch_config) return;
  NetplayConfig cfg;
  if (!np_get_launch_config(np, &cfg) || !cfg.enabled) return;
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  // Without a provider or this callback there is nothing to apply and the launch goes on; a return
  // of 0 is the failure.
  if (mp && mp->commit_netplay && mp->commit_netplay(mp->context, launcher_model_rom_path(m)) == 0) {
    const char *err = mp->error ? mp->error(mp->context) : nullptr;
    copy(m->mod_status, err && err[0] ? err : tr("The mod operation failed."));
    std::snprintf(m->np_status, sizeof m->np_status, tr("Cannot start: %s"),
                  m->mod_status[0] ? m->mod_status : tr("this lobby's mods could not be applied on this machine."));
    return;
  }
  // The config crosses as raw bytes into a settings buffer, so a NetplayConfig that outgrows it
  // must fail the build rather than overrun.
  static_assert(sizeof cfg <= sizeof m->settings.netplay_config);
  std::memcpy(m->settings.netplay_config, &cfg, sizeof cfg);
  if (np->clear_launch_pending) np->clear_launch_pending(np->user_data);
  m->exit_code = 1;
}

void draw_netplay(LauncherModel *m, const LauncherTheme &t) {
  const Table *np = np_table(m);
  if (!np) return;
  // The saved URL has to reach the host before np_connect_and_list opens a connection below, and
  // the saved address has to be in the model before np_refresh_host_ip looks for it.
  if (!s_network_settings_loaded) {
    s_network_settings_loaded = true;
    if (np_read_network_settings(m) && m->np_lobby_url[0] && np->set_lobby_url)
      np->set_lobby_url(np->user_data, m->np_lobby_url);
    np_refresh_host_ip(m);
  }
  // np_name_prompt_shown stays set, so a player who closes the prompt without giving a name is not
  // asked again on the next frame.
  if (!m->settings.player_name[0] && !m->np_name_prompt_open && !m->np_name_prompt_shown) {
    m->np_name_prompt_open = m->np_name_prompt_shown = true;
  }
  if (!m->np_lobby_open) {
    np_connect_and_list(m);
    // -1 stands for no selection, which np_join_selected answers by asking the player to select a
    // lobby.
    m->np_selected_lobby = -1;
  }
  // Pumped before the error and launch checks, so that what it brings in can be acted on in the
  // same frame.
  if (np->pump) np->pump(np->user_data);
  np_ingest_last_error(m, np);
  if (np_flag(np, np->launch_pending)) np_try_launch(m);

  if (np_flag(np, np->connected)) {
    if (starts_with(m->np_status, "Connecting")) m->np_status[0] = '\0';
  } else if (!np_flag(np, np->connecting) && m->np_lobby_open && starts_with(m->np_status, "Connecting")) {
    set_status(m, tr("Could not reach lobby server."));
  }

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", ImVec2(0, 0), ImGuiChildFlags_None);
  ImGui::PopStyleColor();
  text(t, kColText, tr("LOBBIES"));
  if (m->np_status[0]) text(t, kColWarn, m->np_status);
  ImGui::Spacing();
  lobby_table(m, t, np);
  ImGui::EndChild();
}
