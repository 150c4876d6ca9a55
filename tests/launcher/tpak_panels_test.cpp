// The Transfer Pak and solar sensor panels, the cartridge save and password rows and the audio
// panel's MSU-1 row, drawn in an ImGui context without a window: layout by the child windows'
// sizes, clicks and typing fed through ImGui's own activation and input queue.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_tpak.h"
#include "launcher/launcher_views.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/test_support.h"

namespace {

// One host window of the given width; draw runs inside it every frame.
struct Ui {
  // Created by the constructor and destroyed by the destructor. ImGui makes a new context current
  // only when none is, so a Ui must be gone before the next one is built.
  ImGuiContext *ctx;
  // Must be set before the first frame(): calling an empty std::function throws.
  std::function<void()> draw;
  float width;

  // Sets up what NewFrame needs when no platform or renderer backend exists: a display size, a
  // font and the texture flag. It also sets the global theme g_th, which the tests read and hand
  // to the panels.
  explicit Ui(float w = 1000) : ctx(ImGui::CreateContext()), width(w) {
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1600, 1000);
    io.Fonts->AddFontDefault();
    // With this flag ImGui rasterises glyphs on demand and leaves uploads to the renderer, so
    // NewFrame does not insist on a font atlas built beforehand.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    // Stops ImGui from reading or writing imgui.ini, so window state from an earlier run cannot
    // change the layout.
    io.IniFilename = nullptr;
    g_th = launcher_theme_for_system("n64");
    // Without padding the content region is as wide as the window: a panel in Ui(1000) has the
    // full 1000 to share out.
    ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
  }
  ~Ui() { ImGui::DestroyContext(ctx); }
  // Runs one whole frame and ends it with EndFrame, since no draw data is wanted. The windows keep
  // their size, position and Active flag afterwards, which is what the tests read.
  void frame() {
    ImGuiIO &io = ImGui::GetIO();
    // ImGui asserts a positive time step after the first frame, and there is no backend to supply
    // one.
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 900));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::EndFrame();
  }
  // A window whose name holds part ("/tpp0_" for the child "tpp0"), or null.
  static ImGuiWindow *window(const char *part) {
    // The list also holds windows that were not drawn lately, so finding one does not prove it is
    // on screen; check Active for that. The first match wins.
    for (ImGuiWindow *w : GImGui->Windows)
      if (std::strstr(w->Name, part)) return w;
    return nullptr;
  }
  // Rebuilds the ID ImGui gives an item: the label hashed with the window's ID as seed. If the
  // item sits inside PushID(int), pass that number as pushed and it is hashed in first. Items
  // nested under further IDs need another seed.
  static ImGuiID id_in(ImGuiWindow *w, const char *label, int pushed = -1) {
    ImGuiID seed = w->ID;
    if (pushed >= 0) seed = ImHashData(&pushed, sizeof pushed, seed);
    return ImHashStr(label, 0, seed);
  }
  // Presses the item on the next frame, as keyboard activation does.
  void press(ImGuiID id) {
    // The request takes effect in the next NewFrame, hence the frame that follows. If no item with
    // this ID is submitted nothing happens, which the tests use to show that a button is absent.
    ImGui::ActivateItemByID(id);
    frame();
  }
  // Starts text input in the field and types text.
  void type(ImGuiID field, const char *text) {
    ImGui::ActivateItemByID(field);
    // Must come after ActivateItemByID, which resets these flags. PreferInput asks for text
    // editing rather than a plain activation.
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    // Gives the field a frame to become active before the characters are queued; the second frame
    // then delivers them.
    frame();
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
  // Press and release get a frame each, so the key is up again at the end and a later call counts
  // as a new press.
  void enter() {
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    frame();
  }
};

// The slot count goes in through the game information the model is built from, so the tests start
// from what a host would declare.
launcher_test::Model tpak_model(int slots) {
  LatticeLauncherCGameInfo g = launcher_test::product_info();
  g.system_name = "NINTENDO 64";
  g.system_id = "n64";
  g.transfer_pak_slots = slots;
  return launcher_test::Model(launcher_test::valid_settings(), g);
}

