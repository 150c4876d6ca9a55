// The game's enhancement plugins, activated from a committed plan of a real package: the 16:9
// display and the map beacon's hooks, the twin-stick buttons rewrite (called by the host as it
// samples a virtual SDL gamepad, and directly for the table of cases) and the motion hook, also
// entered by interpreted guest code of ours.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/bus/memory.h"
#include "core/services.h"
#include "core/sio/sio.h"
#include "frontend/controller_map.h"
#include "frontend/host_input.h"
#include "frontend/host_mod_hooks.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "mods/mod_plugin_interface.h"
#include "tests/mods/plugin_fixture.h"
#include "tests/ramcode/guest_run.h"

using modtest::feature_block;
using modtest::feature_package;

namespace {

constexpr uint32_t kUp = 1u << 4, kRight = 1u << 5, kDown = 1u << 6, kLeft = 1u << 7;
constexpr uint32_t kL2 = 1u << 8, kR2 = 1u << 9, kL1 = 1u << 10, kR1 = 1u << 11, kCircle = 1u << 13;
constexpr uint32_t kMotion = 0x80028BD4, kBuilder = 0x80040E14, kSubmit = 0x80026A98;
constexpr uint32_t kRecord = 0x80100000;  // a movement record of the test's

// The package of both plugins; invert_vertical_look as given.
std::string activate_game_plugins(modtest::PluginRoot &root, bool invert) {
  root.add("orrery.enhancements",
           feature_package("orrery.enhancements")
               .add("feature", feature_block("widescreen", "Widescreen", true))
               .add("feature", feature_block("twin-stick", "Twin stick", true))
               .add("plugin", "feature = \"widescreen\"\nid = \"orrery.widescreen-16x9\"")
               .add("plugin", "feature = \"twin-stick\"\nid = \"orrery.twin-stick\"")
               .add("option", std::string("feature = \"twin-stick\"\nid = \"invert_vertical_look\"\nlabel = \"Invert\"\n"
                                          "type = \"boolean\"\ndefault = ") +
                                  (invert ? "\"true\"" : "\"false\"")));
  g_mod_controller_buttons_callback = nullptr;
  return root.activate();
}

ControllerPolicyQuery query(uint32_t lx, uint32_t ly, uint32_t rx, uint32_t ry, uint32_t version = 1) {
  ControllerPolicyQuery q{};
  q.size = sizeof q;
  q.version = version;
  q.default_mode = q.mode = 1;
  q.lx = lx, q.ly = ly, q.rx = rx, q.ry = ry;
  return q;
}

class GamePlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    stdout_ = activate_game_plugins(root_, false);
    ASSERT_NE(g_mod_controller_buttons_callback, nullptr);
    sticks(128, 128, 128, 128);
  }
  void TearDown() override { g_mod_controller_buttons_callback = nullptr; }

  static uint32_t buttons(const ControllerPolicyQuery &q, uint32_t word) { return g_mod_controller_buttons_callback(&q, word); }
  static void sticks(uint32_t lx, uint32_t ly, uint32_t rx, uint32_t ry) { buttons(query(lx, ly, rx, ry), 0xFFFF); }

  // The motion function entered from ra with the record's amount w; the amount it then holds.
  static int32_t motion(uint32_t ra, int32_t w) {
    psx_mod_write_word(kRecord + 8, uint32_t(w));
    uint32_t gpr[32] = {};
    gpr[5] = kRecord;
    gpr[31] = ra;
    psx_mod_function_entry(gpr, kMotion);
    return int32_t(psx_mod_read_word(kRecord + 8));
  }

  modtest::PluginRoot root_;
  std::string stdout_;
};

TEST_F(GamePlugins, TheWidescreenPluginFixesTheDisplayAt16x9) {
  EXPECT_EQ(stdout_, "ferrule: mod selected fixed display aspect 16:9\n");
  EXPECT_EQ(g_video_aspect_num, 16);
  EXPECT_EQ(g_video_aspect_den, 9);
}

