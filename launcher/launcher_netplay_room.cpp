// The "LOBBY" room: how the lobby is reached, the lobby's mods, the seats with drag-and-drop seat
// changes, the BIOS note, and the buttons to leave, set up and start the match; seat-swap requests.
#include "launcher/launcher_netplay_room.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_netplay_widgets.h"

using namespace np_ui;

namespace {

using Table = LatticeLauncherCNetplayCallbacks;
using Member = LatticeLauncherCNetplayMember;

// Shared by the table row, the drop area and the drag handle so the three cover the same height.
// It also leaves 4 pixels above and below the 34-pixel kick button: (42 - 34) / 2.
constexpr float kSeatRowH = 42;
// Drag source and drop target must use this same tag. The payload behind it is one int, the
// zero-based seat the drag started from.
constexpr const char *kSeatPayload = "NETPLAY_MEMBER_SLOT";
// Joined to the BIOS sentence before translation, so the lookup key handed to tr() is the combined
// text, including the leading newline.
constexpr const char *kSaveStateNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

// One frame's snapshot of the lobby, indexed by seat number rather than by member order. A row
// means something only where occupied is true; n is how many seats are shown and stays between 2
// and 8.
struct Seats {
  Member rows[8];
  bool occupied[8];
  int n = 0, occupied_count = 0;
  // Comma-separated names of seated guests who are not ready. An empty string means nobody is
  // holding up the start, which both the Play button and the readiness text rely on.
  char waiting[160];
  bool is_host = false;
};

// Callbacks in the table are optional; a null one yields the caller's fallback instead of being
// called.
int query(const Table *np, int32_t (*slot)(void *), int fallback) { return slot ? slot(np->user_data) : fallback; }

// Places members by their seat, settles how many seats to show, then counts players and collects
// the names still being waited for. The counting has to come last because it stops at the seat
// limit found in the middle step.
Seats gather_seats(LauncherModel *m, const Table *np) {
  Seats s;
  std::memset(s.rows, 0, sizeof s.rows);
  std::memset(s.occupied, 0, sizeof s.occupied);
  s.waiting[0] = '\0';
  s.is_host = np_flag(np, np->is_host);
  const int count = np_count(np, np->member_count);
  for (int i = 0; i < count && np->member_get; ++i) {
    Member row;
    // The seat indexes arrays of eight, so a value outside 0 to 7 has to be dropped before the
    // writes below. If two members report the same seat, the later one replaces the earlier.
    if (!np_get_member(np, i, &row) || row.seat < 0 || row.seat > 7) continue;
    s.rows[row.seat] = row;
    // A member without a name counts as an open seat.
    s.occupied[row.seat] = row.name[0] != '\0';
  }
  // A reported count above 1 is remembered in the model, so a later report of 0 or 1 does not
  // shrink the table. After a report of 4, for example, a report of 0 still gives 4 rows until
  // leave_room clears the stored value.
  const int host_seats = query(np, np->seat_count, 0);
  if (np->seat_count && host_seats > 1) {
    m->np_seat_count = host_seats;
    s.n = std::min(host_seats, 8);
  } else if (m->np_seat_count < 1) {
    // With no count known yet, the player limit decides: 1 gives 2 rows, 4 gives 4, and 12 is cut
    // to the 8 the arrays can hold.
    s.n = m->max_players <= 1 ? 2 : std::min(m->max_players, 8);
  } else {
    s.n = m->np_seat_count == 1 ? 2 : std::min(m->np_seat_count, 8);
  }
  for (int i = 0; i < s.n; ++i) {
    if (!s.occupied[i]) continue;
    ++s.occupied_count;
    // The host is not waited for here; start_match sets the ready state itself just before asking
    // for the start.
    if (s.rows[i].host || s.rows[i].ready) continue;
    // Appends at the current end, with a separator once something is there: "Ann" becomes "Ann,
    // Bob". The buffer stays terminated, so len is below its size and an overlong list is cut off
    // rather than written past the end.
    const size_t len = std::strlen(s.waiting);
    std::snprintf(s.waiting + len, sizeof s.waiting - len, "%s%s", len ? ", " : "", s.rows[i].name);
  }
  return s;
}

// The button exists to be hovered, so its click result is ignored.
void square_help(const char *id, const char *tip) {
  const float h = ImGui::GetFrameHeight();
  ImGui::Button(id, ImVec2(h, h));
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(tip);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

// A server lobby shows one address to copy and returns early. A direct lobby shows the LAN address
// with its port, then the public address with help on port forwarding.
void address_block(LauncherModel *m, const LauncherTheme &t, const Table *np) {
  if (!m->np_direct) {
    text(t, kColTextDim, tr("Lobby Server"));
    char url[256];
    const char *host_url = np->lobby_url ? np->lobby_url(np->user_data) : nullptr;
    // The first non-empty source wins: the callback's URL, the URL stored in the model, then a
    // plain label. The text goes into a local array because the input widget takes a writable
    // buffer even when read-only.
    copy(url, host_url && host_url[0] ? host_url : m->np_lobby_url[0] ? m->np_lobby_url : tr("lobby server"));
    ImGui::SetNextItemWidth(480);
    np_copyable_readonly_input("##lobby_server", url, sizeof url, t);
    return;
  }
  char ip[64], port[16];
  np_split_address(m->np_direct_address, ip, port);
  // The flag is set before the lookup, so a failure is not retried on each frame either; the field
  // then keeps showing "Unavailable".
  if (!m->np_public_ip_fetched) {
    m->np_public_ip_fetched = true;
    char got[64] = {};
    // The order matters: the call must succeed, then the last byte is forced to zero, and the
    // comma expression finally tests that the text is not empty.
    const bool ok = np->public_ip && np->public_ip(np->user_data, got, sizeof got) && (got[63] = '\0', got[0]);
    copy(m->np_public_ip, ok ? got : "Unavailable");
  }
  if (ImGui::BeginTable("##lobby_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 360);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text(t, kColTextDim, tr("LAN IP Address"));
    ImGui::TableSetColumnIndex(1);
    text(t, kColTextDim, tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // A width of -FLT_MIN stretches the field to the right edge of its column.
    ImGui::SetNextItemWidth(-FLT_MIN);
    np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, t);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, t);
    ImGui::EndTable();
  }
  ImGui::Spacing();
  text(t, kColTextDim, tr("Public IP Address"));
  if (ImGui::BeginTable("##lobby_public_ip", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 440);
    ImGui::TableSetupColumn("help", ImGuiTableColumnFlags_WidthFixed, 36);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-FLT_MIN);
    np_copyable_readonly_input("##lobby_public_ip", m->np_public_ip, sizeof m->np_public_ip, t);
    ImGui::TableSetColumnIndex(1);
    square_help("?", tr("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                        "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote "
                        "friends Join Direct with your Public IP and that Port.\n3. Players on your local network can keep "
                        "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave "
                        "the lobby open while they connect."));
    ImGui::EndTable();
  }
}

// Names the first enabled mod and counts the rest, so three enabled mods read as the first name
// "+2 more". Without a mod provider nothing is drawn, not even the spacing.
void mods_summary(LauncherModel *m, const LauncherTheme &t) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  if (!mp) return;
  int enabled = 0;
  char first[128] = {};
  const int count = mp->feature_count ? mp->feature_count(mp->context) : 0;
  for (int i = 0; i < count && mp->feature_get; ++i) {
    LatticeLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    if (!mp->feature_get(mp->context, i, &f) || !f.enabled) continue;
    // The post-increment compares the count before this mod was added, so the name is taken from
    // the first enabled mod while later ones are still counted.
    if (enabled++ == 0) copy(first, f.name);
  }
  char line[192];
  if (enabled == 0) {
    text(t, kColTextDim, tr("Mods: vanilla match."));
  } else {
    if (enabled == 1)
      std::snprintf(line, sizeof line, tr("Mods: %s"), first);
    else
      std::snprintf(line, sizeof line, tr("Mods: %s +%d more"), first, enabled - 1);
    text(t, kColText, line);
  }
  ImGui::Spacing();
}

