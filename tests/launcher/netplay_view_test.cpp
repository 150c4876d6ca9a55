// The Netplay view over a host table: the network settings file, the local addresses, the error
// codes, joining with its seats, the launch hand-off with the mod commit, and the lobby list under
// real clicks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay.h"
#include "tests/launcher/netplay_ui.h"

namespace {

using netplay_test::id_path;
using netplay_test::Ui;

void write(const char *text) {
  // The path is relative, and the fixture has moved the process into a temporary directory, so no
  // real settings are touched. The folders do not exist there at first.
  std::filesystem::create_directories("saves/netplay");
  testsupport::write_text(kNpNetworkSettingsPath, text);
}

LatticeLauncherCNetplayLobby lobby(const char *id, const char *name, int players, int max, int locked = 0) {
  LatticeLauncherCNetplayLobby l{};
  std::snprintf(l.id, sizeof l.id, "%s", id);
  std::snprintf(l.name, sizeof l.name, "%s", name);
  l.players = players;
  l.max_players = max;
  l.locked = locked;
  // Like the members, a row without a measured latency has -1. Fields not set here stay zero.
  l.latency_ms = -1;
  return l;
}

LatticeLauncherCNetplayAddress address(const char *ip, const char *label) {
  LatticeLauncherCNetplayAddress a{};
  std::snprintf(a.ip, sizeof a.ip, "%s", ip);
  std::snprintf(a.label, sizeof a.label, "%s", label);
  return a;
}

using View = Ui;

TEST_F(View, NetworkSettingsFileCases) {
  init();
  EXPECT_FALSE(np_read_network_settings(m)) << "no file: the defaults stay";
  EXPECT_STREQ(m->np_port, "7777");
  // A recognisable URL, so that an empty value in the file can be seen to leave it alone.
  std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "wss://before");
  write("lobby_url=\r\n"                 // empty value: the URL kept
        "preferred_ip =10.0.0.9\n"       // a space before the equals sign: another key
        "preferred_ip=192.168.1.4\r\n"   // carriage return cut
        "junk line\n"
        "preferred_port=7790\n"
        "other=1\n");
  EXPECT_TRUE(np_read_network_settings(m));
  EXPECT_STREQ(m->np_lobby_url, "wss://before");
  // One key fills two fields: the address used for hosting and the preferred one.
  EXPECT_STREQ(m->np_host_ip, "192.168.1.4");
  EXPECT_STREQ(m->np_preferred_ip, "192.168.1.4");
  EXPECT_STREQ(m->np_port, "7790");
  // Values are cut to their fields: 15 characters of a port.
  write("preferred_port=12345678901234567890\nlobby_url=a=b\n");
  EXPECT_TRUE(np_read_network_settings(m));
  // The field holds 16 bytes with its NUL. The reader cuts the text but does not check that it is
  // a valid port.
  EXPECT_STREQ(m->np_port, "123456789012345");
  EXPECT_STREQ(m->np_lobby_url, "a=b") << "split at the first equals sign";
  // The writer's three lines read back the same.
  std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "%s", "");
  std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "%s", "10.1.1.1");
  write_network_settings(m);
  EXPECT_EQ(testsupport::read_text(kNpNetworkSettingsPath),
            "lobby_url=a=b\npreferred_ip=10.1.1.1\npreferred_port=123456789012345\n");
}

