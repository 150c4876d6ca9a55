// Input: the stick conversion, the player's settings, input.ini and its grammar, keybinds.ini,
// the host hotkeys, and a virtual SDL gamepad and the keyboard driving pad 0 as the guest reads
// it through the controller port.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/controller_map.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_mod_hooks.h"
#include "frontend/host_vblank.h"
#include "frontend/psx_keybinds.h"
#include "frontend/psx_stick.h"
#include "platform/platform.h"
#include "tests/core/sio/sio_fixture.h"
#include "tests/frontend/x11_keyboard.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened comes back as an empty string, the same as an empty
// file, so a caller that compares two reads has to check that the first one found something.
// Binary mode keeps line ends as they are on disk, which the byte-for-byte comparisons rely on.
std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces whatever the file held. The stream closes on return, so the text is on disk before the
// caller starts a load.
void write_file(const fs::path &p, const std::string &text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// An argv0 inside dir, as the program would be started from there.
std::string argv0_in(const testsupport::TempDir &dir) { return dir.file("ferrule"); }

// ---- stick conversion --------------------------------------------------------------------------

struct StickCase {
  // The raw stick position, the dead zone and the anti-dead zone go in; the two pad bytes expected
  // out follow, with 80h as the centre.
  const char *what;
  int x, y, dz, ad;
  uint8_t ox, oy;
};

TEST(Stick, RadialDeadZoneAntiDeadZoneAndFullScale) {
  // The output byte is the scaled value plus 32768, shifted right by 8. One step past the dead
  // zone scales to about 1.1, so the positive side gives 32769 >> 8 = 80h and the negative side
  // 32767 >> 8 = 7Fh. The anti-dead zone lifts the same tiny deflection to about 8000: 40768 >> 8
  // = 9Fh. The diagonal 2000, 2000 has a magnitude of about 2828, below 3277, so it stays at the
  // centre.
  const StickCase cases[] = {
      {"centre", 0, 0, 3277, 0, 0x80, 0x80},
      {"exactly at the dead zone", 3277, 0, 3277, 0, 0x80, 0x80},
      {"diagonal inside the dead zone", 2000, 2000, 3277, 0, 0x80, 0x80},
      {"just past it, positive", 3278, 0, 3277, 0, 0x80, 0x80},
      {"just past it, negative", -3278, 0, 3277, 0, 0x7F, 0x80},
      {"anti-dead zone 8000 jumps", 3278, 0, 3277, 8000, 0x9F, 0x80},
      {"full left", -32768, 0, 3277, 0, 0x00, 0x80},
      {"full right", 32767, 0, 3277, 0, 0xFF, 0x80},
      {"full down", 0, 32767, 3277, 0, 0x80, 0xFF},
      {"a dead zone past 32766 holds the centre", 32767, 32767, 32767, 0, 0x80, 0x80},
      {"no dead zone", 16384, 0, 0, 0, 0xC0, 0x80},
  };
  for (const StickCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Started at 0 and not at the centre value 80h, so a conversion that returned early without
    // writing its outputs would show up in the centred rows.
    uint8_t x = 0, y = 0;
    psx_stick_to_dualshock(c.x, c.y, c.dz, c.ad, &x, &y);
    EXPECT_EQ(x, c.ox);
    EXPECT_EQ(y, c.oy);
  }
}

// ---- player settings ---------------------------------------------------------------------------

struct DeviceCase {
  // A device string, the mode it selects (0 none, 1 keyboard, 2 gamepad) and the GUID kept with
  // it, which is empty unless the string names one particular pad.
  const char *device;
  int mode;
  const char *guid;
};

// Device words match whatever their case and surrounding spaces, and a GUID is stored with its
// spaces trimmed. The arguments of host_input_apply_settings are, in order, the pad mode, the
// device, the global dead zone, the player's own dead zone, whether an anti-dead zone is
// configured, and its value.
TEST(PlayerSettings, DeviceStringsAndDeadZones) {
  const DeviceCase devices[] = {{"KEYBOARD ", 1, ""},   {"none", 0, ""},        {"", 0, ""},
                                {" Auto", 2, ""},       {"controller", 2, ""},  {"Gamepad", 2, ""},
                                {" 03000000de2800000112000000000000 ", 2, "03000000de2800000112000000000000"}};
  for (const DeviceCase &c : devices) {
    SCOPED_TRACE(c.device);
    host_input_apply_settings(1, c.device, -1, -1, 0, 0);
    EXPECT_EQ(g_players.device_mode, c.mode);
    EXPECT_STREQ(g_players.gamepad_guid, c.guid);
  }
  // 40000 is past the largest axis value and is clamped to 32767. The player's own value is -1,
  // meaning not set, so the clamped global one is used for the player as well.
  host_input_apply_settings(2, "keyboard", 40000, -1, 1, 1234);
  EXPECT_EQ(controller_deadzone, 32767);
  EXPECT_EQ(g_players.deadzone, 32767) << "the player's -1 takes the global value";
  EXPECT_EQ(g_players.pad_mode, 2);
  EXPECT_EQ(controller_anti_deadzone, 1234);
  // With the flag at 0 the last argument is ignored: the 1234 from the call before must survive,
  // not turn into 0.
  host_input_apply_settings(1, "keyboard", -5, 5000, 0, 0);
  EXPECT_EQ(g_players.deadzone, 5000);
  EXPECT_EQ(controller_deadzone, 5000) << "from here on both are the player's";
  EXPECT_EQ(controller_anti_deadzone, 1234) << "left alone when not configured";
  // The settings are globals that outlive the test. The device goes back to none, and the flag is
  // 1 here so that the anti-dead zone really is put back to 0.
  host_input_apply_settings(1, "none", -1, -1, 1, 0);
}

// Four words turn the switch on (1, yes, on, true), in whatever case and with spaces around them.
// Other text, an empty value and an unset variable leave it off; "2" shows that a number other
// than 1 does not count.
TEST(PlayerSettings, TheDevInputSwitch) {
  const std::pair<const char *, bool> cases[] = {{" YES ", true}, {"1", true},   {"on", true}, {"True", true},
                                                 {"2", false},    {"", false},   {"no", false}, {nullptr, false}};
  for (const auto &[value, on] : cases) {
    SCOPED_TRACE(value ? value : "(unset)");
    // The row with the null value is the last one, so the switch ends the test unset.
    testsupport::set_switch("PSX_DEV_INPUT", value);
    EXPECT_EQ(dev_any_input_enabled(), on);
  }
}

// ---- input.ini ---------------------------------------------------------------------------------

std::vector<InputSource> S(std::initializer_list<InputSource> l) { return l; }
// gtest's own comparison templates look for == through the argument's type and would not find an
// operator in this unnamed namespace. That is why sources are compared with EXPECT_TRUE(a == b)
// here and not with EXPECT_EQ.
bool operator==(const InputSource &a, const InputSource &b) { return a.kind == b.kind && a.code == b.code; }

// A source list and what it should parse to, as {kind, code} pairs. Kind 1 is a button with its
// SDL_GamepadButton number, kind 2 the positive half of an axis and kind 3 the negative half, both
// with the SDL_GamepadAxis number.
struct GrammarCase {
  const char *list;
  std::vector<InputSource> want;
};

TEST(InputIni, SourceGrammar) {
  // A trigger without a sign means its positive half, but a stick axis without one names no
  // direction and is dropped. A sign after a button name is ignored. Unknown words are skipped one
  // at a time, so " disabled , bogus, b " still yields b, and a list with nothing usable gives an
  // empty result, not an error.
  const GrammarCase cases[] = {
      {"a, rightshoulder", S({{1, 0}, {1, 10}})},
      {"lefttrigger-", S({{3, 4}})},
      {"lefttrigger", S({{2, 4}})},
      {"RT+", S({{2, 5}})},
      {"lefty", S({})},
      {"lefty-", S({{3, 1}})},
      {"leftx+", S({{2, 0}})},
      {"lsup", S({{3, 1}})},
      {"lsdown", S({{2, 1}})},
      {"lsleft", S({{3, 0}})},
      {"lsright", S({{2, 0}})},
      {"rsup", S({{3, 3}})},
      {"rsdown", S({{2, 3}})},
      {"rsleft", S({{3, 2}})},
      {"rsright", S({{2, 2}})},
      {"lefty\xE2\x88\x92", S({})},
      {"none", S({})},
      {"", S({})},
      {" disabled , bogus, b ", S({{1, 1}})},
      {"a+", S({{1, 0}})},
      {"Menu,View,Guide,DPadUp", S({{1, 6}, {1, 4}, {1, 5}, {1, 11}})},
      {"+", S({})},
  };
  for (const GrammarCase &c : cases) {
    SCOPED_TRACE(c.list);
    const auto got = parse_source_list(c.list);
    // The sizes must agree before the loop below indexes both vectors with one counter.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(got[i] == c.want[i]) << i << ": " << got[i].kind << "/" << got[i].code;
  }
}

// The exact text written when no input.ini exists, so a change to the writer, down to a space, has
// to be made here too. The Gamepad tests start from a load of this default file and depend on its
// dead zone of 3277 and on its button mapping.
const char *const kDefaultIni =
    "; Ferrule input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\n"
    "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\ncross = a\ncircle = b\nsquare = x\ntriangle = y\n"
    "l1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\nl3 = leftstick\nr3 = rightstick\n"
    "start = start\nselect = back\nls_up = lefty-\nls_down = lefty+\nls_left = leftx-\nls_right = leftx+\n"
    "rs_up = righty-\nrs_down = righty+\nrs_left = rightx-\nrs_right = rightx+\n";

// Finds an input by name with a linear search and returns a reference into the map itself, so a
// result should not be kept across another load. An unknown name throws, which gtest reports as a
// failure of the test that asked, so a misspelt name cannot pass quietly.
const PsxButtonMap &entry(const ControllerMap &m, const char *name) {
  for (const PsxButtonMap &e : m)
    if (!std::strcmp(e.name, name))
      return e;
  throw std::runtime_error(name);
}

TEST(InputIni, AMissingFileIsWrittenByteForByteAndAUsersFileIsNeverReplaced) {
  testsupport::TempDir dir;
  // The directory is new and empty, so this load takes the path that writes the default files. The
  // argv0 need not exist as a file: it is there for the folder it names.
  load_input_config(argv0_in(dir).c_str());
  EXPECT_EQ(read_file(dir.file("input.ini")), kDefaultIni);
  EXPECT_EQ(entry(controller_map, "cross").sources.size(), 1u);
  EXPECT_TRUE(fs::exists(dir.file("keybinds.ini"))) << "the keyboard bindings are loaded (and written) beside it";
  // A user's file, even one that says little, is read and stays as it is.
  const std::string mine = "[mapping]\ncross = b ; mine\n";
  // From here the file exists and the loader may only read it. The trailing "; mine" also shows
  // that a comment after a value survives on disk while staying out of the parsed source list.
  write_file(dir.file("input.ini"), mine);
  load_input_config(argv0_in(dir).c_str());
  EXPECT_EQ(read_file(dir.file("input.ini")), mine);
  EXPECT_TRUE(entry(controller_map, "cross").sources[0] == (InputSource{1, 1}));
  EXPECT_TRUE(entry(controller_map, "circle").sources[0] == (InputSource{1, 1})) << "unlisted inputs keep defaults";
}

TEST(InputIni, SectionsKeysAndTheEnabledFlag) {
  testsupport::TempDir dir;
  const std::string guid = "03000000de2800000112000000000000";
  // The device section is placed before [mapping] on purpose: the order must not matter to the
  // global map, and the device's map must start from the built-in defaults, not from what
  // [mapping] says. Section names and keys match in either case. The GUID line under [gamepads]
  // must not be taken for a mapping.
  write_file(dir.file("input.ini"), "cross = x\n"                      // before any section: ignored
                                    "[Mapping." + guid + "]\n"
                                    "cross = y\n"
                                    "[mapping]\n"
                                    "square = a, rightshoulder\n"
                                    "ls_up = lefty\n"
                                    "l2 = lefttrigger-\n"
                                    "[controller]\n"
                                    "Enabled = Yes\n"
                                    "deadzone = 99999\n"
                                    "[gamepads]\n"
                                    + guid + " = My pad\n");
  load_input_config(argv0_in(dir).c_str());
  EXPECT_TRUE(entry(controller_map, "cross").sources[0] == (InputSource{1, 0}));
  EXPECT_EQ(entry(controller_map, "square").sources.size(), 2u);
  // An input that is listed but whose sources all fail to parse ends up with none; it does not
  // fall back to its default, which is for inputs the file leaves out.
  EXPECT_TRUE(entry(controller_map, "ls_up").sources.empty());
  EXPECT_TRUE(entry(controller_map, "l2").sources[0] == (InputSource{3, 4}));
  // 99999 is clamped to the largest axis value, as it is for the player's settings.
  EXPECT_EQ(controller_deadzone, 32767);
  // The lookup below uses at(), which throws for an absent key, so the section's presence is
  // asserted first.
  ASSERT_EQ(controller_maps_by_guid.count(guid), 1u);
  const ControllerMap &dev = controller_maps_by_guid.at(guid);
  EXPECT_TRUE(entry(dev, "cross").sources[0] == (InputSource{1, 3}));
  EXPECT_TRUE(entry(dev, "square").sources[0] == (InputSource{1, 2})) << "copied from the defaults, not the file";
  // Zero-initialised, so the GUID starts as an empty string and the fields this test does not set
  // have known values.
  PlayerInput p{};
  std::snprintf(p.gamepad_guid, sizeof p.gamepad_guid, "%s", guid.c_str());
  // The addresses are compared, not the contents: the lookup must hand back the stored map itself.
  // With the GUID emptied below, the same player falls back to the global map.
  EXPECT_EQ(&controller_map_for(p), &dev);
  p.gamepad_guid[0] = '\0';
  EXPECT_EQ(&controller_map_for(p), &controller_map);

  // "enabled = off" clears every binding after the whole file is read; a later "on" cancels it.
  write_file(dir.file("input.ini"), "[controller]\nenabled = off\n[mapping." + guid + "]\ncross = y\n");
  load_input_config(argv0_in(dir).c_str());
  for (const PsxButtonMap &e : controller_map)
    EXPECT_TRUE(e.sources.empty()) << e.name;
  // The flag reaches the per-device maps as well: the cross = y in the device's section comes
  // after the "off" line and is cleared with the rest.
  for (const PsxButtonMap &e : controller_maps_by_guid.at(guid))
    EXPECT_TRUE(e.sources.empty()) << e.name;
  write_file(dir.file("input.ini"), "[controller]\nenabled = off\nenabled = maybe\nenabled = on\n");
  load_input_config(argv0_in(dir).c_str());
  // This last file has no [mapping] section, so a non-empty cross means that the default bindings
  // came through.
  EXPECT_FALSE(entry(controller_map, "cross").sources.empty());
  // The global outlives the test and the first file above drove it to 32767, so it is put back by
  // hand to the default file's value.
  controller_deadzone = 3277;
}

// A ";" or a "#" starts a comment anywhere on a line: what follows it is not read, a header
// followed by one included.
TEST(InputIni, ACommentStartsAtASemicolonOrAHash) {
  testsupport::TempDir dir;
  // The marks sit in different places: after a header, after a space, directly against a value,
  // and at the start of a line. "b #, a" must give b alone, and "y#x" must give y, not an unknown
  // word. The triangle line is commented out as a whole, so triangle keeps its default y.
  write_file(dir.file("input.ini"), "# my pads\n"
                                    "[mapping] # the global map\n"
                                    "cross = b #, a\n"
                                    "square = y#x\n"
                                    "circle = x ;, a\n"
                                    "#triangle = a\n");
  load_input_config(argv0_in(dir).c_str());
  const std::pair<const char *, std::vector<InputSource>> want[] = {
      {"cross", S({{1, 1}})}, {"square", S({{1, 3}})}, {"circle", S({{1, 2}})}, {"triangle", S({{1, 3}})}};
  for (const auto &[name, sources] : want) {
    SCOPED_TRACE(name);
    const auto &got = entry(controller_map, name).sources;
    // A comment that was read by mistake would add sources, so the count is checked before the
    // sources themselves.
    ASSERT_EQ(got.size(), sources.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(got[i] == sources[i]) << i << ": " << got[i].kind << "/" << got[i].code;
  }
}

// ---- keybinds.ini ------------------------------------------------------------------------------

const char *const kKeybindsHeader =
    "# Ferrule Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

TEST(Keybinds, TheFileIsWrittenBesideTheProgramWithItsHeaderAndReadsBack) {
  testsupport::TempDir dir;
  // The tables belong to the process, not to the test, and the text below is checked against the
  // default keys, so bindings left by another test would make it fail.
  for (int p = 1; p <= 5; ++p)
    psx_keybinds_reset_player(p);
  psx_keybinds_init(argv0_in(dir).c_str());
  EXPECT_EQ(fs::path(psx_keybinds_path()), fs::path(dir.file("keybinds.ini")));
  const std::string text = read_file(dir.file("keybinds.ini"));
  // rfind with position 0 can match at the very start alone, which makes this a prefix check. The
  // start of the file is printed on failure.
  ASSERT_EQ(text.rfind(kKeybindsHeader, 0), 0u) << text.substr(0, 400);
  EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
  EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
  EXPECT_NE(text.find("rs_right  = None\n\n[player2]"), std::string::npos);
  // Change, save, reset, load: the tables come back.
  psx_keybinds_set_button(1, 4, SDL_SCANCODE_K);
  // 513 is the code for Mouse1. Mouse buttons use codes above the keyboard scan codes, so one
  // integer can hold either kind of binding. Input number 4 is cross.
  psx_keybinds_set_button_alt(1, 4, 513);
  psx_keybinds_save();
  EXPECT_NE(read_file(dir.file("keybinds.ini")).find("cross     = K, Mouse1\n"), std::string::npos);
  // Putting the defaults back first means that K and Mouse1 can come from nowhere but the saved
  // file when they are read below.
  psx_keybinds_reset_player(1);
  psx_keybinds_init(argv0_in(dir).c_str());
  EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_K);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
  psx_keybinds_reset_player(1);
}

// input.ini and keybinds.ini as something other than a regular file: a FIFO (which would block
// start-up for good) or a folder is refused with its name and left as it is, and the defaults hold.
TEST(Keybinds, IniFilesThatAreNotRegularAreRefusedWithTheirNames) {
  // One round with FIFOs and one with folders, each in its own directory. The two differ just in
  // the reason given in the message.
  for (const bool fifo : {true, false}) {
    testsupport::TempDir dir;
    for (const char *name : {"input.ini", "keybinds.ini"}) {
      if (fifo)
        ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
      else
        ASSERT_TRUE(fs::create_directory(dir.file(name)));
    }
    // A refused keybinds.ini leaves the current bindings in force, so the check for the default
    // cross key below holds only if the defaults are in place before the load.
    psx_keybinds_reset_player(1);
    testing::internal::CaptureStderr();
    // A single call covers both files, because loading input.ini goes on to load the keyboard
    // bindings from the same folder.
    load_input_config(argv0_in(dir).c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    const char *why = fifo ? ": it is not a regular file; " : ": it is a folder; ";
    EXPECT_NE(err.find("ferrule: cannot read " + dir.file("input.ini") + why + "the controller keeps its default mapping"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ferrule: cannot read " + dir.file("keybinds.ini") + why + "the keyboard keeps its current bindings"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X) << "the default cross key";
    // The loader falls into writing a default file when none exists. This checks that it did not
    // take a path it refused for a missing one and replace it.
    for (const char *name : {"input.ini", "keybinds.ini"})
      EXPECT_TRUE(fifo ? fs::is_fifo(dir.file(name)) : fs::is_directory(dir.file(name))) << name;
  }
}

// Writing the default files, and saving the bindings, report a failure with the file's name.
TEST(Keybinds, WriteFailuresAreReportedWithTheFilesName) {
  // Four kinds of failure follow: a folder that does not exist, a folder without write permission,
  // a flush that fails and a target that is itself a folder. Stderr is captured separately around
  // each load or save, so a message cannot satisfy the check of a later step.
  testsupport::TempDir dir;
  // The program's folder is gone: neither default file can be made.
  const std::string gone = dir.file("gone");
  testing::internal::CaptureStderr();
  load_input_config((gone + "/ferrule").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  for (const char *name : {"input.ini", "keybinds.ini"})
    EXPECT_NE(err.find("ferrule: cannot write " + gone + "/" + name + ": No such file or directory"), std::string::npos)
        << err;
  // The success line must be absent as well, since reporting the error and then claiming the file
  // was written would contradict each other.
  EXPECT_EQ(err.find("[Keybinds] Wrote"), std::string::npos) << err;

  // A folder where the program cannot write (not for root, whom permissions do not stop).
  if (geteuid() != 0) {
    const std::string locked = dir.file("locked");
    ASSERT_TRUE(fs::create_directory(locked));
    // Read and search permission remain but write does not, so creating a file inside fails with
    // EACCES, while looking up the names still works.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    testing::internal::CaptureStderr();
    load_input_config((locked + "/ferrule").c_str());
    err = testing::internal::GetCapturedStderr();
    fs::permissions(locked, fs::perms::owner_all);
    for (const char *name : {"input.ini", "keybinds.ini"})
      EXPECT_NE(err.find("ferrule: cannot write " + locked + "/" + name + ": Permission denied"), std::string::npos)
          << err;
  }

  // Saving over a folder, and a flush that fails: reported, and the file on disk stays.
  psx_keybinds_init(argv0_in(dir).c_str());
  const std::string ini = dir.file("keybinds.ini");
  const std::string before = read_file(ini);
  // read_file returns an empty string for a missing file. Without this check the comparison after
  // the failed save would hold even if no file had been written at all.
  ASSERT_FALSE(before.empty());
  // The table now differs from the file. If the binding were unchanged, a save that overwrote the
  // file in spite of the failure would leave the same bytes and go unnoticed.
  psx_keybinds_set_button(1, 4, SDL_SCANCODE_K);
  // Makes the flush of the next save fail, which is reported as an input/output error. The save
  // after it has to report a different reason, the folder in its way.
  plat_test_fail_file_writes(PLAT_WRITE_FAIL_FLUSH, 1);
  testing::internal::CaptureStderr();
  psx_keybinds_save();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ferrule: cannot save " + ini + ": Input/output error"), std::string::npos) << err;
  EXPECT_EQ(read_file(ini), before);
  // The name has to be free first: create_directory returns false when something already exists
  // there.
  fs::remove(ini);
  ASSERT_TRUE(fs::create_directory(ini));
  testing::internal::CaptureStderr();
  psx_keybinds_save();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ferrule: cannot save " + ini + ": Is a directory"), std::string::npos) << err;
  psx_keybinds_reset_player(1);
}

TEST(Keybinds, SectionsLinesAndNames) {
  testsupport::TempDir dir;
  for (int p = 1; p <= 5; ++p)
    psx_keybinds_reset_player(p);
  // A section that sets each of the 24 inputs to None. The names come from
  // psx_keybinds_button_name, so the section follows the program's own list and leaves no input
  // out; the fallback to the defaults checked below is for a slot left with no binding at all.
  std::string all_none = "[player3]\n";
  for (int i = 0; i < 24; ++i)
    all_none += std::string(psx_keybinds_button_name(i)) + " = None\n";
  // Key names match in either case (START and start are the same input), but section names do not:
  // "cross = P" under [Player2] must be dropped, neither reaching player 2 nor leaking into
  // another slot. This differs from input.ini, where [Mapping.<guid>] is accepted.
  write_file(dir.file("keybinds.ini"), "; a comment\n"
                                       "[Player2]\n"
                                       "cross = P\n"
                                       "[player1]\n"
                                       "START = Return\n"
                                       "start = Space\n"
                                       "cross = X, Mouse1\n"
                                       "circle = lshift\n"
                                       "square = nosuchkey\n" +
                                           all_none);
  psx_keybinds_init(argv0_in(dir).c_str());
  // Input numbers follow the order of the file: 0 is up, 4 cross, 5 circle, 6 square and 14 start.
  EXPECT_EQ(psx_keybinds_get_button(1, 14), SDL_SCANCODE_SPACE) << "the last line wins";
  EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
  EXPECT_EQ(psx_keybinds_get_button(1, 5), 225);
  EXPECT_EQ(psx_keybinds_get_button(1, 6), 0) << "an unknown key name binds nothing";
  EXPECT_EQ(psx_keybinds_get_button(2, 4), SDL_SCANCODE_X) << "[Player2] selects no slot";
  EXPECT_EQ(psx_keybinds_get_button(3, 0), SDL_SCANCODE_UP) << "an all-None slot falls back to the defaults";
  // Aliases and SDL's own names lead to the same codes, again whatever the case. Mouse buttons
  // stop at 5, so "mouse6" gives 0, the same answer as "none": the return value does not tell an
  // unknown name from a deliberate unbinding.
  const std::pair<const char *, int> names[] = {{"enter", 40}, {"ESC", 41}, {"mouse3", 515}, {"RMB", 515},
                                                {"mouse x2", 517}, {"none", 0}, {"mouse6", 0}, {"Left Shift", 225},
                                                {"Comma", 54}, {"keypad comma", 133}};
  for (const auto &[name, code] : names)
    EXPECT_EQ(psx_keybinds_code_from_name(name), code) << name;
  // The comma keys are written as words, since a comma separates a line's two bindings.
  EXPECT_STREQ(psx_keybinds_name_from_code(54), "Comma");
  EXPECT_STREQ(psx_keybinds_name_from_code(133), "Keypad Comma");
  for (int p = 1; p <= 5; ++p)
    psx_keybinds_reset_player(p);
}

TEST(Keybinds, PadWordSticksAndDpadFromTheKeyboardState) {
  for (int p = 1; p <= 5; ++p)
    psx_keybinds_reset_player(p);
  bool keys[SDL_SCANCODE_COUNT] = {};
  // The pad word is active low: a set bit is a released button, so FFFFh means nothing is pressed.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
  // -1 lies outside the range of a 16-bit pad word, so a bad slot or a missing key array cannot be
  // mistaken for a pad with buttons down.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 6), -1);
  EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
  keys[SDL_SCANCODE_RIGHT] = keys[SDL_SCANCODE_LEFT] = keys[SDL_SCANCODE_X] = true;
  // Left and right are both reported as pressed; the pad word does not settle opposite directions.
  // The stick below has to, since it has one value per axis.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x20 & ~0x80 & ~0x4000);
  // The caller fills in the centre first. An axis with no key held keeps the value it came with,
  // as sticks[1] shows.
  uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
  psx_keybinds_sticks(keys, 1, sticks);
  EXPECT_EQ(sticks[0], 255) << "right wins over left";
  EXPECT_EQ(sticks[1], 0x80);
  EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
  // 600 is past the end of the key array, which has SDL_SCANCODE_COUNT entries, so the code must
  // be range-checked before it is used as an index. X is still held in the array, which shows that
  // cross really moved away from it.
  psx_keybinds_set_button(1, 4, 600);
  keys[SDL_SCANCODE_RIGHT] = keys[SDL_SCANCODE_LEFT] = false;
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF) << "a code of 600 is never held";
  psx_keybinds_reset_player(1);
}

// ---- host hotkeys ------------------------------------------------------------------------------

struct Hotkeys : testing::Test {
  // Holds the config.ini that load() writes, and lasts for the whole test.
  testsupport::TempDir dir;
  // Puts the given lines in [keymap] between two sections that also contain a Turbo line. F1 or F2
  // turning up on Turbo would mean that another section was read. The text passed in must end with
  // a newline, or the [Other] header would run into its last line.
  void load(const std::string &keymap) {
    write_file(dir.file("config.ini"), "[General]\nTurbo = F1\n[keymap]\n" + keymap + "[Other]\nTurbo = F2\n");
    host_keymap_load(dir.file("config.ini").c_str());
  }
  // The key map is global; loading with a null path puts the default chords back for the next
  // test.
  void TearDown() override { host_keymap_load(nullptr); }
};

TEST_F(Hotkeys, DefaultsAndModifierKinds) {
  host_keymap_load(nullptr);
  // An event carries both a key code and a scan code, and match_event takes both. The held-key
  // query further down works from the scan-code array instead.
  const int ret = SDLK_RETURN, ret_sc = SDL_SCANCODE_RETURN;
  // Left and right modifiers are equivalent and Num Lock is ignored, but the set of modifiers has
  // to match exactly: Alt+Shift+Return is not Alt+Return. The same rule lets Ctrl+F and plain F
  // serve two different actions.
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_FULLSCREEN, ret, ret_sc, SDL_KMOD_LALT));
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_FULLSCREEN, ret, ret_sc, SDL_KMOD_RALT | SDL_KMOD_NUM));
  EXPECT_FALSE(host_keymap_match_event(HOST_ACTION_FULLSCREEN, ret, ret_sc, SDL_KMOD_LALT | SDL_KMOD_LSHIFT));
  EXPECT_FALSE(host_keymap_match_event(HOST_ACTION_FULLSCREEN, ret, ret_sc, 0));
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_FULLSCREEN, SDLK_F, SDL_SCANCODE_F, SDL_KMOD_RCTRL));
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_DISPLAY_PERF, SDLK_F, SDL_SCANCODE_F, 0));
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_SAVE_STATE_MENU, SDLK_F7, SDL_SCANCODE_F7, 0));
  // Rewind has no default chord. An event whose codes are all 0 must not match an unbound action
  // by accident.
  EXPECT_FALSE(host_keymap_match_event(HOST_ACTION_REWIND, 0, 0, 0));
  EXPECT_FALSE(host_keymap_match_event(7, SDLK_F7, SDL_SCANCODE_F7, 0));
  bool keys[SDL_SCANCODE_COUNT] = {};
  keys[SDL_SCANCODE_TAB] = true;
  EXPECT_TRUE(host_keymap_down(HOST_ACTION_TURBO, keys, 0));
  EXPECT_FALSE(host_keymap_down(HOST_ACTION_TURBO, keys, SDL_KMOD_CTRL));
  EXPECT_FALSE(host_keymap_down(HOST_ACTION_TURBO, nullptr, 0));
  char label[32];
  EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, label, sizeof label), "Alt+RETURN");
  EXPECT_STREQ(host_keymap_label(HOST_ACTION_REWIND, label, sizeof label), "");
  // The size counts the terminator, so a buffer of 3 holds "TA" from "TAB" and is still
  // terminated.
  EXPECT_STREQ(host_keymap_label(HOST_ACTION_TURBO, label, 3), "TA");
}