// Draws seats from up to but not including to. Seat numbers stay lobby-wide, so a seat can be
// dragged from one console's table to the other and still arrive with the right index.
void seat_table(LauncherModel *m, const LauncherTheme &t, const Table *np, const char *id, const Seats &s, int from,
                int to) {
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
    return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  const float line_h = ImGui::GetTextLineHeight();
  // A drop on a row calls out to change seats while the loop is running, but the rows come from
  // the snapshot, so the new seating appears once a later frame gathers it.
  for (int seat = from; seat < to; ++seat) draw_lobby_seat_row(m, t, np, seat, s.rows, s.occupied, s.is_host, line_h);
  ImGui::EndTable();
}

void seats_and_bios_note(LauncherModel *m, const LauncherTheme &t, const Table *np, const Seats &s) {
  // The two-console layout draws seats 0 to 3, so it needs at least four seats besides a link
  // lobby or an available link.
  const bool link = s.n >= 4 && (query(np, np->lobby_kind, 0) == 1 || np_flag(np, np->link_available));
  if (link) {
    text(t, kColAccent, tr("PSX-Link lobby"));
    ImGui::SameLine(0, 0);
    text(t, kColTextDim, tr(" \xE2\x80\x94 two linked consoles, 2 players each"));
    text(t, kColTextDim, tr("Console A \xE2\x80\x94 Players 1 & 2"));
    seat_table(m, t, np, "lobby_players_a", s, 0, 2);
    ImGui::Spacing();
    text(t, kColTextDim, tr("Console B \xE2\x80\x94 Players 3 & 4"));
    seat_table(m, t, np, "lobby_players_b", s, 2, 4);
    if (!s.occupied[2] && !s.occupied[3])
      text(t, kColTextDim, tr("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
  } else {
    seat_table(m, t, np, "lobby_players", s, 0, s.n);
  }
  // An unknown BIOS is treated as the cautious case: an unknown host counts as using OpenBIOS, and
  // an unknown player counts as lacking the dump.
  bool host_found = false, host_openbios = false, all_scph = true;
  for (int i = 0; i < s.n; ++i) {
    if (!s.occupied[i]) continue;
    const Member &r = s.rows[i];
    if (r.host) {
      host_found = true;
      host_openbios = !r.bios_known || r.uses_openbios;
    }
    if (!r.bios_known || !r.has_scph_dump) all_scph = false;
  }
  if (!host_found) return;
  ImGui::Spacing();
  char note[256];
  // The host's choice outranks the players' dumps, so a host on OpenBIOS gets the first message
  // even if everybody has the dump. If the host uses SCPH1001 and one guest has no dump, the last
  // message applies, and that is the one case coloured as a warning.
  const char *head = host_openbios ? "Host has selected OpenBIOS for this session."
                     : all_scph    ? "All users agree on proprietary BIOS SCPH1001.bin for this session."
                                   : "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
  std::snprintf(note, sizeof note, "%s%s", head, kSaveStateNote);
  wrapped(t, host_openbios || all_scph ? kColOk : kColWarn, tr(note));
}

// Brightens or darkens a theme colour for the hover and pressed states. Channels are capped at 1,
// so 0.9 times 1.15 gives 1, and the result is made opaque.
ImVec4 scaled(ImVec4 c, float f) {
  return ImVec4(std::min(c.x * f, 1.0f), std::min(c.y * f, 1.0f), std::min(c.z * f, 1.0f), 1.0f);
}

// The steps build on each other: the delay depends on the rollback mode and the worst latency, and
// the prediction depends on the delay. These settings and the ready state are sent before the
// start request.
void start_match(LauncherModel *m, const Table *np) {
  if (np->set_rollback) np->set_rollback(np->user_data, m->np_rollback ? 1 : 0);
  // Starting at 0 keeps negative latencies from having an effect, and the local player is skipped,
  // so the slowest remote player decides.
  int r = 0;
  const int count = np_count(np, np->member_count);
  for (int i = 0; i < count; ++i) {
    Member row;
    if (np_get_member(np, i, &row) && !row.local) r = std::max(r, row.latency_ms);
  }
  if (!m->np_manual_delay && np->set_input_delay) {
    // The callback's answer takes precedence; the model's own flag is used only when there is no
    // callback.
    const bool relay = np->force_turn ? np->force_turn(np->user_data) != 0 : m->np_force_turn;
    m->np_input_delay = np_auto_input_delay(r, m->np_rollback, relay);
    np->set_input_delay(np->user_data, m->np_input_delay);
  }
  if (m->np_rollback && !m->np_manual_prediction && np->set_input_prediction) {
    // Prediction is four frames above the delay, with a ceiling of 16. At 90 ms with rollback and
    // no relay the delay is 6, so prediction becomes 10; a delay of 14 would give 18 and is cut to
    // 16.
    m->np_input_prediction = std::min(std::max(m->np_input_delay, 2) + 4, 16);
    np->set_input_prediction(np->user_data, m->np_input_prediction);
  }
  // Ready is sent as 1 only when no planned mods are missing. A table without the count callback
  // is taken as having none missing.
  if (np->set_ready) np->set_ready(np->user_data, query(np, np->plan_missing_count, 0) == 0 ? 1 : 0);
  // Zero means the request was accepted. A missing callback is reported the same way as a refusal.
  if (!np->request_start || np->request_start(np->user_data, &m->settings) != 0) {
    copy(m->np_status, tr("Could not start lobby (need at least two players, or server rejected start)."));
    return;
  }
  m->np_status[0] = '\0';
  // If the launch is already pending it is tried at once. Otherwise the status text stays up and
  // draw_netplay_room_modal checks again on later frames.
  if (np_flag(np, np->launch_pending))
    np_try_launch(m);
  else
    copy(m->np_status, tr("Starting match\xE2\x80\xA6"));
}

// Copies the session's current values into the model before the dialog opens, so it does not start
// from stale ones. Values for absent callbacks are left as they were.
void open_settings(LauncherModel *m, const Table *np) {
  if (np->input_delay) m->np_input_delay = std::clamp<int>(np->input_delay(np->user_data), 2, 20);
  if (np->input_prediction) m->np_input_prediction = std::clamp<int>(np->input_prediction(np->user_data), 2, 16);
  if (np->rollback) m->np_rollback = np->rollback(np->user_data) != 0;
  if (np->force_turn) m->np_force_turn = np->force_turn(np->user_data) != 0;
  // Must come after the callback read above, so that a direct lobby ends with forced TURN off
  // whatever the callback said.
  if (m->np_direct) m->np_force_turn = false;
  m->np_settings_dialog_open = true;
}

// Must run while the LOBBY popup is the current one, because CloseCurrentPopup acts on that.
// Clearing np_direct matters beyond tidiness: it decides whether the room is shown when there is
// no in_lobby callback.
void leave_room(LauncherModel *m, const Table *np) {
  m->np_direct = false;
  m->np_settings_dialog_open = m->np_mods_dialog_open = false;
  // Otherwise gather_seats would carry this lobby's size over into the next one.
  m->np_seat_count = 0;
  if (np->leave) np->leave(np->user_data);
  ImGui::CloseCurrentPopup();
}

// False when the user left the lobby.
bool button_row(LauncherModel *m, const LauncherTheme &t, const Table *np, const Seats &s) {
  ImGui::Spacing();
  // The buttons are placed by offsets from this point. Leave is 130 wide plus a gap of 10, so the
  // next starts at 140; Settings adds 110 plus 10, so the host's Mods button starts at 260 while a
  // guest's takes the free place at 140.
  const ImVec2 origin = ImGui::GetCursorPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(130, 36));
  // The colours are popped before the early return below, which keeps the ImGui style stack
  // balanced on both paths.
  ImGui::PopStyleColor(4);
  if (leave) {
    leave_room(m, np);
    return false;
  }
  if (s.is_host) {
    ImGui::SetCursorPos(ImVec2(origin.x + 140, origin.y));
    if (ImGui::Button(tr("Settings"), ImVec2(110, 36))) open_settings(m, np);
  }
  if (m->mod_provider) {
    ImGui::SetCursorPos(ImVec2(origin.x + (s.is_host ? 260 : 140), origin.y));
    if (ImGui::Button(s.is_host ? tr("Mods") : tr("View Mods"), ImVec2(110, 36))) m->np_mods_dialog_open = true;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
      ImGui::SetTooltip("%s", s.is_host ? tr("Pick the mods everyone in this lobby will run")
                                        : tr("See the mods the host has enabled for this lobby"));
  }
  if (s.is_host) {
    ImGui::SetCursorPos(ImVec2(origin.x + w - 150, origin.y));
    const ImVec4 ok = theme_colour(t, kColOk);
    ImGui::PushStyleColor(ImGuiCol_Button, ok);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, scaled(ok, 1.15f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, scaled(ok, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    // Starting needs two seated players and nobody left on the waiting list. The tooltip further
    // down gives the player shortage first when both apply.
    const bool blocked = s.occupied_count < 2 || s.waiting[0];
    ImGui::BeginDisabled(blocked);
    const bool play = ImGui::Button(tr("\xE2\x96\xB6 Play"), ImVec2(150, 36));
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    // ImGui does not report hover on a disabled item without this flag, and the reason is needed
    // exactly when the button is disabled.
    if (blocked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", s.occupied_count < 2 ? tr("Waiting for another player to join")
                                                   : tr("Waiting for every player to install this lobby's mods"));
    if (play && !blocked) start_match(m, np);
  }
  // The absolute positions above left the cursor wherever the last button ended. This moves it
  // below the 36-pixel row, and the zero-height item makes ImGui count that space in the window's
  // layout.
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 36));
  ImGui::Dummy(ImVec2(w, 0));
  return true;
}

// Uses the same waiting list that blocks the Play button, so text and button agree within a frame.
// An empty plan ends early with the vanilla message and leaves out the trust notice.
void mods_readiness(LauncherModel *m, const LauncherTheme &t, const Table *np, const Seats &s) {
  if (!m->mod_provider || !np->plan_count) return;
  ImGui::Spacing();
  if (np->plan_count(np->user_data) < 1) {
    text(t, kColTextDim, tr("No mods required \xE2\x80\x94 vanilla match."));
    return;
  }
  if (!s.waiting[0]) {
    wrapped(t, kColOk, tr("All players have this lobby's mods installed and are ready."));
  } else {
    char line[512];
    std::snprintf(line, sizeof line,
                  tr("Waiting on: %s \xE2\x80\x94 this lobby's mods are not confirmed installed there yet. They can open "
                     "'View Mods' to download them from the host. The match cannot start until then."),
                  s.waiting);
    wrapped(t, kColWarn, line);
  }
  wrapped(t, kColTextDim, tr("Mods are code that runs on your machine. Only download them from a host you trust."));
}

// Handles both sides of a swap: first a request from another player, shown as a modal for as long
// as the callback reports it, then the progress of a request made from this machine.
void swap_prompts(const LauncherTheme &t, const Table *np) {
  char name[64] = {};
  int32_t seat = -1;
  if (np->swap_request && np->swap_request(np->user_data, name, sizeof name, &seat)) {
    name[sizeof name - 1] = '\0';
    // Polled each frame, so the popup is opened only if it is not open already.
    if (!ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
    if (ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      char line[128];
      std::snprintf(line, sizeof line, tr("%s wants to swap seats with you."), name[0] ? name : tr("Another player"));
      ImGui::TextUnformatted(line);
      // The seat stays at -1 if the callback does not fill it in, and the line is then left out.
      // Seats count from zero, so seat 2 is shown as P3.
      if (seat >= 0) {
        std::snprintf(line, sizeof line, tr("They are in P%d; you would move there."), seat + 1);
        text(t, kColTextDim, line);
      }
      ImGui::Spacing();
      if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
        if (np->answer_swap) np->answer_swap(np->user_data, 1);
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
        if (np->answer_swap) np->answer_swap(np->user_data, 0);
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  // State 1 is still waiting, -1 was refused and stays visible until the user presses OK, and 2 is
  // cleared at once without a message. Other values draw nothing.
  const int state = np->swap_state ? np->swap_state(np->user_data) : 0;
  if (state == 1) {
    text(t, kColTextDim, tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
  } else if (state == -1) {
    text(t, kColWarn, tr("That player kept their seat."));
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && np->clear_swap_state) np->clear_swap_state(np->user_data);
  } else if (state == 2 && np->clear_swap_state) {
    np->clear_swap_state(np->user_data);
  }
}

// A player's own seat can be dragged when at least one way of moving it exists. Someone else's can
// be dragged only by the host, and only if move_member is available.
bool seat_draggable(const Table *np, const Member *rows, const bool *occupied, int seat, bool is_host) {
  if (!occupied[seat]) return false;
  const bool host_moves = is_host && np->move_member;
  if (rows[seat].local) return host_moves || np->move_to_seat || np->request_swap;
  return host_moves;
}

// A player dragging their own seat asks for a swap if the target is taken and moves directly if it
// is open. This branch returns first, so it also applies to a host moving themselves; move_member
// serves for other players.
void on_drop(LauncherModel *m, const Table *np, const Member *rows, const bool *occupied, bool is_host, int s, int d) {
  // The source seat comes from the drag payload and is used as an array index, so it is
  // range-checked first. Dropping a seat on itself does nothing.
  if (s < 0 || s > 7 || s == d) return;
  if (rows[s].local) {
    if (occupied[d]) {
      if (np->request_swap && np->request_swap(np->user_data, d) != 0)
        std::snprintf(m->np_status, sizeof m->np_status, tr("Could not ask %s to swap seats."), rows[d].name);
    } else if (!np->move_to_seat || np->move_to_seat(np->user_data, d) != 0) {
      std::snprintf(m->np_status, sizeof m->np_status, tr("Could not move to P%d (seat refused by the host)."), d + 1);
    }
    return;
  }
  if (is_host && np->move_member) np->move_member(np->user_data, s, d);
}

const char *status_label(const Member &r) { return r.host ? "Host" : "Connected"; }

// Both paths take up the same 34-pixel square, so rows line up whether or not kicking is possible.
// The icon is painted over an unlabelled item through the draw list, which lets it be centred by
// its measured size.
void kick_cell(const LauncherTheme &t, const Table *np, const Member &r, bool occupied, bool is_host, int seat) {
  // Centres the square in the column: 56 pixels of room give an offset of 11. The lower bound of 0
  // stops a narrower column from pushing it to the left.
  const float x = ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 34) / 2);
  ImGui::SetCursorPos(ImVec2(x, ImGui::GetCursorPosY() + 4));
  const char *boot = "\xF0\x9F\xA5\xBE";
  const ImVec2 sz = ImGui::CalcTextSize(boot);
  if (is_host && occupied && !r.host && np->kick) {
    if (ImGui::Button("##kick", ImVec2(34, 34))) np->kick(np->user_data, seat);
    const ImVec2 a = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + (34 - sz.x) / 2, a.y + (34 - sz.y) / 2), theme_u32(t, kColText), boot);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Kick player"));
    return;
  }
  ImGui::Dummy(ImVec2(34, 34));
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRect(a, b, theme_u32(t, kColBorder), ImGui::GetStyle().FrameRounding, 0, 1.0f);
  dl->AddText(ImVec2(a.x + (34 - sz.x) / 2, a.y + (34 - sz.y) / 2), ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
  // The reasons are tested in order of importance. The last one is reached only by a host looking
  // at a seated guest, which means the kick callback is absent.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", !is_host ? tr("Only the host can kick")
                            : !occupied ? tr("Open slot")
                            : r.host    ? tr("Cannot kick the host")
                                        : tr("Kick unavailable"));
}

}  // namespace

