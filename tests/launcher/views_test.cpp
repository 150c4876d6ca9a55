// The launcher views' rules that need no window: the tooltip of a disabled PLAY, what PLAY does
// with the BIOS gate, ROM patching and the mod provider's commit, the setup job message's colour
// rule, and the shared widgets' placement inside a bare ImGui frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_views.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// A model that PLAY may start: a sized game file, a verified disc, no BIOS choice, no job.
void launchable(LauncherModel &m) {
  // Sets the fields that the tooltip and PLAY look at to values that allow a launch. The tests
  // call it first and then spoil what they want to see refused.
  m.rom_set = true;
  std::strcpy(m.rom_path, "/games/a.cue");
  // The size label doubles as a sign of a usable file: "--" there counts as no game file.
  std::strcpy(m.rom_size_label, "1.00 MB (8 Mbit)");
  // Verdict 1 is the verified disc; 0 and 3 each hold PLAY back with "Select a verified Disc
  // first".
  m.disc_verdict.verdict = 1;
  m.bios_select_offered = false;
  m.job_running = false;
}

TEST(PlayTooltip, TheFirstReasonThatApplies) {
  // The reasons are tried in a fixed order and the first that applies is shown: the BIOS, then the
  // game file, then the disc's verdict, then a running job. The noun in the text comes from the
  // model.
  struct Case {
    const char *name;
    void (*setup)(LauncherModel &);
    const char *want;
  } cases[] = {
      {"unverified BIOS before all else",
       [](LauncherModel &m) {
         // Both reasons apply in this case, a missing file and an unverified BIOS, which is what
         // shows that the BIOS comes first.
         m.rom_set = false;
         m.bios_select_offered = true;
         m.bios_verified = false;
       },
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"no game file", [](LauncherModel &m) { m.rom_set = false; }, "Select a valid Disc first"},
      {"a file of no size", [](LauncherModel &m) { std::strcpy(m.rom_size_label, "--"); }, "Select a valid Disc first"},
      {"verdict 3 with a good BIOS",
       [](LauncherModel &m) {
         // The BIOS must be offered and verified, or its text would hide the one about the disc.
         m.bios_select_offered = true;
         m.bios_verified = true;
         m.disc_verdict.verdict = 3;
       },
       "Select a verified Disc first"},
      {"verdict 0", [](LauncherModel &m) { m.disc_verdict.verdict = 0; }, "Select a verified Disc first"},
      {"a job", [](LauncherModel &m) { m.job_running = true; }, "Wait for the current setup job to finish"},
      {"a null noun reads ROM",
       [](LauncherModel &m) {
         m.media_noun = nullptr;
         m.rom_set = false;
       },
       "Select a valid ROM first"},
      {"verdict 3 on a cartridge profile is no disc reason",
       [](LauncherModel &m) {
         // The verdict belongs to discs. On a cartridge profile verdict 3 is passed over, and the
         // general text with the model's noun remains.
         m.profile = &kSystemProfileGba;
         m.media_noun = "Cartridge";
         m.disc_verdict.verdict = 3;
       },
       "Select a valid Cartridge first"},
  };
  for (const Case &c : cases) {
    launcher_test::Model t;
    // The order matters: setup has to come second, or launchable() would undo the fault it sets.
    launchable(t.m);
    c.setup(t.m);
    char buf[256];
    play_disabled_text(&t.m, buf, sizeof buf);
    EXPECT_STREQ(buf, c.want) << c.name;
  }
}

// Counts the calls of commit(). Its address also serves as the provider's context, so the callback
// can check that the context comes through unchanged. The provider takes plain functions that
// cannot capture, so these values are globals and each case sets them again.
int g_commits;
std::string g_committed;
int g_commit_result;
const char *g_error;
// Stands in for the mod provider's commit: notes the call and the disc path, then answers with the
// result chosen by the case, where 0 means failure. A null path is noted as an empty string, since
// a std::string must not be built from null.
int commit(void *ctx, const char *disc) {
  EXPECT_EQ(ctx, &g_commits);
  ++g_commits;
  g_committed = disc ? disc : "";
  return g_commit_result;
}
// May return null or an empty text on purpose; both make PLAY use its own message.
const char *error(void *) { return g_error; }