TEST_F(Hotkeys, TheKeyMapSection) {
  // The DisplayPerf line tests the splitting: the first = separates name from value, and the
  // second, after the comma, is the key itself. The unknown key before it costs that one chord,
  // not the line. "None" and "(unbound)" differ: None clears the action, while (unbound) restores
  // its default chord.
  load("Fullscreen = ctrl+shift+G, Alt+alt+H\n"
       "VolumeUp = A, B, C, D, E\n"
       "Turbo = (unbound)\n"
       "Rewind = None\n"
       "DisplayPerf = Shift+NoSuchKey, =\n"
       "VolumeDown = -\n"
       "SaveStateMenu = Keypad 0\n");
  const HostChord *c = nullptr;
  // Returns the number of chords and points c at them. The count is asserted before c[1] is read.
  ASSERT_EQ(host_keymap_chords(HOST_ACTION_FULLSCREEN, &c), 2);
  EXPECT_EQ(c[0].mods, HOST_MOD_CTRL | HOST_MOD_SHIFT);
  EXPECT_EQ(c[0].keycode, (int)SDLK_G);
  EXPECT_EQ(c[1].mods, HOST_MOD_ALT) << "a prefix twice counts once";
  EXPECT_EQ(host_keymap_chords(HOST_ACTION_VOLUME_UP, &c), 4) << "five chords keep four";
  EXPECT_EQ(host_keymap_chords(HOST_ACTION_TURBO, &c), 1);
  EXPECT_EQ(c[0].keycode, 0x09) << "(unbound) brings back the default";
  EXPECT_EQ(host_keymap_chords(HOST_ACTION_REWIND, &c), 0) << "Rewind has no default";
  ASSERT_EQ(host_keymap_chords(HOST_ACTION_DISPLAY_PERF, &c), 1) << "the unknown key is skipped";
  char label[32];
  EXPECT_STREQ(host_keymap_label(HOST_ACTION_DISPLAY_PERF, label, sizeof label), "EQUAL");
  EXPECT_STREQ(host_keymap_label(HOST_ACTION_VOLUME_DOWN, label, sizeof label), "MINUS");
  // Fullscreen has two chords here, and the label shows the first one, modifiers in front.
  EXPECT_STREQ(host_keymap_label(HOST_ACTION_FULLSCREEN, label, sizeof label), "Ctrl+Shift+G");
}