TEST(TransferPakPanel, FourTilesShareTheWidth) {
  // Three gaps of 8 leave 1000 - 24 = 976 for four tiles, 244 each. A single tile has no gap to
  // give up and takes the full 500.
  EXPECT_FLOAT_EQ(tpak_tile_width(1000, 8, 4), 244);
  EXPECT_FLOAT_EQ(tpak_tile_width(500, 8, 1), 500);
  launcher_test::Model t = tpak_model(4);
  Ui ui(1000);
  ui.draw = [&] { panel_tpak_draw(&t.m, g_th); };
  ui.frame();
  ui.frame();
  // The widths below hold only for a gap of 8, so another theme value stops the test here instead
  // of failing at each tile.
  ASSERT_FLOAT_EQ(g_th->metrics[1], 8) << "the small gap these figures assume";
  // The slash and underscore come from ImGui's child window names (parent/label_id), so the whole
  // label is matched and not a part of a longer one.
  for (const char *part : {"/tpc0_", "/tpp0_", "/tpc3_", "/tpp3_"}) {
    ImGuiWindow *w = Ui::window(part);
    ASSERT_NE(w, nullptr) << part;
    EXPECT_FLOAT_EQ(w->Size.x, 244) << part;
  }
  // The fourth tile starts at 3 * 252 = 756 and, being 244 wide, ends exactly at 1000.
  EXPECT_FLOAT_EQ(Ui::window("/tpc3_")->Pos.x, 3 * (244 + 8)) << "side by side, the small gap between";
  // Slots count from 0, so four slots end at tpc3.
  EXPECT_EQ(Ui::window("/tpc4_"), nullptr);
}

TEST(TransferPakPanel, CartridgePictureCaptionAndTheModal) {
  launcher_test::Model t = tpak_model(2);
  // A cartridge colour is used as picture index only when the slot has a path, is verified and the
  // colour is in range. Colour 3 gives 3, while 5 falls back to picture 0, as do an unverified
  // slot and an empty path.
  struct {
    const char *path;
    bool verified;
    int colour, want;
  } pictures[] = {
      {"/gb/a.gb", true, 3, 3}, {"/gb/a.gb", true, 5, 0}, {"/gb/a.gb", false, 3, 0}, {"", true, 2, 0}, {"/gb/a.gb", true, 0, 0},
  };
  for (const auto &c : pictures) {
    std::strcpy(t.s().tpak_rom_path[1], c.path);
    t.m.tpak_verified[1] = c.verified;
    t.m.tpak_verdict[1].cart_color = c.colour;
    EXPECT_EQ(tpak_cart_index(&t.m, 1), c.want) << c.path << c.verified << c.colour;
  }

  // A path set but not verified: "Configure" on the tile; the modal offers removal.
  std::strcpy(t.s().tpak_rom_path[1], "/gb/blue.gb");
  t.m.tpak_verified[1] = false;
  Ui ui(1000);
  // The modal is drawn after the panel in the same frame, so a press on a tile has already reached
  // g_tpak_modal_slot when press() returns.
  ui.draw = [&] {
    panel_tpak_draw(&t.m, g_th);
    draw_tpak_modal(&t.m, *g_th);
  };
  // Both are globals that outlive a test; -1 stands for no request and no open slot.
  g_tpak_open_req = g_tpak_modal_slot = -1;
  ui.frame();
  ImGuiWindow *tile1 = Ui::window("/tpp1_");
  ASSERT_NE(tile1, nullptr);
  // The tile's buttons are drawn under its slot number, so 1 is hashed in before the label.
  ui.press(Ui::id_in(tile1, "Insert...", 1));
  EXPECT_EQ(g_tpak_modal_slot, -1) << "a tile with a cartridge has no Insert button";
  ui.press(Ui::id_in(tile1, "Configure", 1));
  EXPECT_EQ(g_tpak_modal_slot, 1) << "Configure opens the modal for its slot";
  ui.frame();
  ImGuiWindow *modal = Ui::window("Transfer Pak");
  ASSERT_NE(modal, nullptr);
  EXPECT_TRUE(modal->Active);
  EXPECT_FLOAT_EQ(modal->Size.x, 440);
  ui.press(Ui::id_in(modal, "Remove cartridge"));
  EXPECT_STREQ(t.s().tpak_rom_path[1], "");
  EXPECT_EQ(t.s().tpak_enabled[1], 0);
  ui.frame();
  ui.press(Ui::id_in(modal, "Done"));
  ui.frame();
  // ImGui keeps the window's record after the popup closes, so Active has to be tested and not a
  // null pointer.
  EXPECT_FALSE(Ui::window("Transfer Pak")->Active) << "Done closes it";
  // A slot beyond the panel's closes the modal as it opens.
  g_tpak_open_req = 3;
  ui.frame();
  ui.frame();
  EXPECT_FALSE(Ui::window("Transfer Pak")->Active);
}