TEST(PlayPressed, BiosPromptRomPatchAndTheModCommit) {
  {
    // A blocked BIOS opens only its prompt: no commit, no exit.
    launcher_test::Model t;
    launchable(t.m);
    t.m.bios_select_offered = true;
    t.m.bios_verified = false;
    std::strcpy(t.m.settings.bios_path, "/bios/x.bin");
    // Makes sure the BIOS is what blocks the launch, so that the prompt checked below has the
    // right cause.
    ASSERT_TRUE(launcher_model_bios_blocks_play(&t.m));
    ASSERT_FALSE(launcher_model_can_launch(&t.m));
    play_pressed(&t.m);
    EXPECT_TRUE(t.m.bios_play_prompt_open);
    // The exit code stays 0 while the launcher remains open; a PLAY that goes through sets it to
    // 1.
    EXPECT_EQ(t.m.exit_code, 0);
  }
  // The three flags say which parts of the provider exist. Only a commit that is called and
  // returns 0 keeps the launcher open. Its status is the provider's reason, or a general sentence
  // when that is empty, null or cannot be asked for.
  struct Case {
    const char *name;
    bool provider, with_commit, with_error;
    int result;
    const char *error;
    int want_exit;
    const char *want_status;
  } cases[] = {
      {"no provider", false, false, false, 0, nullptr, 1, ""},
      {"a provider without commit", true, false, true, 0, "x", 1, ""},
      {"a commit that succeeds", true, true, true, 1, "ignored", 1, ""},
      {"a failing commit with its reason", true, true, true, 0, "Disk full.", 0, "Disk full."},
      {"a failing commit, empty reason", true, true, true, 0, "", 0, "The mod operation failed."},
      {"a failing commit, null reason", true, true, true, 0, nullptr, 0, "The mod operation failed."},
      {"a failing commit, no error slot", true, true, false, 0, nullptr, 0, "The mod operation failed."},
  };
  for (const Case &c : cases) {
    launcher_test::Model t;
    launchable(t.m);
    // Value initialisation leaves the callbacks null, so a case without commit or error really has
    // an empty slot.
    LatticeLauncherCModProvider mp{};
    mp.context = &g_commits;
    if (c.with_commit) mp.commit = commit;
    if (c.with_error) mp.error = error;
    t.m.mod_provider = c.provider ? &mp : nullptr;
    g_commits = 0;
    g_commit_result = c.result;
    g_error = c.error;
    play_pressed(&t.m);
    EXPECT_EQ(t.m.exit_code, c.want_exit) << c.name;
    EXPECT_STREQ(t.m.mod_status, c.want_status) << c.name;
    // One call when there is a provider with a commit, none otherwise; a failed commit is not
    // tried again.
    EXPECT_EQ(g_commits, c.with_commit && c.provider ? 1 : 0) << c.name;
    if (g_commits) {
      // The commit is handed the path of the chosen game file.
      EXPECT_EQ(g_committed, "/games/a.cue") << c.name;
    }
  }
  {
    // Patching on and its preparation failing: the Mods view shows why; nothing is committed.
    launcher_test::Model t;
    launchable(t.m);
    t.m.rom_patch_offered = true;
    t.m.settings.rom_patch_enabled = 1;
    // The patching switch alone says nothing about a file, so a path is set as well and PLAY has a
    // patch to prepare.
    std::strcpy(t.m.settings.rom_patch_path, "/p/fix.ips");
    play_pressed(&t.m);
    EXPECT_EQ(t.m.exit_code, 0);
    EXPECT_EQ(t.m.view, 4);
  }
}

TEST(SetupProgress, WarningMessages) {
  // WARNING counts in capitals and at the start, so "A WARNING later" and "warning: lower case" do
  // not warn. DO NOT in capitals also counts later in the message. "Do not close the window" warns
  // while a bare "Do not" does not, and a null message is allowed.
  struct Case {
    const char *message;
    bool warns;
  } cases[] = {
      {"WARNING: low disk space", true}, {"Copying. DO NOT unplug.", true}, {"Do not close the window", true},
      {"A WARNING later", false},        {"warning: lower case", false},    {"Do not", false},
      {"", false},                       {nullptr, false},
  };
  for (const Case &c : cases) EXPECT_EQ(setup_message_warns(c.message), c.warns) << (c.message ? c.message : "null");
}