TEST_F(Hotkeys, AChordWithoutAScanCodeMatchesEventsButIsNeverHeld) {
  load("Turbo = Tab\n");
  const HostChord *c = nullptr;
  // c now points into the live key map, not at a copy, which is what lets the write below take
  // effect. TearDown reloads the defaults over it.
  host_keymap_chords(HOST_ACTION_TURBO, &c);
  // Make a key-code-only chord the way a name SDL knows only as a key would give one.
  const_cast<HostChord *>(c)->scancode = 0;
  bool keys[SDL_SCANCODE_COUNT] = {};
  // keys[0] is set on purpose: code that used the chord's scan code of 0 as an index without
  // checking would find it held. Tab is down as well, so the chord must not be resolved through
  // its key code either.
  keys[0] = keys[SDL_SCANCODE_TAB] = true;
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_TURBO, 0x09, 0, 0));
  EXPECT_FALSE(host_keymap_down(HOST_ACTION_TURBO, keys, 0));
}

// ---- a virtual gamepad on pad 0 ----------------------------------------------------------------

struct RumbleLog {
  // The low and high motor strengths SDL handed to the driver, in order of arrival.
  std::vector<std::pair<Uint16, Uint16>> calls;
};

// SDL calls this in place of a real driver; userdata is the log set in attach(). Returning true
// tells SDL that the rumble was accepted.
bool record_rumble(void *userdata, Uint16 low, Uint16 high) {
  static_cast<RumbleLog *>(userdata)->calls.emplace_back(low, high);
  return true;
}