TEST_F(View, LocalAddressesOnceEachAndThePreferredOne) {
  init();
  // Of these four rows two remain: the one without an address and the repeated one are dropped,
  // and the first label seen for an address is kept.
  host.address_count = 4;
  host.addresses[0] = address("192.168.1.4", "Wi-Fi");
  host.addresses[1] = address("", "empty");
  host.addresses[2] = address("192.168.1.4", "again");
  host.addresses[3] = address("10.0.0.2", "");
  std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "172.16.0.1");  // matches none
  np_refresh_host_ip(m);
  // Stops the test here if the list is shorter, before its entries are read.
  ASSERT_EQ(m->np_local_ip_count, 2);
  EXPECT_STREQ(m->np_local_ips[0].label, "Wi-Fi");
  EXPECT_STREQ(m->np_local_ips[1].ip, "10.0.0.2");
  EXPECT_STREQ(m->np_host_ip, "192.168.1.4") << "the first address when the preferred one matches none";
  // The preference that matched nothing is replaced by the address chosen, so it does not come
  // back at the next refresh.
  EXPECT_STREQ(m->np_preferred_ip, "192.168.1.4");
  std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "10.0.0.2");
  np_refresh_host_ip(m);
  EXPECT_STREQ(m->np_host_ip, "10.0.0.2");
  // No address list: the single local address, labelled; none at all: Unavailable.
  host.address_count = 0;
  host.local_ip_ok = 1;
  std::snprintf(host.local_ip, sizeof host.local_ip, "192.168.7.7");
  np_refresh_host_ip(m);
  ASSERT_EQ(m->np_local_ip_count, 1);
  EXPECT_STREQ(m->np_local_ips[0].label, "Local network");
  EXPECT_STREQ(m->np_host_ip, "192.168.7.7");
  host.local_ip_ok = 0;
  np_refresh_host_ip(m);
  EXPECT_EQ(m->np_local_ip_count, 0);
  EXPECT_STREQ(m->np_host_ip, "Unavailable");
}

TEST_F(View, EveryErrorCodeHasItsMessage) {
  init();
  struct Case {
    // Codes are compared with their case, so "NOT_HOST" is unknown. Unknown codes are shown as
    // they came after a fixed prefix, and "%s%n" checks that they are not used as a format.
    const char *code, *message;
  } cases[] = {
      {"need_players", "Need two players before starting."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"NOT_HOST", "Lobby error: NOT_HOST"},
      {"%s%n", "Lobby error: %s%n"},
  };
  for (const Case &c : cases) {
    host.last_error = c.code;
    np_ingest_last_error(m, &table);
    EXPECT_STREQ(m->np_status, c.message) << c.code;
    EXPECT_EQ(host.last_error, nullptr) << "forgotten after it was shown";
  }
  // One clear for each of the nine rows. The count must stay there when nothing is pending.
  EXPECT_EQ(host.clear_error_calls, 9);
  // Nothing pending leaves the line alone.
  host.last_error = "";
  np_ingest_last_error(m, &table);
  EXPECT_STREQ(m->np_status, "Lobby error: %s%n");
  EXPECT_EQ(host.clear_error_calls, 9);
}