// ---- widgets in a bare ImGui frame ------------------------------------------------------------------

struct Frame : ::testing::Test {
  // SetUp leaves a frame and a window open, so a test body can submit widgets directly and read
  // back the last item's rectangle. TearDown closes them in reverse order before it destroys the
  // context.
  ImGuiContext *ctx = nullptr;
  void SetUp() override {
    ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.Fonts->AddFontDefault();
    // Lets NewFrame run without a font atlas built by a renderer.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx);
  }
};

TEST_F(Frame, AFittedImageKeepsItsBoxWhenTheTextureIsMissing) {
  // The picture is scaled by the smaller of the two ratios and centred in avail. For 200 x 100 in
  // a 100 x 100 box that is 0.5, giving 100 x 50 at (300 - 100) / 2 = 100. For 100 x 200 it gives
  // 50 x 100 at 125. An offset that would be negative, as (80 - 100) / 2, becomes 0.
  struct Case {
    LauncherTexture tex;
    float box_w, box_h, avail;
    float want_x, want_w, want_h;  // the item's offset from the start and size
  } cases[] = {
      {{0, 0, 0}, 100, 50, 300, 100, 100, 50},     // missing: centred empty box
      {{0, 0, 0}, 100, 50, 80, 0, 100, 50},        // missing, no room to centre: the box at the start
      {{7, 64, 0}, 100, 50, 300, 100, 100, 50},    // no height: drawn width is the box, empty box
      {{7, 200, 100}, 100, 100, 300, 100, 100, 50},  // width-limited: 100 x 50 centred
      {{7, 100, 200}, 100, 100, 300, 125, 50, 100},  // height-limited: 50 x 100 centred
  };
  for (const Case &c : cases) {
    // Read afresh for each case, as the expected offset counts from where the item starts.
    const float x0 = ImGui::GetCursorPosX();
    image_fit_centered(c.tex, c.box_w, c.box_h, c.avail);
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The item's rectangle is in screen coordinates and the cursor in window coordinates, so the
    // window's position is taken off first.
    EXPECT_FLOAT_EQ(r.Min.x - ImGui::GetWindowPos().x - x0, c.want_x) << c.tex.id << " " << c.avail;
    EXPECT_FLOAT_EQ(r.GetWidth(), c.want_w) << c.tex.id << " " << c.avail;
    EXPECT_FLOAT_EQ(r.GetHeight(), c.want_h) << c.tex.id << " " << c.avail;
  }
}

TEST_F(Frame, ElideLeftKeepsTheEndThatFits) {
  char buf[64];
  elide_left("short", 1000, buf, sizeof buf);
  EXPECT_STREQ(buf, "short");
  const float ell = ImGui::CalcTextSize("\xE2\x80\xA6").x;
  // Measured from the expected result, so the limit is right for any font and a text of exactly
  // this width must fit.
  const float tail = ImGui::CalcTextSize("\xE2\x80\xA6" "path").x;
  elide_left("/a/long/path", tail, buf, sizeof buf);
  EXPECT_STREQ(buf, "\xE2\x80\xA6path");
  // Not even the last character fits beside the ellipsis.
  elide_left("/a/long/path", ell + 0.5f, buf, sizeof buf);
  EXPECT_STREQ(buf, "\xE2\x80\xA6");
  // The ellipsis is kept even where there is no room at all, so the result can be wider than the
  // limit but is not empty.
  elide_left("abc", 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "\xE2\x80\xA6");
}

TEST_F(Frame, StepperPlacesMinusValueAndPlus) {
  int change = 0;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The stepper reports a click through the last argument and does not alter the value itself,
  // which is passed as a plain number.
  stepper("vol", 80, "%", &change);
  // The "+" is the last item: after the 32-wide "-", 6, the 58-wide slot and 6.
  EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().x - start.x, 32 + 6 + 58 + 6);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 32);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 30);
  EXPECT_EQ(change, 0) << "nothing clicked";
}

}  // namespace