// The port as the guest reads it, and one virtual gamepad the player's device opens.
class Gamepad : public sio_test::SioTest {
 protected:
  RumbleLog rumble;
  SDL_JoystickID id = 0;
  // The test's own handle on the virtual pad, used to move its controls. The player's gamepad is
  // opened separately by refresh_player_devices, so the test can keep moving the pad when the
  // player has none.
  SDL_Joystick *joy = nullptr;

  void SetUp() override {
    SioTest::SetUp();
    // As start-up sets it: gamepads are read whichever window has the keyboard focus (a test
    // with a window of its own would else lose them to another's window on the server).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    testsupport::TempDir dir;
    // The folder is empty, so this writes and loads the default files: the stock mapping and a
    // dead zone of 3277, whatever an earlier test left behind. The files are needed just for the
    // load, so the directory may go at the end of SetUp.
    load_input_config(argv0_in(dir).c_str());
    for (int p = 1; p <= 5; ++p)
      psx_keybinds_reset_player(p);
    host_keymap_load(nullptr);
    // The pad has to be attached before refresh_player_devices runs below, since that is what
    // finds and opens it for the player.
    id = attach();
    ASSERT_NE(id, 0u) << SDL_GetError();
    joy = SDL_OpenJoystick(id);
    host_input_apply_settings(1, "gamepad", -1, -1, 1, 0);
    // Clears the hold-off that follows loading a save state. Left active, it would show held
    // buttons as released.
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    refresh_player_devices();
    ASSERT_NE(g_players.gamepad, nullptr);
  }
  void TearDown() override {
    // Keys are released before the window goes, because the X display is reached through that
    // window. A key left down would stay held on the server for later tests; this also covers a
    // test that stopped at a failed assertion.
    for (const char *k : held_keys)
      x11_press_key(x_display(), k, false);
    if (key_window) {
      SDL_DestroyWindow(key_window);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The player's gamepad is closed and the device set to none while the virtual pad is still
    // attached, before the test gives up its own handle and detaches it.
    close_player();
    host_input_apply_settings(1, "none", -1, -1, 1, 0);
    if (joy)
      SDL_CloseJoystick(joy);
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    g_mod_controller_policy.policy = nullptr;
  }
  // With the gamepad type and SDL's own counts, an SDL_GamepadButton or SDL_GamepadAxis number can
  // be used directly as the virtual joystick's index. The device keeps a pointer to the fixture's
  // rumble log, so it must be detached before the fixture is destroyed. A second pad attached by a
  // test shares that log.
  SDL_JoystickID attach() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "ferrule test pad";
    desc.userdata = &rumble;
    desc.Rumble = record_rumble;
    return SDL_AttachVirtualJoystick(&desc);
  }
  // Setting a virtual control only stages the value; SDL_UpdateJoysticks applies it, so the next
  // sample sees it without an event loop.
  void button(SDL_GamepadButton b, bool down) {
    SDL_SetJoystickVirtualButton(joy, b, down);
    SDL_UpdateJoysticks();
  }
  void axis(SDL_GamepadAxis a, int16_t v) {
    SDL_SetJoystickVirtualAxis(joy, a, v);
    SDL_UpdateJoysticks();
  }
  // The axis as the gamepad reads it. SDL passes a stick's joystick value through but scales a
  // trigger's (-32768..32767) to 0..32767, so the joystick value that reads exactly `want` is
  // searched for (the reading rises with the joystick value).
  void gamepad_axis(SDL_GamepadAxis a, int16_t want) {
    // A lower-bound search for the smallest joystick value whose reading is at least want. A stick
    // ends at want itself; a trigger wanted at 3277 ends near -26214, a tenth of the way up its
    // range.
    int lo = -32768, hi = 32767;
    while (lo < hi) {
      // hi - lo is positive, so this rounds towards lo even for negative values and mid stays
      // below hi. (lo + hi) / 2 rounds towards zero: with lo = -2 and hi = -1 it gives -1, hi
      // would not move and the loop would not end.
      const int mid = lo + (hi - lo) / 2;
      axis(a, (int16_t)mid);
      if (SDL_GetGamepadAxis(g_players.gamepad, a) < want)
        lo = mid + 1;
      else
        hi = mid;
    }
    // The last value tried may have been a different one, so the result is set again before it is
    // checked.
    axis(a, (int16_t)lo);
    ASSERT_EQ(SDL_GetGamepadAxis(g_players.gamepad, a), want) << "axis " << a;
  }
  // 1 analog, 2 digital; the type request takes effect at the next transaction.
  void pad_mode(int mode) {
    // The poll at the end is the transaction still answered in the old mode; the caller's next
    // poll gets the new one.
    g_players.pad_mode = mode;
    refresh_player_devices();
    poll();
  }
  void load_ini(const std::string &text) {
    testsupport::TempDir dir;
    write_file(dir.file("input.ini"), text);
    load_input_config(argv0_in(dir).c_str());
  }
  // One sample, then the guest's analog or digital read of pad 0.
  std::vector<uint8_t> poll() {
    // The host's state has to be copied into the port first; the transaction then reads that copy.
    // The bytes sent are the pad's address 01h, the read command 42h and padding that clocks out
    // the answer: r[1] is the ID, r[2] 5Ah, r[3] and r[4] the buttons, and r[5] to r[8] the sticks
    // in analog mode.
    sample_pad_into_sio();
    return rx_of(transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}));
  }
  // The buttons a read shows pressed (its active-low word inverted).
  static uint16_t pressed(const std::vector<uint8_t> &r) { return (uint16_t)~(r[3] | r[4] << 8); }

  // A key held on the test's X server, into a window of ours with the keyboard focus: SDL's
  // keyboard state follows the server's key events (and keeps what it read until events are
  // pumped again). Without a window manager every new window on the server takes the focus, so
  // the press is made again when a window of another test took it before SDL saw the key.
  SDL_Window *key_window = nullptr;
  std::vector<const char *> held_keys;
  // Uses SDL's own connection to the server, so the key goes to the server that SDL is listening
  // to. Null while no window is open.
  void *x_display() {
    return key_window ? SDL_GetPointerProperty(SDL_GetWindowProperties(key_window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER,
                                               nullptr)
                      : nullptr;
  }
  // False when there is no X11 display to press keys on.
  bool open_key_window() {
    if (!std::getenv("DISPLAY") || !SDL_InitSubSystem(SDL_INIT_VIDEO))
      return false;
    // Another video driver may have been picked even though DISPLAY is set. The subsystem is
    // closed again here, because TearDown does so only when a window exists.
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11") {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    key_window = SDL_CreateWindow("ferrule input test", 64, 64, 0);
    if (key_window)
      SDL_SyncWindow(key_window);
    return key_window != nullptr;
  }
  template <typename Done>
  static void pump_until(Done done) {
    // Waits at least half a second (250 rounds of 2 ms) before giving up, and returns either way,
    // so the caller has to check the condition itself afterwards.
    for (int i = 0; i < 250 && !done(); ++i) {
      SDL_PumpEvents();
      SDL_Delay(2);
    }
  }
  void key(const char *keysym, SDL_Scancode sc, bool down) {
    // SDL owns this array and updates it in place when events are pumped, so the pointer is
    // fetched once and reread in the waits below.
    const bool *state = SDL_GetKeyboardState(nullptr);
    if (!down) {
      ASSERT_TRUE(x11_press_key(x_display(), keysym, false)) << keysym;
      std::erase(held_keys, keysym);
      pump_until([&] { return !state[sc]; });
      ASSERT_FALSE(state[sc]) << keysym;
      return;
    }
    // Recorded before the press is attempted, so TearDown releases the key even if an assertion
    // below ends the test.
    held_keys.push_back(keysym);
    const auto xw = (unsigned long)SDL_GetNumberProperty(SDL_GetWindowProperties(key_window),
                                                         SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    for (int attempt = 0; attempt < 20 && !state[sc]; ++attempt) {
      // Releasing first makes the press below a new one: the server sends no fresh press for a key
      // it already counts as down. The second wait ends early when the focus is lost, so the next
      // attempt starts at once.
      x11_press_key(x_display(), keysym, false);
      ASSERT_TRUE(x11_focus_window(x_display(), xw));
      pump_until([&] { return SDL_GetKeyboardFocus() == key_window; });
      ASSERT_TRUE(x11_press_key(x_display(), keysym, true)) << keysym;
      pump_until([&] { return state[sc] || SDL_GetKeyboardFocus() != key_window; });
    }
    ASSERT_TRUE(state[sc]) << keysym;
  }
};

// The analog pad's answer (ID 73h, 5Ah, two button bytes, then right X, right Y, left X, left Y)
// carries each stick as the conversion scales it: with the dead zone d = 3277 a deflection of
// magnitude m becomes 32767 (m - d) / (32767 - d) along the same direction, whose high byte
// offset by 8000h is the pad's value. Worked by hand:
//   18829 alone: 32767 * 15552 / 29490 = 17280.0 -> (17280 + 32768) >> 8 = C3h;
//  -17907 alone: -16256.0 -> 16512 >> 8 = 40h;
//   (12000, -9000), m = 15000: (10420.6, -7815.4) -> (A8h, 61h) (each axis on its own would
//   give A5h and 67h: the dead zone is radial);
//   (-20000, 15000), m = 25000: (-19309.5, 14482.1) -> (34h, B8h).
TEST_F(Gamepad, ButtonsAndSticksReachThePortThroughTheProtocol) {
  EXPECT_EQ(g_players.joystick_id, (int32_t)id);
  // The last row is the ends of the range: 32767 gives (32767 + 32768) >> 8 = FFh, and -32768
  // gives 00h. In the third row both sticks are off both axes at once, so a swap of sticks or axes
  // would show.
  const struct {
    int16_t lx, ly, rx, ry;
    uint8_t want_lx, want_ly, want_rx, want_ry;
  } cases[] = {
      {18829, 0, -17907, 0, 0xC3, 0x80, 0x40, 0x80},
      {0, -17907, 0, 18829, 0x80, 0x40, 0x80, 0xC3},
      {12000, -9000, -20000, 15000, 0xA8, 0x61, 0x34, 0xB8},
      {32767, 0, 0, -32768, 0xFF, 0x80, 0x80, 0x00},
  };
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lx << "," << c.ly << " / " << c.rx << "," << c.ry);
    axis(SDL_GAMEPAD_AXIS_LEFTX, c.lx);
    axis(SDL_GAMEPAD_AXIS_LEFTY, c.ly);
    axis(SDL_GAMEPAD_AXIS_RIGHTX, c.rx);
    axis(SDL_GAMEPAD_AXIS_RIGHTY, c.ry);
    const auto r = poll();
    EXPECT_EQ(r[1], 0x73) << "analog";
    EXPECT_EQ(r[2], 0x5A);
    EXPECT_EQ(pressed(r), 0x4000) << "cross only: in analog mode the stick does not press the d-pad";
    EXPECT_EQ(r[5], c.want_rx) << "right X";
    EXPECT_EQ(r[6], c.want_ry) << "right Y";
    EXPECT_EQ(r[7], c.want_lx) << "left X";
    EXPECT_EQ(r[8], c.want_ly) << "left Y";
  }
}

