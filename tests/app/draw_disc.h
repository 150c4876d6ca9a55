// The discs of the end-to-end runs: made by discmaker.py with SYSTEM.CNF, the drawing program (or
// the one exe names) as PSX.EXE (its first exe_bytes only, when given) and one audio track, as a
// cue sheet with its BIN and as a CHD.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace apptest {

struct DrawDisc {
  std::string cue, chd;
};

inline DrawDisc make_draw_disc(const testsupport::TempDir &dir, const std::string &cnf, uintmax_t exe_bytes = 0,
                               const char *exe = APP_DRAW_EXE) {
  const std::string src = dir.file("src");
  std::filesystem::create_directories(src);
  testsupport::write_text(src + "/SYSTEM.CNF", cnf);
  std::filesystem::copy_file(exe, src + "/PSX.EXE");
  if (exe_bytes)
    std::filesystem::resize_file(src + "/PSX.EXE", exe_bytes);
  const auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", src, "--out", dir.file("disc"), "--volume-id",
                                                        "FERRULE_DRAW", "--audio-seconds", "1", "--chd"});
  EXPECT_EQ(r.status, 0) << r.output;
  return {dir.file("disc/disc.cue"), dir.file("disc/disc.chd")};
}

}  // namespace apptest
