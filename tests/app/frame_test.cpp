// The picture at the end of a run, through the product's own start-up: a fresh copy of this test
// binary runs the product's main (ferrule_product_main) headless on the CD shell image and a disc
// with the drawing program, then reads the displayed area back through the software renderer's
// display readout. The frame must equal tests/app/golden/draw_frame.png pixel for pixel, from the
// cue sheet and from the CHD. FERRULE_WRITE_GOLDEN=1 (re)writes the golden.
//
// Built twice: with the program run from RAM in the interpreter, and (APP_DRAW_GAME_TOML) with the
// program translated by generate and linked in, its runs given the game's configuration; that
// variant must run the program natively. Both again (APP_DRAW_HIGH) with the program's code at
// 0x80030000 and above, over the RAM the BIOS's shell ran from: the shell's translation must not
// run for it there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cdrom/crc32.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "ramcode/dirty_ram.h"
#include "tests/app/draw_disc.h"
#include "tests/app/golden_frame.h"
#include "tests/app/product_run.h"
#include "tests/support/test_support.h"

#if defined(APP_DRAW_GAME_TOML) && defined(APP_DRAW_HIGH)
#define DRAW_FRAME DrawFrameTranslatedOverTheShell
#elif defined(APP_DRAW_GAME_TOML)
#define DRAW_FRAME DrawFrameTranslated
#elif defined(APP_DRAW_HIGH)
#define DRAW_FRAME DrawFrameOverTheShell
#else
#define DRAW_FRAME DrawFrame
#endif