// An axis presses its input only past the dead zone (3277 here), never exactly at it. The
// triggers press L2 (100h) and R2 (200h) in either mode; the left stick presses the d-pad (up 10h,
// right 20h, down 40h, left 80h) only when the pad is digital.
TEST_F(Gamepad, AnAxisPressesItsInputOnlyPastTheDeadZone) {
  const struct {
    const char *what;
    int mode;
    SDL_GamepadAxis axis;
    int16_t value;
    uint16_t pressed;
  } cases[] = {
      {"left trigger at the dead zone", 1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 3277, 0},
      {"left trigger past it", 1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 3278, 0x100},
      {"right trigger at the dead zone", 1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 3277, 0},
      {"right trigger past it", 1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 3278, 0x200},
      {"left stick down, analog", 1, SDL_GAMEPAD_AXIS_LEFTY, 20000, 0},
      {"left trigger full, digital", 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767, 0x100},
      {"right trigger past it, digital", 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 3278, 0x200},
      {"right trigger at it, digital", 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 3277, 0},
      {"left stick up at the dead zone", 2, SDL_GAMEPAD_AXIS_LEFTY, -3277, 0},
      {"left stick up past it", 2, SDL_GAMEPAD_AXIS_LEFTY, -3278, 0x10},
      {"left stick down at it", 2, SDL_GAMEPAD_AXIS_LEFTY, 3277, 0},
      {"left stick down past it", 2, SDL_GAMEPAD_AXIS_LEFTY, 3278, 0x40},
      {"left stick left past it", 2, SDL_GAMEPAD_AXIS_LEFTX, -3278, 0x80},
      {"left stick right at it", 2, SDL_GAMEPAD_AXIS_LEFTX, 3277, 0},
      {"left stick right past it", 2, SDL_GAMEPAD_AXIS_LEFTX, 3278, 0x20},
  };
  // The pad mode is requested again for each row, as the rows mix the two modes and the mode
  // decides whether the left stick reaches the d-pad.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    pad_mode(c.mode);
    gamepad_axis(c.axis, c.value);
    const auto r = poll();
    EXPECT_EQ(r[1], c.mode == 1 ? 0x73 : 0x41);
    EXPECT_EQ(pressed(r), c.pressed);
    // Goes through the gamepad's reading, not the joystick value: a joystick value of 0 is the
    // middle of a trigger's range and would leave it half pulled for the next row.
    gamepad_axis(c.axis, 0);
  }
}