// Stick bytes past the dead zone of 16 count, with m(v) = floor(8 (|v - 128| - 16) / 7): an
// amount of 128 read back gives m itself, and the strafe direction shows as L1 or R1.
TEST_F(GamePlugins, TheDeadZoneAndTheMagnitude) {
  const struct {
    uint32_t v;
    uint32_t pressed;  // by lx: L1, R1 or none
    int32_t m;
  } cases[] = {{144, 0, 0}, {145, kR1, 1}, {112, 0, 0}, {111, kL1, 1}, {0, kL1, 128}, {255, kR1, 126}, {200, kR1, 64}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.v);
    const uint32_t word = buttons(query(c.v, 128, 128, 128), 0xFFFF);
    EXPECT_EQ(~word & (kL1 | kR1), c.pressed);
    EXPECT_EQ(motion(0x80036FE4, 128), c.m);
  }
}

TEST_F(GamePlugins, TheButtonsRewrite) {
  const struct {
    const char *what;
    uint32_t lx, ly, rx, ry, in, out;
  } cases[] = {
      {"sticks centred, every button held: only the shoulders released", 128, 128, 128, 128, 0x0000, kL2 | kR2 | kL1 | kR1},
      {"lx and rx at 0: L1 and Left, Right released though held", 0, 128, 0, 128, 0xFFFF & ~kRight, 0xFFFF & ~kL1 & ~kLeft},
      {"rx at 255 with lx centred: Right, and a held Left stays", 128, 128, 255, 128, 0xFFFF & ~kLeft,
       0xFFFF & ~kLeft & ~kRight},
      {"R2 presses Circle and is released", 128, 128, 128, 128, 0xFFFF & ~kR2, 0xFFFF & ~kCircle},
      {"L2 does nothing at all", 128, 128, 128, 128, 0xFFFF & ~kL2, 0xFFFF},
      {"ly at 0 presses Up", 128, 0, 128, 128, 0xFFFF, 0xFFFF & ~kUp},
      {"ly at 255 presses Down", 128, 255, 128, 128, 0xFFFF, 0xFFFF & ~kDown},
      {"ry is not a button", 128, 128, 128, 0, 0xFFFF, 0xFFFF},
      {"bits above 15 are kept", 128, 128, 128, 128, 0x1234FFFF, 0x1234FFFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(buttons(query(c.lx, c.ly, c.rx, c.ry), c.in), c.out);
  }
}

TEST_F(GamePlugins, AnotherRecordVersionIsLeftAlone) {
  sticks(200, 128, 128, 128);
  EXPECT_EQ(buttons(query(0, 0, 0, 0, 2), 0x1234), 0x1234u);
  EXPECT_EQ(g_mod_controller_buttons_callback(nullptr, 0x1234), 0x1234u);
  EXPECT_EQ(motion(0x80036FE4, -1000), -500) << "the sticks kept their last values";
}

TEST_F(GamePlugins, TheMotionHookScalesByTheCallSitesStick) {
  sticks(200, 60, 255, 128);  // m: lx 64, ly 59, rx 126
  EXPECT_EQ(motion(0x80036FE4, -1000), -500);
  EXPECT_EQ(motion(0x80036DBC, 1000), 984);    // 1000 * 126 / 128 = 984.4
  EXPECT_EQ(motion(0x80037204, -1000), -460);  // -460.9 toward zero
  EXPECT_EQ(motion(0x80037218, 1000), 460);
  EXPECT_EQ(motion(0x80036000, -1000), -1000) << "another call site";
  sticks(128, 128, 128, 128);
  EXPECT_EQ(motion(0x80036FE4, -1000), 0) << "a centred stick stops the motion";
  // The full 32-bit range, computed without overflow.
  sticks(0, 128, 128, 128);
  EXPECT_EQ(motion(0x80036FE4, INT32_MIN), INT32_MIN);
  EXPECT_EQ(motion(0x80036FE4, INT32_MAX), INT32_MAX);
  sticks(255, 128, 128, 128);
  EXPECT_EQ(motion(0x80036FE4, INT32_MIN), -2113929216);  // -2^31 * 126 / 128
}

TEST_F(GamePlugins, TheStrafeSiteAlsoSetsTheVerticalLook) {
  const uint32_t kLook = 0x800B6284;
  const struct {
    bool invert;
    uint32_t ry;
    uint32_t look;
  } cases[] = {{false, 0, 0xFF80}, {false, 255, 126}, {false, 130, 0}, {true, 0, 128}, {true, 255, 0xFF82}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.ry << (c.invert ? " inverted" : ""));
    modtest::PluginRoot root;
    activate_game_plugins(root, c.invert);
    sticks(0, 128, 128, c.ry);
    psx_mod_write_half(kLook, 0x5555);
    EXPECT_EQ(motion(0x80036FF8, 640), 640);
    EXPECT_EQ(psx_mod_read_half(kLook), c.look);
  }
}