TEST_F(View, JoiningSetsTheDirectAddressAndTheSeats) {
  // Set before init(), which reads the game's information into the model.
  info.max_players = 1;
  init();
  host.lobby_count = 3;
  // The part after "lan:" is the address to connect to, and the join has to copy it. The last 0
  // means that the row gives no maximum number of players.
  host.lobbies[0] = lobby("lan:192.168.1.9:7790", "LAN", 1, 0);
  host.lobbies[1] = lobby("abc123", "Online", 1, 4);
  host.lobbies[2] = lobby("pw", "Locked", 1, 2, 1);
  // -1 stands for no selection, which gets a message and sends nothing.
  m->np_selected_lobby = -1;
  np_join_selected(m);
  EXPECT_STREQ(m->np_status, "Select a lobby from the server list.");
  m->np_selected_lobby = 0;
  np_join_selected(m);
  EXPECT_EQ(host.join_calls, 1);
  EXPECT_STREQ(host.join_id, "lan:192.168.1.9:7790");
  EXPECT_STREQ(host.join_password, "");
  // Compares only the start of the text, because the port after it depends on which ones are free
  // on this machine.
  EXPECT_EQ(std::string(host.join_bind).rfind("0.0.0.0:", 0), 0u) << host.join_bind;
  EXPECT_TRUE(m->np_direct);
  EXPECT_STREQ(m->np_direct_address, "192.168.1.9:7790");
  // Neither the row's 0 nor the game's 1 is taken as it is: a room has at least two seats.
  EXPECT_EQ(m->np_seat_count, 2) << "max_players 0 in a 1-player game";
  m->np_selected_lobby = 1;
  np_join_selected(m);
  // Joining a server lobby must clear what the LAN join left, or the room would go on showing the
  // old direct address.
  EXPECT_FALSE(m->np_direct);
  EXPECT_STREQ(m->np_direct_address, "");
  EXPECT_EQ(m->np_seat_count, 4);
  // A locked lobby asks for the password instead.
  std::snprintf(m->np_join_password, sizeof m->np_join_password, "old");
  m->np_selected_lobby = 2;
  np_join_selected(m);
  EXPECT_TRUE(m->np_password_prompt_open);
  EXPECT_STREQ(m->np_join_password, "");
  // Still the two joins from before; the locked lobby is joined only from the prompt.
  EXPECT_EQ(host.join_calls, 2);
  // Refusals.
  m->np_selected_lobby = 1;
  // -3 is the one result here with a message of its own. The -2 below gets the general one.
  host.join_result = -3;
  np_join_selected(m);
  EXPECT_STREQ(m->np_status, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  host.join_result = -2;
  np_join_selected(m);
  EXPECT_STREQ(m->np_status, "Could not join lobby.");
  // The list has three rows, so 7 stands for a row that vanished after it was selected.
  m->np_selected_lobby = 7;
  np_join_selected(m);
  EXPECT_STREQ(m->np_status, "Selected lobby is no longer available.");
}

TEST_F(View, ThePasswordPromptJoinsWithTheRowsIdEndedInItsArray) {
  init();
  host.connected = 1;
  host.lobby_count = 1;
  host.lobbies[0] = lobby("x", "Locked", 1, 4, 1);
  // The row's id fills its array to the last byte, so the join has to work on a copy that was
  // ended.
  std::memset(host.lobbies[0].id, 'k', sizeof host.lobbies[0].id);  // no NUL from the host
  m->view = 3;
  m->np_lobby_open = true;  // listed already in this visit
  m->np_selected_lobby = 0;
  np_join_selected(m);
  ASSERT_TRUE(m->np_password_prompt_open);
  // The call above only raised the flag. The popup's window appears when the view is drawn.
  frames(2);
  ASSERT_TRUE(open("Join Lobby"));
  ASSERT_TRUE(click(id_path(wid("Join Lobby"), {"Join"})));
  ASSERT_EQ(host.join_calls, 1);
  // 40 bytes from the host leave 39 characters and the NUL.
  EXPECT_EQ(std::string(host.join_id), std::string(39, 'k'));
  // The seats come from the row's maximum of 4, so a join through the prompt sets them just as a
  // direct one does.
  EXPECT_EQ(m->np_seat_count, 4);
  EXPECT_FALSE(m->np_password_prompt_open);
}

TEST_F(View, ConnectAndListAndTheConnectionLine) {
  init();
  np_connect_and_list(m);
  EXPECT_EQ(host.connect_calls, 1);
  EXPECT_EQ(host.request_list_calls, 1);
  EXPECT_TRUE(m->np_lobby_open);
  EXPECT_STREQ(m->np_status, "Connecting to lobby server\xE2\x80\xA6");
  EXPECT_STREQ(host.display_name_set, "Ann");
  host.connecting = 1;
  // While an attempt runs only the list is asked for again. That is why three calls make three
  // list requests but a single connect.
  np_connect_and_list(m);
  EXPECT_EQ(host.connect_calls, 1) << "no second attempt while one is running";
  host.connecting = 0;
  host.connected = 1;
  m->np_status[0] = '\0';
  np_connect_and_list(m);
  EXPECT_EQ(host.connect_calls, 1);
  EXPECT_EQ(host.request_list_calls, 3);
  EXPECT_STREQ(m->np_status, "") << "connected: the line is left alone";
  // In the view: connected clears "Connecting"; neither connected nor connecting replaces it.
  draw = [this] { draw_netplay(m, *theme); };
  std::snprintf(m->np_status, sizeof m->np_status, "Connecting to lobby server\xE2\x80\xA6");
  frame();
  // The old "Connecting" text has to go as soon as the state no longer fits it, without a further
  // click.
  EXPECT_STREQ(m->np_status, "");
  host.connected = 0;
  std::snprintf(m->np_status, sizeof m->np_status, "Connecting to lobby server\xE2\x80\xA6");
  frame();
  EXPECT_STREQ(m->np_status, "Could not reach lobby server.");
}

TEST_F(View, JoinNeedsAVerifiedDiscWhileADoubleClickStillJoins) {
  init();
  host.connected = 1;
  host.lobby_count = 2;
  host.lobbies[0] = lobby("abc", "First", 1, 2);
  host.lobbies[1] = lobby("def", "Second", 1, 2);
  m->view = 3;
  // The list's windows and IDs exist only after they were drawn, so the frames come before the
  // lookups below.
  frames(2);
  ImGuiWindow *lobbies = child(child(window("##launcher"), "body"), "netplay_lobbies");
  ASSERT_NE(lobbies, nullptr);
  const ImGuiID tbl = id_path(lobbies->ID, {"netplay_lobby_table"});
  // Each row pushes its index as a number, so 1 is the second lobby. The same label in another row
  // has another ID.
  const ImGuiID join1 = id_path(tbl, {1, "Join"}), row1 = id_path(tbl, {1, "##lobby_row"});
  ASSERT_TRUE(click(join1));
  EXPECT_EQ(host.join_calls, 0) << "Join is disabled without a verified disc";
  ASSERT_TRUE(click(row1));
  // The click on the disabled button is not an error for click(); the selection made here comes
  // from the row itself.
  EXPECT_EQ(m->np_selected_lobby, 1);
  EXPECT_EQ(host.join_calls, 0) << "one click only selects";
  // The disc is checked by the Join button only, so the same row joins by double click before
  // verify_disc() has run.
  ASSERT_TRUE(double_click(row1));
  EXPECT_EQ(host.join_calls, 1);
  EXPECT_STREQ(host.join_id, "def");
  verify_disc();
  ASSERT_TRUE(click(id_path(tbl, {0, "Join"})));
  EXPECT_EQ(host.join_calls, 2);
  EXPECT_STREQ(host.join_id, "abc");
  // The button also selects its row, moving the selection from 1 to 0.
  EXPECT_EQ(m->np_selected_lobby, 0);
  // No rows: the one empty row, and no row to click.
  host.lobby_count = 0;
  // shown() draws a frame of its own, so the new count is already in use when the row is looked
  // for.
  EXPECT_FALSE(shown(id_path(tbl, {0, "##lobby_row"})));
}

TEST_F(View, EveryRowIsFetchedEachFrameAndTheLastCanBeScrolledToAndJoined) {
  init();
  verify_disc();
  host.connected = 1;
  host.lobby_count = 200;
  for (int i = 0; i < 200; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "lobby-%d", i);
    host.lobbies[i] = lobby(id, id, 1, 2);
  }
  m->view = 3;
  log_texts = false;  // the log unclips every item
  frames(2);
  // Taken after the first frames, so the difference covers exactly one frame. Rows out of view are
  // fetched too, hence 200.
  const int before = host.list_get_calls;
  frame();
  EXPECT_EQ(host.list_get_calls - before, 200);
  ImGuiWindow *lobbies = child(child(window("##launcher"), "body"), "netplay_lobbies");
  ASSERT_NE(lobbies, nullptr);
  const ImGuiID tbl = id_path(lobbies->ID, {"netplay_lobby_table"});
  EXPECT_FALSE(shown(id_path(tbl, {199, "Join"}))) << "out of view";
  // The wheel scrolls the window under the pointer, so it has to rest over the list first.
  move(ImVec2(500, 400));
  // Far more wheel steps than 200 rows need; the list stops at its end.
  for (int i = 0; i < 40; ++i) {
    ImGui::GetIO().AddMouseWheelEvent(0, -20);
    frame();
  }
  // click() locates the button again after the scrolling, since its earlier position is no longer
  // right.
  ASSERT_TRUE(click(id_path(tbl, {199, "Join"})));
  EXPECT_STREQ(host.join_id, "lobby-199");
}

