// The lobby room and its popups over a host table under real input: the start's delay and
// prediction, the seats with drag and drop, kick and swaps, the BIOS note, the address block, and
// the Lobby Mods and Lobby Settings popups.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_room.h"
#include "tests/launcher/netplay_ui.h"

namespace {

using netplay_test::id_path;

// The defaults describe a guest who is ready, has no measured latency (-1) and is not the local
// user. Fields without a parameter, such as those about the BIOS, stay zero.
LatticeLauncherCNetplayMember member(int seat, const char *name, int host = 0, int ready = 1, int latency = -1,
                                     int local = 0) {
  LatticeLauncherCNetplayMember r{};
  r.seat = seat;
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.host = host;
  r.ready = ready;
  r.latency_ms = latency;
  r.local = local;
  return r;
}

// The fixture for the room tests. It changes the host's rows directly and lets the next frames
// read them, so a test must run at least one frame between a change and its check.
struct Room : netplay_test::Ui {
  // The user hosts a server lobby of two seats with one guest.
  void enter(bool as_host = true) {
    init();
    host.in_lobby = 1;
    // The flag also decides which row is local: Ann in seat 0 when the user hosts, Bob in seat 1
    // when the user is a guest.
    host.is_host = as_host;
    host.rollback = 1;
    host.member_count = 2;
    host.members[0] = member(0, "Ann", 1, 0, -1, as_host);
    host.members[1] = member(1, "Bob", 0, 1, 40, !as_host);
    // Set by hand because no create or join ran here, and the room draws as many seats as this
    // says.
    m->np_seat_count = 2;
    frames(2);
    // A failed assertion in a helper only leaves the helper; the test that called enter() runs on.
    ASSERT_TRUE(open("LOBBY"));
  }
  // The window must have been drawn once before this is called, since an unknown window gives a
  // seed of 0 and the ID then matches nothing.
  ImGuiID in_room(std::initializer_list<netplay_test::Part> parts) { return id_path(wid("LOBBY"), parts); }
  // A seat's items are hashed from the table's label, then the seat as a number, then the item's
  // label. Changing the order or the type of these steps in the room changes every ID.
  ImGuiID seat(const char *table_id, int s, const char *label) { return in_room({table_id, s, label}); }
  // The label is hashed byte for byte, so the UTF-8 triangle and the space must match the button's
  // text exactly.
  ImGuiID play() { return in_room({"\xE2\x96\xB6 Play"}); }
};

TEST(RoomDelay, TheStartsDelayTables) {
  struct Case {
    int r;
    bool rollback, relay;
    // Without rollback the delay is the latency divided by 33, rounded up, plus 3, kept within 4
    // and 20. So 34 gives 2 + 3 = 5, 0 is raised to 4, and 5000 is cut to 20. With rollback it
    // moves in steps, so 49 gives 3, 50 gives 4 and 80 gives 6. Over a relay the lowest step is 7.
    int want;
  } cases[] = {
      {130, false, false, 7},  {0, false, false, 4},   {-5, false, false, 4}, {1, false, false, 4},
      {33, false, false, 4},   {34, false, false, 5},  {5000, false, false, 20}, {49, true, false, 3},
      {50, true, false, 4},    {79, true, false, 4},   {80, true, false, 6},  {130, true, false, 7},
      {199, true, false, 8},   {259, true, false, 9},  {260, true, false, 10}, {0, true, true, 7},
      {119, true, true, 7},    {120, true, true, 8},   {219, true, true, 9},  {220, true, true, 10},
  };
  for (const Case &c : cases)
    EXPECT_EQ(np_auto_input_delay(c.r, c.rollback, c.relay), c.want) << c.r << " " << c.rollback << " " << c.relay;
}

TEST(RoomAddress, SplitAtTheLastColon) {
  struct Case {
    // A missing port and an empty one both become 7777, while an empty address stays an empty IP.
    const char *address, *ip, *port;
  } cases[] = {{"192.168.1.9:7790", "192.168.1.9", "7790"},
               {"192.168.1.9", "192.168.1.9", "7777"},
               {"h:", "h", "7777"},
               {"a:b:9", "a:b", "9"},
               {"", "", "7777"}};
  for (const Case &c : cases) {
    // The call passes no sizes, so these arrays must keep the lengths that np_split_address writes
    // for.
    char ip[64], port[16];
    np_split_address(c.address, ip, port);
    EXPECT_STREQ(ip, c.ip) << c.address;
    EXPECT_STREQ(port, c.port) << c.address;
  }
}

TEST_F(Room, EveryFrameAsksPumpErrorsLaunchAndWhetherInALobby) {
  init();
  // Exactly one frame, because the trace is compared as a whole. A second frame would add its
  // letters again.
  frame();
  EXPECT_EQ(std::string(host.trace), "peli") << "the room's step, in the dashboard";
  // The host reports no lobby, so the step runs without opening the window.
  EXPECT_FALSE(open("LOBBY"));
}

TEST_F(Room, StartSetsDelayAndPredictionFromThePeers) {
  enter();
  host.member_count = 3;
  host.members[0].latency_ms = 500;  // the user's own row: not counted
  host.members[1].latency_ms = 45;
  host.members[2] = member(2, "Cid", 0, 1, 130);
  // The seat count has to grow with the third member, because enter() made a room of two.
  m->np_seat_count = 3;
  frames(2);
  ASSERT_TRUE(click(play()));
  ASSERT_EQ(host.request_start_calls, 1);
  EXPECT_EQ(host.set_rollback_value, 1);
  // The highest latency among the other members decides: 130 with rollback gives 7. The prediction
  // below it is four more, 11.
  EXPECT_EQ(host.set_input_delay_value, 7);
  EXPECT_EQ(host.set_input_prediction_value, 11);
  // Starting also reports the user's own readiness, which is 1 here because no mod is missing.
  EXPECT_EQ(host.ready_value, 1);
  EXPECT_STREQ(m->np_status, "Starting match\xE2\x80\xA6");
  // Rollback off: D = ceil(130 / 33) + 3 and the prediction is left alone.
  m->np_rollback = false;
  ASSERT_TRUE(click(play()));
  // Both formulas give 7 for 130, so this value alone does not show that the delay was sent again.
  // The call count checked further down does.
  EXPECT_EQ(host.set_input_delay_value, 7);
  EXPECT_EQ(host.set_input_prediction_calls, 1);
  EXPECT_EQ(m->np_input_prediction, 11);
  // A manual delay of 14 with rollback on: the prediction still follows it, capped at 16.
  m->np_rollback = true;
  m->np_manual_delay = true;
  m->np_input_delay = 14;
  // A missing mod does not stop the button here. It only changes the readiness that is sent with
  // the start.
  host.plan_missing = 1;
  ASSERT_TRUE(click(play()));
  // The two calls belong to the two starts before this one.
  EXPECT_EQ(host.set_input_delay_calls, 2) << "no automatic delay";
  EXPECT_EQ(host.set_input_prediction_value, 16);
  EXPECT_EQ(host.ready_value, 0) << "mods missing here";
  // A refused start.
  host.request_start_result = 1;
  ASSERT_TRUE(click(play()));
  EXPECT_STREQ(m->np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(Room, AGuestNotReadyKeepsPlayDisabledEvenWithoutMods) {
  enter();
  host.members[1].ready = 0;
  frames(2);
  // click() reports only that the button was found and pressed. A disabled button is still drawn,
  // so the call count is what shows that nothing started.
  ASSERT_TRUE(click(play()));
  EXPECT_EQ(host.request_start_calls, 0);
  // The tooltip appears on the disabled button too and names the reason. That reason changes
  // below, once Ann is the only member left.
  hover(play());
  EXPECT_TRUE(drew("Waiting for every player to install this lobby's mods"));
  host.member_count = 1;
  frames(2);
  hover(play());
  EXPECT_TRUE(drew("Waiting for another player to join"));
  // Seats above 7 are ignored; an empty name is an open seat.
  host.member_count = 3;
  host.members[1] = member(1, "", 0, 1);
  host.members[2] = member(8, "Zed", 0, 1);
  // Three rows are listed, but one has no name and one is in seat 8. Only Ann counts, which is too
  // few to start.
  frames(2);
  ASSERT_TRUE(click(play()));
  EXPECT_EQ(host.request_start_calls, 0) << "one occupied seat";
  EXPECT_FALSE(drew("Zed"));
  EXPECT_TRUE(drew("Open slot"));
}

TEST_F(Room, ANameWithoutItsEndIsDrawnCut) {
  enter();
  // The array has no NUL left, so drawing it straight from the host's row would run on into the
  // next fields.
  std::memset(host.members[1].name, 'N', sizeof host.members[1].name);
  frames(2);
  EXPECT_TRUE(drew(std::string(63, 'N').c_str()));
  // drew() looks for a part of the text, so 63 letters would also be found inside a longer run.
  // This second check sets the upper limit.
  EXPECT_FALSE(drew(std::string(64, 'N').c_str()));
  // A name is data, never a format.
  std::snprintf(host.members[1].name, sizeof host.members[1].name, "%%s%%n%%d");
  frames(2);
  EXPECT_TRUE(drew("%s%n%d"));
}

TEST_F(Room, DragOwnSeatToAnEmptyOneTheHostRefuses) {
  enter(false);  // the user is Bob in seat 1, a guest
  // Four seats leave 2 and 3 open as targets for the drags.
  m->np_seat_count = 4;
  host.move_to_seat_result = -1;
  frames(2);
  ASSERT_TRUE(drag(seat("lobby_players", 1, "##member_drag_handle"), seat("lobby_players", 3, "##member_row_drop")));
  EXPECT_EQ(host.move_to_seat_calls, 1);
  // Seats count from 0 here and from 1 on screen, so seat 3 is the P4 of the message.
  EXPECT_EQ(host.move_to_seat_value, 3);
  EXPECT_STREQ(m->np_status, "Could not move to P4 (seat refused by the host).");
  // Onto an occupied seat: a swap is asked for.
  host.request_swap_result = 1;
  // The target decides the request: an open seat asks for a move, a taken one asks its member for
  // a swap.
  ASSERT_TRUE(drag(seat("lobby_players", 1, "##member_drag_handle"), seat("lobby_players", 0, "##member_row_drop")));
  EXPECT_EQ(host.request_swap_calls, 1);
  EXPECT_EQ(host.request_swap_value, 0);
  EXPECT_STREQ(m->np_status, "Could not ask Ann to swap seats.");
  // A guest cannot drag another member.
  ASSERT_TRUE(drag(seat("lobby_players", 0, "##member_drag_handle"), seat("lobby_players", 2, "##member_row_drop")));
  EXPECT_EQ(host.move_calls, 0);
}

TEST_F(Room, APayloadOfAnotherSizeIsNoSeat) {
  enter(false);
  m->np_seat_count = 4;
  frames(2);
  // Located while the shell still draws the frame, because the drawing function set below also
  // submits the drag source.
  const ImRect target = locate(seat("lobby_players", 3, "##member_row_drop"));
  ASSERT_GT(target.GetWidth(), 0);
  // A drag from outside the launcher carrying the seat's type with a payload of 2 bytes, then of 4.
  for (const int size : {2, 4}) {
    const int from = 1;
    draw = [this, size, from] {
      // An external source belongs to no item, so the payload can be given any size while the type
      // stays the one the seats accept.
      if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
        // With size 2 only half of the int is passed on. A room that read a whole seat number from
        // it would read past the payload.
        ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &from, size);
        ImGui::EndDragDropSource();
      }
      // The custom function replaces the shell's frame, so it has to draw the room itself.
      draw_netplay_room_modal(m, *theme);
    };
    // The pointer goes down 30 above the target's centre and is then moved onto it with the button
    // held, so that the release lands on the seat.
    move(ImVec2(target.Min.x + 4, target.GetCenter().y - 30));
    press(true);
    frame();
    move(ImVec2(target.Min.x + 4, target.GetCenter().y));
    frames(3);
    press(false);
    frame();
    // Going back to the shell's frame stops submitting the source, and two frames let the drag end
    // before the next size.
    draw = nullptr;
    frames(2);
    // The count runs on through both rounds. Size 2 must come first for the expected 0 and then 1
    // to hold.
    EXPECT_EQ(host.move_to_seat_calls, size == 4 ? 1 : 0) << size;
  }
  EXPECT_EQ(host.move_to_seat_value, 3);
}

TEST_F(Room, TheHostMovesAndKicksOthers) {
  enter();
  m->np_seat_count = 4;
  frames(2);
  ASSERT_TRUE(drag(seat("lobby_players", 1, "##member_drag_handle"), seat("lobby_players", 3, "##member_row_drop")));
  // Moving someone else is a host call with both seats, unlike the user's own move, which names
  // only the target.
  EXPECT_EQ(host.move_calls, 1);
  EXPECT_EQ(host.move_from, 1);
  EXPECT_EQ(host.move_to, 3);
  // The move was only a request. The room still draws Bob in seat 1, so his button is looked up
  // there.
  ASSERT_TRUE(click(seat("lobby_players", 1, "##kick")));
  EXPECT_EQ(host.kick_calls, 1);
  EXPECT_EQ(host.kick_seat, 1);
  EXPECT_FALSE(shown(seat("lobby_players", 0, "##kick"))) << "the host's own seat has no kick button";
}

TEST_F(Room, PsxLinkLobbyWithConsoleBEmpty) {
  // Set before enter(), so that the lobby is already of this kind in its first frame.
  host.lobby_kind = 1;
  enter();
  host.seat_count = 4;
  frames(2);
  EXPECT_TRUE(drew("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
  // The second table keeps the numbering of the whole lobby: its first row is seat 2, not 0.
  EXPECT_TRUE(shown(seat("lobby_players_b", 2, "##member_row_drop")));
  // enter() had set 2, so the 4 was taken over from the host.
  EXPECT_EQ(m->np_seat_count, 4) << "the host's seat count is kept";
  host.member_count = 3;
  // The index in the host's list is not the seat: the third row sits in seat 3. One member there
  // is enough to remove the note.
  host.members[2] = member(3, "Dee");
  frames(2);
  EXPECT_FALSE(drew("Console B is empty"));
}

TEST_F(Room, TheBiosNote) {
  enter();
  frames(1);
  EXPECT_TRUE(drew("Host has selected OpenBIOS for this session.")) << "a host without BIOS information";
  // The loop sets the whole array, also rows past the member count, so each listed member now
  // reports the dump.
  for (LatticeLauncherCNetplayMember &r : host.members) r.bios_known = r.has_scph_dump = 1;
  frames(1);
  EXPECT_TRUE(drew("All users agree on proprietary BIOS SCPH1001.bin for this session."));
  // One member without the dump is enough to fall back for the whole session.
  host.members[1].has_scph_dump = 0;
  frames(1);
  EXPECT_TRUE(drew("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."));
}

TEST_F(Room, ALanLobbyFetchesThePublicAddressOnce) {
  init();
  host.in_lobby = 1;
  m->np_direct = true;
  std::snprintf(m->np_direct_address, sizeof m->np_direct_address, "192.168.1.9");
  frames(3);
  // Three frames made one request. The failed answer is kept as text and not asked for again.
  EXPECT_EQ(host.public_ip_calls, 1);
  EXPECT_STREQ(m->np_public_ip, "Unavailable");
  // The port field lies under the connection block's ID, so both labels are needed to reach it.
  EXPECT_TRUE(shown(in_room({"##lobby_lan_conn", "##lobby_port"})));
  // Leaving clears the direct flag; the next LAN lobby shows the same text without asking again.
  host.in_lobby = 0;
  frames(2);
  EXPECT_FALSE(open("LOBBY"));
  EXPECT_FALSE(m->np_direct);
  host.in_lobby = 1;
  // The host would now answer, so an unchanged text shows that the room did not ask a second time.
  host.public_ip_ok = 1;
  // Has to be set again, because leaving the lobby cleared it.
  m->np_direct = true;
  frames(2);
  EXPECT_EQ(host.public_ip_calls, 1);
  EXPECT_STREQ(m->np_public_ip, "Unavailable");
}

TEST_F(Room, LeaveAndSwapRequests) {
  enter(false);
  host.swap_asked = 1;
  // The asking member's seat, counted from 0, which the text shows as P1.
  host.swap_seat = 0;
  std::snprintf(host.swap_name, sizeof host.swap_name, "Ann");
  frames(2);
  ASSERT_TRUE(open("Swap seats?"));
  EXPECT_TRUE(drew("Ann wants to swap seats with you."));
  EXPECT_TRUE(drew("They are in P1; you would move there."));
  ASSERT_TRUE(click(id_path(wid("Swap seats?"), {"Swap"})));
  EXPECT_EQ(host.answer_swap_calls, 1);
  EXPECT_EQ(host.answer_swap_value, 1);
  // This is the other direction: the outcome of a swap the user asked for. A value of -1 means
  // that it was declined.
  host.swap_state = -1;
  frames(1);
  EXPECT_TRUE(drew("That player kept their seat."));
  ASSERT_TRUE(click(in_room({"OK##swapres"})));
  // The host keeps the outcome until OK clears it.
  EXPECT_EQ(host.clear_swap_state_calls, 1);
  // Left open on purpose: leaving must close the mods popup along with the room and set the seat
  // count back to 0.
  m->np_mods_dialog_open = true;
  ASSERT_TRUE(click(in_room({"Leave Lobby"})));
  EXPECT_EQ(host.leave_calls, 1);
  EXPECT_FALSE(m->np_mods_dialog_open);
  EXPECT_EQ(m->np_seat_count, 0);
}

// ---- the popups -----------------------------------------------------------------------------------

struct Feature {
  const char *package, *id, *name;
  int enabled, hidden;
};
// The provider's functions ignore their context pointer and use these globals, which outlive a
// test. SetUp resets the count and the flags; old entries are out of reach while the count is 0.
Feature g_features[3];
int g_feature_count, g_enable_calls, g_enable_ok;
int feature_count(void *) { return g_feature_count; }
int feature_get(void *, int i, LatticeLauncherCModFeature *out) {
  if (i < 0 || i >= g_feature_count) return 0;
  std::snprintf(out->package_id, sizeof out->package_id, "%s", g_features[i].package);
  std::snprintf(out->feature_id, sizeof out->feature_id, "%s", g_features[i].id);
  std::snprintf(out->name, sizeof out->name, "%s", g_features[i].name);
  out->enabled = g_features[i].enabled;
  out->hidden = g_features[i].hidden;
  return 1;
}
// Counts and answers but never changes g_features, so a clicked box stays as it was and can be
// clicked again.
int feature_enable(void *, const char *, const char *, int) {
  ++g_enable_calls;
  return g_enable_ok;
}
const char *mod_error(void *) { return ""; }

struct Popups : Room {
  LatticeLauncherCModProvider mp{};
  void SetUp() override {
    Room::SetUp();
    mp.feature_count = feature_count;
    mp.feature_get = feature_get;
    mp.feature_enable = feature_enable;
    mp.error = mod_error;
    // Must be set before init() or enter(), because the model is initialised from info there.
    info.mod_provider = &mp;
    g_feature_count = g_enable_calls = 0;
    g_enable_ok = 1;
  }
  ImGuiID mod_list(const char *package, const char *feature) {
    // The list is a child window with an ID of its own, which seeds its rows. While the popup is
    // not open this gives 0, which matches no item.
    ImGuiWindow *list = child(window("Lobby Mods"), "##lobby_mod_list");
    return list ? id_path(list->ID, {package, feature, "##en"}) : 0;
  }
  ImGuiID in_settings(const char *label) { return id_path(wid("Lobby Settings"), {label}); }
};

TEST_F(Popups, HiddenFeaturesAreListedOnlyWhileEnabled) {
  g_features[0] = {"pkg", "shown", "Shown", 0, 0};
  g_features[1] = {"pkg", "hidden_on", "Hidden on", 1, 1};
  g_features[2] = {"pkg", "hidden_off", "Hidden off", 0, 1};
  g_feature_count = 3;
  enter();
  EXPECT_TRUE(drew("Mods: Hidden on")) << "the room's summary names the enabled one";
  ASSERT_TRUE(click(in_room({"Mods"})));
  ASSERT_TRUE(open("Lobby Mods"));
  EXPECT_TRUE(shown(mod_list("pkg", "shown")));
  EXPECT_TRUE(shown(mod_list("pkg", "hidden_on")));
  // The two rows found above show that the list exists, so a missing item here means that the
  // feature is left out.
  EXPECT_FALSE(shown(mod_list("pkg", "hidden_off")));
  ASSERT_TRUE(click(mod_list("pkg", "shown")));
  EXPECT_EQ(g_enable_calls, 1);
  // Only a change that succeeded is reported to the host. The refused one below leaves this count
  // at 1.
  EXPECT_EQ(host.plan_changed_calls, 1);
  g_enable_ok = 0;
  ASSERT_TRUE(click(mod_list("pkg", "shown")));
  EXPECT_EQ(host.plan_changed_calls, 1);
  EXPECT_STREQ(m->mod_status, "The mod operation failed.");
  ASSERT_TRUE(click(id_path(wid("Lobby Mods"), {"Close"})));
  EXPECT_FALSE(m->np_mods_dialog_open);
}

TEST_F(Popups, AGuestSeesTheDifferentDumpWarningAndCanStillDownload) {
  enter(false);
  host.plan_count = 1;
  host.plan_missing = 1;
  std::snprintf(host.plan[0].name, sizeof host.plan[0].name, "Widescreen");
  std::snprintf(host.plan[0].status, sizeof host.plan[0].status, "built for another disc image");
  host.transfer_progress = 100;
  // Opens the popup through its flag, without a click on the room's button.
  m->np_mods_dialog_open = true;
  frames(2);
  ASSERT_TRUE(open("Lobby Mods"));
  EXPECT_TRUE(drew("1 mod(s) unavailable. The match cannot start until they are."));
  EXPECT_TRUE(drew("One or more mods target a different dump of this game than yours."));
  const ImGuiID download = id_path(wid("Lobby Mods"), {"Download from host"});
  // A nonzero result means that the host refused the download, which leads to the message checked
  // below.
  host.download_result = 1;
  ASSERT_TRUE(click(download)) << "a progress of 100 is no running download";
  EXPECT_EQ(host.download_calls, 1);
  EXPECT_TRUE(drew("Could not start the download"));
  host.transfer_progress = 50;
  frames(1);
  // While a transfer runs, Cancel is offered and the download button is gone.
  EXPECT_FALSE(shown(download));
  ASSERT_TRUE(click(id_path(wid("Lobby Mods"), {"Cancel"})));
  EXPECT_EQ(host.cancel_transfer_calls, 1);
  std::snprintf(host.transfer_error, sizeof host.transfer_error, "host went away");
  frames(1);
  EXPECT_TRUE(drew("Transfer failed: host went away"));
}

TEST_F(Popups, RollbackOffLocksPredictionAndTheDelayIsClamped) {
  enter();
  host.rollback = 0;
  // The popup takes over the host's values: rollback off, and the 3 that the delay field must
  // still hold later on.
  host.input_delay = 3;
  ASSERT_TRUE(click(in_room({"Settings"})));
  ASSERT_TRUE(open("Lobby Settings"));
  EXPECT_FALSE(m->np_rollback);
  // The click finds the box although it is disabled; only the unchanged flag shows the lock.
  ASSERT_TRUE(click(in_settings("##manual_input_prediction")));
  EXPECT_FALSE(m->np_manual_prediction) << "locked while rollback is off";
  ASSERT_TRUE(click(in_settings("##lobby_input_delay")));
  ImGui::GetIO().AddInputCharactersUTF8("9");
  frames(2);
  EXPECT_EQ(m->np_input_delay, 3) << "the field is disabled until the manual box is ticked";
  key(ImGuiKey_Escape);
  ASSERT_TRUE(click(in_settings("##manual_input_delay")));
  EXPECT_TRUE(m->np_manual_delay);
  // Enter commits the typed 30, which is cut to the upper limit of 20 before it is stored and sent
  // to the host.
  type(in_settings("##lobby_input_delay"), "30");
  EXPECT_EQ(m->np_input_delay, 20);
  EXPECT_EQ(host.set_input_delay_value, 20);
  // Rollback on unlocks the prediction: 1 is stored as 2.
  host.rollback = 1;
  ASSERT_TRUE(click(in_settings("Disable Rollback")));
  EXPECT_FALSE(m->np_rollback) << "the box shows the host's setting: on, so the click turns rollback off";
  // The test plays the host and takes over the setting by hand. The box is drawn from the host's
  // value, so the next click would otherwise start from the old state.
  host.rollback = 0;
  frames(1);
  ASSERT_TRUE(click(in_settings("Disable Rollback")));
  EXPECT_TRUE(m->np_rollback);
  host.rollback = 1;
  frames(1);
  ASSERT_TRUE(click(in_settings("##manual_input_prediction")));
  EXPECT_TRUE(m->np_manual_prediction);
  type(in_settings("##lobby_input_prediction"), "1");
  EXPECT_EQ(m->np_input_prediction, 2);
  EXPECT_EQ(host.set_input_prediction_value, 2);
}

}  // namespace