void np_split_address(const char *address, char (&ip)[64], char (&port)[16]) {
  const char *colon = std::strrchr(address, ':');
  if (colon) {
    const size_t n = std::min<size_t>(colon - address, sizeof ip - 1);
    std::memcpy(ip, address, n);
    ip[n] = '\0';
    copy(port, colon + 1);
  } else {
    copy(ip, address);
    port[0] = '\0';
  }
  if (!port[0]) copy(port, "7777");
}

// Turns a latency in milliseconds into a delay in frames, with a separate scale for lockstep,
// direct rollback and relayed rollback.
int np_auto_input_delay(int r, bool rollback, bool relay) {
  // Adding 32 before dividing by 33 rounds up: 100 ms gives 132 / 33 = 4, plus 3 makes 7. From 529
  // ms on the cap of 20 applies, and an unmeasured latency below 1 gives 4.
  if (!rollback) return r < 1 ? 4 : std::min((r + 32) / 33 + 3, 20);
  if (!relay) {
    const int steps[][2] = {{50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
    // The limits are exclusive and must stay in rising order, since the first match wins: 49 ms
    // gives 3, 50 ms gives 4, and 260 ms falls through to 10.
    for (const auto &s : steps)
      if (r < s[0]) return s[1];
    return 10;
  }
  // A relayed route is rated at no less than 80 ms and then charged 40 more, so the lowest result
  // is 7. At 130 ms the total is 170, which gives 8.
  const int tt = std::max(r, 80) + 40;
  return tt < 160 ? 7 : tt < 200 ? 8 : tt < 260 ? 9 : 10;
}

// Read-only still permits selecting and copying, and a click selects the whole text. Idle, hovered
// and active share one darker background so the field does not look editable.
void np_copyable_readonly_input(const char *id, char *text_buf, size_t size, const LauncherTheme &t) {
  ImVec4 well = theme_colour(t, kColControl);
  well = ImVec4(well.x * 0.65f, well.y * 0.65f, well.z * 0.65f, well.w);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, well);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, well);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, well);
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, kColTextDim));
  ImGui::InputText(id, text_buf, size, ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
  ImGui::PopStyleColor(4);
}