namespace {

TEST(Dashboard, MemoryCardsPerRow) {
  // The column count is the whole part of (w + gap) / (300 + gap), at least 1 and at most the
  // number of cards. For 607 that is 615 / 308, just under 2, so one column. Two columns stretch
  // to fill the row, but a single column stays at 300 even in a width of 700, and shrinks only
  // when the row is narrower than that.
  struct Case {
    float w;
    int count;
    float want_w;
    int want_cols;
  } cases[] = {
      {550, 2, 300, 1},  // (550 + 8) / 308 = 1: stacked, each 300 wide
      {607, 2, 300, 1},  // one pixel short of two cards and the gap
      {608, 2, 300, 2},  // (608 + 8) / 308 = 2
      {900, 2, 446, 2},  // two share the row to its end: (900 - 8) / 2
      {250, 2, 250, 1},  // narrower than a card: the card takes the width
      {700, 1, 300, 1},  // one card at most
  };
  for (const Case &c : cases) {
    float w = 0;
    int cols = 0;
    memcard_layout(c.w, 8, c.count, &w, &cols);
    EXPECT_FLOAT_EQ(w, c.want_w) << c.w;
    EXPECT_EQ(cols, c.want_cols) << c.w;
  }
}

// Takes the place of a profile's card look-up and reports each card as known.
int32_t says_yes(LauncherModel *, int32_t) { return 1; }

TEST(Dashboard, ACardShowsOnlyTheSavesItIsKnownToHold) {
  launcher_test::Model t;
  // Each set bit marks a block in use: three on the first card, one on the second. The masks stay
  // the same below; what changes is whether they may be shown.
  t.m.card_block_mask[0] = 0x7;
  t.m.card_block_mask[1] = 0x1;
  EXPECT_EQ(memcard_shown_mask(&t.m, 0), 0) << "neither inspected nor created: empty, 0 / 15";
  EXPECT_EQ(memcard_shown_mask(&t.m, 1), 0);
  t.m.card_inspected[0] = true;
  EXPECT_EQ(memcard_shown_mask(&t.m, 0), 0x7);
  t.m.card_created[1] = true;
  EXPECT_EQ(memcard_shown_mask(&t.m, 1), 0) << "a card made in this run is blank";
  // Works on a copy, because the profile behind the pointer is shared and must keep its own
  // look-up.
  LauncherSystemProfile with_info = *t.m.profile;
  with_info.memcard_info_fn = says_yes;
  t.m.profile = &with_info;
  // A card created in this run shows as blank, so the flag is cleared to leave the look-up as the
  // one thing vouching for the card.
  t.m.card_created[1] = false;
  EXPECT_EQ(memcard_shown_mask(&t.m, 1), 0x1) << "the profile's own look-up";
}

TEST(Dashboard, VerdictHeadlines) {
  // Without a file the verdict is ignored, so even a leftover 1 reads "No disc selected". A
  // verdict outside the known range, such as 7, is treated like 0. The failed verdict gives -1 in
  // place of a theme colour.
  struct Case {
    bool file;
    int verdict;
    const char *text;
    int colour;
    const LauncherTexture *icon;
  } cases[] = {
      {false, 1, "No disc selected", kColTextDim, &g_verdict_none},
      {true, 0, "Disc not recognized", kColWarn, &g_verdict_none},
      {true, 1, "Disc verified", kColOk, &g_verdict_ok},
      {true, 2, "Disc verified (warnings)", kColWarn, &g_verdict_warn},
      {true, 3, "Disc verification failed", -1, &g_verdict_bad},
      {true, 7, "Disc not recognized", kColWarn, &g_verdict_none},
  };
  for (const Case &c : cases) {
    launcher_test::Model t;
    t.m.rom_set = c.file;
    t.m.disc_verdict.verdict = c.verdict;
    // -2 is not among the expected values, so a colour that was left unset would be noticed.
    int colour = -2;
    const LauncherTexture *icon = nullptr;
    EXPECT_STREQ(verdict_headline(&t.m, &colour, &icon), c.text) << c.verdict;
    EXPECT_EQ(colour, c.colour) << c.verdict;
    EXPECT_EQ(icon, c.icon) << c.verdict;
  }
}

TEST(Dashboard, SerialTick) {
  // The tick needs a serial and a verdict of 1 or 2. With verdict 3 the serial is not confirmed,
  // even when the disc was identified, and an empty serial gets no tick whatever the verdict.
  struct Case {
    const char *what, *serial;
    int32_t identified, verdict;
    bool ok;
  } cases[] = {
      {"verified", "SLUS-12345", 1, 1, true},
      {"CRC warning", "SLUS-12345", 1, 2, true},
      {"the expected serial, missing from the disc", "SLUS-00000", 1, 3, false},
      {"another game's serial", "SLUS-99999", 1, 3, false},
      {"no ISO 9660 volume to confirm it", "SCES-00001", 0, 3, false},
      {"no serial", "", 1, 1, false},
  };
  for (const Case &c : cases) {
    LatticeLauncherCDiscVerify v{};
    // Bounded by the field's size and ended with a zero, so a longer serial would be cut and not
    // overrun the record.
    std::snprintf(v.serial, sizeof v.serial, "%s", c.serial);
    v.identified = c.identified;
    v.verdict = c.verdict;
    EXPECT_EQ(verdict_serial_ok(v), c.ok) << c.what;
  }
}

TEST(Dashboard, AvailabilityTests) {
  launcher_test::Model t;  // psx: two memory cards
  EXPECT_EQ(avail_save(&t.m), 1);
  t.m.profile = &kSystemProfileGba;  // a cartridge save only with SRAM
  EXPECT_EQ(avail_save(&t.m), 0);
  t.m.has_sram = true;
  EXPECT_EQ(avail_save(&t.m), 1);
  // With no profile there is nothing to offer, even though has_sram is still set from the step
  // before.
  t.m.profile = nullptr;
  EXPECT_EQ(avail_save(&t.m), 0);
  launcher_test::Model p;
  // The multitap matters only above two players: with it off at most two are visible, with it on
  // as many as the game allows, up to 8. A maximum of 12 therefore shows 8.
  p.m.max_players = 2;
  EXPECT_EQ(avail_input(&p.m), 0) << "no multitap for two players";
  p.m.max_players = 4;
  EXPECT_EQ(avail_input(&p.m), 1);
  EXPECT_EQ(launcher_model_visible_player_count(&p.m), 2) << "multitap off";
  p.m.settings.multitap = 1;
  EXPECT_EQ(launcher_model_visible_player_count(&p.m), 4);
  p.m.max_players = 12;
  EXPECT_EQ(launcher_model_visible_player_count(&p.m), 8);
  p.m.profile = &kSystemProfileGba;
  EXPECT_EQ(avail_input(&p.m), 0) << "psx only";
  p.m.max_players = 0;
  // At least one player is visible, for a game that states 0 as well as for a null model.
  EXPECT_EQ(launcher_model_visible_player_count(&p.m), 1);
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

}  // namespace

namespace {

TEST(SettingsView, HotkeyColumnsAndThePresetOrder) {
  // The result stays between 1 and 3, however narrow or wide the view is. The step to two columns
  // lies exactly at 560, as 559 still gives one.
  struct Case {
    float w;
    int cols;
  } cases[] = {{900, 3}, {300, 1}, {560, 2}, {559, 1}, {100, 1}, {2000, 3}};
  for (const Case &c : cases) EXPECT_EQ(hotkey_columns(c.w), c.cols) << c.w;
  // Labels that differ only in case are included on purpose: a comparison that ignored case would
  // put "CRT" and "crt" side by side.
  std::vector<std::string> labels = {"crt/lottes.glslp", "CRT", "crt", "CRT/scan.glsl", "Bloom.glsl", "bloom"};
  std::stable_sort(labels.begin(), labels.end(), shader_label_less);
  const std::vector<std::string> want = {"Bloom.glsl", "CRT", "CRT/scan.glsl", "bloom", "crt", "crt/lottes.glslp"};
  EXPECT_EQ(labels, want) << "byte order: a prefix first, every upper-case start before lower case";
}

TEST(SettingsView, WhichColumnPanelsFitTheirContent) {
  launcher_test::Model t;
  LauncherModel &m = t.m;
  // The three things that can make the audio panel tall are all taken away, so that the single
  // device added below decides alone.
  m.spu_hq_offered = false;
  m.language_count = 0;
  m.audio_device_count = 0;
  EXPECT_FALSE(settings_audio_tall(&m));
  m.audio_device_count = 1;
  EXPECT_TRUE(settings_audio_tall(&m));
  LauncherModel bare{};
  EXPECT_FALSE(settings_video_tall(&bare));
  bare.display_layout_count = 1;
  EXPECT_TRUE(settings_video_tall(&bare));
  // Takes the layout back, so the next expectation rests on the HD pack alone.
  bare.display_layout_count = 0;
  bare.hdpack_offered = true;
  EXPECT_TRUE(settings_video_tall(&bare));
}

TEST(Multitap, ToggleKeepsTheSelectedPlayerVisible) {
  launcher_test::Model t;
  t.m.max_players = 5;
  t.m.settings.multitap = 0;
  launcher_model_toggle_multitap(&t.m);
  EXPECT_EQ(launcher_model_multitap_enabled(&t.m), 1);
  // Indexes count from 0, so this is the fifth player, visible only while the multitap is on.
  t.m.selected_player = 4;
  // Switching off leaves players 0 and 1 visible. The selection is moved to 1 in the same step, or
  // it would point at a player who is no longer shown.
  launcher_model_toggle_multitap(&t.m);
  EXPECT_EQ(launcher_model_multitap_enabled(&t.m), 0);
  EXPECT_EQ(t.m.selected_player, 1) << "the last of the two visible players";
  t.m.max_players = 2;
  // The toggle does nothing when the game has no more than two players.
  launcher_model_toggle_multitap(&t.m);
  EXPECT_EQ(t.m.settings.multitap, 0) << "two players: no multitap";
  t.m.max_players = 3;
  t.m.analog_allowed = false;
  // With analog_allowed false the policy decides: 2 withholds the multitap's analog option, while
  // 1 below makes it available.
  t.m.analog_policy = 2;
  EXPECT_EQ(launcher_model_multitap_analog_available(&t.m), 0) << "analog forbidden";
  t.m.analog_policy = 1;
  EXPECT_EQ(launcher_model_multitap_analog_available(&t.m), 1);
  launcher_model_toggle_multitap_analog(&t.m);
  EXPECT_EQ(launcher_model_multitap_analog_enabled(&t.m), 1);
}

}  // namespace

namespace {

TEST(ControllerPanel, CardsPerRow) {
  // The count is the whole part of (w + 16) / 316, at least 1 and at most the number of players,
  // and the cards then share the width left by the gaps. Two players at 1100 get (1100 - 16) / 2 =
  // 542 each. A width of 250 gives 0 by the division, raised to one card of 250.
  struct Case {
    float w;
    int players, per_row;
    float card_w;
  } cases[] = {
      {1100, 8, 3, 356},  // trunc(1116 / 316) = 3, (1100 - 32) / 3
      {1100, 2, 2, 542},  // no more per row than players
      {250, 8, 1, 250},
      {0.5f, 1, 1, 0.5f},  // a card narrower than a pixel takes the width
  };
  for (const Case &c : cases) {
    int per_row = 0;
    float w = 0;
    controller_cards(c.w, 16, c.players, &per_row, &w);
    EXPECT_EQ(per_row, c.per_row) << c.w;
    EXPECT_FLOAT_EQ(w, c.card_w) << c.w;
  }
}

// Fills one entry of the global pad list, zeroing it first so nothing of an earlier test remains.
// It does not touch g_pad_count, which the caller has to set.
void pad(int i, uint32_t id, const char *name, const char *guid) {
  g_pads[i] = LauncherGamepadInfo{};
  g_pads[i].id = id;
  std::snprintf(g_pads[i].name, sizeof g_pads[i].name, "%s", name);
  std::snprintf(g_pads[i].guid, sizeof g_pads[i].guid, "%s", guid);
}

TEST(ControllerPanel, SourceListWithoutDuplicatesAndWhoHoldsWhich) {
  launcher_test::Model t;  // psx
  LauncherModel &m = t.m;
  // Player 1 keeps a pad that is unplugged now; two pads are connected, one of them twice.
  m.settings.input_source[0] = 2;
  std::strcpy(m.settings.gamepad_guid[0], "guid-old");
  std::strcpy(m.gamepad_name[0], "Old Pad");
  m.gamepad_id[0] = 41;
  pad(0, 7, "Gamepad", "guid-a");
  pad(1, 8, "Stick", "guid-b");
  pad(2, 9, "Stick again", "guid-b");
  g_pad_count = 3;
  SourceEntry e[32];
  // The player's own saved pad comes first even when it is unplugged. The connected pads follow in
  // their order, each GUID once, so the third pad, with the same GUID as the second, is dropped.
  const int n = player_source_entries(&m, 0, e, 32);
  // Three entries are read below, so a shorter list must end the test here.
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(e[0].guid, "guid-old");
  EXPECT_STREQ(e[0].name, "Old Pad");
  EXPECT_FALSE(e[0].connected) << "listed \"(disconnected)\", still choosable";
  EXPECT_EQ(e[0].id, 41u);
  EXPECT_STREQ(e[1].name, "Controller") << "\"Gamepad\" reads Controller";
  EXPECT_TRUE(e[1].connected);
  EXPECT_STREQ(e[2].name, "Stick") << "the first pad of a GUID";
  EXPECT_EQ(player_source_entries(&m, 1, e, 32), 2) << "player 2's own source is not a gamepad";
  // The last argument is the array's capacity, and the result counts the entries written, not
  // those that would have fitted a larger array.
  EXPECT_EQ(player_source_entries(&m, 0, e, 1), 1) << "capped";
  // Player 1 holds guid-old: disabled for player 2 while player 1 is visible.
  EXPECT_TRUE(source_taken(&m, 1, "guid-old"));
  EXPECT_FALSE(source_taken(&m, 0, "guid-old")) << "one's own pad";
  EXPECT_FALSE(source_taken(&m, 1, "guid-a"));
  // Player 4 claims guid-a as well. The claim counts for others only while player 4 is visible, so
  // the multitap switch alone turns the answer below.
  m.settings.input_source[3] = 2;
  std::strcpy(m.settings.gamepad_guid[3], "guid-a");
  m.max_players = 4;
  m.settings.multitap = 0;
  EXPECT_FALSE(source_taken(&m, 1, "guid-a")) << "player 4 is not visible without the multitap";
  m.settings.multitap = 1;
  EXPECT_TRUE(source_taken(&m, 1, "guid-a"));
  // With no pads and no gamepad source of his own, player 2 has an empty list. It also leaves the
  // global count at 0 for later tests.
  g_pad_count = 0;
  EXPECT_EQ(player_source_entries(&m, 1, e, 32), 0) << "\"(no gamepad connected)\"";
}

}  // namespace

namespace {

TEST(SetupProgress, AClosedModalOpensAgainCentredAnd480Wide) {
  ImGuiContext *ctx = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  // The centring is worked out from this width: (1100 - 480) / 2 = 310.
  io.DisplaySize = ImVec2(1100, 880);
  io.Fonts->AddFontDefault();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  launcher_test::Model t;
  t.m.job_running = true;
  t.m.job_progress = -1;
  const LauncherTheme *theme = launcher_theme_for_system("psx");
  ImGuiWindow *popup = nullptr;
  // The first two frames open the modal and let it settle, the third closes it from outside, and
  // the fourth shows whether it came back.
  for (int frame = 0; frame < 4; ++frame) {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::Begin("host");
    // Level 0 closes the whole popup stack, and false leaves the focus alone. It runs before the
    // modal is drawn, so the draw call in the same frame already finds it closed while the job
    // still runs.
    if (frame == 2) ImGui::ClosePopupToLevel(0, false);  // closed from outside: opened again
    draw_setup_progress_modal(&t.m, *theme);
    // Looked up by its title. The record survives the closing, so Active, and not the pointer,
    // tells whether it is open.
    popup = ImGui::FindWindowByName("Setup progress");
    ImGui::End();
    ImGui::EndFrame();
  }
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->Active);
  EXPECT_FLOAT_EQ(popup->Size.x, 480);
  EXPECT_FLOAT_EQ(popup->Pos.x, (1100 - 480) / 2.0f) << "centred";
  // Comes after the checks, since the window that popup points to belongs to the context and is
  // freed with it.
  ImGui::DestroyContext(ctx);
}

}  // namespace
