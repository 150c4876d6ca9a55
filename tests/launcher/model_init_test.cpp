// Model initialisation, commit, views and Restore Defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "launcher_fixture.h"

using namespace launcher_test;

namespace {

struct InitCase {
  const char *what;
  // Changes a fresh pair of valid settings and game information before the model is initialised;
  // `check` then looks at the finished model.
  std::function<void(LatticeLauncherCSettings &, LatticeLauncherCGameInfo &)> setup;
  std::function<void(const LauncherModel &)> check;
};

// The fourth entry has no path. A case sets `disc_count` to 4 to include it or to 3 to leave it
// out.
const LatticeLauncherCDiscEntry kThreeDiscs[] = {
    {1, "Disc 1", "/d/1.cue"}, {2, "Disc 2", "/d/2.cue"}, {3, "Disc 3", "/d/3.cue"}, {4, "Disc 4", ""}};

}  // namespace

TEST(LauncherModelInit, BringsEverySettingIntoItsRange) {
  // A value the launcher offers stays as it is, and one outside the offer is replaced: a rewind
  // depth of 150 stays while 75 becomes 50. Each case changes just the fields it is about, so the
  // other settings cannot be the cause of a failure.
  const InitCase cases[] = {
      {"rewind interval 12 stays", [](auto &s, auto &) { s.rewind_interval = 12; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_interval, 12); }},
      {"rewind interval 30, offered by the cycle, stays", [](auto &s, auto &) { s.rewind_interval = 30; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_interval, 30); }},
      {"rewind interval 7 becomes 15", [](auto &s, auto &) { s.rewind_interval = 7; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
      {"rewind depth 75 becomes 50", [](auto &s, auto &) { s.rewind_depth = 75; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
      {"rewind depth 150 stays", [](auto &s, auto &) { s.rewind_depth = 150; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_depth, 150); }},
      {"width 1024 with window sizes offered becomes 960", [](auto &s, auto &) { s.window_width = 1024; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 960); }},
      {"width 1024 without the offer stays",
       [](auto &s, auto &g) {
         // The same width as in the case before. With the choice turned off it is not brought to
         // an offered size, so 1024 survives.
         s.window_width = 1024;
         g.window_width_choice = 0;
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 1024); }},
      {"interpolation 100 fps becomes 0",
       [](auto &s, auto &g) {
         s.frame_interpolation_fps = 100;
         g.frame_interpolation_choice = 1;
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.frame_interpolation_fps, 0); }},
      {"interpolation 165 fps stays",
       [](auto &s, auto &g) {
         s.frame_interpolation_fps = 165;
         g.frame_interpolation_choice = 1;
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.frame_interpolation_fps, 165); }},
      {"dead zone 27 becomes 25 for players 1 and 2",
       [](auto &s, auto &) {
         // Player 1's value decides for both: 27 becomes 25, and player 2 gets 25 too although 90
         // was set. In the next case 80 becomes 50 for both in the same way.
         s.deadzone_pct[0] = 27;
         s.deadzone_pct[1] = 90;
       },
       [](const LauncherModel &m) {
         EXPECT_EQ(m.settings.deadzone_pct[0], 25);
         EXPECT_EQ(m.settings.deadzone_pct[1], 25);
       }},
      {"dead zone 80 becomes 50", [](auto &s, auto &) { s.deadzone_pct[0] = 80; },
       [](const LauncherModel &m) {
         EXPECT_EQ(m.settings.deadzone_pct[0], 50);
         EXPECT_EQ(m.settings.deadzone_pct[1], 50);
       }},
      {"renderer 7 becomes the OpenGL label's index", [](auto &s, auto &) { s.renderer = 7; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.renderer, 1); }},
      {"renderer 2 within the labels stays", [](auto &s, auto &) { s.renderer = 2; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.renderer, 2); }},
      {"aspect flags 2 (16:9 only), index 2 becomes 1",
       [](auto &s, auto &g) {
         // With 16:9 as the only extra aspect the indices end at 1, so 2 is brought down to it.
         s.aspect_index = 2;
         g.view_mode_options = 2;
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.aspect_index, 1); }},
      {"aspect flags 4 (21:9 only), index 1 becomes 0",
       [](auto &s, auto &g) {
         // With 21:9 alone, index 1 is not on offer and falls back to 0, while index 2 remains
         // usable, as the next case shows.
         s.aspect_index = 1;
         g.view_mode_options = 4;
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.aspect_index, 0); }},
      {"aspect flags 4, index 5 is capped at 2",
       [](auto &s, auto &g) {
         // The cap comes first: 5 becomes 2, which flag 4 offers, so it is not sent back to 0.
         s.aspect_index = 5;
         g.view_mode_options = 4;
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.aspect_index, 2); }},
      {"disc 5 against three discs selects slot 2",
       [](auto &s, auto &g) {
         // Disc numbers start at 1 and slots at 0. Number 5 is beyond the roster, so the last slot
         // with a path, 2, is taken.
         s.selected_disc = 5;
         g.discs = kThreeDiscs;
         g.disc_count = 4;
       },
       [](const LauncherModel &m) {
         EXPECT_EQ(m.disc_count, 3);  // the fourth entry has no default path
         EXPECT_EQ(m.disc_selected, 2);
       }},
      {"disc 0 against three discs selects slot 0",
       [](auto &s, auto &g) {
         // Number 0 lies below the first disc and would give slot -1, which is the value for no
         // roster; it is brought up to slot 0.
         s.selected_disc = 0;
         g.discs = kThreeDiscs;
         g.disc_count = 3;
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.disc_selected, 0); }},
      {"no roster selects none", [](auto &s, auto &) { s.selected_disc = 2; },
       [](const LauncherModel &m) { EXPECT_EQ(m.disc_selected, -1); }},
      {"a disabled memory card stays disabled",
       [](auto &s, auto &) {
         s.memcard_enabled[0] = 0;
         s.memcard_enabled[1] = 1;
       },
       [](const LauncherModel &m) {
         EXPECT_EQ(m.settings.memcard_enabled[0], 0);
         EXPECT_EQ(m.settings.memcard_enabled[1], 1);
       }},
      {"supersampling 9 is clamped to 4", [](auto &s, auto &) { s.supersampling = 9; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.supersampling, 4); }},
      {"vsync 0 becomes on", [](auto &s, auto &) { s.vsync = 0; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.vsync, 1); }},
      {"fmv filter 0 becomes 4", [](auto &s, auto &) { s.fmv_filter = 0; },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.fmv_filter, 4); }},
      {"a keyboard player goes digital with analog allowed",
       [](auto &s, auto &) { s.input_source[2] = 1; },
       [](const LauncherModel &m) {
         // The keyboard's port is forced to 2, while its neighbour keeps 1, so the change applies
         // to that port alone.
         EXPECT_EQ(m.settings.pad_mode[2], 2);
         EXPECT_EQ(m.settings.pad_mode[3], 1);
       }},
      {"without analog allowed every port takes the policy",
       [](auto &s, auto &g) {
         // The port's own mode of 1 is overridden. The policy 7 is first clamped to 2, and that is
         // what the port receives.
         s.pad_mode[4] = 1;
         g.pad_mode_choice = 0;
         g.default_pad_mode = 7;  // clamped to 2
       },
       [](const LauncherModel &m) { EXPECT_EQ(m.settings.pad_mode[4], 2); }},
      {"rom patch fields are emptied",
       [](auto &s, auto &) {
         s.rom_patch_enabled = 1;
         std::strcpy(s.rom_patch_path, "/p.ips");
         std::strcpy(s.rom_patch_crc, "12345678");
       },
       [](const LauncherModel &m) {
         EXPECT_EQ(m.settings.rom_patch_enabled, 0);
         EXPECT_STREQ(m.settings.rom_patch_path, "");
         EXPECT_STREQ(m.settings.rom_patch_crc, "");
       }},
      {"12 players are clamped to 8",
       [](auto &, auto &g) { g.max_players = 12; },
       [](const LauncherModel &m) {
         EXPECT_EQ(m.max_players, 8);
         EXPECT_EQ(m.np_host_max_players, 8);
       }},
  };
  for (const InitCase &c : cases) {
    // All cases share one loop, so the trace is what names the failing one.
    SCOPED_TRACE(c.what);
    LatticeLauncherCSettings s = valid_settings();
    LatticeLauncherCGameInfo g = product_info();
    c.setup(s, g);
    // Building the model runs the initialisation, so setup has to be finished by this point.
    Model t(s, g);
    c.check(t.m);
  }
}