// Layers two widgets in the first column: a selectable spanning the row that receives drops, and a
// narrow handle on top that starts drags. The remaining cells are then written over the
// selectable.
void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme &t, const Table *np, int seat, const Member *rows,
                         const bool *occupied, bool is_host, float line_h) {
  const Member &r = rows[seat];
  const bool taken = occupied[seat];
  const float pad = (kSeatRowH - line_h) / 2;
  // The widget ids inside are the same for each row; the seat number keeps them apart.
  ImGui::PushID(seat);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kSeatRowH);
  ImGui::TableSetColumnIndex(0);
  const ImVec2 cell = ImGui::GetCursorPos();
  // AllowOverlap lets the handle and the kick button, submitted later over the same area, still
  // receive the mouse.
  ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                    ImVec2(0, kSeatRowH));
  if (ImGui::BeginDragDropTarget()) {
    // The size is checked before the bytes are copied into an int. ImGui delivers the payload here
    // when the mouse is released over the row.
    if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(kSeatPayload); p && p->DataSize == sizeof(int)) {
      int from;
      std::memcpy(&from, p->Data, sizeof from);
      on_drop(m, np, rows, occupied, is_host, from, seat);
    }
    ImGui::EndDragDropTarget();
  }
  // Goes back to the cell's start so the handle lies over the selectable instead of below it.
  ImGui::SetCursorPos(cell);
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kSeatRowH));
  const bool draggable = seat_draggable(np, rows, occupied, seat, is_host);
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  const ImVec2 c((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
  const ImU32 lines = theme_u32(t, draggable ? kColTextDim : kColBorder);
  for (int i = -1; i <= 1; ++i)
    ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x - 7, c.y + i * 4), ImVec2(c.x + 7, c.y + i * 4), lines, 1.5f);
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
      // ImGui copies the payload bytes, so passing the address of a parameter is fine even though
      // the drag outlives this call.
      ImGui::SetDragDropPayload(kSeatPayload, &seat, sizeof seat);
      ImGui::Text("P%d", seat + 1);
      ImGui::SameLine(0, 28);
      ImGui::TextUnformatted(r.name);
      ImGui::SameLine(0, 28);
      text(t, kColOk, tr(status_label(r)));
      ImGui::EndDragDropSource();
    }
  }

  ImGui::TableSetColumnIndex(1);
  // The row-high selectable fills the row, so each text cell sets its own height from the saved
  // position to sit centred.
  ImGui::SetCursorPosY(cell.y + pad);
  ImGui::Text("P%d", seat + 1);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(cell.y + pad);
  if (taken)
    ImGui::TextUnformatted(r.name);
  else
    text(t, kColTextDim, tr("Open slot"));
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(cell.y + pad);
  if (taken) {
    text(t, kColOk, tr(status_label(r)));
    // IsItemHovered refers to the last item drawn, so this has to follow the status text directly.
    if (r.bios_known && ImGui::IsItemHovered())
      ImGui::SetTooltip(tr("BIOS: %s%s"), r.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                        r.has_scph_dump ? "" : tr(" (no SCPH dump)"));
  } else {
    text(t, kColTextDim, tr("Waiting"));
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(cell.y + pad);
  // The local player has no latency to show, and a negative value means there is no measurement;
  // both get a dash.
  if (taken && !r.local && r.latency_ms >= 0)
    ImGui::Text(tr("%d ms"), r.latency_ms);
  else
    text(t, kColTextDim, "\xE2\x80\x94");
  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(cell.y);
  kick_cell(t, np, r, taken, is_host, seat);
  ImGui::PopID();
}