TEST(TransferPakPanel, CaptionAndTrainerLine) {
  launcher_test::Model t = tpak_model(1);
  // The verdict's texts count only once the slot is verified; before that the caption is the file
  // name from the path. The trainer line hangs on the name: without an ID it ends after the name,
  // but an ID without a name gives "No save data". The escaped bytes are a middle dot in UTF-8.
  struct {
    bool verified;
    const char *title, *name, *id;
    const char *caption, *trainer;
  } cases[] = {
      {false, "POCKET RED", "ASH", "1234", "red.gb", "No save data"},
      {true, "POCKET RED", "ASH", "1234", "POCKET RED", "Trainer ASH  \xC2\xB7  ID 1234"},
      {true, "POCKET RED", "ASH", "", "POCKET RED", "Trainer ASH"},
      {true, "", "", "1234", "red.gb", "No save data"},
  };
  for (const auto &c : cases) {
    std::strcpy(t.s().tpak_rom_path[0], "/gb/red.gb");
    t.m.tpak_verified[0] = c.verified;
    std::strcpy(t.m.tpak_verdict[0].title, c.title);
    std::strcpy(t.m.tpak_verdict[0].trainer_name, c.name);
    std::strcpy(t.m.tpak_verdict[0].trainer_id, c.id);
    char line[160];
    EXPECT_STREQ(tpak_caption(&t.m, 0), c.caption);
    tpak_trainer_line(&t.m, 0, line, sizeof line);
    EXPECT_STREQ(line, c.trainer) << c.verified << c.name << c.id;
  }
}

TEST(SolarPanel, EnterCommitsThePostalCode) {
  launcher_test::Model t;
  t.m.solar_offered = true;
  t.s().solar_full_sun = 0;
  EXPECT_EQ(solar_full_sun_shown(&t.m), 900) << "0 shows 900";
  t.s().solar_full_sun = 450;
  EXPECT_EQ(solar_full_sun_shown(&t.m), 450);
  Ui ui(600);
  ui.draw = [&] { panel_solar_draw(&t.m, g_th); };
  ui.frame();
  ImGuiWindow *solar = Ui::window("/solar_");
  ASSERT_NE(solar, nullptr);
  // Switches the row to editing first, so that the text field exists when type() activates it.
  ui.press(Ui::id_in(solar, "Edit"));
  ui.type(Ui::id_in(solar, "##solarzip"), " 90210 ");
  EXPECT_STREQ(t.s().solar_zip, "") << "typing alone stores nothing";
  ui.enter();
  EXPECT_STREQ(t.s().solar_zip, "90210") << "Enter saves, trimmed";
  // Cancel leaves the stored code.
  ui.press(Ui::id_in(solar, "Edit"));
  ui.type(Ui::id_in(solar, "##solarzip"), "777");
  ui.press(Ui::id_in(solar, "Cancel"));
  EXPECT_STREQ(t.s().solar_zip, "90210");
  // The country's own buttons.
  ui.press(Ui::id_in(solar, "Edit##cc"));
  ui.type(Ui::id_in(solar, "##solarcc"), "gb");
  ui.press(Ui::id_in(solar, "Save##cc"));
  EXPECT_STREQ(t.s().solar_country, "gb");
  // Fixed: the level slider replaces the live rows.
  ui.press(Ui::id_in(solar, "Fixed"));
  EXPECT_EQ(t.s().solar_source, 1);
  // The escaped bytes are a tick, and it is part of the label, so the ticked button has a
  // different ID from the plain one. With source 1 no "Live" carries the tick and this press hits
  // nothing.
  ui.press(Ui::id_in(solar, "Live \xE2\x9C\x93"));
  EXPECT_EQ(t.s().solar_source, 1) << "while fixed the tick is on Fixed";
  ui.press(Ui::id_in(solar, "Live"));
  EXPECT_EQ(t.s().solar_source, 0);
}

// ---- the cartridge save and password rows, the MSU-1 row ----------------------------------------------

