// The Host Lobby modal under real input: the port and address gates, the LAN port check against a
// port another process holds, the server lobby moved to the next free port, the lobby types with
// their player counts, the address field or combo, and the host's results.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_netplay.h"
#include "tests/launcher/netplay_ui.h"
#include "tests/launcher/port_holder.h"

namespace {

using netplay_test::free_run;
using netplay_test::id_path;
using netplay_test::PortHolder;

// Drives the Host Lobby modal through simulated clicks and typing, then checks the model, the test
// host's record and the saved network settings. start() prepares a verified disc, a connected host
// and an address, and opens the modal; it has to run before a case looks up or clicks an item. The
// id helpers find widgets inside the modal, and create() presses the button that leads to the
// host's create slot. Cases change the model or the host's answers between presses, so one modal
// can go through several outcomes.
struct HostModal : netplay_test::Ui {
  void start(int max_players = 2) {
    info.max_players = max_players;
    init();
    verify_disc();
    host.connected = 1;
    std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "192.168.1.4");
    m->np_host_open = true;
    frames(2);
    // A fatal assertion needs a function returning void, and it ends start() alone, not the case
    // that called it.
    ASSERT_TRUE(open("Host Lobby"));
  }
  ImGuiID item(const char *label) { return id_path(wid("Host Lobby"), {label}); }
  // One level deeper than item(): the address and port widgets take their ids under
  // ##host_lan_conn.
  ImGuiID cell(const char *label) { return id_path(wid("Host Lobby"), {"##host_lan_conn", label}); }
  // True means the click was made, not that a lobby exists; the cases read host.create_calls for
  // that.
  bool create() { return click(item("Create Lobby")); }
  // Writes straight to the model, past the field's digit filter, which is how a value like 7a can
  // reach the Create check.
  void set_port(const char *port) { std::snprintf(m->np_port, sizeof m->np_port, "%s", port); }
};

TEST_F(HostModal, CreateNeedsAPortOf1To65535AnAddressAndTheDisc) {
  start();
  // 0 and 65536 lie just outside the range, and 7a would pass as 7 if parsing stopped at the first
  // letter.
  for (const char *port : {"0", "65536", "7a", ""}) {
    set_port(port);
    ASSERT_TRUE(create());
    EXPECT_EQ(host.create_calls, 0) << port;
  }
  // A good port from here on, so that the address is the one thing wrong in the next loop.
  set_port("7777");
  for (const char *ip : {"Detecting...", "Unavailable", ""}) {
    std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "%s", ip);
    ASSERT_TRUE(create());
    EXPECT_EQ(host.create_calls, 0) << ip;
  }
  std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "192.168.1.4");
  m->disc_verdict.netplay_ok = 0;
  ASSERT_TRUE(create());
  EXPECT_EQ(host.create_calls, 0) << "no verified disc";
  m->disc_verdict.netplay_ok = 1;
  // With port, address and disc all good the same click now creates, which shows that each refusal
  // above came from its one bad value.
  ASSERT_TRUE(create());
  EXPECT_EQ(host.create_calls, 1);
  EXPECT_FALSE(m->np_host_open);
  frames(2);
  EXPECT_FALSE(open("Host Lobby")) << "closed after the lobby was created";
}

TEST_F(HostModal, ALanLobbyOnAHeldPortCreatesNothing) {
  // Asks for two ports in a row: p gets held and p + 1 has to be free for the move checked later.
  const int p = free_run(2);
  ASSERT_GT(p, 0);
  // Stays in scope to the end of the case, since both the LAN refusal and the server lobby's move
  // need p to be taken.
  PortHolder held({p});
  ASSERT_TRUE(held.ready());
  start();
  set_port(std::to_string(p).c_str());
  m->np_lan_only = true;
  ASSERT_TRUE(create());
  EXPECT_EQ(host.create_calls, 0);
  EXPECT_EQ(std::string(m->np_port), std::to_string(p)) << "the port is never moved";
  EXPECT_TRUE(m->np_host_open);
  EXPECT_TRUE(open("Host Lobby"));
  // The message stays while the modal is open; gone once it closed and opened again.
  ASSERT_TRUE(click(item("Cancel")));
  m->np_host_open = true;
  frames(2);
  m->np_lan_only = false;
  host.connected = 0;
  table.in_lobby = nullptr;  // the room follows the direct flag
  ASSERT_TRUE(create());
  // A server lobby moves to the next free port, shown after success.
  ASSERT_EQ(host.create_calls, 1);
  EXPECT_EQ(std::string(host.create_endpoint), "192.168.1.4:" + std::to_string(p + 1));
  EXPECT_EQ(std::string(m->np_port), std::to_string(p + 1));
  EXPECT_STREQ(m->np_direct_address, host.create_endpoint);
  EXPECT_TRUE(m->np_direct) << "not connected to the lobby server";
  EXPECT_EQ(host.create_lan_only, 0);
  EXPECT_EQ(testsupport::read_text(kNpNetworkSettingsPath),
            "lobby_url=\npreferred_ip=192.168.1.4\npreferred_port=" + std::to_string(p + 1) + "\n");
}

