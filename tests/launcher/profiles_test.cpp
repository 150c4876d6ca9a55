// Console profiles: the records, the choice by console name and the bindable button count.
#include <gtest/gtest.h>

#include <string>

#include "launcher_fixture.h"

using namespace launcher_test;

// Checks how a console name and five host flags select a system profile, and what that profile
// then decides: the player limit, the bindable button count and the stored pad modes. The choice
// itself is tested on a bare, zeroed game info, while the tests of its effects build a Model from
// settings and game info and read the result back from it. Profiles are compared by address, so a
// test passes on the very record expected and not on one with equal contents.
TEST(LauncherProfiles, ChoiceByNameAndFallback) {
  struct Case {
    const char *name;
    bool bios_choice;  // one of the five flags of a PlayStation-like host
    const LauncherSystemProfile *want;
  };
  // Names match whole and without regard to ASCII case, so "GAME BOY", "GAME BOY COLOR" and "game
  // boy advance" reach three different records although one begins the others. "GAME BOYS" matches
  // none and, with its flag off, ends at the SNES record.
  const Case cases[] = {
      {"PLAYSTATION", false, &kSystemProfilePsx},
      {"playstation", false, &kSystemProfilePsx},
      {"PlayStation", false, &kSystemProfilePsx},
      {"PLAYSTATION 2", true, &kSystemProfilePsx},    // no whole match: the flags decide
      {"PLAYSTATION 2", false, &kSystemProfileSnes},
      {nullptr, true, &kSystemProfilePsx},
      {"", false, &kSystemProfileSnes},
      {"Super Nintendo", true, &kSystemProfileSnes},  // a match wins over the flags
      {"nintendo 64", false, &kSystemProfileN64},
      {"Genesis", false, &kSystemProfileGenesis},
      {"SEGA GENESIS", false, &kSystemProfileGenesis},
      {"game boy advance", false, &kSystemProfileGba},
      {"NINTENDO", false, &kSystemProfileNes},
      {"nintendo entertainment system", false, &kSystemProfileNes},
      {"GAME BOY COLOR", false, &kSystemProfileGbc},
      {"GAME BOY", false, &kSystemProfileGb},
      {"Nintendo DS", false, &kSystemProfileNds},
      {"MASTER SYSTEM", false, &kSystemProfile_smsgg},
      {"virtual boy", false, &kSystemProfile_vb},
      {"GAME BOYS", false, &kSystemProfileSnes},
      {"PLAYSTATIÖN", true, &kSystemProfilePsx},  // only A..Z fold: no match, then the flags
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Zeroing leaves the other four flags off, so bios_choice alone separates the two "PLAYSTATION
    // 2" rows.
    LatticeLauncherCGameInfo g{};
    g.system_name = c.name;
    g.bios_choice = c.bios_choice;
    EXPECT_EQ(launcher_profile_choose(&g), c.want);
  }
  // A null game info offers neither name nor flags and gets the same SNES fallback.
  EXPECT_EQ(launcher_profile_choose(nullptr), &kSystemProfileSnes);

  // Each of the five flags alone makes a nameless host a PlayStation.
  for (int flag = 0; flag < 5; ++flag) {
    // A fresh record each pass keeps the flag set in the pass before from deciding this one.
    LatticeLauncherCGameInfo g{};
    int32_t *flags[] = {&g.input_source_choice, &g.window_width_choice, &g.renderer_choice,
                        &g.supersampling_choice, &g.bios_choice};
    *flags[flag] = 1;
    EXPECT_EQ(launcher_profile_choose(&g), &kSystemProfilePsx) << flag;
  }
}

TEST(LauncherProfiles, PlayerLimit) {
  struct Case {
    const char *name;
    int host_players, want;
  };
  // A host count above the profile's limit is cut to it: 8 on the N64 record, limit 4, gives 4.
  // Zero gives 2 on the PlayStation, neither its limit of 8 nor the minimum, while -3 is raised to
  // 1.
  const Case cases[] = {{"GAME BOY", 8, 1}, {"PLAYSTATION", 8, 8}, {"PLAYSTATION", 0, 2},
                        {"NINTENDO 64", 8, 4}, {"NINTENDO 64", -3, 1}, {"SUPER NINTENDO", 5, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.host_players));
    LatticeLauncherCGameInfo g = product_info();
    g.system_name = c.name;
    g.max_players = c.host_players;
    Model t(valid_settings(), g);
    EXPECT_EQ(t.m.max_players, c.want);
  }
  // The netplay seat count is taken before the profile's limit.
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "GAME BOY";
  g.max_players = 8;
  Model t(valid_settings(), g);
  // The first row above shows the same host count of 8 cut to 1 for players, but the seats keep
  // the full 8.
  EXPECT_EQ(t.m.np_host_max_players, 8);
}