TEST_F(View, TheFirstFrameReadsTheSettingsAndAsksForAName) {
  // The file is read once per process: the case runs in a child of this program of its own.
  if (!std::getenv("FERRULE_NETPLAY_FIRST_FRAME_CHILD")) {
    setenv("FERRULE_NETPLAY_FIRST_FRAME_CHILD", "1", 1);
    // The filter repeats the names of the suite and the test. After a rename of either, change it
    // too, or the child finds no test to run.
    const testsupport::RunResult r = testsupport::run(
        {"/proc/self/exe", "--gtest_filter=View.TheFirstFrameReadsTheSettingsAndAsksForAName"}, 60000);
    // Removed again so that nothing run later in this process is taken for the child.
    unsetenv("FERRULE_NETPLAY_FIRST_FRAME_CHILD");
    EXPECT_EQ(r.status, 0) << r.output;
    return;
  }
  write("lobby_url=wss://saved\npreferred_ip=10.0.0.2\n");
  // Cleared before init(), because the missing name is what makes the view ask for one.
  settings.player_name[0] = '\0';
  init();
  host.address_count = 2;
  host.addresses[0] = address("192.168.1.4", "");
  host.addresses[1] = address("10.0.0.2", "");
  m->view = 3;
  draw = [this] { draw_netplay(m, *theme); };
  frame();
  EXPECT_STREQ(host.set_url, "wss://saved");
  // The saved preference picks the second address although another one is listed first.
  EXPECT_STREQ(m->np_host_ip, "10.0.0.2");
  EXPECT_TRUE(m->np_name_prompt_open);
  EXPECT_TRUE(m->np_name_prompt_shown);
  EXPECT_EQ(host.connect_calls, 1);
  EXPECT_EQ(m->np_selected_lobby, -1);
  // Read once in the process: a changed file is not read again.
  write("lobby_url=wss://other\n");
  // Closes the prompt as a user would while the name is still missing. The flag that it was shown
  // must keep the next frame from opening it again.
  m->np_name_prompt_open = false;
  frame();
  EXPECT_EQ(host.set_url_calls, 1);
  EXPECT_FALSE(m->np_name_prompt_open) << "asked once while the prompt was shown";
  EXPECT_EQ(host.connect_calls, 1) << "connect and list once per visit";
}