TEST_F(HostModal, WhatCreateIsGivenAndTheHostsResults) {
  start();
  m->np_lobby_name[0] = '\0';
  std::snprintf(m->np_host_password, sizeof m->np_host_password, "pw");
  m->np_input_delay = 5;
  m->np_input_prediction = 9;
  m->np_rollback = false;
  // A negative result is a refusal: the host was asked, but the modal stays open. The case tries
  // two such values before 0, which means success.
  host.create_result = -4;
  set_port("7777");
  ASSERT_TRUE(create());
  ASSERT_EQ(host.create_calls, 1);
  EXPECT_STREQ(host.create_name, "Netplay Lobby");
  EXPECT_STREQ(host.create_password, "pw");
  // Compares addresses: the host must get the model's own settings object, not a copy.
  EXPECT_EQ(host.create_settings, &m->settings);
  EXPECT_EQ(host.create_max_players, 2);
  EXPECT_EQ(host.set_rollback_value, 0);
  EXPECT_EQ(host.set_input_delay_value, 5);
  EXPECT_EQ(host.set_input_prediction_value, 9);
  EXPECT_TRUE(m->np_host_open) << "the modal stays open with its inputs";
  host.create_result = -1;
  // Nothing is filled in again before this press, so it also shows that the inputs outlived the
  // refusal.
  ASSERT_TRUE(create());
  EXPECT_EQ(host.create_calls, 2);
  EXPECT_TRUE(m->np_host_open);
  host.create_result = 0;
  ASSERT_TRUE(create());
  EXPECT_FALSE(m->np_host_open);
  EXPECT_FALSE(m->np_direct) << "connected: a server lobby";
  EXPECT_EQ(m->np_seat_count, 2);
}

TEST_F(HostModal, LobbyTypesSetThePlayerCount) {
  // Set before start() so that the modal already offers lobby types in its first frames.
  host.link_available = 1;
  start(4);
  EXPECT_EQ(m->np_host_max_players, 2) << "Standard";
  ASSERT_TRUE(click(item("##host_lobby_kind")));
  // ImGui names a combo's popup by its nesting depth, so the first-level combos here share this
  // name and the id of the clicked item tells them apart.
  ASSERT_TRUE(open("##Combo_00"));
  // The escaped bytes are a UTF-8 dash. ImGui hashes the label into the id, so the text must match
  // byte for byte.
  ASSERT_TRUE(click(id_path(wid("##Combo_00"), {"PSX-Link \xE2\x80\x94 2 consoles, 4 players"})));
  EXPECT_EQ(host.set_lobby_kind_calls, 1);
  EXPECT_EQ(host.lobby_kind, 1);
  EXPECT_EQ(m->np_host_max_players, 4);
  // The count cannot be picked: its combo does not open.
  ASSERT_TRUE(click(item("##host_max_players")));
  EXPECT_FALSE(open("##Combo_00"));
  set_port("7777");
  ASSERT_TRUE(create());
  EXPECT_EQ(host.create_max_players, 4);
}

TEST_F(HostModal, AFourPlayerGameWithoutLinkPicksItsCount) {
  start(4);
  ASSERT_TRUE(click(item("##host_max_players")));
  ASSERT_TRUE(open("##Combo_00"));
  ASSERT_TRUE(click(id_path(wid("##Combo_00"), {"3"})));
  EXPECT_EQ(m->np_host_max_players, 3);
  // link_available is still 0 from the host's init, so the type selector is not drawn and the
  // count combo is free to use.
  EXPECT_FALSE(shown(id_path(wid("Host Lobby"), {"##host_lobby_kind"}))) << "no lobby type without PSX-Link";
}

TEST_F(HostModal, OneAddressIsAReadOnlyFieldTwoAreACombo) {
  start();
  m->np_local_ip_count = 1;
  std::snprintf(m->np_local_ips[0].ip, sizeof m->np_local_ips[0].ip, "192.168.1.4");
  ASSERT_TRUE(click(cell("##host_ip")));
  EXPECT_FALSE(open("##Combo_00"));
  // The click above put the focus on the field, so these characters would land in it if it took
  // input.
  ImGui::GetIO().AddInputCharactersUTF8("99");
  frames(2);
  EXPECT_STREQ(m->np_host_ip, "192.168.1.4") << "read-only";
  key(ImGuiKey_Escape);
  m->np_local_ip_count = 2;
  std::snprintf(m->np_local_ips[1].ip, sizeof m->np_local_ips[1].ip, "10.0.0.2");
  std::snprintf(m->np_local_ips[1].label, sizeof m->np_local_ips[1].label, "VPN");
  ASSERT_TRUE(click(cell("##host_ip")));
  ASSERT_TRUE(open("##Combo_00"));
  // The 1 is the second address's index, part of the id path ahead of the label.
  ASSERT_TRUE(click(id_path(wid("##Combo_00"), {1, "VPN (10.0.0.2)"})));
  EXPECT_STREQ(m->np_host_ip, "10.0.0.2");
  EXPECT_STREQ(m->np_preferred_ip, "10.0.0.2");
  // Picking an address saves at once, without Create. No port was set in this case, so 7777 is the
  // one the model started with.
  EXPECT_EQ(testsupport::read_text(kNpNetworkSettingsPath), "lobby_url=\npreferred_ip=10.0.0.2\npreferred_port=7777\n");
  // The port field takes digits only and writes the file when left after an edit.
  type(cell("##host_port"), "80a1");
  EXPECT_STREQ(m->np_port, "801");
  EXPECT_EQ(testsupport::read_text(kNpNetworkSettingsPath), "lobby_url=\npreferred_ip=10.0.0.2\npreferred_port=801\n");
}

}  // namespace