// Runs once per frame and keeps the popup in step with the session: it opens LOBBY when a lobby
// exists and closes it when the lobby is gone, so callers need not open it themselves.
void draw_netplay_room_modal(LauncherModel *m, const LauncherTheme &t) {
  const Table *np = np_table(m);
  if (!np) return;
  if (np->pump) np->pump(np->user_data);
  np_ingest_last_error(m, np);
  // Checked before the lobby test, so a pending launch is still tried when the session no longer
  // reports being in a lobby.
  if (np_flag(np, np->launch_pending)) np_try_launch(m);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;
  const bool in_lobby = np->in_lobby ? np->in_lobby(np->user_data) != 0 : m->np_direct;
  if (!in_lobby) {
    m->np_direct = false;
    m->np_settings_dialog_open = m->np_mods_dialog_open = false;
    // CloseCurrentPopup works only between begin and end, so the popup has to be begun once more
    // just to be closed.
    if (ImGui::IsPopupOpen("LOBBY") && ImGui::BeginPopupModal("LOBBY", nullptr, flags)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  if (!ImGui::IsPopupOpen("LOBBY")) ImGui::OpenPopup("LOBBY");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(640, 0), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal("LOBBY", nullptr, flags)) return;
  address_block(m, t, np);
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  mods_summary(m, t);
  if (m->np_status[0]) {
    wrapped(t, kColWarn, m->np_status);
    ImGui::Spacing();
  }
  // Taken once and passed to the parts below, so the seat rows, the Play button and the readiness
  // text are based on the same members in this frame.
  const Seats s = gather_seats(m, np);
  seats_and_bios_note(m, t, np, s);
  if (!button_row(m, t, np, s)) {
    // Begin succeeded, so EndPopup is still required on this early exit. The rest is skipped
    // because the lobby has just been left.
    ImGui::EndPopup();
    return;
  }
  mods_readiness(m, t, np, s);
  swap_prompts(t, np);
  // Drawn before EndPopup so that these dialogs nest inside the LOBBY modal and can appear above
  // it.
  draw_lobby_mods_popup(m, t, s.is_host);
  draw_lobby_settings_popup(m, t, s.is_host);
  ImGui::EndPopup();
}