// The stick words of input.ini name their direction: with the face buttons bound to them, in
// digital mode, the left stick pushed down (positive Y) presses cross (lsdown) besides the d-pad's
// down, pushed up circle (lsup), left square (lsleft), right triangle (lsright).
TEST_F(Gamepad, TheStickWordsOfInputIniPressTheirDirection) {
  // Inputs the file does not list keep their defaults, so the stick goes on pressing the d-pad in
  // digital mode. Each expected word therefore has two bits: down gives 4000h for cross and 40h
  // for the d-pad's down.
  load_ini("[mapping]\ncross = lsdown\ncircle = lsup\nsquare = lsleft\ntriangle = lsright\n");
  pad_mode(2);
  const struct {
    SDL_GamepadAxis axis;
    int16_t value;
    uint16_t pressed;
  } cases[] = {{SDL_GAMEPAD_AXIS_LEFTY, 20000, 0x4000 | 0x40},
               {SDL_GAMEPAD_AXIS_LEFTY, -20000, 0x2000 | 0x10},
               {SDL_GAMEPAD_AXIS_LEFTX, -20000, 0x8000 | 0x80},
               {SDL_GAMEPAD_AXIS_LEFTX, 20000, 0x1000 | 0x20}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " at " << c.value);
    axis(c.axis, c.value);
    EXPECT_EQ(pressed(poll()), c.pressed);
    axis(c.axis, 0);
  }
}