TEST(LauncherModelInit, WithoutGameInformation) {
  LatticeLauncherCSettings s = valid_settings();
  // A usable speed elsewhere, set here to show that missing game information gives a range of 0 to
  // 0 and turns it into 0.
  s.ff_speed = 4;
  LauncherModel m;
  std::memset(&m, 0x5A, sizeof m);  // initialisation zeroes whatever was there
  launcher_model_init(&m, &s, nullptr, nullptr);
  EXPECT_STREQ(m.title, "Unknown Game");
  EXPECT_STREQ(m.subtitle, "");
  EXPECT_STREQ(m.media_noun, "ROM");
  EXPECT_EQ(m.profile, &kSystemProfileSnes);
  EXPECT_EQ(m.max_players, 2);
  EXPECT_EQ(m.settings.ff_speed, 0);  // both limits are 0
  EXPECT_EQ(m.view, 0);
  EXPECT_FALSE(m.capture_armed);
  EXPECT_EQ(m.job_progress, -1.0f);
  EXPECT_STREQ(m.key_labels[0][0], "Up");
  EXPECT_STREQ(m.key_labels[0][11], "RShift");
  // Player 2 starts without keys, while player 1 has defaults for the twelve buttons of this
  // profile.
  EXPECT_STREQ(m.key_labels[1][0], "(unbound)");

  // A host without a title or a media noun gets the same texts.
  LatticeLauncherCGameInfo g = product_info();
  // Each null text is replaced on its own even though the rest of the game information is present.
  g.title = nullptr;
  g.media_noun = nullptr;
  Model t(s, g);
  EXPECT_STREQ(t.m.title, "Unknown Game");
  EXPECT_STREQ(t.m.subtitle, "");
  EXPECT_STREQ(t.m.media_noun, "ROM");
  EXPECT_STREQ(t.m.key_labels[0][12], "(unbound)");  // the PlayStation's 24 buttons
  EXPECT_STREQ(t.m.np_port, "7777");
  EXPECT_EQ(t.m.np_selected_lobby, -1);

  launcher_model_init(nullptr, &s, &g, nullptr);  // a null model is ignored
}