namespace {

using testsupport::TempDir;

std::string s_self;

// What a run leaves: main's status, the cycle count, the text ring and the displayed picture.
struct Frame {
  int status = -1;
  uint64_t cycles = 0;
  uint64_t interpreted = 0;  // instructions run in the interpreter
  uint64_t native = 0;       // translated functions run
  uint64_t sched_mismatches = 0;  // kept next events that differed from the devices' answers
  uint32_t width = 0, height = 0;
  std::string text;
  std::vector<uint32_t> pixels;  // 0xFFRRGGBB
};

// The child: the product's main in dir, then the figures to out (a header, the text, the pixels).
// verify: the scheduler checks every kept next event against the devices' own answers.
int boot_child(const std::string &dir, const std::string &disc, const std::string &out, bool verify) {
  if (chdir(dir.c_str()) != 0)
    return 126;
  g_psx_sched_verify = verify ? 1 : 0;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  std::vector<std::string> args{s_self, "--headless", "--bios", APP_CDBOOT_ROM, "--disc", disc, "--memcard-dir",
                                dir + "/cards"};
#ifdef APP_DRAW_GAME_TOML
  args.insert(args.end(), {"--game", APP_DRAW_GAME_TOML});
#endif
  const int status = apptest::run_product_main(args);

  GpuDisplayInfo info;
  const std::vector<uint32_t> px = apptest::displayed_pixels(info);
  const std::string text = testsupport::guest_text_ring(testsupport::read_symbols(APP_CDBOOT_SYM).at("k_tty"));
  std::ofstream f(out, std::ios::binary);
  f << status << " " << psx_get_cycle_count() << " " << g_dirty_ram_insns_run << " " << g_dispatch_static_hits << " "
    << g_psx_sched_verify_mismatches << " " << info.width << " " << info.height << " " << text.size() << "\n"
    << text;
  f.write(reinterpret_cast<const char *>(px.data()), (std::streamsize)(px.size() * 4));
  return f ? 0 : 1;
}

Frame boot_in_process(const std::string &disc, bool verify = false) {
  TempDir dir;
  const std::string out = dir.file("frame.bin");
  std::vector<std::string> args{s_self, "--boot-child", dir.path(), disc, out};
  if (verify)
    args.push_back("verify");
  const auto r = testsupport::run(args);
  EXPECT_EQ(r.status, 0) << r.output;
  Frame f;
  std::ifstream in(out, std::ios::binary);
  size_t text_size = 0;
  if (!(in >> f.status >> f.cycles >> f.interpreted >> f.native >> f.sched_mismatches >> f.width >> f.height >> text_size) ||
      in.get() != '\n') {
    ADD_FAILURE() << "no figures from the run:\n" << r.output;
    return f;
  }
  f.text.resize(text_size);
  in.read(f.text.data(), (std::streamsize)text_size);
  f.pixels.resize((size_t)f.width * f.height);
  in.read(reinterpret_cast<char *>(f.pixels.data()), (std::streamsize)(f.pixels.size() * 4));
  EXPECT_TRUE(in) << "short figures from the run";
  return f;
}

void expect_golden(const Frame &f, const std::string &name) {
  apptest::expect_golden(f.width, f.height, f.pixels, name);
}

// Cue/BIN and CHD boot the same program to the same picture in the same number of cycles, and a
// second run of the cue sheet gives them again, with the scheduler checking every next event it
// kept against the devices' own answers (and taking theirs).
TEST(DRAW_FRAME, TheDisplayedFrameMatchesItsGoldenFromCueAndChd) {
  TempDir dir;
  const apptest::DrawDisc disc = apptest::make_draw_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n");
  std::vector<Frame> frames;
  const std::string images[] = {disc.cue, disc.chd, disc.cue};
  for (const std::string &image : images) {
    SCOPED_TRACE(image);
    const bool verify = frames.size() == 2;
    frames.push_back(boot_in_process(image, verify));
    const Frame &f = frames.back();
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.sched_mismatches, 0u) << "a device's next event moved without the scheduler being told";
    EXPECT_EQ(f.text.rfind("ferrule stand-in bios\ncdshell: booting PSX.EXE at 80010000\ndraw: ", 0), 0u) << f.text;
    EXPECT_TRUE(f.text.find("bios: shell returned 0\n") != std::string::npos) << f.text;
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, 240u);
    expect_golden(f, "draw_frame");
#ifdef APP_DRAW_GAME_TOML
    EXPECT_EQ(f.interpreted, 0u) << "the translated program ran in the interpreter";
    EXPECT_GT(f.native, 10000u);
#else
    EXPECT_GT(f.interpreted, 10000u) << "the program is run from RAM";
#endif
  }
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].cycles, frames[0].cycles) << i;
    EXPECT_EQ(crc32_compute(frames[i].pixels.data(), frames[i].pixels.size() * 4),
              crc32_compute(frames[0].pixels.data(), frames[0].pixels.size() * 4))
        << i;
  }
}

// A broken disc: the shell's message is in the text ring and the run ends normally. A SYSTEM.CNF
// naming a program the disc lacks; a data track cut short before its root directory (a copy
// stopped halfway).
TEST(DRAW_FRAME, ABrokenDiscLeavesTheShellsErrorInTheTextRing) {
  struct Case {
    const char *name, *cnf;
    uintmax_t cut;  // bytes of the data track kept, 0: all
    const char *message;
  } cases[] = {
      {"missing program", "BOOT = cdrom:\\MISSING.EXE;1\r\n", 0, "cdshell: MISSING.EXE is not on the disc\n"},
      {"cut before the root directory", "BOOT = cdrom:\\PSX.EXE;1\r\n", 17 * 2352,
       "cdshell: no SYSTEM.CNF in the root directory\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const apptest::DrawDisc disc = apptest::make_draw_disc(dir, k.cnf);
    if (k.cut)
      std::filesystem::resize_file(dir.file("disc/disc_01.bin"), k.cut);
    const Frame f = boot_in_process(disc.cue);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.text, std::string("ferrule stand-in bios\n") + k.message + "bios: shell returned 1\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  s_self = std::filesystem::absolute(argv[0]).string();
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--boot-child")
    return boot_child(argv[2], argv[3], argv[4], argc == 6 && std::string(argv[5]) == "verify");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