TEST_F(Gamepad, DigitalModeTurnsTheStickIntoTheDpad) {
  g_players.pad_mode = 2;
  refresh_player_devices();
  axis(SDL_GAMEPAD_AXIS_LEFTY, -20000);
  // This first answer still carries the analog ID and is thrown away.
  auto r = poll();
  r = poll(); // the type request takes effect at the next transaction
  EXPECT_EQ(r[1], 0x41) << "digital";
  EXPECT_EQ(r[3], 0xFF & ~0x10) << "stick up presses up";
  axis(SDL_GAMEPAD_AXIS_LEFTY, -3000);
  EXPECT_EQ(poll()[3], 0xFF) << "inside the dead zone";
}

TEST_F(Gamepad, AStickMapWithTwoSourcesIsEmulatedDigitally) {
  // A stick direction with one axis source is scaled from that axis. With two sources it becomes
  // on or off, so the d-pad button alone drives the left stick's Y to its end, 00h. The same
  // button still presses up through its own default binding.
  apply_sources_to_map(controller_map, "ls_up", "lefty-, dpup");
  button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  const auto r = poll();
  EXPECT_EQ(r[8], 0x00) << "left Y full up";
  EXPECT_EQ(r[3], 0xFF & ~0x10);
}

TEST_F(Gamepad, TheGuardHoldsAHeldButtonAfterALoadUntilItIsLetGo) {
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  const uint64_t now = SDL_GetTicks();
  // The guard has two deadlines: until the first, buttons read as released whatever happens; until
  // the second, they do so for as long as something is held. The test moves the deadlines instead
  // of sleeping.
  g_savestate_input_guard_min_until = now + 90;
  g_savestate_input_guard_max_until = now + 700;
  EXPECT_EQ(poll()[4], 0xFF) << "released during the minimum";
  g_savestate_input_guard_min_until = now - 1;
  EXPECT_EQ(poll()[4], 0xFF) << "still held after the minimum: released";
  button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  poll();
  EXPECT_EQ(g_savestate_input_guard_max_until, 0u) << "let go: the guard is over";
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  // Cross is 4000h in the pad word, so in the high byte it clears bit 40h: FFh becomes BFh.
  EXPECT_EQ(poll()[4], 0xBF);
  g_savestate_input_guard_min_until = now - 800;
  g_savestate_input_guard_max_until = now - 1;
  EXPECT_EQ(poll()[4], 0xBF) << "past the maximum the guard ends even while held";
}