TEST(LauncherModelInit, FastForwardRange) {
  struct Case {
    int min, max, speed, want;
  };
  // A lower limit of 0 below an upper of 8 counts as 2, so speed 0 becomes 2. With limits 3 and 1
  // the lower one wins and 9 becomes 3. Otherwise the speed is clamped: 12 to 8 and 3 to 4.
  const Case cases[] = {{0, 8, 0, 2}, {3, 1, 9, 3}, {2, 8, 5, 5}, {2, 8, 12, 8}, {4, 8, 3, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.speed);
    LatticeLauncherCSettings s = valid_settings();
    s.ff_speed = c.speed;
    LatticeLauncherCGameInfo g = product_info();
    g.fast_forward_min = c.min;
    g.fast_forward_max = c.max;
    Model t(s, g);
    EXPECT_EQ(t.s().ff_speed, c.want);
  }
}

TEST(LauncherModelCommit, CopiesEveryByteAndIgnoresNull) {
  LatticeLauncherCSettings s = valid_settings();
  s.reserved0 = 0x5A5AA5A5;
  s.shell_flag = 0x13572468;
  // Filled with a non-zero pattern, so the zeros expected later can come only from the launcher.
  std::memset(s.netplay_config, 0x77, sizeof s.netplay_config);
  Model t(s, product_info());
  LatticeLauncherCSettings out;
  // The pattern in the target makes a byte that commit leaves out show up, where a zeroed target
  // might hide it.
  std::memset(&out, 0xEE, sizeof out);
  launcher_model_commit(&t.m, &out);
  EXPECT_EQ(out.reserved0, 0x5A5AA5A5);  // carried through initialisation unchanged
  EXPECT_EQ(out.shell_flag, 0x13572468);
  EXPECT_EQ(out.netplay_config[0], 0);  // the launcher zeroes the netplay block
  // The last byte of the 180-byte block, so together with index 0 both ends are checked.
  EXPECT_EQ(out.netplay_config[179], 0);

  // Every byte, the padding-free record whole, including what the launcher never touches.
  std::memset(&t.m.settings, 0xA5, sizeof t.m.settings);
  launcher_model_commit(&t.m, &out);
  LatticeLauncherCSettings pattern;
  std::memset(&pattern, 0xA5, sizeof pattern);
  EXPECT_EQ(std::memcmp(&out, &pattern, sizeof out), 0);

  launcher_model_commit(&t.m, nullptr);
  // With either pointer null nothing is written: `out` must still equal the pattern from the full
  // copy.
  launcher_model_commit(nullptr, &out);
  EXPECT_EQ(std::memcmp(&out, &pattern, sizeof out), 0);
  EXPECT_EQ(sizeof(s.netplay_config), 180u);
}