// A mod provider whose netplay commit fails until told otherwise.
int g_commits, g_commit_ok;
int commit_netplay(void *, const char *) {
  ++g_commits;
  return g_commit_ok;
}
const char *provider_error(void *) { return "missing plugin: widescreen"; }

TEST_F(View, AFailedModCommitKeepsTheLauncherOpenAndIsRetriedEachFrame) {
  LatticeLauncherCModProvider mp{};
  mp.commit_netplay = commit_netplay;
  mp.error = provider_error;
  info.mod_provider = &mp;
  g_commits = g_commit_ok = 0;
  init();
  host.connected = 1;
  // The host keeps this request until it is cleared. As a failed commit does not clear it, each
  // frame finds it and tries again.
  host.launch_pending = 1;
  host.launch_config_ok = 1;
  psx_netplay_config_defaults(&host.config);
  host.config.enabled = 1;
  host.config.slot = 1;
  m->view = 3;
  draw = [this] { draw_netplay(m, *theme); };
  frames(3);
  // Three frames, three attempts.
  EXPECT_EQ(g_commits, 3);
  EXPECT_EQ(m->exit_code, 0);
  EXPECT_EQ(host.clear_launch_calls, 0) << "the launch is not acknowledged";
  EXPECT_STREQ(m->mod_status, "missing plugin: widescreen");
  EXPECT_STREQ(m->np_status, "Cannot start: missing plugin: widescreen");
  g_commit_ok = 1;
  frame();
  // An exit code of 1 is how the view hands over to the game. It is set only once the commit has
  // succeeded, and the host's request is cleared in the same frame.
  EXPECT_EQ(m->exit_code, 1);
  EXPECT_EQ(host.clear_launch_calls, 1);
  NetplayConfig copied;
  // The settings hold the configuration as plain bytes, so it is copied into a typed record before
  // its fields are read.
  std::memcpy(&copied, m->settings.netplay_config, sizeof copied);
  EXPECT_EQ(copied.enabled, 1);
  EXPECT_EQ(copied.slot, 1);
  EXPECT_STREQ(copied.bind, "0.0.0.0:7777");
  // A disabled configuration launches nothing.
  m->exit_code = 0;
  // The request is raised again, so that only the disabled configuration can be the reason why
  // nothing starts.
  host.launch_pending = 1;
  host.config.enabled = 0;
  np_try_launch(m);
  EXPECT_EQ(m->exit_code, 0);
}

TEST_F(View, NothingWithoutTheTable) {
  // Cleared before init(), so the model never gets a table to offer.
  info.netplay_callbacks = nullptr;
  init();
  m->view = 3;
  draw = [this] { draw_netplay(m, *theme); };
  frames(2);
  EXPECT_EQ(child(window("##launcher"), "netplay_lobbies"), nullptr);
  // Called directly, without the view in front, to show that both return early and leave the model
  // alone when there is no table.
  np_connect_and_list(m);
  np_join_selected(m);
  EXPECT_FALSE(m->np_lobby_open);
}

}  // namespace
