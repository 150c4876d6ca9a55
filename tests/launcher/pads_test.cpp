// The launcher's gamepads with SDL's virtual joysticks: slots, the rest test on sticks and
// triggers, unplugging, the gyroscope on and off, nameless pads and a short record array.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_platform.h"

namespace {

// Feeds SDL virtual joysticks to the launcher's gamepad polling and checks what it reports and
// which devices it holds open. plug() returns an index into ids and joys, which grow together and
// keep their entries after unplug(), so indices stay valid. axis() and button() change a device,
// poll() makes the launcher match its slots to the devices present, and the id in a record, SDL's
// own joystick id, is what the rest and mask queries take.
struct Pads : ::testing::Test {
  std::vector<SDL_JoystickID> ids;
  std::vector<SDL_Joystick *> joys;
  void SetUp() override {
    // Lets joystick input through although the test has no focused window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
  }
  void TearDown() override {
    // The launcher closes its gamepads first, while their devices are still attached and the
    // subsystem is up.
    launcher_input_shutdown();
    for (size_t i = 0; i < ids.size(); ++i) unplug(i);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
  }
  // A virtual gamepad with every button and axis, and a gyroscope when asked.
  size_t plug(const char *name, bool gyro = false) {
    SDL_VirtualJoystickDesc desc;
    // Zeroes the struct and records its size for SDL, so it comes before the other fields are set;
    // without a gyroscope the sensor count stays 0.
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    // With the full counts, SDL's gamepad axis and button values serve directly as joystick
    // indices in axis() and button().
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    static const SDL_VirtualJoystickSensorDesc kGyro = {SDL_SENSOR_GYRO, 100.0f};
    if (gyro) {
      desc.nsensors = 1;
      desc.sensors = &kGyro;
    }
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    // EXPECT, because a gtest ASSERT can't be used in a function that returns a value.
    EXPECT_NE(id, 0u) << SDL_GetError();
    ids.push_back(id);
    joys.push_back(SDL_OpenJoystick(id));
    return ids.size() - 1;
  }
  // Id 0 is never a valid joystick, so it marks an entry as gone and TearDown can call this again
  // for pads a test has already removed.
  void unplug(size_t i) {
    if (!ids[i]) return;
    if (joys[i]) SDL_CloseJoystick(joys[i]);
    SDL_DetachVirtualJoystick(ids[i]);
    ids[i] = 0;
    joys[i] = nullptr;
  }
  // Setting a virtual axis only stores the value; the update applies it, and without it a query
  // would still see the old state.
  void axis(size_t i, SDL_GamepadAxis a, int16_t v) {
    SDL_SetJoystickVirtualAxis(joys[i], a, v);
    SDL_UpdateJoysticks();
  }
  void button(size_t i, SDL_GamepadButton b, bool down) {
    SDL_SetJoystickVirtualButton(joys[i], b, down);
    SDL_UpdateJoysticks();
  }
  // The array behind out must hold at least n records; the default fits the recs[8] of the tests.
  int poll(int gyro, LauncherGamepadInfo *out, int n = 8) { return launcher_input_poll(out, n, gyro); }
  // Whether SDL still has the gamepad open (launcher slots are the only other holders).
  static bool open_in_sdl(SDL_JoystickID id) { return SDL_GetGamepadFromID(id) != nullptr; }
};

TEST_F(Pads, RestHoldsWithinSevenThousandNineHundredNinetyNine) {
  const size_t p = plug("ferrule pad");
  LauncherGamepadInfo recs[8];
  ASSERT_EQ(poll(0, recs), 1);
  const uint32_t id = recs[0].id;
  EXPECT_EQ(id, ids[p]);
  EXPECT_STREQ(recs[0].name, "ferrule pad");
  EXPECT_EQ(std::string(recs[0].guid).size(), 32u);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
  struct Case {
    SDL_GamepadAxis axis;
    int16_t value;
    bool rest;
  } cases[] = {
      {SDL_GAMEPAD_AXIS_LEFTX, 7999, true},    {SDL_GAMEPAD_AXIS_LEFTX, 8000, false},
      {SDL_GAMEPAD_AXIS_LEFTY, -7999, true},   {SDL_GAMEPAD_AXIS_RIGHTY, -8000, false},
      {SDL_GAMEPAD_AXIS_RIGHTX, 8000, false},
  };
  // Each case puts its axis back to 0. Otherwise LEFTX left at 8000 would break rest for the next
  // case, LEFTY at -7999, which expects it.
  for (const Case &c : cases) {
    axis(p, c.axis, c.value);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.rest) << "axis " << c.axis << " at " << c.value;
    axis(p, c.axis, 0);
  }
  // A trigger reads 0..32767 from the joystick's -32768..32767: full travel breaks rest.
  axis(p, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  EXPECT_FALSE(launcher_input_gamepad_at_rest(id));
  // Released is -32768 here, as a joystick value of 0 would read as half travel, about 16383. That
  // is why triggers stay out of the table above, which resets to 0.
  axis(p, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
  button(p, SDL_GAMEPAD_BUTTON_SOUTH, true);
  button(p, SDL_GAMEPAD_BUTTON_MISC6, true);  // button 25, the last of the mask
  // Bit n stands for SDL button n: south is 0, so the two together give 0x2000001.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << SDL_GAMEPAD_BUTTON_SOUTH) | (1u << 25));
  EXPECT_FALSE(launcher_input_gamepad_at_rest(id));
  button(p, SDL_GAMEPAD_BUTTON_SOUTH, false);
  button(p, SDL_GAMEPAD_BUTTON_MISC6, false);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
}

TEST_F(Pads, UnpluggingClosesTheSlotAtTheNextPoll) {
  const size_t p = plug("ferrule pad");
  LauncherGamepadInfo recs[8];
  ASSERT_EQ(poll(0, recs), 1);
  const uint32_t id = recs[0].id;
  // Held while the pad is pulled out, so the zero mask after the poll shows that no press outlives
  // its slot.
  button(p, SDL_GAMEPAD_BUTTON_EAST, true);
  EXPECT_NE(launcher_input_gamepad_button_mask(id), 0u);
  unplug(p);
  EXPECT_EQ(poll(0, recs), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
  // An id without a slot counts as at rest, with no buttons down.
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
  EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
  EXPECT_EQ(launcher_input_poll(recs, 0, 0), 0);
}

TEST_F(Pads, TheGyroscopeIsReadOnlyWhileAsked) {
  const size_t p = plug("gyro pad", true);
  const float rate[3] = {0.5f, -1.25f, 2.75f};
  LauncherGamepadInfo recs[8];
  ASSERT_EQ(poll(1, recs), 1);
  SDL_Gamepad *pad = SDL_GetGamepadFromID(ids[p]);
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(SDL_GamepadSensorEnabled(pad, SDL_SENSOR_GYRO));
  // Sent only after a poll with the flag, because SDL drops data for a sensor that isn't enabled.
  // The update then delivers it and the following poll copies it into the record.
  ASSERT_TRUE(SDL_SendJoystickVirtualSensorData(joys[p], SDL_SENSOR_GYRO, 1, rate, 3));
  SDL_UpdateJoysticks();
  ASSERT_EQ(poll(1, recs), 1);
  EXPECT_EQ(recs[0].gyro_valid, 1);
  EXPECT_FLOAT_EQ(recs[0].gyro_z, 2.75f);
  ASSERT_EQ(poll(0, recs), 1);
  EXPECT_EQ(recs[0].gyro_valid, 0);
  // The pad pointer is still good here, since the poll without the flag turns off the sensor but
  // keeps the slot open.
  EXPECT_FALSE(SDL_GamepadSensorEnabled(pad, SDL_SENSOR_GYRO)) << "disabled at the next poll without the flag";
  // A pad without a gyroscope is listed without its data.
  plug("plain pad");
  ASSERT_EQ(poll(1, recs), 2);
  EXPECT_EQ(recs[1].gyro_valid, 0);
}

TEST_F(Pads, ANamelessPadIsGamepadAndAShortArrayOpensOnlyWhatItLists) {
  plug("");
  ASSERT_EQ(SDL_GetGamepadNameForID(ids[0]) == nullptr || SDL_GetGamepadNameForID(ids[0])[0] == '\0', true);
  LauncherGamepadInfo recs[8];
  ASSERT_EQ(poll(0, recs), 1);
  EXPECT_STREQ(recs[0].name, "Gamepad");
  launcher_input_shutdown();
  unplug(0);
  // Entry 0 stays behind as the removed nameless pad, so these five sit at indices 1 to 5, where
  // the loops below look.
  for (int i = 0; i < 5; ++i) plug(("pad " + std::to_string(i)).c_str());
  ASSERT_EQ(poll(0, recs, 8), 5);
  for (size_t i = 1; i < 6; ++i) EXPECT_TRUE(open_in_sdl(ids[i])) << "pad " << i;
  LauncherGamepadInfo three[3];
  ASSERT_EQ(launcher_input_poll(three, 3, 0), 3);
  int open = 0;
  for (size_t i = 1; i < 6; ++i) open += open_in_sdl(ids[i]);
  EXPECT_EQ(open, 3) << "the two pads past the array are closed";
  // Checks the listed ids themselves, so the test doesn't depend on which three of the five were
  // chosen.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(open_in_sdl(three[i].id));
  launcher_input_shutdown();
  for (size_t i = 1; i < 6; ++i) EXPECT_FALSE(open_in_sdl(ids[i]));
}

}  // namespace