// ---- the map beacon --------------------------------------------------------------------------------

constexpr uint32_t kBeacon = 0x80120050;  // buffer 1 at 0x80120000, two packets of 40 bytes built

void place_beacon(uint32_t at, const int16_t (&x)[4], int16_t y) {
  for (uint32_t i = 0; i < 4; ++i) {
    psx_mod_write_half(at + 8 + 8 * i, uint16_t(x[i]));
    psx_mod_write_half(at + 10 + 8 * i, uint16_t(y));
  }
}

std::string beacon_text(uint32_t at) {
  std::string t;
  for (uint32_t i = 0; i < 4; ++i)
    t += std::to_string(int16_t(psx_mod_read_half(at + 8 + 8 * i))) + "," +
         std::to_string(int16_t(psx_mod_read_half(at + 10 + 8 * i))) + " ";
  return t;
}

void enter(uint32_t pc, uint32_t ra, uint32_t a1 = 0) {
  uint32_t gpr[32] = {};
  gpr[5] = a1;
  gpr[31] = ra;
  psx_mod_function_entry(gpr, pc);
}

class MapBeacon : public GamePlugins {
 protected:
  void SetUp() override {
    GamePlugins::SetUp();
    psx_mod_write_word(0x800B95DC, 1);           // the buffer being filled
    psx_mod_write_word(0x800B9658, 2);           // packets built in it
    psx_mod_write_word(0x800BD6E4 + 4, 0x80120000);
    place_beacon(kBeacon, {100, 120, 100, 120}, 50);
  }
};

// dX = 87 (x2 - x0) - 71 (x1 - x0) = -1420, shiftX = -R(-1420 / 930) = 2, centre 110: each x
// becomes 110 + R(3 (x + 2 - 110) / 4), the y values stay.
TEST_F(MapBeacon, TheBuiltBeaconIsSqueezedAroundItsCentreWhenSubmitted) {
  enter(kBuilder, 0x80040B8C);
  enter(kSubmit, 0x80012345, kBeacon);
  EXPECT_EQ(beacon_text(kBeacon), "104,50 119,50 104,50 119,50 ");
  // Submitted again from an unlisted site it is no longer pending: left alone.
  place_beacon(kBeacon, {100, 120, 100, 120}, 50);
  enter(kSubmit, 0x80012345, kBeacon);
  EXPECT_EQ(beacon_text(kBeacon), "100,50 120,50 100,50 120,50 ");
}

TEST_F(MapBeacon, TheVerticalShift) {
  // y0 = 0, y1 = 0, y2 = 20: dY = 1740, shiftY = -R(1.87) = -2.
  psx_mod_write_half(kBeacon + 10 + 16, 20);
  psx_mod_write_half(kBeacon + 10, 0);
  psx_mod_write_half(kBeacon + 18, 0);
  enter(kBuilder, 0x8003DDCC);
  enter(kSubmit, 0x80012345, kBeacon);
  EXPECT_EQ(beacon_text(kBeacon), "104,-2 119,-2 104,18 119,48 ");
}