TEST_F(Gamepad, AnInvalidPolicyAnswerIsReportedAndTheDefaultStays) {
  g_mod_controller_policy = {[](const ControllerPolicyQuery *) -> uint32_t { return 3; }, 1, 1};
  testing::internal::CaptureStderr();
  poll();
  // A mode change shows one transaction late, so it is this second read that would reveal a 3
  // wrongly passed on to the pad.
  const auto r = poll();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r[1], 0x73);
  EXPECT_NE(err.find("ferrule: mod controller policy returned invalid mode 3 (player 1)\n"), std::string::npos);
  // A valid answer uses the same numbers as pad_mode: 1 analog, 2 digital. This policy asks for
  // digital while the d-pad is in use.
  g_mod_controller_policy = {[](const ControllerPolicyQuery *q) -> uint32_t { return q->dpad_active ? 2 : 1; }, 1, 1};
  button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  poll();
  EXPECT_EQ(poll()[1], 0x41) << "a policy may switch the pad to digital";
  g_mod_controller_policy = {nullptr, 1, 0};
}

TEST_F(Gamepad, PadChordBindings) {
  // The rows from 1000 up fit 1000 plus 1 << button for each button of the chord: 1272 is 1000 +
  // 16 (Back, button 4) + 256 (right stick, button 8). An empty mask (1000) and binding 0 are not
  // down, though no button is missing from them. Bindings 100 and 101 want Back and the left stick
  // beyond 16000 to the left or right.
  const struct {
    int binding;
    std::vector<SDL_GamepadButton> held;
    int16_t leftx;
    bool down;
  } cases[] = {
      {7, {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_START}, 0, true},
      {7, {SDL_GAMEPAD_BUTTON_START}, 0, false},
      {101, {SDL_GAMEPAD_BUTTON_BACK}, 16001, true},
      {101, {SDL_GAMEPAD_BUTTON_BACK}, 16000, false},
      {100, {SDL_GAMEPAD_BUTTON_BACK}, -16001, true},
      {1016, {SDL_GAMEPAD_BUTTON_BACK}, 0, true},
      {1064, {SDL_GAMEPAD_BUTTON_START}, 0, true},
      {1064, {SDL_GAMEPAD_BUTTON_BACK}, 0, false},
      {2040, {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER}, 0, true},
      {1272, {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_RIGHT_STICK}, 0, true},
      {1000, {SDL_GAMEPAD_BUTTON_BACK}, 0, false},
      {0, {SDL_GAMEPAD_BUTTON_BACK}, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.binding);
    // Releases what the row before held. These writes are applied together by the update inside
    // axis() below.
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b)
      SDL_SetJoystickVirtualButton(joy, b, false);
    for (SDL_GamepadButton b : c.held)
      SDL_SetJoystickVirtualButton(joy, b, true);
    axis(SDL_GAMEPAD_AXIS_LEFTX, c.leftx);
    EXPECT_EQ(hotkey_pad_binding_down(c.binding), c.down ? 1 : 0);
  }
}

TEST_F(Gamepad, RumbleFollowsTheGuestsMotorsAndStopsWhenTheyStop) {
  // The guest maps the motors and sets them through the protocol.
  rx_of(transaction({0x01, 0x43, 0x00, 0x01, 0x00}));
  // Sent between entering and leaving the pad's configuration mode (43h with 01h, then 00h). It
  // assigns the first data byte of a read to the small motor and the second to the large one;
  // without it the values sent with 42h would drive nothing.
  rx_of(transaction({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
  rx_of(transaction({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  rx_of(transaction({0x01, 0x42, 0x00, 0x01, 0x80}));
  update_controller_rumble();
  update_controller_rumble(); // unchanged and on: sent again (SDL extends the running effect)
  rx_of(transaction({0x01, 0x42, 0x00, 0x00, 0x00}));
  update_controller_rumble();
  update_controller_rumble(); // unchanged and off: nothing
  // Large motor 80h becomes 80h * 257 = 8080h, since 257 stretches 0..255 over 0..65535 exactly;
  // the small motor is on or off, so it goes to FFFFh. The repeated request does not appear,
  // because SDL just extends a rumble whose strengths are unchanged.
  const std::vector<std::pair<Uint16, Uint16>> want = {{0x80 * 257, 0xFFFF}, {0, 0}};
  EXPECT_EQ(rumble.calls, want);
  // Leaving the gamepad while a motor runs stops it first.
  rx_of(transaction({0x01, 0x42, 0x00, 0x00, 0x40}));
  update_controller_rumble();
  // The log is emptied once the motor is running, so the stop is the one call left to see. It has
  // to be sent while the gamepad is still open, before the refresh lets go of it.
  rumble.calls.clear();
  host_input_apply_settings(1, "keyboard", -1, -1, 1, 0);
  refresh_player_devices();
  EXPECT_EQ(g_players.gamepad, nullptr);
  EXPECT_EQ(rumble.calls, (std::vector<std::pair<Uint16, Uint16>>{{0, 0}}));
}

TEST_F(Gamepad, HotPlugEventsOpenAndReleaseThePlayersGamepad) {
  SDL_JoystickID second_id = attach();
  ASSERT_NE(second_id, 0u);
  SDL_Event ev;
  // Drops the events queued by attaching the pads, so that host_handle_events below deals with the
  // unplugging.
  while (SDL_PollEvent(&ev)) {
  }
  // Unplugging the open pad closes it and the refresh opens the other one.
  SDL_CloseJoystick(joy);
  // Cleared so that TearDown does not close the handle a second time if an assertion below ends
  // the test.
  joy = nullptr;
  SDL_DetachVirtualJoystick(id);
  EXPECT_EQ(host_handle_events(), 0);
  ASSERT_NE(g_players.gamepad, nullptr);
  EXPECT_EQ(g_players.joystick_id, (int32_t)second_id);
  // The fixture takes over the second pad, so TearDown closes and detaches the one that is still
  // attached.
  id = second_id;
  joy = SDL_OpenJoystick(id);
}

// Player 1's keyboard map always takes part: for a gamepad player a held key (S, circle by
// default) and a gamepad button (south, cross) press the pad together; a keyboard player's pad is
// digital, pressed by its keys alone.
TEST_F(Gamepad, TheKeyboardAlwaysTakesPart) {
  if (!open_key_window())
    GTEST_SKIP() << "no X11 display to press keys on";
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(pressed(poll()), 0x4000);
  key("s", SDL_SCANCODE_S, true);
  auto r = poll();
  EXPECT_EQ(r[1], 0x73);
  EXPECT_EQ(pressed(r), 0x4000 | 0x2000) << "cross from the gamepad, circle from the keyboard";
  button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_EQ(pressed(poll()), 0x2000);

  host_input_apply_settings(1, "keyboard", -1, -1, 1, 0);
  refresh_player_devices();
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  // The switch to the keyboard also changes the pad to digital, although the mode passed is 1, and
  // that shows from the next transaction on.
  poll();
  r = poll();
  EXPECT_EQ(r[1], 0x41);
  EXPECT_EQ(pressed(r), 0x2000) << "the gamepad is no longer the player's";
  // The release is waited for inside key(), so the read below already sees it. The gamepad's south
  // button is still down here, and the word must be 0 all the same.
  key("s", SDL_SCANCODE_S, false);
  EXPECT_EQ(pressed(poll()), 0);
}

} // namespace