TEST(LauncherProfiles, PlayStationRecord) {
  const LauncherSystemProfile &p = kSystemProfilePsx;
  EXPECT_STREQ(p.id, "psx");
  EXPECT_STREQ(p.name, "PLAYSTATION");
  EXPECT_EQ(p.button_count, 24);
  EXPECT_EQ(p.buttons, kPsxPadButtons);
  const char *names[24] = {"Up",         "Down",         "Left",         "Right",         "Triangle",   "Circle",
                           "Cross",      "Square",       "L1",           "L2",            "R1",         "R2",
                           "L3",         "R3",           "Start",        "Select",        "L-Stick Up", "L-Stick Down",
                           "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left",
                           "R-Stick Right"};
  for (int i = 0; i < 24; ++i) {
    EXPECT_STREQ(kPsxPadButtons[i].name, names[i]);
    // Each entry's index equals its place in the table, so reordering the table without
    // renumbering fails here.
    EXPECT_EQ(kPsxPadButtons[i].index, i);
  }
  // Bits 0, 4, 7, 8, 9 and 15 are set, which makes 0x8391.
  EXPECT_EQ(p.hotkey_mask, (1 << 0) | (1 << 4) | (1 << 7) | (1 << 8) | (1 << 9) | (1 << 15));
  EXPECT_EQ(p.disc_based, 1);
  EXPECT_EQ(p.memcard_slots, 2);
  EXPECT_EQ(p.key_slots, 2);
  EXPECT_EQ(p.pad_modes, nullptr);
  EXPECT_STREQ(p.dashboard_panels[2], "save");
  // Three panels, then a null entry that ends the list.
  EXPECT_EQ(p.dashboard_panels[3], nullptr);
  EXPECT_STREQ(p.settings_panels[4], "hotkeys");
  // every image the product boots
  EXPECT_STREQ(p.file_description, "PlayStation disc (.cue .bin .img .iso .chd .car)");
  // One pattern for each of the six extensions in the description above, so the two must change
  // together.
  EXPECT_EQ(p.file_pattern_count, 6);

  // Only the PlayStation record is disc based; every record has the one controller panel.
  const LauncherSystemProfile *all[] = {&kSystemProfilePsx,   &kSystemProfileSnes, &kSystemProfileN64,
                                        &kSystemProfileGenesis, &kSystemProfileGba,  &kSystemProfileNes,
                                        &kSystemProfileGbc,   &kSystemProfileGb,   &kSystemProfileNds,
                                        &kSystemProfile_smsgg, &kSystemProfile_vb};
  // Both arrays run parallel to all[]: index 2 is the N64 record, with 4 players and 18 buttons. A
  // record inserted in one place must be inserted in all three, and the loop bound raised.
  const int limits[] = {8, 2, 4, 2, 1, 2, 1, 1, 1, 2, 2};
  const int buttons[] = {24, 12, 18, 12, 10, 8, 8, 8, 12, 12, 12};
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(all[i]->id);
    EXPECT_EQ(all[i]->disc_based, i == 0 ? 1 : 0);
    EXPECT_EQ(all[i]->max_players, limits[i]);
    EXPECT_EQ(all[i]->button_count, buttons[i]);
    EXPECT_STREQ(all[i]->controller_panels[0], "controller_config");
    EXPECT_EQ(all[i]->controller_panels[1], nullptr);
    EXPECT_EQ(all[i]->memcard_count, all[i]->memcard_slots);
  }
  EXPECT_EQ(kSystemProfileGb.screen_kind_count, 7);
  // 1013 is 1023 less 2 and 8: the low ten bits, as many as this record has buttons, with bits 1
  // and 3 clear.
  EXPECT_EQ(kSystemProfileGba.hotkey_mask, 1013);
}

TEST(LauncherProfiles, ActiveButtonCount) {
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SEGA GENESIS";
  Model t(valid_settings(), g);
  // The counts below hold for the Genesis record only, so a wrong profile stops the test here.
  ASSERT_EQ(t.m.profile, &kSystemProfileGenesis);
  struct Case {
    int mode, want;
  };
  for (const Case c : {Case{0, 8}, Case{1, 12}, Case{7, 12}}) {
    // Written after the model is built, so the correction of unknown modes at initialisation does
    // not touch the 7. The count must cope with it and gives the full 12; only mode 0 gives 8.
    t.s().pad_mode[1] = c.mode;
    EXPECT_EQ(launcher_model_active_button_count(&t.m, 1), c.want) << c.mode;
    EXPECT_EQ(launcher_model_active_button_count(&t.m, 5), c.want) << c.mode;  // port 5 reads port 1
  }
  Model psx;
  EXPECT_EQ(launcher_model_active_button_count(&psx.m, 0), 24);
  // Without a profile, or without a model at all, the count falls back to 12 instead of the 24
  // just read.
  psx.m.profile = nullptr;
  EXPECT_EQ(launcher_model_active_button_count(&psx.m, 0), 12);
  EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 12);
}

TEST(LauncherProfiles, GenesisPadModesAtInitialisation) {
  // A stored mode the Genesis list does not know becomes the first entry's mode.
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SEGA GENESIS";
  LatticeLauncherCSettings s = valid_settings();
  s.pad_mode[0] = 7;
  // Mode 1 is in the Genesis list and must survive, which shows that the correction works port by
  // port and does not reset both.
  s.pad_mode[1] = 1;
  Model t(s, g);
  EXPECT_EQ(t.s().pad_mode[0], 0);
  EXPECT_EQ(t.s().pad_mode[1], 1);
}
