// The other console profiles' binding stores on real files: the N64 input.cfg (slot order, labels,
// an unbinding kept across a reload), the NES keybinds.ini (camera keys added to older files,
// light-gun flags), the Genesis sections rewritten among other lines, the Game Boy lines and the
// generic two-player store with its key-bit order.
#include <gtest/gtest.h>
#include <SDL3/SDL_scancode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_binds_other.h"
#include "tests/launcher/setup_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Checks five binding stores by writing a file, loading it, changing bindings and comparing both
// the getters and the text left on disk. Init reads a file into the store, the getters report the
// result, and a setter or reset also rewrites the file. To prove that a value was really saved, a
// test calls init again before asking for it, since the getter could otherwise be repeating what
// the setter left in memory. Devices, inputs and players are plain indexes; players count from 0,
// except in the generic store, where they count from 1.
bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The newline put in front lets the first line match too, and the one behind rules out a mere
// prefix, so "up = W" does not match "up = World". A last line without a newline is not found.
bool has_line(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

struct KV {
  int kind, value;
};
KV n64(const std::string &path, int device, int input, int slot) {
  // Starts from a pair that no check here expects, so a getter that leaves its outputs alone
  // cannot pass by luck.
  KV b{7, 7};
  tre_n64_binds_get(path.c_str(), device, input, slot, &b.kind, &b.value);
  return b;
}

// Positions in the store's input order, which runs from 0 to 17.
constexpr int kZ = 2, kA = 0;

TEST(N64Binds, ReadingOrderAndDroppedLines) {
  testsupport::TempDir dir;
  const std::string cfg = dir.file("input.cfg");
  // Line order matters here: a slot 0 line clears slot 1 of the same input, so a slot 1 line
  // counts only when it comes after. The carriage return on the pad.Z.0 line must not spoil its
  // value.
  testsupport::write_text(cfg,
                          "# mine\n"
                          "kb.Z.0=key:4\n"          // slot 1 (Space by default) is cleared with it
                          "pad.Z.1=axis+:5\n"       // before its slot 0 line: cleared by it
                          "pad.Z.0=button:3\r\n"
                          "kb.A.0=joyaxis-:2\n"
                          "KB.B.0=key:9\n"          // device names are exact
                          "kb.b.0=key:9\n"          // so are inputs
                          "kb.L.2=key:9\n"          // slots 0 and 1 only
                          "kb.R.0=axis:1\n"         // not a field name
                          "kb.START\n");
  tre_n64_binds_init(cfg.c_str());
  // Device 0 is kb and device 1 is pad. The first four rows follow Z: both slot 0 lines take
  // effect, and both slots 1 end as 0 and -1. Inputs 1, 8, 9 and 3 are B, L, R and START, which
  // keep their defaults because their lines were dropped; a wrongly accepted B line would give 9
  // instead of 29.
  struct {
    int device, input, slot, kind, value;
  } want[] = {
      {0, kZ, 0, 1, 4}, {0, kZ, 1, 0, -1}, {1, kZ, 0, 2, 3}, {1, kZ, 1, 0, -1}, {0, kA, 0, 7, 2},
      {0, 1, 0, 1, 29}, {0, 8, 0, 1, 20},  {0, 9, 0, 1, 8},  {0, 3, 1, 1, 88},  {1, 17, 0, 3, 0},
  };
  for (const auto &w : want) {
    const KV b = n64(cfg, w.device, w.input, w.slot);
    EXPECT_EQ(b.kind, w.kind) << w.device << " " << w.input << " " << w.slot;
    EXPECT_EQ(b.value, w.value) << w.device << " " << w.input << " " << w.slot;
  }
  const KV out = n64(cfg, 2, 0, 0);
  EXPECT_EQ(out.kind, 0);
  EXPECT_EQ(out.value, -1) << "out of range gives 0 and -1";
  EXPECT_EQ(testsupport::read_text(cfg).substr(0, 7), "# mine\n") << "loading writes nothing";

  // A missing file: the defaults, and no file appears.
  tre_n64_binds_init(dir.file("none.cfg").c_str());
  // The file at cfg still clears this slot, yet the answer is the default 44. The getter reports
  // what the last init loaded and does not read the path it is given.
  EXPECT_EQ(n64(cfg, 0, kZ, 1).value, 44);
  EXPECT_FALSE(exists(dir.file("none.cfg")));
}

TEST(N64Binds, AnUnbindingSurvivesAReload) {
  testsupport::TempDir dir;
  const std::string cfg = dir.file("input.cfg");
  tre_n64_binds_init(cfg.c_str());
  // Kind 0 with value -1 is how an unbinding is passed in; the file spells it as "none".
  tre_n64_binds_set(cfg.c_str(), 0, kZ, 1, 0, -1);
  tre_n64_binds_set(cfg.c_str(), 1, kA, 0, 4, 2);
  const std::string text = testsupport::read_text(cfg);
  EXPECT_TRUE(has_line(text, "kb.Z.1=none"));
  EXPECT_TRUE(has_line(text, "pad.A.0=axis-:2"));
  EXPECT_TRUE(has_line(text, "kb.Z.0=key:225"));
  // The match begins at the newline that closes the header, index 272, so the first binding starts
  // at byte 273. Changing the header text changes this number.
  EXPECT_EQ(text.find("\nkb.A.0="), 272u) << "the header is 273 bytes";
  EXPECT_EQ(text.rfind("# ", 0), 0u);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // Four header lines, then 18 inputs with 2 slots on 2 devices: 4 + 72 = 76.
  EXPECT_EQ(lines, 4 + 2 * 18 * 2) << "every slot of both devices";
  tre_n64_binds_init(cfg.c_str());
  EXPECT_EQ(n64(cfg, 0, kZ, 1).kind, 0) << "not back to Space";
  EXPECT_EQ(n64(cfg, 1, kA, 0).kind, 4);
  // A reset is saved at once and touches one device: after the reload the keyboard has Space on Z
  // again, while the gamepad's A keeps its kind 4 binding.
  tre_n64_binds_reset_device(cfg.c_str(), 0);
  tre_n64_binds_init(cfg.c_str());
  EXPECT_EQ(n64(cfg, 0, kZ, 1).value, 44);
  EXPECT_EQ(n64(cfg, 1, kA, 0).kind, 4) << "the gamepad kept";
}

TEST(N64Binds, Labels) {
  struct {
    int kind, value;
    const char *want;
  } cases[] = {
      {1, 4, "A"},          {1, 0, "Key 0"},        {2, 0, "A"},     {2, 11, "D-Pad Up"}, {2, 15, "Button"},
      {3, 0, "L-Stick Right"}, {3, 9, "Axis+"},     {4, 1, "L-Stick Up"}, {4, -1, "Axis-"}, {4, 5, "RT"},
      {5, 3, "Btn 3"},      {6, 2, "Axis 2+"},      {7, 1, "Axis 1-"}, {0, 5, "\xE2\x80\x94"}, {8, 1, "\xE2\x80\x94"},
  };
  // The odd rows are the fallbacks. A scancode without a name shows its number, a button or axis
  // outside the name table shows a general word, and kinds 0 and 8 give a dash. Axis 5 reads RT
  // even as a negative axis.
  for (const auto &c : cases) {
    char buf[32];
    tre_n64_binds_label(c.kind, c.value, buf, sizeof buf);
    EXPECT_STREQ(buf, c.want) << c.kind << " " << c.value;
  }
  // A null buffer or a size of 0 must write nothing, not even a terminator.
  tre_n64_binds_label(1, 4, nullptr, 32);
  char one[1] = {'x'};
  tre_n64_binds_label(1, 4, one, 0);
  EXPECT_EQ(one[0], 'x');
}

TEST(NesBinds, OlderFilesGainTheCameraKeys) {
  testsupport::TempDir dir;
  const std::string ini = dir.file("keybinds.ini");
  testsupport::write_text(ini,
                          "# my notes\n"
                          "[player1]\n"
                          "  A = Q\n"
                          "start = lshift\n"
                          "select = None\n"
                          "[zapper]\n"
                          "mouse = YES\n"
                          "crosshair = on\n"
                          "[other]\n"
                          "up = W\n");
  // Loading is enough to change this file: the missing [camera] section is added with its
  // defaults, while the note and the unknown [other] section stay.
  tre_nes_binds_init(ini.c_str());
  EXPECT_EQ(tre_nes_binds_get(ini.c_str(), 0, 4), SDL_SCANCODE_Q) << "keys are lower-cased";
  EXPECT_EQ(tre_nes_binds_get(ini.c_str(), 0, 6), 225) << "an alias";
  EXPECT_EQ(tre_nes_binds_get(ini.c_str(), 0, 7), 0);
  EXPECT_EQ(tre_nes_binds_get(ini.c_str(), 0, 0), SDL_SCANCODE_UP) << "[other] sets nothing";
  EXPECT_EQ(tre_nes_binds_get(ini.c_str(), 1, 0), SDL_SCANCODE_W);
  int mouse = -1, cross = -1;
  // Capitals do not matter for "yes", but "on" is not taken as true.
  tre_nes_zapper_get(ini.c_str(), &mouse, &cross);
  EXPECT_EQ(mouse, 1) << "YES";
  EXPECT_EQ(cross, 0) << "on";
  EXPECT_EQ(tre_nes_camera_bind_get(ini.c_str(), 0), SDL_SCANCODE_KP_8);
  const std::string text = testsupport::read_text(ini);
  EXPECT_TRUE(has_line(text, "# my notes"));
  EXPECT_TRUE(has_line(text, "[other]"));
  EXPECT_TRUE(has_line(text, "up = W"));
  EXPECT_TRUE(has_line(text, "[camera]"));
  EXPECT_TRUE(has_line(text, "look_up = Keypad 8"));
  EXPECT_TRUE(has_line(text, "toggle = Keypad 0"));

  tre_nes_binds_set(ini.c_str(), 1, 5, SDL_SCANCODE_SPACE);
  // Flags are stored as true or false, so the 7 is written as true.
  tre_nes_zapper_set(ini.c_str(), 0, 7);
  tre_nes_camera_bind_set(ini.c_str(), 11, 0);
  const std::string after = testsupport::read_text(ini);
  EXPECT_TRUE(has_line(after, "b = Space"));
  EXPECT_TRUE(has_line(after, "mouse = false"));
  EXPECT_TRUE(has_line(after, "crosshair = true"));
  EXPECT_TRUE(has_line(after, "toggle = None"));
  // Index 11 is the camera's toggle key. Its 0 has to come back from the "None" line, not turn
  // into the default Keypad 0.
  tre_nes_binds_init(ini.c_str());
  EXPECT_EQ(tre_nes_binds_get(ini.c_str(), 1, 5), SDL_SCANCODE_SPACE);
  EXPECT_EQ(tre_nes_camera_bind_get(ini.c_str(), 11), 0);
  EXPECT_EQ(tre_nes_binds_get(ini.c_str(), 2, 0), 0) << "player 3 has none";
}

TEST(NesBinds, AMissingFileIsWrittenWithTheDefaults) {
  testsupport::TempDir dir;
  const std::string ini = dir.file("keybinds.ini");
  tre_nes_binds_init(ini.c_str());
  const std::string text = testsupport::read_text(ini);
  EXPECT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\n"), std::string::npos);
  EXPECT_NE(text.find("[zapper]\n"), std::string::npos);
  EXPECT_TRUE(has_line(text, "mouse = true"));
  EXPECT_TRUE(has_line(text, "zoom_out = Keypad -"));
  EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
  // The 15 characters are the 13 of "analog = true" and two newlines.
  EXPECT_EQ(text.substr(text.size() - 15), "analog = true\n\n") << "each gamepad section ends with an empty line";
}

TEST(GenesisBinds, AxisLinesRoundTripAmongOtherLines) {
  testsupport::TempDir dir;
  const std::string ini = dir.file("settings.ini");
  testsupport::write_text(ini,
                          "[video]\n"
                          "scale = 3\n"
                          "[input.p1]\n"
                          "key.Up = 26\n"
                          "pad.A = axis:2:-\n"
                          "pad.B = something\n"
                          "\n"
                          "[audio]\n"
                          "volume = 80\n");
  tre_genesis_binds_init(ini.c_str());
  int kind, value, dir_;
  // Input 4 is A. Its text "axis:2:-" splits into kind 2, axis 2 and direction -1.
  tre_genesis_binds_get_pad(ini.c_str(), 0, 4, &kind, &value, &dir_);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(dir_, -1);
  tre_genesis_binds_get_pad(ini.c_str(), 0, 5, &kind, &value, &dir_);
  EXPECT_EQ(kind, 0) << "an unknown value clears B";
  EXPECT_EQ(tre_genesis_binds_get_key(ini.c_str(), 0, 0), 26);
  EXPECT_EQ(tre_genesis_binds_get_key(ini.c_str(), 1, 11), SDL_SCANCODE_SLASH);
  tre_genesis_binds_get_pad(ini.c_str(), 3, 0, &kind, &value, &dir_);
  EXPECT_EQ(kind + value + dir_, 0) << "out of range: zeros";

  // Setting one key writes out the whole section of player 1, which is why the untouched pad.B
  // line changes as well.
  tre_genesis_binds_set_key(ini.c_str(), 0, 0, 82);
  std::vector<std::string> lines;
  {
    std::string text = testsupport::read_text(ini);
    size_t at = 0, nl;
    while ((nl = text.find('\n', at)) != std::string::npos) {
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
  }
  // The checks below read up to index 28, so a shorter list has to stop the test here. The
  // expected file has exactly 30 lines: 3 before the first binding, 24 bindings, the blank line
  // and the 2 of [audio].
  ASSERT_GE(lines.size(), 30u);
  EXPECT_EQ(lines[0], "[video]");
  EXPECT_EQ(lines[3], "key.Up = 82") << "replaced in place";
  EXPECT_EQ(lines[4], "pad.A = axis:2:-") << "written back the same";
  // The unknown value was cleared on loading, so the rewrite replaces it with an explicit "none".
  EXPECT_EQ(lines[5], "pad.B = none");
  // The missing lines go after the section's last non-blank line, before its blank one.
  EXPECT_EQ(lines[6], "key.Down = 81");
  EXPECT_EQ(lines[6 + 20], "pad.Mode = button:4") << "21 lines added to the 3 replaced";
  EXPECT_EQ(lines[6 + 21], "");
  EXPECT_EQ(lines[6 + 22], "[audio]");
  EXPECT_EQ(lines.back(), "volume = 80");

  // Player 2 is appended after an empty line, with its header and 24 lines.
  tre_genesis_binds_set_pad(ini.c_str(), 1, 7, 2, 5, 3);
  const std::string text = testsupport::read_text(ini);
  EXPECT_NE(text.find("volume = 80\n\n[input.p2]\nkey.Up = 12\n"), std::string::npos);
  // A direction of 3 is written as "+" and therefore reads back as 1: the sign survives, the size
  // does not.
  EXPECT_TRUE(has_line(text, "pad.Start = axis:5:+"));
  tre_genesis_binds_init(ini.c_str());
  tre_genesis_binds_get_pad(ini.c_str(), 1, 7, &kind, &value, &dir_);
  EXPECT_EQ(dir_, 1);

  // Root may write into a folder whatever its mode, so the failure cannot be provoked there.
  if (geteuid() != 0) {
    // A folder that takes no new file: the write fails and the file keeps every line.
    const std::string before = testsupport::read_text(ini);
    // The file itself stays writable; only creating a new one beside it is blocked. An unchanged
    // text shows that the store does not cut the old file short before its new content is ready.
    chmod(dir.path().c_str(), 0555);
    tre_genesis_binds_reset(ini.c_str(), 0);
    // The mode goes back before the checks, so that the temporary folder can be emptied
    // afterwards.
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(testsupport::read_text(ini), before);
  }
}

TEST(GameBoyBinds, LinesReplacedOthersKept) {
  {
    // An empty working folder makes a stray file visible; "ls -A" would list hidden ones too.
    launcher_test::CwdInTemp cwd;
    tre_gb_binds_init(nullptr);
    tre_gb_binds_set(nullptr, 4, SDL_SCANCODE_Q);
    tre_gb_binds_reset(nullptr);
    EXPECT_EQ(tre_gb_binds_get(nullptr, 4), SDL_SCANCODE_Z);
    const testsupport::RunResult ls = testsupport::run({"ls", "-A", cwd.path()});
    EXPECT_EQ(ls.output, "") << "a null path touches no file";
  }
  testsupport::TempDir dir;
  const std::string prefs = dir.file("runtime_prefs.ini");
  testsupport::write_text(prefs, "volume=3\r\n; keyboard.up.0=key:1\r\n  keyboard.a.0 = key:9\nkeyboard.b.0=none\n");
  // Carriage returns and spaces around the name and the equals sign are accepted, so A loads as 9.
  tre_gb_binds_init(prefs.c_str());
  EXPECT_EQ(tre_gb_binds_get(prefs.c_str(), 4), 9);
  EXPECT_EQ(tre_gb_binds_get(prefs.c_str(), 5), 0);
  EXPECT_EQ(tre_gb_binds_get(prefs.c_str(), 0), SDL_SCANCODE_UP) << "a comment is no binding";
  tre_gb_binds_set(prefs.c_str(), 4, 29);
  // The rewrite tidies as it goes: line ends become plain newlines and the A line loses its spaces
  // but keeps its place. The six bindings that had no line follow at the end, and the
  // commented-out one is kept as a comment.
  EXPECT_EQ(testsupport::read_text(prefs),
            "volume=3\n; keyboard.up.0=key:1\nkeyboard.a.0=key:29\nkeyboard.b.0=none\n"
            "keyboard.up.0=key:82\nkeyboard.down.0=key:81\nkeyboard.left.0=key:80\nkeyboard.right.0=key:79\n"
            "keyboard.start.0=key:40\nkeyboard.select.0=key:42\n");
}

TEST(GenericKeybinds, FileBesideThePathAndTheKeyBits) {
  testsupport::TempDir dir;
  // This store takes no path in its getters and is shared by the process, so both players are put
  // back to their defaults first.
  trellis_keybinds_reset_player(1);
  trellis_keybinds_reset_player(2);
  testing::internal::CaptureStdout();
  // The path gives the folder alone: keybinds.ini is written beside game.cfg, which need not
  // exist.
  trellis_keybinds_init(dir.file("game.cfg").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + dir.file("keybinds.ini") + "\n");
  const std::string text = testsupport::read_text(dir.file("keybinds.ini"));
  EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("\n\n[player1]\na       = X\nb       = Z\n"), std::string::npos);
  EXPECT_TRUE(has_line(text, "select  = Right Shift"));
  EXPECT_TRUE(has_line(text, "l3      = None"));
  EXPECT_NE(text.find("[player2]\na       = None\n"), std::string::npos);

  testsupport::write_text(dir.file("keybinds.ini"), "[player2]\n  UP = Up\nstart = esc\nb =\n[player1]\nx = nokey\n");
  // Gives b a key first; otherwise the 0 expected after loading the empty "b =" line would prove
  // nothing.
  trellis_keybinds_set_button(2, 1, 5);
  testing::internal::CaptureStdout();
  trellis_keybinds_init(dir.file("game.cfg").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + dir.file("keybinds.ini") + "\n");
  EXPECT_EQ(trellis_keybinds_get_button(2, 8), SDL_SCANCODE_UP);
  EXPECT_EQ(trellis_keybinds_get_button(2, 6), 41) << "an alias";
  EXPECT_EQ(trellis_keybinds_get_button(2, 1), 0) << "empty: unbound";
  EXPECT_EQ(trellis_keybinds_get_button(1, 2), 0) << "a name nobody knows";
  EXPECT_EQ(trellis_keybinds_get_button(1, 0), SDL_SCANCODE_X) << "not in the file: kept";
  EXPECT_EQ(trellis_keybinds_get_button(5, 0), SDL_SCANCODE_X) << "player 5 reads player 1";
  EXPECT_EQ(trellis_keybinds_get_button(1, 16), 0);
  EXPECT_STREQ(trellis_keybinds_button_name(15), "r3");
  EXPECT_STREQ(trellis_keybinds_button_name(16), "?");
  EXPECT_EQ(trellis_keybinds_button_count(), 16);

  // Bits: 0 r, 1 l, 2 x, 3 a, 4 right, 5 left, 6 down, 7 up, 8 start, 9 select, 10 y, 11 b.
  unsigned char state[SDL_SCANCODE_COUNT] = {};
  // The first number is the button index and the second its bit. Button 8 is up, for example, and
  // must give 1 << 7 = 128.
  struct {
    int button;
    int bit;
  } cases[] = {{5, 0}, {4, 1}, {2, 2}, {0, 3}, {11, 4}, {10, 5}, {9, 6}, {8, 7}, {6, 8}, {7, 9}, {3, 10}, {1, 11}};
  trellis_keybinds_reset_player(1);
  for (const auto &c : cases) {
    // Clearing the state leaves one key held per round, so comparing the whole mask also shows
    // that no other bit is set.
    std::memset(state, 0, sizeof state);
    state[trellis_keybinds_get_button(1, c.button)] = 1;
    EXPECT_EQ(trellis_keybinds_read_player(state, 1), 1 << c.bit) << c.button;
  }
  // The b key of the last round is still held, which is why bit 11 stays in the expected mask.
  state[trellis_keybinds_get_button(1, 12)] = 1;  // l2 has no bit
  EXPECT_EQ(trellis_keybinds_read_player(state, 1), 1 << 11);
  EXPECT_EQ(trellis_keybinds_read_player(nullptr, 1), 0);
  std::memset(state, 0, sizeof state);
  // Scancode 0 stands for an unbound button. Player 2 has several of those, and none may count as
  // pressed even when entry 0 is set.
  state[0] = 1;
  EXPECT_EQ(trellis_keybinds_read_player(state, 2), 0) << "unbound keys read nothing";
}

}  // namespace