TEST_F(MapBeacon, ABuilderFromAnotherSiteClearsThePendingBeacon) {
  enter(kBuilder, 0x80040B8C);
  enter(kBuilder, 0x80041000);
  enter(kSubmit, 0x80012345, kBeacon);
  EXPECT_EQ(beacon_text(kBeacon), "100,50 120,50 100,50 120,50 ") << "no longer pending";
  for (const uint32_t site : {0x80040C7Cu, 0x8003DEBCu}) {
    SCOPED_TRACE(site);
    place_beacon(kBeacon, {100, 120, 100, 120}, 50);
    enter(kSubmit, site, kBeacon);
    EXPECT_EQ(beacon_text(kBeacon), "104,50 119,50 104,50 119,50 ") << "the listed submit sites always squeeze";
  }
}

// ---- the host samples a virtual gamepad -------------------------------------------------------

TEST_F(GamePlugins, TheHostSamplingAVirtualPadHandsItsSticksToTheRewrite) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "ferrule twin-stick pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick *joy = SDL_OpenJoystick(id);
  ASSERT_NE(joy, nullptr) << SDL_GetError();
  testsupport::TempDir dir;
  load_input_config(dir.file("ferrule").c_str());  // the default map, written beside a program there
  sio_init();
  host_input_apply_settings(1, "gamepad", -1, -1, 1, 0);
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  refresh_player_devices();

  const auto sample = [&](int16_t lx, int16_t rx, bool r2) {
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFTX, lx);
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_RIGHTX, rx);
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, r2 ? 32767 : -32768);
    SDL_UpdateJoysticks();
    sample_pad_into_sio();
    return uint32_t(sio_get_pad_buttons_slot(0));
  };
  EXPECT_EQ(sample(-32768, 32767, false), 0xFFFF & ~kL1 & ~kRight) << "left stick left, right stick right";
  EXPECT_EQ(motion(0x80036FE4, -1000), -1000) << "lx 0: full deflection";
  EXPECT_EQ(sample(0, 0, true), 0xFFFF & ~kCircle) << "R2 held";
  EXPECT_EQ(motion(0x80036FE4, -1000), 0) << "lx centred";

  host_input_apply_settings(1, "none", -1, -1, 1, 0);
  close_player();
  SDL_CloseJoystick(joy);
  SDL_DetachVirtualJoystick(id);
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

// ---- interpreted guest code ----------------------------------------------------------------------

// Translated code of the game calls the movement function, code in RAM, from the strafe site and
// from one the plugin does not know: the dispatcher enters it through the interpreter, whose entry
// hook hands the registers to the motion hook, and it returns to its caller.
TEST_F(GamePlugins, InterpretedGuestCodeEnteringTheMotionFunctionIsScaled) {
  const guestrun::Image im = guestrun::load_image(MOD_MOTION_EXE, MOD_MOTION_SYM);
  ASSERT_FALSE(im.body.empty());
  ASSERT_EQ(im.sym.at("motion"), kMotion);
  sticks(200, 128, 128, 128);  // m(lx) = 64
  psx_services.psx_mod_function_entry = psx_mod_function_entry;  // as the product's services
  guestrun::reset_machine();
  guestrun::place(im);
  g_text_image_lo = im.t_addr & PSX_RAM_MASK;
  g_overlay_region_floor = 0x180000u;
  dirty_ram_mark_executable_range(im.t_addr & PSX_RAM_MASK, im.t_size);
  CPUState cpu = guestrun::bus_cpu();
  cpu.cop0[PSX_COP0_SR] = 0x00400000u;
  const struct {
    const char *record;
    uint32_t ra;
    int32_t amount;
  } calls[] = {{"strafe_record", 0x80036FE4, -500}, {"other_record", 0x80036000, -1000}};
  for (const auto &c : calls) {
    SCOPED_TRACE(c.record);
    cpu.gpr[5] = im.sym.at(c.record);
    cpu.gpr[31] = c.ra;
    EXPECT_EQ(guestrun::run_interpreted(cpu, kMotion, 1000), c.ra) << "back at the caller";
    EXPECT_EQ(int32_t(cpu.gpr[2]), c.amount) << "what the function loaded";
    EXPECT_EQ(int32_t(psx_mod_read_word(im.sym.at(c.record) + 8)), c.amount);
  }
  psx_services = psx_services_default;
}

}  // namespace