TEST(LauncherModelViews, SetViewOpenConfigAndNames) {
  Model t;
  launcher_model_set_view(&t.m, 6);
  EXPECT_EQ(t.m.view, 6);
  // Views run from 0 to 6. A number outside is refused and the current view stays; it is not
  // clamped to the nearest one.
  launcher_model_set_view(&t.m, 7);
  EXPECT_EQ(t.m.view, 6);
  launcher_model_set_view(&t.m, -1);
  EXPECT_EQ(t.m.view, 6);

  launcher_model_set_view(&t.m, 3);
  // Set by hand, so the calls that follow show what a view change does to an open lobby.
  t.m.np_lobby_open = true;
  launcher_model_set_view(&t.m, 3);
  EXPECT_TRUE(t.m.np_lobby_open);  // staying in the Netplay view keeps it
  launcher_model_set_view(&t.m, 0);
  EXPECT_FALSE(t.m.np_lobby_open);

  // Unlike the view, the player is clamped: 12 becomes 7, the last of eight, and -3 becomes 0.
  launcher_model_open_config(&t.m, 12);
  EXPECT_EQ(t.m.view, 2);
  EXPECT_EQ(t.m.selected_player, 7);
  launcher_model_open_config(&t.m, -3);
  EXPECT_EQ(t.m.selected_player, 0);

  EXPECT_STREQ(launcher_view_name(0), "Dashboard");
  EXPECT_STREQ(launcher_view_name(6), "Credits");
  EXPECT_STREQ(launcher_view_name(7), "?");
  // A view of -1 arrives as the largest unsigned value and is answered like any number past the
  // end.
  EXPECT_STREQ(launcher_view_name((unsigned)-1), "?");
  // A null model gives an empty text and not a null pointer, so the result can be used as a
  // string.
  EXPECT_STREQ(launcher_model_rom_path(nullptr), "");
  launcher_model_set_view(nullptr, 1);
}

TEST(LauncherModelRestoreDefaults, TwoStepFlow) {
  // Without host defaults: nothing happens and no prompt opens.
  Model none;
  // Differs from the fixture's volume of 80, so a restore that went ahead without defaults would
  // be noticed.
  none.s().volume = 33;
  EXPECT_EQ(launcher_model_can_restore_defaults(&none.m), 0);
  launcher_model_request_restore_defaults(&none.m);
  EXPECT_FALSE(none.m.restore_confirm_open);
  // Called without a prompt on purpose: the restore itself has to refuse too, not just the request
  // for it.
  launcher_model_restore_defaults(&none.m);
  EXPECT_EQ(none.s().volume, 33);

  struct Case {
    int depth, interval, want_depth, want_interval;
  };
  // Restored defaults pass through the same ranges as initial settings: a depth of 75 becomes 50
  // and an interval of 7 becomes 15, while offered values stay.
  const Case cases[] = {{200, 30, 200, 30}, {75, 7, 50, 15}, {100, 1, 100, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.interval);
    // The game information keeps a pointer to this record. It is declared before the model and so
    // outlives it.
    LatticeLauncherCSettings d = valid_settings();
    d.volume = 55;
    d.rewind_depth = c.depth;
    d.rewind_interval = c.interval;
    LatticeLauncherCGameInfo g = product_info();
    g.default_settings = &d;
    // The model starts at volume 80 and the defaults hold 55, which tells a cancel from a restore
    // below.
    Model t(valid_settings(), g);
    EXPECT_EQ(launcher_model_can_restore_defaults(&t.m), 1);
    launcher_model_request_restore_defaults(&t.m);
    EXPECT_TRUE(t.m.restore_confirm_open);
    launcher_model_cancel_restore_defaults(&t.m);
    EXPECT_FALSE(t.m.restore_confirm_open);
    EXPECT_EQ(t.s().volume, 80);
    // The cancel closed the prompt, so the second step begins with a new request.
    launcher_model_request_restore_defaults(&t.m);
    launcher_model_restore_defaults(&t.m);
    EXPECT_FALSE(t.m.restore_confirm_open);
    EXPECT_EQ(t.s().volume, 55);
    EXPECT_EQ(t.s().rewind_depth, c.want_depth);
    EXPECT_EQ(t.s().rewind_interval, c.want_interval);
  }
}

