// End to end, headless: our program on the stand-in BIOS, translated by the generator and booted
// through the real machine core, hands Shift-JIS texts to a function of its own and uploads a
// picture; with a table folder beside it, the function sees the translations and the picture reads
// back patched. The run is a child process of this binary ("--xlate-child BASE OUT"), because the
// core reads its settings once per process. "--xlate-work-child BASE OUT" runs the text drawing
// workload of the benchmark (bench/mods) and writes the run's host milliseconds and guest cycles.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/text_xlate.h"
#include "tests/e2e/standin_machine.h"
#include "tests/support/test_support.h"

namespace {

std::string s_self;
const e2e::Image kShow{"SIXlateShow", XLATE_SHOW_ROM, XLATE_SHOW_SYM};
const e2e::Image kWork{"SIXlateWork", XLATE_WORK_ROM, XLATE_WORK_SYM};

struct ChildRun {
  int status = -1;
  std::string output, report;
  e2e::RunFigures figures;
};

ChildRun run_child(const std::string &base) {
  testsupport::TempDir dir;
  const std::string out = dir.file("figures.txt");
  const testsupport::RunResult run = testsupport::run({s_self, "--xlate-child", base, out});
  ChildRun r;
  r.status = run.status;
  r.output = run.output;
  if (r.status == 0) {
    r.figures = e2e::read_figures(out);
    r.report = testsupport::read_text(out + ".json");
  }
  return r;
}

TEST(TextXlateEndToEnd, TheGamesTextCallIsRedirectedAndItsPictureIsPatched) {
  testsupport::TempDir game;
  std::filesystem::create_directories(game.file("translations"));
  testsupport::write_text(game.file("translations/show.toml"),
                          "[[entry]]\nsrc_hex = \"82b182f182c982bf82cd\"\nen = \"Hello\"\n"
                          "[[entry]]\nsrc_hex = \"835e838d8345\"\nen = \"Taro\"\n"
                          "[[vram_patch]]\nx = 64\ny = 32\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
                          "en_hex = \"1100220033004400\"\n");
  const ChildRun r = run_child(game.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.figures.end, "closed") << r.figures.text;
  // The copies in full width: H e l l o ended as the game's text was (00), T a r o with FF FF.
  const std::string greeting = "xlate: a0 82 67 82 85 82 8c 82 8c 82 8f 00\n";
  const std::string name = "xlate: a1 82 73 82 81 82 92 82 8f ff ff\n";
  EXPECT_NE(r.figures.text.find(greeting + name + greeting + name + "xlate: vram 00220011 00440033\n"),
            std::string::npos)
      << r.figures.text;
  EXPECT_NE(r.report.find("\"hits\":4,"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("\"vram_applied\":1,"), std::string::npos) << r.report;
  EXPECT_NE(r.output.find("[xlate] loaded 2 entries + 0 glyph-labels + 1 vram-patches + 0 msg-inplace from 1 file(s)"),
            std::string::npos)
      << r.output;
}

TEST(TextXlateEndToEnd, WithoutTablesTheGameSeesItsOwnText) {
  testsupport::TempDir game;
  const ChildRun r = run_child(game.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.figures.text.find("xlate: a0 82 b1 82 f1 82 c9 82 bf 82 cd 00\n"
                                "xlate: a1 83 5e 83 8d 83 45 ff ff\n"),
            std::string::npos)
      << r.figures.text;
  EXPECT_NE(r.figures.text.find("xlate: vram 00020001 00040003\n"), std::string::npos) << r.figures.text;
}

int child_main(int argc, char **argv, bool work) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s --xlate-child|--xlate-work-child BASE OUT\n", argv[0]);
    return 2;
  }
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1); // everything the programs run is translated
  text_xlate_init(argv[2], "en");
  e2e::RunOptions o;
  o.budget_cycles = (work ? 1200ull : 120ull) * 564480;
  try {
    const auto t0 = std::chrono::steady_clock::now();
    const e2e::RunFigures f = e2e::run_image(work ? kWork : kShow, o);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (work) {
      if (f.end != "closed" || f.text.find("work: ") == std::string::npos) {
        std::fprintf(stderr, "xlate child: the workload did not finish (%s)\n", f.end.c_str());
        return 1;
      }
      testsupport::write_text(argv[3], std::to_string(ms) + " " + std::to_string(f.at("cycles")) + "\n");
    } else {
      e2e::write_figures(f, argv[3]);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "xlate child: %s\n", e.what());
    return 1;
  }
  std::vector<char> report(1 << 16);
  text_xlate_debug_json("stats", report.data(), (int)report.size());
  testsupport::write_text(std::string(argv[3]) + ".json", report.data());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  s_self = std::filesystem::absolute(argv[0]).string();
  if (argc >= 2 && std::string(argv[1]) == "--xlate-child")
    return child_main(argc, argv, false);
  if (argc >= 2 && std::string(argv[1]) == "--xlate-work-child")
    return child_main(argc, argv, true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