TEST(SaveRow, PasswordEditAndTheSaveButtons) {
  testsupport::TempDir dir;
  // The model is given bare pointers into these two strings, so they must stay alive and unchanged
  // as long as it is used.
  const std::string pw = dir.file("password.txt"), save = dir.file("game.srm");
  launcher_test::Model t;
  t.m.password_path = pw.c_str();
  t.m.has_sram = true;
  t.m.sram_path = save.c_str();
  Ui ui(700);
  ImGuiWindow *host = nullptr;
  ui.draw = [&] {
    // The row is drawn straight into the host window and not into a child, so the item IDs need
    // the host's own ID. It is null until the first frame has run.
    host = ImGui::GetCurrentWindow();
    draw_save_row(&t.m, *g_th);
  };
  ui.frame();
  ui.press(Ui::id_in(host, "Edit"));
  ui.type(Ui::id_in(host, "##pwedit"), "LEVEL7");
  ui.press(Ui::id_in(host, "Save"));
  // The file gets a closing newline, the model's copy of the text does not.
  EXPECT_EQ(testsupport::read_text(pw), "LEVEL7\n");
  EXPECT_STREQ(t.m.password_text, "LEVEL7");

  // No save yet: Clear is disabled; with one, Clear backs it up and deletes it.
  ui.press(Ui::id_in(host, "Clear"));
  testsupport::write_text(save, "SRAM");
  // Root may read a file whatever its mode, so an unreadable save can only be staged for an
  // ordinary user.
  if (geteuid() != 0) {
    chmod(save.c_str(), 0);
    // The file changed outside the launcher; one frame is drawn before the press so that the row
    // can take in the new state.
    ui.frame();
    ui.press(Ui::id_in(host, "Clear"));
    // The mode must be restored before the test itself can read the file back.
    chmod(save.c_str(), 0644);
    EXPECT_EQ(testsupport::read_text(save), "SRAM") << "an unreadable save reads as none: Clear disabled";
  }
  ui.frame();
  ui.press(Ui::id_in(host, "Clear"));
  struct stat st;
  EXPECT_NE(stat(save.c_str(), &st), 0);
  // The backup's name is the full save name with .bak added, game.srm.bak, and it holds the old
  // content.
  EXPECT_EQ(testsupport::read_text(save + ".bak"), "SRAM");
}

TEST(SaveRow, ANameTooWideKeepsItsStart) {
  Ui ui(700);
  // The draw function must not be empty, even where nothing is to be drawn.
  ui.draw = [] {};
  ui.frame();
  // Leaves a frame open by hand, because CalcTextSize needs the font that NewFrame makes current.
  // The EndFrame at the end closes it.
  ImGui::NewFrame();
  char buf[64];
  const float ell = ImGui::CalcTextSize("\xE2\x80\xA6").x;
  elide_right("game.srm", 1000, buf, sizeof buf);
  EXPECT_STREQ(buf, "game.srm");
  // The limit is measured from the expected result, so the test does not depend on the font's
  // widths. It also shows that a text exactly as wide as the limit still fits.
  elide_right("game.srm", ImGui::CalcTextSize("gam\xE2\x80\xA6").x, buf, sizeof buf);
  EXPECT_STREQ(buf, "gam\xE2\x80\xA6");
  // Half a pixel beyond the ellipsis has no room for a letter, so the ellipsis stands alone.
  elide_right("game.srm", ell + 0.5f, buf, sizeof buf);
  EXPECT_STREQ(buf, "\xE2\x80\xA6");
  ImGui::EndFrame();
}

TEST(AudioPanel, Msu1RowSwitchesTheMusic) {
  launcher_test::Model t;
  t.m.msu1_offered = true;
  t.m.msu1_data = "Put the .pcm tracks beside the game.";
  Ui ui(600);
  ImGuiWindow *host = nullptr;
  ui.draw = [&] {
    host = ImGui::GetCurrentWindow();
    draw_msu1_row(&t.m, *g_th);
  };
  ui.frame();
  // The visible label is also the checkbox's ID. It does not change with the state, so the same
  // press works for on and off.
  ui.press(Ui::id_in(host, "Enable MSU-1 music"));
  EXPECT_EQ(t.s().msu1_enabled, 1);
  ui.press(Ui::id_in(host, "Enable MSU-1 music"));
  EXPECT_EQ(t.s().msu1_enabled, 0);
}

}  // namespace