namespace {

// The host's answers, handed to the callbacks through `user_data`. A test can change a field
// between two models and the same table then answers differently.
struct FakeNetplay {
  int in_lobby = 1, rollback = 0, delay = 1;
};
const char *fake_display_name(void *) { return "Ada"; }
// No address at all; the model has to turn the null into an empty text.
const char *fake_lobby_url(void *) { return nullptr; }
// The pointer is cast back without a check, so `user_data` has to be a FakeNetplay whenever this
// table is used.
int32_t fake_in_lobby(void *u) { return static_cast<FakeNetplay *>(u)->in_lobby; }
int32_t fake_rollback(void *u) { return static_cast<FakeNetplay *>(u)->rollback; }
int32_t fake_input_delay(void *u) { return static_cast<FakeNetplay *>(u)->delay; }

}  // namespace

TEST(LauncherModelInit, NetplayStateAndLobbyResume) {
  FakeNetplay host;
  // Zeroed first, so the slots not filled in below are null and initialisation has to do without
  // them.
  LatticeLauncherCNetplayCallbacks np{};
  np.user_data = &host;
  np.display_name = fake_display_name;
  np.lobby_url = fake_lobby_url;
  np.in_lobby = fake_in_lobby;
  np.rollback = fake_rollback;
  np.input_delay = fake_input_delay;
  LatticeLauncherCGameInfo g = product_info();
  g.netplay_enabled = 1;
  g.netplay_callbacks = &np;
  // Together with a host that reports being in a lobby, this makes the model start in the Netplay
  // view with the lobby open and the code taken as the direct address.
  g.netplay_autojoin = 1;
  g.netplay_autojoin_code = "192.168.1.9:7777";
  LatticeLauncherCSettings s = valid_settings();
  Model t(s, g);
  EXPECT_TRUE(t.m.netplay_available);
  EXPECT_STREQ(t.s().player_name, "Ada");
  EXPECT_STREQ(t.m.np_name_edit, "Ada");
  EXPECT_STREQ(t.m.np_lobby_name, "Ada's Lobby");
  EXPECT_STREQ(t.m.np_lobby_url, "");
  EXPECT_EQ(t.m.view, 3);
  EXPECT_TRUE(t.m.np_lobby_open);
  EXPECT_TRUE(t.m.np_direct);
  EXPECT_STREQ(t.m.np_direct_address, "192.168.1.9:7777");
  // The host answers 0, and in a lobby that answer is used.
  EXPECT_FALSE(t.m.np_rollback);
  EXPECT_EQ(t.m.np_input_delay, 2);  // 1 or less reads as 2

  // Not in a lobby, or netplay without its table: the dashboard.
  host.in_lobby = 0;
  Model out(s, g);
  EXPECT_EQ(out.m.view, 0);
  // The host still answers 0 here. Outside a lobby its answer is not taken over, and rollback
  // keeps its starting value of true.
  EXPECT_TRUE(out.m.np_rollback);
  // Netplay stays enabled in the game information, so the missing table alone makes it
  // unavailable, and without the callback the player name stays empty.
  g.netplay_callbacks = nullptr;
  Model no_table(s, g);
  EXPECT_FALSE(no_table.m.netplay_available);
  EXPECT_STREQ(no_table.s().player_name, "");
}
